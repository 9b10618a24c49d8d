// The NMEA reader over a port held in memory: sentence framing and checksums, the field readers on the
// standard sentence examples and on receivers without a fix, fix types, one second's fix per read whatever
// the receiver's order of sentences, the 32-sentence limit and the bounds on unusable streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "gps/nmea_protocol.h"
#include "tests/gps/scripted_port.h"
#include "tests/support/leave_code.h"

namespace trailmark::gps {
namespace {

using testing::ScriptedPort;
using trailmark::testing::LeaveCode;

std::string Checksummed(std::string_view body) {
  uint8_t sum = 0;
  for (char c : body.substr(1)) sum ^= static_cast<uint8_t>(c);
  static const char kHex[] = "0123456789ABCDEF";
  return std::string(body) + "*" + kHex[sum >> 4] + kHex[sum & 15] + "\r\n";
}

std::string Plain(std::string_view body) {
  return std::string(body) + "\r\n";
}

constexpr std::string_view kRmc = "$GPRMC,123519.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
constexpr std::string_view kGga = "$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
constexpr std::string_view kGsa = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1";

class NmeaTest : public ::testing::Test {
 protected:
  NmeaTest() { port.ForceOpen(); }
  ScriptedPort port;
  NmeaProtocol nmea{port, true};
};

TEST_F(NmeaTest, ReadsSentencesUpToTheChecksumOrLineEnd) {
  port.Queue("junk\r\n" + Checksummed(kRmc) + Plain(kGga));
  TextString text;
  ASSERT_TRUE(nmea.ReadSentence(text));
  EXPECT_EQ(text.View(), kRmc);
  ASSERT_TRUE(nmea.ReadSentence(text));
  EXPECT_EQ(text.View(), kGga);
  EXPECT_EQ(port.incoming.size(), 1u);  // the line feed: the sentence ended at its carriage return
}

TEST_F(NmeaTest, WrongOrSmallLetterChecksumsLeave) {
  ASSERT_EQ(Checksummed("$GPGSA,A,1,,,,,,,,,,,,,,,"), "$GPGSA,A,1,,,,,,,,,,,,,,,*1E\r\n");
  const std::string sentences[] = {"$GPGSA,A,1,,,,,,,,,,,,,,,*1e\r\n", "$GPGSA,A,1,,,,,,,,,,,,,,,*1F\r\n",
                                   "$GPGSA,A,1,,,,,,,,,,,,,,,*E1\r\n"};
  for (const std::string& sentence : sentences) {
    port.incoming.clear();
    port.Queue(sentence);
    TextString text;
    EXPECT_EQ(LeaveCode([&] { nmea.ReadSentence(text); }), GpsInvalidChecksum) << sentence;
  }
}

TEST_F(NmeaTest, ParsesTheStandardExamples) {
  nmea::GgaData gga;
  ASSERT_TRUE(nmea::ParseGga(TextString(kGga), gga));
  EXPECT_NEAR(gga.latitude, 48.1173, 1e-9);
  EXPECT_NEAR(gga.longitude, 11.516666666, 1e-8);
  EXPECT_EQ(gga.quality, 1);
  EXPECT_FLOAT_EQ(gga.altitude, 545.4f);

  nmea::RmcData rmc;
  // The receiver's clock is UTC, whatever the local zone; a POSIX rule needs no time zone database.
  setenv("TZ", "JST-9", 1);
  tzset();
  const bool parsed = nmea::ParseRmc(TextString(kRmc), rmc);
  unsetenv("TZ");
  tzset();
  ASSERT_TRUE(parsed);
  EXPECT_FLOAT_EQ(rmc.speed, 11.523556f);  // 22.4 knots of 1852/3600 m/s
  EXPECT_FLOAT_EQ(rmc.course, 1.4730579f);
  EXPECT_EQ(rmc.time, 764426119);  // 1994-03-23 12:35:19 UTC
  EXPECT_NEAR(rmc.latitude, 48.1173, 1e-9);

  int32_t mode = 0;
  ASSERT_TRUE(nmea::ParseGsa(TextString(kGsa), mode));
  EXPECT_EQ(mode, 3);
}

TEST_F(NmeaTest, RmcFieldVariants) {
  struct Case {
    const char* sentence;
    bool parses;
    bool hasPosition = false, hasTime = false;
    double latitude = 0, longitude = 0;
    int32_t time = 0;
    float speed = 0, course = 0;
  };
  const float kCourse = 84.4f * 0.017453292f;  // read after a speed without point
  const Case cases[] = {
      {"$GPRMC,000000,A,3351.5000,S,15112.0000,W,0,084.4,010100,,", true, true, true, -33.858333333, -151.2,
       946684800, 0, kCourse},
      {"$GPRMC,000000,V,3351.5000,S,15112.0000,W,0,084.4,311299,,", true, true, true, -33.858333333, -151.2,
       946598400, 0, kCourse},
      {"$GNRMC,123519,A,4807.038,N,01131.000,E,0,084.4,230394", true, true, true, 48.1173, 11.516666667,
       764426119, 0, kCourse},
      {"$GPRMC,123519,A,4807.038,s,01131.000,w,1.0,084.4,230394", true, true, true, 48.1173, 11.516666667,
       764426119, 0.51444447f, kCourse},
      // Standing still, u-blox receivers leave the course empty; an empty speed or course is 0.
      {"$GNRMC,083559.00,A,4717.11437,N,00833.91522,E,0.004,,091202,,,A", true, true, true, 47.285239500,
       8.565253667, 1039422959, 0.004f * 0.51444447f, 0},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,,,230394", true, true, true, 48.1173, 11.516666667, 764426119,
       0, 0},
      // Without a fix: status V and empty position fields, with the receiver's time if it has one.
      {"$GPRMC,123519,V,,,,,,,230394,,", true, false, true, 0, 0, 764426119},
      {"$GPRMC,123519.00,V,,,,,0.00,0.00,,,,N", true, false, false},
      {"$GPRMC,,V,,,,,,,,,,N", true, false, false},
      // Refused whole.
      {"$GPRMC,123519,A,,,,,,,230394,,", false},                    // a valid status without a position
      {"$GPRMC,123519,V,4807.038,N,,,0,0,230394", false},           // half a position
      {"$GPRMC,123519,A,4807.038,,01131.000,E,0,0,230394", false},  // a latitude without hemisphere
      {"$GPRMC,,A,4807.038,N,01131.000,E,0,0,230394", false},       // a position without its time
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,0,0,", false},       // or without its date
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,1x,084.4,230394", false},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E", false},
      {"$GPGGA,123519,A,4807.038,N,01131.000,E,0,084.4,230394", false},
  };
  for (const auto& c : cases) {
    nmea::RmcData rmc;
    ASSERT_EQ(nmea::ParseRmc(TextString(c.sentence), rmc), c.parses) << c.sentence;
    if (!c.parses) continue;
    EXPECT_EQ(rmc.hasPosition, c.hasPosition) << c.sentence;
    EXPECT_EQ(rmc.hasTime, c.hasTime) << c.sentence;
    EXPECT_NEAR(rmc.latitude, c.latitude, 1e-8) << c.sentence;
    EXPECT_NEAR(rmc.longitude, c.longitude, 1e-8) << c.sentence;
    EXPECT_EQ(rmc.time, c.time) << c.sentence;
    EXPECT_FLOAT_EQ(rmc.speed, c.speed) << c.sentence;
    EXPECT_FLOAT_EQ(rmc.course, c.course) << c.sentence;
  }
}

