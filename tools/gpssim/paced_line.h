// The simulator's end of the serial line: a pseudo-terminal master whose bytes are paced, in both directions,
// at the line rate (10 bits per byte), and counted.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trailmark::gpssim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

class PacedLine {
 public:
  // Opens the pseudo-terminal, puts its slave in raw mode and keeps one slave descriptor, so that the host
  // may close and reopen the line without the master seeing a hang-up. `bitsPerSecond` 0 turns pacing off.
  // Throws std::runtime_error on failure.
  explicit PacedLine(int bitsPerSecond);
  ~PacedLine();
  PacedLine(const PacedLine&) = delete;
  PacedLine& operator=(const PacedLine&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }
  bool IsOpen() const { return master_ >= 0; }

  // Queues bytes for the host; they leave at the line rate.
  void Send(std::span<const uint8_t> bytes);
  size_t QueuedBytes() const { return outbound_.size(); }
  // When the queued bytes will all have crossed the line.
  TimePoint DrainedAt(TimePoint now) const;

  // Reads what the host wrote (up to a bound) into the inbound queue, each byte arriving one byte time after
  // the one before it. False when the line is closed or failed.
  bool ReadAvailable(TimePoint now);
  // The received bytes whose arrival time has come.
  std::vector<uint8_t> TakeArrived(TimePoint now);
  bool WantsRead() const { return inbound_.size() < kInboundLimit; }
  std::optional<TimePoint> NextArrival() const;

  // Writes the queued bytes whose time has come; false when the line failed.
  bool WriteDue(TimePoint now);
  bool WantsWrite(TimePoint now) const;
  std::optional<TimePoint> NextWrite() const;

  // Bytes that crossed the line and wait in the host's side of the pseudo-terminal, not read yet; nothing
  // when the count cannot be had. 0 only when the host has taken every byte written (read it, or dropped it
  // as it opened the line): bytes still on their way into the host's side never pass for taken.
  std::optional<int64_t> UnreadByHost() const;

  // Hangs up: closes the master (the slave side sees end of file).
  void Close();

  int64_t BytesFromHost() const { return bytesFromHost_; }
  int64_t BytesToHost() const { return bytesToHost_; }

 private:
  static constexpr size_t kInboundLimit = 4096;

  struct Arrival {
    uint8_t byte;
    TimePoint at;
  };

  Clock::duration byteTime_{};
  int master_ = -1;
  int heldSlave_ = -1;
  std::string slavePath_;
  std::deque<uint8_t> outbound_;
  bool blocked_ = false;    // the pseudo-terminal's buffer is full: wait for POLLOUT
  TimePoint lineFreeAt_{};  // when the last byte sent has finished crossing the line
  std::deque<Arrival> inbound_;
  TimePoint inboundFreeAt_{};
  int64_t bytesFromHost_ = 0;
  int64_t bytesToHost_ = 0;
};

}  // namespace trailmark::gpssim
