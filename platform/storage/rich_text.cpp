/*
 * Builds, checks, reads and writes text with paragraph and character formats laid over ranges of
 * it. The text is set before any format is added, because each new range is checked against the
 * text's length and the last range of its own kind. Restoring uses the same two add methods as
 * other callers, so stored formats obey the same rules. Restoring and joining paragraphs fill a
 * local object and move it out at the end, so a failure leaves the caller's text as it was.
 */
#include "platform/storage/rich_text.h"

#include <algorithm>
#include <utility>

#include "frame/leave.h"

namespace trailmark::platform {
namespace {

// Ranges must lie inside the text, be sorted by start and not overlap.
template <class Format>
bool FitsAfter(const std::vector<Format>& formats, const Format& format, std::size_t textLength) {
  // Subtracting avoids the wrap that start + length could have: with 10 characters, start 8 and
  // length 0xFFFFFFFF is refused because only 2 remain.
  if (format.length == 0 || format.start > textLength || format.length > textLength - format.start)
    return false;
  if (formats.empty()) return true;
  const Format& last = formats.back();
  // Touching ranges are allowed: after a range of 5 from 0, start 5 passes and start 4 fails.
  return format.start >= uint64_t{last.start} + last.length;
}

}  // namespace

int32_t RichText::FromParagraphs(const std::vector<std::string>& paragraphs, RichText& text) {
  std::size_t length = 0;
  // Every paragraph but the first costs one more character for its delimiter: "ab" and "c" need 4.
  for (std::size_t i = 0; i < paragraphs.size(); ++i) length += (i > 0 ? 1 : 0) + paragraphs[i].size();
  if (length > kMaxLength) return error::kArgument;
  RichText rich;
  rich.text_.reserve(length);
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) rich.text_.push_back(kParagraphDelimiter);
    rich.text_.append(paragraphs[i]);
  }
  text = std::move(rich);
  return error::kNone;
}

int32_t RichText::Restore(StoreStream stream, RichText& text) {
  // A rich text that ends early or holds an oversized text is damaged, whatever the stream's own code.
  RichText rich;
  uint16_t version = 0, reserved = 0;
  if (stream.ReadUint16(version) != error::kNone || stream.ReadUint16(reserved) != error::kNone ||
      version != kFormatVersion || reserved != 0) {
    return error::kCorrupt;
  }
  if (stream.ReadText(kMaxLength, rich.text_) != error::kNone) return error::kCorrupt;
  uint32_t paragraphCount = 0;
  // A paragraph format takes three 32-bit values, so 30 remaining bytes admit a count of at most
  // 2. A false count is refused before the loop starts.
  if (stream.ReadUint32(paragraphCount) != error::kNone || paragraphCount > stream.Remaining() / 12)
    return error::kCorrupt;
  for (uint32_t i = 0; i < paragraphCount; ++i) {
    ParagraphFormat format;
    if (stream.ReadUint32(format.start) != error::kNone || stream.ReadUint32(format.length) != error::kNone ||
        stream.ReadUint32(format.alignment) != error::kNone ||
        rich.AddParagraphFormat(format) != error::kNone) {
      return error::kCorrupt;
    }
  }
  uint32_t characterCount = 0;
  if (stream.ReadUint32(characterCount) != error::kNone || characterCount > stream.Remaining() / 16)
    return error::kCorrupt;
  for (uint32_t i = 0; i < characterCount; ++i) {
    CharacterFormat format;
    if (stream.ReadUint32(format.start) != error::kNone || stream.ReadUint32(format.length) != error::kNone ||
        stream.ReadUint32(format.style) != error::kNone ||
        stream.ReadUint32(format.heightTwips) != error::kNone ||
        rich.AddCharacterFormat(format) != error::kNone) {
      return error::kCorrupt;
    }
  }
  if (!stream.AtEnd()) return error::kCorrupt;
  text = std::move(rich);
  return error::kNone;
}

int32_t RichText::Store(StreamWriter& stream) const {
  // The order and widths here must match what `Restore` reads.
  stream.WriteUint16(kFormatVersion);
  stream.WriteUint16(0);
  if (const int32_t code = stream.WriteText(text_); code != error::kNone) return code;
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
  return error::kNone;
}

std::string RichText::Extract(std::size_t start, std::size_t length) const {
  // `substr` throws when the start lies beyond the end, so that case returns early; it shortens an
  // overlong length itself.
  if (start >= text_.size()) return {};
  return text_.substr(start, length);
}

int32_t RichText::AddParagraphFormat(const ParagraphFormat& format) {
  if (format.alignment > kJustified || !FitsAfter(paragraphs_, format, text_.size())) return error::kArgument;
  paragraphs_.push_back(format);
  return error::kNone;
}

int32_t RichText::AddCharacterFormat(const CharacterFormat& format) {
  // The mask admits any mix of the four style bits (1 to 8), so 15 passes and 16 fails.
  if ((format.style & ~0xFu) != 0 || format.heightTwips > 32767 ||
      !FitsAfter(characters_, format, text_.size())) {
    return error::kArgument;
  }
  characters_.push_back(format);
  return error::kNone;
}

}  // namespace trailmark::platform
