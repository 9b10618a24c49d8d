#include "platform/storage/rich_text.h"

#include <algorithm>

#include "frame/leave.h"

namespace trailmark::platform {
namespace {

// Ranges must lie inside the text, be sorted by start and not overlap.
template <class Format>
bool FitsAfter(const std::vector<Format>& formats, const Format& format, std::size_t textLength) {
  if (format.length == 0 || format.start > textLength || format.length > textLength - format.start)
    return false;
  if (formats.empty()) return true;
  const Format& last = formats.back();
  return format.start >= uint64_t{last.start} + last.length;
}

}  // namespace

RichText RichText::FromParagraphs(const std::vector<std::string>& paragraphs) {
  RichText rich;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) rich.text_.push_back(kParagraphDelimiter);
    rich.text_.append(paragraphs[i]);
    if (rich.text_.size() > kMaxLength) LeaveWith(error::kArgument);
  }
  return rich;
}

RichText RichText::Restore(StoreStream stream) {
  RichText rich;
  try {
    if (stream.ReadUint16() != kFormatVersion || stream.ReadUint16() != 0) LeaveWith(error::kCorrupt);
    rich.text_ = stream.ReadText(kMaxLength);
    const uint32_t paragraphCount = stream.ReadUint32();
    if (paragraphCount > stream.Remaining() / 12) LeaveWith(error::kCorrupt);
    for (uint32_t i = 0; i < paragraphCount; ++i) {
      ParagraphFormat format;
      format.start = stream.ReadUint32();
      format.length = stream.ReadUint32();
      format.alignment = stream.ReadUint32();
      if (format.alignment > kJustified || !FitsAfter(rich.paragraphs_, format, rich.text_.size())) {
        LeaveWith(error::kCorrupt);
      }
      rich.paragraphs_.push_back(format);
    }
    const uint32_t characterCount = stream.ReadUint32();
    if (characterCount > stream.Remaining() / 16) LeaveWith(error::kCorrupt);
    for (uint32_t i = 0; i < characterCount; ++i) {
      CharacterFormat format;
      format.start = stream.ReadUint32();
      format.length = stream.ReadUint32();
      format.style = stream.ReadUint32();
      format.heightTwips = stream.ReadUint32();
      if ((format.style & ~0xFu) != 0 || format.heightTwips > 32767 ||
          !FitsAfter(rich.characters_, format, rich.text_.size())) {
        LeaveWith(error::kCorrupt);
      }
      rich.characters_.push_back(format);
    }
    if (!stream.AtEnd()) LeaveWith(error::kCorrupt);
  } catch (const Leave& leave) {
    // A rich text that ends early or holds an oversized text is damaged, whatever the stream's own code.
    if (leave.Code() == error::kEof || leave.Code() == error::kOverflow) LeaveWith(error::kCorrupt);
    throw;
  }
  return rich;
}

void RichText::Store(StreamWriter& stream) const {
  stream.WriteUint16(kFormatVersion);
  stream.WriteUint16(0);
  stream.WriteText(text_);
  stream.WriteUint32(static_cast<uint32_t>(paragraphs_.size()));
  for (const ParagraphFormat& format : paragraphs_) {
    stream.WriteUint32(format.start);
    stream.WriteUint32(format.length);
    stream.WriteUint32(format.alignment);
  }
  stream.WriteUint32(static_cast<uint32_t>(characters_.size()));
  for (const CharacterFormat& format : characters_) {
    stream.WriteUint32(format.start);
    stream.WriteUint32(format.length);
    stream.WriteUint32(format.style);
    stream.WriteUint32(format.heightTwips);
  }
}

std::string RichText::Extract(std::size_t start, std::size_t length) const {
  if (start >= text_.size()) return {};
  return text_.substr(start, length);
}

void RichText::AddParagraphFormat(const ParagraphFormat& format) {
  if (format.alignment > kJustified || !FitsAfter(paragraphs_, format, text_.size()))
    LeaveWith(error::kArgument);
  paragraphs_.push_back(format);
}

void RichText::AddCharacterFormat(const CharacterFormat& format) {
  if ((format.style & ~0xFu) != 0 || format.heightTwips > 32767 ||
      !FitsAfter(characters_, format, text_.size())) {
    LeaveWith(error::kArgument);
  }
  characters_.push_back(format);
}

}  // namespace trailmark::platform
