#include "gps/garmin_link.h"

#include <algorithm>

#include "frame/leave.h"
#include "gps/receiver_protocol.h"

namespace trailmark::gps {

namespace garmin {
std::size_t BuildFrame(uint8_t id, const uint8_t* data, uint8_t size,
                       std::array<uint8_t, kMaxFrameBytes>& frame) noexcept {
  std::size_t length = 0;
  uint8_t checksum = 0;
  const auto append = [&](uint8_t byte) {
    frame[length++] = byte;
    if (byte == kDle) frame[length++] = kDle;
    checksum = static_cast<uint8_t>(checksum - byte);
  };
  frame[length++] = kDle;
  append(id);
  append(size);
  for (uint8_t i = 0; i < size; ++i) append(data[i]);
  const uint8_t total = checksum;
  frame[length++] = total;
  if (total == kDle) frame[length++] = kDle;
  frame[length++] = kDle;
  frame[length++] = kEtx;
  return length;
}
}  // namespace garmin

using garmin::kDle;
using garmin::kEtx;

void GarminFrameDecoder::StartAfterDle(uint8_t byte) noexcept {
  escaped_ = false;
  if (byte == kDle || byte == kEtx) {
    state_ = State::kHunt;
    return;
  }
  id_ = byte;
  sum_ = byte;
  size_ = 0;
  received_ = 0;
  state_ = State::kSize;
}

GarminFrameDecoder::Event GarminFrameDecoder::Feed(uint8_t byte) noexcept {
  switch (state_) {
    case State::kHunt:
      if (byte == kDle) state_ = State::kAfterDle;
      return Event::kNone;
    case State::kAfterDle:
      StartAfterDle(byte);
      return Event::kNone;
    case State::kTrailerDle:
      if (byte == kDle) {
        state_ = State::kTrailerEtx;
        return Event::kNone;
      }
      state_ = State::kHunt;
      return Event::kBadFrame;
    case State::kTrailerEtx:
      if (byte == kEtx) {
        state_ = State::kHunt;
        return sum_ == 0 ? Event::kPacket : Event::kBadChecksum;
      }
      // The frame runs on past its size (DLE DLE: a stuffed byte) or a new one starts at the trailer's DLE.
      StartAfterDle(byte);
      return Event::kBadFrame;
    case State::kSize:
    case State::kData:
    case State::kChecksum:
      break;
  }
  // Size, data and checksum travel stuffed.
  if (escaped_) {
    escaped_ = false;
    if (byte != kDle) {
      // The DLE before this byte was no stuffing: the frame is cut short, and the DLE may start the next.
      StartAfterDle(byte);
      return Event::kBadFrame;
    }
  } else if (byte == kDle) {
    escaped_ = true;
    return Event::kNone;
  }
  sum_ = static_cast<uint8_t>(sum_ + byte);
  switch (state_) {
    case State::kSize:
      size_ = byte;
      state_ = size_ == 0 ? State::kChecksum : State::kData;
      break;
    case State::kData:
      data_[received_++] = byte;
      if (received_ == size_) state_ = State::kChecksum;
      break;
    default:  // the checksum
      state_ = State::kTrailerDle;
      break;
  }
  return Event::kNone;
}

uint8_t GarminLink::ReadByte() {
  uint8_t byte = 0;
  port_.Read(&byte, 1);
  return byte;
}

void GarminLink::SendPacket(const GarminRecord& record) {
  const int32_t size = record.Size();
  const uint8_t bytes = static_cast<uint8_t>(size < 0 ? 0 : size > 255 ? 255 : size);
  std::array<uint8_t, garmin::kMaxFrameBytes> frame;
  const std::size_t length = garmin::BuildFrame(record.Id(), record.Data(), bytes, frame);
  port_.Write(frame.data(), static_cast<int32_t>(length));
}

namespace {
// "$", an address field of capitals and digits (talker and sentence, or a maker's own), "," and printable
// text: what no Garmin frame leaves between frames.
bool IsNmeaSentence(std::string_view text) noexcept {
  std::size_t address = 1;
  while (address < text.size() &&
         ((text[address] >= 'A' && text[address] <= 'Z') || (text[address] >= '0' && text[address] <= '9')))
    ++address;
  if (text.empty() || text[0] != '$' || address < 4 || address == text.size() || text[address] != ',')
    return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}
}  // namespace

bool GarminLink::CompletesSentence(uint8_t byte) noexcept {
  if (byte == kDle) {
    sentences_.Reset();  // no sentence holds a DLE, and a frame may start here
    return false;
  }
  return sentences_.Feed(byte) == nmea::SentenceFramer::Event::kSentence && sentences_.Checksummed() &&
         IsNmeaSentence(sentences_.Text());
}

void GarminLink::ReceivePacket(GarminPacket& packet) {
  // A stream without frames must not hold the caller for ever: the search for a frame's start gives up. A
  // frame itself ends within 516 bytes, whatever its bytes. A receiver set to NMEA shows it with its first
  // whole sentence, and waiting longer would not bring a frame.
  nmeaHeard_ = false;
  int32_t searched = 0;
  for (;;) {
    const bool betweenFrames = !decoder_.InFrame();
    if (betweenFrames && searched++ >= kFrameSearchLimit) LeaveWith(GpsUnexpectedPacket);
    uint8_t byte = 0;
    try {
      byte = ReadByte();
    } catch (...) {
      decoder_.Reset();
      sentences_.Reset();
      throw;
    }
    if (betweenFrames && CompletesSentence(byte)) {
      nmeaHeard_ = true;
      LeaveWith(GpsUnexpectedPacket);
    }
    switch (decoder_.Feed(byte)) {
      case GarminFrameDecoder::Event::kNone:
        continue;
      case GarminFrameDecoder::Event::kPacket: {
        const auto data = decoder_.Data();
        packet.Set(decoder_.Id(), data.data(), static_cast<int32_t>(data.size()));
        return;
      }
      case GarminFrameDecoder::Event::kBadChecksum:
      case GarminFrameDecoder::Event::kBadFrame:
        LeaveWith(GpsInvalidChecksum);
    }
  }
}

void GarminLink::SendAcked(const GarminRecord& record) {
  GarminPacket reply;
  int attempts = kAttempts;
  int unacknowledgedReplies = 0;
  while (reply.Id() != garmin::kIdAck) {
    try {
      SendPacket(record);
      ReceivePacket(reply);
    } catch (const Leave&) {
      if (nmeaHeard_ || --attempts == 0) throw;
      continue;
    }
    // A receiver that keeps answering with something else would otherwise be asked for ever.
    if (reply.Id() != garmin::kIdAck && ++unacknowledgedReplies >= kUnacknowledgedRounds)
      LeaveWith(GpsUnexpectedPacket);
  }
}

void GarminLink::ReceiveAnyOf(GarminPacket& packet, std::span<const uint8_t> ids) {
  int attempts = kAttempts;
  for (;;) {
    try {
      ReceivePacket(packet);
    } catch (const Leave&) {
      if (nmeaHeard_ || --attempts == 0) throw;
      SendPacket(NakPacket());
      continue;
    }
    if (packet.Id() != garmin::kIdPvt) SendPacket(AckPacket(packet.Id()));
    if (std::find(ids.begin(), ids.end(), packet.Id()) != ids.end()) return;
    if (--attempts == 0) LeaveWith(GpsUnexpectedPacket);
  }
}

void GarminLink::ReceiveRecord(GarminRecord& record) {
  GarminPacket packet;
  ReceiveExpected(packet, record.Id());
  record.ReadFrom(packet);
}

bool GarminLink::TryReceiveRecord(GarminRecord& record) noexcept {
  try {
    GarminPacket packet;
    ReceivePacket(packet);
    if (record.Id() != garmin::kIdPvt) SendPacket(AckPacket(packet.Id()));
    record.ReadFrom(packet);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace trailmark::gps
