/*
 * Turns the handheld's file names into Linux paths and does the basic file work on those paths.
 * FileServer keeps a root directory per drive letter and resolves names below it, matching
 * existing entries without regard to ASCII case. LineReader reads a regular file line by line
 * through one block buffer. AtomicFileWriter writes to a temporary file beside the target and
 * renames it over the target in Commit, so a save that fails before the rename leaves the old
 * contents in place. System failures pass through FileErrorCode, which turns errno into a platform
 * code.
 */
#include "platform/storage/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "frame/leave.h"

namespace trailmark::platform {
namespace {

namespace fs = std::filesystem;

// Plain ASCII ranges keep the result independent of the locale: 'A' and 'a' give 0, 'Z' and 'z'
// give 25, and anything else gives nothing.
std::optional<int> DriveIndex(char letter) {
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  return std::nullopt;
}

// Bytes outside A to Z pass unchanged, so the bytes of a UTF-8 character are compared exactly.
char FoldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

std::optional<fs::path> HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home);
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, and then only `found` tells. pw_dir
  // points into `buffer`, so the path is copied out before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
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
  // "/data/c/" normalises with its trailing separator and has no filename, so the parent "/data/c"
  // is taken. The root "/" has no relative part and stays as it is.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
}

// The name of the entry of `directory` that matches `component`: the exact name when it exists, otherwise the
// first (in byte order) that differs only in the case of ASCII letters.
std::optional<std::string> MatchEntry(const fs::path& directory, std::string_view component) {
  std::error_code ec;
  const std::string exact(component);
  // symlink_status looks at the link itself, so a link whose target is missing is still matched by
  // name.
  if (fs::exists(fs::symlink_status(directory / exact, ec))) return exact;
  std::optional<std::string> best;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Taking the smallest name makes the choice independent of the order in which the directory
    // lists its entries: for "maps", "MAPS" wins over "Maps".
    if (EqualIgnoringCase(name, component) && (!best || name < *best)) best = std::move(name);
  }
  return best;
}

