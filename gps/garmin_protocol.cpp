/*
 * Talks to a Garmin receiver through link_, which frames, acknowledges and repeats packets, while
 * the record classes turn packet bytes into gps records. Open performs the handshake and keeps the
 * receiver's product text and its protocol tags; later operations check those tags to choose or
 * refuse a data format. A transfer runs as begin, one call per record, then end. transferType_
 * picks the packet id for waypoints, and downloadComplete_ and trackHeaderPending_ carry the state
 * of a track log from one call to the next. Failures leave by exception, except in the wait for
 * the protocol array.
 */
#include "gps/garmin_protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/leave.h"
#include "gps/garmin_records.h"

namespace trailmark::gps {

namespace {
// Stands in for a rate of 0, which is what GpsLibrary passes.
constexpr int32_t kDefaultRate = 9600;
}  // namespace

// Skips the four bytes of the two leading numbers. The search is bounded by the end of the data,
// so a text without a NUL is still read correctly: four number bytes followed by 'e', 'T', 0, 'x'
// give "eT".
std::string ProductDataRecord::Description() const {
  if (data_.size() < 5) return {};
  const auto begin = data_.begin() + 4;
  return std::string(begin, std::find(begin, data_.end(), uint8_t{0}));
}

// A letter D with the number 103 becomes "D103", and an L with 1 becomes "L001". The padding to
// three digits guarantees the four characters that are copied, and the tag has no terminator. A
// trailing piece shorter than three bytes is ignored, so 8 bytes give two tags.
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

// The receiver answers the product request with its product data and then sends the protocol array
// unasked, so the two must be read in this order.
void GarminProtocol::Open(std::string_view portName, int32_t rate) {
  Close();
  Port().Open(portName, rate == 0 ? kDefaultRate : rate);
  // State kept from an earlier connection must not affect the packets of this one.
  link_.Reset();
  downloadComplete_ = false;
  trackHeaderPending_ = false;
  ProductDataRecord product;
  ProtocolArrayRecord protocols;
  // Cleared before the handshake, so that a receiver without an array is not credited with the
  // formats of the one opened before it.
  protocols_.clear();
  try {
    link_.SendAcked(ProductRequestPacket());
    link_.ReceiveRecord(product);
    product_ = product.Description();
    // Receivers without a protocol array still open, but support no operation that needs a tag.
    if (ReceiveProtocolArray(protocols)) protocols_ = protocols.Tags();
  } catch (...) {
    // A failed handshake must not leave the port open; the caller still gets the original failure.
    Close();
    throw;
  }
}

bool GarminProtocol::ReceiveProtocolArray(ProtocolArrayRecord& protocols) noexcept {
  // One damaged frame or one unrelated packet (a receiver left streaming PVT data) must not cost the whole
  // capability list, so the array is awaited like any packet; silence means the receiver has none.
  try {
    for (int attempt = 0; attempt < GarminLink::kAttempts; ++attempt) {
      GarminPacket packet;
      try {
        link_.ReceivePacket(packet);
      } catch (const Leave& failure) {
        // A time-out or NMEA text means that no array will come. Other failures are taken as a
        // damaged frame: the NAK asks for it again, and the retry uses up one attempt.
        if (failure.Code() == SerialReceiveTimeout || link_.HeardNmea()) return false;
        link_.SendPacket(NakPacket());
        continue;
      }
      // Unrelated packets are acknowledged too, so that the receiver goes on to the next one; PVT
      // packets are the exception and get no answer.
      if (packet.Id() != garmin::kIdPvt) link_.SendPacket(AckPacket(packet.Id()));
      if (packet.Id() == protocols.Id()) {
        protocols.ReadFrom(packet);
        return true;
      }
    }
  } catch (...) {
  }
  // Reached when the attempts are used up or when something fails outside the inner try, such as
  // sending the NAK. Open then continues with an empty tag list.
  return false;
}

void GarminProtocol::Close() {
  Port().Close();
}

std::string_view GarminProtocol::ProductName() {
  return product_;
}

bool GarminProtocol::HasProtocol(std::string_view tag) const noexcept {
  // The comparison below reads four characters, so a shorter view would be overrun.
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

// Where two formats will do, the first is only tested and the second required, so this leaves only
// if both are absent. The default case means tracks, because BeginDownload has already had
// TransferCommand reject unknown types.
void GarminProtocol::RequireTransferFormats(int32_t type) const {
  switch (type) {
    case kTransferWaypoints:
      RequireProtocol("D103");
      return;
    case kTransferRoutes:
      if (!HasProtocol("D200")) RequireProtocol("D201");
      RequireProtocol("D103");
      return;
    default:
      if (!HasProtocol("D301")) RequireProtocol("D300");
      return;
  }
}

void GarminProtocol::BeginUpload(int32_t type, int32_t count) {
  transferType_ = type;
  downloadComplete_ = false;
  link_.SendAcked(RecordsPacket(static_cast<uint16_t>(count)));
}

void GarminProtocol::SendWaypoint(const GpsWaypoint& waypoint) {
  // Both checks come before the send, so a call outside a waypoint or route transfer puts nothing
  // on the line.
  const uint8_t id = WaypointPacketId();
  RequireProtocol("D103");
  link_.SendAcked(WaypointD103(id, waypoint));
}

// D200 wins if both formats are announced. It carries just the route number, so the name is sent
// only to receivers that have D201 alone.
void GarminProtocol::SendRouteHeader(const GpsRouteHeader& header) {
  if (HasProtocol("D200")) {
    link_.SendAcked(RouteHeaderD200(header));
    return;
  }
  RequireProtocol("D201");
  link_.SendAcked(RouteHeaderD201(header));
}

void GarminProtocol::SendTrackPoint(const GpsTrackPoint& point) {
  if (HasProtocol("D301")) {
    link_.SendAcked(TrackPointD301(point));
    return;
  }
  RequireProtocol("D300");
  link_.SendAcked(TrackPointD300(point));
}

void GarminProtocol::EndUpload(int32_t type) {
  link_.SendAcked(TransferCompletePacket(TransferCommand(type)));
}

void GarminProtocol::BeginDownload(int32_t type, int32_t& count) {
  transferType_ = type;
  downloadComplete_ = false;
  trackHeaderPending_ = false;
  // Evaluated before anything is sent, so an unknown type leaves without disturbing the receiver.
  const uint16_t command = TransferCommand(type);
  // Asking for records that could not be read would only end in time-outs.
  RequireTransferFormats(type);
  link_.SendAcked(CommandPacket(command));
  NumberPacket records = RecordsPacket();
  link_.ReceiveRecord(records);
  count = records.Number();
}

void GarminProtocol::ReceiveWaypoint(GpsWaypoint& waypoint) {
  WaypointD103 record(WaypointPacketId());
  RequireProtocol("D103");
  link_.ReceiveRecord(record);
  record.ToWaypoint(waypoint);
}

void GarminProtocol::ReceiveRouteHeader(GpsRouteHeader& header) {
  if (HasProtocol("D200")) {
    RouteHeaderD200 record;
    link_.ReceiveRecord(record);
    record.ToRouteHeader(header);
    return;
  }
  RequireProtocol("D201");
  RouteHeaderD201 record;
  link_.ReceiveRecord(record);
  record.ToRouteHeader(header);
}

bool GarminProtocol::ReceiveTrackPoint(GpsTrackPoint& point) {
  TrackPointD301 d301;
  TrackPointD300 d300;
  // Both formats share one packet id, so the packet itself cannot tell which it holds; the
  // announced tags decide, with D301 preferred.
  TrackPointRecord* record = &d301;
  if (!HasProtocol("D301")) {
    RequireProtocol("D300");
    record = &d300;
  }
  // The receiver has nothing more to send, and waiting for another packet would end in a time-out.
  if (downloadComplete_) return false;
  static constexpr uint8_t kIds[] = {garmin::kIdTrackPoint, garmin::kIdTrackHeader,
                                     garmin::kIdTransferComplete};
  // Headers in a row are bounded like any other packets that are not the one awaited.
  for (int headers = 0; headers < GarminLink::kAttempts; ++headers) {
    GarminPacket packet;
    link_.ReceiveAnyOf(packet, kIds);
    if (packet.Id() == garmin::kIdTrackHeader) {
      trackHeaderPending_ = true;
      continue;
    }
    if (packet.Id() == garmin::kIdTransferComplete) {
      downloadComplete_ = true;
      return false;
    }
    record->ReadFrom(packet);
    record->ToTrackPoint(point);
    // A preceding header overrides the point's own flag; without one, the flag from the record
    // stands. Two headers followed by a point still mark just that one point.
    if (trackHeaderPending_) point.newTrack = 1;
    trackHeaderPending_ = false;
    return true;
  }
  LeaveWith(GpsUnexpectedPacket);
}

// The transfer-complete packet comes once. If ReceiveTrackPoint has consumed it already, only the
// flag is cleared; otherwise the packet is awaited here.
void GarminProtocol::EndDownload(int32_t /*type*/) {
  if (downloadComplete_) {
    downloadComplete_ = false;
    return;
  }
  NumberPacket complete = TransferCompletePacket();
  link_.ReceiveRecord(complete);
}

void GarminProtocol::GetTime(int32_t& time) {
  RequireProtocol("D600");
  link_.SendAcked(CommandPacket(garmin::kCommandDateTime));
  DateTimeD600 record;
  link_.ReceiveRecord(record);
  time = record.DateTimeToSeconds();
}

void GarminProtocol::GetPosition(GpsFix& fix) {
  RequireProtocol("D700");
  link_.SendAcked(CommandPacket(garmin::kCommandPosition));
  PositionD700 record;
  link_.ReceiveRecord(record);
  record.PositionToFix(fix);
}

void GarminProtocol::StartPvt() {
  RequireProtocol("D800");
  link_.SendAcked(CommandPacket(garmin::kCommandStartPvt));
}

// Sends no request: it waits for the next packet of the stream that StartPvt switched on, so it is
// called repeatedly between StartPvt and StopPvt.
void GarminProtocol::ReadPvt(GpsFix& fix) {
  RequireProtocol("D800");
  PvtD800 record;
  link_.ReceiveRecord(record);
  record.PvtToFix(fix);
}

void GarminProtocol::StopPvt() {
  RequireProtocol("D800");
  link_.SendAcked(CommandPacket(garmin::kCommandStopPvt));
}

void GarminProtocol::TurnOff() {
  // Sent without waiting for an acknowledgement, so a receiver that switches off at once does not
  // cause a time-out.
  link_.SendPacket(CommandPacket(garmin::kCommandTurnOff));
}

}  // namespace trailmark::gps
