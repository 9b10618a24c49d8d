// The demo that `make run` shows, end to end: gpssim as the receiver, oplrun with all four libraries, and the
// files it writes, checked with another program (gpsbabel) and against the picture it draws.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "tests/support/data_file.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/gpsd_process.h"
#include "tests/support/gpssim_process.h"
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

int SecondOfDay(const Fix& f) {
  return (f.hour * 60 + f.minute) * 60 + f.second;
}

// "$body*HH" with CR LF.
std::string Sentence(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "*%02X\r\n", sum);
  return "$" + body + checksum;
}

// The names of the files in `folder`, hidden ones included.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Processes that keep one processor busy, as long as the object lives.
class BusyProcessor {
 public:
  BusyProcessor(int cpu, int processes) {
    for (int i = 0; i < processes; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
        std::atomic<unsigned long> turns{0};
        for (;;) turns.fetch_add(1, std::memory_order_relaxed);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyProcessor() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyProcessor(const BusyProcessor&) = delete;
  BusyProcessor& operator=(const BusyProcessor&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// The last processor this test may run on.
int LastProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int cpu = CPU_SETSIZE - 1; cpu > 0; --cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return 0;
}

class DemoTest : public ::testing::Test {
 protected:
  testing::CommandResult Run(const std::vector<std::string>& options) { return RunInto(out_, options); }

  // `prefix` goes before the script (taskset and its options, say).
  static testing::CommandResult RunInto(const fs::path& out, const std::vector<std::string>& options,
                                        const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> command = prefix;
    for (const std::string& part : {(kSource / "examples/demo/run-demo.sh").string(), kBuild.string(),
                                    std::string("--out"), out.string()})
      command.push_back(part);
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
  // The simulated drive: from the start of the road when the program asks for fixes, 30 m/s along it, a fix
  // a second, on whole seconds.
  EXPECT_EQ(SecondOfDay(fixes[0]), 9 * 3600);
  EXPECT_EQ(fixes[0].trip, 0.0);
  for (std::size_t i = 1; i < fixes.size(); ++i) {
    EXPECT_EQ((fixes[i].hour * 60 + fixes[i].minute) * 60 + fixes[i].second,
              (fixes[i - 1].hour * 60 + fixes[i - 1].minute) * 60 + fixes[i - 1].second + 1)
        << "fix " << i;
    EXPECT_NEAR(fixes[i].trip - fixes[i - 1].trip, 30.0, 0.5) << "fix " << i;
  }

  // The picture: the map screen at the end, with the track drawn where the fixes' pixels say. It shows the
  // piece of the map whose corner the definition written beside it tells (its calibration points are the
  // map's, moved by the corner: the zoom is 1:1).
  const auto mapPoints = CalibrationPixels(kSource / "examples/maps/prague/map.map");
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
  ASSERT_EQ(picture->Height(), 440);
  // The map under the drawing is the map's own pixels at the corner.
  int sameAsMap = 0, samples = 0;
  for (int y = 5; y < 440; y += 37) {
    for (int x = 5; x < 800; x += 41, ++samples)
      sameAsMap += picture->PixelAt(x, y) == map->PixelAt(x + left, y + top);
  }
  EXPECT_GE(sameAsMap, samples * 9 / 10) << "of " << samples << " samples";
  // The position is the last fix's pixel: the centre of the red disc.
  const Fix& last = fixes.back();
  EXPECT_EQ(picture->PixelAt(last.x - left, last.y - top), 0xDC0000u) << "the position at the last fix";
  // The map follows the drive, so the fixes of the last minute at least are on the screen. At every fix there
  // that the position's disc does not cover, something is drawn over the map: the track's black line and
  // markers; the map itself has almost no black there.
  int shown = 0, covered = 0, drawn = 0, black = 0, blackOnMap = 0;
  for (const Fix& f : fixes) {
    const int x = f.x - left, y = f.y - top;
    if (x < 3 || y < 3 || x >= 797 || y >= 437) continue;
    ++shown;
    if (std::abs(f.x - last.x) + std::abs(f.y - last.y) <= 12) {
      ++covered;
      continue;
    }
    bool changed = false;
    for (int dy = -2; dy <= 1; ++dy) {
      for (int dx = -2; dx <= 1; ++dx)
        changed = changed || picture->PixelAt(x + dx, y + dy) != map->PixelAt(f.x + dx, f.y + dy);
    }
    drawn += changed;
    black += BlackNear(*picture, x, y);
    blackOnMap += BlackNear(*map, f.x, f.y);
  }
  EXPECT_GE(shown, 60) << "fixes on the last screen";
  EXPECT_EQ(drawn, shown - covered) << "fixes with nothing drawn at their pixel";
  EXPECT_GE(black, drawn * 9 / 10) << "fixes with the track's black at their pixel";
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
  const std::vector<Fix> fixes = FixLines(run.out);
  ASSERT_EQ(fixes.size(), 20u) << run.out;
  // From the start of the road, as with Garmin; the line carries every second's sentences: none is skipped.
  EXPECT_EQ(SecondOfDay(fixes[0]), 9 * 3600);
  for (std::size_t i = 1; i < fixes.size(); ++i)
    EXPECT_EQ(SecondOfDay(fixes[i]), SecondOfDay(fixes[i - 1]) + 1) << "fix " << i;
  EXPECT_NE(run.out.find("Waypoints from D:\\places.wpt: 6"), std::string::npos) << run.out;
  for (const char* file : {"navigate.png", "navigate.map", "track.plt", "waypoints.wpt"})
    EXPECT_TRUE(fs::exists(out_ / file)) << file;
}

// make run PORT=GPSD::...: the receiver that gpsd serves, NMEA without being asked for it, the map's
// waypoints since gpsd relays no waypoints.
TEST_F(DemoTest, TheReceiverThatGpsdServes) {
  if (!testing::GpsdProcess::Available())
    GTEST_FAIL() << testing::GpsdProcess::BinaryPath() << " is missing (make installs it)";
  testing::GpssimProcess sim({"--mode", "nmea", "--path", (kSource / "examples/maps/route.txt").string(),
                              "--speed", "30", "--time", "2026-12-24T09:00:00Z", "--time-scale", "4"});
  testing::GpsdProcess gpsd(sim.DevicePath());
  const auto run = Run({"--port", gpsd.PortName(), "--fixes", "6"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("GPS Error"), std::string::npos) << run.err;
  const std::vector<Fix> fixes = FixLines(run.out);
  ASSERT_EQ(fixes.size(), 6u) << run.out;
  for (std::size_t i = 1; i < fixes.size(); ++i)
    EXPECT_GT(SecondOfDay(fixes[i]), SecondOfDay(fixes[i - 1])) << "fix " << i;
  EXPECT_NE(run.out.find("Waypoints from D:\\places.wpt: 6"), std::string::npos) << run.out;
  for (const char* file : {"navigate.png", "navigate.map", "track.plt", "waypoints.wpt"})
    EXPECT_TRUE(fs::exists(out_ / file)) << file;
}

// The drive starts when the program is ready for it, so runs that start at different speeds (two at once on
// a processor that busy processes share) still get the same fixes, from the start of the road, and draw the
// same picture.
TEST_F(DemoTest, EveryRunDrawsTheSamePicture) {
  const std::string cpu = std::to_string(LastProcessor());
  const BusyProcessor busy(LastProcessor(), 2);
  struct Case {
    const char* protocol;
    const char* fixes;
  };
  const std::vector<Case> cases{{"garmin", "24"}, {"nmea", "12"}};
  std::vector<std::future<testing::CommandResult>> runs;
  for (const Case& c : cases) {
    for (const char* run : {"a", "b"}) {
      runs.push_back(std::async(std::launch::async, [&, c, run] {
        return RunInto(tree_.Path() / (std::string(c.protocol) + run),
                       {"--protocol", c.protocol, "--fixes", c.fixes}, {"taskset", "-c", cpu});
      }));
    }
  }
  std::vector<testing::CommandResult> results;
  for (auto& run : runs) results.push_back(run.get());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const testing::CommandResult& a = results[2 * i];
    const testing::CommandResult& b = results[2 * i + 1];
    const std::string protocol = cases[i].protocol;
    ASSERT_EQ(a.status, 0) << protocol << a.out << a.err;
    ASSERT_EQ(b.status, 0) << protocol << b.out << b.err;
    for (const testing::CommandResult* run : {&a, &b}) {
      const std::vector<Fix> fixes = FixLines(run->out);
      ASSERT_FALSE(fixes.empty()) << protocol << run->out;
      EXPECT_EQ(SecondOfDay(fixes[0]), 9 * 3600) << protocol << run->out;
    }
    const fs::path outA = tree_.Path() / (protocol + "a"), outB = tree_.Path() / (protocol + "b");
    for (const char* file : {"track.plt", "waypoints.wpt", "navigate.map"})
      EXPECT_EQ(ReadFile(outA / file), ReadFile(outB / file)) << protocol << " " << file;
    const auto pictureA = platform::Bitmap::LoadPng(outA / "navigate.png");
    const auto pictureB = platform::Bitmap::LoadPng(outB / "navigate.png");
    int differ = 0;
    for (int y = 0; y < pictureA->Height(); ++y) {
      for (int x = 0; x < pictureA->Width(); ++x)
        differ += pictureA->PixelAt(x, y) != pictureB->PixelAt(x, y);
    }
    EXPECT_EQ(differ, 0) << protocol << ": pixels that differ";
  }
}

// A receiver that is not there, does not answer or has no fix: status 1, a message that names the device, and
// the output folder as it was.
TEST_F(DemoTest, WithoutAReceiverTheRunFailsAndWritesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> receiver;  // gpssim's options; none: no receiver at all
    std::vector<std::string> options;
    const char* message;  // in the output, after the device's name where it has "%s"
  };
  const std::vector<Case> cases{
      {"no such device", {}, {"--port", "/dev/no-such-receiver"}, "no device /dev/no-such-receiver"},
      {"not a serial device", {}, {"--port", "/dev/null"}, "No receiver answers on /dev/null."},
      {"silent Garmin", {"--silent"}, {}, "No receiver answers on %s."},
      {"silent NMEA", {"--mode", "nmea", "--silent"}, {"--protocol", "nmea"}, "No receiver answers on %s."},
      {"NMEA without a fix",
       {"--mode", "nmea", "--unpaced", "--fix", "none", "--time-scale", "100"},
       {"--protocol", "nmea", "--fixes", "1"},
       "The receiver on %s gave no fix in 60 reads."},
  };
  fs::create_directories(out_);
  const std::string before = "the last run's picture";
  std::ofstream(out_ / "navigate.png") << before;
  for (const Case& c : cases) {
    std::unique_ptr<testing::GpssimProcess> sim;
    std::vector<std::string> options = c.options;
    std::string device;
    if (!c.receiver.empty()) {
      sim = std::make_unique<testing::GpssimProcess>(c.receiver);
      device = sim->DevicePath();
      options.insert(options.end(), {"--port", device});
    }
    std::string message = c.message;
    if (const auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, device);
    const auto run = Run(options);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(message), std::string::npos) << c.what << "\n" << run.out << run.err;
    if (!device.empty()) {
      // The script's own last word names the device too.
      EXPECT_NE(run.err.find("run-demo.sh: the navigator stopped before its picture (receiver: " + device),
                std::string::npos)
          << c.what << "\n"
          << run.err;
    }
    EXPECT_EQ(run.out.find("The picture and the files are in"), std::string::npos) << c.what << "\n"
                                                                                   << run.out;
    EXPECT_EQ(Names(out_), std::vector<std::string>{"navigate.png"}) << c.what;
    EXPECT_EQ(ReadFile(out_ / "navigate.png"), before) << c.what;
  }
}

// A receiver that stops part-way is lost: the navigator tries it again until Esc ends the drive, says how
// many fixes it got, and draws and saves them.
TEST_F(DemoTest, AReceiverThatStopsGivesAShorterTrack) {
  std::string capture = "# three seconds on the demo road, then nothing\n";
  for (const char* second : {"090000", "090001", "090002"}) {
    capture +=
        Sentence(std::string("GPRMC,") + second + ".00,A,5003.7834,N,01421.4321,E,58.3,70.0,241226,,,A");
    capture +=
        Sentence(std::string("GPGGA,") + second + ".00,5003.7834,N,01421.4321,E,1,08,0.9,300.0,M,47.0,M,,");
    capture += Sentence("GPGSA,A,3,04,05,09,12,17,24,25,29,,,,,1.8,0.9,1.5");
  }
  const fs::path file = tree_.Write("capture.log", capture);
  // The replay starts when the navigator has the line open, however long it takes to start.
  testing::GpssimProcess sim({"--replay", file.string(), "--period", "0.2", "--wait-for-host"});
  const auto run =
      Run({"--protocol", "nmea", "--fixes", "20", "--port", sim.DevicePath(), "--keys", "{Wait 3000}{Esc}"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::size_t fixes = FixLines(run.out).size();
  EXPECT_GE(fixes, 2u) << run.out;
  EXPECT_LE(fixes, 3u) << run.out;
  EXPECT_NE(run.out.find("The receiver on " + sim.DevicePath() + " gave " + std::to_string(fixes) +
                         " of the 20 fixes."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Names(out_),
            (std::vector<std::string>{"navigate.map", "navigate.png", "track.plt", "waypoints.wpt"}));
}

// The map: a map folder of tiles (the default), a definition whose PATH is one picture, and a raster that
// mapimport imports first (the demo map's picture with a world file and its system). The tiles and the one
// picture are the same pixels, so they draw the same screen; the imported map keeps the pixels and places
// every fix within a pixel of where the demo map does.
TEST_F(DemoTest, TheMapIsAFolderADefinitionOrARasterToImport) {
  const auto folder = RunInto(tree_.Path() / "folder", {"--fixes", "12"});
  ASSERT_EQ(folder.status, 0) << folder.out << folder.err;
  const std::vector<Fix> fixes = FixLines(folder.out);
  ASSERT_EQ(fixes.size(), 12u) << folder.out;
  EXPECT_NE(folder.out.find("Map: Prague SW demo (1600 x 1200 pixels in 35 tiles of 256 x 256,"),
            std::string::npos)
      << folder.out;

  const auto picture = RunInto(tree_.Path() / "picture",
                               {"--fixes", "12", "--map", (kSource / "examples/maps/prague.map").string()});
  ASSERT_EQ(picture.status, 0) << picture.out << picture.err;
  EXPECT_NE(picture.out.find("Map: Prague SW demo (1600 x 1200 pixels in one picture,"), std::string::npos)
      << picture.out;
  const auto fromTiles = platform::Bitmap::LoadPng(tree_.Path() / "folder" / "navigate.png");
  const auto fromPicture = platform::Bitmap::LoadPng(tree_.Path() / "picture" / "navigate.png");
  int differ = 0;
  for (int y = 0; y < fromTiles->Height(); ++y) {
    for (int x = 0; x < fromTiles->Width(); ++x)
      differ += fromTiles->PixelAt(x, y) != fromPicture->PixelAt(x, y);
  }
  EXPECT_EQ(differ, 0) << "pixels that differ between the tiles and the one picture";

  if (!fs::exists(kBuild / "bin" / "mapimport"))
    GTEST_SKIP() << "mapimport is not built here (it needs GDAL)";
  const fs::path raster = tree_.Path() / "raster" / "navigator-test-import.png";
  fs::create_directories(raster.parent_path());
  fs::copy_file(kSource / "examples/maps/prague.png", raster);
  tree_.Write("raster/navigator-test-import.pgw", "5\n0\n0\n-5\n3452002.5\n5551997.5\n");
  tree_.Write(
      "raster/navigator-test-import.prj",
      "+proj=tmerc +lat_0=0 +lon_0=15 +k=1 +x_0=3500000 +y_0=0 +ellps=krass +towgs84=23,-124,-84,0,0,0,0 "
      "+units=m\n");
  const fs::path imported = kBuild / "maps" / "navigator-test-import";
  const auto run = RunInto(tree_.Path() / "imported", {"--fixes", "12", "--map", raster.string()});
  fs::remove_all(imported);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("pixels kept"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Map: navigator-test (1600 x 1200 pixels in 35 tiles of 256 x 256,"),
            std::string::npos)
      << run.out;
  const std::vector<Fix> onImported = FixLines(run.out);
  ASSERT_EQ(onImported.size(), fixes.size()) << run.out;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    EXPECT_LE(std::abs(onImported[i].x - fixes[i].x), 1) << "fix " << i;
    EXPECT_LE(std::abs(onImported[i].y - fixes[i].y), 1) << "fix " << i;
  }
}

// The demo's map files are mapgen's, byte for byte: the map, its definition, the map folder's tiles (which
// join to the same picture), the route, the waypoints and the symbols.
TEST_F(DemoTest, TheDemoMapIsWhatMapgenDraws) {
  const fs::path made = tree_.Path() / "mapgen";
  const auto run =
      RunCommand({(kBuild / "bin" / "mapgen").string(), "--out", made.string()}, BaseEnvironment());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  int compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(made)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), made);
    const fs::path committed = kSource / "examples/maps" / relative;
    ASSERT_TRUE(fs::exists(committed)) << relative << " is not in examples/maps";
    EXPECT_EQ(ReadFile(entry.path()), ReadFile(committed)) << relative << " differs from mapgen's";
    ++compared;
  }
  EXPECT_EQ(compared, 1 + 1 + 1 + 35 + 1 + 1 + 8) << "prague.png, prague.map, prague/map.map, its 35 tiles, "
                                                     "route.txt, places.wpt and the 8 symbols";
  const auto map = platform::Bitmap::LoadPng(kSource / "examples/maps/prague.png");
  int differ = 0;
  for (int row = 0; row < 5; ++row) {
    for (int column = 0; column < 7; ++column) {
      const auto tile =
          platform::Bitmap::LoadPng(kSource / "examples/maps/prague/tiles" /
                                    (std::to_string(column) + "_" + std::to_string(row) + ".png"));
      EXPECT_EQ(tile->Width(), column < 6 ? 256 : 1600 - 6 * 256);
      EXPECT_EQ(tile->Height(), row < 4 ? 256 : 1200 - 4 * 256);
      for (int y = 0; y < tile->Height(); ++y) {
        for (int x = 0; x < tile->Width(); ++x)
          differ += tile->PixelAt(x, y) != map->PixelAt(column * 256 + x, row * 256 + y);
      }
    }
  }
  EXPECT_EQ(differ, 0) << "tile pixels that differ from the map's";
}

TEST_F(DemoTest, CommandLineMistakesAreRefused) {
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--protocol", "sirf"},
                                             {"--fixes", "10000"},
                                             {"--fixes", "many"},
                                             {"--patience", "soon"},
                                             {"--screen-size", "big"},
                                             {"--colour", "red"},
                                             {"--port", "/dev/tty\nS0"}}) {
    const auto run = Run(options);
    EXPECT_EQ(run.status, 2) << options[0] << " " << options[1];
    EXPECT_NE(run.err.find("run-demo.sh:"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace trailmark::demo_test
