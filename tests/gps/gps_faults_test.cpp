// A matrix of receiver faults from the simulator: each call ends with the expected result or error text,
// the port is closed after a failure, and the library works with a sound receiver right afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/gps/gps_session.h"
#include "tests/support/gpssim_process.h"

namespace trailmark::gps {
namespace {

using testing::GpsSession;
using testing::PortHeld;
using trailmark::testing::GpssimProcess;

// DownloadWaypoints requires the receiver to announce exactly this many, so the file and the check
// share the constant.
constexpr int kWaypoints = 20;

std::string WaypointFile() {
  // The lambda runs on the first call, and later calls reuse its path. The process id keeps test
  // processes running side by side apart. The stream is closed when the lambda returns, so the
  // file is complete before a simulator gets its name.
  static const std::string path = [] {
    const auto file =
        std::filesystem::temp_directory_path() / ("gps_faults_" + std::to_string(::getpid()) + ".wpt");
    std::ofstream out(file, std::ios::binary);
    out << "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n";
    // The first line begins 1,WP1,45.01,6.99; the WP numbers are what DownloadWaypoints compares.
    for (int i = 1; i <= kWaypoints; ++i)
      out << i << ",WP" << i << "," << 45.0 + i * 0.01 << "," << 7.0 - i * 0.01 << ",0,1,1,4,0,65535,Point "
          << i << ",0,0,0,-777\r\n";
    return file.string();
  }();
  return path;
}

// Runs a whole download from open to close. Comparing each identifier with its position catches a
// record that was lost, doubled or reordered while the library recovered from a fault, even if the
// calls themselves succeed. A failure returns at once without GpsClose, so the port check in the
// test shows whether the library closed it.
bool DownloadWaypoints(GpsSession& gps) {
  if (!gps.Succeeds("GpsOpen%")) return false;
  int16_t count = 0;
  if (!gps.BeginDownload(1, count) || count != kWaypoints) return false;
  for (int i = 0; i < count; ++i) {
    GpsSession::Waypoint waypoint{};
    if (!gps.ReceiveWaypoint(waypoint)) return false;
    if (waypoint.identifier != "WP" + std::to_string(i + 1)) return false;
  }
  return gps.EndDownload(1) && gps.Succeeds("GpsClose%");
}

// Announces five waypoints and sends five; the loop bound has to match the count given to
// BeginUpload.
bool UploadWaypoints(GpsSession& gps) {
  if (!gps.Succeeds("GpsOpen%") || !gps.BeginUpload(1, 5)) return false;
  for (int i = 0; i < 5; ++i) {
    if (!gps.SendWaypoint("UP" + std::to_string(i), "uploaded", 10.0 + i, 20.0, 1, 0)) return false;
  }
  return gps.EndUpload(1) && gps.Succeeds("GpsClose%");
}

bool ReadFixes(GpsSession& gps) {
  if (!gps.Succeeds("GpsOpen%") || !gps.Succeeds("GpsStartPvt%")) return false;
  GpsSession::Fix fix{};
  for (int i = 0; i < 5; ++i) {
    if (!gps.CallFix("GpsReadPvt%", fix)) return false;
  }
  return gps.Succeeds("GpsStopPvt%") && gps.Succeeds("GpsClose%");
}

// "<failed>" is what GpsSession returns for a call that failed. There is no GpsOpen here, so the
// procedure opens the port itself.
bool ProductName(GpsSession& gps) {
  return gps.ProductName() != "<failed>";
}

// Again without GpsOpen: the five reads rely on the automatic open and close, so a fault can also
// strike while the port is being set up again.
bool NmeaFixes(GpsSession& gps) {
  GpsSession::Fix fix{};
  for (int i = 0; i < 5; ++i) {
    if (!gps.CallFix("GpsPvt%", fix)) return false;
  }
  return true;
}

struct FaultCase {
  const char* name;
  std::vector<std::string> faults;
  std::function<bool(GpsSession&)> action;
  const char* expectedError;  // null: the action succeeds despite the fault
  bool nmea = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FaultCase& fault, std::ostream* out) {
  *out << fault.name;
}

class GpsFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(GpsFaultTest, EndsAsExpectedAndRecovers) {
  const FaultCase& c = GetParam();
  GpsSession gps;
  std::vector<std::string> arguments{"--unpaced", "--quiet",     "--period",
                                     "0.1",       "--waypoints", WaypointFile()};
  if (c.nmea) arguments.insert(arguments.end(), {"--mode", "nmea"});
  arguments.insert(arguments.end(), c.faults.begin(), c.faults.end());
  {
    // The inner scope ends the faulty simulator before the sound one starts. gps lives outside it,
    // so the last download runs in the same session that met the fault.
    GpssimProcess sim(arguments);
    gps.Setup(c.nmea ? 2 : 1, sim.PortName());
    const auto start = std::chrono::steady_clock::now();
    const bool succeeded = c.action(gps);
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.expectedError == nullptr) {
      EXPECT_TRUE(succeeded) << gps.LastError();
      // A fault that was overcome must not have shown the user a message on the way.
      EXPECT_EQ(gps.MessageCount(), 0u);
    } else {
      EXPECT_FALSE(succeeded);
      EXPECT_EQ(gps.LastError(), c.expectedError);
    }
    // Holds on both paths: after success the action or the automatic close has released the port,
    // after an error the library has.
    EXPECT_FALSE(PortHeld(sim.DevicePath()));
    EXPECT_LT(took, std::chrono::seconds(120));
  }
  // The library is not left in a state that spoils the next call.
  GpssimProcess sound({"--unpaced", "--quiet", "--period", "0.1", "--waypoints", WaypointFile()});
  gps.Setup(1, sound.PortName());
  EXPECT_TRUE(DownloadWaypoints(gps)) << gps.LastError();
}

// A null error means that the library has to recover. The outcome depends on the protocol: bad
// checksums are made good in a Garmin download but end an NMEA read with "Invalid checksum". The
// trailing true selects NMEA. The name becomes part of the test's name, so it must be unique and
// consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, GpsFaultTest,
    ::testing::Values(
        FaultCase{"Silence", {"--silent"}, ProductName, "Receive timeout"},
        FaultCase{"GarbageBetweenFrames", {"--garbage", "40"}, DownloadWaypoints, nullptr},
        FaultCase{"BadChecksums", {"--bad-checksum-every", "3"}, DownloadWaypoints, nullptr},
        FaultCase{"NegativeAcknowledgementsOnDownload", {"--nak-every", "3"}, DownloadWaypoints, nullptr},
        FaultCase{"NegativeAcknowledgementsOnUpload", {"--nak-every", "2"}, UploadWaypoints, nullptr},
        FaultCase{"UnrelatedPackets", {"--interleave-every", "2"}, DownloadWaypoints, nullptr},
        FaultCase{"DroppedPvtPackets",
                  {"--bad-checksum-every", "2", "--interleave-every", "3"},
                  ReadFixes,
                  nullptr},
        FaultCase{"DisconnectMidTransfer", {"--disconnect-after", "5"}, DownloadWaypoints, "Send error"},
        FaultCase{"DisconnectMidUpload", {"--disconnect-after", "2"}, UploadWaypoints, "Send error"},
        FaultCase{"BabbleBytes", {"--babble", "bytes"}, ProductName, "Unexpected packet"},
        FaultCase{"BabbleDle", {"--babble", "dle"}, ProductName, "Unexpected packet"},
        // Five frame searches of 4096 bytes at 960 bytes a second: about 21 seconds.
        FaultCase{
            "BabbleAtLineRate", {"--rate", "9600", "--babble", "bytes"}, ProductName, "Unexpected packet"},
        FaultCase{"NmeaSilence", {"--silent"}, NmeaFixes, "Receive timeout", true},
        FaultCase{"NmeaGarbage", {"--garbage", "30"}, NmeaFixes, nullptr, true},
        FaultCase{"NmeaUnrelatedSentences", {"--interleave-every", "1"}, NmeaFixes, nullptr, true},
        FaultCase{"NmeaBadChecksums", {"--bad-checksum-every", "2"}, NmeaFixes, "Invalid checksum", true},
        FaultCase{"NmeaBabble", {"--babble", "bytes"}, NmeaFixes, "Unsupported protocol", true}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return param.param.name; });

