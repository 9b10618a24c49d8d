// The navigator driven by scripted keys, as make run runs it (examples/demo/run-demo.sh, gpssim, oplrun with
// the page served), without a browser: what each key does is read from the line the navigator prints for
// every fix (the view's origin and zoom, the position on the screen) and from the files it saves; the
// receiver that has no fix, is lost and comes back is a gpssim stopped and started again behind one link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/gpssim_process.h"
#include "tests/support/run_command.h"

namespace trailmark::navigator_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BaseEnvironment;
using testing::ReadFile;
using testing::RunCommand;

const fs::path kSource = TRAILMARK_SOURCE_DIR;
const fs::path kBuild = fs::path(TRAILMARK_BIN_DIR).parent_path();
constexpr int kViewWidth = 800;
constexpr int kViewHeight = 440;  // 480 less the status bar

// A fix's line: the time, the position, its map pixel, and where the screen shows it.
struct Fix {
  int second = 0;  // of the day
  double lat = 0, lon = 0;
  int x = 0, y = 0;              // the map pixel (DatWgsToAll)
  int screenX = 0, screenY = 0;  // the position in the map window
  int originX = 0, originY = 0;  // the window pixel of map pixel (0, 0)
  int num = 0, den = 0;          // the zoom
  std::size_t line = 0;          // of the output
};

std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<Fix> Fixes(const std::vector<std::string>& lines) {
  std::vector<Fix> fixes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Fix f;
    int h = 0, m = 0, s = 0;
    char type[8];
    double northing = 0, easting = 0, kmh = 0, trip = 0;
    if (std::sscanf(lines[i].c_str(), "%d:%d:%d %7s %lf %lf %lf %lf %d, %d %lf %lf @%d,%d %d,%d %d/%d", &h,
                    &m, &s, type, &f.lat, &f.lon, &northing, &easting, &f.x, &f.y, &kmh, &trip, &f.screenX,
                    &f.screenY, &f.originX, &f.originY, &f.num, &f.den) == 18) {
      f.second = (h * 60 + m) * 60 + s;
      f.line = i;
      fixes.push_back(f);
    }
  }
  return fixes;
}

// The first line at or after `from` that begins with `prefix`, or lines.size().
std::size_t Find(const std::vector<std::string>& lines, const std::string& prefix, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) return i;
  }
  return lines.size();
}

// Metres between two positions on the sphere of the datums library.
double Distance(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kRadius = 6367444.65712258, kRad = M_PI / 180;
  const double a =
      std::pow(std::sin((lat2 - lat1) * kRad / 2), 2) +
      std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::pow(std::sin((lon2 - lon1) * kRad / 2), 2);
  return 2 * kRadius * std::asin(std::sqrt(a));
}

struct Waypoint {
  std::string name;
  double lat = 0, lon = 0;
};

std::vector<Waypoint> Waypoints(const fs::path& file) {
  std::vector<Waypoint> waypoints;
  const std::vector<std::string> lines = Lines(ReadFile(file));
  for (std::size_t i = 4; i < lines.size(); ++i) {
    std::vector<std::string> fields;
    std::stringstream in(lines[i]);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (fields.size() > 3) waypoints.push_back({fields[1], std::stod(fields[2]), std::stod(fields[3])});
  }
  return waypoints;
}

testing::CommandResult RunNavigator(const fs::path& out, const std::vector<std::string>& options) {
  std::vector<std::string> command{(kSource / "examples/demo/run-demo.sh").string(), kBuild.string(), "--out",
                                   out.string()};
  command.insert(command.end(), options.begin(), options.end());
  return RunCommand(command, BaseEnvironment());
}

