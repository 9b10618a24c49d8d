#include "tools/gpssim/nmea_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace trailmark::gpssim {
namespace {

constexpr double kKnotsPerMetrePerSecond = 3600.0 / 1852.0;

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
    : context_(context), motion_(std::move(motion)), sender_(context), next_(Clock::now()) {}

void NmeaDevice::OnBytes(std::span<const uint8_t> /*bytes*/, TimePoint /*now*/) {
  // An NMEA talker only talks; what the host sends is counted by the line and otherwise ignored.
}

std::vector<std::string> NmeaDevice::Bodies(const Fix& fix) const {
  const Options& options = context_.options;
  const time_t seconds = static_cast<time_t>(std::floor(fix.utc));
  tm utc{};
  gmtime_r(&seconds, &utc);
  const double fraction = fix.utc - std::floor(fix.utc);
  const std::string time = Format("%02d%02d%05.2f", utc.tm_hour, utc.tm_min, utc.tm_sec + fraction);
  const std::string date = Format("%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
  const bool valid = options.fix != FixQuality::kNone;
  const bool differential =
      options.fix == FixQuality::k2dDifferential || options.fix == FixQuality::k3dDifferential;
  const bool threeD = options.fix == FixQuality::k3d || options.fix == FixQuality::k3dDifferential;
  const std::string position =
      valid ? Angle(fix.latitude, 2, 'N', 'S') + "," + Angle(fix.longitude, 3, 'E', 'W') : std::string(",,,");
  std::vector<std::string> bodies;
  for (const std::string& name : options.sentences) {
    if (name == "RMC") {
      const std::string motion =
          valid ? Format("%.1f,%.1f", fix.speed * kKnotsPerMetrePerSecond, fix.course) : std::string(",");
      bodies.push_back("GPRMC," + time + "," + (valid ? "A" : "V") + "," + position + "," + motion + "," +
                       date + ",,," + (valid ? (differential ? "D" : "A") : "N"));
    } else if (name == "GGA") {
      const int quality = !valid ? 0 : differential ? 2 : 1;
      const std::string height =
          valid ? Format("%.1f,M,%.1f,M", fix.altitude, options.geoidSeparation) : std::string(",,,");
      bodies.push_back("GPGGA," + time + "," + position + "," + std::to_string(quality) + "," +
                       (valid ? "08,0.9," : "00,,") + height + ",,");
    } else if (name == "GSA") {
      const int mode = !valid ? 1 : threeD ? 3 : 2;
      bodies.push_back(valid ? Format("GPGSA,A,%d,04,05,09,12,17,24,25,29,,,,,1.8,0.9,1.5", mode)
                             : std::string("GPGSA,A,1,,,,,,,,,,,,,,,"));
    } else if (name == "GSV") {
      bodies.push_back("GPGSV,1,1,04,04,45,120,42,05,30,200,38,09,60,045,44,12,15,300,30");
    }
  }
  return bodies;
}

void NmeaDevice::OnTime(TimePoint now) {
  if (context_.options.faults.silent || now < next_) return;
  const double elapsed = context_.Elapsed(next_);
  for (const std::string& body : Bodies(motion_.At(elapsed))) sender_.Send(body);
  ++epochs_;
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(context_.options.period));
  next_ += period;
  if (next_ < now) next_ = now + period;
}

std::optional<TimePoint> NmeaDevice::NextWakeUp() const {
  if (context_.options.faults.silent) return std::nullopt;
  return next_;
}

void NmeaDevice::WriteStats(std::ostream& out) const {
  out << "sentences-sent " << sender_.Sent() << "\n"
      << "epochs " << epochs_ << "\n";
}

}  // namespace trailmark::gpssim
