/*
 * Answers questions about entries by name and finds free names, with FileSession::Resolve turning
 * each name into a Linux path first. Attributes are gathered in layers: stat gives the directory
 * and read-only bits, a leading dot gives hidden, then FAT and Samba bits are added where they can
 * be read. A layer can only add bits, and a failing FAT or Samba lookup counts as no bits. Name
 * parsing works on the text alone and never touches the disk; numbering a name uses both the
 * parser and lstat.
 */
#include "platform/storage/file_attributes.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "frame/leave.h"

namespace trailmark::platform {
namespace {

namespace fs = std::filesystem;
using namespace file_attribute;

// The directory bit is left out, so only stat decides whether an entry is a folder, whatever a FAT
// or Samba value says.
constexpr uint32_t kDosBits = kReadOnly | kHidden | kSystem | kArchive;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The FAT file system's own attribute bits of the entry at `path` (a memory card's).
std::optional<uint32_t> FatAttributes(const fs::path& path) {
  struct statfs info {};
  // The ioctl below has its meaning only on a FAT file system, so the type is checked before the
  // entry is opened.
  if (::statfs(path.c_str(), &info) != 0 || info.f_type != MSDOS_SUPER_MAGIC) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  uint32_t bits = 0;
  const bool ok = ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &bits) == 0;
  ::close(fd);
  return ok ? std::optional<uint32_t>(bits) : std::nullopt;
}

std::optional<uint32_t> SambaAttributes(const fs::path& path) {
  std::array<char, 256> value{};
  const ssize_t length = ::getxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size());
  // Covers a missing attribute and also a value longer than the 256 bytes, for which getxattr
  // fails instead of cutting it.
  if (length <= 0) return std::nullopt;
  return DosAttributesOf(std::string_view(value.data(), static_cast<std::size_t>(length)));
}

}  // namespace

// "0x22" followed by a NUL and binary data is cut to "0x22", then to "22", and gives 0x22, hidden
// and archive. Text after the digits is ignored; a number beyond 32 bits gives nothing.
std::optional<uint32_t> DosAttributesOf(std::string_view value) {
  value = value.substr(0, value.find('\0'));
  // from_chars takes no "0x" prefix: it would read the 0, stop at the x and report 0.
  if (value.starts_with("0x") || value.starts_with("0X")) value.remove_prefix(2);
  uint32_t bits = 0;
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), bits, 16);
  if (failure != std::errc() || end == value.data()) return std::nullopt;
  return bits;
}

int32_t ReadAttributes(const FileSession& files, std::string_view name, uint32_t& attributes) {
  attributes = 0;
  fs::path path;
  if (const int32_t code = files.Resolve(name, path); code != error::kNone) return code;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return FileErrorCode(path, errno);
  if (S_ISDIR(info.st_mode)) attributes |= kDirectory;
  if ((info.st_mode & 0222) == 0) attributes |= kReadOnly;
  const fs::path normal = path.lexically_normal();
  std::string last = normal.filename().string();
  // A path that ends in a separator has an empty filename, so the folder's own name comes from the
  // parent: "/c/.old/" is tested as ".old".
  if (last.empty()) last = normal.parent_path().filename().string();
  if (last.size() > 1 && last.front() == '.' && last != "..") attributes |= kHidden;
  if (const auto fat = FatAttributes(path)) attributes |= *fat & kDosBits;
  if (const auto samba = SambaAttributes(path)) attributes |= *samba & kDosBits;
  return error::kNone;
}

// "c:\maps\old\..\prague.map" collects maps and old, drops old at "..", adds prague.map and then
// moves it to the name, leaving drive "C:" and the directory maps.
ParsedName::ParsedName(std::string_view name) {
  std::string_view rest = name;
  if (!rest.empty() && rest.front() == '/') {
    drive_.clear();
  } else if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    drive_ = {static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0]))), ':'};
    rest.remove_prefix(2);
  } else {
    drive_ = "C:";
  }
  std::vector<std::string> parts;
  // A text that ends in a separator, "." or ".." names a folder, so its last part stays among the
  // directories and the name is empty.
  bool lastIsDirectory = rest.empty() || IsSeparator(rest.back());
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (part.empty() || part == ".") {
      if (rest.empty()) lastIsDirectory = true;
      continue;
    }
    if (part == "..") {
      // At the root ".." has nothing to remove and is ignored.
      if (!parts.empty()) parts.pop_back();
      if (rest.empty()) lastIsDirectory = true;
      continue;
    }
    parts.emplace_back(part);
  }
  if (!lastIsDirectory && !parts.empty()) {
    name_ = std::move(parts.back());
    parts.pop_back();
  }
  directories_ = std::move(parts);
}

std::string ParsedName::DriveAndPath() const {
  const char separator = drive_.empty() ? '/' : '\\';
  std::string text = drive_;
  text.push_back(separator);
  for (const std::string& directory : directories_) {
    text += directory;
    text.push_back(separator);
  }
  return text;
}

void ParsedName::PopDirectory() {
  if (!directories_.empty()) directories_.pop_back();
}

// With "c:\a.txt" and "c:\a(01).txt" present, the first lookup finds the name taken, number 1 is
// taken too, and `name` becomes "c:\a(02).txt". On failure `name` is left as it was.
int32_t MakeUniqueFileName(const FileSession& files, std::string& name, std::size_t capacity) {
  // A drive's root ("c:", "c:\", "c:\maps\..") has no name to number.
  const ParsedName parsed(name);
  if (parsed.IsRoot() && parsed.Name().empty()) return error::kBadName;
  // Whether the entry exists; a name is free only when the file server says it is missing. A folder that
  // cannot be searched, a file used as a folder or a loop of links is the failure it is, not a free name.
  auto lookUp = [&](const std::string& candidate, bool& exists) {
    fs::path path;
    if (const int32_t code = files.Resolve(candidate, path); code != error::kNone) return code;
    struct stat info {};
    // lstat does not follow links, so a link whose target is missing still occupies its name.
    exists = ::lstat(path.c_str(), &info) == 0;
    return exists || errno == ENOENT ? error::kNone : FileErrorCode(path, errno);
  };
  bool exists = false;
  if (const int32_t result = lookUp(name, exists); result != error::kNone || !exists) return result;
  // An existing folder named as one ("c:\maps\", "c:\maps\.") has no name to number either.
  if (parsed.Name().empty()) return error::kBadName;
  std::size_t lastStart = name.size();
  // Finds where the last part begins: after the last separator, or after the colon in "c:a.txt",
  // where it stops at 2.
  while (lastStart > 0 && !IsSeparator(name[lastStart - 1]) && !(lastStart == 2 && name[1] == ':'))
    --lastStart;
  const std::size_t dot = name.rfind('.');
  // Only a dot inside the last part starts an extension. "c:\v1.2\map" becomes "c:\v1.2\map(01)",
  // and ".profile" becomes ".profile(01)" because its dot is the first character.
  const std::size_t stemEnd = dot != std::string::npos && dot > lastStart ? dot : name.size();
  for (int number = 1; number <= 99; ++number) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "(%02d)", number);
    std::string candidate = name.substr(0, stemEnd) + suffix + name.substr(stemEnd);
    // Every suffix is four characters long, so if the first candidate is too long the others would
    // be as well.
    if (candidate.size() > capacity) return error::kBadName;
    if (const int32_t result = lookUp(candidate, exists); result != error::kNone) return result;
    if (!exists) {
      name = std::move(candidate);
      return error::kNone;
    }
  }
  return error::kAlreadyExists;
}

}  // namespace trailmark::platform
