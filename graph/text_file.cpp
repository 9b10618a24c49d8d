#include "graph/text_file.h"

#include <cstring>

#include "frame/leave.h"

namespace trailmark::graph {

TextFile::TextFile(platform::FileServer& files)
    : files_(files), reader_(kLineLength, platform::LineReader::LongLines::kCut) {}

int32_t TextFile::OpenRead(std::string_view name) {
  reading_ = true;
  try {
    return reader_.Open(files_.Resolve(name));
  } catch (const Leave& leave) {
    return leave.Code();
  }
}

int32_t TextFile::OpenWrite(std::string_view name) {
  writing_ = true;
  used_ = 0;
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  try {
    files_.CreateDriveRootOf(name);
    return writer_.Open(files_.Resolve(name));
  } catch (const Leave& leave) {
    return leave.Code();
  }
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
  if (text.size() > kBufferSize - used_) {
    // Only texts that are not lines (a whole map definition) can be this long.
    if (const int32_t code = Flush(); code != error::kNone) return code;
    if (text.size() > kBufferSize) return writer_.Write(text.data(), text.size());
  }
  if (!text.empty()) std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
  return error::kNone;
}

int32_t TextFile::WriteText(std::string_view text) {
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

int32_t TextFile::Close() {
  int32_t code = error::kNone;
  if (writing_ && writer_.IsOpen()) {
    code = Flush();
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
