// gpssim with Debian's gpsbabel as the host: a real Garmin client downloads the track log (A301: a D310
// header, D301 points with altitude), the waypoints and the routes, and uploads a track log.
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gpssim/test_host.h"
#include "tests/support/gpssim_process.h"
#include "tests/support/run_command.h"

namespace trailmark::gpssim_test {
namespace {

using testing::CommandResult;
using testing::GpssimProcess;
using testing::RunCommand;

// An absolute path, because the fixture's skip check tests this very file with access(), which
// does no PATH search.
const char kGpsbabel[] = "/usr/bin/gpsbabel";

// gpsbabel with `arguments`, bounded in time; its exit status and everything it printed.
CommandResult Gpsbabel(std::vector<std::string> arguments) {
  // The prefix goes in front of the caller's options, so the command becomes "timeout 120
  // /usr/bin/gpsbabel ...". A transfer that hangs is ended after 120 seconds with a non-zero
  // status, which the callers' ASSERT_EQ on status turns into a failure.
  arguments.insert(arguments.begin(), {"timeout", "120", kGpsbabel});
  return RunCommand(arguments);
}

// The rows of a unicsv file after its title row, split at commas.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  // The title row is read and dropped; empty text leaves the loop below nothing to read and gives
  // no rows.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Splits at each comma and takes no account of quotes, so a quoted field must hold no comma,
    // and the quotes stay in the result. The last field is stored even when it is empty: "a,,b,"
    // gives "a", "", "b" and "".
    for (;;) {
      const std::size_t comma = line.find(',', start);
      fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

// Tests that need the real gpsbabel. GoogleTest builds a new fixture for each test, so each has
// its own TempDir for input and output files.
class GpsbabelTest : public ::testing::Test {
 protected:
  // A skip raised here also keeps the test body from running, so a machine without gpsbabel
  // reports the tests as skipped, not failed.
  void SetUp() override {
    if (access(kGpsbabel, X_OK) != 0)
      GTEST_SKIP() << kGpsbabel << " is not installed (Debian package gpsbabel)";
  }
  TempDir dir;
};

TEST_F(GpsbabelTest, DownloadsTheTrackLogWithAltitudes) {
  // Altitudes are in feet and the last column is a date in days, where 36892.0 is midnight on
  // 2001-01-01. A step of 0.01 day is 864 seconds, hence the expected times 00:14:24 and 00:28:48.
  dir.Write("in.plt",
            "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n"
            "0,2,255,Ridge,0,0,2,8421376\r\n3\r\n"
            "46.558200,7.835200,1,1500,36892.0\r\n"
            "46.565000,7.844000,0,1600,36892.01\r\n"
            "46.577100,7.859000,0,1700,36892.02\r\n");
  GpssimProcess sim({"--unpaced", "--quiet", "--track", dir.File("in.plt")});
  const CommandResult run =
      Gpsbabel({"-t", "-i", "garmin", "-f", sim.DevicePath(), "-o", "unicsv", "-F", dir.File("out.csv")});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const auto rows = CsvRows(ReadFile(dir.File("out.csv")));
  ASSERT_EQ(rows.size(), 3u) << ReadFile(dir.File("out.csv"));
  // The CSV altitudes are in metres, so the feet of the input are converted here: 1500 * 0.3048 =
  // 457.2.
  const struct {
    double latitude, longitude, metres;
    const char* time;
  } wanted[] = {{46.5582, 7.8352, 1500 * 0.3048, "00:00:00"},
                {46.565, 7.844, 1600 * 0.3048, "00:14:24"},
                {46.5771, 7.859, 1700 * 0.3048, "00:28:48"}};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(rows[i].size(), 6u);  // No, Latitude, Longitude, Altitude, Date, Time
    // Garmin positions are whole semicircles of 180/2^31 degrees, about 8.4e-8, so the rounding on
    // the wire stays well inside 1e-6.
    EXPECT_NEAR(std::stod(rows[i][1]), wanted[i].latitude, 1e-6);
    EXPECT_NEAR(std::stod(rows[i][2]), wanted[i].longitude, 1e-6);
    EXPECT_NEAR(std::stod(rows[i][3]), wanted[i].metres, 0.1);
    EXPECT_EQ(rows[i][4], "2001/01/01");
    EXPECT_EQ(rows[i][5], wanted[i].time);
  }
  EXPECT_EQ(sim.WaitForStat("downloads-completed", "1"), "1");
}

TEST_F(GpsbabelTest, DownloadsWaypointsAndRoutes) {
  const std::string data = std::string(TRAILMARK_SOURCE_DIR) + "/tests/gps/data/";
  // One simulator serves both gpsbabel runs below, so its download count goes on from the first to
  // the second and ends at 2.
  GpssimProcess sim(
      {"--unpaced", "--quiet", "--waypoints", data + "sample.wpt", "--routes", data + "sample.rte"});
  const CommandResult waypoints =
      Gpsbabel({"-w", "-i", "garmin", "-f", sim.DevicePath(), "-o", "unicsv", "-F", dir.File("w.csv")});
  ASSERT_EQ(waypoints.status, 0) << waypoints.out << waypoints.err;
  const auto rows = CsvRows(ReadFile(dir.File("w.csv")));
  ASSERT_EQ(rows.size(), 2u);
  // The quotes belong to the expected text because CsvRows leaves them in the field.
  EXPECT_EQ(rows[0][3], "\"HOME\"");
  EXPECT_EQ(rows[0][4], "\"Front door\"");
  EXPECT_NEAR(std::stod(rows[1][1]), 46.5771, 1e-6);

  const CommandResult routes =
      Gpsbabel({"-r", "-i", "garmin", "-f", sim.DevicePath(), "-o", "gpx", "-F", dir.File("r.gpx")});
  ASSERT_EQ(routes.status, 0) << routes.out << routes.err;
  const std::string gpx = ReadFile(dir.File("r.gpx"));
  // The closing tag is left out of the search, so these checks hold for a name that merely begins
  // with the text.
  EXPECT_NE(gpx.find("<name>Ridge walk"), std::string::npos) << gpx;
  EXPECT_NE(gpx.find("<name>CAMP"), std::string::npos) << gpx;
  EXPECT_NE(gpx.find("<name>PEAK"), std::string::npos) << gpx;
  EXPECT_EQ(sim.WaitForStat("downloads-completed", "2"), "2");
}

TEST_F(GpsbabelTest, UploadsATrackLogWithHeaders) {
  // Two segments, of two points and one point, so that the saved log must mark a new segment at
  // the first and third points but not at the second.
  dir.Write("in.gpx",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
            "<trk><name>UPHILL</name>\n"
            "<trkseg>\n"
            "<trkpt lat=\"46.1\" lon=\"7.1\"><ele>1000</ele><time>2001-01-01T00:00:00Z</time></trkpt>\n"
            "<trkpt lat=\"46.2\" lon=\"7.2\"><ele>1100.5</ele><time>2001-01-01T00:01:00Z</time></trkpt>\n"
            "</trkseg>\n"
            "<trkseg>\n"
            "<trkpt lat=\"46.3\" lon=\"7.3\"><ele>1200</ele><time>2001-01-01T00:02:00Z</time></trkpt>\n"
            "</trkseg>\n"
            "</trk>\n"
            "</gpx>\n");
  GpssimProcess sim({"--unpaced", "--quiet", "--save-track", dir.File("out.plt")});
  const CommandResult run =
      Gpsbabel({"-t", "-i", "gpx", "-f", dir.File("in.gpx"), "-o", "garmin", "-F", sim.DevicePath()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(sim.WaitForStat("uploads-completed", "1"), "1");
  // The simulator is stopped before out.plt is read, so it can no longer be writing the file.
  sim.Stop();
  const std::string saved = ReadFile(dir.File("out.plt"));
  std::istringstream lines(saved);
  std::vector<std::string> all;
  // Cuts each line at its CR; without one, find gives npos and substr keeps the whole line.
  for (std::string line; std::getline(lines, line);) all.push_back(line.substr(0, line.find('\r')));
  // Six header lines and three points. The fifth line carries the track name from the upload and
  // the sixth the number of points.
  ASSERT_EQ(all.size(), 9u) << saved;
  EXPECT_EQ(all[4], "0,2,255,UPHILL,0,0,2,8421376");
  EXPECT_EQ(all[5], "3");
  // The positions show the rounding to semicircles: 46.1 degrees is 549994423.18 of them, sent as
  // 549994423, which reads back as 46.09999998. Elevations go from metres to feet, so 1000 becomes
  // about 3280.84.
  const struct {
    const char* start;  // latitude, longitude and new segment
    double feet;
    const char* clock;
  } wanted[] = {{"46.09999998,7.09999996,1,", 1000 / 0.3048, "00:00:00"},
                {"46.20000003,7.20000001,0,", 1100.5 / 0.3048, "00:01:00"},
                {"46.29999999,7.29999997,1,", 1200 / 0.3048, "00:02:00"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string& line = all[6 + i];
    EXPECT_TRUE(line.starts_with(wanted[i].start)) << line;
    // The altitude starts right after the fixed prefix, and stod stops at the comma that follows
    // it, so no further splitting is needed.
    const std::size_t altitude = std::string(wanted[i].start).size();
    EXPECT_NEAR(std::stod(line.substr(altitude)), wanted[i].feet, 0.1) << line;
    EXPECT_TRUE(line.ends_with(std::string("01-Jan-01,") + wanted[i].clock)) << line;
  }
}

}  // namespace
}  // namespace trailmark::gpssim_test