TEST_F(NmeaTest, GgaFieldVariants) {
  struct Case {
    const char* sentence;
    bool parses;
    bool hasPosition = false, hasAltitude = false;
    int32_t quality = 0;
    float altitude = 0;
  };
  const Case cases[] = {
      {"$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", true, true, true, 1, 545.4f},
      // A 2-D fix has no altitude: the position and the quality still count.
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,04,1.5,,M,46.9,M,,", true, true, false, 1},
      // Without a fix: quality 0 with empty fields, or with the last position (Garmin 25LP).
      {"$GPGGA,123519,,,,,0,00,,,M,,M,,", true, false, false, 0},
      {"$GPGGA,,,,,,0,00,99.99,,,,,,", true, false, false, 0},
      {"$GPGGA,120317,4221.4394,N,01321.9948,E,0,00,,,M,,M,,", true, true, false, 0},
      // Refused whole.
      {"$GPGGA,123519,,,,,1,08,0.9,545.4,M,46.9,M,,", false},          // a fix without a position
      {"$GPGGA,,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,,,", false},  // a position without its time
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,5x,M,46.9,M,,", false},
      {"$GPGGA,123519,4807.038,N,01131.000,E,,08,0.9,545.4,M,46.9,M,,", false},
  };
  for (const auto& c : cases) {
    nmea::GgaData gga;
    ASSERT_EQ(nmea::ParseGga(TextString(c.sentence), gga), c.parses) << c.sentence;
    if (!c.parses) continue;
    EXPECT_EQ(gga.hasPosition, c.hasPosition) << c.sentence;
    EXPECT_EQ(gga.hasAltitude, c.hasAltitude) << c.sentence;
    EXPECT_EQ(gga.quality, c.quality) << c.sentence;
    EXPECT_FLOAT_EQ(gga.altitude, c.altitude) << c.sentence;
  }
}

