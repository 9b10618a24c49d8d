// Datum, grid and conic definition texts from the fuzzer, then every kind of conversion on the result.
// The input is up to three texts separated by newlines: datum, grid, conic (an empty one is skipped).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "datums/definitions.h"
#include "datums/geo_engine.h"
#include "fuzz/fuzz_support.h"

namespace {

using trailmark::datums::GeoEngine;
using trailmark::datums::GeoPosition;

using trailmark::fuzzing::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string texts[3];
  for (std::string& text : texts) {
    const std::size_t end = input.find('\n');
    text = std::string(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
  }

  GeoEngine engine;
  if (!texts[0].empty()) engine.SetDatum(texts[0].c_str());
  if (!texts[1].empty()) engine.SetGrid(texts[1].c_str());
  if (!texts[2].empty()) engine.SetConic(texts[2].c_str());
  Check(!(engine.GridSet() && engine.ConicSet()));
  // An accepted definition is exactly what the parser reads.
  if (engine.GridSet()) {
    const auto grid = trailmark::datums::ParseGridDefinition(texts[1].c_str());
    Check(grid.has_value());
  }
  if (engine.ConicSet()) {
    const auto conic = trailmark::datums::ParseConicDefinition(texts[2].c_str());
    Check(conic.has_value());
  }

  GeoPosition position{50.75, 15.375};
  const auto plane = engine.WgsToGrid(position);
  if (plane) static_cast<void>(engine.GridToWgs(*plane));
  engine.AddCalibrationPoint(20993, 2155, 50.8, 14.6);
  engine.AddCalibrationPoint(18632, 32746, 48.5, 14.3);
  engine.AddCalibrationPoint(48632, 19873, 49.5, 17.8);
  for (const int kinds : {0, 1, 2}) {
    if (engine.Calibrate(kinds == 2 ? 2 : 1, kinds == 0 ? 1 : 2)) {
      const auto all = engine.PixelToAll(27900, 4346);
      static_cast<void>(all);
      static_cast<void>(engine.WgsToAllDisplay({50.75, 15.375}));
      engine.SetMapSize(60000, 40000);
      static_cast<void>(engine.GetMapStats());
    }
  }
  // Clamped arcsine and arccosine: any finite pair of positions has a distance, antipodes included.
  if (std::isfinite(position.lat) && std::isfinite(position.lon)) {
    Check(!std::isnan(engine.Distance(position.lat, position.lon, -position.lat, position.lon + 180.0)));
  }
  return 0;
}
