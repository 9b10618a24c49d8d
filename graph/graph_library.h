// The graph library's state and procedure table: the view of the current map, the drawing styles, the
// waypoint list and the track with their cursors, and the 51 OPL procedures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/extension.h"
#include "graph/map_drawing.h"
#include "graph/map_style.h"
#include "graph/map_view.h"
#include "graph/track_list.h"
#include "graph/waypoint_list.h"

namespace trailmark::graph {

class GraphLibrary {
 public:
  static constexpr std::string_view kName = "GRAPH";
  static constexpr uint16_t kVersion = 0x100;
  static constexpr uint32_t kUid = 0x10000300;
  static constexpr int32_t kProcedureCount = 51;
  // Texts written into the program's string variables: at most this many characters.
  static constexpr int kNameCapacity = 14;
  static constexpr int kCommentCapacity = 40;
  static constexpr int kDefinitionNameCapacity = 14;   // a map definition's name and path
  static constexpr int kDefinitionTextCapacity = 255;  // its datum, grid and conic

  explicit GraphLibrary(ExtensionBase& base) : base_(base) {}

  static const ProcedureTable<GraphLibrary, kProcedureCount> kProcedures;

  // Both lists empty and unchanged, no current records.
  void ConstructSecondPhase();

  // The state, for the drawing code and for tests.
  MapDrawing& Drawing() noexcept { return drawing_; }
  MapView& View() noexcept { return view_; }
  WaypointStyle& WaypointDrawing() noexcept { return waypointStyle_; }
  TrackStyle& TrackDrawing() noexcept { return trackStyle_; }
  LabelBox& LastTrackLabel() noexcept { return lastTrackLabel_; }
  WaypointList& Waypoints() noexcept { return waypoints_; }
  TrackList& Track() noexcept { return track_; }

  // The procedures, by number.
  void SetTarget();              // 1
  void ReleaseTarget();          // 2
  void CopyBitmap();             // 3
  void LoadSymbol();             // 4
  void FreeSymbols();            // 5
  void SetView();                // 6
  void SetWaypointStyle();       // 7
  void AddWaypoint();            // 8
  void DeleteWaypoint();         // 9
  void ClearWaypoints();         // 10
  void FindWaypoint();           // 11
  void FindWaypointPos();        // 12
  void CountWaypoints();         // 13
  void NearestWaypoint();        // 14
  void DrawWaypoint();           // 15
  void DrawWaypoints();          // 16
  void LoadWaypoints();          // 17
  void SaveWaypoints();          // 18
  void WaypointsChanged();       // 19
  void RewindWaypoints();        // 20
  void NextWaypoint();           // 21
  void NextWaypointPixel();      // 22
  void NextWaypointName();       // 23
  void NextWaypointFull();       // 24
  void SetWaypointPixel();       // 25
  void SelectWaypoint();         // 26
  void SetTrackStyle();          // 27
  void AddTrackPoint();          // 28
  void ClearTrack();             // 29
  void DrawTrack();              // 30
  void CountTrackPoints();       // 31
  void RewindTrack();            // 32
  void NextTrackPoint();         // 33
  void NextTrackPointFull();     // 34
  void SetTrackPointPixel();     // 35
  void SetTrackPointValue();     // 36
  void LoadTrack();              // 37
  void SaveTrack();              // 38
  void TrackChanged();           // 39
  void ReadDefinition();         // 40
  void ReadDefinitionName();     // 41
  void WriteDefinition();        // 42
  void MemorySizes();            // 43
  void ContrastUp();             // 44
  void ContrastDown();           // 45
  void WindowServerValue();      // 46
  void Reserved();               // 47
  void SetTrackPointAltitude();  // 48
  void TrackPointAltitude();     // 49
  void SetWaypointAltitude();    // 50
  void WaypointAltitude();       // 51

 private:
  // A string variable mapped, before anything else happens, for a text of up to `capacity` characters: its
  // length byte and the characters.
  class TextTarget {
   public:
    TextTarget(ExtensionBase& base, int32_t address, int capacity);
    void Write(std::string_view text) const;

   private:
    std::byte* target_;
    int capacity_;
  };

  FileSession& Files();
  void PushFlag(bool value) { base_.PushWord(value ? -1 : 0); }
  void Done() { base_.PushFloat(0.0); }
  // What the waypoint and the track procedures do alike, on either list: rewind with the popped filter and
  // count what passes (13, 31); rewind (20, 32); store the popped pixel under the current map key in the
  // cursor's record (25, 35).
  template <class List>
  void CountPoints(List& list);
  template <class List>
  void RewindPoints(List& list);
  template <class List>
  void StorePixel(List& list);
  // Runs `operation` (bool(std::string* why)), the file operation of `procedure` on handheld name `file`,
  // and gives its result. When it gives false or leaves, the host is told why (`Diagnose`); the leave goes
  // on.
  template <class Operation>
  bool FileOperation(std::string_view procedure, std::string_view file, Operation operation);
  // Hands "graph: PROCEDURE "FILE" (HOST PATH): WHY" to the host's diagnostics.
  void Diagnose(std::string_view procedure, std::string_view file, std::string_view why);
  // The popped altitude in metres as feet; leaves with 0xABCDFFFE for one that has none in feet.
  double PopAltitudeFeet();
  // Stores an altitude in feet into the popped float variable `variable` in metres: true, or false (nothing
  // stored) when `feet` is the mark of none.
  static bool StoreAltitude(std::byte* variable, double feet);

