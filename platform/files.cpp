/*
 * Maps drive-letter names onto host directories and reads text files line by line. FileServer
 * keeps one optional root per letter in roots_; Resolve picks the root, splits the rest of the
 * name and matches it against the disk, and Exists and FileSize build on the path it returns. A
 * drive must be mapped before a name on it can be resolved. FileServer reports failures by
 * leaving, while LineReader returns codes and needs a successful Open before ReadLine; both
 * translate errno through FileErrorCode.
 */
#include "platform/files.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "frame/leave.h"

namespace trailmark::platform {
namespace {

namespace fs = std::filesystem;

// Both cases share an index: 'c' and 'C' give 2.
std::optional<int> DriveIndex(char letter) {
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  return std::nullopt;
}

// Folds ASCII only, so bytes of accented UTF-8 letters must match exactly.
char FoldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // The size test has to come first: std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

// A non-empty HOME wins over the password database.
std::optional<fs::path> HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home);
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    // pw_dir points into the local buffer, so it is copied into a path before the function
    // returns.
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

// An absolute, normalised directory without a trailing separator.
fs::path NormalisedDirectory(const fs::path& directory) {
  std::error_code ec;
  fs::path absolute = fs::absolute(directory, ec);
  if (ec) absolute = directory;
  absolute = absolute.lexically_normal();
  // Normalising "/a/b/" keeps the final slash and leaves an empty file name; the parent is then
  // "/a/b". The root "/" has no relative path and stays as it is.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
}

// The name of the entry of `directory` that matches `component`: the exact name when it exists, otherwise the
// first (in byte order) that differs only in the case of ASCII letters.
std::optional<std::string> MatchEntry(const fs::path& directory, std::string_view component) {
  std::error_code ec;
  const std::string exact(component);
  // symlink_status does not follow links, so a dangling link still counts as an existing entry.
  if (fs::exists(fs::symlink_status(directory / exact, ec))) return exact;
  std::optional<std::string> best;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Directory order is unspecified; keeping the smallest name makes the choice repeatable. For
    // "readme", "README" is preferred to "Readme".
    if (EqualIgnoringCase(name, component) && (!best || name < *best)) best = std::move(name);
  }
  return best;
}

// The parts are views into name, so its characters must outlive the vector.
void SplitComponents(std::string_view name, std::vector<std::string_view>& components) {
  while (!name.empty()) {
    const std::size_t end = name.find_first_of("\\/");
    const std::string_view part = name.substr(0, end);
    name = end == std::string_view::npos ? std::string_view() : name.substr(end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." with nothing before it is dropped: "\..\x" gives just x, and "\a\..\b" gives b.
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(part);
  }
}

}  // namespace

int32_t FileErrorCode(const fs::path& path, int errnoValue) {
  switch (errnoValue) {
    case ENOENT: {
      std::error_code ec;
      const fs::path parent = path.parent_path();
      // Tells a missing file from a missing directory by looking at the parent. A bare name has an
      // empty parent and counts as a missing file.
      return parent.empty() || fs::is_directory(parent, ec) ? error::kNotFound : error::kPathNotFound;
    }
    case ENOTDIR:
      return error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return error::kAccessDenied;
    case EEXIST:
      return error::kAlreadyExists;
    case ENOSPC:
    case EDQUOT:
      return error::kDiskFull;
    case ENOMEM:
      return error::kNoMemory;
    case EBUSY:
    case ETXTBSY:
      return error::kInUse;
    case ENAMETOOLONG:
      return error::kBadName;
    case EINVAL:
      return error::kArgument;
    default:
      return error::kGeneral;
  }
}

FileServer::FileServer() {
  // Without a home directory the default drive stays unmapped, and names on it leave with
  // kNotReady until MapDrive is called.
  if (const auto home = HomeDirectory()) MapDrive(kDefaultDrive, *home / ".local/share/trailmark/c");
}

// Replaces an earlier mapping of the letter. The directory need not exist yet; CreateDriveRoot can
// make it later.
void FileServer::MapDrive(char letter, const fs::path& directory) {
  const auto index = DriveIndex(letter);
  if (!index || directory.empty()) LeaveWith(error::kBadName);
  roots_[*index] = NormalisedDirectory(directory);
}

void FileServer::UnmapDrive(char letter) {
  if (const auto index = DriveIndex(letter)) roots_[*index].reset();
}

std::optional<fs::path> FileServer::DriveRoot(char letter) const {
  const auto index = DriveIndex(letter);
  if (!index) return std::nullopt;
  return roots_[*index];
}

