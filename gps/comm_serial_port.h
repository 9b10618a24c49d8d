// The serial port over a Linux terminal device: the handheld's port names are mapped to devices through the
// platform's port table, and each Read and Write is allowed two seconds in all. A protocol that only listens
// may also open "GPSD::" names: the receiver that gpsd serves, whose sentences gpsd relays.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "gps/serial_port.h"
#include "platform/io/gpsd_line.h"
#include "platform/io/serial.h"

namespace trailmark::gps {

// The comms module a port name selects: "ECUART" for names beginning "COMM", "IRCOMM" for names beginning
// "IrCOMM" (compared exactly), null for every other name.
const char* CommsModule(std::string_view portName) noexcept;

class CommSerialPort final : public SerialPort {
 public:
  static constexpr int32_t kTimeoutMicroseconds = 2'000'000;
  static constexpr int kReceiveBufferBytes = 1024;

  CommSerialPort() = default;
  ~CommSerialPort() override;

  // Serial lines only: a "GPSD::" name fails with SerialOpenFailed.
  void Open(std::string_view portName, int32_t baudRate) override;
  // Also "GPSD::" names, connected within the time-out; a refused connection is SerialOpenFailed.
  void OpenForListening(std::string_view portName, int32_t baudRate) override;
  void Close() override;
  void Read(uint8_t* buffer, int32_t count) override;
  void Write(const uint8_t* buffer, int32_t count) override;
  bool DataWaiting() override;

  int32_t Timeout() const noexcept { return timeout_; }

 private:
  // Brings at least one byte into `received_`, waiting until `deadline`; leaves as Read does.
  void Receive(std::chrono::steady_clock::time_point deadline);
  void DiscardWaiting();
  int LineRead(uint8_t* buffer, int count, std::chrono::microseconds timeout, int& received);
  int LineWaiting(int& count) const;

  platform::SerialLine line_;
  platform::GpsdLine gpsd_;
  bool relayed_ = false;  // open on gpsd_, not line_
  const int32_t timeout_ = kTimeoutMicroseconds;
  // Bytes taken from the line but not yet handed out: the protocols read one byte per call, and fetching
  // what is waiting in one go saves a system call per byte.
  std::array<uint8_t, kReceiveBufferBytes> received_{};
  int32_t receivedBegin_ = 0;
  int32_t receivedEnd_ = 0;
};

}  // namespace trailmark::gps
