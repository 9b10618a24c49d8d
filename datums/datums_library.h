// The datums library's state and procedure table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "datums/geo_engine.h"
#include "frame/extension.h"

namespace trailmark::datums {

// Binds one GeoEngine to the extension's argument stack. The procedures take no C++ parameters,
// since their arguments come from base_, and they must match the signature strings in kProcedures:
// a pop of the wrong type or number would misread the values that follow.
class DatumsLibrary {
 public:
  static constexpr std::string_view kName = "DATUMS";
  static constexpr uint16_t kVersion = 0x100;
  static constexpr uint32_t kUid = 0x100094AA;
  // Sizes the table below, so adding a procedure means changing this count, the table and the
  // declarations together.
  static constexpr int32_t kProcedureCount = 36;

  // Keeps only a reference, so base must outlive this object.
  explicit DatumsLibrary(ExtensionBase& base) : base_(base) {}

  // Defined after the class, because a constexpr table of this class's member pointers needs the
  // complete type.
  static const ProcedureTable<DatumsLibrary, kProcedureCount> kProcedures;

  // Gives direct access to the same engine the procedures use; changes made through it affect
  // later procedure calls.
  GeoEngine& Engine() noexcept { return engine_; }

  // The procedures, by number. Outputs that cannot be computed are stored as 0.0 (pixels as 0).
  void Reset();            // 1
  void SetDatum();         // 2
  void SetGrid();          // 3
  void SetConic();         // 4
  void WgsToUser();        // 5
  void UserToWgs();        // 6
  // This and the other grid conversions need SetGrid or SetConic first.
  void UserToGrid();       // 7
  void GridToUser();       // 8
  void WgsToGrid();        // 9
  void GridToWgs();        // 10
  void AddCalPoint();      // 11
  // Call after three AddCalPoint calls, and after SetGrid or SetConic when the two kinds differ,
  // since the points are converted during this call.
  void Calibrate();        // 12
  // Affects the display variants, ToDisplay and ToMap; map pixels stay as they are.
  void SetZoom();          // 13
  void SetMapSize();       // 14
  // This and the other pixel conversions need a successful Calibrate first.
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
  // Measures from the point left by SetStart, Distance, DistanceTo or Odometer, whichever ran
  // last.
  void DistanceTo();       // 27
  void Odometer();         // 28
  void TripDistance();     // 29
  void TotalDistance();    // 30
  void LastLeg();          // 31
  void Speed();            // 32
  // Needs both Calibrate and SetMapSize, in either order.
  void MapStats();         // 33
  void MetresPerPixelX();  // 34
  void MetresPerPixelY();  // 35
  void Timing();           // 36

 private:
  // The popped definition as a NUL-terminated text of exactly its length.
  std::string PopDefinition();
  // The Store functions write through pointers popped from the stack and do not check them for
  // null.
  void StoreGeo(std::byte* lat, std::byte* lon, const std::optional<GeoPosition>& position);
  void StorePlane(std::byte* northing, std::byte* easting, const std::optional<PlanePosition>& plane);
  void StorePixel(std::byte* x, std::byte* y, const std::optional<PixelPosition>& pixel);
  // In the four On functions, true selects display pixels and false map pixels; the public
  // procedures just fix this flag.
  void PixelToAllOn(bool display);
  void PixelToWgsOn(bool display);
  void WgsToAllOn(bool display);
  void WgsToPixelOn(bool display);
  // Must be the last step of a procedure without a result, and must not be added to one that
  // already pushes a value.
  void Done() { base_.PushFloat(0.0); }

  // Not owned; source of the arguments and destination of the return values.
  ExtensionBase& base_;
  // Owned here, so settings last as long as the library object or until Reset.
  GeoEngine engine_;
};

// As datums.oxh declares them.
inline constexpr ProcedureTable<DatumsLibrary, DatumsLibrary::kProcedureCount> DatumsLibrary::kProcedures{{{
    {1, "DatReset", "", &DatumsLibrary::Reset},
    {2, "DatSetDatum", "$", &DatumsLibrary::SetDatum},
    {3, "DatSetGrid", "$", &DatumsLibrary::SetGrid},
    {4, "DatSetConic", "$", &DatumsLibrary::SetConic},
    {5, "DatWgsToUser", "f f @f @f", &DatumsLibrary::WgsToUser},
    {6, "DatUserToWgs", "f f @f @f", &DatumsLibrary::UserToWgs},
    {7, "DatUserToGrid", "f f @f @f", &DatumsLibrary::UserToGrid},
    {8, "DatGridToUser", "f f @f @f", &DatumsLibrary::GridToUser},
    {9, "DatWgsToGrid", "f f @f @f", &DatumsLibrary::WgsToGrid},
    {10, "DatGridToWgs", "f f @f @f", &DatumsLibrary::GridToWgs},
    {11, "DatAddCalPoint", "& & f f", &DatumsLibrary::AddCalPoint},
    {12, "DatCalibrate&", "% %", &DatumsLibrary::Calibrate},
    {13, "DatSetZoom", "& &", &DatumsLibrary::SetZoom},
    {14, "DatSetMapSize", "& &", &DatumsLibrary::SetMapSize},
    {15, "DatPixelToAll", "& & @f @f @f @f @f @f", &DatumsLibrary::PixelToAll},
    {16, "DatDisplayToAll", "& & @f @f @f @f @f @f", &DatumsLibrary::DisplayToAll},
    {17, "DatPixelToWgs", "& & @f @f", &DatumsLibrary::PixelToWgs},
    {18, "DatDisplayToWgs", "& & @f @f", &DatumsLibrary::DisplayToWgs},
    {19, "DatWgsToAll", "f f @f @f @f @f @& @&", &DatumsLibrary::WgsToAll},
    {20, "DatWgsToAllDisplay", "f f @f @f @f @f @& @&", &DatumsLibrary::WgsToAllDisplay},
    {21, "DatWgsToPixel", "f f @& @&", &DatumsLibrary::WgsToPixel},
    {22, "DatWgsToDisplay", "f f @& @&", &DatumsLibrary::WgsToDisplay},
    {23, "DatToDisplay&", "&", &DatumsLibrary::ToDisplay},
    {24, "DatToMap&", "&", &DatumsLibrary::ToMap},
    {25, "DatDistance", "f f f f", &DatumsLibrary::Distance},
    {26, "DatSetStart", "f f", &DatumsLibrary::SetStart},
    {27, "DatDistanceTo", "f f", &DatumsLibrary::DistanceTo},
    {28, "DatOdometer", "% f f %", &DatumsLibrary::Odometer},
    {29, "DatTripDistance", "", &DatumsLibrary::TripDistance},
    {30, "DatTotalDistance", "", &DatumsLibrary::TotalDistance},
    {31, "DatLastLeg", "", &DatumsLibrary::LastLeg},
    {32, "DatSpeed", "% f f &", &DatumsLibrary::Speed},
    {33, "DatMapStats&", "@f @f @f @f @f @f @f @f @f @f @f @f @f @f @f", &DatumsLibrary::MapStats},
    {34, "DatMetresPerPixelX", "", &DatumsLibrary::MetresPerPixelX},
    {35, "DatMetresPerPixelY", "", &DatumsLibrary::MetresPerPixelY},
    {36, "DatTiming", "", &DatumsLibrary::Timing},
}}};

}  // namespace trailmark::datums
