/*
 * Plays the host at the far end of the simulator's serial line. Outgoing packets pass through
 * EncodeFrame and SendRaw, while incoming bytes come one at a time through ReadByte, which keeps
 * the received count and the last read result. Receive builds frames from them, and Expect and
 * SendAcked add the acknowledgement exchange. ReadRaw and ReadLine draw on the same stream, so
 * what one reader consumes is gone for the others.
 */
#include "tests/gpssim/test_host.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "frame/leave.h"

namespace trailmark::gpssim_test {

using Clock = std::chrono::steady_clock;

// The checksum makes id, size, data and checksum add up to 0 modulo 256: id 6 with the one data
// byte 10 sums to 17, so 239 is sent. The size is a single byte, so `data` may hold at most 255
// bytes.
std::vector<uint8_t> EncodeFrame(uint8_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> frame{0x10};
  uint8_t sum = 0;
  auto put = [&](uint8_t byte) {
    frame.push_back(byte);
    // Doubling keeps a 0x10 in the size, data or checksum from looking like the trailer; the sum
    // counts it once.
    if (byte == 0x10) frame.push_back(byte);
  };
  put(id);
  put(static_cast<uint8_t>(data.size()));
  sum = static_cast<uint8_t>(id + data.size());
  for (uint8_t byte : data) {
    put(byte);
    sum = static_cast<uint8_t>(sum + byte);
  }
  put(static_cast<uint8_t>(-sum));
  frame.push_back(0x10);
  frame.push_back(0x03);
  return frame;
}

std::vector<uint8_t> U16(unsigned value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}
// Low byte first: 0x34, 0x12 reads as 0x1234. A packet that is too short makes at() throw.
uint16_t U16At(const std::vector<uint8_t>& d, size_t o) {
  return static_cast<uint16_t>(d.at(o) | (d.at(o + 1) << 8));
}
uint32_t U32At(const std::vector<uint8_t>& d, size_t o) {
  return U16At(d, o) | (static_cast<uint32_t>(U16At(d, o + 2)) << 16);
}
int32_t S32At(const std::vector<uint8_t>& d, size_t o) {
  return static_cast<int32_t>(U32At(d, o));
}
float F32At(const std::vector<uint8_t>& d, size_t o) {
  return std::bit_cast<float>(U32At(d, o));
}
double F64At(const std::vector<uint8_t>& d, size_t o) {
  return std::bit_cast<double>(U32At(d, o) | (static_cast<uint64_t>(U32At(d, o + 4)) << 32));
}
// The caller must ensure that o + width stays within `d`.
std::string TextAt(const std::vector<uint8_t>& d, size_t o, size_t width) {
  std::string text(d.begin() + static_cast<long>(o), d.begin() + static_cast<long>(o + width));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TestHost::TestHost(const std::string& devicePath) {
  if (line_.Open(devicePath) != 0) throw std::runtime_error("cannot open " + devicePath);
  if (line_.Configure(9600) != 0) throw std::runtime_error("cannot configure " + devicePath);
}

void TestHost::SendRaw(const std::vector<uint8_t>& bytes) {
  // A failed assertion returns from this function only, so the bytes are not counted but the
  // caller carries on.
  ASSERT_EQ(line_.Write(bytes.data(), static_cast<int>(bytes.size()), 10s), 0);
  sent_ += static_cast<int64_t>(bytes.size());
}

void TestHost::Send(uint8_t id, const std::vector<uint8_t>& data) {
  SendRaw(EncodeFrame(id, data));
}

bool TestHost::ReadByte(uint8_t& byte, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  int received = 0;
  // Once the deadline has passed the wait is zero, never negative.
  lastRead_ = line_.Read(&byte, 1, std::max(left, std::chrono::microseconds(0)), received);
  received_ += received;
  return lastRead_ == 0;
}

std::optional<Frame> TestHost::Receive(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  uint8_t byte = 0;
  for (;;) {
    do {
      if (!ReadByte(byte, deadline)) return std::nullopt;
    } while (byte != 0x10);
    Frame frame;
    if (!ReadByte(frame.id, deadline)) return std::nullopt;
    // A doubled 0x10 is a stuffed byte, not a frame start, so the search begins again.
    if (frame.id == 0x10) continue;
    auto unstuffed = [&](uint8_t& value) {
      if (!ReadByte(value, deadline)) return false;
      if (value == 0x10 && !ReadByte(value, deadline)) return false;
      return true;
    };
    uint8_t size = 0;
    if (!unstuffed(size)) return std::nullopt;
    uint8_t sum = static_cast<uint8_t>(frame.id + size);
    for (int i = 0; i < size; ++i) {
      uint8_t value = 0;
      if (!unstuffed(value)) return std::nullopt;
      frame.data.push_back(value);
      sum = static_cast<uint8_t>(sum + value);
    }
    uint8_t checksum = 0;
    uint8_t trailer[2] = {};
    // The trailer is read raw, as its 0x10 is not doubled.
    if (!unstuffed(checksum) || !ReadByte(trailer[0], deadline) || !ReadByte(trailer[1], deadline)) {
      return std::nullopt;
    }
    EXPECT_EQ(trailer[0], 0x10);
    EXPECT_EQ(trailer[1], 0x03);
    // A frame with a wrong checksum is still returned; callers must look at this flag.
    frame.checksumOk = static_cast<uint8_t>(sum + checksum) == 0;
    return frame;
  }
}

Frame TestHost::Expect(uint8_t id, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto frame = Receive(std::max(left, 0ms));
    if (!frame) {
      ADD_FAILURE() << "no packet " << int(id) << " (last read " << lastRead_ << ")";
      // The failure is not fatal, so callers get an empty frame with id 0.
      return Frame{0, {}, false};
    }
    if (frame->id == id) return *frame;
    // Acknowledging an ACK or NAK would itself call for an answer.
    if (frame->id != kPvt && frame->id != kAck && frame->id != kNak) Ack(frame->id);
  }
}

void TestHost::SendAcked(uint8_t id, const std::vector<uint8_t>& data) {
  Send(id, data);
  const Frame ack = Expect(kAck);
  ASSERT_EQ(ack.data.size(), 1u);
  EXPECT_EQ(ack.data[0], id);
}

std::vector<uint8_t> TestHost::ReadRaw(size_t count, std::chrono::milliseconds timeout) {
  std::vector<uint8_t> bytes;
  const auto deadline = Clock::now() + timeout;
  uint8_t byte = 0;
  while (bytes.size() < count && ReadByte(byte, deadline)) bytes.push_back(byte);
  return bytes;
}

std::string TestHost::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string line;
  uint8_t byte = 0;
  while (ReadByte(byte, deadline)) {
    line += static_cast<char>(byte);
    if (byte == '\n') return line;
  }
  // A partial line is dropped.
  return "";
}

}  // namespace trailmark::gpssim_test
