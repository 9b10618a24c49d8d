// The example programs of examples/gps run through oplrun against the simulated receiver.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/data_file.h"
#include "tests/support/gpsd_process.h"
#include "tests/support/gpssim_process.h"
#include "tests/support/run_oplrun.h"

namespace trailmark::gps {
namespace {

namespace fs = std::filesystem;
using trailmark::testing::CommandResult;
using trailmark::testing::GpsdProcess;
using trailmark::testing::GpssimProcess;

// Both roots are absolute or relative exactly as the build and the helper give them; the programs
// come from the examples folder, while the sample waypoint, route and track files belong to the
// tests.
const fs::path kExamples = trailmark::testing::ExamplesDirectory() / "gps";
const fs::path kData = fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "gps" / "data";

// Runs `program` with `port` mapped to `target`, finding the libraries and declaration files where oplrun
// looks by default.
CommandResult RunExample(const std::string& program, const std::string& port, const std::string& target) {
  // The mapping goes to oplrun as one argument, the port name and its target joined by an equals
  // sign, so a program opening COMM::0 reaches the simulator's device path without being edited.
  return trailmark::testing::RunOplrun({"--port", port + "=" + target, (kExamples / program).string()});
}

// With COMM::0 mapped to the simulator's pseudo-terminal.
CommandResult RunExample(const std::string& program, const GpssimProcess& sim) {
  return RunExample(program, "COMM::0", sim.DevicePath());
}

// How often `piece` stands in `text` (overlapping ones too).
std::size_t Occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  // Stepping by one character instead of the length of the piece is what counts overlaps: "aa" is
  // found in "aaa" at 0 and at 1, giving 2.
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

class GpsExamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path oplrun = trailmark::testing::OplrunPath();
    // The skip returns from SetUp and keeps the test body from running, so a build without oplrun
    // reports skipped tests, not failures.
    if (!fs::exists(oplrun)) GTEST_SKIP() << "oplrun is not built (" << oplrun << ")";
  }
  // The extra options follow the defaults, so a caller that names a default again passes it twice:
  // GpsdFixes without a fix sends --period 0.1 and later --period 0.04.
  static std::vector<std::string> Receiver(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--unpaced", "--quiet", "--period", "0.1"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }
};

TEST_F(GpsExamplesTest, ProductName) {
  GpssimProcess sim(Receiver({"--description", "Example receiver"}));
  const CommandResult run = RunExample("product_name.opl", sim);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "Receiver: Example receiver\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(GpsExamplesTest, DownloadPrintsWaypointsRoutesAndTrack) {
  using trailmark::testing::RequireDataFile;
  GpssimProcess sim(Receiver({"--waypoints", RequireDataFile((kData / "sample.wpt").string()), "--routes",
                              RequireDataFile((kData / "sample.rte").string()), "--track",
                              RequireDataFile((kData / "sample.plt").string())}));
  const CommandResult run = RunExample("download.opl", sim);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The record counts include headers: the route's 3 records are one header and two points, the
  // track's 4 are one header and three points. The track times are 864 seconds apart, a hundredth
  // of a day.
  EXPECT_EQ(run.out,
            "Waypoints: 2\n"
            "HOME 51.500000 -0.125000 10 Front door\n"
            "PEAK 46.577100 7.859000 156 Top of the ridge\n"
            "Route records: 3\n"
            "Route 1 Ridge walk\n"
            "  CAMP 46.558200 7.835200\n"
            "  PEAK 46.577100 7.859000\n"
            "Track records: 4\n"
            "New segment\n"
            "46.558200 7.835200 978307200\n"
            "46.565000 7.844000 978308064\n"
            "46.577100 7.859000 978308928\n"
            "Track points: 3\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(GpsExamplesTest, DownloadOfATrackLogWithoutHeaders) {
  // The announced protocol list pairs A300 with D300 and names no track header type, so the same
  // track arrives as 3 records instead of 4. The program still prints "New segment" before the
  // first point.
  GpssimProcess sim(Receiver({"--track", (kData / "sample.plt").string(), "--protocols",
                              "P000 L001 A010 A100 D103 A200 D201 D103 A300 D300"}));
  const CommandResult run = RunExample("download.opl", sim);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Only the track part is compared, since this receiver is given no waypoints or routes.
  EXPECT_NE(run.out.find("Track records: 3\nNew segment\n46.558200 7.835200 978307200\n"
                         "46.565000 7.844000 978308064\n46.577100 7.859000 978308928\nTrack points: 3\n"),
            std::string::npos)
      << run.out;
}

TEST_F(GpsExamplesTest, UploadReachesTheReceiver) {
  // The process id in the folder name keeps test processes running at the same time from sharing
  // saved files.
  const fs::path saved = fs::temp_directory_path() / ("gps_examples_" + std::to_string(::getpid()));
  fs::create_directories(saved);
  {
    GpssimProcess sim(Receiver({"--save-waypoints", (saved / "w.wpt").string(), "--save-routes",
                                (saved / "r.rte").string(), "--save-track", (saved / "t.plt").string()}));
    const CommandResult run = RunExample("upload.opl", sim);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "Waypoints sent: -1\nRoute sent: -1\nTrack sent: -1\n");
    EXPECT_EQ(run.err, "");
    // The simulator is stopped before the saved files are looked for, so the check does not run
    // against a receiver still at work.
    sim.Stop();
  }
  // Only the presence of the three files is checked, not their contents. A failed EXPECT does not
  // leave the test, so the folder is still removed below.
  for (const char* file : {"w.wpt", "r.rte", "t.plt"}) EXPECT_TRUE(fs::exists(saved / file)) << file;
  fs::remove_all(saved);
}

TEST_F(GpsExamplesTest, TenPvtFixes) {
  GpssimProcess sim(Receiver({"--start", "46.5582,7.8352", "--altitude", "1800"}));
  const CommandResult run = RunExample("pvt_fixes.opl", sim);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The space that ends the pattern closes the 0.00 field, so 0.005 would not count as a match.
  EXPECT_EQ(Occurrences(run.out, "3D 46.558200 7.835200 1800.0 0.00 "), 10u) << run.out;
}

TEST_F(GpsExamplesTest, NmeaFixes) {
  GpssimProcess sim(Receiver({"--mode", "nmea", "--start", "-33.8583,151.2", "--altitude", "58"}));
  const CommandResult run = RunExample("nmea_fixes.opl", sim);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Position -33.858300 151.200000\n"), std::string::npos) << run.out;
  // The pattern stops after the altitude, leaving the rest of each fix line free to vary.
  EXPECT_EQ(Occurrences(run.out, "3D -33.858300 151.200000 58.0"), 10u) << run.out;
  EXPECT_NE(run.out.find("Last time "), std::string::npos) << run.out;
}

// The receiver that gpsd serves; the program's "GPSD::" (the local gpsd) is sent to the test's gpsd on its
// free port. Without a fix first, the program says it waits.
TEST_F(GpsExamplesTest, GpsdFixes) {
  // Each round starts its own simulator and gpsd, so the run without a fix cannot see positions
  // left from the first.
  for (const bool withFix : {true, false}) {
    std::vector<std::string> receiver{"--mode", "nmea", "--start", "-33.8583,151.2", "--altitude", "58"};
    // Without a fix the program gives up after 120 reads.
    if (!withFix) receiver.insert(receiver.end(), {"--fix", "none", "--period", "0.04"});
    GpssimProcess sim(Receiver(receiver));
    // gpsd needs the simulator's device path, so it is created second; as the later local it is
    // also destroyed first, before the receiver it reads from.
    GpsdProcess gpsd(sim.DevicePath());
    const CommandResult run = RunExample("gpsd_fixes.opl", "GPSD::", gpsd.PortName());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Occurrences(run.out, "3D -33.858300 151.200000 58.0"), withFix ? 10u : 0u) << run.out;
    // Comparing two truth values checks both directions: the waiting message must appear without a
    // fix and must be absent with one.
    EXPECT_EQ(run.out.find("Waiting for the first fix") != std::string::npos, !withFix) << run.out;
    EXPECT_EQ(run.out.find("GPS Error"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("GPS Error"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace trailmark::gps
