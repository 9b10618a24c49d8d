// What the simulator's event loop drives: one receiver personality (Garmin, NMEA, replay, babble) on the
// line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>

#include "tools/gpssim/options.h"
#include "tools/gpssim/paced_line.h"

namespace trailmark::gpssim {

// Shared by the devices: the line, the options and the logging and statistics hooks of the event loop.
struct DeviceContext {
  PacedLine& line;
  const Options& options;
  TimePoint started;
  std::function<void()> packetDone;  // a counter changed: the stats file is looked at on the next turn
  std::mt19937 random;

  // Simulated seconds since the start.
  double Elapsed(TimePoint now) const {
    return std::chrono::duration<double>(now - started).count() * options.timeScale;
  }
  // The wall-clock time at which `simulated` seconds since `from` have passed.
  TimePoint WallAfter(TimePoint from, double simulated) const {
    return from + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(simulated / options.timeScale));
  }
  void Log(const std::string& text) const;      // unless --quiet
  void Verbose(const std::string& text) const;  // with --verbose
  // `count` random bytes that start neither a Garmin frame (DLE) nor a sentence ('$').
  std::string Garbage(int count);
};

class Device {
 public:
  virtual ~Device() = default;
  // Bytes from the host, in arrival order, once their line time has passed.
  virtual void OnBytes(std::span<const uint8_t> bytes, TimePoint now) = 0;
  // Called on every turn of the event loop.
  virtual void OnTime(TimePoint now) = 0;
  // The next time OnTime has something to do.
  virtual std::optional<TimePoint> NextWakeUp() const = 0;
  // True once the device wants the line closed (after what it queued has been sent).
  virtual bool WantsHangUp() const { return false; }
  // Extra "key value" lines for the stats file.
  virtual void WriteStats(std::ostream& out) const = 0;
  // At exit: save what has to be saved.
  virtual void Finish() {}
};

}  // namespace trailmark::gpssim