// Keys typed while the receiver drives: zoom in and out, move the map and follow again, mark two waypoints
// (one named, one numbered), choose the nearest goal and the next one, and Esc, which saves and ends.
TEST(NavigatorTest, KeysSteerTheDriveAndEscSavesEverything) {
  testing::FixtureTree tree;
  const fs::path out = tree.Path() / "out";
  const auto run = RunNavigator(
      out,
      {"--fixes", "0", "--keys",
       "{Wait 1200}+{Wait 700}-{Wait 700}-{Wait 700}{Left}{Wait 700}{Enter}{Wait 500}MHome{Enter}{Wait 400}"
       "M{Enter}{Wait 400}G{Wait 400}N{Wait 400}{Esc}"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("Watch and steer the drive: http://127.0.0.1:", 0), 0u) << lines[0];
  const std::vector<Fix> fixes = Fixes(lines);
  ASSERT_GE(fixes.size(), 30u) << run.out;

  // Every line's screen position is its map pixel through the view it names.
  for (const Fix& f : fixes) {
    EXPECT_EQ(f.screenX, f.originX + f.x * f.num / f.den) << lines[f.line];
    EXPECT_EQ(f.screenY, f.originY + f.y * f.num / f.den) << lines[f.line];
  }
  // The zooms in the order the keys chose them: 1:1, + 2:1, - 1:1, - 1:2.
  std::vector<std::string> zooms;
  for (const Fix& f : fixes) {
    const std::string zoom = std::to_string(f.num) + "/" + std::to_string(f.den);
    if (zooms.empty() || zooms.back() != zoom) zooms.push_back(zoom);
  }
  EXPECT_EQ(zooms, (std::vector<std::string>{"1/1", "2/1", "1/1", "1/2"}));
  // Left moves the map a quarter of the window to the right and following stops: the origin stays while the
  // position moves on, until Enter puts the position back in the middle of the window.
  std::size_t panned = 0;
  for (std::size_t i = 1; i < fixes.size() && panned == 0; ++i) {
    if (fixes[i].den == 2 && fixes[i - 1].den == 2 &&
        fixes[i].originX == fixes[i - 1].originX + kViewWidth / 4)
      panned = i;
  }
  ASSERT_NE(panned, 0u) << "no line shows the map moved by Left";
  std::size_t followed = panned + 1;
  while (followed < fixes.size() && fixes[followed].originX == fixes[panned].originX &&
         fixes[followed].originY == fixes[panned].originY)
    ++followed;
  EXPECT_GE(followed - panned, 3u) << "the map stood still for too few fixes after Left";
  ASSERT_LT(followed, fixes.size()) << "Enter did not follow again";
  EXPECT_LT(std::abs(fixes[followed].screenX - kViewWidth / 2), kViewHeight / 4 + 2)
      << lines[fixes[followed].line];
  // While following, the position is always well inside the window.
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    if (i >= panned && i < followed) continue;
    EXPECT_GE(fixes[i].screenX, kViewWidth / 4 - 40) << lines[fixes[i].line];
    EXPECT_LT(fixes[i].screenX, kViewWidth * 3 / 4 + 40) << lines[fixes[i].line];
    EXPECT_GE(fixes[i].screenY, kViewHeight / 4 - 40) << lines[fixes[i].line];
    EXPECT_LT(fixes[i].screenY, kViewHeight * 3 / 4 + 40) << lines[fixes[i].line];
  }

  // The two marks are in the saved waypoints, each at a fix's position; the receiver's six too.
  const std::vector<Waypoint> waypoints = Waypoints(out / "waypoints.wpt");
  EXPECT_EQ(waypoints.size(), 8u);
  for (const char* name : {"Home", "1"}) {
    const auto mark =
        std::find_if(waypoints.begin(), waypoints.end(), [&](const Waypoint& w) { return w.name == name; });
    ASSERT_NE(mark, waypoints.end()) << name << " is not in waypoints.wpt";
    const bool atAFix = std::any_of(fixes.begin(), fixes.end(), [&](const Fix& f) {
      return std::abs(f.lat - mark->lat) < 2e-7 && std::abs(f.lon - mark->lon) < 2e-7;
    });
    EXPECT_TRUE(atAFix) << name << " at " << mark->lat << ", " << mark->lon;
    EXPECT_NE(Find(lines, std::string("Marked ") + name + " at "), lines.size()) << run.out;
  }
  // G chose the waypoint nearest to the position of then, N the next farther one.
  const std::size_t nearest = Find(lines, "Goal: ");
  ASSERT_LT(nearest, lines.size()) << run.out;
  const std::size_t next = Find(lines, "Goal: ", nearest + 1);
  ASSERT_LT(next, lines.size()) << run.out;
  const Fix* before = nullptr;
  for (const Fix& f : fixes) {
    if (f.line < nearest) before = &f;
  }
  ASSERT_NE(before, nullptr);
  std::vector<std::pair<double, std::string>> byDistance;
  for (const Waypoint& w : waypoints)
    byDistance.emplace_back(Distance(before->lat, before->lon, w.lat, w.lon), w.name);
  std::sort(byDistance.begin(), byDistance.end());
  EXPECT_EQ(lines[nearest].substr(0, lines[nearest].find(',')), "Goal: " + byDistance[0].second)
      << lines[nearest];
  // The marks were made at the position, so the nearest waypoint may be one of them; N goes one further.
  EXPECT_EQ(lines[next].substr(0, lines[next].find(',')), "Goal: " + byDistance[1].second) << lines[next];

  // Esc saved everything: the track of every fix, and the map screen at 1:2 with its definition.
  EXPECT_NE(Find(lines, std::to_string(fixes.size()) + " fixes,"), lines.size()) << run.out;
  const std::vector<std::string> track = Lines(ReadFile(out / "track.plt"));
  EXPECT_EQ(track.size(), 6 + fixes.size());
  const auto picture = platform::Bitmap::LoadPng(out / "navigate.png");
  ASSERT_EQ(picture->Width(), kViewWidth);
  ASSERT_EQ(picture->Height(), kViewHeight);
  const auto map = platform::Bitmap::LoadPng(kSource / "examples/maps/prague.png");
  const Fix& last = fixes.back();
  ASSERT_EQ(last.den, 2);
  int same = 0, samples = 0;
  for (int y = 3; y < kViewHeight; y += 29) {
    for (int x = 3; x < kViewWidth; x += 31) {
      const int mx = (x - last.originX) * 2, my = (y - last.originY) * 2;
      if (mx < 0 || my < 0 || mx >= 1600 || my >= 1200) continue;
      ++samples;
      same += picture->PixelAt(x, y) == map->PixelAt(mx, my);
    }
  }
  ASSERT_GT(samples, 100);
  // Most samples are the map's pixels at 1:2 (the others lie under the track, a waypoint or the position;
  // the map at another scale or origin matches about half of them, where it is plain).
  EXPECT_GE(same, samples * 8 / 10) << "samples of the map shown at 1:2, of " << samples;
  // Its definition: the map's calibration points carried to the picture (they are even, so exactly).
  const std::string definition = ReadFile(out / "navigate.map");
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1600, 0}, {0, 1200}}) {
    const std::string point =
        "POINT=" + std::to_string(last.originX + x / 2) + ";" + std::to_string(last.originY + y / 2) + ";";
    EXPECT_NE(definition.find(point), std::string::npos) << point << " in\n" << definition;
  }
}

