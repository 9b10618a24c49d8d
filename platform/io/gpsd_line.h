// A receiver that gpsd serves, as a line that can only be listened to: a TCP connection to gpsd that relays
// the receiver's NMEA sentences. The port names are "GPSD::" (the local gpsd, 127.0.0.1:2947),
// "GPSD::host", "GPSD::host:port" and "GPSD::[IPv6 address]:port".
//
// Opening connects within a deadline, checks that the peer greets as gpsd does (its VERSION object) and
// sends gpsd's watch request for NMEA output, the only bytes ever written. Reading hands on the relayed
// sentences; gpsd's own JSON lines (which begin with '{') are dropped. Like SerialLine, every operation
// returns 0 or a negative platform code and never leaves.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trailmark::platform {

struct GpsdAddress {
  std::string host;
  std::string port;  // digits
};

// True for every name that begins with "GPSD::", well formed or not.
bool IsGpsdPortName(std::string_view portName);
// The address of a "GPSD::" name; nothing when the rest is not a host with an optional port (1 to 65535).
std::optional<GpsdAddress> GpsdAddressOf(std::string_view portName);

class GpsdLine {
 public:
  static constexpr uint16_t kDefaultPort = 2947;
  // The watch request: every sentence of every receiver that gpsd holds, as the receiver sent it.
  static constexpr std::string_view kWatchRequest = "?WATCH={\"enable\":true,\"nmea\":true};\n";

  GpsdLine() = default;
  ~GpsdLine();  // closes
  GpsdLine(const GpsdLine&) = delete;
  GpsdLine& operator=(const GpsdLine&) = delete;

  // Connects, awaits gpsd's greeting and sends the watch request, all within `timeout`: 0; -1 when the host
  // is unknown or nothing listens, -33 when the time ran out, -5 when the peer is not gpsd, another
  // negative code otherwise. An open line is closed first.
  int Open(const GpsdAddress& address, std::chrono::microseconds timeout);
  // Reads exactly `count` relayed bytes within `timeout` in all: 0; -33 when the time ran out (`received`
  // tells how many arrived); -25 when gpsd closed the connection; -8 when not open; another negative code.
  int Read(uint8_t* buffer, int count, std::chrono::microseconds timeout, int& received);
  // Relayed bytes ready to be read without waiting.
  int BytesWaiting(int& count) const;
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  using Clock = std::chrono::steady_clock;

  // Receives what the socket has (waiting until `deadline` for at least one byte) and keeps the relayed
  // bytes of it; 0, or -33 when no relayed byte came by `deadline` however much gpsd sent of its own, or
  // another negative code.
  int Receive(Clock::time_point deadline);
  // Waits until `deadline` for the first line, which must be gpsd's VERSION object.
  int AwaitGreeting(Clock::time_point deadline);
  void Keep(const uint8_t* bytes, int count);

  int fd_ = -1;
  // Relayed bytes not yet read; the filter's place in the line being received.
  std::array<uint8_t, 4096> relayed_{};
  int relayedBegin_ = 0;
  int relayedEnd_ = 0;
  bool atLineStart_ = true;
  bool inJsonLine_ = false;
};

}  // namespace trailmark::platform