std::vector<char> FileServer::MappedDrives() const {
  std::vector<char> letters;
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    if (roots_[i]) letters.push_back(static_cast<char>('A' + i));
  }
  return letters;
}

// Turns a name into a host path, whether or not the file exists. With "Docs" on drive C,
// "c:\docs\New\a.txt" becomes Docs/New/a.txt under the root: existing parts take their spelling on
// disk, the others keep the caller's.
fs::path FileServer::Resolve(std::string_view name) const {
  if (name.empty() || name.find('\0') != std::string_view::npos) LeaveWith(error::kBadName);
  // A leading slash marks a host path, which skips drives and case matching.
  if (name.front() == '/') return fs::path(std::string(name));

  char drive = kDefaultDrive;
  if (name.size() >= 2 && name[1] == ':' && DriveIndex(name[0])) {
    drive = name[0];
    // What remains is always taken from the drive's root, so "c:x" and "c:\x" are the same file.
    name.remove_prefix(2);
  }
  // Catches a second colon and prefixes that are not a drive letter, such as "1:\x".
  if (name.find(':') != std::string_view::npos) LeaveWith(error::kBadName);
  const auto root = DriveRoot(drive);
  if (!root) LeaveWith(kNotReady);

  std::vector<std::string_view> components;
  SplitComponents(name, components);

  fs::path path = *root;
  bool matching = true;  // until a component does not exist: below it nothing can
  for (const std::string_view component : components) {
    if (matching) {
      if (auto existing = MatchEntry(path, component)) {
        path /= *existing;
        continue;
      }
      matching = false;
    }
    path /= std::string(component);
  }
  return path;
}

// A bad name or an unmapped drive still leaves, through Resolve, instead of giving false.
bool FileServer::Exists(std::string_view name) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(Resolve(name), ec));
}

int64_t FileServer::FileSize(std::string_view name) const {
  const fs::path path = Resolve(name);
  struct stat info {};
  // errno is passed by value because FileErrorCode may itself touch the file system and change it.
  if (::stat(path.c_str(), &info) != 0) LeaveWith(FileErrorCode(path, errno));
  if (S_ISDIR(info.st_mode)) LeaveWith(error::kAccessDenied);
  return static_cast<int64_t>(info.st_size);
}

fs::path FileServer::CreateDriveRoot(char letter) const {
  const auto root = DriveRoot(letter);
  if (!root) LeaveWith(kNotReady);
  std::error_code ec;
  if (fs::is_directory(*root, ec)) return *root;
  if (fs::exists(fs::symlink_status(*root, ec))) LeaveWith(error::kAlreadyExists);  // a file holds the name
  fs::create_directories(*root, ec);
  if (ec) LeaveWith(FileErrorCode(*root, ec.value()));
  return *root;
}

int32_t LineReader::Open(const fs::path& path) {
  // The old file is closed first, so a failed Open leaves the reader closed.
  Close();
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return FileErrorCode(path, errno);
  file_.reset(file);
  struct stat info {};
  // On Linux fopen can open a directory for reading, so the type is checked on the open
  // descriptor.
  if (::fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    Close();
    return error::kAccessDenied;
  }
  path_ = path;
  return error::kNone;
}

// Gives one line without its LF or CR LF. A last line without a newline is still returned; kEof
// comes only when no byte was left to read.
int32_t LineReader::ReadLine(std::string& line) {
  line.clear();
  if (!file_) return error::kBadHandle;
  std::FILE* file = file_.get();
  bool tooLong = false;
  bool anything = false;
  int c;
  while ((c = std::getc(file)) != EOF) {
    anything = true;
    if (c == '\n') break;
    // One character beyond the maximum is held back for a CR that may end the line.
    if (line.size() > maxLength_) {
      // The rest of the line is read and dropped, so the next call starts at the following line.
      tooLong = true;
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
  if (c == EOF && std::ferror(file)) {
    // Saved before other calls can overwrite errno.
    const int failure = errno;
    line.clear();
    return FileErrorCode(path_, failure);
  }
  if (!anything) return error::kEof;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // With a maximum of 255, 255 characters and a CR fill 256 places and pass once the CR is
  // removed; 256 characters without a CR are refused.
  if (tooLong || line.size() > maxLength_) {
    line.clear();
    return error::kStringTooLong;
  }
  return error::kNone;
}

}  // namespace trailmark::platform
