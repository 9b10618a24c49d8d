// The datums library's state and procedure table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "datums/geo_engine.h"
#include "frame/extension.h"

namespace trailmark::datums {

class DatumsLibrary {
 public:
  static constexpr uint16_t kVersion = 0x100;
  static constexpr uint32_t kUid = 0x100094AA;
  static constexpr int32_t kProcedureCount = 36;

  explicit DatumsLibrary(ExtensionBase& base) : base_(base) {}

  static const DispatchTable<DatumsLibrary, kProcedureCount> kProcedures;

  GeoEngine& Engine() noexcept { return engine_; }

  // The procedures, by number. Outputs that cannot be computed are stored as 0.0 (pixels as 0).
  void Reset();            // 1
  void SetDatum();         // 2
  void SetGrid();          // 3
  void SetConic();         // 4
  void WgsToUser();        // 5
  void UserToWgs();        // 6
  void UserToGrid();       // 7
  void GridToUser();       // 8
  void WgsToGrid();        // 9
  void GridToWgs();        // 10
  void AddCalPoint();      // 11
  void Calibrate();        // 12
  void SetZoom();          // 13
  void SetMapSize();       // 14
  void PixelToAll();       // 15
  void DisplayToAll();     // 16
  void PixelToWgs();       // 17
  void DisplayToWgs();     // 18
  void WgsToAll();         // 19
  void WgsToAllDisplay();  // 20
  void WgsToPixel();       // 21
  void WgsToDisplay();     // 22
  void ToDisplay();        // 23
  void ToMap();            // 24
  void Distance();         // 25
  void SetStart();         // 26
  void DistanceTo();       // 27
  void Odometer();         // 28
  void TripDistance();     // 29
  void TotalDistance();    // 30
  void LastLeg();          // 31
  void Speed();            // 32
  void MapStats();         // 33
  void MetresPerPixelX();  // 34
  void MetresPerPixelY();  // 35
  void Timing();           // 36

 private:
  // The popped definition as a NUL-terminated text of exactly its length.
  std::string PopDefinition();
  void StoreGeo(std::byte* lat, std::byte* lon, const std::optional<GeoPosition>& position);
  void StorePlane(std::byte* northing, std::byte* easting, const std::optional<PlanePosition>& plane);
  void StorePixel(std::byte* x, std::byte* y, const std::optional<PixelPosition>& pixel);
  void PixelToAllOn(bool display);
  void PixelToWgsOn(bool display);
  void WgsToAllOn(bool display);
  void WgsToPixelOn(bool display);
  void Done() { base_.PushFloat(0.0); }

  ExtensionBase& base_;
  GeoEngine engine_;
};

}  // namespace trailmark::datums
