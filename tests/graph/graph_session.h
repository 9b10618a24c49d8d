// The graph library through the host (the real build/opx/graph.opx), with drive C mapped to a private
// temporary folder, and a few helpers for files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "frame/leave.h"
#include "graph/graph_library.h"
#include "host/core/host_session.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/leave_code.h"

namespace trailmark::graph::testing {

namespace fs = std::filesystem;
using host::ValueKind;
using GraphProcedure = ProcedureId<GraphLibrary>;

using trailmark::testing::LeaveCode;
using trailmark::testing::ReadFile;

// Calls the graph library's procedures through a host session and hands their results back as
// plain C++ values. A helper pushes the arguments in the order the procedure takes them, calls it
// by name through Flag, None or Long, and these check the kind of the result. Values that come
// back through parameters use variables declared in the host's memory, which are passed by address
// and read after the call. Lists and cursors live on between calls in the one host session, so a
// walk starts with a rewind and then steps until the result is false.
inline void WriteFile(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

class GraphSession {
 public:
  // A constructor cannot use ASSERT, so a failed mapping is recorded as a test failure while the
  // test still runs on.
  GraphSession() { EXPECT_EQ(host_.Files().MapDrive('C', folder_.Path()), 0); }

  host::HostSession& Host() { return host_; }
  const fs::path& Folder() const { return folder_.Path(); }

  host::StackEntry Call(GraphProcedure procedure) { return host_.Call(procedure); }
  // A number outside the table.
  host::StackEntry CallNumber(int32_t number) { return host_.Call(GraphLibrary::kName, number); }

  // Sets the string variable at `address` (declared long enough).
  void SetText(uint32_t address, std::string_view text) {
    // The variable starts with a length byte, followed by the characters: "ABC" writes 3, 'A',
    // 'B', 'C', four bytes in all. Nothing here checks the declared length, and a text over 255
    // bytes would not fit the length byte.
    std::byte* bytes = host_.Memory().Pointer(address);
    bytes[0] = static_cast<std::byte>(text.size());
    std::memcpy(bytes + 1, text.data(), text.size());
  }

  // A procedure with a flag result: true for -1, false for 0 (anything else fails the test).
  bool Flag(GraphProcedure procedure) {
    // The checks are EXPECT, so a wrong result is recorded and the helper still returns: a result
    // of 1 fails the test and comes back as true. The procedure's name in the message tells which
    // call it was, since many helpers end here.
    const host::StackEntry result = Call(procedure);
    EXPECT_EQ(result.kind, ValueKind::kWord) << procedure.Name();
    EXPECT_TRUE(result.integer == -1 || result.integer == 0) << procedure.Name() << ": " << result.integer;
    return result.integer != 0;
  }
  // A procedure with no result (the float 0.0).
  void None(GraphProcedure procedure) {
    // Checking the kind as well as the value tells a missing result from a flag of 0, which would
    // be a word and not a float.
    const host::StackEntry result = Call(procedure);
    EXPECT_EQ(result.kind, ValueKind::kFloat) << procedure.Name();
    EXPECT_EQ(result.real, 0.0) << procedure.Name();
  }
  int32_t Long(GraphProcedure procedure) {
    const host::StackEntry result = Call(procedure);
    EXPECT_EQ(result.kind, ValueKind::kLong) << procedure.Name();
    return result.integer;
  }

  void SetView(int32_t key, int32_t num = 1, int32_t den = 1, int32_t originX = 0, int32_t originY = 0) {
    // The default scale of 1/1 and origin 0, 0 let a test that cares just about the map's key pass
    // the key alone.
    host_.Push(key).Push(num).Push(den).Push(originX).Push(originY);
    None("MapSetView");
  }
  bool AddWaypoint(std::string_view name, std::string_view comment = "", double lat = 0.0, double lon = 0.0,
                   int16_t symbol = 0, int16_t labelMode = 0) {
    host_.Push(name).Push(comment).Push(lat).Push(lon).Push(symbol).Push(labelMode);
    return Flag("MapAddWaypoint%");
  }
  bool DeleteWaypoint(std::string_view name) {
    host_.Push(name);
    return Flag("MapDeleteWaypoint%");
  }
  void RewindWaypoints(int16_t filter = 0) {
    host_.Push(filter);
    None("MapRewindWaypoints");
  }
  // MapNextWaypointName: the name, or nothing when the cursor did not move.
  std::optional<std::string> NextWaypointName() {
    // The variable starts with a known text so that a false result can also be checked for having
    // left it alone. Each call declares a new variable, so a long walk declares one per step.
    const uint32_t name = host_.DeclareText(14, "unchanged");
    // The address goes over as a plain 32-bit number, unlike the PushRef arguments of
    // NextTrackPoint, which carry the kind of the variable they point to.
    host_.Push(static_cast<int32_t>(name));
    if (!Flag("MapNextWaypointName%")) {
      EXPECT_EQ(host_.Text(name), "unchanged");
      return std::nullopt;
    }
    return host_.Text(name);
  }
  // Every name the waypoint cursor visits with `filter`.
  std::string WalkWaypoints(int16_t filter = 0) {
    // The rewind makes the walk independent of earlier steps, but it also moves the library's
    // cursor: afterwards it is no longer where the test had put it.
    RewindWaypoints(filter);
    // Names are joined with one space, as in "A B C". A leading empty name leaves no trace: ""
    // followed by "A" gives "A", the same as a list with A alone.
    std::string names;
    while (const auto name = NextWaypointName()) names += (names.empty() ? "" : " ") + *name;
    return names;
  }
  void SetWaypointPixel(int32_t x, int32_t y) {
    host_.Push(x).Push(y);
    None("MapSetWaypointPixel");
  }
  void SelectWaypoint(int16_t mode) {
    host_.Push(mode);
    None("MapSelectWaypoint");
  }
  int32_t CountWaypoints(int16_t filter) {
    host_.Push(filter);
    return Long("MapCountWaypoints&");
  }
  bool AddTrackPoint(double lat, double lon, int32_t time = 0, int16_t newSegment = 0) {
    host_.Push(lat).Push(lon).Push(time).Push(newSegment);
    return Flag("MapAddTrackPoint%");
  }
  void RewindTrack(int16_t filter = 0) {
    host_.Push(filter);
    None("MapRewindTrack");
  }
  // Equality compares the doubles exactly, so an expected value must be the very double that the
  // library gives back, with no tolerance for rounding.
  struct TrackPointValues {
    double lat = 0.0, lon = 0.0;
    int32_t time = 0;
    int16_t newSegment = 0;
    bool operator==(const TrackPointValues&) const = default;
  };
  // MapNextTrackPointFull.
  std::optional<TrackPointValues> NextTrackPoint() {
    // Four fresh variables take the results. Their kinds must agree with the kinds given to
    // PushRef below and with the reads after the call.
    const uint32_t lat = host_.DeclareFloat(), lon = host_.DeclareFloat();
    const uint32_t time = host_.DeclareLong(), segment = host_.DeclareWord();
    host_.PushRef(ValueKind::kFloat, lat)
        .PushRef(ValueKind::kFloat, lon)
        .PushRef(ValueKind::kLong, time)
        .PushRef(ValueKind::kWord, segment);
    // On a false result the variables were not filled by a point, so they are not read and their
    // starting values cannot pass for one.
    if (!Flag("MapNextTrackPointFull%")) return std::nullopt;
    return TrackPointValues{host_.Float(lat), host_.Float(lon), host_.Long(time), host_.Word(segment)};
  }
  int32_t CountTrackPoints(int16_t filter) {
    host_.Push(filter);
    return Long("MapCountTrackPoints&");
  }
  void SetTrackPointPixel(int32_t x, int32_t y) {
    host_.Push(x).Push(y);
    None("MapSetTrackPointPixel");
  }
  // The path is one as a program writes it, such as "C:\\track.plt", and not a path of the real
  // file system. The procedures used with it take the file name as their one argument and return a
  // flag.
  bool FileProcedure(GraphProcedure procedure, std::string_view file) {
    host_.Push(file);
    return Flag(procedure);
  }
  bool SaveWaypoints(std::string_view file) { return FileProcedure("MapSaveWaypoints%", file); }
  bool LoadWaypoints(std::string_view file) { return FileProcedure("MapLoadWaypoints%", file); }
  bool SaveTrack(std::string_view file) { return FileProcedure("MapSaveTrack%", file); }
  bool LoadTrack(std::string_view file) { return FileProcedure("MapLoadTrack%", file); }
  bool WaypointsChanged() { return Flag("MapWaypointsChanged%"); }
  bool TrackChanged() { return Flag("MapTrackChanged%"); }

  // The altitude procedures, in metres; nothing for "none" (the variable is then untouched).
  void SetTrackPointAltitude(double metres) {
    host_.Push(metres);
    None("MapSetTrackPointAltitude");
  }
  // Passing no name makes Altitude push the variable's address alone, as this procedure takes no
  // other argument.
  std::optional<double> TrackPointAltitude() { return Altitude("MapTrackPointAltitude%", std::nullopt); }
  bool SetWaypointAltitude(std::string_view name, double metres) {
    host_.Push(name).Push(metres);
    return Flag("MapSetWaypointAltitude%");
  }
  std::optional<double> WaypointAltitude(std::string_view name) {
    return Altitude("MapWaypointAltitude%", name);
  }

  struct WaypointValues {
    std::string name, comment;
    double lat = 0.0, lon = 0.0;
    int16_t symbol = 0, labelMode = 0;
    bool operator==(const WaypointValues&) const = default;
  };
  // MapNextWaypointFull.
  std::optional<WaypointValues> NextWaypointFull() {
    // 14 and 40 are the declared lengths of the name and the comment; NextWaypointName uses the
    // same 14 for a name.
    const uint32_t name = host_.DeclareText(14), comment = host_.DeclareText(40);
    const uint32_t lat = host_.DeclareFloat(), lon = host_.DeclareFloat();
    const uint32_t symbol = host_.DeclareWord(), labelMode = host_.DeclareWord();
    // The two texts are passed as plain addresses and the four numbers as typed references, in the
    // order name, comment, latitude, longitude, symbol, label mode. Changing this order would hand
    // a variable to the wrong parameter.
    host_.Push(static_cast<int32_t>(name))
        .Push(static_cast<int32_t>(comment))
        .PushRef(ValueKind::kFloat, lat)
        .PushRef(ValueKind::kFloat, lon)
        .PushRef(ValueKind::kWord, symbol)
        .PushRef(ValueKind::kWord, labelMode);
    if (!Flag("MapNextWaypointFull%")) return std::nullopt;
    return WaypointValues{host_.Text(name), host_.Text(comment), host_.Float(lat),
                          host_.Float(lon), host_.Word(symbol),  host_.Word(labelMode)};
  }
  std::vector<WaypointValues> AllWaypoints() {
    // Filter 0 starts a walk over the list from its beginning. Like WalkWaypoints, this takes the
    // cursor away from where a test left it, so read the current waypoint before calling it.
    RewindWaypoints(0);
    std::vector<WaypointValues> all;
    while (auto w = NextWaypointFull()) all.push_back(*w);
    return all;
  }
  std::vector<TrackPointValues> AllTrackPoints() {
    // This rewinds the track's cursor, so a current track point chosen earlier is lost.
    RewindTrack(0);
    std::vector<TrackPointValues> all;
    while (auto p = NextTrackPoint()) all.push_back(*p);
    return all;
  }

 private:
  std::optional<double> Altitude(GraphProcedure procedure, std::optional<std::string_view> name) {
    // A recognisable starting value shows whether the procedure wrote to the variable. With a
    // false result it must still be -12345; with a true one whatever the variable holds is
    // returned.
    constexpr double kUntouched = -12345.0;
    const uint32_t altitude = host_.DeclareFloat(kUntouched);
    // The name goes before the reference when there is one. An empty name is still a name and is
    // pushed; just nullopt leaves it out.
    if (name) host_.Push(*name);
    host_.PushRef(ValueKind::kFloat, altitude);
    if (!Flag(procedure)) {
      EXPECT_EQ(host_.Float(altitude), kUntouched);
      return std::nullopt;
    }
    return host_.Float(altitude);
  }

  // The folder is declared before the host, so it exists when the constructor maps it to drive C,
  // and it is destroyed after the host, which may have used files in it until then.
  trailmark::testing::FixtureTree folder_;
  host::HostSession host_;
};

}  // namespace trailmark::graph::testing