// The views point into the text behind `name`, which must outlive `components`.
// "maps\old\..\a.txt" gives maps and a.txt: ".." is settled in the text, before any link on the
// disk is looked at, and has no effect at the drive's root.
void SplitComponents(std::string_view name, std::vector<std::string_view>& components) {
  while (!name.empty()) {
    const std::size_t end = name.find_first_of("\\/");
    const std::string_view part = name.substr(0, end);
    name = end == std::string_view::npos ? std::string_view() : name.substr(end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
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
      // ENOENT covers both a missing entry and a missing folder on the way to it, so the parent is
      // examined to tell them apart. A path without a parent part lies in the current directory
      // and counts as not found.
      std::error_code ec;
      const fs::path parent = path.parent_path();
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
    case EFBIG:  // the process's file size limit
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

// Only the mapping is made here; CreateDriveRoot creates the folder. Without a home directory the
// default drive stays unmapped, and names on it give kNotReady.
FileServer::FileServer() {
  if (const auto home = HomeDirectory())
    static_cast<void>(MapDrive(kDefaultDrive, *home / ".local/share/trailmark/c"));
}

// The directory need not exist yet. A second call for the same letter replaces the earlier root.
int32_t FileServer::MapDrive(char letter, const fs::path& directory) {
  const auto index = DriveIndex(letter);
  if (!index || directory.empty()) return error::kBadName;
  roots_[*index] = NormalisedDirectory(directory);
  return error::kNone;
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

// With C: mapped to /r, which holds only "maps", the name "C:\MAPS\New.txt" takes "maps" from the
// disk and keeps "New.txt" as written, giving /r/maps/New.txt. A missing entry is therefore no
// error here, and the path is ready for creating it. `path` is set only on success.
int32_t FileServer::Resolve(std::string_view name, fs::path& path) const {
  // A NUL would end the name early once the path is handed to a system call as a C string.
  if (name.empty() || name.find('\0') != std::string_view::npos) return error::kBadName;
  // An absolute Linux path bypasses the drives and is taken exactly as written, without matching
  // case or resolving "..".
  if (name.front() == '/') {
    path = fs::path(std::string(name));
    return error::kNone;
  }

  char drive = kDefaultDrive;
  if (name.size() >= 2 && name[1] == ':' && DriveIndex(name[0])) {
    drive = name[0];
    name.remove_prefix(2);
  }
  // The drive's colon has been removed by now, so one that is left, as in "c:a:b" or "1:x", makes
  // the name bad.
  if (name.find(':') != std::string_view::npos) return error::kBadName;
  const auto root = DriveRoot(drive);
  if (!root) return kNotReady;

  std::vector<std::string_view> components;
  SplitComponents(name, components);

  fs::path resolved = *root;
  bool matching = true;  // until a component does not exist: below it nothing can
  for (const std::string_view component : components) {
    if (matching) {
      if (auto existing = MatchEntry(resolved, component)) {
        // The spelling on the disk replaces the caller's, since Linux itself distinguishes case.
        resolved /= *existing;
        continue;
      }
      matching = false;
    }
    resolved /= std::string(component);
  }
  path = std::move(resolved);
  return error::kNone;
}

int32_t FileServer::Exists(std::string_view name, bool& exists) const {
  fs::path path;
  if (const int32_t code = Resolve(name, path); code != error::kNone) return code;
  std::error_code ec;
  exists = fs::exists(fs::symlink_status(path, ec));
  return error::kNone;
}

int32_t FileServer::FileSize(std::string_view name, int64_t& size) const {
  fs::path path;
  if (const int32_t code = Resolve(name, path); code != error::kNone) return code;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return FileErrorCode(path, errno);
  // A directory has an st_size too, but it says nothing about contents, so a folder is refused.
  if (S_ISDIR(info.st_mode)) return error::kAccessDenied;
  size = static_cast<int64_t>(info.st_size);
  return error::kNone;
}

// Creates missing parent folders as well, and does nothing to a root that already is a directory.
// `root` is set only on success.
int32_t FileServer::CreateDriveRoot(char letter, fs::path& root) const {
  const auto mapped = DriveRoot(letter);
  if (!mapped) return kNotReady;
  std::error_code ec;
  if (!fs::is_directory(*mapped, ec)) {
    if (fs::exists(fs::symlink_status(*mapped, ec))) return error::kAlreadyExists;  // a file holds the name
    fs::create_directories(*mapped, ec);
    if (ec) return FileErrorCode(*mapped, ec.value());
  }
  root = *mapped;
  return error::kNone;
}

int32_t FileServer::CreateDriveRootOf(std::string_view name) const {
  if (name.empty() || name.find('\0') != std::string_view::npos) return error::kBadName;
  // An absolute Linux path lies on no drive, so there is no root to create.
  if (name.front() == '/') return error::kNone;
  const char drive = name.size() >= 2 && name[1] == ':' && DriveIndex(name[0]) ? name[0] : kDefaultDrive;
  fs::path root;
  return CreateDriveRoot(drive, root);
}

int32_t LineReader::Open(const fs::path& path) {
  Close();
  // Non-blocking, so that a FIFO without a writer cannot hold the open (reads of a regular file never
  // block); only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    systemError_ = errno;
    return FileErrorCode(path, errno);
  }
  systemError_ = 0;
  struct stat info {};
  // Without this check a directory would open and fail only at the first read. systemError_ stays
  // 0, as the refusal of such an entry comes from here and not from the system.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return error::kAccessDenied;
  }
  // The block is allocated at the first successful open and kept through Close, so a reader used
  // for many files allocates it once.
  if (!block_) block_ = std::make_unique_for_overwrite<char[]>(kBlockSize);
  fd_ = fd;
  begin_ = end_ = 0;
  failure_ = 0;
  systemError_ = 0;
  path_ = path;
  return error::kNone;
}

void LineReader::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  begin_ = end_ = 0;
}

// Discards the buffer, so it may be called only when all of it has been consumed. False means
// either the end of the file or a failure; failure_ tells which.
bool LineReader::Fill() {
  begin_ = end_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, block_.get(), kBlockSize);
    if (n > 0) {
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    systemError_ = errno;
    // failure_ stays set until the next Open, so later ReadLine calls keep returning this code
    // instead of an end of file.
    failure_ = FileErrorCode(path_, errno);
    return false;
  }
}

// With a maximum of 3, "abc\r\n" keeps four characters and loses the CR, giving "abc". "abcd\n"
// also fits in those four but is still longer than 3 at the end, so it counts as too long. A line
// may span several blocks; each round adds the part found in the current one.
int32_t LineReader::ReadLine(std::string& line) {
  line.clear();
  if (fd_ < 0) return error::kBadHandle;
  // One character beyond the maximum is kept for a CR that may end the line; what lies beyond is only
  // noted.
  const std::size_t keep = maxLength_ + 1;
  bool tooLong = false;
  bool anything = false;
  for (;;) {
    // At the end of the file the loop stops with what has been gathered, so a last line without a
    // newline is still delivered.
    if (begin_ == end_ && !Fill()) break;
    anything = true;
    const char* start = block_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const void* newline = std::memchr(start, '\n', available);
    const std::size_t length =
        newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) : available;
    const std::size_t room = keep - line.size();
    if (length > room) tooLong = true;
    line.append(start, length < room ? length : room);
    // Moves past the whole piece, including what was not kept, so that the next call starts at the
    // next line even after one that was too long.
    begin_ += length;
    if (newline != nullptr) {
      ++begin_;
      break;
    }
  }
  if (failure_ != 0) {
    line.clear();
    return failure_;
  }
  // An empty line has consumed its newline and returns kNone with an empty text; only a call that
  // found no bytes at all reports the end.
  if (!anything) return error::kEof;
  // When characters were dropped, a CR at the end of the kept text stood in the middle of the line
  // and is no line ending.
  if (!tooLong && !line.empty() && line.back() == '\r') line.pop_back();
  if (tooLong || line.size() > maxLength_) {
    if (longLines_ == LongLines::kCut) {
      line.resize(maxLength_);
      return error::kNone;
    }
    line.clear();
    return error::kStringTooLong;
  }
  return error::kNone;
}

