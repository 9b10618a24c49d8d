// Real receiver captures replayed through a pseudo-terminal: the positions, times, altitudes and speeds the
// gps procedures give must match what another decoder printed for the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/gps/garmin_frames.h"
#include "tests/gps/gps_session.h"
#include "tests/support/data_file.h"
#include "tests/support/pseudo_terminal.h"

namespace trailmark::gps {
namespace {

using testing::GpsSession;
using trailmark::testing::PseudoTerminal;

const std::string kCaptures = TRAILMARK_CAPTURES_DIR;

struct Tpv {
  double latitude = 0, longitude = 0;
  std::optional<double> altitudeMsl, speed, climb;
  int64_t time = 0;
};

std::optional<double> Field(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return std::nullopt;
  const char* begin = line.c_str() + at + key.size();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin) return std::nullopt;
  return value;
}

std::vector<Tpv> LoadDecoded(const std::string& path) {
  std::vector<Tpv> decoded;
  std::ifstream in(trailmark::testing::RequireDataFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("\"class\":\"TPV\"") == std::string::npos) continue;
    const auto latitude = Field(line, "lat"), longitude = Field(line, "lon");
    if (!latitude || !longitude) continue;
    Tpv tpv{*latitude, *longitude, Field(line, "altMSL"), Field(line, "speed"), Field(line, "climb")};
    std::tm broken{};
    const std::size_t at = line.find("\"time\":\"");
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at + 8, "%4d-%2d-%2dT%2d:%2d:%2d", &broken.tm_year, &broken.tm_mon,
                    &broken.tm_mday, &broken.tm_hour, &broken.tm_min, &broken.tm_sec) == 6) {
      broken.tm_year -= 1900;
      broken.tm_mon -= 1;
      tpv.time = timegm(&broken);
    }
    decoded.push_back(tpv);
  }
  return decoded;
}

// The other decoder prints no position for sentences of a receiver without a fix (RMC status V, GGA quality
// 0), which the library takes as positions all the same; such sentences are left out of the replay.
bool WithoutFix(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream stream(line);
  for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
  if (fields.empty() || fields[0].size() != 6) return false;
  const std::string type = fields[0].substr(3);
  return (type == "RMC" && fields.size() > 2 && fields[2] == "V") ||
         (type == "GGA" && fields.size() > 6 && fields[6] == "0");
}

// The receiver's bytes: comment lines dropped; NMEA lines ended with CR LF as the receiver sent them, without
// the sentences of seconds without a fix unless `withoutFix`.
std::string LoadCapture(const std::string& path, bool nmea, bool withoutFix = false) {
  std::string content = trailmark::testing::ReadDataFile(path);
  std::size_t start = 0;
  while (start < content.size() && content[start] == '#') start = content.find('\n', start) + 1;
  content.erase(0, start);
  if (!nmea) return content;
  std::string lines;
  std::istringstream stream(content);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && (withoutFix || !WithoutFix(line))) lines += line + "\r\n";
  }
  return lines;
}

// Writes the capture to the receiver's end while the procedures read it.
class Replay {
 public:
  Replay(PseudoTerminal& pty, std::string bytes)
      : writer_([&pty, bytes = std::move(bytes)] {
          try {
            for (std::size_t at = 0; at < bytes.size(); at += 256)
              pty.Write(std::string_view(bytes).substr(at, 256), std::chrono::seconds(30));
          } catch (const std::exception&) {
            // the reader stopped early; the test's own checks tell
          }
        }) {}
  ~Replay() { writer_.join(); }

 private:
  std::thread writer_;
};

// Finds, from `next` on, the decoded fix that `matches` accepts and moves `next` to it. The decoder prints
// one fix per second while the library reports one per RMC or GGA, so one decoded fix may match twice.
template <class Matches>
bool FindForward(const std::vector<Tpv>& decoded, std::size_t& next, Matches matches) {
  for (std::size_t i = next; i < decoded.size(); ++i) {
    if (matches(decoded[i])) {
      next = i;
      return true;
    }
  }
  return false;
}

bool SamePosition(const Tpv& tpv, double latitude, double longitude) {
  return std::abs(tpv.latitude - latitude) <= 1e-6 && std::abs(tpv.longitude - longitude) <= 1e-6;
}

class NmeaCaptureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NmeaCaptureTest, PositionsMatchTheDecodedFixes) {
  const std::string name = GetParam();
  const auto decoded = LoadDecoded(kCaptures + "/" + name + ".chk");
  ASSERT_FALSE(decoded.empty());
  PseudoTerminal pty;
  GpsSession gps;
  gps.Setup(2, pty.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%"));
  Replay replay(pty, LoadCapture(kCaptures + "/" + name, true));
  std::size_t next = 0;
  int positions = 0;
  for (int call = 0; call < 1000; ++call) {
    double latitude = 0, longitude = 0;
    if (!gps.Position(latitude, longitude)) {
      if (gps.LastError() == "Receive timeout") break;  // the end of the capture
      ASSERT_EQ(gps.LastError(), "Invalid checksum");
      ASSERT_TRUE(gps.Succeeds("GpsOpen%"));
      continue;
    }
    ++positions;
    EXPECT_TRUE(
        FindForward(decoded, next, [&](const Tpv& tpv) { return SamePosition(tpv, latitude, longitude); }))
        << name << ": position " << positions << " " << latitude << "," << longitude;
  }
  EXPECT_GE(positions, 5) << name;
}

// Each read gives one second of the receiver: position, time and altitude all match one decoded fix. The
// whole capture is replayed, also its seconds without a fix, which read as fix type 0.
TEST_P(NmeaCaptureTest, FixesMatchTheDecodedFixes) {
  const std::string name = GetParam();
  const auto decoded = LoadDecoded(kCaptures + "/" + name + ".chk");
  PseudoTerminal pty;
  GpsSession gps;
  gps.Setup(2, pty.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%"));
  Replay replay(pty, LoadCapture(kCaptures + "/" + name, true, true));
  std::size_t next = 0;
  int fixes = 0, withAltitude = 0;
  for (int call = 0; call < 1000; ++call) {
    GpsSession::Fix fix{};
    if (!gps.CallFix("GpsReadPvt%", fix)) {
      if (gps.LastError() == "Receive timeout") break;  // the end of the capture
      ASSERT_EQ(gps.LastError(), "Invalid checksum");
      ASSERT_TRUE(gps.Succeeds("GpsOpen%"));
      continue;
    }
    if (fix.fixName == "Inv") continue;  // the receiver says it has no fix; the decoder prints none
    ++fixes;
    // The decoder prints a fix for each sentence it reads, dated by the last time it saw, and the first fix
    // of a capture may have no time. The Garmin 48's fixes are also dated by its GLL, a second later than
    // RMC and GGA, and for 22:53:18 to 22:53:32 the decoder printed none.
    const bool garmin48 = name == "garmin48.log";
    const bool decoderDated = std::any_of(decoded.begin(), decoded.end(), [&](const Tpv& tpv) {
      return tpv.time == fix.time || (garmin48 && tpv.time == fix.time + 1);
    });
    const auto sameSecond = [&](const Tpv& tpv) {
      return SamePosition(tpv, fix.latitude, fix.longitude) &&
             (tpv.time == fix.time || tpv.time == 0 ||
              (garmin48 && (tpv.time == fix.time + 1 || !decoderDated)));
    };
    ASSERT_TRUE(FindForward(decoded, next, sameSecond))
        << name << ": fix " << fixes << " " << fix.latitude << "," << fix.longitude << " at " << fix.time;
    std::vector<const Tpv*> candidates;
    for (std::size_t i = next; i < decoded.size() && sameSecond(decoded[i]); ++i)
      candidates.push_back(&decoded[i]);
    const auto anyCandidate = [&](auto accepts) {
      return std::any_of(candidates.begin(), candidates.end(), accepts);
    };
    // The decoder takes the Garmin 48's altitude from its proprietary PGRMZ sentence (whole feet), not GGA.
    if (fix.altitude != 0.0 && name != "garmin48.log") {
      EXPECT_TRUE(anyCandidate([&](const Tpv* tpv) {
        return tpv->altitudeMsl && std::abs(*tpv->altitudeMsl - fix.altitude) <= 0.05;
      })) << name
          << ": altitude " << fix.altitude << " at " << fix.time;
      ++withAltitude;
    }
    // The decoder's own speeds from successive positions aside, one is the RMC's.
    EXPECT_TRUE(anyCandidate([&](const Tpv* tpv) {
      return !tpv->speed || std::abs(*tpv->speed - fix.speed) <= 0.005;
    })) << name
        << ": speed " << fix.speed << " at " << fix.time;
  }
  EXPECT_GE(fixes, 5) << name;
  if (name != "garmin48.log") {
    EXPECT_GE(withAltitude, 1) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Captures, NmeaCaptureTest,
                         ::testing::Values("garmin48.log", "bu353s4.log", "haicom-305N.log", "garmin25lp.log",
                                           "ublox-zed-f9p-nmea.log", "unicore-um621.log"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Receivers that send far more than 32 sentences a second: a u-blox F9 (four constellations, 36 sentences)
// and a Unicore UM621 (some 44 sentences and a 10 Hz gyro stream; also played with the gyro stream at the 100
// Hz some of these units send, each of its lines ten times). Every read gives the next second, without a
// single failure: each second of the capture once, in order, as the decoder saw it (fix or none).
struct BusyCapture {
  const char* name;
  int gyroLineRepeats;
};
void PrintTo(const BusyCapture& capture, std::ostream* out) {
  *out << capture.name << " with each gyro line " << capture.gyroLineRepeats << " times";
}

class BusyReceiverCaptureTest : public ::testing::TestWithParam<BusyCapture> {};

// The RMC times of a capture, in order, and whether each has a fix (status A).
std::vector<std::pair<int64_t, bool>> RmcSeconds(const std::string& bytes) {
  std::vector<std::pair<int64_t, bool>> seconds;
  std::istringstream stream(bytes);
  for (std::string line; std::getline(stream, line);) {
    std::vector<std::string> fields;
    std::istringstream fieldStream(line);
    for (std::string field; std::getline(fieldStream, field, ',');) fields.push_back(field);
    if (fields.size() < 10 || fields[0].size() != 6 || fields[0].substr(3) != "RMC") continue;
    std::tm broken{};
    if (std::sscanf(fields[1].c_str(), "%2d%2d%2d", &broken.tm_hour, &broken.tm_min, &broken.tm_sec) != 3 ||
        std::sscanf(fields[9].c_str(), "%2d%2d%2d", &broken.tm_mday, &broken.tm_mon, &broken.tm_year) != 3)
      continue;
    broken.tm_year += 100;
    broken.tm_mon -= 1;
    seconds.emplace_back(timegm(&broken), fields[2] == "A");
  }
  return seconds;
}

TEST_P(BusyReceiverCaptureTest, EveryReadGivesTheNextSecond) {
  const BusyCapture capture = GetParam();
  const std::string path = kCaptures + "/" + capture.name;
  const auto decoded = LoadDecoded(path + ".chk");
  std::string bytes;
  {
    std::istringstream lines(LoadCapture(path, true, true));
    for (std::string line; std::getline(lines, line);) {
      const int repeats = line.starts_with("$GYOACC") ? capture.gyroLineRepeats : 1;
      for (int i = 0; i < repeats; ++i) bytes += line + "\n";
    }
  }
  const auto seconds = RmcSeconds(bytes);
  ASSERT_GE(seconds.size(), 20u);

  PseudoTerminal pty;
  GpsSession gps;
  gps.Setup(2, pty.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%"));
  Replay replay(pty, bytes);
  std::vector<GpsSession::Fix> fixes;
  for (std::size_t read = 0; read <= seconds.size(); ++read) {
    GpsSession::Fix fix{};
    if (!gps.CallFix("GpsReadPvt%", fix)) break;
    fixes.push_back(fix);
  }
  EXPECT_EQ(gps.LastError(), "Receive timeout");  // the end of the capture, and the only message
  EXPECT_EQ(gps.MessageCount(), 1u);
  ASSERT_EQ(fixes.size(), seconds.size());
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    const GpsSession::Fix& fix = fixes[i];
    const auto [time, hasFix] = seconds[i];
    ASSERT_EQ(fix.time, time) << "read " << i;
    const auto sameSecond = [&](const Tpv& tpv) { return tpv.time == time; };
    if (!hasFix) {
      EXPECT_EQ(fix.fixName, "Inv") << "at " << time;
      continue;
    }
    EXPECT_EQ(fix.fixName, "3D") << "at " << time;
    const auto match = std::find_if(decoded.begin(), decoded.end(), [&](const Tpv& tpv) {
      return sameSecond(tpv) && SamePosition(tpv, fix.latitude, fix.longitude) && tpv.altitudeMsl;
    });
    ASSERT_NE(match, decoded.end()) << fix.latitude << "," << fix.longitude << " at " << time;
    EXPECT_NEAR(fix.altitude, *match->altitudeMsl, 0.05) << "at " << time;
    ASSERT_TRUE(match->speed.has_value());
    EXPECT_NEAR(fix.speed, *match->speed, 0.005) << "at " << time;
  }
}

INSTANTIATE_TEST_SUITE_P(Captures, BusyReceiverCaptureTest,
                         ::testing::Values(BusyCapture{"ublox-zed-f9p-nmea.log", 1},
                                           BusyCapture{"unicore-um621.log", 1},
                                           BusyCapture{"unicore-um621.log", 10}),
                         [](const ::testing::TestParamInfo<BusyCapture>& param) {
                           std::string name = param.param.name;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name + (param.param.gyroLineRepeats > 1 ? "_gyro_100_Hz" : "");
                         });

TEST(GarminCaptureTest, PvtPacketsMatchTheDecodedFixes) {
  using namespace testing;
  const auto decoded = LoadDecoded(kCaptures + "/garmin18x-bin.log.chk");
  const std::string capture = LoadCapture(kCaptures + "/garmin18x-bin.log", false);
  PseudoTerminal pty;
  GpsSession gps;
  gps.Setup(1, pty.PortName());
  // The product exchange of a receiver that announces D800, then the captured frames.
  std::thread receiver([&] {
    try {
      pty.Read(7, std::chrono::seconds(30));  // product request
      pty.Write(Concat(
          {Ack(254), ProductData(1234, 300, "GPS 18x"), ProtocolArray({"L001", "A010", "A800", "D800"})}));
      pty.Read(14, std::chrono::seconds(30));  // the two acknowledgements
      for (std::size_t at = 0; at < capture.size(); at += 256)
        pty.Write(std::string_view(capture).substr(at, 256), std::chrono::seconds(30));
    } catch (const std::exception&) {
    }
  });
  const bool opened = gps.Succeeds("GpsOpen%");
  std::size_t next = 0;
  int fixes = 0;
  for (int call = 0; opened && call < 200; ++call) {
    GpsSession::Fix fix{};
    if (!gps.CallFix("GpsReadPvt%", fix)) break;  // the end of the capture
    ++fixes;
    // This receiver's week number rolled over; the decoder corrects that by 1024 weeks.
    constexpr int64_t kWeekRollover = 1024 * 7 * 86400;
    const Tpv* match = nullptr;
    ASSERT_TRUE(FindForward(decoded, next,
                            [&](const Tpv& tpv) {
                              if (tpv.time != fix.time + kWeekRollover) return false;
                              match = &tpv;
                              return true;
                            }))
        << "fix " << fixes << " at " << fix.time;
    EXPECT_TRUE(SamePosition(*match, fix.latitude, fix.longitude)) << fix.latitude << "," << fix.longitude;
    ASSERT_TRUE(match->altitudeMsl.has_value());
    EXPECT_NEAR(fix.altitude, *match->altitudeMsl, 0.1);
    // The decoder's speed is horizontal; the library's includes the climb rate.
    ASSERT_TRUE(match->speed && match->climb);
    EXPECT_NEAR(fix.speed, std::hypot(*match->speed, *match->climb), 0.01);
    EXPECT_EQ(fix.fixName, "3D");
  }
  receiver.join();
  EXPECT_TRUE(opened) << gps.LastError();
  EXPECT_GE(fixes, 20);
  EXPECT_EQ(gps.LastError(), "Receive timeout");
}

}  // namespace
}  // namespace trailmark::gps
