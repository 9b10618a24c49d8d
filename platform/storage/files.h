// The handheld's file server on Linux: drives mapped to directories, handheld file names resolved to host
// paths, and the few file operations the libraries need (existence, size, a text-line reader, a writer that
// replaces a file safely).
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
// Every operation returns 0 or a negative platform code and never leaves (docs/platform.md). Name resolution
// fails with -28 (bad name) for an empty name, a NUL byte or a ':' anywhere but after the drive letter, and
// with -18 (not ready) for a drive that is not mapped.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/file_session.h"
#include "frame/leave.h"

namespace trailmark::platform {

// The handheld's code for a drive that holds no volume.
inline constexpr int32_t kNotReady = error::kNotReady;

// The platform code for a failed file operation on `path` with the C library's `errnoValue`. A missing entry
// is -1 (not found) when its directory exists and -12 (path not found) when the directory is missing too.
int32_t FileErrorCode(const std::filesystem::path& path, int errnoValue);
// At most `maxBytes` bytes of the file at `path`, read to its end (/proc files report no size): 0 and the
// bytes, or a negative platform code (-1 or -12 for a missing file).
[[nodiscard]] int32_t ReadFileUpTo(const std::filesystem::path& path, std::string& bytes,
                                   std::size_t maxBytes = 1 << 20);

class FileServer final : public FileSession {
 public:
  static constexpr char kDefaultDrive = 'C';

  // Drive C is mapped to $HOME/.local/share/trailmark/c (the account's home directory when HOME is unset or
  // empty; C stays unmapped when neither is known); no other drive is mapped. The directory is not created
  // until `CreateDriveRoot`.
  FileServer();

  // Maps drive `letter` (A-Z, either case) to `directory`, made absolute against the current directory: 0, or
  // -28 for a letter outside A-Z or an empty directory.
  [[nodiscard]] int32_t MapDrive(char letter, const std::filesystem::path& directory);
  void UnmapDrive(char letter);
  // The mapped directory, or nothing for an unmapped drive or a character that is no drive letter.
  std::optional<std::filesystem::path> DriveRoot(char letter) const override;
  // The upper-case letters of the mapped drives, in alphabetical order.
  std::vector<char> MappedDrives() const;

  // 0 and the host path of handheld name `name` (see above).
  [[nodiscard]] int32_t Resolve(std::string_view name, std::filesystem::path& path) const override;

  // 0 and whether the entry (file or directory) named `name` exists; fails only as `Resolve` does.
  [[nodiscard]] int32_t Exists(std::string_view name, bool& exists) const;
  // 0 and the size in bytes of the file named `name`; -1 or -12 when there is none, -21 for a directory.
  [[nodiscard]] int32_t FileSize(std::string_view name, int64_t& size) const;
  // Creates the drive's root directory, and its parents, when missing: 0 and the root; -18 for an unmapped
  // drive, -11 when a file holds the root's name, or the code of the failed creation.
  [[nodiscard]] int32_t CreateDriveRoot(char letter, std::filesystem::path& root) const;
  // Creates the root directory of the drive that handheld name `name` lives on when it is missing (nothing
  // for an absolute POSIX path); fails as `Resolve` and `CreateDriveRoot` do.
  [[nodiscard]] int32_t CreateDriveRootOf(std::string_view name) const override;

 private:
  std::array<std::optional<std::filesystem::path>, 26> roots_;
};

// Reads an 8-bit text file line by line. A line ends at LF, and one CR before the LF is removed, so files
// with CR LF and with LF line ends read alike; a last line without LF is still a line. The file is read in
// large blocks, so a line costs no system call of its own.
class LineReader {
 public:
  static constexpr std::size_t kDefaultMaxLength = 256;

  // What a line longer than the maximum gives: an error (the line is skipped), or its first characters.
  enum class LongLines { kSkip, kCut };

  // `maxLength` characters at most per line (CR LF not counted).
  explicit LineReader(std::size_t maxLength = kDefaultMaxLength, LongLines longLines = LongLines::kSkip)
      : maxLength_(maxLength), longLines_(longLines) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() { Close(); }

  // Opens the host file `path` for reading (an open file is closed first): 0, or -1/-12 when it does not
  // exist, -21 for a directory, a FIFO or a device (which could block or never end) or when access is denied,
  // another negative code otherwise.
  [[nodiscard]] int32_t Open(const std::filesystem::path& path);
  void Close() noexcept;
  bool IsOpen() const { return fd_ >= 0; }

