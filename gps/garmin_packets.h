// Garmin packet records: the typed packets that the link layer sends and receives, the link packets, and the
// little-endian fields inside packet data. The framing of packets on the line is the link's
// (gps/garmin_link.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace trailmark::gps {

namespace garmin {
// Packet ids.
inline constexpr uint8_t kIdAck = 6;
inline constexpr uint8_t kIdCommand = 10;
inline constexpr uint8_t kIdTransferComplete = 12;
inline constexpr uint8_t kIdDateTime = 14;
inline constexpr uint8_t kIdPosition = 17;
inline constexpr uint8_t kIdNak = 21;
inline constexpr uint8_t kIdRecords = 27;
inline constexpr uint8_t kIdRouteHeader = 29;
inline constexpr uint8_t kIdRouteWaypoint = 30;
inline constexpr uint8_t kIdTrackPoint = 34;
inline constexpr uint8_t kIdWaypoint = 35;
inline constexpr uint8_t kIdPvt = 51;
inline constexpr uint8_t kIdTrackHeader = 99;
inline constexpr uint8_t kIdProtocolArray = 253;
inline constexpr uint8_t kIdProductRequest = 254;
inline constexpr uint8_t kIdProductData = 255;

// Command numbers of the command packet.
inline constexpr uint16_t kCommandPosition = 2;
inline constexpr uint16_t kCommandRoutes = 4;
inline constexpr uint16_t kCommandDateTime = 5;
inline constexpr uint16_t kCommandTrackLog = 6;
inline constexpr uint16_t kCommandWaypoints = 7;
inline constexpr uint16_t kCommandTurnOff = 8;
inline constexpr uint16_t kCommandStartPvt = 49;
inline constexpr uint16_t kCommandStopPvt = 50;

// Little-endian fields inside packet data; callers keep offsets inside the data.
inline uint16_t Get16(const uint8_t* data) noexcept {
  return static_cast<uint16_t>(data[0] | data[1] << 8);
}
inline uint32_t Get32(const uint8_t* data) noexcept {
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
         static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}
inline void Put16(uint8_t* data, uint16_t value) noexcept {
  data[0] = static_cast<uint8_t>(value);
  data[1] = static_cast<uint8_t>(value >> 8);
}
inline void Put32(uint8_t* data, uint32_t value) noexcept {
  for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
}
// The protocol's floats and doubles are IEEE 754 single and double precision, little-endian; their bits are
// copied into the machine's own.
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);
static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559);
inline float GetFloat(const uint8_t* data) noexcept {
  const uint32_t bits = Get32(data);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}
inline void PutFloat(uint8_t* data, float value) noexcept {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  Put32(data, bits);
}
inline double GetDouble(const uint8_t* data) noexcept {
  const uint64_t bits = static_cast<uint64_t>(Get32(data)) | static_cast<uint64_t>(Get32(data + 4)) << 32;
  double value;
  std::memcpy(&value, &bits, 8);
  return value;
}
inline void PutDouble(uint8_t* data, double value) noexcept {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  Put32(data, static_cast<uint32_t>(bits));
  Put32(data + 4, static_cast<uint32_t>(bits >> 32));
}
}  // namespace garmin

class GarminPacket;

// A typed packet: its id, its data bytes and how it fills itself from a received packet.
class GarminRecord {
 public:
  GarminRecord() = default;
  GarminRecord(const GarminRecord&) = default;
  GarminRecord& operator=(const GarminRecord&) = default;
  virtual ~GarminRecord() = default;

  virtual void ReadFrom(const GarminPacket& packet) = 0;
  virtual const uint8_t* Data() const noexcept = 0;
  virtual int32_t Size() const noexcept = 0;
  virtual uint8_t Id() const noexcept = 0;
  virtual uint8_t* MutableData() noexcept { return nullptr; }
};

// A record whose length comes with the packet: it keeps a copy of every data byte received.
class VariableGarminRecord : public GarminRecord {
 public:
  explicit VariableGarminRecord(uint8_t id) noexcept : id_(id) {}

  // Leaves with GpsIncompatiblePacket for a packet without data and GpsBadPacketId for another id.
  void ReadFrom(const GarminPacket& packet) override;
  const uint8_t* Data() const noexcept override { return data_.data(); }
  int32_t Size() const noexcept override { return static_cast<int32_t>(data_.size()); }
  uint8_t Id() const noexcept override { return id_; }

 protected:
  uint8_t id_;
  std::vector<uint8_t> data_;
};

// A received packet of any kind.
class GarminPacket final : public VariableGarminRecord {
 public:
  GarminPacket() noexcept : VariableGarminRecord(0) {}
  void Set(uint8_t id, const uint8_t* data, int32_t size);
};

// A record of `N` data bytes kept inside the record.
template <std::size_t N, class Base = GarminRecord>
class FixedGarminRecord : public Base {
 public:
  static constexpr int32_t kSize = static_cast<int32_t>(N);

  explicit FixedGarminRecord(uint8_t id) noexcept : id_(id) {}

  // Leaves with GpsIncompatiblePacket for a packet without data, GpsBadPacketLength for one shorter than the
  // record (extra bytes are ignored) and GpsBadPacketId for another id.
  void ReadFrom(const GarminPacket& packet) override;
  const uint8_t* Data() const noexcept override { return data_.data(); }
  int32_t Size() const noexcept override { return kSize; }
  uint8_t Id() const noexcept override { return id_; }
  uint8_t* MutableData() noexcept override { return data_.data(); }

 protected:
  uint8_t id_;
  std::array<uint8_t, N> data_{};
};

// Checks a received packet against a fixed record of `size` bytes and id `id`; leaves as ReadFrom does.
void CheckFixedRecord(const GarminPacket& packet, uint8_t id, int32_t size, bool hasMutableData);

template <std::size_t N, class Base>
void FixedGarminRecord<N, Base>::ReadFrom(const GarminPacket& packet) {
  uint8_t* target = this->MutableData();
  CheckFixedRecord(packet, this->Id(), kSize, target != nullptr);
  std::memcpy(target, packet.Data(), N);
}

// Link packets.
class AckPacket final : public FixedGarminRecord<1> {
 public:
  explicit AckPacket(uint8_t acknowledgedId = 0) noexcept : FixedGarminRecord(garmin::kIdAck) {
    data_[0] = acknowledgedId;
  }
};

class NakPacket final : public FixedGarminRecord<1> {
 public:
  NakPacket() noexcept : FixedGarminRecord(garmin::kIdNak) {}
};

// A 16-bit number in a packet of its own id: commands, transfer complete, the records count.
class NumberPacket final : public FixedGarminRecord<2> {
 public:
  NumberPacket(uint8_t id, uint16_t number) noexcept : FixedGarminRecord(id) {
    garmin::Put16(data_.data(), number);
  }
  uint16_t Number() const noexcept { return garmin::Get16(data_.data()); }
};

inline NumberPacket CommandPacket(uint16_t command) noexcept {
  return NumberPacket(garmin::kIdCommand, command);
}
inline NumberPacket TransferCompletePacket(uint16_t command = 0) noexcept {
  return NumberPacket(garmin::kIdTransferComplete, command);
}
inline NumberPacket RecordsPacket(uint16_t count = 0) noexcept {
  return NumberPacket(garmin::kIdRecords, count);
}

class ProductRequestPacket final : public FixedGarminRecord<1> {
 public:
  ProductRequestPacket() noexcept : FixedGarminRecord(garmin::kIdProductRequest) {}
};

}  // namespace trailmark::gps
