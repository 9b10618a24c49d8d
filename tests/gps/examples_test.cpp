// The example programs of examples/gps run through oplrun against the simulated receiver.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/data_file.h"
#include "tests/support/gpsd_process.h"
#include "tests/support/gpssim_process.h"

namespace trailmark::gps {
namespace {

namespace fs = std::filesystem;
using trailmark::testing::GpsdProcess;
using trailmark::testing::GpssimProcess;

const fs::path kOplrun = fs::path(TRAILMARK_BIN_DIR) / "oplrun";
const fs::path kExamples = fs::path(TRAILMARK_SOURCE_DIR) / "examples" / "gps";
const fs::path kData = fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "gps" / "data";

struct ProgramRun {
  int status = -1;
  std::string output;
};

// Runs `program` with `port` mapped to `target`; standard output and error.
ProgramRun RunExample(const std::string& program, const std::string& port, const std::string& target) {
  const std::string command =
      kOplrun.string() + " --port " + port + "=" + target + " " + (kExamples / program).string() + " 2>&1";
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// With COMM::0 mapped to the simulator's pseudo-terminal.
ProgramRun RunExample(const std::string& program, const GpssimProcess& sim) {
  return RunExample(program, "COMM::0", sim.DevicePath());
}

class GpsExamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kOplrun)) GTEST_SKIP() << "oplrun is not built (" << kOplrun << ")";
  }
  static std::vector<std::string> Receiver(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--unpaced", "--quiet", "--period", "0.1"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }
};

TEST_F(GpsExamplesTest, ProductName) {
  GpssimProcess sim(Receiver({"--description", "Example receiver"}));
  const ProgramRun run = RunExample("product_name.opl", sim);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "Receiver: Example receiver\n");
}

TEST_F(GpsExamplesTest, DownloadPrintsWaypointsRoutesAndTrack) {
  using trailmark::testing::RequireDataFile;
  GpssimProcess sim(Receiver({"--waypoints", RequireDataFile((kData / "sample.wpt").string()), "--routes",
                              RequireDataFile((kData / "sample.rte").string()), "--track",
                              RequireDataFile((kData / "sample.plt").string())}));
  const ProgramRun run = RunExample("download.opl", sim);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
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
}

TEST_F(GpsExamplesTest, DownloadOfATrackLogWithoutHeaders) {
  GpssimProcess sim(Receiver({"--track", (kData / "sample.plt").string(), "--protocols",
                              "P000 L001 A010 A100 D103 A200 D201 D103 A300 D300"}));
  const ProgramRun run = RunExample("download.opl", sim);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Track records: 3\nNew segment\n46.558200 7.835200 978307200\n"
                            "46.565000 7.844000 978308064\n46.577100 7.859000 978308928\nTrack points: 3\n"),
            std::string::npos)
      << run.output;
}

TEST_F(GpsExamplesTest, UploadReachesTheReceiver) {
  const fs::path saved = fs::temp_directory_path() / ("gps_examples_" + std::to_string(::getpid()));
  fs::create_directories(saved);
  {
    GpssimProcess sim(Receiver({"--save-waypoints", (saved / "w.wpt").string(), "--save-routes",
                                (saved / "r.rte").string(), "--save-track", (saved / "t.plt").string()}));
    const ProgramRun run = RunExample("upload.opl", sim);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "Waypoints sent: -1\nRoute sent: -1\nTrack sent: -1\n");
    sim.Stop();
  }
  for (const char* file : {"w.wpt", "r.rte", "t.plt"}) EXPECT_TRUE(fs::exists(saved / file)) << file;
  fs::remove_all(saved);
}

TEST_F(GpsExamplesTest, TenPvtFixes) {
  GpssimProcess sim(Receiver({"--start", "46.5582,7.8352", "--altitude", "1800"}));
  const ProgramRun run = RunExample("pvt_fixes.opl", sim);
  EXPECT_EQ(run.status, 0) << run.output;
  std::size_t lines = 0;
  for (std::size_t at = run.output.find("3D 46.558200 7.835200 1800.0 0.00 "); at != std::string::npos;
       at = run.output.find("3D 46.558200 7.835200 1800.0 0.00 ", at + 1))
    ++lines;
  EXPECT_EQ(lines, 10u) << run.output;
}

TEST_F(GpsExamplesTest, NmeaFixes) {
  GpssimProcess sim(Receiver({"--mode", "nmea", "--start", "-33.8583,151.2", "--altitude", "58"}));
  const ProgramRun run = RunExample("nmea_fixes.opl", sim);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Position -33.858300 151.200000\n"), std::string::npos) << run.output;
  std::size_t lines = 0;
  for (std::size_t at = run.output.find("3D -33.858300 151.200000 58.0"); at != std::string::npos;
       at = run.output.find("3D -33.858300 151.200000 58.0", at + 1))
    ++lines;
  EXPECT_EQ(lines, 10u) << run.output;
  EXPECT_NE(run.output.find("Last time "), std::string::npos) << run.output;
}

// The receiver that gpsd serves; the program's "GPSD::" (the local gpsd) is sent to the test's gpsd on its
// free port. Without a fix first, the program says it waits.
TEST_F(GpsExamplesTest, GpsdFixes) {
  for (const bool withFix : {true, false}) {
    std::vector<std::string> receiver{"--mode", "nmea", "--start", "-33.8583,151.2", "--altitude", "58"};
    // Without a fix the program gives up after 120 reads.
    if (!withFix) receiver.insert(receiver.end(), {"--fix", "none", "--period", "0.04"});
    GpssimProcess sim(Receiver(receiver));
    GpsdProcess gpsd(sim.DevicePath());
    const ProgramRun run = RunExample("gpsd_fixes.opl", "GPSD::", gpsd.PortName());
    EXPECT_EQ(run.status, 0) << run.output;
    std::size_t lines = 0;
    for (std::size_t at = run.output.find("3D -33.858300 151.200000 58.0"); at != std::string::npos;
         at = run.output.find("3D -33.858300 151.200000 58.0", at + 1))
      ++lines;
    EXPECT_EQ(lines, withFix ? 10u : 0u) << run.output;
    EXPECT_EQ(run.output.find("Waiting for the first fix") != std::string::npos, !withFix) << run.output;
    EXPECT_EQ(run.output.find("GPS Error"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace trailmark::gps
