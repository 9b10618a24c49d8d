/*
 * Exposes the geodetic engine as numbered procedures that exchange values with the caller through
 * a stack. Each procedure pops its arguments in the reverse of their declared order, calls
 * engine_, stores results through the popped references and pushes exactly one return value: a
 * long where the procedure's name ends in '&', a float otherwise. Procedures with nothing to
 * return push 0.0 through Done. Datum, projection, calibration, zoom and odometer state stay in
 * engine_ between calls, so a conversion depends on what was set before it.
 */
#include "datums/datums_library.h"

#include <string>

namespace trailmark::datums {

namespace {

// Pushed by Calibrate and MapStats as their result. All bits of -1 are set, so a bitwise NOT turns
// one truth value into the other.
constexpr int32_t kTrue = -1;
constexpr int32_t kFalse = 0;

}  // namespace

std::string DatumsLibrary::PopDefinition() {
  return std::string(base_.PopText());
}

// The caller cannot tell an empty position from a real one at 0, 0, because these procedures
// return no separate success flag.
void DatumsLibrary::StoreGeo(std::byte* lat, std::byte* lon, const std::optional<GeoPosition>& position) {
  const GeoPosition value = position.value_or(GeoPosition{});
  ExtensionBase::StoreFloat(lat, value.lat);
  ExtensionBase::StoreFloat(lon, value.lon);
}

void DatumsLibrary::StorePlane(std::byte* northing, std::byte* easting,
                               const std::optional<PlanePosition>& plane) {
  const PlanePosition value = plane.value_or(PlanePosition{});
  ExtensionBase::StoreFloat(northing, value.northing);
  ExtensionBase::StoreFloat(easting, value.easting);
}

// Pixels are written as longs, so x and y must come from PopLongRef; the two functions above need
// references from PopFloatRef.
void DatumsLibrary::StorePixel(std::byte* x, std::byte* y, const std::optional<PixelPosition>& pixel) {
  const PixelPosition value = pixel.value_or(PixelPosition{});
  ExtensionBase::StoreLong(x, value.x);
  ExtensionBase::StoreLong(y, value.y);
}

// 1 DatReset:
void DatumsLibrary::Reset() {
  // Clears datum, projection, calibration, map size and zoom, but not the odometer totals or the
  // contents of the stored calibration points.
  engine_.Reset();
  Done();
}

// 2 DatSetDatum:(definition$), 3 DatSetGrid:(definition$), 4 DatSetConic:(definition$)
void DatumsLibrary::SetDatum() {
  // The temporary string lives until the end of this statement, so the pointer is valid during the
  // engine call and must not be kept. A text that does not parse leaves the earlier datum in
  // force, and the caller gets 0.0 either way.
  engine_.SetDatum(PopDefinition().c_str());
  Done();
}

void DatumsLibrary::SetGrid() {
  // An accepted grid switches off a conic set earlier, and an accepted conic switches off the
  // grid.
  engine_.SetGrid(PopDefinition().c_str());
  Done();
}

void DatumsLibrary::SetConic() {
  // Besides malformed text, a cone without finite constants is refused, for example one with equal
  // parallels; the previous projection then stays.
  engine_.SetConic(PopDefinition().c_str());
  Done();
}

// 5 DatWgsToUser:(lat, lon, BYREF userLat, BYREF userLon)
void DatumsLibrary::WgsToUser() {
  // The last argument lies on top of the stack, so the pops run backwards from userLon to lat. Two
  // swapped lines of the same type would still compile but would exchange the arguments.
  std::byte* outLon = base_.PopFloatRef();
  std::byte* outLat = base_.PopFloatRef();
  const double lon = base_.PopFloat();
  const double lat = base_.PopFloat();
  // With no datum set, or with the identity datum, the position comes back unchanged.
  StoreGeo(outLat, outLon, engine_.WgsToUser({lat, lon}));
  Done();
}

// 6 DatUserToWgs:(lat, lon, BYREF wgsLat, BYREF wgsLon)
void DatumsLibrary::UserToWgs() {
  std::byte* outLon = base_.PopFloatRef();
  std::byte* outLat = base_.PopFloatRef();
  const double lon = base_.PopFloat();
  const double lat = base_.PopFloat();
  StoreGeo(outLat, outLon, engine_.UserToWgs({lat, lon}));
  Done();
}

// 7 DatUserToGrid:(lat, lon, BYREF northing, BYREF easting)
void DatumsLibrary::UserToGrid() {
  std::byte* easting = base_.PopFloatRef();
  std::byte* northing = base_.PopFloatRef();
  const double lon = base_.PopFloat();
  const double lat = base_.PopFloat();
  // Needs a grid or conic; without one the engine returns an empty plane and both outputs become
  // 0.0.
  StorePlane(northing, easting, engine_.UserToGrid({lat, lon}));
  Done();
}

// 8 DatGridToUser:(northing, easting, BYREF lat, BYREF lon)
void DatumsLibrary::GridToUser() {
  std::byte* outLon = base_.PopFloatRef();
  std::byte* outLat = base_.PopFloatRef();
  const double easting = base_.PopFloat();
  const double northing = base_.PopFloat();
  StoreGeo(outLat, outLon, engine_.GridToUser({northing, easting}));
  Done();
}

// 9 DatWgsToGrid:(lat, lon, BYREF northing, BYREF easting)
void DatumsLibrary::WgsToGrid() {
  std::byte* easting = base_.PopFloatRef();
  std::byte* northing = base_.PopFloatRef();
  const double lon = base_.PopFloat();
  const double lat = base_.PopFloat();
  // The engine takes this position by reference and overwrites it with the user-datum position, so
  // it needs a named variable. That intermediate result is dropped here; WgsToAll is the procedure
  // that delivers both.
  GeoPosition position{lat, lon};
  StorePlane(northing, easting, engine_.WgsToGrid(position));
  Done();
}

// 10 DatGridToWgs:(northing, easting, BYREF lat, BYREF lon)
void DatumsLibrary::GridToWgs() {
  std::byte* outLon = base_.PopFloatRef();
  std::byte* outLat = base_.PopFloatRef();
  const double easting = base_.PopFloat();
  const double northing = base_.PopFloat();
  // The engine goes through the user datum: first the inverse projection, then the shift to WGS
  // 84.
  StoreGeo(outLat, outLon, engine_.GridToWgs({northing, easting}));
  Done();
}

// 11 DatAddCalPoint:(pixelX&, pixelY&, c1, c2)
void DatumsLibrary::AddCalPoint() {
  // Whether c1 and c2 mean latitude and longitude or northing and easting is not decided here but
  // by the pointKind passed to Calibrate later.
  const double c2 = base_.PopFloat();
  const double c1 = base_.PopFloat();
  const int32_t y = base_.PopLong();
  const int32_t x = base_.PopLong();
  // The engine keeps three points; a further one is ignored until Reset, and the caller still gets
  // 0.0.
  engine_.AddCalibrationPoint(x, y, c1, c2);
  Done();
}

// 12 DatCalibrate&:(calibrationKind%, pointKind%)
void DatumsLibrary::Calibrate() {
  const int32_t pointKind = base_.PopWord();
  const int32_t calibrationKind = base_.PopWord();
  // False means that a point could not be converted for lack of a projection, or that the fitted
  // model has no inverse. The calibration that was there before is lost in both cases.
  base_.PushLong(engine_.Calibrate(calibrationKind, pointKind) ? kTrue : kFalse);
}

// 13 DatSetZoom:(numerator&, denominator&)
void DatumsLibrary::SetZoom() {
  const int32_t denominator = base_.PopLong();
  const int32_t numerator = base_.PopLong();
  engine_.SetZoom(numerator, denominator);
  Done();
}

// 14 DatSetMapSize:(width&, height&)
void DatumsLibrary::SetMapSize() {
  const int32_t height = base_.PopLong();
  const int32_t width = base_.PopLong();
  // The screen's size is turned into pixels per millimetre during this call, so a later change of
  // screen counts only after the map size is set again.
  engine_.SetMapSize(width, height, base_.Runtime().Gui().Screen());
  Done();
}

// 15 DatPixelToAll:(x&, y&, BYREF userLat, BYREF userLon, BYREF northing, BYREF easting, BYREF wgsLat,
// BYREF wgsLon), 16 DatDisplayToAll: the same with display pixels.
void DatumsLibrary::PixelToAllOn(bool display) {
  // Shared body of the two procedures; display chooses whether x and y are zoomed pixels or map
  // pixels. Eight pops must match the eight arguments in the table.
  std::byte* wgsLon = base_.PopFloatRef();
  std::byte* wgsLat = base_.PopFloatRef();
  std::byte* easting = base_.PopFloatRef();
  std::byte* northing = base_.PopFloatRef();
  std::byte* userLon = base_.PopFloatRef();
  std::byte* userLat = base_.PopFloatRef();
  const int32_t y = base_.PopLong();
  const int32_t x = base_.PopLong();
  const PixelConversion result = display ? engine_.DisplayToAll(x, y) : engine_.PixelToAll(x, y);
  // The three results are stored independently. With a geographic calibration and no projection,
  // for example, the user and WGS 84 positions are filled in while northing and easting become
  // 0.0.
  StoreGeo(userLat, userLon, result.user);
  StorePlane(northing, easting, result.plane);
  StoreGeo(wgsLat, wgsLon, result.wgs);
  Done();
}

void DatumsLibrary::PixelToAll() {
  PixelToAllOn(false);
}
void DatumsLibrary::DisplayToAll() {
  PixelToAllOn(true);
}

// 17 DatPixelToWgs:(x&, y&, BYREF wgsLat, BYREF wgsLon), 18 DatDisplayToWgs: with display pixels.
void DatumsLibrary::PixelToWgsOn(bool display) {
  std::byte* wgsLon = base_.PopFloatRef();
  std::byte* wgsLat = base_.PopFloatRef();
  const int32_t y = base_.PopLong();
  const int32_t x = base_.PopLong();
  StoreGeo(wgsLat, wgsLon, display ? engine_.DisplayToWgs(x, y) : engine_.PixelToWgs(x, y));
  Done();
}

void DatumsLibrary::PixelToWgs() {
  PixelToWgsOn(false);
}
void DatumsLibrary::DisplayToWgs() {
  PixelToWgsOn(true);
}

// 19 DatWgsToAll:(lat, lon, BYREF userLat, BYREF userLon, BYREF northing, BYREF easting, BYREF x&, BYREF y&),
// 20 DatWgsToAllDisplay: giving display pixels.
void DatumsLibrary::WgsToAllOn(bool display) {
  // The pixel outputs are the last arguments and are longs, so they come off first and through
  // PopLongRef.
  std::byte* y = base_.PopLongRef();
  std::byte* x = base_.PopLongRef();
  std::byte* easting = base_.PopFloatRef();
  std::byte* northing = base_.PopFloatRef();
  std::byte* userLon = base_.PopFloatRef();
  std::byte* userLat = base_.PopFloatRef();
  const double lon = base_.PopFloat();
  const double lat = base_.PopFloat();
  const WgsConversion result = display ? engine_.WgsToAllDisplay({lat, lon}) : engine_.WgsToAll({lat, lon});
  StoreGeo(userLat, userLon, result.user);
  StorePlane(northing, easting, result.plane);
  // The pixel needs a calibration, the other outputs do not; before Calibrate this stores 0 and 0
  // beside a usable user position.
  StorePixel(x, y, result.pixel);
  Done();
}

void DatumsLibrary::WgsToAll() {
  WgsToAllOn(false);
}
void DatumsLibrary::WgsToAllDisplay() {
  WgsToAllOn(true);
}

// 21 DatWgsToPixel:(lat, lon, BYREF x&, BYREF y&), 22 DatWgsToDisplay: giving display pixels.
void DatumsLibrary::WgsToPixelOn(bool display) {
  std::byte* y = base_.PopLongRef();
  std::byte* x = base_.PopLongRef();
  const double lon = base_.PopFloat();
  const double lat = base_.PopFloat();
  StorePixel(x, y, display ? engine_.WgsToDisplay({lat, lon}) : engine_.WgsToPixel({lat, lon}));
  Done();
}

void DatumsLibrary::WgsToPixel() {
  WgsToPixelOn(false);
}
void DatumsLibrary::WgsToDisplay() {
  WgsToPixelOn(true);
}

// 23 DatToDisplay&:(value&), 24 DatToMap&:(value&)
void DatumsLibrary::ToDisplay() {
  // The argument is popped before the result is pushed, so the result takes its place on the
  // stack.
  base_.PushLong(engine_.ToDisplay(base_.PopLong()));
}
void DatumsLibrary::ToMap() {
  base_.PushLong(engine_.ToMap(base_.PopLong()));
}

// 25 DatDistance:(lat1, lon1, lat2, lon2)
void DatumsLibrary::Distance() {
  const double lon2 = base_.PopFloat();
  const double lat2 = base_.PopFloat();
  const double lon1 = base_.PopFloat();
  const double lat1 = base_.PopFloat();
  // Also moves the engine's start point to lat2, lon2, from which the next DistanceTo measures.
  base_.PushFloat(engine_.Distance(lat1, lon1, lat2, lon2));
}

// 26 DatSetStart:(lat, lon)
void DatumsLibrary::SetStart() {
  const double lon = base_.PopFloat();
  const double lat = base_.PopFloat();
  engine_.SetStart(lat, lon);
  Done();
}

// 27 DatDistanceTo:(lat, lon)
void DatumsLibrary::DistanceTo() {
  const double lon = base_.PopFloat();
  const double lat = base_.PopFloat();
  // Each call makes its own position the next start, so successive calls measure a route leg by
  // leg.
  base_.PushFloat(engine_.DistanceTo(lat, lon));
}

// 28 DatOdometer:(reset%, lat, lon, excludeFromTrip%)
void DatumsLibrary::Odometer() {
  // Flags arrive as words and any non-zero value counts as true, so both 1 and -1 work.
  const bool exclude = base_.PopWord() != 0;
  const double lon = base_.PopFloat();
  const double lat = base_.PopFloat();
  const bool reset = base_.PopWord() != 0;
  // With reset set, the position only becomes the new start: no leg is added and exclude has no
  // effect.
  engine_.Odometer(reset, lat, lon, exclude);
  Done();
}

// 29 DatTripDistance:, 30 DatTotalDistance:, 31 DatLastLeg:
void DatumsLibrary::TripDistance() {
  base_.PushFloat(engine_.TripDistance());
}
void DatumsLibrary::TotalDistance() {
  base_.PushFloat(engine_.TotalDistance());
}
void DatumsLibrary::LastLeg() {
  base_.PushFloat(engine_.LastLeg());
}

// 32 DatSpeed:(reset%, lat, lon, time&)
void DatumsLibrary::Speed() {
  const int32_t time = base_.PopLong();
  const double lon = base_.PopFloat();
  const double lat = base_.PopFloat();
  const bool reset = base_.PopWord() != 0;
  // A call with reset set stores the fix and returns 0.0; the following call gives the speed
  // between the two fixes.
  base_.PushFloat(engine_.Speed(reset, lat, lon, time));
}

// 33 DatMapStats&:(BYREF meanX, meanY, centreX, centreY, topLeftX, topLeftY, topRightX, topRightY,
// bottomLeftX, bottomLeftY, bottomRightX, bottomRightY, scaleX, scaleY, distortion)
void DatumsLibrary::MapStats() {
  // The procedure's order: the means first, then the centre, then as the engine holds them.
  static constexpr std::array<int, MapStatistics::kCount> kArgumentOrder{
      MapStatistics::kMeanX,       MapStatistics::kMeanY,        MapStatistics::kCentreX,
      MapStatistics::kCentreY,     MapStatistics::kTopLeftX,     MapStatistics::kTopLeftY,
      MapStatistics::kTopRightX,   MapStatistics::kTopRightY,    MapStatistics::kBottomLeftX,
      MapStatistics::kBottomLeftY, MapStatistics::kBottomRightX, MapStatistics::kBottomRightY,
      MapStatistics::kScaleX,      MapStatistics::kScaleY,       MapStatistics::kDistortion};
  std::array<std::byte*, MapStatistics::kCount> outputs{};
  // Fills the array from index 14 down to 0 to match the stack order. The test comes before the
  // decrement takes effect in the body, so the unsigned index ends at 0 without wrapping.
  for (std::size_t i = outputs.size(); i-- > 0;) outputs[i] = base_.PopFloatRef();
  const auto statistics = engine_.GetMapStats();
  // Without statistics the caller's variables keep their old values, and the pushed result tells
  // the two cases apart.
  if (statistics) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      ExtensionBase::StoreFloat(outputs[i], statistics->values[static_cast<std::size_t>(kArgumentOrder[i])]);
    }
  }
  base_.PushLong(statistics ? kTrue : kFalse);
}

// 34 DatMetresPerPixelX:, 35 DatMetresPerPixelY:
void DatumsLibrary::MetresPerPixelX() {
  const auto statistics = engine_.GetMapStats();
  // The mean over the map's four corners, or 0.0 while there is no calibration or map size.
  base_.PushFloat(statistics ? statistics->values[MapStatistics::kMeanX] : 0.0);
}

void DatumsLibrary::MetresPerPixelY() {
  const auto statistics = engine_.GetMapStats();
  base_.PushFloat(statistics ? statistics->values[MapStatistics::kMeanY] : 0.0);
}

// 36 DatTiming:
void DatumsLibrary::Timing() {
  // Runs a fixed batch of conversions for the caller to time; it measures nothing itself.
  engine_.Timing();
  Done();
}

}  // namespace trailmark::datums
