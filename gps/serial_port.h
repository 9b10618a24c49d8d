// The port interface the receiver protocols talk through, the serial error codes and the rate table.
#pragma once

#include <cstdint>
#include <string_view>

namespace trailmark::gps {

// Codes of the serial layer (high half 0x8A5D). Some have a text but are raised by no operation.
enum SerialError : int32_t {
  SerialLibraryNotFound = static_cast<int32_t>(0x8A5D0001u),
  SerialOpenFailed = static_cast<int32_t>(0x8A5D0002u),
  SerialAlreadyOpen = static_cast<int32_t>(0x8A5D0003u),
  SerialSetupFailed = static_cast<int32_t>(0x8A5D0004u),
  SerialNotOpen = static_cast<int32_t>(0x8A5D0005u),
  SerialReceiveTimeout = static_cast<int32_t>(0x8A5D0006u),
  SerialReceiveFailed = static_cast<int32_t>(0x8A5D0007u),
  SerialSendTimeout = static_cast<int32_t>(0x8A5D0008u),
  SerialSendFailed = static_cast<int32_t>(0x8A5D0009u),
  SerialLineError = static_cast<int32_t>(0x8A5D000Au),
};

// The text of a serial code, or null for any other code.
const char* SerialErrorText(uint32_t code) noexcept;

// The platform's rate code for a bits-per-second number; kUnsupportedRate for a number outside the table.
inline constexpr int32_t kUnsupportedRate = static_cast<int32_t>(0x80000000u);
int32_t RateCode(int32_t bitsPerSecond) noexcept;

// One serial line to the receiver. Every failure leaves with a SerialError code; all calls block.
class SerialPort {
 public:
  SerialPort() = default;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  virtual ~SerialPort() = default;

  // Opens `portName` ("COMM..." or "IrCOMM...") at `baudRate`, closing an open port first. Leaves with
  // SerialOpenFailed or SerialSetupFailed, and is closed afterwards.
  virtual void Open(std::string_view portName, int32_t baudRate) = 0;
  // Opens for a protocol that never writes: the ports Open opens, and ports that can only be listened to
  // (a receiver that gpsd serves), whose Write fails with SerialSendFailed. Leaves as Open does.
  virtual void OpenForListening(std::string_view portName, int32_t baudRate) { Open(portName, baudRate); }
  // Never fails; harmless when closed.
  virtual void Close() = 0;
  // Returns once exactly `count` bytes arrived; SerialNotOpen, SerialReceiveTimeout, SerialReceiveFailed.
  virtual void Read(uint8_t* buffer, int32_t count) = 0;
  // SerialNotOpen, SerialSendTimeout, SerialSendFailed.
  virtual void Write(const uint8_t* buffer, int32_t count) = 0;
  // At least one received byte is waiting; SerialNotOpen when closed.
  virtual bool DataWaiting() = 0;

  bool IsOpen() const noexcept { return open_; }

 protected:
  bool open_ = false;
};

}  // namespace trailmark::gps