// What each ReadSentence call gives on a stream: the text, "<unusable>" or "<checksum>", until the stream
// runs dry.
TEST_F(NmeaTest, SentenceFraming) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> results;
  };
  const std::string rmc = Checksummed(kRmc), gga = Checksummed(kGga);
  const std::string gsa = "$GPGSA,A,1,,,,,,,,,,,,,,,";  // checksum 1E
  const Case cases[] = {
      {"a line feed alone ends a sentence",
       "$GPGGA,1\n" + rmc.substr(0, rmc.size() - 2) + "\n",
       {"$GPGGA,1", std::string(kRmc)}},
      {"a carriage return ends it without waiting for the line feed", gsa + "*1E\r", {gsa}},
      {"a '$' inside a sentence starts the next one",
       "$GPGGA,123519,4807.0" + rmc,
       {"<unusable>", std::string(kRmc)}},
      {"also in the checksum", gsa + "*1" + rmc, {"<unusable>", std::string(kRmc)}},
      {"a checksum must be followed by the line end",
       gsa + "*1Ex\r\n" + gga,
       {"<unusable>", std::string(kGga)}},
      {"checksum digits that are not hexadecimal",
       gsa + "*1G\r\n" + gsa + "*G1\r\n" + gga,
       {"<checksum>", "<checksum>", std::string(kGga)}},
      {"a checksum cut short by the line end (Garmin 48)",
       gsa + "*1\r\n" + gga,
       {"<checksum>", std::string(kGga)}},
      {"noise between sentences", std::string("\r\n\n junk \x01\xff*\r", 13) + gga, {std::string(kGga)}},
  };
  for (const Case& c : cases) {
    port.incoming.clear();
    port.Queue(c.stream);
    nmea.Close();
    port.ForceOpen();
    std::vector<std::string> results;
    for (;;) {
      TextString text;
      const int32_t code = LeaveCode(
          [&] { results.push_back(nmea.ReadSentence(text) ? std::string(text.View()) : "<unusable>"); });
      if (code == SerialReceiveTimeout) break;
      if (code == GpsInvalidChecksum) results.push_back("<checksum>");
    }
    EXPECT_EQ(results, c.results) << c.name;
  }
}

TEST_F(NmeaTest, FixTypeFromQualityAndMode) {
  const int32_t table[][3] = {{1, 2, 2}, {1, 3, 3}, {2, 2, 4}, {2, 3, 5}, {2, 1, 0},
                              {0, 3, 0}, {3, 4, 6}, {1, 4, 6}, {6, 3, 6}, {0, 1, 0}};
  for (const auto& [quality, mode, type] : table) EXPECT_EQ(nmea::FixTypeOf(quality, mode), type);
}

TEST_F(NmeaTest, GetPositionTakesRmcOrGgaWithinThirtyTwoSentences) {
  GpsFix fix;
  fix.speed = 7.0f;
  for (int i = 0; i < 31; ++i) port.Queue(Checksummed("$GPGSV,3,1,11,03,50,307,17"));
  port.Queue(Plain(kGga));
  nmea.GetPosition(fix);
  EXPECT_EQ(fix.fixType, 1);
  EXPECT_NEAR(fix.latitude, 48.1173, 1e-9);
  EXPECT_EQ(fix.speed, 7.0f);  // untouched

  port.incoming.clear();
  for (int i = 0; i < 32; ++i) port.Queue(Plain("$GPRMC,123519,V,,,,,,,230394,,"));
  port.Queue(Plain(kRmc));
  EXPECT_EQ(LeaveCode([&] { nmea.GetPosition(fix); }), GpsUnsupportedProtocol);
}

