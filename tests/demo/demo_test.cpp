// The demo that `make run` shows, end to end: gpssim as the receiver, oplrun with all four libraries, and the
// files it writes, checked with another program (gpsbabel) and against the picture it draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "tests/support/data_file.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/gpx.h"
#include "tests/support/run_command.h"

namespace trailmark::demo_test {
namespace {

namespace fs = std::filesystem;
using testing::BaseEnvironment;
using testing::ReadFile;
using testing::RunCommand;

const fs::path kSource = TRAILMARK_SOURCE_DIR;
const fs::path kBuild = fs::path(TRAILMARK_BIN_DIR).parent_path();

// One line the program prints per fix.
struct Fix {
  int hour = 0, minute = 0, second = 0;
  double lat = 0, lon = 0, northing = 0, easting = 0;
  int x = 0, y = 0;
  double kmh = 0, trip = 0;
};

std::vector<Fix> FixLines(const std::string& output) {
  std::vector<Fix> fixes;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    Fix f;
    char type[8];
    if (std::sscanf(line.c_str(), "%d:%d:%d %7s %lf %lf %lf %lf %d, %d %lf %lf", &f.hour, &f.minute,
                    &f.second, type, &f.lat, &f.lon, &f.northing, &f.easting, &f.x, &f.y, &f.kmh,
                    &f.trip) == 12) {
      fixes.push_back(f);
    }
  }
  return fixes;
}

// The POINT lines of a map definition file: pixel x and y of each calibration point, in file order.
std::vector<std::pair<int, int>> CalibrationPixels(const fs::path& definition) {
  std::vector<std::pair<int, int>> pixels;
  std::istringstream lines(ReadFile(definition));
  std::string line;
  while (std::getline(lines, line)) {
    int x = 0, y = 0;
    if (std::sscanf(line.c_str(), "POINT=%d;%d;", &x, &y) == 2) pixels.emplace_back(x, y);
  }
  return pixels;
}

bool HasGpsbabel() {
  return RunCommand({"gpsbabel", "-V"}, BaseEnvironment()).status == 0;
}

// gpsbabel -<kind> -i ozi -f <in> -o gpx -F <out>, and the points of <tag> in what it wrote.
std::vector<testing::GpxPoint> ThroughGpsbabel(char kind, const fs::path& in, const char* tag) {
  const fs::path out = in.string() + ".gpx";
  const auto run = RunCommand(
      {"gpsbabel", std::string("-") + kind, "-i", "ozi", "-f", in.string(), "-o", "gpx", "-F", out.string()},
      BaseEnvironment());
  EXPECT_EQ(run.status, 0) << run.err;
  return testing::ParseGpx(ReadFile(out), tag);
}

// Whether a pixel of the 4 x 4 square around `at` (a track marker's ring, a line of the 2 x 2 pen) is black.
bool BlackNear(const platform::Bitmap& picture, int x, int y) {
  for (int dy = -2; dy <= 1; ++dy) {
    for (int dx = -2; dx <= 1; ++dx) {
      if (picture.PixelAt(x + dx, y + dy) == 0x000000) return true;
    }
  }
  return false;
}

class DemoTest : public ::testing::Test {
 protected:
  testing::CommandResult Run(const std::vector<std::string>& options) {
    std::vector<std::string> command{(kSource / "examples/demo/run-demo.sh").string(), kBuild.string(),
                                     "--out", out_.string()};
    command.insert(command.end(), options.begin(), options.end());
    return RunCommand(command, BaseEnvironment());
  }

  testing::FixtureTree tree_;
  fs::path out_ = tree_.Path() / "out";
};

TEST_F(DemoTest, GarminReceiverToPictureAndFiles) {
  const auto run = Run({});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("GPS Error"), std::string::npos) << run.err;
  const std::vector<Fix> fixes = FixLines(run.out);
  ASSERT_EQ(fixes.size(), 120u) << run.out;
  EXPECT_NE(run.out.find("120 fixes,"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Waypoints from the receiver: 6"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Ran on: Linux"), std::string::npos) << run.out;
  // The simulated drive: 30 m/s along the road, a fix a second, on whole seconds.
  for (std::size_t i = 1; i < fixes.size(); ++i) {
    EXPECT_EQ((fixes[i].hour * 60 + fixes[i].minute) * 60 + fixes[i].second,
              (fixes[i - 1].hour * 60 + fixes[i - 1].minute) * 60 + fixes[i - 1].second + 1)
        << "fix " << i;
    EXPECT_NEAR(fixes[i].trip - fixes[i - 1].trip, 30.0, 0.5) << "fix " << i;
  }

