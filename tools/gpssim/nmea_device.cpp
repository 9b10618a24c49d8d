#include "tools/gpssim/nmea_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>

namespace trailmark::gpssim {
namespace {

constexpr double kKnotsPerMetrePerSecond = 3600.0 / 1852.0;

// What a receiver held by --wait-for-host sends before its first fix: a text sentence (one of one, a notice),
// as receivers send a banner when they start.
constexpr const char* kGreeting = "GPTXT,01,01,02,gpssim simulated receiver";

std::string Format(const char* format, auto... values) {
  char buffer[256];
  const int length = std::snprintf(buffer, sizeof buffer, format, values...);
  return std::string(buffer, static_cast<size_t>(std::clamp<int>(length, 0, sizeof buffer - 1)));
}

// ddmm.mmmm,N (or dddmm.mmmm,E): rounded in whole units of the last digit, so 59.99995 minutes never shows
// as 60.
std::string Angle(double degrees, int degreeDigits, char positive, char negative) {
  const long long tenThousandths = std::llround(std::fabs(degrees) * 60.0 * 10000.0);
  const long long whole = tenThousandths / 600000;
  const double minutes = static_cast<double>(tenThousandths % 600000) / 10000.0;
  return Format("%0*lld%07.4f,%c", degreeDigits, whole, minutes, degrees < 0 ? negative : positive);
}

}  // namespace

std::string NmeaSentence(const std::string& body, bool corruptChecksum) {
  unsigned checksum = 0;
  for (char c : body) checksum ^= static_cast<unsigned char>(c);
  if (corruptChecksum) checksum ^= 0x5A;
  return Format("$%s*%02X\r\n", body.c_str(), checksum);
}

void SentenceSender::Before() {
  const Faults& faults = context_.options.faults;
  ++sent_;
  const std::string garbage = context_.Garbage(faults.garbage);
  context_.line.Send(std::span(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()));
  if (faults.interleaveEvery > 0 && sent_ % faults.interleaveEvery == 0) {
    const std::string unrelated =
        NmeaSentence("GPGSV,1,1,04,04,45,120,42,05,30,200,38,09,60,045,44,12,15,300,30");
    context_.line.Send(std::span(reinterpret_cast<const uint8_t*>(unrelated.data()), unrelated.size()));
  }
}

void SentenceSender::Send(const std::string& body) {
  Before();
  const int every = context_.options.faults.badChecksumEvery;
  const std::string sentence = NmeaSentence(body, every > 0 && sent_ % every == 0);
  context_.line.Send(std::span(reinterpret_cast<const uint8_t*>(sentence.data()), sentence.size()));
  context_.Verbose("-> " + sentence.substr(0, sentence.size() - 2));
  context_.packetDone();
}

void SentenceSender::SendLine(const std::string& line) {
  Before();
  std::string text = line;
  const int every = context_.options.faults.badChecksumEvery;
  const auto star = text.rfind('*');
  if (every > 0 && sent_ % every == 0 && star != std::string::npos && star + 2 < text.size()) {
    text[star + 1] = text[star + 1] == '0' ? '1' : '0';  // a checksum digit changed
  }
  text += "\r\n";
  context_.line.Send(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  context_.Verbose("-> " + line);
  context_.packetDone();
}

NmeaDevice::NmeaDevice(DeviceContext& context, Motion motion)
    : context_(context), motion_(std::move(motion)), sender_(context), hostWait_(context) {}

void NmeaDevice::OnBytes(std::span<const uint8_t> /*bytes*/, TimePoint /*now*/) {
  // An NMEA talker only talks; what the host sends is counted by the line and otherwise ignored.
}

namespace {
// The satellites in view: PRN, elevation and azimuth in degrees, signal to noise in dB-Hz. A 3-D fix uses all
// of them, a 2-D fix the first three, no fix none; GGA, GSA and GSV agree on that.
struct Satellite {
  int prn, elevation, azimuth, snr;
};
constexpr Satellite kSatellites[] = {{4, 45, 120, 42},  {5, 30, 200, 38}, {9, 60, 45, 44},
                                     {12, 15, 300, 30}, {17, 52, 80, 41}, {24, 38, 250, 36},
                                     {25, 10, 160, 28}, {29, 70, 330, 45}};
constexpr int kInView = static_cast<int>(std::size(kSatellites));
constexpr int kSatellitesPerGsv = 4;

int SatellitesUsed(FixQuality quality) {
  switch (quality) {
    case FixQuality::kNone:
      return 0;
    case FixQuality::k2d:
    case FixQuality::k2dDifferential:
      return 3;
    default:
      return kInView;
  }
}
}  // namespace

std::vector<std::string> NmeaDevice::Bodies(const Fix& fix) const {
  const Options& options = context_.options;
  // Hundredths of a second, as the sentences carry them: the whole second and the date follow from them.
  const long long centiseconds = std::llround(fix.utc * 100.0);
  const time_t seconds = static_cast<time_t>(centiseconds / 100);
  tm utc{};
  gmtime_r(&seconds, &utc);
  const std::string time =
      Format("%02d%02d%02d.%02lld", utc.tm_hour, utc.tm_min, utc.tm_sec, centiseconds % 100);
  const std::string date = Format("%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
  const bool valid = options.fix != FixQuality::kNone;
  const bool differential =
      options.fix == FixQuality::k2dDifferential || options.fix == FixQuality::k3dDifferential;
  const bool threeD = options.fix == FixQuality::k3d || options.fix == FixQuality::k3dDifferential;
  const int used = SatellitesUsed(options.fix);
  const char* hdop = threeD ? "0.9" : "1.5";
  const std::string position =
      valid ? Angle(fix.latitude, 2, 'N', 'S') + "," + Angle(fix.longitude, 3, 'E', 'W') : std::string(",,,");
  std::vector<std::string> bodies;
  for (const std::string& name : options.sentences) {
    if (name == "RMC") {
      const std::string motion =
          valid ? Format("%.3f,%.1f", fix.speed * kKnotsPerMetrePerSecond, fix.course) : std::string(",");
      bodies.push_back("GPRMC," + time + "," + (valid ? "A" : "V") + "," + position + "," + motion + "," +
                       date + ",,," + (valid ? (differential ? "D" : "A") : "N"));
    } else if (name == "GGA") {
      const int quality = !valid ? 0 : differential ? 2 : 1;
      // Without a 3-D fix there is no altitude.
      const std::string altitude = threeD ? Format("%.1f", fix.altitude) : std::string();
      const std::string height =
          valid ? altitude + Format(",M,%.1f,M", options.geoidSeparation) : std::string(",,,");
      bodies.push_back("GPGGA," + time + "," + position + "," + std::to_string(quality) + "," +
                       Format("%02d,", used) + (valid ? std::string(hdop) : std::string()) + "," + height +
                       ",,");
    } else if (name == "GSA") {
      const int mode = !valid ? 1 : threeD ? 3 : 2;
      std::string body = Format("GPGSA,A,%d", mode);
      for (int i = 0; i < 12; ++i) body += i < used ? Format(",%02d", kSatellites[i].prn) : std::string(",");
      body += !valid ? ",,," : threeD ? ",1.8,0.9,1.5" : ",2.5,1.5,2.0";
      bodies.push_back(body);
    } else if (name == "GSV") {
      // Satellites that are not used have no signal yet.
      const int sentences = (kInView + kSatellitesPerGsv - 1) / kSatellitesPerGsv;
      for (int sentence = 0; sentence < sentences; ++sentence) {
        std::string body = Format("GPGSV,%d,%d,%02d", sentences, sentence + 1, kInView);
        for (int i = sentence * kSatellitesPerGsv; i < std::min(kInView, (sentence + 1) * kSatellitesPerGsv);
             ++i) {
          const Satellite& satellite = kSatellites[i];
          body += Format(",%02d,%02d,%03d,", satellite.prn, satellite.elevation, satellite.azimuth);
          if (i < used) body += Format("%02d", satellite.snr);
        }
        bodies.push_back(body);
      }
    }
  }
  return bodies;
}

void NmeaDevice::OnTime(TimePoint now) {
  if (context_.options.faults.silent) return;
  if (context_.clockHeld) {
    // Epoch 0 follows the greeting, so it is the host's first fix.
    const std::optional<TimePoint> start = hostWait_.Ready(now);
    if (!start) return;
    context_.StartClock(*start);
    context_.Verbose("the host has taken the greeting: the clock runs");
  }
  // Epoch n is n periods after the start, on the simulated clock and on the line's: with whole seconds at
  // start and a period of a second, every sentence carries a whole second, as a real receiver's do.
  if (now < context_.EpochDue(epochs_)) return;
  epochs_ = context_.TimelyEpoch(epochs_, now);
  if (now < context_.EpochDue(epochs_)) return;
  for (const std::string& body : Bodies(motion_.At(static_cast<double>(epochs_) * context_.options.period)))
    sender_.Send(body);
  ++epochs_;
}

std::optional<TimePoint> HostWait::Ready(TimePoint now) {
  // Whether the host reads the greeting or drops it as it opens the line (as serial port code does with what
  // waited before the opening), what follows it reaches a host that has the line open. The short pause lets a
  // host that empties the line as it opens finish doing so.
  constexpr auto kCheckInterval = std::chrono::milliseconds(20);
  constexpr auto kPause = std::chrono::milliseconds(50);
  if (startAt_) {
    if (now < *startAt_) return std::nullopt;
    return startAt_;
  }
  nextCheck_ = now + kCheckInterval;
  if (!greeted_) {
    const std::string greeting = NmeaSentence(kGreeting);
    context_.line.Send(std::span(reinterpret_cast<const uint8_t*>(greeting.data()), greeting.size()));
    context_.Verbose("-> " + greeting.substr(0, greeting.size() - 2));
    greeted_ = true;
    return std::nullopt;
  }
  if (context_.line.QueuedBytes() > 0) return std::nullopt;
  const std::optional<int64_t> unread = context_.line.UnreadByHost();
  if (!unread || *unread > 0) return std::nullopt;
  startAt_ = now + kPause;
  return std::nullopt;
}

std::optional<TimePoint> NmeaDevice::NextWakeUp() const {
  if (context_.options.faults.silent) return std::nullopt;
  if (context_.clockHeld) return hostWait_.NextWakeUp();
  return context_.EpochDue(epochs_);
}

void NmeaDevice::WriteStats(std::ostream& out) const {
  out << "sentences-sent " << sender_.Sent() << "\n"
      << "epochs " << epochs_ << "\n";
}

}  // namespace trailmark::gpssim