TEST_F(NmeaTest, ReadPvtCollectsRmcGgaAndGsa) {
  // In the order of a SiRF receiver: GGA first, its GSA, then RMC.
  port.Queue(Checksummed(kGga) + Checksummed(kGsa) + Checksummed(kRmc));
  GpsFix fix;
  fix.horizontalError = 9.0f;
  nmea.ReadPvt(fix);
  EXPECT_EQ(fix.fixType, 3);
  EXPECT_NEAR(fix.latitude, 48.1173, 1e-9);
  EXPECT_FLOAT_EQ(fix.altitude, 545.4f);
  EXPECT_FLOAT_EQ(fix.speed, 11.523556f);
  EXPECT_EQ(fix.time, 764426119);
  EXPECT_EQ(fix.horizontalError, 0.0f);  // not set by any sentence
  EXPECT_EQ(fix.verticalError, 0.0f);
  EXPECT_TRUE(nmea.ExpectsGgaGsa());
  EXPECT_TRUE(port.written.empty());  // it only listens
}

// A simulated receiver's output, second by second: `order` names the sentences of each second as it sends
// them. Second s is 12:00:s on 1994-03-23 at latitude 48 + s/60, altitude 500 + s, s knots, and a 2-D fix in
// even seconds, 3-D in odd ones, so that a fix mixing two seconds shows.
constexpr int32_t kSecondZero = 764424000;

std::string Format(const char* format, auto... values) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

std::string SentenceOf(const std::string& name, int s, bool fix) {
  const std::string time = Format("1200%02d.00", s);
  if (!fix) {
    if (name == "RMC") return Checksummed("$GPRMC," + time + ",V,,,,,,,230394,,,N");
    if (name == "RMC-untimed") return Checksummed("$GPRMC,,V,,,,,,,,,,N");
    if (name == "GGA") return Checksummed("$GPGGA," + time + ",,,,,0,00,99.99,,,,,,");
    if (name == "GSA") return Checksummed("$GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99");
  }
  const std::string position = Format("48%02d.000,N,01131.000,E", s);
  const int mode = s % 2 == 0 ? 2 : 3;
  if (name == "RMC")
    return Checksummed(Format("$GNRMC,%s,A,%s,%d.0,045.0,230394,,,A", time.c_str(), position.c_str(), s));
  if (name == "GGA")
    return Checksummed(
        Format("$GNGGA,%s,%s,1,08,0.9,%d.0,M,46.9,M,,", time.c_str(), position.c_str(), 500 + s));
  if (name == "GSA") return Checksummed(Format("$GNGSA,A,%d,04,05,09,12,,,,,,,,,1.8,0.9,1.5", mode));
  if (name == "GSA2") return Checksummed(Format("$GNGSA,A,%d,65,66,72,,,,,,,,,,1.8,0.9,1.5", mode));
  return Checksummed("$GPGSV,3,1,11,03,50,307,17");
}

// Seconds `first` up to, not including, `end`, without the first `skipped` sentences.
std::string Stream(const std::vector<std::string>& order, int first, int end, int skipped, bool fix = true) {
  std::string stream;
  for (int s = first; s < end; ++s) {
    for (const std::string& name : order) {
      if (skipped-- > 0) continue;
      stream += SentenceOf(name, s, fix);
    }
  }
  return stream;
}

