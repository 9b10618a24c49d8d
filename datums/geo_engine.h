// The geodesy state of the datums library: the user datum, the grid or conic in force, the map calibration,
// zoom and map statistics, and the distance operations with the odometer and speed.
//
// Where no value can be computed (no projection in force, no calibration) the conversions give nothing
// (an empty optional); the procedures store 0.0 or pixel 0 for it. With no datum accepted the engine behaves
// as if the identity datum were in force, on the WGS 84 ellipsoid.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "datums/calibration.h"
#include "datums/datum_shift.h"
#include "datums/geo_types.h"
#include "datums/projections.h"
#include "frame/screen_info.h"

namespace trailmark::datums {

// The 15 statistics in the engine's order.
struct MapStatistics {
  enum Index : int {
    kCentreX,
    kCentreY,
    kMeanX,
    kMeanY,
    kTopLeftX,
    kTopLeftY,
    kTopRightX,
    kTopRightY,
    kBottomLeftX,
    kBottomLeftY,
    kBottomRightX,
    kBottomRightY,
    kScaleX,
    kScaleY,
    kDistortion,
    kCount
  };
  std::array<double, kCount> values{};
};

// The outputs of `PixelToAll`; an empty member could not be computed.
struct PixelConversion {
  std::optional<GeoPosition> user;
  std::optional<PlanePosition> plane;
  std::optional<GeoPosition> wgs;
};

// The outputs of `WgsToAll`.
struct WgsConversion {
  GeoPosition user;
  std::optional<PlanePosition> plane;
  std::optional<PixelPosition> pixel;
};

class GeoEngine {
 public:
  // Geographic coordinates of the user datum in the calibration and point kinds; any other value is plane.
  static constexpr int32_t kKindGeographic = 1;

  // Sphere of the distances: radius of the meridian-arc mean, and the haversine-to-cosine switch (in square
  // radians, about 10 degrees).
  // Compatibility: distances on this sphere, not geodesics on the ellipsoid (docs/compatibility.md).
  static constexpr double kSphereRadius = 6367444.65712258;
  static constexpr double kSphereDiameter = 12734889.31424516;
  static constexpr double kHaversineLimit = 0.030625;

  GeoEngine();
  GeoEngine(const GeoEngine&) = delete;
  GeoEngine& operator=(const GeoEngine&) = delete;
  virtual ~GeoEngine() = default;

  void Reset();

  // Datum.
  void SetDatum(const char* definition);
  void SetDatumParams(const DatumParameters& parameters);
  GeoPosition ShiftToUser(GeoPosition wgs) { return ShiftToUser(wgs, heightScratch_); }
  GeoPosition ShiftToWgs(GeoPosition user) { return ShiftToWgs(user, heightScratch_); }
  // Procedures 5 and 6, on the second height scratch.
  GeoPosition WgsToUser(GeoPosition wgs) { return ShiftToUser(wgs, secondHeightScratch_); }
  GeoPosition UserToWgs(GeoPosition user) { return ShiftToWgs(user, secondHeightScratch_); }

  // Grid and conic.
  void SetGrid(const char* definition);
  void SetConic(const char* definition);
  bool AcceptGrid(const GridDefinition& grid);
  bool AcceptConic(const ConicDefinition& conic);
  std::optional<PlanePosition> UserToGrid(GeoPosition user) const;
  std::optional<GeoPosition> GridToUser(PlanePosition plane) const;
  // Shifts `position` to the user datum in place, then projects it.
  std::optional<PlanePosition> WgsToGrid(GeoPosition& position);
  std::optional<GeoPosition> GridToWgs(PlanePosition plane);

  // Calibration and zoom.
  void AddCalibrationPoint(int32_t pixelX, int32_t pixelY, double c1, double c2);
  bool Calibrate(int32_t calibrationKind, int32_t pointKind);
  std::optional<std::array<double, 2>> PixelToCoords(double x, double y) const;
  std::optional<PixelPosition> CoordsToPixel(double c1, double c2) const;
  PixelConversion PixelToAll(double x, double y);
  PixelConversion DisplayToAll(int32_t x, int32_t y) { return PixelToAll(ToMap(x), ToMap(y)); }
  std::optional<GeoPosition> PixelToWgs(double x, double y);
  std::optional<GeoPosition> DisplayToWgs(int32_t x, int32_t y) { return PixelToWgs(ToMap(x), ToMap(y)); }
  WgsConversion WgsToAll(GeoPosition wgs);
  WgsConversion WgsToAllDisplay(GeoPosition wgs);
  std::optional<PixelPosition> WgsToPixel(GeoPosition wgs);
  std::optional<PixelPosition> WgsToDisplay(GeoPosition wgs);
  void SetZoom(int32_t numerator, int32_t denominator);
  int32_t ToDisplay(int32_t value) const noexcept;
  int32_t ToMap(int32_t value) const noexcept;

