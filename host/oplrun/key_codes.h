// What the handheld's keyboard gives for a key: its code, scan code and modifiers, shared by the live view's
// browser keys and the scripted keys of --keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace trailmark::oplrun {

// A key as the handheld's keyboard gives it.
struct HandheldKey {
  int32_t code = 0;  // the key code (platform::key, or the character's code)
  int32_t scanCode = 0;
  int32_t modifiers = 0;  // platform::modifier bits
  constexpr bool operator==(const HandheldKey&) const = default;
};

// The byte of the handheld's 8-bit character set (code page 1252) for a Unicode code point; nothing for code
// points outside it and for control characters.
std::optional<uint8_t> CharacterCode(char32_t codePoint);

// The one code point of `text` when it is exactly one well-formed UTF-8 character.
std::optional<char32_t> SingleCodePoint(std::string_view text);
// Decodes the UTF-8 character at the front of `text` and advances past it; nothing (and `text` unchanged)
// for a malformed or truncated sequence.
std::optional<char32_t> NextCodePoint(std::string_view& text);

// The key that types `character` (a byte of the character set) with `modifiers` held: with control, a letter
// gives the control code 1 to 26, as the handheld's keyboard does; the scan code is the key's: the upper-case
// letter for letters, else the character itself.
HandheldKey CharacterKey(uint8_t character, int32_t modifiers);

// A key without a character (Enter, the arrows, Menu, ...): its scan code is its code.
HandheldKey NamedKey(int32_t code, int32_t modifiers);

}  // namespace trailmark::oplrun