// Every read gives the position, time, speed, course, altitude and fix type of one second, whatever the
// receiver's order of sentences and wherever in its cycle the port was opened. (A GSA has no time: it is
// taken for the second of the RMC or GGA before it, as every receiver recorded here sends it.)
TEST_F(NmeaTest, EveryReadGivesOneSecond) {
  struct Case {
    const char* name;
    std::vector<std::string> order;
    int skipped;  // sentences sent before the port was opened
    bool hasGga, hasGsa;
  };
  const Case cases[] = {
      {"RMC, GGA, GSA", {"RMC", "GGA", "GSA"}, 0, true, true},
      {"opened after the RMC", {"RMC", "GGA", "GSA"}, 1, true, true},
      {"GGA first, GSV before RMC", {"GGA", "GSA", "GSV", "RMC"}, 0, true, true},
      {"GGA first, opened after it", {"GGA", "GSA", "GSV", "RMC"}, 1, true, true},
      {"two GSA a second", {"RMC", "GGA", "GSA", "GSA2"}, 0, true, true},
      {"GGA before RMC, opened between two GSA", {"GGA", "RMC", "GSA", "GSA2"}, 3, true, true},
      {"sentences between", {"RMC", "GSV", "GGA", "GSV", "GSA", "GSV"}, 3, true, true},
      {"RMC only", {"RMC"}, 0, false, false},
      {"RMC and GGA", {"RMC", "GGA"}, 0, true, false},
      {"GGA and RMC, opened after the GGA", {"GGA", "RMC"}, 1, true, false},
  };
  constexpr int kSeconds = 12;
  for (const Case& c : cases) {
    ScriptedPort receiver;
    receiver.ForceOpen();
    NmeaProtocol reader(receiver, true);
    receiver.Queue(Stream(c.order, 0, kSeconds, c.skipped));
    std::vector<int> seconds;
    for (int read = 0; read < kSeconds; ++read) {
      GpsFix fix;
      if (LeaveCode([&] { reader.ReadPvt(fix); }) != 0) break;
      const int s = fix.time - kSecondZero;
      seconds.push_back(s);
      EXPECT_NEAR(fix.latitude, 48 + s / 60.0, 1e-9) << c.name << ", second " << s;
      EXPECT_NEAR(fix.longitude, 11.516666667, 1e-8) << c.name;
      EXPECT_FLOAT_EQ(fix.speed, s * 0.51444447f) << c.name << ", second " << s;
      EXPECT_FLOAT_EQ(fix.course, 45.0f * 0.017453292f) << c.name;
      EXPECT_FLOAT_EQ(fix.altitude, c.hasGga ? 500.0f + s : 0.0f) << c.name << ", second " << s;
      const int32_t type = !c.hasGsa ? kFixUndetermined : s % 2 == 0 ? kFix2D : kFix3D;
      EXPECT_EQ(fix.fixType, type) << c.name << ", second " << s;
    }
    // Seconds follow one another; at most the first (opened in its middle) and the last (whose end the
    // reader cannot see) are missing.
    ASSERT_GE(seconds.size(), static_cast<std::size_t>(kSeconds - 3)) << c.name;
    EXPECT_LE(seconds.front(), 2) << c.name;
    for (std::size_t i = 1; i < seconds.size(); ++i) EXPECT_EQ(seconds[i], seconds[i - 1] + 1) << c.name;
    EXPECT_EQ(reader.ExpectsGgaGsa(), c.hasGga && c.hasGsa) << c.name;
    EXPECT_EQ(reader.GsaPerSecond(), std::count(c.order.begin(), c.order.end(), "GSA2") + 1) << c.name;
  }
}

// A receiver without a fix: every read gives fix type 0, no position, no speed, and the RMC's time, one
// second per read and without reading on to 32 sentences.
TEST_F(NmeaTest, ReceiverWithoutFix) {
  struct Case {
    const char* name;
    std::vector<std::string> order;
    bool timed;
  };
  const Case cases[] = {
      {"RMC, GGA, GSA", {"RMC", "GGA", "GSA"}, true},
      {"without GSA", {"RMC", "GGA"}, true},
      {"GGA first", {"GGA", "RMC"}, true},
      {"no time yet", {"RMC-untimed", "GGA"}, false},
  };
  constexpr int kSeconds = 8;
  for (const Case& c : cases) {
    ScriptedPort receiver;
    receiver.ForceOpen();
    NmeaProtocol reader(receiver, true);
    receiver.Queue(Stream(c.order, 0, kSeconds, 0, false));
    int reads = 0;
    int32_t lastTime = 0;
    for (;; ++reads) {
      GpsFix fix;
      fix.latitude = fix.speed = 9;
      const int64_t before = receiver.bytesRead;
      if (LeaveCode([&] { reader.ReadPvt(fix); }) != 0) break;
      EXPECT_EQ(fix.fixType, kFixInvalid) << c.name;
      EXPECT_EQ(fix.latitude, 0.0) << c.name;
      EXPECT_EQ(fix.longitude, 0.0) << c.name;
      EXPECT_EQ(fix.speed, 0.0f) << c.name;
      EXPECT_EQ(fix.altitude, 0.0f) << c.name;
      if (c.timed) {
        // The first second after opening may be left out: the port may have missed its beginning.
        if (reads == 0) {
          EXPECT_LE(fix.time - kSecondZero, 1) << c.name;
        } else {
          EXPECT_EQ(fix.time, lastTime + 1) << c.name;
        }
        lastTime = fix.time;
      } else {
        EXPECT_EQ(fix.time, 0) << c.name;
      }
      // The first read may need two seconds and a sentence to find the cycle; every later one a second.
      const int64_t second = static_cast<int64_t>(Stream(c.order, 0, 1, 0, false).size());
      EXPECT_LE(receiver.bytesRead - before, reads == 0 ? 2 * second + 100 : second + 100) << c.name;
    }
    EXPECT_GE(reads, kSeconds - 3) << c.name;
  }
}