// A Garmin program on a receiver set to NMEA, at the line's own pace: "Unexpected packet" as soon as the
// receiver's first whole sentence has come, the product request sent once, and the NMEA protocol then reads
// the same receiver.
TEST(GpsWrongProtocolTest, GarminOnAnNmeaReceiverFailsWithinAFewSeconds) {
  // Without --unpaced, unlike the matrix above, so the time measured below includes the line's
  // real pace.
  GpssimProcess sim({"--mode", "nmea", "--quiet"});
  GpsSession gps;
  gps.Setup(1, sim.PortName());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(gps.Succeeds("GpsOpen%"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(gps.LastError(), "Unexpected packet");
  // Tells this apart from the babble at line rate in the matrix, which takes about 21 seconds to
  // reach the same error text.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(sim.Counts().fromHost, 7);  // DLE, 254, 1, the request byte, the checksum, DLE, ETX
  EXPECT_FALSE(PortHeld(sim.DevicePath()));
  // The same session changes protocol while the simulator keeps running, so nothing of the failed
  // Garmin attempt may disturb the NMEA reader.
  gps.Setup(2, sim.PortName());
  GpsSession::Fix fix{};
  EXPECT_TRUE(gps.CallFix("GpsPvt%", fix)) << gps.LastError();
}

}  // namespace
}  // namespace trailmark::gps
