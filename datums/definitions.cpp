/*
 * Turns definition texts into parameter structures by reading a name and a fixed count of numbers
 * through one scanner. The name is checked but not returned.
 */
#include "datums/definitions.h"

#include <array>

#include "textlib/field_scanner.h"
#include "textlib/text_string.h"

namespace trailmark::datums {

namespace {

constexpr char kSeparator = ';';

// Reads the name and N numbers; the scanner's ok flag decides, after all reads, whether the text counts.
template <std::size_t N>
bool ReadDefinition(const char* text, TextString& name, std::array<double, N>& numbers) {
  // Errors are collected in the scanner, so the loop needs no checks and numbers may be partly
  // filled on failure; callers must test the result first.
  FieldScanner scanner(text, kSeparator);
  scanner.ReadField(name);
  for (double& number : numbers) {
    scanner.ExpectSeparator();
    scanner.ReadFloat(number);
  }
  return scanner.IsOk();
}

}  // namespace

std::optional<DatumParameters> ParseDatumDefinition(const char* text) {
  TextString name;
  std::array<double, 5> n{};
  // Five numbers follow the name, in the order of the structure's fields.
  if (!ReadDefinition(text, name, n)) return std::nullopt;
  return DatumParameters{n[0], n[1], n[2], n[3], n[4]};
}

std::optional<GridDefinition> ParseGridDefinition(const char* text) {
  TextString name;
  std::array<double, 6> n{};
  // Parsing must come first, since it fills name.
  if (!ReadDefinition(text, name, n) || name.Length() == 0) return std::nullopt;
  return GridDefinition{n[0], n[1], n[2], n[3], n[4], n[5]};
}

std::optional<ConicDefinition> ParseConicDefinition(const char* text) {
  TextString name;
  std::array<double, 6> n{};
  if (!ReadDefinition(text, name, n) || name.Length() == 0) return std::nullopt;
  return ConicDefinition{n[0], n[1], n[2], n[3], n[4], n[5]};
}

}  // namespace trailmark::datums