  ExtensionBase& base_;
  // The target, the symbol slots and the label font: their shares of the program's bitmaps go with the
  // object.
  MapDrawing drawing_;
  MapView view_;
  WaypointStyle waypointStyle_;
  WaypointList waypoints_;
  TrackStyle trackStyle_;
  TrackList track_;
  LabelBox lastTrackLabel_;
};

// As graph.oxh declares them. An argument named ...Addr& there is a 32-bit integer (&) holding an OPL
// address.
inline constexpr ProcedureTable<GraphLibrary, GraphLibrary::kProcedureCount> GraphLibrary::kProcedures{{{
    {1, "MapSetTarget", "%", &GraphLibrary::SetTarget},
    {2, "MapReleaseTarget", "", &GraphLibrary::ReleaseTarget},
    {3, "MapCopyBitmap", "& & & & % & & & &", &GraphLibrary::CopyBitmap},
    {4, "MapLoadSymbol", "% %", &GraphLibrary::LoadSymbol},
    {5, "MapFreeSymbols", "", &GraphLibrary::FreeSymbols},
    {6, "MapSetView", "& & & & &", &GraphLibrary::SetView},
    {7, "MapWaypointStyle", "% % % % % % % % % % %", &GraphLibrary::SetWaypointStyle},
    {8, "MapAddWaypoint%", "$ $ f f % %", &GraphLibrary::AddWaypoint},
    {9, "MapDeleteWaypoint%", "$", &GraphLibrary::DeleteWaypoint},
    {10, "MapClearWaypoints", "", &GraphLibrary::ClearWaypoints},
    {11, "MapFindWaypoint%", "$ & @f @f @% @%", &GraphLibrary::FindWaypoint},
    {12, "MapFindWaypointPos%", "$ @f @f", &GraphLibrary::FindWaypointPos},
    {13, "MapCountWaypoints&", "%", &GraphLibrary::CountWaypoints},
    {14, "MapNearestWaypoint%", "& & & @&", &GraphLibrary::NearestWaypoint},
    {15, "MapDrawWaypoint", "$", &GraphLibrary::DrawWaypoint},
    {16, "MapDrawWaypoints", "", &GraphLibrary::DrawWaypoints},
    {17, "MapLoadWaypoints%", "$", &GraphLibrary::LoadWaypoints},
    {18, "MapSaveWaypoints%", "$", &GraphLibrary::SaveWaypoints},
    {19, "MapWaypointsChanged%", "", &GraphLibrary::WaypointsChanged},
    {20, "MapRewindWaypoints", "%", &GraphLibrary::RewindWaypoints},
    {21, "MapNextWaypoint%", "@f @f", &GraphLibrary::NextWaypoint},
    {22, "MapNextWaypointPixel%", "@& @&", &GraphLibrary::NextWaypointPixel},
    {23, "MapNextWaypointName%", "&", &GraphLibrary::NextWaypointName},
    {24, "MapNextWaypointFull%", "& & @f @f @% @%", &GraphLibrary::NextWaypointFull},
    {25, "MapSetWaypointPixel", "& &", &GraphLibrary::SetWaypointPixel},
    {26, "MapSelectWaypoint", "%", &GraphLibrary::SelectWaypoint},
    {27, "MapTrackStyle", "% % % % % % % % % %", &GraphLibrary::SetTrackStyle},
    {28, "MapAddTrackPoint%", "f f & %", &GraphLibrary::AddTrackPoint},
    {29, "MapClearTrack", "", &GraphLibrary::ClearTrack},
    {30, "MapDrawTrack", "", &GraphLibrary::DrawTrack},
    {31, "MapCountTrackPoints&", "%", &GraphLibrary::CountTrackPoints},
    {32, "MapRewindTrack", "%", &GraphLibrary::RewindTrack},
    {33, "MapNextTrackPoint%", "@f @f", &GraphLibrary::NextTrackPoint},
    {34, "MapNextTrackPointFull%", "@f @f @& @%", &GraphLibrary::NextTrackPointFull},
    {35, "MapSetTrackPointPixel", "& &", &GraphLibrary::SetTrackPointPixel},
    {36, "MapSetTrackPointValue", "f", &GraphLibrary::SetTrackPointValue},
    {37, "MapLoadTrack%", "$", &GraphLibrary::LoadTrack},
    {38, "MapSaveTrack%", "$", &GraphLibrary::SaveTrack},
    {39, "MapTrackChanged%", "", &GraphLibrary::TrackChanged},
    {40, "MapReadDefinition%", "$ & & @& @& @& @& @% @% @% & & & & & & &", &GraphLibrary::ReadDefinition},
    {41, "MapReadDefinitionName%", "$ &", &GraphLibrary::ReadDefinitionName},
    {42, "MapWriteDefinition%", "$ $ $ & & & & % % % $ $ $ & & & &", &GraphLibrary::WriteDefinition},
    {43, "MapMemorySizes", "@& @&", &GraphLibrary::MemorySizes},
    {44, "MapContrastUp", "", &GraphLibrary::ContrastUp},
    {45, "MapContrastDown", "", &GraphLibrary::ContrastDown},
    {46, "MapWindowServerValue&", "", &GraphLibrary::WindowServerValue},
    {47, "MapReserved", "", &GraphLibrary::Reserved},
    {48, "MapSetTrackPointAltitude", "f", &GraphLibrary::SetTrackPointAltitude},
    {49, "MapTrackPointAltitude%", "@f", &GraphLibrary::TrackPointAltitude},
    {50, "MapSetWaypointAltitude%", "$ f", &GraphLibrary::SetWaypointAltitude},
    {51, "MapWaypointAltitude%", "$ @f", &GraphLibrary::WaypointAltitude},
}}};

}  // namespace trailmark::graph
