// Number formatting of PRINT, NUM$, FIX$ and GEN$, and number reading of VAL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trailmark::oplrun {

// General notation with at most `digits` significant digits and no trailing zeros: 3, 0.333333333333,
// 1.5E+20.
std::string FormatGeneral(double value, int digits = 12);
// NUM$, FIX$ and GEN$: `width` > 0 gives at most `width` characters, `width` < 0 exactly -`width` characters
// padded on the left with spaces; a number that does not fit gives |width| asterisks. |width| is at most 255.
std::string FormatNum(double value, int32_t width);
std::string FormatFix(double value, int32_t decimals, int32_t width);
std::string FormatGen(double value, int32_t width);
// An OPL number (optional sign, digits with an optional point, optional exponent), spaces around allowed;
// nothing for any other text.
std::optional<double> ReadNumber(std::string_view text);

}  // namespace trailmark::oplrun
