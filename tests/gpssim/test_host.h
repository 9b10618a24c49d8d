// The test's own host side of the Garmin link and of NMEA (deliberately not the gps library): frames encoded
// and decoded here, over the platform serial line opened on the simulator's pseudo-terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/io/serial.h"
#include "tests/support/fixture_tree.h"

namespace trailmark::gpssim_test {

using namespace std::chrono_literals;

struct Frame {
  uint8_t id = 0;
  std::vector<uint8_t> data;
  bool checksumOk = true;
};

std::vector<uint8_t> EncodeFrame(uint8_t id, const std::vector<uint8_t>& data);
std::vector<uint8_t> U16(unsigned value);
uint16_t U16At(const std::vector<uint8_t>& data, size_t offset);
uint32_t U32At(const std::vector<uint8_t>& data, size_t offset);
int32_t S32At(const std::vector<uint8_t>& data, size_t offset);
float F32At(const std::vector<uint8_t>& data, size_t offset);
double F64At(const std::vector<uint8_t>& data, size_t offset);
std::string TextAt(const std::vector<uint8_t>& data, size_t offset, size_t width);  // trailing spaces dropped

// Packet ids the tests use.
inline constexpr uint8_t kAck = 6, kCommand = 10, kComplete = 12, kDateTime = 14, kPosition = 17, kNak = 21,
                         kRecords = 27, kRouteHeader = 29, kRouteWaypoint = 30, kTrackPoint = 34,
                         kWaypoint = 35, kPvt = 51, kTrackHeader = 99, kSatellites = 114,
                         kProtocolArray = 253, kProductRequest = 254, kProductData = 255;

class TestHost {
 public:
  explicit TestHost(const std::string& devicePath);

  void SendRaw(const std::vector<uint8_t>& bytes);
  void Send(uint8_t id, const std::vector<uint8_t>& data = {});
  void Ack(uint8_t id) { Send(kAck, {id}); }
  // The next frame within `timeout`, skipping bytes outside frames; nothing on time-out or hang-up.
  std::optional<Frame> Receive(std::chrono::milliseconds timeout = 10s);
  // Receives frames until one with `id` arrives (others are ACKed unless PVT); fails the test otherwise.
  Frame Expect(uint8_t id, std::chrono::milliseconds timeout = 10s);
  // Sends and waits for the ACK that names the packet.
  void SendAcked(uint8_t id, const std::vector<uint8_t>& data = {});
  void Command(unsigned number) { SendAcked(kCommand, U16(number)); }
  // Raw bytes: up to `count` within `timeout`.
  std::vector<uint8_t> ReadRaw(size_t count, std::chrono::milliseconds timeout);
  // One NMEA line including CR LF, or empty on time-out.
  std::string ReadLine(std::chrono::milliseconds timeout = 10s);

  int64_t BytesSent() const { return sent_; }
  int64_t BytesReceived() const { return received_; }
  int LastReadResult() const { return lastRead_; }
  platform::SerialLine& Line() { return line_; }

 private:
  bool ReadByte(uint8_t& byte, std::chrono::steady_clock::time_point deadline);

  platform::SerialLine line_;
  int64_t sent_ = 0;
  int64_t received_ = 0;
  int lastRead_ = 0;
};

// A temporary folder removed with the object; File() names a file in it as the simulator's options take it.
class TempDir : public testing::FixtureTree {
 public:
  std::string File(const std::string& name) const { return (Path() / name).string(); }
};

using testing::ReadFile;

}  // namespace trailmark::gpssim_test
