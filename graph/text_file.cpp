/*
 * Reads text files line by line, and writes them through a buffer that hands the writer large
 * pieces. Opening first turns the given name into a path through `files_`, then opens the reader
 * or the writer. Written text goes through `WriteText` into `Append`, and `Flush` empties the
 * buffer; `Close` must end a write, because only there is the result committed. Results travel as
 * codes, `error::kNone` for success, which the failure texts turn into words.
 */
#include "graph/text_file.h"

#include <cstring>
#include <system_error>

#include "frame/leave.h"

namespace trailmark::graph {

std::string FileFailureText(int32_t code, int systemError) {
  std::string_view meaning;
  switch (code) {
    case error::kNotFound:
      meaning = "not found";
      break;
    case error::kPathNotFound:
      meaning = "its folder does not exist";
      break;
    case error::kNotReady:
      meaning = "its drive is not mapped";
      break;
    case error::kBadName:
      meaning = "not a valid file name";
      break;
    case error::kAccessDenied:
      meaning = "access denied, or a folder, a FIFO or a device";
      break;
    case error::kDiskFull:
      meaning = "the disk is full or the file size limit is reached";
      break;
    case error::kNoMemory:
      meaning = "out of memory";
      break;
    case error::kAlreadyExists:
      meaning = "already exists";
      break;
    case error::kInUse:
      meaning = "in use";
      break;
    case error::kEof:
      meaning = "end of file";
      break;
    default:
      meaning = "failed";
      break;
  }
  std::string text(meaning);
  text += " (";
  text += std::to_string(code);
  if (systemError != 0) {
    text += ", ";
    text += std::generic_category().message(systemError);
  }
  text += ')';
  return text;
}

void Explain(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
}

std::string QuotedLine(std::string_view line) {
  constexpr std::size_t kShown = 100;
  std::string text = "\"";
  text += line.substr(0, kShown);
  // A line of exactly 100 characters is shown whole; one of 101 loses its last character and ends
  // in dots, so a cut is visible.
  text += line.size() > kShown ? "...\"" : "\"";
  return text;
}

TextFile::TextFile(FileSession& files)
    : files_(files), reader_(kLineLength, platform::LineReader::LongLines::kCut) {}

int32_t TextFile::OpenRead(std::string_view name) {
  reading_ = true;
  std::filesystem::path path;
  if (const int32_t code = files_.Resolve(name, path); code != error::kNone) return code;
  return reader_.Open(path);
}

int32_t TextFile::OpenWrite(std::string_view name) {
  writing_ = true;
  used_ = 0;
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  if (const int32_t code = files_.CreateDriveRootOf(name); code != error::kNone) return code;
  std::filesystem::path path;
  if (const int32_t code = files_.Resolve(name, path); code != error::kNone) return code;
  return writer_.Open(path);
}

int32_t TextFile::ReadLine(std::string& line) {
  return reader_.ReadLine(line);
}

int32_t TextFile::Flush() {
  const int32_t code = writer_.Write(buffer_.get(), used_);
  used_ = 0;
  return code;
}

int32_t TextFile::Append(std::string_view text) {
  // `used_` never exceeds the buffer size, so the subtraction cannot wrap. Example: with 7936
  // bytes held, a 256-character line fits exactly (8192), then its CR LF finds no room and is the
  // text that causes the flush.
  if (text.size() > kBufferSize - used_) {
    // Only texts that are not lines (a whole map definition) can be this long.
    if (const int32_t code = Flush(); code != error::kNone) return code;
    // The buffer was emptied just above, so writing directly keeps the bytes in order. A text of
    // exactly 8192 bytes still goes through the buffer.
    if (text.size() > kBufferSize) return writer_.Write(text.data(), text.size());
  }
  if (!text.empty()) std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
  return error::kNone;
}

int32_t TextFile::WriteText(std::string_view text) {
  // `writing_` is set even when the open fails, so the writer is asked as well.
  if (!writing_ || !writer_.IsOpen()) return error::kBadHandle;
  if (used_ > kFlushAbove) {
    if (const int32_t code = Flush(); code != error::kNone) return code;
  }
  return Append(text);
}

int32_t TextFile::WriteLine(std::string_view text) {
  if (const int32_t code = WriteText(text); code != error::kNone) return code;
  return Append("\r\n");
}

std::string LineSource::FailureText(int32_t code) const {
  return FileFailureText(code);
}

std::string TextFile::FailureText(int32_t code) const {
  const int systemError = writer_.SystemError() != 0 ? writer_.SystemError() : reader_.SystemError();
  return FileFailureText(code, systemError);
}

int32_t TextFile::Close() {
  int32_t code = error::kNone;
  if (writing_ && writer_.IsOpen()) {
    code = Flush();
    // Commit only after the last bytes were written; a failed flush abandons the new version
    // instead, so a partial file does not replace the target.
    if (code == error::kNone) {
      code = writer_.Commit();
    } else {
      writer_.Abandon();
    }
  }
  reader_.Close();
  reading_ = writing_ = false;
  return code;
}

}  // namespace trailmark::graph