namespace {

// Where a name's chain of symbolic links ends (the name itself when it is no link); the end need not exist.
// 0, or the code of a link that cannot be read or of a loop (ELOOP after 40 links, as the kernel counts).
int32_t FollowLinks(fs::path& path, int& systemError) {
  for (int links = 0; links < 40; ++links) {
    struct stat info {};
    // A missing end is a valid result, because the writer may be about to create it. Other lstat
    // failures also stop here and are left to the caller's own system calls.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return error::kNone;
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) {
      systemError = ec.value();
      return FileErrorCode(path, ec.value());
    }
    // A relative target counts from the folder that holds the link, not from the process's current
    // directory.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  systemError = ELOOP;
  return FileErrorCode(path, ELOOP);
}

// FNV-1a, 64 bits: enough to tell apart the long names of one folder.
uint64_t NameHash(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which would
    // change the upper bits of the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The process number of a temporary file name "PREFIX<pid>-<n>", or 0 when the rest is not that.
pid_t TemporaryOwner(std::string_view rest) {
  const std::size_t dash = rest.find('-');
  // "1234-7" passes and gives 1234, while "-7", "1234-" and "1234" give 0. At most ten digits can
  // stand before the dash, so the conversion below cannot overflow.
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 10) return 0;
  const auto digits = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return 0;
  const unsigned long long pid = std::strtoull(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
  return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<pid_t>(pid) : 0;
}

// Removes the regular files of `folder` named `prefix`<pid>-<n> whose process no longer runs: what a
// process killed during a save of the same target left. A process that runs, or that this one may not
// signal (another user's), keeps its file.
void RemoveStaleTemporaries(const fs::path& folder, const std::string& prefix) {
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return;
  const int fd = ::dirfd(directory);
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix)) continue;
    const pid_t owner = TemporaryOwner(name.substr(prefix.size()));
    // Files with this process's own number are left alone, since another writer in the process may
    // still be filling one.
    if (owner == 0 || owner == ::getpid()) continue;
    // Signal 0 delivers nothing and only tests whether the process exists. EPERM means that it
    // runs under another user, so ESRCH alone proves it gone.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    static_cast<void>(::unlinkat(fd, entry->d_name, 0));
  }
  ::closedir(directory);
}

}  // namespace

// The same filename gives the same prefix each time, which is how a later save finds what an
// earlier one left. A name of 250 bytes keeps its first 183, then "~" and 16 hash digits, again
// 200 in all; with the dots, tilde, numbers and dash that makes at most 224.
std::string AtomicFileWriter::TemporaryPrefix(std::string_view filename) {
  // ".NAME.~" + up to 10 digits of the process, "-" and up to 10 of the counter stay within 255 bytes.
  constexpr std::size_t kLongestKept = 200;
  std::string prefix(1, '.');
  if (filename.size() <= kLongestKept) {
    prefix += filename;
  } else {
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(NameHash(filename)));
    prefix += filename.substr(0, kLongestKept - 17);
    prefix += hash;
  }
  prefix += ".~";
  return prefix;
}

int32_t AtomicFileWriter::Fail(const fs::path& path, int errnoValue) {
  systemError_ = errnoValue;
  return FileErrorCode(path, errnoValue);
}

