// The NMEA 0183 personality: RMC, GGA and GSA sentences (and GSV on request) once a period along the motion
// script, with one table of satellites behind the counts of GGA, GSA and GSV.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/gpssim/device.h"
#include "tools/gpssim/motion.h"

namespace trailmark::gpssim {

// "$" + body + "*" + two capital hex digits of the exclusive-or of the body + CR LF.
std::string NmeaSentence(const std::string& body, bool corruptChecksum = false);

// Sends a sentence with the faults of the options applied (garbage before it, a wrong checksum every n-th, an
// unrelated sentence before every n-th), counting sentences for them.
class SentenceSender {
 public:
  explicit SentenceSender(DeviceContext& context) : context_(context) {}
  void Send(const std::string& body);
  // Sends a complete line as it stands (a replayed capture line), with the same faults.
  void SendLine(const std::string& line);
  int64_t Sent() const { return sent_; }

 private:
  void Before();

  DeviceContext& context_;
  int64_t sent_ = 0;
};

// Waits for a host that cannot be seen opening the line (a talker only sees the host take what was sent):
// sends a text sentence and no fix, then looks at the host's side until it has taken it.
class HostWait {
 public:
  explicit HostWait(DeviceContext& context) : context_(context) {}
  // The moment to start from, once the host has taken the greeting and a short pause has passed; until then
  // nothing.
  std::optional<TimePoint> Ready(TimePoint now);
  TimePoint NextWakeUp() const { return startAt_ ? *startAt_ : nextCheck_; }

 private:
  DeviceContext& context_;
  bool greeted_ = false;
  TimePoint nextCheck_{};
  std::optional<TimePoint> startAt_;
};

class NmeaDevice : public Device {
 public:
  NmeaDevice(DeviceContext& context, Motion motion);

  void OnBytes(std::span<const uint8_t> bytes, TimePoint now) override;
  void OnTime(TimePoint now) override;
  std::optional<TimePoint> NextWakeUp() const override;
  void WriteStats(std::ostream& out) const override;

 private:
  std::vector<std::string> Bodies(const Fix& fix) const;

  DeviceContext& context_;
  Motion motion_;
  SentenceSender sender_;
  int64_t epochs_ = 0;  // the next epoch to send
  HostWait hostWait_;   // while the clock is held
};

}  // namespace trailmark::gpssim