  // Map statistics.
  void SetMapSize(int32_t width, int32_t height) { SetMapSize(width, height, ScreenInfo{}); }
  void SetMapSize(int32_t width, int32_t height, const ScreenInfo& screen);
  std::optional<MapStatistics> GetMapStats();

  // Distance, odometer and speed.
  void SetStart(double lat, double lon);
  double DistanceTo(double lat, double lon);
  double Distance(double lat1, double lon1, double lat2, double lon2);
  void Odometer(bool reset, double lat, double lon, bool excludeFromTrip);
  double Speed(bool reset, double lat, double lon, int32_t time);
  double TripDistance() const noexcept { return tripDistance_; }
  double TotalDistance() const noexcept { return totalDistance_; }
  double LastLeg() const noexcept { return lastLeg_; }

  // Procedure 36: 100 grid conversions, each from the previous call's shifted position.
  void Timing();

  // State, for the procedures and tests.
  bool DatumSet() const noexcept { return datumSet_; }
  bool GridSet() const noexcept { return gridSet_; }
  bool ConicSet() const noexcept { return conicSet_; }
  bool Calibrated() const noexcept { return calibrated_; }
  bool MapSizeSet() const noexcept { return mapSizeSet_; }
  int32_t PointCount() const noexcept { return pointCount_; }
  const DatumParameters& Datum() const noexcept { return datum_; }
  const GridDefinition& Grid() const noexcept { return grid_; }
  const ConicDefinition& Conic() const noexcept { return conic_; }
  const Ellipsoid& UserEllipsoid() const noexcept { return ellipsoid_; }
  const AffineModel& Model() const noexcept { return model_; }
  double PixelsPerMillimetreX() const noexcept { return pixelsPerMmX_; }
  double PixelsPerMillimetreY() const noexcept { return pixelsPerMmY_; }

 private:
  GeoPosition ShiftToUser(GeoPosition wgs, double& height);
  GeoPosition ShiftToWgs(GeoPosition user, double& height);
  struct UserAndPlane {
    GeoPosition user;
    std::optional<PlanePosition> plane;
  };
  // `ShiftToUser` then `UserToGrid`; in one pass (`ShiftAndGridForward`) when a datum and the grid are in
  // force.
  UserAndPlane ShiftAndProject(GeoPosition wgs);
  void RecomputeConstants();
  std::optional<std::array<double, 2>> PointCoordinates(const CalibrationPoint& point) const;
  std::optional<std::array<double, 2>> MetresPerPixel(double x, double y);

  // 1. Odometer.
  double tripDistance_ = 0.0;
  double totalDistance_ = 0.0;
  double lastLeg_ = 0.0;
  // 2. Datum parameters.
  DatumParameters datum_;
  // 3. Grid, then conic.
  GridDefinition grid_;
  ConicDefinition conic_;
  // 4. Calibration input and zoom.
  int32_t calibrationKind_ = 0;
  int32_t pointKind_ = 0;
  int32_t pointCount_ = 0;
  int32_t zoomNumerator_ = 0;
  int32_t zoomDenominator_ = 0;
  std::array<CalibrationPoint, 3> points_{};
  // 5. The model and its inverse (the pixel origin is the model's x0, y0).
  AffineModel model_;
  InverseMatrix inverse_;
  // 6. Derived constants, with the combined conversions' height scratch.
  Ellipsoid ellipsoid_;
  GridConstants gridConstants_;
  ConicConstants conicConstants_;
  double heightScratch_ = 0.0;
  // 7. The distance operations' previous point, then the latest speed fix.
  double previousLat_ = 0.0;  // radians
  double previousLon_ = 0.0;  // radians
  double previousCos_ = 0.0;
  int32_t speedTime_ = 0;
  double speedLat_ = 0.0;
  double speedLon_ = 0.0;
  // 8. Map size and statistics.
  int32_t mapWidth_ = 0;
  int32_t mapHeight_ = 0;
  double pixelsPerMmX_ = 0.0;
  double pixelsPerMmY_ = 0.0;
  bool mapSizeSet_ = false;
  MapStatistics statistics_;
  // 9. Flags.
  bool statisticsValid_ = false;
  bool datumSet_ = false;
  bool gridSet_ = false;
  bool conicSet_ = false;
  bool identity_ = false;
  bool calibrated_ = false;
  // 10. The height scratch of procedures 5 and 6.
  double secondHeightScratch_ = 0.0;
};

}  // namespace trailmark::datums