// The temporary file is created in the target's own folder because rename works only within one
// file system. An unfinished earlier file of this writer is dropped first.
int32_t AtomicFileWriter::Open(const fs::path& target, Durability durability) {
  Abandon();
  failure_ = 0;
  systemError_ = 0;
  durability_ = durability;
  // Write where a link points, so that the link itself survives: also a link whose file is not there yet.
  fs::path path = target;
  if (const int32_t code = FollowLinks(path, systemError_); code != error::kNone) return code;
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  // The rename would put a regular file in the place of a device, FIFO or folder, so such a target
  // is refused.
  if (exists && !S_ISREG(existing.st_mode)) return error::kAccessDenied;
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();

  const std::string prefix = TemporaryPrefix(path.filename().string());
  // First what an earlier save of this file left when its process was killed: it may be what fills the disk.
  RemoveStaleTemporaries(folder, prefix);
  // A name no other writer uses: the target's name, this process and a counter, created exclusively.
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(counter.fetch_add(1));
    const fs::path candidate = folder / name;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // A name can be taken by a leftover from an earlier process with the same number, which the
      // clean-up above keeps. The counter has already moved on, so the next attempt tries another
      // name.
      if (errno == EEXIST) continue;
      return Fail(candidate, errno);
    }
    // The rename brings in a new file with its own mode, so the old file's permission bits are
    // copied to it. If that fails, the save goes on with the default mode.
    if (exists) static_cast<void>(::fchmod(fd, existing.st_mode & 07777));
    fd_ = fd;
    target_ = path;
    temporary_ = candidate;
    written_ = writebackFrom_ = 0;
    return error::kNone;
  }
  return error::kAlreadyExists;
}

// write may accept fewer bytes than asked, so the loop goes on with the rest. After a failure each
// further call returns the same code, and Commit refuses to put the incomplete file in place.
int32_t AtomicFileWriter::Write(const char* data, std::size_t size) {
  if (fd_ < 0) return error::kBadHandle;
  if (failure_ != 0) return failure_;
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure_ = Fail(temporary_, errno);
      return failure_;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  // Starting the write-out in steps leaves less for the fsync in Commit to wait for.
  if (durability_ == Durability::kFlushed && written_ - writebackFrom_ >= kWritebackStep) {
    // Only a hint: a failure here shows again at the flush.
    static_cast<void>(::sync_file_range(fd_, static_cast<off_t>(writebackFrom_),
                                        static_cast<off_t>(written_ - writebackFrom_),
                                        SYNC_FILE_RANGE_WRITE));
    writebackFrom_ = written_;
  }
  return error::kNone;
}

// The order matters: the data is flushed and the file closed before the rename, so with kFlushed
// the target's name never points to contents that were not yet flushed. Whatever the result, the
// writer holds no open file afterwards.
int32_t AtomicFileWriter::Commit() {
  if (fd_ < 0) return error::kBadHandle;
  if (failure_ != 0) {
    const int32_t code = failure_;
    Abandon();
    return code;
  }
  int32_t code = error::kNone;
  if (durability_ == Durability::kFlushed && ::fsync(fd_) != 0) code = Fail(temporary_, errno);
  if (::close(fd_) != 0 && code == error::kNone) code = Fail(temporary_, errno);
  // Linux releases the descriptor even when close reports an error; a second close could hit a
  // descriptor opened by someone else in the meantime.
  fd_ = -1;
  if (code == error::kNone && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    code = Fail(target_, errno);
  }
  if (code != error::kNone) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return code;
  }
  // The temporary name no longer exists after the rename, so it is forgotten here and Abandon has
  // nothing to remove.
  temporary_.clear();
  if (durability_ == Durability::kReplaced) return error::kNone;
  // The rename itself reaches the disk with the folder; a folder that cannot be flushed changes nothing.
  const fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    static_cast<void>(::fsync(dir));
    ::close(dir);
  }
  return error::kNone;
}

// May be called at any time and more than once, as the cleared members turn a repeat into nothing.
// The target is not touched.
void AtomicFileWriter::Abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

int32_t WriteFileSafely(const fs::path& path, std::string_view bytes, Durability durability,
                        int* systemError) {
  AtomicFileWriter writer;
  int32_t code = writer.Open(path, durability);
  if (code == error::kNone) code = writer.Write(bytes.data(), bytes.size());
  if (code == error::kNone) {
    code = writer.Commit();
  } else {
    writer.Abandon();
  }
  // Abandon leaves the system error alone, so it can still be read here. It may be 0 beside a
  // failing code, for example when the target is a folder.
  if (systemError != nullptr) *systemError = code == error::kNone ? 0 : writer.SystemError();
  return code;
}

// A longer file is cut at `maxBytes` and still returns kNone, so a caller that must notice this
// can ask for one byte more than it accepts. After a read failure `bytes` is empty, not partly
// filled.
int32_t ReadFileUpTo(const fs::path& path, std::string& bytes, std::size_t maxBytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FileErrorCode(path, errno);
  std::array<char, 4096> buffer;
  int32_t result = error::kNone;
  while (bytes.size() < maxBytes) {
    const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), maxBytes - bytes.size()));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result = FileErrorCode(path, errno);
      bytes.clear();
      break;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return result;
}

}  // namespace trailmark::platform
