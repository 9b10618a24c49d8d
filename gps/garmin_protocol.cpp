#include "gps/garmin_protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/leave.h"
#include "gps/garmin_records.h"

namespace trailmark::gps {

namespace {
constexpr int32_t kDefaultRate = 9600;
}  // namespace

std::string ProductDataRecord::Description() const {
  if (data_.size() < 5) return {};
  const auto begin = data_.begin() + 4;
  return std::string(begin, std::find(begin, data_.end(), uint8_t{0}));
}

std::vector<ProtocolArrayRecord::Tag> ProtocolArrayRecord::Tags() const {
  std::vector<Tag> tags;
  tags.reserve(data_.size() / 3);
  for (std::size_t entry = 0; entry + 3 <= data_.size(); entry += 3) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%03u", static_cast<char>(data_[entry]),
                  static_cast<unsigned>(garmin::Get16(&data_[entry + 1])));
    Tag tag;
    std::memcpy(tag.data(), text, 4);
    tags.push_back(tag);
  }
  return tags;
}

uint16_t TransferCommand(int32_t type) {
  switch (type) {
    case kTransferWaypoints:
      return garmin::kCommandWaypoints;
    case kTransferTracks:
      return garmin::kCommandTrackLog;
    case kTransferRoutes:
      return garmin::kCommandRoutes;
    default:
      LeaveWith(GpsInvalidParameter);
  }
}

GarminProtocol::~GarminProtocol() {
  Close();
}

void GarminProtocol::Open(std::string_view portName, int32_t rate) {
  Close();
  Port().Open(portName, rate == 0 ? kDefaultRate : rate);
  ProductDataRecord product;
  ProtocolArrayRecord protocols;
  protocols_.clear();
  try {
    SendAcked(ProductRequestPacket());
    ReceiveRecord(product);
    product_ = product.Description();
    // Receivers without a protocol array still open, but support no operation that needs a tag.
    if (ReceiveProtocolArray(protocols)) protocols_ = protocols.Tags();
  } catch (...) {
    Close();
    throw;
  }
}

bool GarminProtocol::ReceiveProtocolArray(ProtocolArrayRecord& protocols) noexcept {
  // One damaged frame or one unrelated packet (a receiver left streaming PVT data) must not cost the whole
  // capability list, so the array is awaited like any packet; silence means the receiver has none.
  try {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      GarminPacket packet;
      try {
        ReceivePacket(packet);
      } catch (const Leave& failure) {
        if (failure.Code() == SerialReceiveTimeout) return false;
        SendPacket(NakPacket());
        continue;
      }
      if (packet.Id() != garmin::kIdPvt) SendPacket(AckPacket(packet.Id()));
      if (packet.Id() == protocols.Id()) {
        protocols.ReadFrom(packet);
        return true;
      }
    }
  } catch (...) {
  }
  return false;
}

void GarminProtocol::Close() {
  Port().Close();
}

std::string_view GarminProtocol::ProductName() {
  return product_;
}

bool GarminProtocol::HasProtocol(std::string_view tag) const noexcept {
  if (tag.size() < 4) return false;
  return std::any_of(protocols_.begin(), protocols_.end(), [&](const ProtocolArrayRecord::Tag& entry) {
    return std::memcmp(entry.data(), tag.data(), 4) == 0;
  });
}

void GarminProtocol::RequireProtocol(std::string_view tag) const {
  if (!HasProtocol(tag)) LeaveWith(GpsUnsupportedProtocol);
}

uint8_t GarminProtocol::WaypointPacketId() const {
  if (transferType_ == kTransferWaypoints) return garmin::kIdWaypoint;
  if (transferType_ == kTransferRoutes) return garmin::kIdRouteWaypoint;
  LeaveWith(GpsInvalidCall);
}

void GarminProtocol::BeginUpload(int32_t type, int32_t count) {
  transferType_ = type;
  SendAcked(RecordsPacket(static_cast<uint16_t>(count)));
}

void GarminProtocol::SendWaypoint(const GpsWaypoint& waypoint) {
  const uint8_t id = WaypointPacketId();
  RequireProtocol("D103");
  SendAcked(WaypointD103(id, waypoint));
}

void GarminProtocol::SendRouteHeader(const GpsRouteHeader& header) {
  if (HasProtocol("D200")) {
    SendAcked(RouteHeaderD200(header));
    return;
  }
  RequireProtocol("D201");
  SendAcked(RouteHeaderD201(header));
}

void GarminProtocol::SendTrackPoint(const GpsTrackPoint& point) {
  if (HasProtocol("D301")) {
    SendAcked(TrackPointD301(point));
    return;
  }
  RequireProtocol("D300");
  SendAcked(TrackPointD300(point));
}

void GarminProtocol::EndUpload(int32_t type) {
  SendAcked(TransferCompletePacket(TransferCommand(type)));
}

void GarminProtocol::BeginDownload(int32_t type, int32_t& count) {
  transferType_ = type;
  SendAcked(CommandPacket(TransferCommand(type)));
  NumberPacket records = RecordsPacket();
  ReceiveRecord(records);
  count = records.Number();
}

void GarminProtocol::ReceiveWaypoint(GpsWaypoint& waypoint) {
  WaypointD103 record(WaypointPacketId());
  RequireProtocol("D103");
  ReceiveRecord(record);
  record.ToWaypoint(waypoint);
}

void GarminProtocol::ReceiveRouteHeader(GpsRouteHeader& header) {
  if (HasProtocol("D200")) {
    RouteHeaderD200 record;
    ReceiveRecord(record);
    record.ToRouteHeader(header);
    return;
  }
  RequireProtocol("D201");
  RouteHeaderD201 record;
  ReceiveRecord(record);
  record.ToRouteHeader(header);
}

void GarminProtocol::ReceiveTrackPoint(GpsTrackPoint& point) {
  if (HasProtocol("D301")) {
    TrackPointD301 record;
    ReceiveRecord(record);
    record.ToTrackPoint(point);
    return;
  }
  RequireProtocol("D300");
  TrackPointD300 record;
  ReceiveRecord(record);
  record.ToTrackPoint(point);
}

void GarminProtocol::EndDownload(int32_t /*type*/) {
  NumberPacket complete = TransferCompletePacket();
  ReceiveRecord(complete);
}

void GarminProtocol::GetTime(int32_t& time) {
  RequireProtocol("D600");
  SendAcked(CommandPacket(garmin::kCommandDateTime));
  DateTimeD600 record;
  ReceiveRecord(record);
  time = record.DateTimeToSeconds();
}

void GarminProtocol::GetPosition(GpsFix& fix) {
  RequireProtocol("D700");
  SendAcked(CommandPacket(garmin::kCommandPosition));
  PositionD700 record;
  ReceiveRecord(record);
  record.PositionToFix(fix);
}

void GarminProtocol::StartPvt() {
  RequireProtocol("D800");
  SendAcked(CommandPacket(garmin::kCommandStartPvt));
}

void GarminProtocol::ReadPvt(GpsFix& fix) {
  RequireProtocol("D800");
  PvtD800 record;
  ReceiveRecord(record);
  record.PvtToFix(fix);
}

void GarminProtocol::StopPvt() {
  RequireProtocol("D800");
  SendAcked(CommandPacket(garmin::kCommandStopPvt));
}

void GarminProtocol::TurnOff() {
  SendPacket(CommandPacket(garmin::kCommandTurnOff));
}

}  // namespace trailmark::gps
