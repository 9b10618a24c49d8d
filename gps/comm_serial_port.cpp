/*
 * Carries receiver bytes over either a terminal line or a gpsd connection, with relayed_ telling
 * the shared helpers which of the two is open. An opening call must come first, and a failed open,
 * read or write leaves with a Serial code. Reads pass through one buffer: Read empties it before
 * Receive refills it, and Close drops what is left.
 */
#include "gps/comm_serial_port.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "frame/leave.h"

namespace trailmark::gps {

using Clock = std::chrono::steady_clock;

const char* CommsModule(std::string_view portName) noexcept {
  if (portName.starts_with("COMM")) return "ECUART";
  if (portName.starts_with("IrCOMM")) return "IRCOMM";
  return nullptr;
}

CommSerialPort::~CommSerialPort() {
  Close();
}

void CommSerialPort::Open(std::string_view portName, int32_t baudRate) {
  Close();
  if (CommsModule(portName) == nullptr) LeaveWith(SerialOpenFailed);
  const auto device = platform::PortTable::Shared().DevicePath(portName);
  if (!device || line_.Open(*device) != error::kNone) LeaveWith(SerialOpenFailed);
  if (RateCode(baudRate) == kUnsupportedRate) {
    // Closed directly because open_ is still false here, so Close() would skip the line.
    line_.Close();
    LeaveWith(SerialOpenFailed);
  }
  if (line_.Configure(baudRate) != error::kNone) {
    line_.Close();
    LeaveWith(SerialSetupFailed);
  }
  line_.SetReceiveBuffer(kReceiveBufferBytes);
  // A closed UART receives nothing; a pseudo-terminal keeps what its other end wrote meanwhile. Such bytes
  // belong to no conversation of this opening.
  DiscardWaiting();
  open_ = true;
}

void CommSerialPort::OpenForListening(std::string_view portName, int32_t baudRate) {
  // The port table may send any name to a gpsd ("oplrun --port COMM::0=GPSD::host:port").
  const auto mapped = platform::PortTable::Shared().DevicePath(portName);
  // The view may point into `mapped`, which must therefore live as long as `name`.
  const std::string_view name =
      mapped && platform::IsGpsdPortName(*mapped) ? std::string_view(*mapped) : portName;
  if (!platform::IsGpsdPortName(name)) {
    Open(portName, baudRate);
    return;
  }
  Close();
  const auto address = platform::GpsdAddressOf(name);
  if (!address || RateCode(baudRate) == kUnsupportedRate) LeaveWith(SerialOpenFailed);
  if (gpsd_.Open(*address, std::chrono::microseconds(timeout_)) != error::kNone) LeaveWith(SerialOpenFailed);
  relayed_ = true;
  open_ = true;
}

void CommSerialPort::Close() {
  if (open_) {
    if (relayed_) {
      gpsd_.Close();
    } else {
      line_.Close();
    }
  }
  open_ = false;
  relayed_ = false;
  // Equal indices mean an empty buffer, so the next opening cannot deliver bytes of this one.
  receivedBegin_ = receivedEnd_ = 0;
}

int CommSerialPort::LineRead(uint8_t* buffer, int count, std::chrono::microseconds timeout, int& received) {
  return relayed_ ? gpsd_.Read(buffer, count, timeout, received)
                  : line_.Read(buffer, count, timeout, received);
}

int CommSerialPort::LineWaiting(int& count) const {
  return relayed_ ? gpsd_.BytesWaiting(count) : line_.BytesWaiting(count);
}

// Bounded at 64 rounds of at most 1024 bytes, 65536 in all, so a device that never stops sending
// cannot hold up Open.
void CommSerialPort::DiscardWaiting() {
  for (int rounds = 0; rounds < 64; ++rounds) {
    int waiting = 0;
    if (line_.BytesWaiting(waiting) != error::kNone || waiting <= 0) return;
    int received = 0;
    line_.Read(received_.data(), std::min(waiting, kReceiveBufferBytes), std::chrono::microseconds(0),
               received);
  }
}

void CommSerialPort::Receive(Clock::time_point deadline) {
  int waiting = 0;
  if (LineWaiting(waiting) != error::kNone) waiting = 0;
  // At least one byte is requested, so an idle line makes the read wait for the first to arrive: 0
  // waiting asks for 1, 3000 for 1024.
  const int wanted = std::clamp(waiting, 1, kReceiveBufferBytes);
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left < std::chrono::microseconds::zero()) left = std::chrono::microseconds::zero();
  int received = 0;
  const int status = LineRead(received_.data(), wanted, left, received);
  if (status == error::kTimedOut) LeaveWith(SerialReceiveTimeout);
  if (status != error::kNone || received <= 0) LeaveWith(SerialReceiveFailed);
  receivedBegin_ = 0;
  receivedEnd_ = received;
}

// One deadline covers all refills, so a trickle of bytes cannot stretch the time-out. With 3 bytes
// buffered and 5 wanted, it copies 3, calls Receive, copies up to 2 more and keeps the surplus for
// the next call. On a time-out, bytes already copied are not put back.
void CommSerialPort::Read(uint8_t* buffer, int32_t count) {
  if (!open_) LeaveWith(SerialNotOpen);
  const auto deadline = Clock::now() + std::chrono::microseconds(timeout_);
  int32_t delivered = 0;
  while (delivered < count) {
    if (receivedBegin_ == receivedEnd_) Receive(deadline);
    const int32_t part = std::min(count - delivered, receivedEnd_ - receivedBegin_);
    std::memcpy(buffer + delivered, received_.data() + receivedBegin_, static_cast<std::size_t>(part));
    receivedBegin_ += part;
    delivered += part;
  }
}

void CommSerialPort::Write(const uint8_t* buffer, int32_t count) {
  if (!open_) LeaveWith(SerialNotOpen);
  // Nothing but the watch request ever goes to gpsd.
  if (relayed_) LeaveWith(SerialSendFailed);
  const int status = line_.Write(buffer, count, std::chrono::microseconds(timeout_));
  if (status == error::kTimedOut) LeaveWith(SerialSendTimeout);
  if (status != error::kNone) LeaveWith(SerialSendFailed);
}

bool CommSerialPort::DataWaiting() {
  if (!open_) LeaveWith(SerialNotOpen);
  // Buffered bytes have left the line, which no longer counts them, so they are checked first.
  if (receivedBegin_ != receivedEnd_) return true;
  int waiting = 0;
  return LineWaiting(waiting) == error::kNone && waiting > 0;
}

}  // namespace trailmark::gps
