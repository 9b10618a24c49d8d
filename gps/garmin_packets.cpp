/*
 * Fills records from received packets, testing for emptiness first, so an empty packet leaves with
 * GpsIncompatiblePacket whatever its id.
 */
#include "gps/garmin_packets.h"

#include "frame/leave.h"
#include "gps/receiver_protocol.h"

namespace trailmark::gps {

void VariableGarminRecord::ReadFrom(const GarminPacket& packet) {
  // Cleared before the checks, so a refused packet leaves no earlier data behind.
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
  // A packet both short and of another id reports its length.
  if (packet.Size() < size) LeaveWith(GpsBadPacketLength);
  if (packet.Id() != id) LeaveWith(GpsBadPacketId);
}

}  // namespace trailmark::gps
