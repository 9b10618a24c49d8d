// The link layer of the Garmin protocol: framing, packet records, and the six link operations of
// GarminProtocol.
#include "gps/garmin_link.h"

#include "frame/leave.h"
#include "gps/garmin_protocol.h"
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

void VariableGarminRecord::ReadFrom(const GarminPacket& packet) {
  data_.clear();
  if (packet.Size() == 0) LeaveWith(GpsIncompatiblePacket);
  if (packet.Id() != id_) LeaveWith(GpsBadPacketId);
  data_.assign(packet.Data(), packet.Data() + packet.Size());
}

void GarminPacket::Set(uint8_t id, const uint8_t* data, int32_t size) {
  id_ = id;
  data_.assign(data, data + (size > 0 ? size : 0));
}

void CheckFixedRecord(const GarminPacket& packet, uint8_t id, int32_t size, bool hasMutableData) {
  if (!hasMutableData || packet.Size() == 0) LeaveWith(GpsIncompatiblePacket);
  if (packet.Size() < size) LeaveWith(GpsBadPacketLength);
  if (packet.Id() != id) LeaveWith(GpsBadPacketId);
}

void GarminProtocol::SendPacket(const GarminRecord& record) {
  const int32_t size = record.Size();
  const uint8_t bytes = static_cast<uint8_t>(size < 0 ? 0 : size > 255 ? 255 : size);
  std::array<uint8_t, garmin::kMaxFrameBytes> frame;
  const std::size_t length = garmin::BuildFrame(record.Id(), record.Data(), bytes, frame);
  Port().Write(frame.data(), static_cast<int32_t>(length));
}

uint8_t GarminProtocol::ReadUnstuffed() {
  uint8_t byte = ReadByte();
  if (byte == garmin::kDle) byte = ReadByte();
  return byte;
}

uint8_t GarminProtocol::ReadByte() {
  uint8_t byte = 0;
  Port().Read(&byte, 1);
  return byte;
}

void GarminProtocol::ReceivePacket(GarminPacket& packet) {
  // A stream without frames must not hold the caller for ever: the search for a frame's start gives up.
  int32_t searched = 0;
  uint8_t id = 0;
  for (;;) {
    uint8_t byte = 0;
    do {
      if (searched++ >= kFrameSearchLimit) LeaveWith(GpsUnexpectedPacket);
      byte = ReadByte();
    } while (byte != garmin::kDle);
    if (searched++ >= kFrameSearchLimit) LeaveWith(GpsUnexpectedPacket);
    id = ReadByte();
    if (id != garmin::kDle) break;  // DLE DLE is stuffed data, not the start of a frame
  }
  const uint8_t size = ReadUnstuffed();
  std::array<uint8_t, 256> data;
  uint8_t sum = static_cast<uint8_t>(id + size);
  for (int i = 0; i < size; ++i) {
    data[i] = ReadUnstuffed();
    sum = static_cast<uint8_t>(sum + data[i]);
  }
  sum = static_cast<uint8_t>(sum + ReadUnstuffed());
  ReadByte();  // DLE
  ReadByte();  // ETX
  if (sum != 0) LeaveWith(GpsInvalidChecksum);
  packet.Set(id, data.data(), size);
}

void GarminProtocol::SendAcked(const GarminRecord& record) {
  GarminPacket reply;
  int attempts = kAttempts;
  int unacknowledgedReplies = 0;
  while (reply.Id() != garmin::kIdAck) {
    try {
      SendPacket(record);
      ReceivePacket(reply);
    } catch (const Leave&) {
      if (--attempts == 0) throw;
      continue;
    }
    // A receiver that keeps answering with something else would otherwise be asked for ever.
    if (reply.Id() != garmin::kIdAck && ++unacknowledgedReplies >= kUnacknowledgedRounds)
      LeaveWith(GpsUnexpectedPacket);
  }
}

void GarminProtocol::ReceiveExpected(GarminPacket& packet, uint8_t id) {
  int attempts = kAttempts;
  for (;;) {
    try {
      ReceivePacket(packet);
    } catch (const Leave&) {
      if (--attempts == 0) throw;
      SendPacket(NakPacket());
      continue;
    }
    if (packet.Id() != garmin::kIdPvt) SendPacket(AckPacket(packet.Id()));
    if (packet.Id() == id) return;
    if (--attempts == 0) LeaveWith(GpsUnexpectedPacket);
  }
}

void GarminProtocol::ReceiveRecord(GarminRecord& record) {
  GarminPacket packet;
  ReceiveExpected(packet, record.Id());
  record.ReadFrom(packet);
}

bool GarminProtocol::TryReceiveRecord(GarminRecord& record) noexcept {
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
