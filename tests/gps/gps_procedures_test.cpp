// The 21 gps procedures through the host, against the simulated receiver on a pseudo-terminal: each
// procedure's main path, the automatic open and close, and the "GPS Error" message of each failure.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/gps/garmin_frames.h"
#include "tests/gps/gps_session.h"
#include "tests/support/gpssim_process.h"
#include "tests/support/pseudo_terminal.h"

namespace trailmark::gps {
namespace {

using testing::GpsProcedure;
using testing::GpsSession;
using testing::PortHeld;
using trailmark::testing::GpssimProcess;

// The simulated clock starts here and moves on during a test, so times are compared with a
// tolerance.
constexpr int32_t kStartTime = 1000000000;  // 2001-09-09 01:46:40 UTC

// Arguments for a Garmin receiver standing still at a known place and time. The extra ones go at
// the end, so a test can add its own description, protocols or link.
std::vector<std::string> GarminReceiver(std::vector<std::string> extra = {}) {
  std::vector<std::string> arguments{"--unpaced",  "--quiet", "--start", "48.1173,11.5",
                                     "--altitude", "545",     "--time",  std::to_string(kStartTime),
                                     "--period",   "0.2"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

// GoogleTest builds a new fixture for each test, so no test inherits an open port or a message
// from another. As a member, gps also outlives the simulator that a test declares locally.
class GpsProceduresTest : public ::testing::Test {
 protected:
  GpsSession gps;
};

// Shows who owns the port: after an explicit GpsOpen it stays held across other calls until
// GpsClose. The next tests show the opposite, where a call that opened the port also closes it.
TEST_F(GpsProceduresTest, OpenProductNameAndClose) {
  GpssimProcess sim(GarminReceiver({"--description", "Trail receiver 2.1"}));
  gps.Setup(1, sim.PortName());
  EXPECT_TRUE(gps.Succeeds("GpsOpen%"));
  EXPECT_TRUE(PortHeld(sim.DevicePath()));
  EXPECT_EQ(gps.ProductName(), "Trail receiver 2.1");
  EXPECT_TRUE(PortHeld(sim.DevicePath()));  // opened by GpsOpen, so it stays open
  EXPECT_TRUE(gps.Succeeds("GpsClose%"));
  EXPECT_FALSE(PortHeld(sim.DevicePath()));
  EXPECT_EQ(gps.MessageCount(), 0u);
}

TEST_F(GpsProceduresTest, LongProductNamesAreCutToSixtyFourCharacters) {
  const std::string description(80, 'd');
  GpssimProcess sim(GarminReceiver({"--description", description}));
  gps.Setup(1, sim.PortName());
  EXPECT_EQ(gps.ProductName(), description.substr(0, 64));
}

TEST_F(GpsProceduresTest, ProceduresOpenAndCloseAClosedPortThemselves) {
  GpssimProcess sim(GarminReceiver());
  gps.Setup(1, sim.PortName());
  EXPECT_EQ(gps.ProductName(), "gpssim simulated receiver");
  // No GpsOpen came first, so the call has to leave the port as it found it, closed.
  EXPECT_FALSE(PortHeld(sim.DevicePath()));
  double latitude = 0, longitude = 0;
  ASSERT_TRUE(gps.Position(latitude, longitude));
  EXPECT_NEAR(latitude, 48.1173, 1e-5);
  EXPECT_NEAR(longitude, 11.5, 1e-5);
  EXPECT_FALSE(PortHeld(sim.DevicePath()));
}

TEST_F(GpsProceduresTest, TimePositionAndPvt) {
  GpssimProcess sim(GarminReceiver());
  gps.Setup(1, sim.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%"));
  int32_t time = 0;
  ASSERT_TRUE(gps.Time(time));
  EXPECT_NEAR(time, kStartTime, 120);
  GpsSession::Fix fix{};
  ASSERT_TRUE(gps.CallFix("GpsPvt%", fix));
  EXPECT_EQ(fix.fixName, "3D");
  EXPECT_NEAR(fix.latitude, 48.1173, 1e-5);
  EXPECT_NEAR(fix.longitude, 11.5, 1e-5);
  EXPECT_NEAR(fix.altitude, 545, 0.5);
  EXPECT_NEAR(fix.time, kStartTime, 120);
  // The receiver gets no --speed argument and stands still.
  EXPECT_NEAR(fix.speed, 0, 0.01);
  // gpssim's two-sigma estimates of 6 m and 10 m, as one standard deviation.
  EXPECT_EQ(fix.horizontalError, 3.0);
  EXPECT_EQ(fix.verticalError, 5.0);

  // A stream of fixes.
  ASSERT_TRUE(gps.Succeeds("GpsStartPvt%"));
  int32_t lastTime = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(gps.CallFix("GpsReadPvt%", fix)) << gps.LastError();
    // Equal times are allowed: fixes come every 0.2 seconds but the time is in whole seconds, so
    // several fixes share one value.
    EXPECT_GE(fix.time, lastTime);
    lastTime = fix.time;
  }
  ASSERT_TRUE(gps.Succeeds("GpsStopPvt%"));
  EXPECT_TRUE(gps.Succeeds("GpsClose%"));
  EXPECT_EQ(gps.MessageCount(), 0u);
}

// Across 2038-01-19 03:14:08 UTC, 2^31 seconds after 1970, the times of both protocols go on modulo 2^32
// (from 2147483647 to -2147483648), so that the difference of two fixes taken in 32 bits stays right.
TEST_F(GpsProceduresTest, TimesWrapModulo2To32After2038) {
  constexpr int64_t kStart = 2147483640;  // eight seconds before the moment
  // 1 selects the Garmin protocol and 2 NMEA, as the trace text says.
  for (const int16_t protocol : {1, 2}) {
    SCOPED_TRACE(protocol == 1 ? "Garmin" : "NMEA");
    std::vector<std::string> arguments{"--unpaced", "--quiet", "--time",       std::to_string(kStart),
                                       "--period",  "1",       "--time-scale", "10"};
    if (protocol == 2) arguments.insert(arguments.end(), {"--mode", "nmea"});
    GpssimProcess sim(arguments);
    GpsSession session;
    session.Setup(protocol, sim.PortName());
    ASSERT_TRUE(session.Succeeds("GpsOpen%")) << session.LastError();
    ASSERT_TRUE(session.Succeeds("GpsStartPvt%")) << session.LastError();
    std::vector<int32_t> times;
    // Fixes are one second apart and the wrap lies eight seconds after the start, so twelve reads
    // reach past it, while the first still has to fall before it.
    for (int read = 0; read < 12; ++read) {
      GpsSession::Fix fix{};
      ASSERT_TRUE(session.CallFix("GpsReadPvt%", fix)) << session.LastError();
      times.push_back(fix.time);
    }
    ASSERT_TRUE(session.Succeeds("GpsStopPvt%"));
    int32_t clock = 0;
    ASSERT_TRUE(session.Time(clock)) << session.LastError();
    EXPECT_TRUE(session.Succeeds("GpsClose%"));
    EXPECT_EQ(session.MessageCount(), 0u);

    EXPECT_GE(times.front(), kStart);  // before the moment
    EXPECT_LT(times.back(), 0);        // past it
    // Subtracting as unsigned keeps the step right over the wrap: 0x80000000 - 0x7FFFFFFF is 1.
    // The same subtraction on int32_t would overflow, which is undefined.
    for (std::size_t i = 1; i < times.size(); ++i)
      EXPECT_EQ(static_cast<uint32_t>(times[i]) - static_cast<uint32_t>(times[i - 1]), 1u) << "read " << i;
    // Rebuilds the true time in 64 bits from the unsigned distance to the start. If the last fix
    // reads -2147483645, the distance is 11 and the true time 2147483651; less 2^32 that is the
    // value read.
    const int64_t last = kStart + (static_cast<uint32_t>(times.back()) - static_cast<uint32_t>(kStart));
    EXPECT_EQ(times.back(), static_cast<int32_t>(last - (int64_t{1} << 32)));
    // The receiver's clock (Garmin) or the last RMC (NMEA), by the same rule.
    const uint32_t sinceLastFix = static_cast<uint32_t>(clock) - static_cast<uint32_t>(times.back());
    // The Garmin clock is asked for after the last fix and may be some seconds ahead. If it were
    // behind, the unsigned difference would be huge and fail the limit. For NMEA the answer is the
    // stored time, so it has to match exactly.
    if (protocol == 1) {
      EXPECT_LT(sinceLastFix, 60u);
    } else {
      EXPECT_EQ(sinceLastFix, 0u);
    }
  }
}

// Sends three waypoints and reads the same three back in order, so what comes out shows what the
// D103 record can hold. The count passed to BeginUpload matches the number of records sent.
TEST_F(GpsProceduresTest, WaypointsUploadAndDownload) {
  GpssimProcess sim(GarminReceiver());
  gps.Setup(1, sim.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%"));
  ASSERT_TRUE(gps.BeginUpload(1, 3));
  ASSERT_TRUE(gps.SendWaypoint("HOME", "Front door", 51.5, -0.125, 10, 0));
  // Each value exceeds its field: the identifier is cut to 6 characters, the comment to 40, and
  // symbol 300 keeps its low byte, 44.
  ASSERT_TRUE(gps.SendWaypoint("AVERYLONGIDENTIFIER", std::string(60, 'c'), -33.8583, 151.2, 300, 2));
  // An empty comment, a position of zero and the unknown display 9 in one record.
  ASSERT_TRUE(gps.SendWaypoint("X", "", 0, 0, 0, 9));
  ASSERT_TRUE(gps.EndUpload(1)) << gps.LastError();

  int16_t count = 0;
  ASSERT_TRUE(gps.BeginDownload(1, count));
  ASSERT_EQ(count, 3);
  std::vector<GpsSession::Waypoint> waypoints(3);
  for (auto& waypoint : waypoints) ASSERT_TRUE(gps.ReceiveWaypoint(waypoint)) << gps.LastError();
  ASSERT_TRUE(gps.EndDownload(1));
  EXPECT_TRUE(gps.Succeeds("GpsClose%"));

  EXPECT_EQ(waypoints[0].identifier, "HOME");
  EXPECT_EQ(waypoints[0].comment, "Front door");
  EXPECT_NEAR(waypoints[0].latitude, 51.5, 1e-6);
  EXPECT_NEAR(waypoints[0].longitude, -0.125, 1e-6);
  EXPECT_EQ(waypoints[0].symbol, 10);
  EXPECT_EQ(waypoints[1].identifier, "AVERYL");  // D103 identifiers hold 6 characters
  EXPECT_EQ(waypoints[1].comment, std::string(40, 'c'));
  EXPECT_EQ(waypoints[1].symbol, 300 & 0xFF);
  EXPECT_EQ(waypoints[1].display, 2);
  EXPECT_EQ(waypoints[2].display, 0);  // an unknown display value is sent as 0
  EXPECT_EQ(gps.MessageCount(), 0u);
}

// A route counts its header as a record, so one header and two waypoints make 3 in both
// directions. The header has to be sent and received before the waypoints that belong to it.
TEST_F(GpsProceduresTest, RoutesUploadAndDownload) {
  GpssimProcess sim(GarminReceiver());
  gps.Setup(1, sim.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%"));
  ASSERT_TRUE(gps.BeginUpload(3, 3));
  ASSERT_TRUE(gps.SendRouteHeader(4, "A coastal walk with a long name"));
  ASSERT_TRUE(gps.SendWaypoint("START", "", 50.0, -5.0, 0, 0));
  ASSERT_TRUE(gps.SendWaypoint("END", "", 50.1, -5.1, 0, 0));
  ASSERT_TRUE(gps.EndUpload(3)) << gps.LastError();

  int16_t count = 0;
  ASSERT_TRUE(gps.BeginDownload(3, count));
  ASSERT_EQ(count, 3);
  int16_t number = 0;
  std::string name;
  ASSERT_TRUE(gps.ReceiveRouteHeader(number, name)) << gps.LastError();
  GpsSession::Waypoint first{}, second{};
  ASSERT_TRUE(gps.ReceiveWaypoint(first)) << gps.LastError();
  ASSERT_TRUE(gps.ReceiveWaypoint(second));
  ASSERT_TRUE(gps.EndDownload(3));
  EXPECT_EQ(number, 4);
  // The first 20 characters end in a blank, so 19 are left after the trim.
  EXPECT_EQ(name, "A coastal walk with");  // D201 comments hold 20 characters, trailing blanks dropped
  EXPECT_EQ(first.identifier, "START");
  EXPECT_NEAR(second.longitude, -5.1, 1e-6);
}

// Sends the same three points to a receiver with track headers and to one without, and expects the
// same points back from both. Just the announced number of records differs.
TEST_F(GpsProceduresTest, TrackUploadAndDownload) {
  // With track headers (gpssim's default, A301 D310 D301) the records count includes the header, and the
  // receive after the last point meets the end of the log; without (A300 D300) it holds points only.
  const struct {
    const char* protocols;
    int16_t records;
  } receivers[] = {
      {"P000 L001 A010 A100 D103 A301 D310 D301", 4},
      {"P000 L001 A010 A100 D103 A300 D300", 3},
  };
  for (const auto& receiver : receivers) {
    GpsSession session;
    GpssimProcess sim(GarminReceiver({"--protocols", receiver.protocols}));
    session.Setup(1, sim.PortName());
    ASSERT_TRUE(session.Succeeds("GpsOpen%"));
    // The caller announces points alone, even for the receiver that uses headers.
    ASSERT_TRUE(session.BeginUpload(2, 3));
    ASSERT_TRUE(session.SendTrackPoint(47.0, 8.0, 978307200, 1));
    ASSERT_TRUE(session.SendTrackPoint(47.001, 8.001, 978307260, 0));
    // Flag 5 is as good as 1: a set flag comes back as -1, a clear one as 0.
    ASSERT_TRUE(session.SendTrackPoint(47.002, 8.002, 978307320, 5));
    ASSERT_TRUE(session.EndUpload(2)) << session.LastError();
    int16_t count = 0;
    ASSERT_TRUE(session.BeginDownload(2, count));
    ASSERT_EQ(count, receiver.records) << receiver.protocols;
    std::vector<GpsSession::TrackPoint> points;
    // With headers, count is 4 but three points come, so a fourth receive runs and returns false
    // without a message, which ends the loop. Without headers the size check stops after three,
    // and no receive beyond the log is tried.
    GpsSession::TrackPoint point{};
    while (static_cast<int>(points.size()) < count && session.ReceiveTrackPoint(point))
      points.push_back(point);
    EXPECT_EQ(session.MessageCount(), 0u) << session.LastError();
    ASSERT_EQ(points.size(), 3u) << receiver.protocols;
    EXPECT_TRUE(PortHeld(sim.DevicePath()));  // the end of the log is no failure
    ASSERT_TRUE(session.EndDownload(2)) << session.LastError();
    EXPECT_TRUE(session.Succeeds("GpsClose%"));
    EXPECT_EQ(points[0].newTrack, -1);
    EXPECT_EQ(points[1].newTrack, 0);
    EXPECT_EQ(points[2].newTrack, -1);
    EXPECT_EQ(points[0].time, 978307200);
    EXPECT_EQ(points[2].time, 978307320);
    EXPECT_NEAR(points[1].latitude, 47.001, 1e-6);
    EXPECT_EQ(session.MessageCount(), 0u) << session.LastError();
  }
}

// The protocol list names nothing for tracks or routes, so the library can refuse both types from
// the handshake alone. The packet count at the end proves that no request went out.
TEST_F(GpsProceduresTest, DownloadsTheReceiverCannotGiveAreRefusedBeforeAsking) {
  GpssimProcess sim(GarminReceiver({"--protocols", "P000 L001 A010 A100 D103"}));
  gps.Setup(1, sim.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%"));
  int16_t count = 0;
  for (int16_t type : {2, 3}) {
    // The first failure closes the port, so the second call opens it again and repeats the
    // handshake.
    EXPECT_FALSE(gps.BeginDownload(type, count)) << type;
    EXPECT_EQ(gps.LastError(), "Unsupported protocol") << type;
  }
  // Two handshakes (GpsOpen, then the second call's own after the first failure closed the port) of three
  // packets each, and no command.
  EXPECT_EQ(sim.WaitForStat("packets-from-host", "6"), "6");
}

TEST_F(GpsProceduresTest, PortNamesUpTo255Characters) {
  // A receiver reached through a link of a long path, as /dev/serial/by-id/... names are.
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("gps_port_names_" + std::to_string(::getpid()));
  // Builds a link whose full port name, "COMM::" included, has exactly the wanted length, and
  // reaches the receiver through it.
  for (std::size_t length : {62u, 255u}) {
    std::filesystem::path directory = base;
    // What is used up before any padding directory: the prefix, the base path and the final
    // "/gps".
    const std::size_t fixed =
        std::string("COMM::").size() + base.string().size() + std::string("/gps").size();
    ASSERT_LT(fixed + 2, length);
    std::size_t left = length - fixed;
    while (left > 0) {
      // Each directory costs its name plus one slash. With 100 characters left, a name of 60 takes
      // 61, and one of 38 takes the remaining 39.
      const std::size_t part = std::min<std::size_t>(left - 1, 60);
      directory /= std::string(part, 'd');
      left -= part + 1;
    }
    std::filesystem::create_directories(directory);
    const std::string link = (directory / "gps").string();
    // Guards the arithmetic above: a name of another length would not test the limit.
    ASSERT_EQ(std::string("COMM::").size() + link.size(), length);
    // The simulator puts the link at this path, so the directories have to exist before it starts.
    GpssimProcess sim(GarminReceiver({"--link", link, "--description", "Far away"}));
    gps.Setup(1, "COMM::" + link);
    EXPECT_EQ(gps.ProductName(), "Far away") << length << " " << gps.LastError();
  }
  std::filesystem::remove_all(base);
}

TEST_F(GpsProceduresTest, TurnOff) {
  GpssimProcess sim(GarminReceiver());
  gps.Setup(1, sim.PortName());
  // Called without GpsOpen, so it also covers the automatic open.
  EXPECT_TRUE(gps.Succeeds("GpsTurnOff%")) << gps.LastError();
}

// Runs the fix procedures on an NMEA receiver moving east at 10 m/s, which is why the position is
// compared more loosely than for the Garmin receiver at rest. GpsOpen is not called, so each
// procedure opens the port itself.
TEST_F(GpsProceduresTest, NmeaProtocol) {
  GpssimProcess sim({"--mode", "nmea", "--unpaced", "--quiet", "--start", "-33.8583,151.2", "--altitude",
                     "58", "--speed", "10", "--course", "90", "--time", std::to_string(kStartTime),
                     "--period", "0.2"});
  gps.Setup(2, sim.PortName());
  int32_t time = -1;
  ASSERT_TRUE(gps.Time(time));
  // Asking for the time too early is no failure; it gives 0.
  EXPECT_EQ(time, 0);  // no RMC read yet
  double latitude = 0, longitude = 0;
  ASSERT_TRUE(gps.Position(latitude, longitude)) << gps.LastError();
  EXPECT_NEAR(latitude, -33.8583, 0.01);
  EXPECT_NEAR(longitude, 151.2, 0.01);
  GpsSession::Fix fix{};
  ASSERT_TRUE(gps.CallFix("GpsPvt%", fix)) << gps.LastError();
  EXPECT_EQ(fix.fixName, "3D");
  EXPECT_NEAR(fix.altitude, 58, 0.5);
  EXPECT_NEAR(fix.speed, 10, 0.001);  // 19.438 knots of 1852/3600 m/s
  EXPECT_NEAR(fix.course, M_PI / 2, 0.01);
  // The NMEA fix reports both error estimates as 0, where the Garmin one has values.
  EXPECT_EQ(fix.horizontalError, 0.0);
  EXPECT_EQ(fix.verticalError, 0.0);
  ASSERT_TRUE(gps.Time(time));
  // GpsTime gives the time of the last fix, so that value is kept after the automatic close
  // between the two calls.
  EXPECT_EQ(time, fix.time);
  EXPECT_NEAR(time, kStartTime, 120);

  // The product request belongs to the Garmin protocol. The failed call also has to release the
  // port it opened.
  EXPECT_EQ(gps.ProductName(), "<failed>");
  EXPECT_EQ(gps.LastError(), "Unsupported function");
  EXPECT_FALSE(PortHeld(sim.DevicePath()));
}

// GpsReadPvt and GpsPosition on an NMEA receiver for each kind of fix, with and without GSA: a receiver
// without a fix reads as fix type 0 ("Inv") every call, without an error message, while GpsPosition keeps
// asking for a position.
TEST_F(GpsProceduresTest, NmeaFixKinds) {
  struct Case {
    const char* fix;
    const char* sentences;
    const char* fixName;
    bool hasAltitude;
  };
  // Without GSA a fix has no known dimension and shows as "?", though its altitude still comes
  // through. A 2D fix reports altitude 0. One case puts RMC last, so the result must not depend on
  // the order of the sentences.
  const Case cases[] = {
      {"3d", "RMC,GGA,GSA", "3D", true},        {"2d", "RMC,GGA,GSA", "2D", false},
      {"3d-diff", "GGA,GSA,RMC", "3Dif", true}, {"3d", "RMC,GGA", "?", true},
      {"none", "RMC,GGA,GSA", "Inv", false},    {"none", "RMC,GGA", "Inv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fix) + " " + c.sentences);
    GpssimProcess sim({"--mode", "nmea", "--unpaced", "--quiet", "--start", "-33.8583,151.2", "--altitude",
                       "58", "--speed", "2", "--time", std::to_string(kStartTime), "--period", "0.1", "--fix",
                       c.fix, "--sentences", c.sentences});
    GpsSession session;
    session.Setup(2, sim.PortName());
    ASSERT_TRUE(session.Succeeds("GpsOpen%")) << session.LastError();
    const bool valid = std::string(c.fix) != "none";
    int32_t lastTime = 0;
    // Several reads in a row, because a receiver without a fix has to give the same answer each
    // time and not fail after the first.
    for (int read = 0; read < 4; ++read) {
      GpsSession::Fix fix{};
      ASSERT_TRUE(session.CallFix("GpsReadPvt%", fix)) << session.LastError();
      EXPECT_EQ(fix.fixName, c.fixName);
      // Without a fix the position has to be exactly 0, not a leftover or a value near it.
      EXPECT_EQ(fix.latitude != 0.0, valid);
      EXPECT_NEAR(fix.latitude, valid ? -33.8583 : 0.0, 0.001);
      EXPECT_NEAR(fix.speed, valid ? 2.0 : 0.0, 0.001);
      EXPECT_NEAR(fix.altitude, c.hasAltitude ? 58.0 : 0.0, 0.05);
      // The RMC's time, with a fix or without.
      EXPECT_NEAR(fix.time, kStartTime, 60);
      if (read > 0) {
        EXPECT_GE(fix.time, lastTime);
      }
      lastTime = fix.time;
    }
    // Checked before GpsPosition, which does produce an error for a receiver without a fix.
    EXPECT_EQ(session.MessageCount(), 0u);
    double latitude = 0, longitude = 0;
    EXPECT_EQ(session.Position(latitude, longitude), valid);
    if (!valid) {
      EXPECT_EQ(session.LastError(), "Unsupported protocol");
    }
  }
}

TEST_F(GpsProceduresTest, FailuresShowTheirTextAndClose) {
  GpssimProcess sim(GarminReceiver());
  // A name that is no COMM port fails at the open, and Call returns 0 for it.
  gps.Setup(1, "LPT::1");
  EXPECT_EQ(gps.Call("GpsOpen%"), 0);
  EXPECT_EQ(gps.LastError(), "Error opening port");

  gps.Setup(1, sim.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%"));
  // Opens a track transfer for one record, which makes a waypoint the wrong kind of record for
  // what follows.
  ASSERT_TRUE(gps.BeginUpload(2, 1));
  EXPECT_FALSE(gps.SendWaypoint("A", "", 0, 0, 0, 0));  // a waypoint inside a track upload
  EXPECT_EQ(gps.LastError(), "Invalid call");
  EXPECT_FALSE(PortHeld(sim.DevicePath()));
  EXPECT_EQ(gps.ProductName(), "gpssim simulated receiver");  // opens by itself again

  int16_t count = 0;
  // Types 1 to 3 are waypoints, tracks and routes; 7 is none of them, and the port is closed after
  // the error.
  EXPECT_FALSE(gps.BeginDownload(7, count));
  EXPECT_EQ(gps.LastError(), "Invalid parameter");
  EXPECT_FALSE(PortHeld(sim.DevicePath()));
}

// Protocol 3 changes just the port name, while 1 selects the Garmin protocol anew. A changed name
// takes effect at the next open, so the running connection is not disturbed by it.
TEST_F(GpsProceduresTest, SetupKeepsOrReplacesTheProtocol) {
  GpssimProcess sim(GarminReceiver());
  gps.Setup(1, sim.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%"));
  gps.Setup(3, "COMM::9");  // keeps the protocol and its open port, replaces the name
  EXPECT_TRUE(PortHeld(sim.DevicePath()));
  // Still answered over the connection opened earlier, although the stored name is already
  // COMM::9.
  EXPECT_EQ(gps.ProductName(), "gpssim simulated receiver");
  ASSERT_TRUE(gps.Succeeds("GpsClose%"));
  EXPECT_EQ(gps.ProductName(), "<failed>");  // now opens COMM::9
  EXPECT_EQ(gps.LastError(), "Error opening port");

  gps.Setup(1, sim.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%"));
  gps.Setup(1, sim.PortName());  // selecting again closes first
  EXPECT_FALSE(PortHeld(sim.DevicePath()));

  gps.Setup(1, sim.PortName() + std::string(40, 'x'));  // a name kept whole, of no device
  EXPECT_EQ(gps.Call("GpsOpen%"), 0);
  EXPECT_EQ(gps.LastError(), "Error opening port");
}

TEST_F(GpsProceduresTest, CountsBeyondSixteenBitsWriteTheLowHalf) {
  // Plays a receiver that announces 40000 waypoints.
  trailmark::testing::PseudoTerminal pty;
  using namespace testing;
  // The thread plays the receiver's side while the main thread is blocked in BeginDownload. Its
  // reads take the exact byte counts of the host's packets, so each answer goes out after the
  // matching request. They have time limits, so the thread ends even if the library stops early.
  std::thread receiver([&] {
    pty.Read(7, std::chrono::seconds(20));  // the product request
    pty.Write(Concat({Ack(254), ProductData(1, 1, "Big"), ProtocolArray({"D103"})}));
    pty.Read(14, std::chrono::seconds(20));  // two acknowledgements
    pty.Read(8, std::chrono::seconds(20));   // command 7
    // Acknowledges the command, then announces 40000 records, more than an int16_t can hold.
    pty.Write(Concat({Ack(10), Number16(27, 40000)}));
    pty.ReadUntilQuiet(std::chrono::milliseconds(300), std::chrono::seconds(20));
  });
  gps.Setup(1, pty.PortName());
  int16_t count = 0;
  // EXPECT and not ASSERT: returning here would destroy a thread that has not been joined, which
  // ends the whole process.
  EXPECT_TRUE(gps.BeginDownload(1, count)) << gps.LastError();
  receiver.join();
  // 40000 - 65536 = -25536, the low 16 bits read as a signed number.
  EXPECT_EQ(count, -25536);
}

// Mistakes in the calling program leave with a host error code, unlike receiver failures, which
// return false and show a message. Both kinds are tried: a text too small for the result and a
// procedure number out of range.
TEST_F(GpsProceduresTest, ArgumentFailuresAreHostErrors) {
  gps.Setup(1, "COMM::/dev/null");
  const uint32_t small = gps.Host().DeclareText(10);  // GpsProductName needs room for 64 characters
  // Calls the procedure through the host, without the wrapper of GpsSession, so that the short
  // text reaches it and the Leave can be caught here.
  gps.Host().Push(static_cast<int32_t>(small));
  try {
    gps.Host().Call(GpsProcedure("GpsProductName%"));
    ADD_FAILURE() << "no leave";
  } catch (const Leave& leave) {
    EXPECT_EQ(leave.Code(), error::kArgument);
  }
  // A host error must not also appear as a "GPS Error" message.
  EXPECT_EQ(gps.MessageCount(), 0u);
  // Procedures are numbered from 1, so these are the two values around the lower end and the first
  // one past the upper end.
  for (int32_t number : {0, -1, GpsLibrary::kProcedureCount + 1}) {
    try {
      gps.Host().Call("gps", number);
      ADD_FAILURE() << number;
    } catch (const Leave& leave) {
      EXPECT_EQ(leave.Code(), error::kProcedureNumber) << number;
    }
  }
}

}  // namespace
}  // namespace trailmark::gps
