// Garmin's binary serial protocol: the connection handshake, the receiver's capabilities, uploads and
// downloads of waypoints, routes and tracks, and the single requests for time, position and PVT data.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gps/garmin_link.h"
#include "gps/receiver_protocol.h"

namespace trailmark::gps {

// Product data (id 255): product number, software version, then a NUL-terminated description.
class ProductDataRecord final : public VariableGarminRecord {
 public:
  ProductDataRecord() noexcept : VariableGarminRecord(garmin::kIdProductData) {}
  // The text from the fifth data byte up to the first NUL or the end; empty without a fifth byte.
  std::string Description() const;
};

// Protocol array (id 253): 3-byte entries of a tag letter and a 16-bit number.
class ProtocolArrayRecord final : public VariableGarminRecord {
 public:
  using Tag = std::array<char, 4>;
  ProtocolArrayRecord() noexcept : VariableGarminRecord(garmin::kIdProtocolArray) {}
  // Each entry as four characters: the letter and the number in at least three decimal digits, cut to four.
  std::vector<Tag> Tags() const;
};

// The command that starts or ends a transfer of `type`; leaves with GpsInvalidParameter for other types.
uint16_t TransferCommand(int32_t type);

class GarminProtocol final : public ReceiverProtocol {
 public:
  explicit GarminProtocol(SerialPort& port) noexcept : ReceiverProtocol(port), link_(port) {}
  ~GarminProtocol() override;

  void Open(std::string_view portName, int32_t rate) override;
  void Close() override;
  std::string_view ProductName() override;

  void BeginUpload(int32_t type, int32_t count) override;
  void SendTrackPoint(const GpsTrackPoint& point) override;
  void SendRouteHeader(const GpsRouteHeader& header) override;
  void SendWaypoint(const GpsWaypoint& waypoint) override;
  void EndUpload(int32_t type) override;
  void BeginDownload(int32_t type, int32_t& count) override;
  // Track headers (A301, D310) are acknowledged and skipped, and the point after one starts a new track. The
  // records count of such a log includes the headers, so the transfer-complete packet can arrive in place of
  // a point: it is acknowledged, ends the download, and this and every later call until the next transfer
  // return false (EndDownload then has nothing left to wait for).
  bool ReceiveTrackPoint(GpsTrackPoint& point) override;
  void ReceiveRouteHeader(GpsRouteHeader& header) override;
  void ReceiveWaypoint(GpsWaypoint& waypoint) override;
  void EndDownload(int32_t type) override;
  void GetPosition(GpsFix& fix) override;
  void GetTime(int32_t& time) override;
  void StartPvt() override;
  void ReadPvt(GpsFix& fix) override;
  void StopPvt() override;
  void TurnOff() override;

  // Capabilities announced by the receiver last opened.
  bool HasProtocol(std::string_view tag) const noexcept;
  void RequireProtocol(std::string_view tag) const;
  const std::vector<ProtocolArrayRecord::Tag>& Protocols() const noexcept { return protocols_; }

  GarminLink& Link() noexcept { return link_; }

 private:
  // The protocol array after the product data, awaited as ReceiveExpected awaits a packet but ending
  // quietly with false on silence or after the attempts.
  bool ReceiveProtocolArray(ProtocolArrayRecord& protocols) noexcept;
  // The packet id of waypoints in the stored transfer; leaves with GpsInvalidCall outside a waypoint or
  // route transfer.
  uint8_t WaypointPacketId() const;
  // Leaves with GpsUnsupportedProtocol unless the receiver announced the formats a download of `type`
  // carries: D103 waypoints; a D200 or D201 route header and D103 route waypoints; D300 or D301 track points.
  void RequireTransferFormats(int32_t type) const;

  GarminLink link_;
  std::vector<ProtocolArrayRecord::Tag> protocols_;
  std::string product_;
  int32_t transferType_ = 0;
  // In a download: the receiver has sent its transfer-complete packet already.
  bool downloadComplete_ = false;
  // In a track log download: a track header came since the last point.
  bool trackHeaderPending_ = false;
};

}  // namespace trailmark::gps
