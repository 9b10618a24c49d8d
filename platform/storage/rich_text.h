// Rich text as the system store keeps it: 8-bit text whose paragraphs are parted by character 6 (the
// paragraph delimiter), with paragraph formats (alignment) and character formats (style, height) over
// ranges of it. Stored in a store stream in our own layout, described in docs/formats.md. Operations that can
// fail return 0 or a negative platform code and never leave, as the rest of the storage room.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/store.h"

namespace trailmark::platform {

class RichText {
 public:
  static constexpr char kParagraphDelimiter = 6;
  static constexpr uint16_t kFormatVersion = 1;
  static constexpr std::size_t kMaxLength = 1 << 20;

  enum Alignment : uint32_t { kLeft, kCentre, kRight, kJustified };
  enum Style : uint32_t { kBold = 1, kItalic = 2, kUnderline = 4, kStrikethrough = 8 };

  struct ParagraphFormat {
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t alignment = kLeft;
    bool operator==(const ParagraphFormat&) const = default;
  };
  struct CharacterFormat {
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t style = 0;
    uint32_t heightTwips = 0;  // 0: the default height
    bool operator==(const CharacterFormat&) const = default;
  };

  // An empty text with the default formats.
  RichText() = default;
  // 0 and plain text: paragraphs as given, parted by the delimiter; -6 beyond `kMaxLength`.
  [[nodiscard]] static int32_t FromParagraphs(const std::vector<std::string>& paragraphs, RichText& text);

  // 0 and the rich text read from `stream`; -20 for anything malformed (a stream that ends early, a text
  // beyond `kMaxLength`, a range outside the text, overlapping or unsorted ranges, unknown values, bytes left
  // over).
  [[nodiscard]] static int32_t Restore(StoreStream stream, RichText& text);
  // Appends the rich text to `stream`: 0 (a text of at most `kMaxLength` characters always fits a stream).
  [[nodiscard]] int32_t Store(StreamWriter& stream) const;

  // At most `length` characters from `start` (fewer at the end of the text).
  std::string Extract(std::size_t start, std::size_t length) const;

  const std::string& Text() const { return text_; }
  // 0, or -6 (and nothing added) for a range outside the text, one that overlaps or comes before the last
  // one added, or an unknown value.
  [[nodiscard]] int32_t AddParagraphFormat(const ParagraphFormat& format);
  [[nodiscard]] int32_t AddCharacterFormat(const CharacterFormat& format);
  const std::vector<ParagraphFormat>& ParagraphFormats() const { return paragraphs_; }
  const std::vector<CharacterFormat>& CharacterFormats() const { return characters_; }

 private:
  std::string text_;
  std::vector<ParagraphFormat> paragraphs_;
  std::vector<CharacterFormat> characters_;
};

}  // namespace trailmark::platform
