// Replays of captures (NMEA lines, or raw bytes frame by frame) and the babbling line of the bounded-wait
// tests.
#pragma once

#include <string>
#include <vector>

#include "tools/gpssim/device.h"
#include "tools/gpssim/nmea_device.h"

namespace trailmark::gpssim {

class ReplayDevice : public Device {
 public:
  // Loads the capture; throws std::runtime_error when it cannot be read.
  explicit ReplayDevice(DeviceContext& context);

  void OnBytes(std::span<const uint8_t> /*bytes*/, TimePoint /*now*/) override {}
  void OnTime(TimePoint now) override;
  std::optional<TimePoint> NextWakeUp() const override;
  void WriteStats(std::ostream& out) const override;

 private:
  struct Chunk {
    std::string bytes;
    bool pauseBefore = false;  // a new epoch of the capture starts here
  };

  void LoadLines(const std::string& content);
  void LoadFrames(const std::string& content);

  DeviceContext& context_;
  SentenceSender sender_;
  HostWait hostWait_;  // --wait-for-host: the replay starts once the host has the line open
  std::vector<Chunk> chunks_;
  size_t next_ = 0;
  TimePoint due_;
  int64_t rounds_ = 0;
};

class BabbleDevice : public Device {
 public:
  explicit BabbleDevice(DeviceContext& context) : context_(context) {}

  void OnBytes(std::span<const uint8_t> /*bytes*/, TimePoint /*now*/) override {}
  void OnTime(TimePoint now) override;
  std::optional<TimePoint> NextWakeUp() const override;
  void WriteStats(std::ostream& out) const override { out << "babble on\n"; }

 private:
  DeviceContext& context_;
};

}  // namespace trailmark::gpssim
