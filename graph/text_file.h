// The buffered line file of the waypoint, track and map definition files, on the platform's file server.
//
// Reading: lines end at LF, one CR before it is removed, and a line longer than 256 characters reads as its
// first 256. Writing: lines collect in an 8192-byte buffer that goes to the file when it holds more than 7936
// bytes and at `Close`, so a save issues few writes. The file is written as a temporary file beside the
// target and put in place only by a successful `Close`: a save that fails at any point, or a `TextFile`
// destroyed without `Close`, leaves the previous file byte for byte as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/storage/files.h"

namespace trailmark::graph {

// What a file operation's failure code means, for diagnostics: "not found (-1)", with the system's own words
// when the code came from a failed system call (`systemError`, 0 for none).
std::string FileFailureText(int32_t code, int systemError = 0);
// Gives `why`, when there is one, the reason a file operation failed.
void Explain(std::string* why, std::string text);
// A line of a file as a diagnostic shows it: quoted, and cut after 100 characters.
std::string QuotedLine(std::string_view line);

// The lines of an open file, one after the other.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // 0 and the next line; -25 after the last line; another code when the next line cannot be read.
  virtual int32_t ReadLine(std::string& line) = 0;
  // The text of failure `code` of `ReadLine`, for diagnostics.
  virtual std::string FailureText(int32_t code) const;
};

class TextFile final : public LineSource {
 public:
  static constexpr std::size_t kLineLength = 256;
  static constexpr std::size_t kBufferSize = 8192;
  static constexpr std::size_t kFlushAbove = 7936;

  // The file server connection is the host's, which is always there.
  explicit TextFile(FileSession& files);
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens the existing file `name` (a handheld name, see platform/storage/files.h) for reading: 0 or the file
  // server's code (a bad name or an unmapped drive included).
  int32_t OpenRead(std::string_view name);
  // Starts a new version of file `name` (creating it or, at `Close`, replacing it); the buffer is empty. The
  // drive's folder is created when missing. 0 or the file server's code.
  int32_t OpenWrite(std::string_view name);

  // The next line, at most 256 characters: 0, or the reader's code (-25 at the end of the file).
  int32_t ReadLine(std::string& line) override;
  // When the buffer holds more than 7936 bytes it goes to the file first; then `text` and CR LF are added.
  // 0 or the write's code.
  int32_t WriteLine(std::string_view text);
  // As `WriteLine` without the CR LF.
  int32_t WriteText(std::string_view text);

  // When writing: writes what the buffer holds, flushes the file to the disk and puts it in place of the
  // target; returns the first failure (the target then keeps its old content). Closes the file. 0 or the
  // code.
  int32_t Close();

  // The text of the last failure `code` of this file, with the system's words for it.
  std::string FailureText(int32_t code) const override;

 private:
  int32_t Append(std::string_view text);
  int32_t Flush();

  FileSession& files_;
  platform::LineReader reader_;
  platform::AtomicFileWriter writer_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool reading_ = false;
  bool writing_ = false;
};

}  // namespace trailmark::graph
