// The serial line under the handheld's comms server: port names mapped to Linux devices, and one termios line
// with exclusive open, raw 8N1 set-up and reads and writes bounded by a deadline for the whole call.
//
// Every operation returns 0 or a negative platform code (trailmark::error::k...) and never leaves, so that
// callers translate results into their own codes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace trailmark::platform {

// Maps the handheld's port names to devices: "COMM::<n>" -> the n-th cabled port of the table (default
// /dev/ttyS<n>), "IrCOMM::<n>" -> /dev/ircomm<n>, "COMM::/dev/..." (or "IrCOMM::/dev/...") -> that device
// path.
class PortTable {
 public:
  static PortTable& Shared();  // the process's table; oplrun's --port COMM::0=/dev/ttyUSB0 fills it

  // From now on `portName` (compared exactly) opens `devicePath`.
  void Override(std::string_view portName, std::string devicePath);
  // Nothing for a name that neither an override nor the naming rules can map.
  std::optional<std::string> DevicePath(std::string_view portName) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> overrides_;
};

// The handheld's rate table: the bits-per-second numbers a line can be set to, each with the comms server's
// rate code (50 -> 0, 75 -> 1, ... 115200 -> 18). -1 for a number outside the table.
int RateTableCode(int bitsPerSecond);
bool IsTableRate(int bitsPerSecond);

// One serial line over termios.
class SerialLine {
 public:
  SerialLine();
  ~SerialLine();  // closes
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens exclusively (TIOCEXCL plus a non-blocking flock, since root passes TIOCEXCL): -14 (in use) when
  // another holder has it, -1 when the device does not exist, -21 when access is denied, -5 when it is not a
  // terminal, other negative codes otherwise. An open line is closed first.
  int Open(const std::string& devicePath);
  // Raw 8N1, no flow control, receiver on, modem lines ignored; any rate of the rate table, through termios2
  // (BOTHER) where no classic constant exists. -5 for a rate outside the table or one the device refuses.
  int Configure(int bitsPerSecond);
  // Best effort: the kernel's buffer already holds at least 1024 bytes; 0.
  int SetReceiveBuffer(int bytes);
  // Reads exactly `count` bytes within `timeout` in all: 0; -33 when the time ran out (`received` tells how
  // many arrived); -25 when the other end hung up; -8 when not open; another negative code for other
  // failures.
  int Read(uint8_t* buffer, int count, std::chrono::microseconds timeout, int& received);
  // Writes all `count` bytes within `timeout`: 0, -33, -25 when the other end hung up, -8 when not open, or
  // another negative code.
  int Write(const uint8_t* buffer, int count, std::chrono::microseconds timeout);
  // Bytes waiting in the receive buffer (FIONREAD): 0 and `count`, or a negative code.
  int BytesWaiting(int& count) const;
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace trailmark::platform
