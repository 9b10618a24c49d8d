// Arbitrary bytes through the field scanner. The first byte picks the separator (',' or ';' for the real
// callers, or any byte) and seeds the script of operations; the rest, as a NUL-terminated copy in an exactly
// sized block, is the scanned text. The scanner must never crash or read outside the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "textlib/field_scanner.h"
#include "textlib/text_string.h"

namespace {

// A small deterministic generator, so the script depends only on the input.
class Script {
 public:
  explicit Script(uint8_t seed) : state_(0x9E3779B9u ^ seed) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  uint32_t state_;
};

char PickSeparator(uint8_t control) {
  switch (control & 3u) {
    case 0:
      return ',';
    case 1:
      return ';';
    case 2:
      return '*';
    default:
      return static_cast<char>(control);
  }
}

void RunScript(trailmark::FieldScanner& scanner, Script& script) {
  trailmark::TextString field;
  for (int step = 0; step < 64 && scanner.Remaining() > 0; ++step) {
    const uint32_t choice = script.Next();
    int32_t signedValue = 0;
    uint32_t unsignedValue = 0;
    double real = 0;
    float single = 0;
    char c = 0;
    const auto maximum = static_cast<int32_t>((choice >> 8) % 14) - 1;  // -1 .. 12, with 0 for none
    switch (choice % 11) {
      case 0:
        scanner.ReadField(field);
        break;
      case 1:
        scanner.ExpectSeparator();
        break;
      case 2:
        scanner.ReadInt(signedValue, maximum);
        break;
      case 3:
        scanner.ReadInt(unsignedValue, maximum);
        break;
      case 4:
        scanner.ReadFloat(real);
        break;
      case 5:
        scanner.ReadFloat(single);
        break;
      case 6:
        scanner.ReadChar(c);
        break;
      case 7:
        scanner.SkipField();
        break;
      case 8:
        scanner.Advance(maximum);
        break;
      case 9:
        scanner.ReadUntil(static_cast<char>(choice >> 16), field);
        break;
      default:
        scanner.Expect(static_cast<char>(choice >> 16));
        break;
    }
    if (std::strlen(field.Ptr()) > static_cast<std::size_t>(field.Length())) __builtin_trap();
    if (scanner.Remaining() < 0) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::size_t textSize = size - 1;
  const auto text = std::make_unique<char[]>(textSize + 1);
  std::memcpy(text.get(), data + 1, textSize);
  text[textSize] = '\0';

  Script script(control);
  trailmark::FieldScanner fromC(text.get(), PickSeparator(control));
  RunScript(fromC, script);

  const trailmark::TextString copy(text.get());
  trailmark::FieldScanner fromText(copy, PickSeparator(control));
  RunScript(fromText, script);
  return 0;
}