// The first fix comes with the first second that has one.
TEST_F(NmeaTest, FirstFixAsSoonAsTheReceiverHasOne) {
  for (const std::vector<std::string>& order :
       {std::vector<std::string>{"RMC", "GGA", "GSA"}, std::vector<std::string>{"GGA", "RMC"}}) {
    ScriptedPort receiver;
    receiver.ForceOpen();
    NmeaProtocol reader(receiver, true);
    receiver.Queue(Stream(order, 0, 4, 0, false) + Stream(order, 4, 8, 0, true));
    std::vector<int32_t> types;
    bool firstFixRead = false;
    for (;;) {
      GpsFix fix;
      if (LeaveCode([&] { reader.ReadPvt(fix); }) != 0) break;
      const int s = fix.time - kSecondZero;
      types.push_back(fix.fixType);
      EXPECT_EQ(fix.fixType != kFixInvalid, s >= 4) << order.size() << " sentences, second " << s;
      if (s == 4) {
        firstFixRead = true;
        EXPECT_NEAR(fix.latitude, 48 + 4 / 60.0, 1e-9);
      }
    }
    EXPECT_TRUE(firstFixRead) << order.size() << " sentences";
    EXPECT_GE(types.size(), 5u);
  }
}

TEST_F(NmeaTest, GetPositionStillNeedsAPosition) {
  port.Queue(Stream({"RMC", "GGA", "GSA"}, 0, 12, 0, false));
  GpsFix fix;
  EXPECT_EQ(LeaveCode([&] { nmea.GetPosition(fix); }), GpsUnsupportedProtocol);
}

TEST_F(NmeaTest, ReadPvtGivesUpAfterThirtyTwoSentences) {
  for (int i = 0; i < 40; ++i) port.Queue(Checksummed("$GPGSV,3,1,11,03,50,307,17"));
  GpsFix fix;
  EXPECT_EQ(LeaveCode([&] { nmea.ReadPvt(fix); }), GpsUnsupportedProtocol);
  // A sentence ends at its carriage return: the line feed after the 32nd is still waiting.
  EXPECT_EQ(port.incoming.size(), 8 * Checksummed("$GPGSV,3,1,11,03,50,307,17").size() + 1);
}

TEST_F(NmeaTest, UnusableStreamsEndWithinBoundedBytes) {
  const std::pair<const char*, std::string> streams[] = {
      {"no '$' at all", std::string(200000, 'x')},
      {"no line end", "$GPRMC," + std::string(200000, '1')},
      {"line end never after the checksum", Checksummed("$GPGSV,1") + "$GPGGA*00" + std::string(200000, 'y')},
  };
  for (const auto& [name, stream] : streams) {
    port.incoming.clear();
    port.bytesRead = 0;
    port.Queue(stream);
    GpsFix fix;
    const int32_t code = LeaveCode([&] { nmea.GetPosition(fix); });
    EXPECT_TRUE(code == GpsUnsupportedProtocol || code == GpsInvalidChecksum) << name;
    EXPECT_LE(port.bytesRead, NmeaProtocol::kSentenceLimit *
                                  (NmeaProtocol::kStartSearchLimit + NmeaProtocol::kMaxSentenceBytes + 8))
        << name;
  }
}

