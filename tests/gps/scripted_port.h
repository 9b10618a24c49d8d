// A SerialPort held in memory, for tests and fuzz targets that play the receiver byte by byte: reads serve
// the queued bytes and then time out at once, writes are recorded and may queue a reply.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/leave.h"
#include "gps/serial_port.h"

namespace trailmark::gps::testing {

class ScriptedPort final : public SerialPort {
 public:
  using Bytes = std::vector<uint8_t>;

  void Open(std::string_view portName, int32_t baudRate) override {
    Close();
    ++opens;
    lastPortName = std::string(portName);
    lastRate = baudRate;
    if (openFailure != 0) LeaveWith(openFailure);
    open_ = true;
  }
  void Close() override { open_ = false; }
  void Read(uint8_t* buffer, int32_t count) override {
    if (!open_) LeaveWith(SerialNotOpen);
    for (int32_t i = 0; i < count; ++i) {
      if (incoming.empty()) {
        ++timeouts;
        LeaveWith(endFailure);
      }
      buffer[i] = incoming.front();
      incoming.pop_front();
      ++bytesRead;
    }
  }
  void Write(const uint8_t* buffer, int32_t count) override {
    if (!open_) LeaveWith(SerialNotOpen);
    Bytes frame(buffer, buffer + count);
    written.push_back(frame);
    if (onWrite) onWrite(frame);
  }
  bool DataWaiting() override {
    if (!open_) LeaveWith(SerialNotOpen);
    return !incoming.empty();
  }

  void Queue(const Bytes& bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
  void Queue(std::string_view text) { incoming.insert(incoming.end(), text.begin(), text.end()); }
  // Opens without a handshake, as a protocol's Open would leave it.
  void ForceOpen() { open_ = true; }

  std::deque<uint8_t> incoming;
  std::vector<Bytes> written;
  std::function<void(const Bytes&)> onWrite;
  int32_t endFailure = SerialReceiveTimeout;  // what a read of an empty queue leaves with
  int32_t openFailure = 0;
  int opens = 0;
  int timeouts = 0;
  int64_t bytesRead = 0;
  std::string lastPortName;
  int32_t lastRate = 0;
};

}  // namespace trailmark::gps::testing