  // The picture: the track is drawn where the fixes' pixels say. The picture is the map piece whose corner
  // the definition written beside it tells (its calibration points are the map's, moved by the corner).
  const auto mapPoints = CalibrationPixels(kSource / "examples/maps/prague.map");
  const auto picturePoints = CalibrationPixels(out_ / "navigate.map");
  ASSERT_EQ(mapPoints.size(), 3u);
  ASSERT_EQ(picturePoints.size(), 3u) << ReadFile(out_ / "navigate.map");
  const int left = mapPoints[0].first - picturePoints[0].first,
            top = mapPoints[0].second - picturePoints[0].second;
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(mapPoints[i].first - picturePoints[i].first, left);
    EXPECT_EQ(mapPoints[i].second - picturePoints[i].second, top);
  }
  const auto picture = platform::Bitmap::LoadPng(out_ / "navigate.png");
  const auto map = platform::Bitmap::LoadPng(kSource / "examples/maps/prague.png");
  ASSERT_EQ(picture->Width(), 800);
  ASSERT_EQ(picture->Height(), 600);
  // At every fix something is drawn over the map: the track (black lines and markers) or, over some of the
  // points, the time label of one a little further back; the map itself has almost no black there.
  int drawn = 0, black = 0, blackOnMap = 0;
  for (const Fix& f : fixes) {
    const int x = f.x - left, y = f.y - top;
    bool changed = false;
    for (int dy = -2; dy <= 1; ++dy) {
      for (int dx = -2; dx <= 1; ++dx)
        changed = changed || picture->PixelAt(x + dx, y + dy) != map->PixelAt(f.x + dx, f.y + dy);
    }
    drawn += changed;
    black += BlackNear(*picture, x, y);
    blackOnMap += BlackNear(*map, f.x, f.y);
  }
  EXPECT_EQ(drawn, 120) << "fixes with nothing drawn at their pixel";
  EXPECT_GE(black, 90) << "fixes with the track's black at their pixel";
  EXPECT_LE(blackOnMap, 12) << "fixes where the map itself has black";

  // The files load in another program, with the same points.
  if (!HasGpsbabel())
    GTEST_SKIP() << "gpsbabel is not installed (make installs it: it is in the Makefile's PACKAGES)";
  const auto track = ThroughGpsbabel('t', out_ / "track.plt", "trkpt");
  ASSERT_EQ(track.size(), fixes.size());
  for (std::size_t i = 0; i < track.size(); ++i) {
    EXPECT_NEAR(track[i].lat, fixes[i].lat, 1e-7) << "point " << i;
    EXPECT_NEAR(track[i].lon, fixes[i].lon, 1e-7) << "point " << i;
    ASSERT_TRUE(track[i].time.has_value());
    const long long day = static_cast<long long>(*track[i].time) % 86400;
    EXPECT_EQ(day, (fixes[i].hour * 60 + fixes[i].minute) * 60 + fixes[i].second) << "point " << i;
  }
  const auto waypoints = ThroughGpsbabel('w', out_ / "waypoints.wpt", "wpt");
  ASSERT_EQ(waypoints.size(), 6u);
  for (const auto& w : waypoints) EXPECT_FALSE(w.name.empty());
}

TEST_F(DemoTest, NmeaReceiverWithTheMapsWaypoints) {
  const auto run = Run({"--protocol", "nmea", "--fixes", "20"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(FixLines(run.out).size(), 20u) << run.out;
  EXPECT_NE(run.out.find("Waypoints from M:\\places.wpt: 6"), std::string::npos) << run.out;
  for (const char* file : {"navigate.png", "navigate.map", "track.plt", "waypoints.wpt"})
    EXPECT_TRUE(fs::exists(out_ / file)) << file;
}

TEST_F(DemoTest, CommandLineMistakesAreRefused) {
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"--protocol", "sirf"}, {"--fixes", "0"}, {"--fixes", "many"}, {"--colour", "red"}}) {
    const auto run = Run(options);
    EXPECT_EQ(run.status, 2) << options[0] << " " << options[1];
    EXPECT_NE(run.err.find("run-demo.sh:"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace trailmark::demo_test
