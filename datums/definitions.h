// The datum, grid and conic definition texts: a name, then numbers, each field after a ';'.
//   datum: name;da;df;dx;dy;dz             (the name may be empty)
//   grid:  name;gridOrigin;centralMeridian;scaleNorth;scaleEast;falseNorthing;falseEasting
//   conic: name;originLat;originLon;parallel1;parallel2;falseNorthing;falseEasting
// Numbers take '.' or ',' as decimal point and an optional leading '-'; there is no exponent. Characters
// after the last number are ignored. A text that is incomplete or malformed gives nothing.
#pragma once

#include <optional>

#include "datums/datum_shift.h"
#include "datums/projections.h"

namespace trailmark::datums {

std::optional<DatumParameters> ParseDatumDefinition(const char* text);
// Grids and conics also need a name of at least one character.
std::optional<GridDefinition> ParseGridDefinition(const char* text);
std::optional<ConicDefinition> ParseConicDefinition(const char* text);

}  // namespace trailmark::datums
