/*
 * Converts positions along the chain WGS 84, user datum, plane and map pixel, in both directions,
 * and measures distances and speeds. Setters store parameters and derive constants that the
 * conversions then read. Without a datum, positions pass through unshifted; a missing projection
 * or calibration gives an empty result instead. Calibrate uses the points and projection in force
 * when it is called, and the map statistics need both a calibration and a map size. Distance,
 * odometer and speed share one previous point, so each of them moves it.
 */
#include "datums/geo_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "datums/definitions.h"

namespace trailmark::datums {

namespace {

// The length of a twip (1/1440 inch) in millimetres.
// Compatibility: the program's 12 digits, not 25.4 / 1440 exactly (docs/compatibility.md).
constexpr double kMillimetresPerTwip = 0.0176388888889;

// Truncating 32-bit division that gives 0 where the quotient does not exist or does not fit.
int32_t DivideOrZero(int32_t dividend, int32_t divisor) noexcept {
  if (divisor == 0) return 0;
  // The quotient would be 2147483648, one more than int32_t can hold, which is undefined behaviour
  // in C++.
  if (divisor == -1 && dividend == std::numeric_limits<int32_t>::min()) return 0;
  return dividend / divisor;
}

// 32-bit two's complement product (wraps instead of overflowing).
int32_t WrappingProduct(int32_t a, int32_t b) noexcept {
  // Unsigned arithmetic is defined modulo 2^32, unlike signed overflow. For example, 100000 *
  // 50000 gives 705032704.
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace

GeoEngine::GeoEngine() {
  Reset();
}

// Only the count of calibration points is cleared, not their records, and the distance and speed
// state is left alone.
void GeoEngine::Reset() {
  statisticsValid_ = false;
  datumSet_ = false;
  gridSet_ = false;
  conicSet_ = false;
  identity_ = false;
  calibrated_ = false;
  mapSizeSet_ = false;
  pointCount_ = 0;
  zoomNumerator_ = 1;
  zoomDenominator_ = 1;
  RecomputeConstants();
}

void GeoEngine::RecomputeConstants() {
  // Without a datum the projections work on WGS 84 itself, as with the identity datum.
  ellipsoid_ = datumSet_ ? Ellipsoid::FromDifferences(datum_.da, datum_.df) : Ellipsoid::Wgs84();
  // Must follow the ellipsoid's assignment, because the constants depend on it; a new datum
  // therefore also renews the projection in use.
  if (gridSet_) gridConstants_ = GridConstants::For(grid_, ellipsoid_);
  if (conicSet_) conicConstants_ = ConicConstants::For(conic_, ellipsoid_);
}

// --- Datum -------------------------------------------------------------------------------------------------

void GeoEngine::SetDatum(const char* definition) {
  // A failed parse changes nothing, so the earlier datum stays in force.
  if (const auto parameters = ParseDatumDefinition(definition)) SetDatumParams(*parameters);
}

void GeoEngine::SetDatumParams(const DatumParameters& parameters) {
  datum_ = parameters;
  // An identity datum is remembered separately so that the shift can be skipped entirely.
  identity_ = parameters.IsIdentity();
  datumSet_ = true;
  RecomputeConstants();
}

GeoPosition GeoEngine::ShiftToUser(GeoPosition wgs, double& height) {
  // Returns before height is written, so height has a defined new value only when a shift really
  // takes place.
  if (!datumSet_ || identity_) return wgs;
  height = 0.0;
  return ShiftWgsToUser(datum_, ellipsoid_, wgs, height, false).position;
}

GeoPosition GeoEngine::ShiftToWgs(GeoPosition user, double& height) {
  if (!datumSet_ || identity_) return user;
  height = 0.0;
  return ShiftUserToWgs(datum_, ellipsoid_, user, height, false).position;
}

// --- Grid and conic ----------------------------------------------------------------------------------------

void GeoEngine::SetGrid(const char* definition) {
  if (const auto grid = ParseGridDefinition(definition)) AcceptGrid(*grid);
}

void GeoEngine::SetConic(const char* definition) {
  if (const auto conic = ParseConicDefinition(definition)) AcceptConic(*conic);
}

bool GeoEngine::AcceptGrid(const GridDefinition& grid) {
  grid_ = grid;
  // A zero east scale stands for the same scale on both axes: 0.9996 north and 0 east become
  // 0.9996 and 0.9996.
  if (grid_.scaleEast == 0.0) grid_.scaleEast = grid_.scaleNorth;
  gridSet_ = true;
  // At most one of gridSet_ and conicSet_ is true; the projection functions rely on this.
  conicSet_ = false;
  RecomputeConstants();
  return true;
}

// The check runs on the candidate before anything is stored, so a refused conic leaves the current
// projection working.
bool GeoEngine::AcceptConic(const ConicDefinition& conic) {
  // Equal standard parallels (and other degenerate cones) have no finite constants: refused like bad text.
  if (!ConicConstants::For(conic, ellipsoid_).IsFinite()) return false;
  conic_ = conic;
  conicSet_ = true;
  gridSet_ = false;
  RecomputeConstants();
  return true;
}

std::optional<PlanePosition> GeoEngine::UserToGrid(GeoPosition user) const {
  if (gridSet_) return GridForward(grid_, gridConstants_, ellipsoid_, user);
  if (conicSet_) return ConicForward(conic_, conicConstants_, ellipsoid_, user);
  return std::nullopt;
}

std::optional<GeoPosition> GeoEngine::GridToUser(PlanePosition plane) const {
  if (gridSet_) return GridInverse(grid_, gridConstants_, ellipsoid_, plane);
  if (conicSet_) return ConicInverse(conic_, conicConstants_, ellipsoid_, plane);
  return std::nullopt;
}

GeoEngine::UserAndPlane GeoEngine::ShiftAndProject(GeoPosition wgs) {
  // With a real shift and a grid, both steps run in one combined function; the other cases shift
  // and project separately.
  if (gridSet_ && datumSet_ && !identity_) {
    heightScratch_ = 0.0;
    const GridChain chain = ShiftAndGridForward(datum_, ellipsoid_, grid_, gridConstants_, wgs);
    return {chain.user, chain.plane};
  }
  const GeoPosition user = ShiftToUser(wgs);
  return {user, UserToGrid(user)};
}

// Replaces position with its user-datum equivalent, even when there is no projection and the
// returned plane is empty.
std::optional<PlanePosition> GeoEngine::WgsToGrid(GeoPosition& position) {
  const UserAndPlane shifted = ShiftAndProject(position);
  position = shifted.user;
  return shifted.plane;
}

std::optional<GeoPosition> GeoEngine::GridToWgs(PlanePosition plane) {
  const auto user = GridToUser(plane);
  if (!user) return std::nullopt;
  return ShiftToWgs(*user);
}

// --- Calibration and zoom ----------------------------------------------------------------------------------

void GeoEngine::AddCalibrationPoint(int32_t pixelX, int32_t pixelY, double c1, double c2) {
  // The count is also the next free index, so this keeps it within the three records.
  if (pointCount_ < 0 || pointCount_ >= 3) return;
  points_[static_cast<std::size_t>(pointCount_)] = {static_cast<double>(pixelX), static_cast<double>(pixelY),
                                                    c1, c2};
  ++pointCount_;
}

// Gives a point's coordinates in the kind the model is fitted in. Equal kinds pass through;
// otherwise the current projection converts them, and without one the result is empty.
std::optional<std::array<double, 2>> GeoEngine::PointCoordinates(const CalibrationPoint& point) const {
  const bool modelGeographic = calibrationKind_ == kKindGeographic;
  const bool pointGeographic = pointKind_ == kKindGeographic;
  if (modelGeographic == pointGeographic) return std::array<double, 2>{point.c1, point.c2};
  if (modelGeographic) {
    const auto user = GridToUser({point.c1, point.c2});
    if (!user) return std::nullopt;
    return std::array<double, 2>{user->lat, user->lon};
  }
  const auto plane = UserToGrid({point.c1, point.c2});
  if (!plane) return std::nullopt;
  return std::array<double, 2>{plane->northing, plane->easting};
}

bool GeoEngine::Calibrate(int32_t calibrationKind, int32_t pointKind) {
  // Cleared first, so every early return below leaves the engine uncalibrated rather than with a
  // half-replaced model.
  calibrated_ = false;
  statisticsValid_ = false;
  calibrationKind_ = calibrationKind;
  pointKind_ = pointKind;

  // All three records, whatever the count: after a reset the old points are reused.
  std::array<double, 3> px{}, py{}, c1{}, c2{};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto coordinates = PointCoordinates(points_[k]);
    if (!coordinates) return false;
    px[k] = points_[k].pixelX;
    py[k] = points_[k].pixelY;
    c1[k] = (*coordinates)[0];
    c2[k] = (*coordinates)[1];
  }
  // Each pixel axis is fitted on its own as origin + i0 * c1 + i1 * c2. Three points supply three
  // equations for these three unknowns.
  const AxisSolution x = SolveAxis(px, c1, c2);
  const AxisSolution y = SolveAxis(py, c1, c2);
  model_ = {x.origin, y.origin, x.i0, x.i1, y.i0, y.i1};
  const auto inverse = InvertModel(model_);
  // A model without an inverse, as when one axis gives no independent information, could not turn
  // pixels back into coordinates.
  if (!inverse) return false;
  inverse_ = *inverse;
  calibrated_ = true;
  return true;
}

std::optional<std::array<double, 2>> GeoEngine::PixelToCoords(double x, double y) const {
  if (!calibrated_) return std::nullopt;
  const double dy = y - model_.y0;
  const double dx = x - model_.x0;
  // Removes the origin, then applies the inverse matrix. With x = 10 * c1 + 100 and y = 20 * c2 +
  // 50, pixel (150, 90) leaves dx = 50 and dy = 40, which gives c1 = 5 and c2 = 2.
  return std::array<double, 2>{dy * inverse_.j01 + dx * inverse_.j00, dy * inverse_.j11 + dx * inverse_.j10};
}

std::optional<PixelPosition> GeoEngine::CoordsToPixel(double c1, double c2) const {
  if (!calibrated_) return std::nullopt;
  return PixelPosition{PixelFromDouble(model_.m00 * c1 + model_.x0 + model_.m01 * c2),
                       PixelFromDouble(model_.m10 * c1 + model_.y0 + model_.m11 * c2)};
}

PixelConversion GeoEngine::PixelToAll(double x, double y) {
  PixelConversion result;
  const auto coords = PixelToCoords(x, y);
  if (!coords) return result;
  // The calibration kind tells which position the pixel yields directly; the other one is derived
  // through the projection and may stay empty.
  if (calibrationKind_ == kKindGeographic) {
    result.user = GeoPosition{(*coords)[0], (*coords)[1]};
    result.plane = UserToGrid(*result.user);
  } else {
    result.plane = PlanePosition{(*coords)[0], (*coords)[1]};
    result.user = GridToUser(*result.plane);
  }
  // A plane calibration with no projection has no user position, and so no WGS 84 position either.
  if (result.user) result.wgs = ShiftToWgs(*result.user);
  return result;
}

std::optional<GeoPosition> GeoEngine::PixelToWgs(double x, double y) {
  const auto coords = PixelToCoords(x, y);
  if (!coords) return std::nullopt;
  if (calibrationKind_ == kKindGeographic) return ShiftToWgs({(*coords)[0], (*coords)[1]});
  return GridToWgs({(*coords)[0], (*coords)[1]});
}

WgsConversion GeoEngine::WgsToAll(GeoPosition wgs) {
  WgsConversion result;
  const UserAndPlane shifted = ShiftAndProject(wgs);
  result.user = shifted.user;
  result.plane = shifted.plane;
  // A geographic calibration needs no plane, so the pixel can be found even without a projection.
  if (calibrationKind_ == kKindGeographic) {
    result.pixel = CoordsToPixel(result.user.lat, result.user.lon);
  } else if (result.plane) {
    result.pixel = CoordsToPixel(result.plane->northing, result.plane->easting);
  }
  return result;
}

WgsConversion GeoEngine::WgsToAllDisplay(GeoPosition wgs) {
  WgsConversion result = WgsToAll(wgs);
  // Zooms the already converted map pixel, so the result carries both that conversion's and the
  // division's loss of fractions.
  if (result.pixel) result.pixel = PixelPosition{ToDisplay(result.pixel->x), ToDisplay(result.pixel->y)};
  return result;
}

std::optional<PixelPosition> GeoEngine::WgsToPixel(GeoPosition wgs) {
  if (calibrationKind_ == kKindGeographic) {
    const GeoPosition user = ShiftToUser(wgs);
    return CoordsToPixel(user.lat, user.lon);
  }
  // Overwrites wgs, which is this function's own copy, so the caller's position is untouched.
  const auto plane = WgsToGrid(wgs);
  if (!plane) return std::nullopt;
  return CoordsToPixel(plane->northing, plane->easting);
}

std::optional<PixelPosition> GeoEngine::WgsToDisplay(GeoPosition wgs) {
  const auto pixel = WgsToPixel(wgs);
  if (!pixel) return std::nullopt;
  return PixelPosition{ToDisplay(pixel->x), ToDisplay(pixel->y)};
}

// Zeros are accepted here; a zero divisor later makes ToDisplay or ToMap return 0.
void GeoEngine::SetZoom(int32_t numerator, int32_t denominator) {
  zoomNumerator_ = numerator;
  zoomDenominator_ = denominator;
}

// Compatibility: 32-bit products and truncating divisions, as the program zooms (docs/compatibility.md).
int32_t GeoEngine::ToDisplay(int32_t value) const noexcept {
  // Multiplies before dividing to keep precision: at zoom 3/2, 101 gives 303 / 2 = 151.
  return DivideOrZero(WrappingProduct(value, zoomNumerator_), zoomDenominator_);
}

int32_t GeoEngine::ToMap(int32_t value) const noexcept {
  // The inverse ratio, though not an exact inverse: at zoom 3/2, 151 gives 302 / 3 = 100, not the
  // 101 it came from.
  return DivideOrZero(WrappingProduct(value, zoomDenominator_), zoomNumerator_);
}

// --- Map statistics ----------------------------------------------------------------------------------------

void GeoEngine::SetMapSize(int32_t width, int32_t height, const ScreenInfo& screen) {
  // Pixels divided by the screen's width in millimetres; 100 pixels over 1440 twips give about
  // 3.94 per millimetre.
  pixelsPerMmX_ = screen.widthPixels / (screen.widthTwips * kMillimetresPerTwip);
  pixelsPerMmY_ = screen.heightPixels / (screen.heightTwips * kMillimetresPerTwip);
  mapWidth_ = width;
  mapHeight_ = height;
  mapSizeSet_ = true;
  // The cached scales depend on both the map size and the screen, so they must be computed again.
  statisticsValid_ = false;
}

std::optional<std::array<double, 2>> GeoEngine::MetresPerPixel(double x, double y) {
  // Samples lie 50 pixels to each side of the point. At a map corner some fall outside the map,
  // which works because the calibration model is linear and has no borders.
  const auto left = PixelToWgs(x - 50.0, y);
  const auto right = PixelToWgs(x + 50.0, y);
  const auto top = PixelToWgs(x, y - 50.0);
  const auto bottom = PixelToWgs(x, y + 50.0);
  if (!left || !right || !top || !bottom) return std::nullopt;
  // The samples are 100 pixels apart, so 500 metres between them mean 5 metres per pixel.
  const double alongX = Distance(left->lat, left->lon, right->lat, right->lon) / 100.0;
  const double alongY = Distance(top->lat, top->lon, bottom->lat, bottom->lon) / 100.0;
  return std::array<double, 2>{alongX, alongY};
}

std::optional<MapStatistics> GeoEngine::GetMapStats() {
  if (!calibrated_ || !mapSizeSet_) return std::nullopt;
  // The figures are kept until Reset, Calibrate or SetMapSize clears the flag.
  if (!statisticsValid_) {
    // The last pixel's index is one less than the size; 64 bits keep the subtraction from
    // overflowing.
    const double right = static_cast<double>(int64_t{mapWidth_} - 1);
    const double bottom = static_cast<double>(int64_t{mapHeight_} - 1);
    // The centre comes first, then top left, top right, bottom left and bottom right. The index
    // arithmetic below depends on this order.
    const std::array<std::array<double, 2>, 5> where{
        {{static_cast<double>(mapWidth_ / 2), static_cast<double>(mapHeight_ / 2)},
         {0.0, 0.0},
         {right, 0.0},
         {0.0, bottom},
         {right, bottom}}};
    std::array<std::array<double, 2>, 5> measured{};
    for (std::size_t i = 0; i < where.size(); ++i) {
      const auto perPixel = MetresPerPixel(where[i][0], where[i][1]);
      if (!perPixel) return std::nullopt;  // no geographic position for the map's pixels
      measured[i] = *perPixel;
    }
    auto& s = statistics_.values;
    s[MapStatistics::kCentreX] = measured[0][0];
    s[MapStatistics::kCentreY] = measured[0][1];
    for (std::size_t corner = 0; corner < 4; ++corner) {
      // Relies on the corner indices being consecutive X, Y pairs in the order of where; corner 1,
      // top right, lands two places after top left.
      s[MapStatistics::kTopLeftX + 2 * corner] = measured[corner + 1][0];
      s[MapStatistics::kTopLeftY + 2 * corner] = measured[corner + 1][1];
    }
    // Averages the four corners only; the centre is reported but does not enter the mean.
    const double meanX = (measured[1][0] + measured[2][0] + measured[3][0] + measured[4][0]) * 0.25;
    const double meanY = (measured[1][1] + measured[2][1] + measured[3][1] + measured[4][1]) * 0.25;
    s[MapStatistics::kMeanX] = meanX;
    s[MapStatistics::kMeanY] = meanY;
    // Metres per pixel become millimetres, then are multiplied by pixels per millimetre, giving
    // the scale's denominator: 5 metres at 4 pixels per millimetre is 20000.
    s[MapStatistics::kScaleX] = meanX * 1000.0 * pixelsPerMmX_;
    s[MapStatistics::kScaleY] = meanY * 1000.0 * pixelsPerMmY_;
    double deviationX = 0.0;
    double deviationY = 0.0;
    for (std::size_t corner = 1; corner < 5; ++corner) {
      deviationX = std::max(deviationX, std::fabs(measured[corner][0] - meanX));
      deviationY = std::max(deviationY, std::fabs(measured[corner][1] - meanY));
    }
    // The largest relative deviation of a corner from its axis mean. Corners of 4, 5, 5 and 6 have
    // mean 5 and deviation 1, hence 0.2.
    s[MapStatistics::kDistortion] = std::max(deviationX / meanX, deviationY / meanY);
    statisticsValid_ = true;
  }
  return statistics_;
}

// --- Distance, odometer and speed --------------------------------------------------------------------------

void GeoEngine::SetStart(double lat, double lon) {
  // Stored in radians with its cosine, so that DistanceTo need not compute them again for the
  // point it starts from.
  previousLat_ = lat * kDegToRad;
  previousLon_ = lon * kDegToRad;
  previousCos_ = std::cos(previousLat_);
}

double GeoEngine::DistanceTo(double lat, double lon) {
  const double phi2 = lat * kDegToRad;
  const double lambda2 = lon * kDegToRad;
  const double dPhi = previousLat_ - phi2;
  // Not wrapped at the 180 degree meridian; both formulas repeat every 360 degrees, so 359 degrees
  // measures like 1 degree.
  const double dLambda = previousLon_ - lambda2;
  const double cos2 = std::cos(phi2);
  double distance;
  if (dLambda * dLambda + dPhi * dPhi <= kHaversineLimit) {
    // Haversine: well conditioned for short distances. Rounding can push the sum out of [0, 1].
    const double halfPhi = std::sin(dPhi / 2.0);
    const double halfLambda = std::sin(dLambda / 2.0);
    const double sum = halfPhi * halfPhi + previousCos_ * cos2 * (halfLambda * halfLambda);
    distance = kSphereDiameter * std::asin(std::sqrt(std::clamp(sum, 0.0, 1.0)));
  } else {
    // Spherical law of cosines for the longer legs; clamped for nearly antipodal points.
    const double cosine = std::sin(previousLat_) * std::sin(phi2) + previousCos_ * cos2 * std::cos(dLambda);
    // The clamp matters because acos gives NaN for an argument even slightly outside -1 to 1.
    distance = kSphereRadius * std::acos(std::clamp(cosine, -1.0, 1.0));
  }
  // The end point becomes the next start, with its cosine reused; this must come after the
  // distance is computed.
  previousLat_ = phi2;
  previousLon_ = lambda2;
  previousCos_ = cos2;
  return distance;
}

// Replaces the shared start point and leaves it at the second position.
double GeoEngine::Distance(double lat1, double lon1, double lat2, double lon2) {
  SetStart(lat1, lon1);
  return DistanceTo(lat2, lon2);
}

void GeoEngine::Odometer(bool reset, double lat, double lon, bool excludeFromTrip) {
  if (reset) {
    tripDistance_ = 0.0;
    totalDistance_ = 0.0;
    lastLeg_ = 0.0;
    SetStart(lat, lon);
    return;
  }
  const double leg = DistanceTo(lat, lon);
  // The last leg and the total include excluded legs; only the trip distance leaves them out.
  lastLeg_ = leg;
  totalDistance_ += leg;
  if (!excludeFromTrip) tripDistance_ += leg;
}

double GeoEngine::Speed(bool reset, double lat, double lon, int32_t time) {
  double speed = 0.0;
  // Equal times would divide by zero, so they give speed 0.0, as does a reset.
  if (!reset && time != speedTime_) {
    // The difference modulo 2^32, as gps gives its times: a fix after 2038-01-19 03:14:07 UTC (a negative
    // time) still lies one second after the fix before it.
    const auto elapsed = static_cast<double>(
        static_cast<int32_t>(static_cast<uint32_t>(time) - static_cast<uint32_t>(speedTime_)));
    // The elapsed time is signed, so a fix older than the stored one gives a negative speed.
    speed = Distance(lat, lon, speedLat_, speedLon_) / elapsed;
  }
  // Stored on every path, including reset, so the next call measures from this fix.
  speedTime_ = time;
  speedLat_ = lat;
  speedLon_ = lon;
  return speed;
}

void GeoEngine::Timing() {
  GeoPosition position{50.5, 0.145};
  // WgsToGrid overwrites position, so with a datum shift each pass starts from the previous pass's
  // user position.
  for (int i = 0; i < 100; ++i) static_cast<void>(WgsToGrid(position));
}

}  // namespace trailmark::datums
