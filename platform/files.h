// The handheld's file server on Linux: drives mapped to directories, handheld file names resolved to host
// paths, and the few file operations the libraries need (existence, size, a text-line reader).
//
// Names. A handheld name is `[d:][\]component\component...`: `\` separates components (`/` is accepted too),
// the optional drive letter picks a mapped drive (any of A-Z, case-insensitive) and a name without one lives
// on drive C. A name without a leading separator is taken from the drive's root as well: there is no current
// directory.
// `.` and `..` are resolved lexically; `..` at a drive's root stays at the root, so no name leaves its drive.
// Existing components are matched case-insensitively (ASCII letters) and keep the case they have on disk;
// components that do not exist yet keep the case the name gives them. A name that begins with `/` is an
// absolute POSIX path and is used exactly as it stands.
//
// Failures of name resolution leave: -28 (bad name) for an empty name, a NUL byte or a ':' anywhere but after
// the drive letter; -18 (not ready) for a drive that is not mapped.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/leave.h"

namespace trailmark::platform {

// The handheld's code for a drive that holds no volume.
inline constexpr int32_t kNotReady = error::kNotReady;

// The platform code for a failed file operation on `path` with the C library's `errnoValue`. A missing entry
// is -1 (not found) when its directory exists and -12 (path not found) when the directory is missing too.
int32_t FileErrorCode(const std::filesystem::path& path, int errnoValue);

class FileServer {
 public:
  static constexpr char kDefaultDrive = 'C';

  // Drive C is mapped to $HOME/.local/share/trailmark/c (the account's home directory when HOME is unset or
  // empty; C stays unmapped when neither is known); no other drive is mapped. The directory is not created
  // until `CreateDriveRoot`.
  FileServer();

  // Maps drive `letter` (A-Z, either case) to `directory`, made absolute against the current directory.
  // Leaves with -28 for a letter outside A-Z or an empty directory.
  void MapDrive(char letter, const std::filesystem::path& directory);
  void UnmapDrive(char letter);
  // The mapped directory, or nothing for an unmapped drive or a character that is no drive letter.
  std::optional<std::filesystem::path> DriveRoot(char letter) const;
  // The upper-case letters of the mapped drives, in alphabetical order.
  std::vector<char> MappedDrives() const;

  // The host path of handheld name `name` (see above).
  std::filesystem::path Resolve(std::string_view name) const;

  // Whether the entry (file or directory) named `name` exists. Leaves only as `Resolve` does.
  bool Exists(std::string_view name) const;
  // The size in bytes of the file named `name`; leaves with -1 or -12 when there is none, -21 for a
  // directory.
  int64_t FileSize(std::string_view name) const;
  // Creates the drive's root directory, and its parents, when missing; returns it. Leaves with -18 for an
  // unmapped drive, -11 when a file holds the root's name, or with the code of the failed creation.
  std::filesystem::path CreateDriveRoot(char letter) const;

 private:
  std::array<std::optional<std::filesystem::path>, 26> roots_;
};

// Reads an 8-bit text file line by line. A line ends at LF, and one CR before the LF is removed, so files
// with CR LF and with LF line ends read alike; a last line without LF is still a line.
class LineReader {
 public:
  static constexpr std::size_t kDefaultMaxLength = 256;

  // `maxLength` characters at most per line (CR LF not counted).
  explicit LineReader(std::size_t maxLength = kDefaultMaxLength) : maxLength_(maxLength) {}

  // Opens the host file `path` for reading (an open file is closed first): 0, or -1/-12 when it does not
  // exist, -21 for a directory or when access is denied, another negative code otherwise.
  int32_t Open(const std::filesystem::path& path);
  void Close() { file_.reset(); }
  bool IsOpen() const { return file_ != nullptr; }

  // The next line without its line end: 0; -25 at the end of the file; -40 for a line longer than the maximum
  // (the line is skipped, the next call reads the line after it); -8 when not open; another code when reading
  // fails.
  int32_t ReadLine(std::string& line);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };

  std::unique_ptr<std::FILE, FileCloser> file_;
  std::filesystem::path path_;
  std::size_t maxLength_;
};

}  // namespace trailmark::platform