// Once a receiver has sent RMC or GGA, the other sentences it sends beside them (satellites of four
// constellations, a 100 Hz sensor stream) end a call only in a run of kOtherSentenceRun, also after the port
// was opened again. A receiver that then sends nothing usable fails after such a run, and from then on after
// 32 sentences again; a call reads at most kCallByteLimit bytes whatever the sentences.
TEST_F(NmeaTest, OtherSentencesEndACallOnlyInLongRunsOnceFixesCame) {
  const std::string other = Plain("$GYOACC,090624,000653.10,0.004960,-0.001510,0.005386,100,-3.358145,");
  const auto busySeconds = [&](int first, int end, int others) {
    std::string stream;
    for (int s = first; s < end; ++s) {
      stream += Stream({"RMC", "GGA", "GSV", "GSA"}, s, s + 1, 0);
      for (int i = 0; i < others; ++i) stream += other;
    }
    return stream;
  };
  const auto readSecond = [&](int expected) {
    GpsFix fix;
    ASSERT_EQ(LeaveCode([&] { nmea.ReadPvt(fix); }), 0) << "second " << expected;
    EXPECT_EQ(fix.time, kSecondZero + expected);
    EXPECT_EQ(fix.fixType, expected % 2 == 0 ? kFix2D : kFix3D);
  };
  const auto othersLeft = [&] { return (port.incoming.size() - 1) / other.size(); };
  constexpr int kOthers = 300;
  static_assert(kOthers > NmeaProtocol::kSentenceLimit && kOthers < NmeaProtocol::kOtherSentenceRun);

  port.Queue(busySeconds(0, 4, kOthers));
  for (int s = 0; s < 4; ++s) readSecond(s);
  EXPECT_TRUE(nmea.SendsFixSentences());
  // Opened again, in the middle of the sensor stream.
  nmea.Close();
  nmea.Open("COMM::1", 0);
  port.Queue(busySeconds(4, 6, kOthers));
  readSecond(4);
  GpsFix fix;
  EXPECT_EQ(LeaveCode([&] { nmea.GetPosition(fix); }), 0);
  EXPECT_NEAR(fix.latitude, 48 + 5 / 60.0, 1e-9);

  // The receiver goes on without RMC and GGA.
  port.incoming.clear();
  for (int i = 0; i < 600; ++i) port.Queue(other);
  EXPECT_EQ(LeaveCode([&] { nmea.ReadPvt(fix); }), GpsUnsupportedProtocol);
  EXPECT_EQ(othersLeft(), 600u - NmeaProtocol::kOtherSentenceRun);
  EXPECT_FALSE(nmea.SendsFixSentences());
  EXPECT_EQ(LeaveCode([&] { nmea.GetPosition(fix); }), GpsUnsupportedProtocol);
  EXPECT_EQ(othersLeft(), 600u - NmeaProtocol::kOtherSentenceRun - NmeaProtocol::kSentenceLimit);

  // Sentences of the longest kind after fixes: the bytes end the call long before the run would.
  port.incoming.clear();
  port.Queue(busySeconds(6, 7, 0));
  readSecond(6);
  const std::string longest = std::string(NmeaProtocol::kStartSearchLimit - 2, 'x') + "\n" +
                              Checksummed("$GPTXT," + std::string(NmeaProtocol::kMaxSentenceBytes - 8, 'y'));
  for (int i = 0; i < 100; ++i) port.Queue(longest);
  const int64_t before = port.bytesRead;
  EXPECT_EQ(LeaveCode([&] { nmea.ReadPvt(fix); }), GpsUnsupportedProtocol);
  EXPECT_LE(port.bytesRead - before, NmeaProtocol::kCallByteLimit);
  EXPECT_GT(port.bytesRead - before, NmeaProtocol::kCallByteLimit - NmeaProtocol::kLongestSentenceBytes);
}

TEST_F(NmeaTest, OverlongSentencesAreDropped) {
  const std::string overlong = std::string(kGga) + std::string(1100, ' ');
  port.Queue(Plain(overlong) + Plain(kGga));
  TextString text;
  EXPECT_FALSE(nmea.ReadSentence(text));
  EXPECT_TRUE(nmea.ReadSentence(text));
  EXPECT_EQ(text.View(), kGga);
}

