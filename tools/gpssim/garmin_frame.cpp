/*
 * Turns packets into byte-stuffed frames and rebuilds packets from a byte stream. The decoder
 * takes one byte per call and keeps its progress in its fields, so a frame may arrive in pieces of
 * any size. A result other than nothing comes only with the closing ETX, after the checksum has
 * been compared.
 */
#include "tools/gpssim/garmin_frame.h"

namespace trailmark::gpssim {

// Negating the sum modulo 256 makes the total zero: id 10 with data {2, 0} sums to 14, giving 242.
uint8_t Checksum(const Packet& packet) {
  unsigned sum = packet.id + static_cast<unsigned>(packet.data.size());
  for (uint8_t byte : packet.data) sum += byte;
  return static_cast<uint8_t>(-sum);
}

std::vector<uint8_t> EncodeFrame(const Packet& packet, bool corruptChecksum) {
  std::vector<uint8_t> frame{kDle};
  auto put = [&frame](uint8_t byte) {
    frame.push_back(byte);
    if (byte == kDle) frame.push_back(kDle);
  };
  // The opening and closing DLE bypass `put`, since a doubled one would no longer mark a frame
  // boundary.
  put(packet.id);
  put(static_cast<uint8_t>(packet.data.size()));
  for (uint8_t byte : packet.data) put(byte);
  put(static_cast<uint8_t>(Checksum(packet) + (corruptChecksum ? 1 : 0)));
  frame.push_back(kDle);
  frame.push_back(kEtx);
  return frame;
}

void FrameDecoder::Resync(uint8_t byte) {
  escape_ = false;
  if (byte == kEtx) {
    state_ = State::kHunt;  // a frame end where none belongs: drop what came so far
    return;
  }
  // The DLE before this byte was a frame start: this byte is the id.
  id_ = byte;
  data_.clear();
  state_ = State::kSize;
}

FrameDecoder::Result FrameDecoder::Feed(uint8_t byte) {
  Result result;
  switch (state_) {
    case State::kHunt:
      if (byte == kDle) state_ = State::kId;
      return result;
    case State::kId:
      if (byte == kDle || byte == kEtx) {
        state_ = State::kHunt;  // DLE DLE or DLE ETX start nothing
        return result;
      }
      id_ = byte;
      data_.clear();
      state_ = State::kSize;
      return result;
    case State::kTrailerDle:
      state_ = byte == kDle ? State::kTrailerEtx : State::kHunt;
      return result;
    case State::kTrailerEtx:
      state_ = State::kHunt;
      if (byte != kEtx) {
        if (byte != kDle) Resync(byte);
        return result;
      }
      result.kind = checksumOk_ ? Result::kPacket : Result::kBadChecksum;
      result.packet.id = id_;
      // The checksum verdict waited for the trailer, so the data is handed over only here; `clear`
      // gives the moved-from vector a known state.
      result.packet.data = std::move(data_);
      data_.clear();
      return result;
    default:
      break;
  }
  // Size, data and checksum: stuffed bytes.
  if (escape_) {
    // A second DLE falls through as one literal 0x10 byte.
    escape_ = false;
    if (byte != kDle) {
      Resync(byte);
      return result;
    }
  } else if (byte == kDle) {
    escape_ = true;
    return result;
  }
  switch (state_) {
    case State::kSize:
      size_ = byte;
      // An empty packet must skip kData, which tests the length only after storing a byte.
      state_ = size_ == 0 ? State::kChecksum : State::kData;
      break;
    case State::kData:
      data_.push_back(byte);
      if (data_.size() == size_) state_ = State::kChecksum;
      break;
    case State::kChecksum: {
      Packet packet{id_, data_};
      checksumOk_ = Checksum(packet) == byte;
      state_ = State::kTrailerDle;
      break;
    }
    default:
      break;
  }
  return result;
}

}  // namespace trailmark::gpssim
