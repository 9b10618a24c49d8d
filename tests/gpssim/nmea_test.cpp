// gpssim in NMEA mode and replaying captures.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/gpssim/test_host.h"
#include "tests/support/data_file.h"
#include "tests/support/gpssim_process.h"

namespace trailmark::gpssim_test {
namespace {

using testing::GpssimProcess;

// True when the line is "$body*HH\r\n" with HH the exclusive-or of the body in capitals.
bool ChecksumOk(const std::string& line) {
  // Six characters is the least possible, "$*HH\r\n" with an empty body.
  if (line.size() < 6 || line[0] != '$' || !line.ends_with("\r\n")) return false;
  const auto star = line.rfind('*');
  // The star must be followed by exactly two digits, CR and LF, five characters with the star
  // itself. In "$A*41\r\n" it stands at 2 and the size is 7.
  if (star == std::string::npos || star + 5 != line.size()) return false;
  unsigned sum = 0;
  // The sum leaves out both '$' and '*'. The cast keeps a byte of 0x80 or more from being
  // sign-extended, which would set bits above the low eight and spoil the two digits.
  for (size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", sum);
  return line.compare(star + 1, 2, digits) == 0;
}

// Splits a sentence at its commas after cutting off the star, checksum and line end. Field 0 is
// the type with its '$'. Empty fields in the middle are kept, but an empty last one is lost, as
// getline finds nothing after the final comma: "a,,b," gives three fields. Callers must allow for
// that when they index near the end.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line.substr(0, line.find('*')));
  std::string field;
  while (std::getline(stream, field, ',')) fields.push_back(field);
  return fields;
}

// The lines a replay is expected to send: comment lines starting with '#' and empty lines are left
// out, and each remaining line ends in CR LF whatever the file had.
std::vector<std::string> CaptureLines(const std::string& name) {
  std::ifstream file(trailmark::testing::RequireDataFile(std::string(TRAILMARK_CAPTURES_DIR) + "/" + name));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // some captures kept the receiver's CR
    if (!line.empty() && line[0] != '#') lines.push_back(line + "\r\n");
  }
  return lines;
}

TEST(GpssimNmeaTest, SentencesCarryValidChecksumsAndTheScriptedFix) {
  GpssimProcess sim({"--mode", "nmea", "--unpaced", "--period", "0.2", "--start", "-33.858333,151.2",
                     "--altitude", "58.5", "--speed", "10", "--course", "45", "--time",
                     "1994-03-23T12:35:19Z"});
  // Declared after the simulator, whose device path it needs, and therefore destroyed before it.
  TestHost host(sim.DevicePath());
  int rmc = 0, gga = 0, gsa = 0;
  // Nine sentences are three epochs of RMC, GGA and GSA, which the counts at the end confirm
  // without fixing the order within an epoch.
  for (int i = 0; i < 9; ++i) {
    const std::string line = host.ReadLine();
    ASSERT_TRUE(ChecksumOk(line)) << line;
    const auto f = Fields(line);
    if (f[0] == "$GPRMC") {
      ++rmc;
      ASSERT_GE(f.size(), 10u);
      EXPECT_EQ(f[2], "A");
      // Degrees and minutes run together: 0.858333 * 60 = 51.49998, so 33 degrees gives "3351."
      // and the sign moves to the S field. Only the whole minutes are compared.
      EXPECT_TRUE(f[3].starts_with("3351.")) << f[3];
      EXPECT_EQ(f[4], "S");
      EXPECT_TRUE(f[5].starts_with("15112.")) << f[5];
      EXPECT_EQ(f[6], "E");
      EXPECT_EQ(f[7], "19.438");  // 10 m/s in knots, to three decimals
      EXPECT_EQ(f[8], "45.0");
      EXPECT_EQ(f[9], "230394");
      // Only hours and minutes are compared, since the seconds move on by 0.2 with each epoch.
      EXPECT_TRUE(f[1].starts_with("1235")) << f[1];
    } else if (f[0] == "$GPGGA") {
      ++gga;
      ASSERT_GE(f.size(), 10u);
      EXPECT_EQ(f[6], "1");
      EXPECT_EQ(f[9], "58.5");
    } else if (f[0] == "$GPGSA") {
      ++gsa;
      EXPECT_EQ(f[2], "3");
    }
  }
  EXPECT_EQ(rmc, 3);
  EXPECT_EQ(gga, 3);
  EXPECT_EQ(gsa, 3);
}

TEST(GpssimNmeaTest, NoFixSendsEmptyPositions) {
  // The sentences are read below in the order given here, one line each.
  GpssimProcess sim({"--mode", "nmea", "--unpaced", "--fix", "none", "--sentences", "RMC,GGA,GSA"});
  TestHost host(sim.DevicePath());
  const auto rmc = Fields(host.ReadLine());
  EXPECT_EQ(rmc[0], "$GPRMC");
  // V marks the data as not valid; GGA says the same with quality 0 and GSA with mode 1.
  EXPECT_EQ(rmc[2], "V");
  EXPECT_EQ(rmc[3], "");
  const auto gga = Fields(host.ReadLine());
  EXPECT_EQ(gga[6], "0");
  const auto gsa = Fields(host.ReadLine());
  EXPECT_EQ(gsa[2], "1");
}

// Epoch n carries the start time plus n periods exactly: whole seconds with a whole start and a period of a
// second, as real receivers send, and the same grid at other periods.
TEST(GpssimNmeaTest, TimesFallOnTheEpochGrid) {
  GpssimProcess sim({"--mode", "nmea", "--unpaced", "--period", "0.25", "--sentences", "RMC,GGA", "--time",
                     "1994-03-23T12:35:59Z"});
  TestHost host(sim.DevicePath());
  // The start is one second before a full minute, so the fifth epoch, 59 + 4 * 0.25 = 60 seconds,
  // also checks the carry into the minutes.
  const std::vector<std::string> expected{"123559.00", "123559.25", "123559.50", "123559.75", "123600.00"};
  for (const std::string& time : expected) {
    const auto rmc = Fields(host.ReadLine());
    const auto gga = Fields(host.ReadLine());
    ASSERT_EQ(rmc[0], "$GPRMC");
    EXPECT_EQ(rmc[1], time);
    EXPECT_EQ(gga[1], time);
  }
}

// GGA's count of satellites used, GSA's list of them and GSV's satellites in view tell one story, for every
// kind of fix; without a 3-D fix GGA has no altitude.
TEST(GpssimNmeaTest, SatelliteCountsAgree) {
  // What one --fix value must give: the number of satellites used and whether GGA has an altitude.
  // The differential kinds expect the same as their plain ones.
  struct Case {
    const char* fix;
    int used;
    bool altitude;
  };
  for (const Case& c : {Case{"none", 0, false}, Case{"2d", 3, false}, Case{"3d", 8, true},
                        Case{"2d-diff", 3, false}, Case{"3d-diff", 8, true}}) {
    GpssimProcess sim({"--mode", "nmea", "--unpaced", "--fix", c.fix, "--sentences", "GGA,GSA,GSV"});
    TestHost host(sim.DevicePath());
    const auto gga = Fields(host.ReadLine());
    const auto gsa = Fields(host.ReadLine());
    ASSERT_EQ(gga[0], "$GPGGA") << c.fix;
    ASSERT_EQ(gsa[0], "$GPGSA") << c.fix;
    ASSERT_GE(gga.size(), 10u) << c.fix;
    EXPECT_EQ(std::stoi(gga[7]), c.used) << c.fix;
    EXPECT_EQ(!gga[9].empty(), c.altitude) << c.fix << ": altitude \"" << gga[9] << "\"";
    std::vector<std::string> used;
    // Fields 3 to 14 of GSA are twelve slots for satellite numbers, and unused slots are empty.
    // The check on size is needed because Fields drops an empty last field.
    for (std::size_t i = 3; i < 15 && i < gsa.size(); ++i) {
      if (!gsa[i].empty()) used.push_back(gsa[i]);
    }
    EXPECT_EQ(static_cast<int>(used.size()), c.used) << c.fix;
    // GSV: every satellite in view once, the ones used with a signal.
    int inView = -1, listed = 0, sentences = 1;
    std::vector<std::string> withSignal;
    for (int sentence = 1; sentence <= sentences; ++sentence) {
      const auto gsv = Fields(host.ReadLine());
      ASSERT_EQ(gsv[0], "$GPGSV") << c.fix;
      sentences = std::stoi(gsv[1]);
      EXPECT_EQ(std::stoi(gsv[2]), sentence) << c.fix;
      inView = std::stoi(gsv[3]);
      // Each satellite takes four fields: number, elevation, azimuth and signal. If the last
      // signal is empty, Fields drops it and the group has three, which the + 1 still accepts.
      // With one such satellite the size is 7: at i = 4, 7 < 8 counts it, while the inner test 7 <
      // 7 fails and it is not taken as having a signal.
      for (std::size_t i = 4; i + 3 < gsv.size() + 1; i += 4) {
        ++listed;
        if (i + 3 < gsv.size() && !gsv[i + 3].empty()) withSignal.push_back(gsv[i]);
      }
    }
    EXPECT_EQ(listed, inView) << c.fix;
    EXPECT_GE(inView, c.used) << c.fix;
    // Comparing vectors requires the same satellites in the same order as GSA lists them, not just
    // equal counts.
    EXPECT_EQ(withSignal, used) << c.fix;
  }
}

// 0.9999999 degrees is 59.999994 minutes, which four decimals would round to 60.0000. The carry
// must go into the degrees, so 10.9999999 becomes 11 degrees and 0 minutes, and the western
// longitude becomes 1 degree and 0 minutes.
TEST(GpssimNmeaTest, MinutesNeverRoundUpToSixty) {
  GpssimProcess sim(
      {"--mode", "nmea", "--unpaced", "--sentences", "RMC", "--start", "10.9999999,-0.9999999"});
  TestHost host(sim.DevicePath());
  const auto rmc = Fields(host.ReadLine());
  EXPECT_EQ(rmc[3], "1100.0000");
  EXPECT_EQ(rmc[5], "00100.0000");
  EXPECT_EQ(rmc[6], "W");
}

TEST(GpssimNmeaTest, ReplayReproducesTheCaptureLines) {
  for (const char* name : {"bu353s4.log", "garmin48.log", "haicom-305N.log"}) {
    const auto expected = CaptureLines(name);
    ASSERT_FALSE(expected.empty());
    GpssimProcess sim(
        {"--unpaced", "--replay-fast", "--replay",
         trailmark::testing::RequireDataFile(std::string(TRAILMARK_CAPTURES_DIR) + "/" + name)});
    TestHost host(sim.DevicePath());
    for (size_t i = 0; i < expected.size(); ++i) {
      const std::string line = host.ReadLine();
      ASSERT_EQ(line, expected[i]) << name << " line " << i;
    }
    // Waits half a second for a single further byte, to show that the replay ends with the last
    // line and does not start over.
    EXPECT_TRUE(host.ReadRaw(1, 500ms).empty());
    EXPECT_EQ(sim.Stats()["replay-done"], "1");
  }
}

TEST(GpssimNmeaTest, ReplayKeepsTheCapturesPace) {
  // One epoch a period: the third RMC/GGA time cannot arrive before two periods have passed.
  GpssimProcess sim(
      {"--unpaced", "--period", "0.3", "--replay",
       trailmark::testing::RequireDataFile(std::string(TRAILMARK_CAPTURES_DIR) + "/bu353s4.log")});
  TestHost host(sim.DevicePath());
  const auto start = std::chrono::steady_clock::now();
  // RMC and GGA of one epoch share their time, so an epoch is counted only when the time changes.
  // Starting from an empty string also keeps sentences with no time yet from counting.
  std::string lastTime;
  int epochs = 0;
  while (epochs < 3) {
    const auto f = Fields(host.ReadLine());
    ASSERT_FALSE(f.empty());
    if ((f[0] == "$GPGGA" || f[0] == "$GPRMC") && f[1] != lastTime) {
      lastTime = f[1];
      ++epochs;
    }
  }
  // Two periods of 300 ms, less a fifth, make 480 ms. The slack is there because the clock starts
  // only after the simulator is running and the port is open, when part of the first period may
  // have gone by.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * 300 * 8 / 10));
}

TEST(GpssimNmeaTest, RawReplayOfABinaryCapture) {
  const std::string path = std::string(TRAILMARK_CAPTURES_DIR) + "/garmin18x-bin.log";
  const std::string content = trailmark::testing::ReadDataFile(path);
  size_t start = 0;
  while (start < content.size() && content[start] == '#') start = content.find('\n', start) + 1;
  // The simulator is given the whole file, but only what follows the leading '#' lines is expected
  // from the device. The data is binary, so it is compared as one block of bytes, not line by
  // line.
  const std::string body = content.substr(start);
  GpssimProcess sim({"--unpaced", "--replay-fast", "--replay-raw", path});
  TestHost host(sim.DevicePath());
  const auto bytes = host.ReadRaw(body.size(), 20s);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), body);
}

TEST(GpssimNmeaTest, RawReplayPacesFrameEpochs) {
  // The capture repeats PVT (id 51) each second: at --period 0.25, two repeats take at least 0.5 s.
  GpssimProcess sim(
      {"--unpaced", "--period", "0.25", "--replay-raw",
       trailmark::testing::RequireDataFile(std::string(TRAILMARK_CAPTURES_DIR) + "/garmin18x-bin.log")});
  TestHost host(sim.DevicePath());
  const auto start = std::chrono::steady_clock::now();
  int pvt = 0;
  while (pvt < 3) {
    auto frame = host.Receive(10s);
    // Ends the test when no frame comes within ten seconds; otherwise the loop would go on waiting
    // for a third PVT. Frames with other ids are passed over and do not count.
    ASSERT_TRUE(frame.has_value());
    if (frame->id == kPvt) {
      ++pvt;
      EXPECT_TRUE(frame->checksumOk);
    }
  }
  // The third PVT is due two periods after the first, 500 ms; the bound of 400 ms leaves a fifth
  // for time spent before the clock started.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
}

}  // namespace
}  // namespace trailmark::gpssim_test
