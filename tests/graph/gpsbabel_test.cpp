// Files move both ways between the library and Debian's gpsbabel, through GPX: GPX written here is turned
// into OziExplorer files by gpsbabel and loaded by the library; files the library saves are turned into GPX
// by gpsbabel and compared with what was saved: names, positions, times, segments and altitudes.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/graph/graph_session.h"
#include "tests/support/gpx.h"
#include "tests/support/run_command.h"

namespace trailmark::graph {
namespace {

namespace fs = std::filesystem;
using testing::GraphSession;

using trailmark::testing::GpxPoint;
using trailmark::testing::GpxTimeText;
using trailmark::testing::ParseGpx;

class GraphWithGpsbabel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (trailmark::testing::RunCommand({"gpsbabel", "-V"}).status != 0) {
      GTEST_SKIP() << "gpsbabel is not installed (make installs it: it is in the Makefile's PACKAGES)";
    }
  }
  // gpsbabel -<kind> -i <from> -f <in> -o <to> -F <out>
  void Convert(char kind, const char* from, const fs::path& in, const char* to, const fs::path& out) {
    const auto run = trailmark::testing::RunCommand(
        {"gpsbabel", std::string("-") + kind, "-i", from, "-f", in.string(), "-o", to, "-F", out.string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
  fs::path File(std::string_view name) const { return graph_.Folder() / name; }

  GraphSession graph_;
};

TEST_F(GraphWithGpsbabel, FilesWrittenByGpsbabelLoad) {
  std::mt19937_64 random(2001);
  std::uniform_real_distribution<double> lat(-80, 80), lon(-179.99, 179.99);
  std::string gpx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"trailmark tests\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  struct Expected {
    std::string name;
    double lat, lon;
    int32_t time;
    std::optional<double> elevation;  // metres
  };
  std::vector<Expected> waypoints;
  for (int i = 0; i < 60; ++i) {
    // Names in an order of their own; every third without a time (gpsbabel then leaves the date empty).
    const std::string name = "P " + std::to_string((i * 37) % 60 + 100);
    const int32_t time = i % 3 == 0 ? 0 : 978307200 + i * 86461 + 7;
    // Every other with an elevation, some below the sea.
    const std::optional<double> elevation =
        i % 2 == 0 ? std::optional<double>(i * 73.219 - 400) : std::nullopt;
    waypoints.push_back({name, lat(random), lon(random), time, elevation});
    char line[320];
    std::snprintf(line, sizeof line,
                  "<wpt lat=\"%.9f\" lon=\"%.9f\">%s%s<name>%s</name><cmt>note %d</cmt></wpt>\n",
                  waypoints.back().lat, waypoints.back().lon,
                  elevation ? ("<ele>" + std::to_string(*elevation) + "</ele>").c_str() : "",
                  time != 0 ? ("<time>" + GpxTimeText(time) + "</time>").c_str() : "", name.c_str(), i);
    gpx += line;
  }
  struct ExpectedPoint {
    double lat, lon;
    int32_t time;
    std::optional<double> elevation;
  };
  std::vector<ExpectedPoint> track;
  gpx += "<trk><name>walk</name>\n";
  for (int segment = 0; segment < 3; ++segment) {
    gpx += "<trkseg>\n";
    for (int i = 0; i < 150; ++i) {
      const int32_t time = 1600000000 + segment * 100000 + i * 7;
      const std::optional<double> elevation =
          i % 4 == 3 ? std::nullopt : std::optional<double>(1500 + std::sin(i / 10.0) * 300);
      track.push_back({lat(random), lon(random), time, elevation});
      char line[200];
      std::snprintf(line, sizeof line, "<trkpt lat=\"%.9f\" lon=\"%.9f\">%s<time>%s</time></trkpt>\n",
                    track.back().lat, track.back().lon,
                    elevation ? ("<ele>" + std::to_string(*elevation) + "</ele>").c_str() : "",
                    GpxTimeText(time).c_str());
      gpx += line;
    }
    gpx += "</trkseg>\n";
  }
  gpx += "</trk>\n</gpx>\n";
  testing::WriteFile(File("in.gpx"), gpx);
  Convert('w', "gpx", File("in.gpx"), "ozi", File("babel.wpt"));
  Convert('t', "gpx", File("in.gpx"), "ozi", File("babel.plt"));

  ASSERT_TRUE(graph_.LoadWaypoints("babel.wpt"));
  std::sort(waypoints.begin(), waypoints.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  const auto loaded = graph_.AllWaypoints();
  ASSERT_EQ(loaded.size(), waypoints.size());
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    EXPECT_EQ(loaded[i].name, waypoints[i].name);
    // gpsbabel writes 6 decimals of the GPX file's 9
    EXPECT_NEAR(loaded[i].lat, waypoints[i].lat, 5.01e-7) << waypoints[i].name;
    EXPECT_NEAR(loaded[i].lon, waypoints[i].lon, 5.01e-7) << waypoints[i].name;
    // gpsbabel writes whole feet.
    const std::optional<double> altitude = graph_.WaypointAltitude(waypoints[i].name);
    ASSERT_EQ(altitude.has_value(), waypoints[i].elevation.has_value()) << waypoints[i].name;
    if (altitude) {
      EXPECT_NEAR(*altitude, *waypoints[i].elevation, 0.5 * 0.3048) << waypoints[i].name;
    }
  }
  // Times come back to the second: saving writes each as its exact date again.
  ASSERT_TRUE(graph_.SaveWaypoints("ours.wpt"));
  const std::string ours = testing::ReadFile(File("ours.wpt"));
  for (const Expected& w : waypoints) {
    char date[32];
    std::snprintf(date, sizeof date, ",%.7f,", w.time * 1.15740740741E-05 + 25569.0);
    EXPECT_NE(ours.find("," + w.name + ","), std::string::npos);
    EXPECT_NE(ours.find(date), std::string::npos) << w.name << " " << w.time;
  }

  ASSERT_TRUE(graph_.LoadTrack("babel.plt"));
  const auto points = graph_.AllTrackPoints();
  ASSERT_EQ(points.size(), track.size());
  graph_.RewindTrack();
  for (std::size_t i = 0; i < points.size(); ++i) {
    // gpsbabel writes tenths of a foot.
    ASSERT_TRUE(graph_.NextTrackPoint());
    const std::optional<double> altitude = graph_.TrackPointAltitude();
    ASSERT_EQ(altitude.has_value(), track[i].elevation.has_value()) << i;
    if (altitude) {
      EXPECT_NEAR(*altitude, *track[i].elevation, 0.05 * 0.3048 + 1e-9) << i;
    }
    EXPECT_NEAR(points[i].lat, track[i].lat, 5.01e-7) << i;
    EXPECT_NEAR(points[i].lon, track[i].lon, 5.01e-7) << i;
    EXPECT_EQ(points[i].time, track[i].time) << i;
    // gpsbabel marks the start of the track, not of each segment
    EXPECT_EQ(points[i].newSegment != 0, i == 0) << i;
  }
}

TEST_F(GraphWithGpsbabel, FilesSavedHereLoadInGpsbabel) {
  std::mt19937_64 random(1970);
  std::uniform_real_distribution<double> lat(-89.9, 89.9), lon(-179.99, 179.99);
  struct Saved {
    std::string name;
    double lat, lon;
  };
  std::vector<Saved> waypoints;
  for (int i = 0; i < 80; ++i) {
    waypoints.push_back({"W" + std::to_string(1000 - i), lat(random), lon(random)});
    ASSERT_TRUE(graph_.AddWaypoint(waypoints.back().name, i % 2 ? "with, a comma" : "plain",
                                   waypoints.back().lat, waypoints.back().lon, static_cast<int16_t>(i % 64),
                                   0));
  }
  graph_.SetView(7);
  graph_.RewindWaypoints();
  while (graph_.NextWaypointName()) graph_.SetWaypointPixel(12, 34);
  std::vector<GraphSession::TrackPointValues> track;
  std::vector<std::optional<double>> altitudes;
  for (int i = 0; i < 400; ++i) {
    const int32_t time = 1234567890 + i * 13;
    track.push_back({lat(random), lon(random), time, static_cast<int16_t>(i % 100 == 0 ? -1 : 0)});
    ASSERT_TRUE(graph_.AddTrackPoint(track.back().lat, track.back().lon, time, track.back().newSegment));
    // The new point is the one after the cursor: the altitudes of a walk, in metres, every fifth point none.
    ASSERT_TRUE(graph_.NextTrackPoint());
    altitudes.push_back(i % 5 == 4 ? std::nullopt : std::optional<double>(-12.25 + i * 11.1));
    if (altitudes.back()) graph_.SetTrackPointAltitude(*altitudes.back());
  }
  ASSERT_TRUE(graph_.SetWaypointAltitude("W1000", 4807.81));
  ASSERT_TRUE(graph_.SaveWaypoints("ours.wpt"));
  ASSERT_TRUE(graph_.SaveTrack("ours.plt"));
  Convert('w', "ozi", File("ours.wpt"), "gpx", File("ours-w.gpx"));
  Convert('t', "ozi", File("ours.plt"), "gpx", File("ours-t.gpx"));

  const auto gpxWaypoints = ParseGpx(testing::ReadFile(File("ours-w.gpx")), "wpt");
  std::sort(waypoints.begin(), waypoints.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  ASSERT_EQ(gpxWaypoints.size(), waypoints.size());
  for (std::size_t i = 0; i < waypoints.size(); ++i) {
    EXPECT_EQ(gpxWaypoints[i].name, waypoints[i].name);
    EXPECT_NEAR(gpxWaypoints[i].lat, waypoints[i].lat, 5e-9) << waypoints[i].name;  // we write 8 decimals
    EXPECT_NEAR(gpxWaypoints[i].lon, waypoints[i].lon, 5e-9) << waypoints[i].name;
    // gpsbabel writes elevations in millimetres.
    if (waypoints[i].name == "W1000") {
      ASSERT_TRUE(gpxWaypoints[i].elevation);
      EXPECT_NEAR(*gpxWaypoints[i].elevation, 4807.81, 5e-4);
    } else {
      EXPECT_FALSE(gpxWaypoints[i].elevation) << waypoints[i].name;
    }
    // Time 0 is 1970-01-01; gpsbabel writes no time for it or that instant.
    if (gpxWaypoints[i].time) {
      EXPECT_NEAR(*gpxWaypoints[i].time, 0.0, 1.0);
    }
  }

  const auto gpxTrack = ParseGpx(testing::ReadFile(File("ours-t.gpx")), "trkpt");
  ASSERT_EQ(gpxTrack.size(), track.size());
  for (std::size_t i = 0; i < track.size(); ++i) {
    EXPECT_NEAR(gpxTrack[i].lat, track[i].lat, 5e-9) << i;
    EXPECT_NEAR(gpxTrack[i].lon, track[i].lon, 5e-9) << i;
    ASSERT_TRUE(gpxTrack[i].time) << i;
    // gpsbabel truncates the date to its milliseconds: within one second.
    EXPECT_NEAR(*gpxTrack[i].time, track[i].time, 1.0) << i;
    EXPECT_EQ(gpxTrack[i].segment, static_cast<int>(i / 100) + 1) << i;
    ASSERT_EQ(gpxTrack[i].elevation.has_value(), altitudes[i].has_value()) << i;
    if (altitudes[i]) {
      EXPECT_NEAR(*gpxTrack[i].elevation, *altitudes[i], 5e-4) << i;
    }
  }
}

}  // namespace
}  // namespace trailmark::graph
