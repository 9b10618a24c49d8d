/*
 * Converts text to the handheld's key events in two stages: UTF-8 bytes to a code point, then a
 * code point to a code page 1252 byte. Key records are built from such a byte or from a named
 * key's code. The functions keep no state, and malformed or unmapped input comes back as an empty
 * optional.
 */
#include "host/oplrun/key_codes.h"

#include "platform/graphics/events.h"

namespace trailmark::oplrun {
namespace {

// Code page 1252's 0x80-0x9F; its five unassigned bytes (0 here) type nothing.
constexpr char32_t kHighCharacters[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                          0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::optional<uint8_t> CharacterCode(char32_t codePoint) {
  if ((codePoint >= 0x20 && codePoint < 0x7F) || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    return static_cast<uint8_t>(codePoint);
  }
  // Zero marks the table's unassigned slots, so without this test code point 0 would match the
  // second entry and return 0x81.
  if (codePoint == 0) return std::nullopt;
  for (int i = 0; i < 32; ++i) {
    // The table index is the offset from 0x80: U+2019 is entry 18 and gives 0x92.
    if (kHighCharacters[i] == codePoint) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::optional<char32_t> NextCodePoint(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) {
    text.remove_prefix(1);
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte with no lead byte before it ends here, as do leads of 0xF8 and above.
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = value << 6 | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode's end are not characters.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  // The view moves only after every check has passed, so a failed call leaves it unchanged.
  text.remove_prefix(length);
  return value;
}

std::optional<char32_t> SingleCodePoint(std::string_view text) {
  const std::optional<char32_t> codePoint = NextCodePoint(text);
  if (!codePoint || !text.empty()) return std::nullopt;
  return codePoint;
}

HandheldKey CharacterKey(uint8_t character, int32_t modifiers) {
  const bool letter = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
  const int32_t upper = character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character;
  HandheldKey key{character, letter ? upper : character, modifiers};
  // Ctrl with "a" gives code 1 and scan code 65; a digit keeps its own code under control.
  if (letter && (modifiers & platform::modifier::kControl) != 0) key.code = upper - 'A' + 1;
  return key;
}

HandheldKey NamedKey(int32_t code, int32_t modifiers) {
  return {code, code, modifiers};
}

}  // namespace trailmark::oplrun