  // The next line without its line end: 0; -25 at the end of the file; for a line longer than the maximum
  // -40 (kSkip: the line is skipped, the next call reads the line after it) or 0 with its first `maxLength`
  // characters (kCut: the rest of the line is skipped); -8 when not open; another code when reading fails.
  [[nodiscard]] int32_t ReadLine(std::string& line);
  // The C library's error number of the last failed read (0 when none failed), for diagnostics.
  int SystemError() const noexcept { return systemError_; }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // Refills the block; false at the end of the file or on a failure (then `failure_` holds its code).
  bool Fill();

  int fd_ = -1;
  std::unique_ptr<char[]> block_;
  std::size_t begin_ = 0;  // unread bytes of the block: [begin_, end_)
  std::size_t end_ = 0;
  int32_t failure_ = 0;
  int systemError_ = 0;
  std::filesystem::path path_;
  std::size_t maxLength_;
  LongLines longLines_;
};

// How far a replaced file is made to outlive a crash of the machine (a crash of the process never mixes the
// old and the new content either way).
enum class Durability {
  // The new content and the folder's entry are on the disk when the save succeeds (`fsync`): every file a
  // user keeps.
  kFlushed,
  // Replaced in one step, but left to the kernel to write when it likes: a crash of the machine may bring
  // back the old content. For a status file that is rewritten every second and read only while its writer
  // runs (gpssim's counters), where a disk flush a second would cost more than it protects.
  kReplaced,
};

// Writes a new version of a file without ever damaging the old one: the bytes go to a temporary file beside
// the target (same folder, so the same file system), which is flushed to the disk (`fsync`) and then renamed
// over the target in one step. Until `Commit` has succeeded the target is untouched; a failure at any point,
// or destroying the writer without `Commit`, removes the temporary file. A replaced file keeps its permission
// bits. A target that is a symbolic link is written where its chain of links ends, also when nothing is there
// yet, so the link stays.
//
// The temporary file is ".NAME.~PID-N" (PID the writer's process, N a counter), with NAME cut and completed
// by a hash of the whole name when it is longer than 200 bytes, so that the temporary name of a name of up to
// 255 bytes still fits a folder entry. A process that is killed while it saves leaves its temporary file
// behind: `Open` removes the temporary files of the same target whose process no longer runs.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter() { Abandon(); }

  // Creates the temporary file for `target`: 0, or -12 when the folder does not exist, -21 when the target
  // is a folder, a FIFO or a device or access is denied, another negative code otherwise (-2 for a loop of
  // symbolic links).
  [[nodiscard]] int32_t Open(const std::filesystem::path& target,
                             Durability durability = Durability::kFlushed);
  bool IsOpen() const { return fd_ >= 0; }

  // Appends `size` bytes: 0, or the failure's code (-26 when the disk or the process's file size limit is
  // full); after a failure the writer only accepts `Abandon`.
  [[nodiscard]] int32_t Write(const char* data, std::size_t size);
  // Flushes the temporary file, puts it in place of the target and flushes the folder (kFlushed; kReplaced
  // only renames): 0 or the failure's code (the target then keeps its old content and the temporary file is
  // gone).
  [[nodiscard]] int32_t Commit();
  // Closes and removes the temporary file; the target keeps its old content.
  void Abandon() noexcept;

  // The temporary file while open (for tests).
  const std::filesystem::path& TemporaryPath() const { return temporary_; }
  // The C library's error number of the last failure (0 when none), for diagnostics.
  int SystemError() const noexcept { return systemError_; }

  // The temporary file name for a target named `filename`, without its process and counter: what every
  // temporary file of that target begins with.
  static std::string TemporaryPrefix(std::string_view filename);

 private:
  // Written bytes are handed to the disk in the background every this many bytes, so that the flush at
  // `Commit` waits for little more than the last of them.
  static constexpr uint64_t kWritebackStep = 256 * 1024;

  int32_t Fail(const std::filesystem::path& path, int errnoValue);

  int fd_ = -1;
  int32_t failure_ = 0;
  int systemError_ = 0;
  uint64_t written_ = 0;
  uint64_t writebackFrom_ = 0;
  Durability durability_ = Durability::kFlushed;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
};

// Writes `bytes` as the new content of the file at `path` through an AtomicFileWriter, for writers that hold
// the whole file in memory: 0, or the code of the failed step (the file then keeps its old content byte for
// byte); `systemError`, when given, receives the C library's error number of the failure (0 for none).
[[nodiscard]] int32_t WriteFileSafely(const std::filesystem::path& path, std::string_view bytes,
                                      Durability durability = Durability::kFlushed,
                                      int* systemError = nullptr);

}  // namespace trailmark::platform
