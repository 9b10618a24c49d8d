// The NMEA reader over a port held in memory: sentence reading and checksums, the field readers on the
// standard sentence examples, fix types, the 32-sentence limit and the bounds on unusable streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "gps/nmea_protocol.h"
#include "tests/gps/leave_code.h"
#include "tests/gps/scripted_port.h"

namespace trailmark::gps {
namespace {

using testing::LeaveCode;
using testing::ScriptedPort;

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
  EXPECT_TRUE(port.incoming.empty());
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
  EXPECT_FLOAT_EQ(rmc.speed, 11.542223f);
  EXPECT_FLOAT_EQ(rmc.course, 1.4730579f);
  EXPECT_EQ(rmc.time, 764426119);  // 1994-03-23 12:35:19 UTC
  EXPECT_NEAR(rmc.latitude, 48.1173, 1e-9);

  int32_t mode = 0;
  ASSERT_TRUE(nmea::ParseGsa(TextString(kGsa), mode));
  EXPECT_EQ(mode, 3);
}

TEST_F(NmeaTest, FieldVariants) {
  struct Case {
    const char* sentence;
    bool parses;
    double latitude, longitude;
    int32_t time;
    float speed;
  };
  const Case cases[] = {
      {"$GPRMC,000000,A,3351.5000,S,15112.0000,W,0,084.4,010100,,", true, -33.858333333, -151.2, 946684800,
       0},
      {"$GPRMC,000000,V,3351.5000,S,15112.0000,W,0,084.4,311299,,", true, -33.858333333, -151.2, 946598400,
       0},
      {"$GNRMC,123519,A,4807.038,N,01131.000,E,0,084.4,230394", true, 48.1173, 11.516666667, 764426119, 0},
      {"$GPRMC,123519,A,4807.038,s,01131.000,w,1.0,084.4,230394", true, 48.1173, 11.516666667, 764426119,
       0.5152778f},
      {"$GPRMC,123519,V,,,,,,,230394,,", false, 0, 0, 0, 0},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,1x,084.4,230394", false, 0, 0, 0, 0},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E", false, 0, 0, 0, 0},
      {"$GPGGA,123519,A,4807.038,N,01131.000,E,0,084.4,230394", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    nmea::RmcData rmc;
    EXPECT_EQ(nmea::ParseRmc(TextString(c.sentence), rmc), c.parses) << c.sentence;
    if (!c.parses) continue;
    EXPECT_NEAR(rmc.latitude, c.latitude, 1e-8) << c.sentence;
    EXPECT_NEAR(rmc.longitude, c.longitude, 1e-8) << c.sentence;
    EXPECT_EQ(rmc.time, c.time) << c.sentence;
    EXPECT_FLOAT_EQ(rmc.speed, c.speed) << c.sentence;
    EXPECT_NEAR(rmc.course, 84.4f * 0.017453292f, 1e-6) << c.sentence;  // read after a speed without point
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
  port.Queue(Checksummed(kGsa) + Checksummed(kRmc) + Checksummed(kGga));
  GpsFix fix;
  fix.horizontalError = 9.0f;
  nmea.ReadPvt(fix);
  EXPECT_EQ(fix.fixType, 3);
  EXPECT_NEAR(fix.latitude, 48.1173, 1e-9);
  EXPECT_FLOAT_EQ(fix.altitude, 545.4f);
  EXPECT_FLOAT_EQ(fix.speed, 11.542223f);
  EXPECT_EQ(fix.time, 764426119);
  EXPECT_EQ(fix.horizontalError, 0.0f);  // not set by any sentence
  EXPECT_EQ(fix.verticalError, 0.0f);
  EXPECT_TRUE(nmea.ExpectsGgaGsa());
  EXPECT_TRUE(port.written.empty());  // it only listens
}

TEST_F(NmeaTest, RmcOnlyReceiverStopsBeingAskedForGgaAndGsa) {
  for (int i = 0; i < 4; ++i) port.Queue(Checksummed(kRmc));
  GpsFix fix;
  nmea.ReadPvt(fix);
  EXPECT_FALSE(nmea.ExpectsGgaGsa());
  EXPECT_EQ(fix.fixType, 6);
  EXPECT_EQ(port.incoming.size(), 2 * Checksummed(kRmc).size());
  nmea.ReadPvt(fix);  // one RMC is enough now
  EXPECT_EQ(port.incoming.size(), Checksummed(kRmc).size());
  EXPECT_EQ(fix.fixType, 6);
}

TEST_F(NmeaTest, ReadPvtGivesUpAfterThirtyTwoSentences) {
  for (int i = 0; i < 40; ++i) port.Queue(Checksummed("$GPGSV,3,1,11,03,50,307,17"));
  GpsFix fix;
  EXPECT_EQ(LeaveCode([&] { nmea.ReadPvt(fix); }), GpsUnsupportedProtocol);
  EXPECT_EQ(port.incoming.size(), 8 * Checksummed("$GPGSV,3,1,11,03,50,307,17").size());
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
