// A load replaces its list whole or not at all, on the library's own functions: the lines come from a reader
// that fails where a disk would fail (a line that cannot be read), which no file on a healthy disk does, or
// hold content that is refused.
// (Memory running out and a real unreadable file are in files_test.cpp, through graph.opx.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/leave.h"
#include "graph/map_definition.h"
#include "graph/ozi_files.h"

namespace trailmark::graph {
namespace {

// The lines of a file, then the end of the file, or a failure with `code` in place of line `failAt` (from
// 1) and every line after it.
class FailingLines final : public LineSource {
 public:
  FailingLines(std::vector<std::string> lines, std::size_t failAt = 0, int32_t code = error::kGeneral)
      : lines_(std::move(lines)), failAt_(failAt), code_(code) {}

  int32_t ReadLine(std::string& line) override {
    line.clear();
    ++read_;
    if (failAt_ != 0 && read_ >= failAt_) return code_;
    if (read_ > lines_.size()) return error::kEof;
    line = lines_[read_ - 1];
    return error::kNone;
  }

 private:
  std::vector<std::string> lines_;
  std::size_t failAt_;
  int32_t code_;
  std::size_t read_ = 0;
};

std::vector<std::string> TrackFile(int points) {
  std::vector<std::string> lines = {"OziExplorer Track Point File Version 2.0",
                                    "WGS 84",
                                    "Altitude is in Feet",
                                    "Reserved 3",
                                    "0,2,16711680,,0",
                                    std::to_string(points)};
  for (int i = 0; i < points; ++i) lines.push_back("46." + std::to_string(i) + ",7.2,0,-777,36892.0");
  return lines;
}

std::vector<std::string> WaypointFile(const std::vector<std::string>& names) {
  std::vector<std::string> lines = {"OziExplorer Waypoint File Version 1.0", "WGS 84", "Reserved 2",
                                    "Reserved 3"};
  for (const std::string& name : names) lines.push_back("1," + name + ",1,2,,0,1,4,0,65535,,0,0");
  return lines;
}

// The old track: three points, the cursor on the second, changed.
void OldTrack(TrackList& track) {
  for (int i = 1; i <= 3; ++i) {
    TrackPoint point;
    point.latitude = i;
    track.Append(point);
  }
  track.Rewind(0);
  track.Next(0);
  track.Next(0);
  track.SetChanged(true);
}

TEST(Loads, AFailedLoadLeavesTheTrackAsItWas) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::size_t failAt;
    bool loaded;
    std::size_t points;  // afterwards
  } cases[] = {
      {"read whole", TrackFile(5), 0, true, 5},
      {"fails in the middle", TrackFile(5), 9, false, 3},
      {"fails at the last line", TrackFile(5), 11, false, 3},
      {"fails in the header", TrackFile(5), 2, false, 3},
      {"fails at line 1", TrackFile(5), 1, false, 3},
      // Refused content leaves the list as it was too.
      {"a line that does not parse",
       {TrackFile(1)[0], "WGS 84", "a", "b", "c", "1", "x,y,z,w,v"},
       0,
       false,
       3},
      {"a wrong header", {"OziExplorer Track Point File", "WGS84"}, 0, false, 3},
  };
  for (const auto& c : cases) {
    TrackList track;
    OldTrack(track);
    FailingLines lines(c.lines, c.failAt);
    std::string why;
    EXPECT_EQ(LoadTrackLines(lines, track, &why), c.loaded) << c.what;
    EXPECT_EQ(track.Size(), c.points) << c.what;
    if (c.points == 3) {
      // Exactly as it was: the points, the cursor and the changed flag.
      EXPECT_EQ(track[0].latitude, 1) << c.what;
      EXPECT_EQ(track[2].latitude, 3) << c.what;
      ASSERT_NE(track.Current(), nullptr) << c.what;
      EXPECT_EQ(track.Current()->latitude, 2) << c.what;
      EXPECT_TRUE(track.Changed()) << c.what;
      if (c.failAt != 0) {
        EXPECT_NE(why.find("cannot be read: failed (-2)"), std::string::npos) << c.what << ": " << why;
      } else {
        EXPECT_FALSE(why.empty()) << c.what;
      }
    } else {
      EXPECT_FALSE(track.Changed()) << c.what;
      EXPECT_EQ(track.Current(), nullptr) << c.what;
      EXPECT_EQ(why.empty(), c.loaded) << c.what << ": " << why;
    }
  }
}

TEST(Loads, AFailedLoadLeavesTheWaypointsAsTheyWere) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::size_t failAt;
    bool loaded;
    std::size_t waypoints;
    std::string why;
  } cases[] = {
      {"read whole", WaypointFile({"B", "A", "C"}), 0, true, 3, ""},
      {"fails in the middle", WaypointFile({"B", "A", "C"}), 6, false, 2, "line 6 cannot be read"},
      {"a name twice", WaypointFile({"B", "A", "C", "A", "B"}), 0, false, 2,
       "line 8: the name \"A\" is already on line 6"},
  };
  for (const auto& c : cases) {
    WaypointList waypoints;
    Waypoint old;
    old.name.Assign("OLD");
    ASSERT_TRUE(waypoints.Add(old));
    old.name.Assign("OLDER");
    ASSERT_TRUE(waypoints.Add(old));
    waypoints.Rewind(0);
    waypoints.Next(0);
    waypoints.SetChanged(true);
    FailingLines lines(c.lines, c.failAt);
    std::string why;
    EXPECT_EQ(LoadWaypointLines(lines, waypoints, &why), c.loaded) << c.what;
    EXPECT_EQ(waypoints.Size(), c.waypoints) << c.what;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    if (c.waypoints == 2) {
      EXPECT_NE(waypoints.Find("OLDER"), nullptr) << c.what;
      ASSERT_NE(waypoints.Current(), nullptr) << c.what;
      EXPECT_EQ(waypoints.Current()->name.View(), "OLD") << c.what;
      EXPECT_TRUE(waypoints.Changed()) << c.what;
    } else {
      EXPECT_FALSE(waypoints.Changed()) << c.what;
    }
  }
}

// A map definition of which a line cannot be read is not read, even when the lines before gave every
// required key: what the unread lines said (its calibration points) is not known.
TEST(Loads, AMapDefinitionWithALineThatCannotBeReadIsNotRead) {
  const std::vector<std::string> lines = {"Trailmark Map Definition File Version 1.0",
                                          "NAME=N",
                                          "PATH=P",
                                          "SIZE=1;2",
                                          "TILE=3;4",
                                          "CALIB=5;6",
                                          "DATUM=D",
                                          "POINT=1;2;3;4",
                                          "POINT=5;6;7;8"};
  for (const std::size_t failAt : {std::size_t{0}, std::size_t{9}, std::size_t{1}}) {
    FailingLines source(lines, failAt);
    MapDefinition definition;
    std::string why;
    EXPECT_EQ(ReadDefinitionLines(source, definition, &why), failAt == 0) << failAt;
    if (failAt != 0) {
      EXPECT_EQ(why, "line " + std::to_string(failAt) + " cannot be read: failed (-2)");
    } else {
      EXPECT_EQ(definition.pointCount, 2);
    }
  }
}

}  // namespace
}  // namespace trailmark::graph