// gpssim behind one link: first without a fix, then stopped and started with one, then stopped and started
// again. The navigator says each state, goes on when the receiver comes back, and starts a new track segment
// after the loss.
TEST(NavigatorTest, NoFixAndALostReceiverShowAndRecover) {
  testing::FixtureTree tree;
  const fs::path link = tree.Path() / "receiver";
  const std::vector<std::string> receiver{
      "--mode",      "nmea",   "--link",
      link.string(), "--path", (kSource / "examples/maps/route.txt").string(),
      "--speed",     "30",     "--time-scale",
      "8",           "--quiet"};
  auto withFix = [&](const char* fix) {
    std::vector<std::string> arguments = receiver;
    arguments.insert(arguments.end(), {"--fix", fix});
    return std::make_unique<testing::GpssimProcess>(arguments);
  };
  auto sim = withFix("none");
  auto navigator = std::async(std::launch::async, [&] {
    return RunNavigator(tree.Path() / "out", {"--protocol", "nmea", "--port", link.string(), "--fixes", "0",
                                              "--patience", "0", "--keys", "{Wait 9000}{Esc}"});
  });
  std::this_thread::sleep_for(2500ms);
  sim->Stop();
  sim = withFix("3d");
  std::this_thread::sleep_for(2500ms);
  sim->Stop();
  std::this_thread::sleep_for(1500ms);
  sim = withFix("3d");
  const auto run = navigator.get();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  const std::size_t noFix =
      Find(lines, "No fix: the receiver on " + link.string() + " is looking for satellites");
  ASSERT_LT(noFix, lines.size()) << run.out;
  const std::vector<Fix> fixes = Fixes(lines);
  ASSERT_FALSE(fixes.empty()) << run.out;
  EXPECT_GT(fixes.front().line, noFix) << "a fix before the receiver had one";
  // Stopping the receiver without a fix loses it too; the loss that counts comes after the first fixes.
  const std::size_t lost =
      Find(lines, "Receiver lost: trying " + link.string() + " again", fixes.front().line);
  ASSERT_LT(lost, lines.size()) << run.out;
  const std::size_t back = Find(lines, "The receiver has a fix again", lost);
  ASSERT_LT(back, lines.size()) << run.out;
  const auto before = std::count_if(fixes.begin(), fixes.end(), [&](const Fix& f) { return f.line < lost; });
  const auto after = std::count_if(fixes.begin(), fixes.end(), [&](const Fix& f) { return f.line > back; });
  EXPECT_GE(before, 4) << run.out;
  EXPECT_GE(after, 4) << run.out;
  // The track: a new segment where the receiver came back (the third field of a point line is the flag).
  const std::vector<std::string> track = Lines(ReadFile(tree.Path() / "out" / "track.plt"));
  ASSERT_EQ(track.size(), 6 + fixes.size());
  int segments = 0;
  for (std::size_t i = 6; i < track.size(); ++i) {
    std::stringstream fields(track[i]);
    std::string field;
    for (int f = 0; f < 3; ++f) std::getline(fields, field, ',');
    segments += field == "1";
  }
  EXPECT_EQ(segments, 2) << ReadFile(tree.Path() / "out" / "track.plt");
}

// A map folder whose tiles are not there (the definition copied without them) is no empty map: the first tile
// that does not load is told, the drive goes on over the gaps, and the end says how many would not load.
TEST(NavigatorTest, TilesThatDoNotLoadAreTold) {
  testing::FixtureTree tree;
  const fs::path map = tree.Path() / "map";
  fs::create_directories(map);
  fs::copy_file(kSource / "examples/maps/prague/map.map", map / "map.map");
  const auto run = RunNavigator(tree.Path() / "out", {"--map", map.string(), "--fixes", "3"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.starts_with("A tile of the map does not load: M:\\tiles\\");
                          }),
            1)
      << run.out;
  EXPECT_EQ(Fixes(lines).size(), 3u) << run.out;
  const std::size_t tiles = Find(lines, "Tiles: 0 loaded, 0 dropped again, ");
  ASSERT_LT(tiles, lines.size()) << run.out;
  EXPECT_TRUE(lines[tiles].ends_with(" would not load.")) << lines[tiles];
}

}  // namespace
}  // namespace trailmark::navigator_test
