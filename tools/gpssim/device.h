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

  // With --wait-for-host the simulated clock stands at --time until the device starts it.
  bool clockHeld = false;

  // Simulated seconds since the start (0 while the clock is held).
  double Elapsed(TimePoint now) const {
    if (clockHeld) return 0;
    return std::chrono::duration<double>(now - started).count() * options.timeScale;
  }
  // The wall-clock time at which `simulated` seconds since `from` have passed.
  TimePoint WallAfter(TimePoint from, double simulated) const {
    return from + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(simulated / options.timeScale));
  }
  // Lets a held clock run from `at` on, which becomes the start.
  void StartClock(TimePoint at) {
    started = at;
    clockHeld = false;
  }

  // Epoch n (a PVT packet, a group of sentences) falls n periods after the start.
  TimePoint EpochDue(int64_t epoch) const {
    return WallAfter(started, static_cast<double>(epoch) * options.period);
  }
  // The epoch to send next, from `next` on: an epoch that could not start crossing the line within
  // EpochLateness() of its time (a process held up, or a line still busy with earlier epochs because they
  // need more than its rate) is skipped, so that the host gets current fixes and never a growing backlog.
  int64_t TimelyEpoch(int64_t next, TimePoint now) const;
  // How late an epoch may start: a period of wall time, and never less than half a second, so that the
  // scheduling hiccups of a busy machine do not cost fixes.
  Clock::duration EpochLateness() const;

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
