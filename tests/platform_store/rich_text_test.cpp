/*
 * Checks RichText from three sides: paragraphs are joined into one text, formats are attached to
 * ranges of it, and the whole goes to a stream and comes back. Paragraphs and Stored do the steps
 * that can fail and record a failure themselves, so the tests work with plain values. Refusal
 * tests also look at the target afterwards, because a refused call must leave it as it was.
 */
#include "platform/storage/rich_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/leave.h"
#include "tests/support/store_reading.h"

namespace trailmark::platform {
namespace {

using trailmark::testing::Restored;

// EXPECT_EQ is used because ASSERT_EQ cannot stand in a function that returns a value; the caller
// runs on after a failure.
RichText Paragraphs(const std::vector<std::string>& paragraphs) {
  RichText text;
  EXPECT_EQ(RichText::FromParagraphs(paragraphs, text), 0);
  return text;
}

std::string Stored(const RichText& text) {
  StreamWriter stream;
  EXPECT_EQ(text.Store(stream), 0);
  return stream.Bytes();
}

TEST(RichText, ParagraphsAndFormatsSurviveAStore) {
  RichText text = Paragraphs({"Trail notes", "", "Second paragraph"});
  EXPECT_EQ(text.Text(), std::string("Trail notes\x06\x06Second paragraph"));
  // Three paragraphs give two delimiters, so the text has 11 + 2 + 16 = 29 characters. The first
  // range takes the first delimiter with its paragraph, 0 to 12, and the second runs from 12 to
  // 29.
  ASSERT_EQ(text.AddParagraphFormat({0, 12, RichText::kCentre}), 0);
  ASSERT_EQ(text.AddParagraphFormat({12, 17, RichText::kJustified}), 0);
  ASSERT_EQ(text.AddCharacterFormat({0, 5, RichText::kBold | RichText::kItalic, 240}), 0);
  ASSERT_EQ(text.AddCharacterFormat({6, 5, RichText::kUnderline, 0}), 0);
  const std::string bytes = Stored(text);
  const RichText back = Restored(StoreStream(bytes));
  EXPECT_EQ(back.Text(), text.Text());
  EXPECT_EQ(back.ParagraphFormats(), text.ParagraphFormats());
  EXPECT_EQ(back.CharacterFormats(), text.CharacterFormats());
}

TEST(RichText, TheLengthLimitCountsTheDelimiters) {
  RichText text = Paragraphs({"kept"});
  const std::string half(RichText::kMaxLength / 2, 'x');
  EXPECT_EQ(RichText::FromParagraphs({half, half}, text), error::kArgument) << "one delimiter too many";
  EXPECT_EQ(text.Text(), "kept") << "a refused text changes nothing";
  EXPECT_EQ(RichText::FromParagraphs({half, half.substr(1)}, text), 0);
  EXPECT_EQ(text.Text().size(), RichText::kMaxLength);
  EXPECT_EQ(RichText::FromParagraphs({}, text), 0);
  EXPECT_EQ(text.Text(), "");
}

TEST(RichText, ExtractStopsAtTheEnd) {
  const RichText text = Paragraphs({std::string(300, 'a') + "b"});
  EXPECT_EQ(text.Extract(0, 255), std::string(255, 'a'));
  // The text has 301 characters with b at index 300, so only two are left from 299; a start at or
  // beyond 301 gives an empty string.
  EXPECT_EQ(text.Extract(299, 255), "ab");
  EXPECT_EQ(text.Extract(301, 255), "");
  EXPECT_EQ(text.Extract(5000, 1), "");
  EXPECT_EQ(RichText().Extract(0, 255), "");
}

TEST(RichText, FormatsMustLieInsideAndInOrder) {
  RichText text = Paragraphs({"0123456789"});
  ASSERT_EQ(text.AddCharacterFormat({2, 3, RichText::kBold, 0}), 0);
  // The accepted format covers 2 up to but not including 5, and the text ends at 10. Start 4
  // overlaps, 8 + 3 = 11 runs over, and 6 + 0xFFFFFFFF would come out as 5 in 32 bits, so a plain
  // check of the sum would let it pass.
  const struct {
    const char* name;
    RichText::CharacterFormat format;
  } kBad[] = {
      {"overlapping", {4, 2, 0, 0}},
      {"before the last", {0, 1, 0, 0}},
      {"past the end", {8, 3, 0, 0}},
      {"empty", {6, 0, 0, 0}},
      {"unknown style", {6, 1, 0x10, 0}},
      {"absurd height", {6, 1, 0, 40000}},
      {"start beyond the text", {11, 1, 0, 0}},
      {"wrapping length", {6, 0xFFFFFFFF, 0, 0}},
  };
  for (const auto& c : kBad) {
    EXPECT_EQ(text.AddCharacterFormat(c.format), error::kArgument) << c.name;
  }
  EXPECT_EQ(text.CharacterFormats().size(), 1u) << "nothing refused was added";
  EXPECT_EQ(text.AddParagraphFormat({0, 10, 4}), error::kArgument) << "unknown alignment";
  EXPECT_EQ(text.AddCharacterFormat({5, 5, 0, 0}), 0) << "adjacent is not overlapping";
}

TEST(RichText, DamagedStreamsAreCorrupt) {
  RichText text = Paragraphs({"abc", "def"});
  ASSERT_EQ(text.AddCharacterFormat({0, 3, RichText::kBold, 200}), 0);
  const std::string good = Stored(text);
  // Layout: version 0, reserved 2, text length 4, text 8 (7 bytes), paragraph count 15, character count 19,
  // first character format from 23 (start, length, style, height).
  auto with = [&](std::size_t at, uint32_t value) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  // The text is 7 characters, so a length of 8 from start 0 is one too many; a count of 2 promises
  // a second format for which no bytes follow.
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"another version", std::string("\x02\x00\x00\x00", 4) + good.substr(4)},
      {"reserved bits", std::string("\x01\x00\x01\x00", 4) + good.substr(4)},
      {"a text longer than the stream", with(4, 1000)},
      {"a text beyond the limit", with(4, RichText::kMaxLength + 1)},
      {"more paragraph formats than bytes", with(15, 0x10000000)},
      {"more character formats than bytes", with(19, 2)},
      {"a range past the end", with(27, 8)},
      {"an unknown style", with(31, 0x20)},
      {"bytes left over", good + "x"},
      {"cut short", good.substr(0, good.size() - 1)},
  };
  for (const auto& c : kCases) {
    RichText restored = Paragraphs({"before"});
    EXPECT_EQ(RichText::Restore(StoreStream(c.bytes), restored), error::kCorrupt) << c.name;
    EXPECT_EQ(restored.Text(), "before") << c.name << ": a refused stream changes nothing";
  }
  // The undamaged bytes restore, so the refusals above come from the damage alone.
  EXPECT_EQ(Restored(StoreStream(good)).Text(), text.Text());
}

}  // namespace
}  // namespace trailmark::platform