TEST_F(NmeaTest, TimeIsTheLastRmcOrZero) {
  int32_t time = -1;
  nmea.GetTime(time);
  EXPECT_EQ(time, 0);
  port.Queue(Plain(kRmc));
  GpsFix fix;
  nmea.GetPosition(fix);
  nmea.GetTime(time);
  EXPECT_EQ(time, 764426119);
}

// RMC times after 2038-01-19 03:14:07 UTC wrap modulo 2^32, in fixes and in GetTime alike.
TEST_F(NmeaTest, TimesWrapModulo2To32After2038) {
  const std::pair<const char*, int32_t> cases[] = {
      {"031407,A,4807.038,N,01131.000,E,0.0,0.0,190138", INT32_MAX},
      {"031408,A,4807.038,N,01131.000,E,0.0,0.0,190138", INT32_MIN},
      {"000000,A,4807.038,N,01131.000,E,0.0,0.0,010179", static_cast<int32_t>(3439756800 - 4294967296)},
  };
  for (const auto& [fields, expected] : cases) {
    port.Queue(Checksummed(std::string("$GPRMC,") + fields));
    nmea::RmcData rmc;
    ASSERT_TRUE(nmea::ParseRmc(TextString((std::string("$GPRMC,") + fields).c_str()), rmc));
    EXPECT_EQ(rmc.time, expected) << fields;
    GpsFix fix;
    nmea.GetPosition(fix);
    int32_t time = 0;
    nmea.GetTime(time);
    EXPECT_EQ(time, expected) << fields;
  }
}

TEST_F(NmeaTest, SerialFailuresPassThrough) {
  GpsFix fix;
  EXPECT_EQ(LeaveCode([&] { nmea.ReadPvt(fix); }), SerialReceiveTimeout);
  port.Close();
  EXPECT_EQ(LeaveCode([&] { nmea.GetPosition(fix); }), SerialNotOpen);
}

TEST_F(NmeaTest, OnlyPositionPvtAndTimeAreProvided) {
  int32_t count = 0;
  EXPECT_EQ(LeaveCode([&] { nmea.ProductName(); }), GpsUnsupportedFunction);
  EXPECT_EQ(LeaveCode([&] { nmea.BeginDownload(1, count); }), GpsUnsupportedFunction);
  EXPECT_EQ(LeaveCode([&] { nmea.BeginUpload(1, 1); }), GpsUnsupportedFunction);
  EXPECT_EQ(LeaveCode([&] { nmea.TurnOff(); }), GpsUnsupportedFunction);
  EXPECT_EQ(LeaveCode([&] { nmea.StartPvt(); }), 0);
  EXPECT_EQ(LeaveCode([&] { nmea.StopPvt(); }), 0);
}

TEST_F(NmeaTest, OpenUsesNineThousandSixHundredForRateZero) {
  nmea.Open("COMM::4", 0);
  EXPECT_EQ(port.lastRate, 9600);
  EXPECT_EQ(port.lastPortName, "COMM::4");
  EXPECT_TRUE(nmea.IsOpen());
  nmea.Close();
  EXPECT_FALSE(nmea.IsOpen());
}

// GetPvt of the base runs StartPvt, ReadPvt and StopPvt in order, and skips StopPvt when ReadPvt leaves.
class RecordingProtocol final : public ReceiverProtocol {
 public:
  using ReceiverProtocol::ReceiverProtocol;
  void Open(std::string_view, int32_t) override {}
  void Close() override {}
  void StartPvt() override { calls += "start "; }
  void ReadPvt(GpsFix&) override {
    calls += "read ";
    if (failRead) LeaveWith(GpsUnexpectedPacket);
  }
  void StopPvt() override { calls += "stop"; }
  std::string calls;
  bool failRead = false;
};

TEST(ReceiverProtocolTest, GetPvtRunsStartReadStop) {
  ScriptedPort port;
  RecordingProtocol protocol(port);
  GpsFix fix;
  protocol.GetPvt(fix);
  EXPECT_EQ(protocol.calls, "start read stop");
  protocol.calls.clear();
  protocol.failRead = true;
  EXPECT_EQ(LeaveCode([&] { protocol.GetPvt(fix); }), GpsUnexpectedPacket);
  EXPECT_EQ(protocol.calls, "start read ");
}

}  // namespace
}  // namespace trailmark::gps
