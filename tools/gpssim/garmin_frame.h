// Garmin serial frames as a receiver sends and reads them: DLE, id, size, data, checksum, DLE ETX, with every
// DLE among id, size, data and checksum doubled.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace trailmark::gpssim {

inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kEtx = 0x03;

struct Packet {
  uint8_t id = 0;
  std::vector<uint8_t> data;
};

// The checksum byte: id + size + data + checksum is 0 modulo 256.
uint8_t Checksum(const Packet& packet);
// The stuffed frame; `corruptChecksum` sends a checksum off by one (a fault on request).
std::vector<uint8_t> EncodeFrame(const Packet& packet, bool corruptChecksum = false);

// Reassembles frames from received bytes. Bytes outside a frame are skipped; a DLE followed by anything but
// DLE inside a frame restarts the hunt there, so a frame cut short by noise costs only itself.
class FrameDecoder {
 public:
  struct Result {
    enum Kind { kNothing, kPacket, kBadChecksum } kind = kNothing;
    Packet packet;  // for kPacket, and the id and data of a kBadChecksum frame
  };

  Result Feed(uint8_t byte);
  // Forgets a half-received frame (after a long silence).
  void Reset() { state_ = State::kHunt; }
  bool InFrame() const { return state_ != State::kHunt; }

 private:
  enum class State { kHunt, kId, kSize, kData, kChecksum, kTrailerDle, kTrailerEtx };

  // Handles the byte after a DLE inside a frame that is not its double: a new frame starts, or (ETX) none.
  void Resync(uint8_t byte);

  State state_ = State::kHunt;
  bool escape_ = false;
  uint8_t id_ = 0;
  size_t size_ = 0;
  std::vector<uint8_t> data_;
  bool checksumOk_ = false;
};

}  // namespace trailmark::gpssim
