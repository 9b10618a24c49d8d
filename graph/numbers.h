// Reading and writing the numbers of the text files, independent of the C locale: "." is the decimal point
// and there are no thousands separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trailmark::graph {

// An integer at the start of `text`: an optional sign and decimal digits; characters after it are ignored.
// Nothing when `text` does not start with one or it does not fit 32 bits. `consumed` receives the number of
// characters read.
std::optional<int32_t> ReadInteger(std::string_view text, std::size_t* consumed = nullptr) noexcept;

// A real number at the start of `text`: an optional sign, decimal digits with an optional fraction after "."
// (".5" and "5." read too) and an optional exponent; characters after it are ignored. Nothing when `text`
// does not start with one (words such as "inf" and "nan" are no numbers) or it lies beyond the range of a
// 64-bit float.
std::optional<double> ReadReal(std::string_view text, std::size_t* consumed = nullptr) noexcept;

// Appends `value` in decimal, with a leading "-" when negative.
void AppendInteger(std::string& out, int64_t value);
// Appends `value` in fixed notation with `decimals` decimals (correctly rounded).
void AppendFixed(std::string& out, double value, int decimals);
// Appends `value` in general notation of at most 20 characters: fixed notation when its shortest exact form
// fits, exponent notation otherwise (with fewer digits only when even that is longer).
void AppendGeneral(std::string& out, double value);

}  // namespace trailmark::graph
