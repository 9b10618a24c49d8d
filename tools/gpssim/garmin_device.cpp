/*
 * Plays the receiver's end of a packet link: it decodes the host's bytes, acknowledges packets and
 * answers requests for waypoints, routes, tracks, time, position and fixes. Replies wait in
 * pending_, whose head alone is in transit; an ACK removes it and sends the next, while a NAK or a
 * missed deadline resends it. Uploaded records gather in upload_ and join data_ only when the
 * transfer-complete packet arrives. PVT fixes bypass the queue: OnTime sends them without awaiting
 * an ACK, and only while the queue is empty. The fault options add NAKs, bad checksums, garbage,
 * silence and hang-ups.
 */
#include "tools/gpssim/garmin_device.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>
#include <numbers>

#include "tools/gpssim/ozi_files.h"

namespace trailmark::gpssim {
namespace {

// Packet ids.
constexpr uint8_t kAck = 6;
constexpr uint8_t kCommand = 10;
constexpr uint8_t kTransferComplete = 12;
constexpr uint8_t kDateTime = 14;
constexpr uint8_t kPosition = 17;
constexpr uint8_t kNak = 21;
constexpr uint8_t kRecords = 27;
constexpr uint8_t kRouteHeader = 29;
constexpr uint8_t kRouteWaypoint = 30;
constexpr uint8_t kTrackPoint = 34;
constexpr uint8_t kWaypoint = 35;
constexpr uint8_t kPvt = 51;
constexpr uint8_t kTrackHeader = 99;
constexpr uint8_t kSatellites = 114;
constexpr uint8_t kProtocolArray = 253;
constexpr uint8_t kProductRequest = 254;
constexpr uint8_t kProductData = 255;

// Command numbers.
constexpr uint16_t kAbortTransfer = 0;
constexpr uint16_t kSendPosition = 2;
constexpr uint16_t kSendRoutes = 4;
constexpr uint16_t kSendTime = 5;
constexpr uint16_t kSendTrack = 6;
constexpr uint16_t kSendWaypoints = 7;
constexpr uint16_t kTurnOff = 8;
constexpr uint16_t kStartPvt = 49;
constexpr uint16_t kStopPvt = 50;

constexpr int kMaxResends = 3;               // after a time-out without ACK
constexpr int kMaxNaks = 20;                 // NAKs of one packet before the transfer is given up
constexpr int64_t kGarminEpoch = 631065600;  // 1989-12-31 00:00 UTC in seconds since 1970
constexpr double kSemicirclesPerDegree = 2147483648.0 / 180.0;
constexpr uint32_t kNoValueFloat = 0x69045951;           // 1.0e25, the protocol's "no value"
constexpr auto kFrameSilence = std::chrono::seconds(2);  // a frame quiet this long is abandoned
constexpr size_t kTrackNameLength = 50;                  // D310 names hold 51 bytes with their NUL

// Appends values low byte first whatever the machine's own byte order: U16(0x1234) adds 0x34, then
// 0x12. It refers to the packet's data, so writing must be finished before the packet is moved
// away.
class Writer {
 public:
  explicit Writer(Packet& packet) : data_(packet.data) {}
  void U8(unsigned value) { data_.push_back(static_cast<uint8_t>(value)); }
  void U16(unsigned value) {
    U8(value & 0xFF);
    U8((value >> 8) & 0xFF);
  }
  void U32(uint32_t value) {
    U16(value & 0xFFFF);
    U16(value >> 16);
  }
  void S32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  void F32(float value) { U32(std::bit_cast<uint32_t>(value)); }
  void F64(double value) {
    const auto bits = std::bit_cast<uint64_t>(value);
    U32(static_cast<uint32_t>(bits));
    U32(static_cast<uint32_t>(bits >> 32));
  }
  // Longer text is cut and shorter text padded with spaces, so the fields after it keep their
  // fixed offsets.
  void Text(const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) U8(i < text.size() ? static_cast<uint8_t>(text[i]) : ' ');
  }

 private:
  std::vector<uint8_t>& data_;
};

// The caller must have checked that four bytes are there. The top byte is made unsigned before its
// shift, since it could otherwise reach the sign bit of an int.
uint32_t U32At(const std::vector<uint8_t>& data, size_t offset) {
  return data[offset] | (data[offset + 1] << 8) | (data[offset + 2] << 16) |
         (static_cast<uint32_t>(data[offset + 3]) << 24);
}

// A fixed-width text field: it ends at its first NUL, and the spaces before that are padding too, so that
// padding of spaces, of NULs or of both goes whole.
std::string TextAt(const std::vector<uint8_t>& data, size_t offset, size_t width) {
  // The end is limited to the data, but `offset` itself must already lie within it.
  std::string text(data.begin() + static_cast<long>(offset),
                   data.begin() + static_cast<long>(std::min(offset + width, data.size())));
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.erase(nul);
  const auto end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// The clamp keeps the conversion defined at the edge: 180 degrees would be 2147483648, one more
// than the largest int32_t, and becomes 2147483647.
int32_t ToSemicircles(double degrees) {
  const double value = std::trunc(degrees * kSemicirclesPerDegree);
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// The cast brings back the sign before the division: 0xC0000000 is -1073741824, which is -90
// degrees.
double FromSemicircles(uint32_t raw) {
  return static_cast<int32_t>(raw) / kSemicirclesPerDegree;
}

// Times up to and including the epoch become 0, among them the 0 that an uploaded point without a
// time is given.
uint32_t ToGarminTime(int64_t time) {
  return time > kGarminEpoch ? static_cast<uint32_t>(time - kGarminEpoch) : 0;
}

Packet MakePacket(uint8_t id) {
  return Packet{id, {}};
}

Packet Command16(uint8_t id, unsigned number) {
  Packet packet = MakePacket(id);
  Writer(packet).U16(number);
  return packet;
}

// Lays out the 60 bytes that ParseWaypoint reads back: name at 0, latitude at 6, longitude at 10,
// four zero bytes at 14, comment at 18, symbol at 58 and display at 59. Route points share the
// layout and differ only in `id`.
Packet WaypointPacket(const Waypoint& waypoint, uint8_t id) {
  Packet packet = MakePacket(id);
  Writer w(packet);
  w.Text(waypoint.name, 6);
  w.S32(ToSemicircles(waypoint.latitude));
  w.S32(ToSemicircles(waypoint.longitude));
  w.U32(0);
  w.Text(waypoint.comment, 40);
  w.U8(static_cast<unsigned>(waypoint.symbol) & 0xFF);
  w.U8(static_cast<unsigned>(std::clamp(waypoint.display, 0, 2)));
  return packet;
}

std::optional<Waypoint> ParseWaypoint(const Packet& packet) {
  // The offsets below reach byte 59 without further checks, so anything shorter is refused; bytes
  // beyond 60 are ignored.
  if (packet.data.size() < 60) return std::nullopt;
  Waypoint waypoint;
  waypoint.name = TextAt(packet.data, 0, 6);
  waypoint.latitude = FromSemicircles(U32At(packet.data, 6));
  waypoint.longitude = FromSemicircles(U32At(packet.data, 10));
  waypoint.comment = TextAt(packet.data, 18, 40);
  waypoint.symbol = packet.data[58];
  waypoint.display = packet.data[59] <= 2 ? packet.data[59] : 0;
  return waypoint;
}

std::string Hex(const std::vector<uint8_t>& data) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < data.size() && i < 24; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  if (data.size() > 24) text += "...";
  return text;
}

}  // namespace

// Settles the record formats once, from the order of the configured tags, so that downloads need
// only compare the stored names. Uploads do not depend on them: there the packet size decides.
GarminDevice::GarminDevice(DeviceContext& context, ReceiverData data, Motion motion)
    : context_(context), data_(std::move(data)), motion_(std::move(motion)) {
  // The formats of route headers and track points are the D tags that follow A200 and A300 in the array.
  const auto& tags = context_.options.protocols;
  auto after = [&tags](const std::string& application) -> std::string {
    auto found = std::find(tags.begin(), tags.end(), application);
    if (found == tags.end() || ++found == tags.end() || (*found)[0] != 'D') return "";
    return *found;
  };
  routeHeaderType_ = after("A200");
  // When A200 is absent or another tag follows it, D200 is taken if it is listed anywhere,
  // otherwise D201.
  if (routeHeaderType_ != "D200" && routeHeaderType_ != "D201")
    routeHeaderType_ = Lists("D200") ? "D200" : "D201";
  // A301 logs carry a header (D310) before each track's points; the tags after A301 name the header and
  // the point formats.
  trackHeaders_ = Lists("A301");
  if (trackHeaders_) {
    auto found = std::find(tags.begin(), tags.end(), "A301");
    // For the tags A301, D310, D301 the first step reaches D310 and the second D301, which becomes
    // the point format. Any other order leaves the choice to the fallback below.
    if (++found != tags.end() && *found == "D310" && ++found != tags.end()) trackPointType_ = *found;
  } else {
    trackPointType_ = after("A300");
  }
  if (trackPointType_ != "D300" && trackPointType_ != "D301")
    trackPointType_ = Lists("D301") ? "D301" : "D300";
}

bool GarminDevice::Lists(const std::string& tag) const {
  const auto& tags = context_.options.protocols;
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

void GarminDevice::OnBytes(std::span<const uint8_t> bytes, TimePoint now) {
  // This has to come before lastByte_ is updated, because the gap is measured from the previous
  // bytes. Without the reset, the rest of a broken-off frame would swallow the start of the next
  // one.
  if (decoder_.InFrame() && now - lastByte_ > kFrameSilence) decoder_.Reset();
  lastByte_ = now;
  for (uint8_t byte : bytes) {
    FrameDecoder::Result result = decoder_.Feed(byte);
    if (result.kind == FrameDecoder::Result::kNothing) continue;
    // Once a hang-up is decided, bytes still pass through the decoder, but the frames they
    // complete are neither counted nor answered.
    if (hangUp_) continue;
    if (result.kind == FrameDecoder::Result::kBadChecksum) {
      ++badChecksumsIn_;
      context_.Verbose("<- bad checksum, id " + std::to_string(result.packet.id));
      if (!context_.options.faults.silent && !off_) SendLink(kNak, result.packet.id);
    } else {
      ++packetsIn_;
      context_.Verbose("<- id " + std::to_string(result.packet.id) + " [" +
                       std::to_string(result.packet.data.size()) + "] " + Hex(result.packet.data));
      // A silent or turned-off device still counts and logs what arrives; it just does not act on
      // it.
      if (!context_.options.faults.silent && !off_) HandlePacket(result.packet, now);
    }
    context_.packetDone();
  }
}

// ACKs and NAKs are settled first and never acknowledged themselves. Other packets, except the
// turn-off command and those refused by the NAK fault, are acknowledged before they are handled,
// so the ACK goes out ahead of any reply.
void GarminDevice::HandlePacket(const Packet& packet, TimePoint now) {
  if (packet.id == kAck) {
    // awaitingAck_ is set only while pending_ has a head, which makes the front() below valid. An
    // ACK without data counts for whatever packet is the head.
    ++acksIn_;
    // An ACK names the packet it acknowledges; ACKs of packets no longer awaited (an interleaved one, a copy
    // resent meanwhile) are ignored.
    if (awaitingAck_ && (packet.data.empty() || packet.data[0] == pending_.front().packet.id))
      OnAcknowledged(now);
    return;
  }
  if (packet.id == kNak) {
    ++naksIn_;
    if (awaitingAck_) {
      // The first 20 NAKs of a packet each cause a resend and the 21st gives the transfer up. The
      // count starts again with the next head.
      if (++headNaks_ > kMaxNaks) {
        AbortTransfer("too many NAKs");
      } else {
        TransmitHead(now, true);
      }
    }
    return;
  }
  const int nakEvery = context_.options.faults.nakEvery;
  if (packet.id == kCommand && packet.data.size() >= 2 &&
      (packet.data[0] | (packet.data[1] << 8)) == kTurnOff) {
    // Powering down: no acknowledgement, and silence from now on.
    off_ = true;
    pvtOn_ = false;
    pending_.clear();
    awaitingAck_ = false;
    context_.Log("turned off by the host");
    return;
  }
  // Only packets due an ACK are counted. With `nakEvery` at 3, the third, sixth and ninth are
  // refused and not processed, so their content takes effect only if the host sends them again.
  ++ackablePacketsIn_;
  if (nakEvery > 0 && ackablePacketsIn_ % nakEvery == 0) {
    SendLink(kNak, packet.id);
    return;
  }
  SendLink(kAck, packet.id);
  // The host has moved on, so the old replies are dropped before new ones are queued; otherwise
  // the new reply would wait behind packets that the host no longer expects.
  if (!pending_.empty())
    AbortTransfer("the host sent id " + std::to_string(packet.id) + " instead of an ACK");

  switch (packet.id) {
    case kProductRequest:
      QueueReliable(ProductData(), false, now);
      // QueueReliable sends the product data at once and holds the array back until that has been
      // acknowledged.
      if (context_.options.protocolArray) QueueReliable(ProtocolArray(), false, now);
      break;
    case kCommand:
      if (packet.data.size() >= 2)
        HandleCommand(static_cast<uint16_t>(packet.data[0] | (packet.data[1] << 8)), now);
      break;
    case kRecords:
      // A records packet starts afresh and discards what an unfinished upload had gathered. The
      // count it announces is not used.
      uploading_ = true;
      uploadRecords_ = 0;
      upload_ = ReceiverData{};
      uploadTrackStarts_ = false;
      if (context_.options.faults.disconnectAfter == 0) hangUp_ = true;
      break;
    case kWaypoint:
    case kRouteHeader:
    case kRouteWaypoint:
    case kTrackHeader:
    case kTrackPoint:
      ReceiveUploadRecord(packet);
      break;
    case kTransferComplete:
      // Without a command number 0 is passed on, and then only the kinds of record that really
      // arrived are saved.
      CompleteUpload(packet.data.size() >= 2 ? static_cast<uint16_t>(packet.data[0] | (packet.data[1] << 8))
                                             : 0);
      break;
    default:
      break;  // acknowledged and otherwise ignored, as receivers do with packets they do not know
  }
}

// HandlePacket has already acknowledged the command. One that needs a data type absent from the
// protocol list therefore gets its ACK and nothing more.
void GarminDevice::HandleCommand(uint16_t command, TimePoint now) {
  switch (command) {
    case kAbortTransfer:
      break;  // the ACK above already dropped any transfer in progress
    case kSendWaypoints:
    case kSendRoutes:
    case kSendTrack:
      QueueDownload(command, now);
      break;
    case kSendTime:
      if (Lists("D600")) QueueReliable(DateTime(now), false, now);
      break;
    case kSendPosition:
      if (Lists("D700")) QueueReliable(Position(now), false, now);
      break;
    case kStartPvt:
      if (Lists("D800")) {
        pvtOn_ = true;
        // The ACK of this command has already been given to the line, so the first fix is timed
        // from when the line is free rather than from now.
        const TimePoint lineFree = context_.line.DrainedAt(now);
        if (context_.clockHeld) {
          // The drive starts with the fixes: the first one is the start, as soon as the line is free.
          context_.StartClock(lineFree);
          context_.Verbose("PVT on: the clock runs");
          pvtEpoch_ = 0;
        } else {
          // The first fix is the next epoch (start time plus whole periods) once the line is free.
          pvtEpoch_ =
              static_cast<int64_t>(std::ceil(context_.Elapsed(lineFree) / context_.options.period - 1e-9));
        }
        // With a period of 1 and the line free at 3.2 simulated seconds, the running clock gives
        // epoch 4. The 1e-9 taken off keeps a rounding error just above 3 from skipping epoch 3.
        nextPvt_ = context_.EpochDue(pvtEpoch_);
      }
      break;
    case kStopPvt:
      pvtOn_ = false;
      break;
    default:
      context_.Verbose("command " + std::to_string(command) + " not supported");
      break;
  }
}

// Collects all records before queuing any, because the packet that leads them carries their
// number. An empty list still sends that packet with 0, followed by the transfer-complete packet,
// so the host sees a finished transfer.
void GarminDevice::QueueDownload(uint16_t command, TimePoint now) {
  std::vector<Packet> records;
  if (command == kSendWaypoints && Lists("D103")) {
    for (const Waypoint& w : data_.waypoints) records.push_back(WaypointPacket(w, kWaypoint));
  } else if (command == kSendRoutes && Lists("A200")) {
    for (const Route& route : data_.routes) {
      Packet header = MakePacket(kRouteHeader);
      Writer w(header);
      w.U8(static_cast<unsigned>(route.number) & 0xFF);
      // A D200 header is the number alone; D201 adds 20 characters, which makes the 21 bytes that
      // ReceiveUploadRecord looks for.
      if (routeHeaderType_ == "D201") w.Text(route.comment, 20);
      records.push_back(std::move(header));
      for (const Waypoint& point : route.points) records.push_back(WaypointPacket(point, kRouteWaypoint));
    }
  } else if (command == kSendTrack && (Lists("A300") || trackHeaders_)) {
    // An empty track sends no header either, so its record count is 0.
    if (trackHeaders_ && !data_.track.points.empty()) {
      // D310: shown on the map, the unit's default colour, the name.
      Packet header = MakePacket(kTrackHeader);
      Writer w(header);
      w.U8(1);
      w.U8(255);
      const std::string name = data_.track.name.empty() ? kDefaultTrackName : data_.track.name;
      for (char c : name.substr(0, kTrackNameLength)) w.U8(static_cast<uint8_t>(c));
      w.U8(0);
      records.push_back(std::move(header));
    }
    for (const TrackPoint& p : data_.track.points) {
      Packet packet = MakePacket(kTrackPoint);
      Writer w(packet);
      w.S32(ToSemicircles(p.latitude));
      w.S32(ToSemicircles(p.longitude));
      w.U32(ToGarminTime(p.time));
      // A D300 point is 13 bytes: position, time and the segment flag. D301 puts two floats before
      // the flag, which makes 21.
      if (trackPointType_ == "D301") {
        // NaN marks an unknown altitude here and is sent as the protocol's own pattern for no
        // value.
        if (std::isnan(p.altitude)) {
          w.U32(kNoValueFloat);
        } else {
          w.F32(static_cast<float>(p.altitude));
        }
        w.U32(kNoValueFloat);
      }
      w.U8(p.newSegment ? 1 : 0);
      records.push_back(std::move(packet));
    }
  } else {
    context_.Verbose("download " + std::to_string(command) + " not supported by the protocol array");
    return;
  }
  context_.Verbose("download " + std::to_string(command) + ": " + std::to_string(records.size()) +
                   " records");
  QueueReliable(Command16(kRecords, static_cast<unsigned>(records.size())), false, now);
  // Only these are marked as records, so the packets around them do not count towards the
  // disconnect fault.
  for (Packet& record : records) QueueReliable(std::move(record), true, now);
  QueueReliable(Command16(kTransferComplete, command), false, now);
}

void GarminDevice::ReceiveUploadRecord(const Packet& packet) {
  if (!uploading_) {
    uploading_ = true;  // records without a records packet first: take them all the same
    uploadRecords_ = 0;
    upload_ = ReceiverData{};
    uploadTrackStarts_ = false;
  }
  // Counted before the content is looked at, so a record too short to be used still counts towards
  // the disconnect fault.
  ++uploadRecords_;
  switch (packet.id) {
    case kWaypoint:
      if (auto waypoint = ParseWaypoint(packet)) upload_.waypoints.push_back(std::move(*waypoint));
      break;
    case kRouteHeader:
      if (!packet.data.empty()) {
        Route route;
        route.number = packet.data[0];
        if (packet.data.size() >= 21) route.comment = TextAt(packet.data, 1, 20);
        upload_.routes.push_back(std::move(route));
      }
      break;
    case kRouteWaypoint:
      if (auto waypoint = ParseWaypoint(packet)) {
        // A route point that comes before any route header gets a default route, so that it is not
        // lost.
        if (upload_.routes.empty()) upload_.routes.push_back(Route{});
        upload_.routes.back().points.push_back(std::move(*waypoint));
      }
      break;
    case kTrackHeader:
      // D310: display flag, colour, a NUL-terminated name; the points after it start a new track.
      if (packet.data.size() > 2) {
        const std::string name = TextAt(packet.data, 2, packet.data.size() - 2);
        // The upload holds a single track, so with several headers the last name that is not empty
        // wins.
        if (!name.empty()) upload_.track.name = name;
      }
      uploadTrackStarts_ = true;
      break;
    case kTrackPoint:
      // D300 (13 bytes) or D301 (21 bytes), whichever the host sends.
      if (packet.data.size() >= 13) {
        TrackPoint point;
        point.latitude = FromSemicircles(U32At(packet.data, 0));
        point.longitude = FromSemicircles(U32At(packet.data, 4));
        const uint32_t time = U32At(packet.data, 8);
        // All ones means no time and is stored as 0. The sum is made in 64 bits and cannot wrap; a
        // raw 0 becomes the epoch itself, which ToGarminTime turns back into 0.
        point.time = time == 0xFFFFFFFFu ? 0 : time + kGarminEpoch;
        if (packet.data.size() >= 21) {
          const uint32_t altitude = U32At(packet.data, 12);
          const float value = std::bit_cast<float>(altitude);
          // Besides the exact pattern, infinities, NaN and magnitudes from 1e24 up count as no
          // altitude, and the point keeps its default.
          if (altitude != kNoValueFloat && std::isfinite(value) && std::fabs(value) < 1e24f)
            point.altitude = value;
          point.newSegment = packet.data[20] != 0;
        } else {
          point.newSegment = packet.data[12] != 0;
        }
        // The first usable point after a header opens a segment whatever its own flag says. The
        // mark is then cleared, so later points follow their own flags.
        if (uploadTrackStarts_) point.newSegment = true;
        uploadTrackStarts_ = false;
        upload_.track.points.push_back(point);
      }
      break;
    default:
      break;
  }
  const int disconnectAfter = context_.options.faults.disconnectAfter;
  // With a value of 2 the line is given up at the second record; a negative value turns the fault
  // off.
  if (disconnectAfter >= 0 && uploadRecords_ >= disconnectAfter) hangUp_ = true;
}

void GarminDevice::CompleteUpload(uint16_t command) {
  // A transfer-complete packet without an upload in progress changes nothing, so a repeated one
  // cannot add the track points twice.
  if (!uploading_) return;
  uploading_ = false;
  ++uploadsCompleted_;
  // Each waypoint is looked up in the list as it stands, so if an upload holds a name twice, the
  // later one replaces the earlier.
  for (Waypoint& w : upload_.waypoints) {
    // A waypoint of the same name is replaced, as on a receiver.
    auto same = std::find_if(data_.waypoints.begin(), data_.waypoints.end(),
                             [&w](const Waypoint& held) { return held.name == w.name; });
    if (same != data_.waypoints.end()) {
      *same = std::move(w);
    } else {
      data_.waypoints.push_back(std::move(w));
    }
  }
  for (Route& route : upload_.routes) {
    auto same = std::find_if(data_.routes.begin(), data_.routes.end(),
                             [&route](const Route& held) { return held.number == route.number; });
    if (same != data_.routes.end()) {
      *same = std::move(route);
    } else {
      data_.routes.push_back(std::move(route));
    }
  }
  // Track points join the log; a log without a name takes the upload's.
  data_.track.points.insert(data_.track.points.end(), upload_.track.points.begin(),
                            upload_.track.points.end());
  if (data_.track.name.empty()) data_.track.name = upload_.track.name;
  context_.Log("upload complete (command " + std::to_string(command) +
               "): " + std::to_string(upload_.waypoints.size()) + " waypoints, " +
               std::to_string(upload_.routes.size()) + " routes, " +
               std::to_string(upload_.track.points.size()) + " track points");
  // Moving the elements out left the lists at their old sizes, so these tests still show what
  // arrived. The command matters for an empty upload, which still writes the file of its kind.
  Save(!upload_.waypoints.empty() || command == kSendWaypoints,
       !upload_.routes.empty() || command == kSendRoutes,
       !upload_.track.points.empty() || command == kSendTrack);
  upload_ = ReceiverData{};
}

// Writes the whole merged data, not just the last upload, to each requested file that has a path.
// A failure is logged and the other files are still tried.
void GarminDevice::Save(bool waypoints, bool routes, bool track) {
  const Options& options = context_.options;
  std::string why;
  auto report = [this, &why](bool ok, const std::string& path) {
    if (!ok) context_.Log("cannot write " + path + ": " + why);
  };
  if (waypoints && !options.saveWaypoints.empty()) {
    report(SaveWaypointFile(options.saveWaypoints, data_.waypoints, &why), options.saveWaypoints);
  }
  if (routes && !options.saveRoutes.empty())
    report(SaveRouteFile(options.saveRoutes, data_.routes, &why), options.saveRoutes);
  if (track && !options.saveTrack.empty())
    report(SaveTrackFile(options.saveTrack, data_.track, &why), options.saveTrack);
}

void GarminDevice::Finish() {
  Save(true, true, true);
}

void GarminDevice::OnAcknowledged(TimePoint now) {
  // Taken out before the pop, since its kind is still needed below to decide what the ACK
  // completes.
  const Outgoing done = std::move(pending_.front());
  pending_.pop_front();
  awaitingAck_ = false;
  // Both counters belong to the head packet, so the next one starts with its full allowance.
  headTimeouts_ = 0;
  headNaks_ = 0;
  const int disconnectAfter = context_.options.faults.disconnectAfter;
  if (done.packet.id == kRecords) {
    recordsAcknowledged_ = 0;
    if (disconnectAfter == 0) hangUp_ = true;
  } else if (done.record) {
    ++recordsAcknowledged_;
    if (disconnectAfter >= 0 && recordsAcknowledged_ >= disconnectAfter) hangUp_ = true;
  } else if (done.packet.id == kTransferComplete) {
    ++downloadsCompleted_;
  }
  if (hangUp_) {
    context_.Log("disconnecting after " + std::to_string(recordsAcknowledged_) + " records");
    // Dropping the queue stops the download here; awaitingAck_ is already false, so no deadline
    // remains to wake the loop.
    pending_.clear();
    return;
  }
  if (!pending_.empty()) TransmitHead(now, false);
}

// `data` is the id of the packet being answered. The answer goes straight to the line, past the
// queue, and is never awaited or resent.
void GarminDevice::SendLink(uint8_t id, uint8_t data) {
  Packet packet{id, {data}};
  const std::string garbage = context_.Garbage(context_.options.faults.garbage);
  context_.line.Send(std::span(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()));
  context_.line.Send(EncodeFrame(packet));
  ++packetsOut_;
  (id == kAck ? acksOut_ : naksOut_) += 1;
  context_.Verbose(std::string("-> ") + (id == kAck ? "ACK " : "NAK ") + std::to_string(data));
}

// Puts a packet on the line without touching the queue or the deadline, which lets PVT fixes use
// it with no ACK to follow.
void GarminDevice::SendData(const Packet& packet, bool resend) {
  const Faults& faults = context_.options.faults;
  bool corrupt = false;
  // Only first transmissions are counted and corrupted. With `badChecksumEvery` at 5, the fifth
  // goes out damaged, and its resend is intact, so the transfer can recover.
  if (!resend) {
    ++dataPacketsSent_;
    if (faults.interleaveEvery > 0 && dataPacketsSent_ % faults.interleaveEvery == 0) {
      // Satellite data: twelve 7-byte entries that a host has no use for here.
      Packet unrelated = MakePacket(kSatellites);
      for (int satellite = 1; satellite <= 12; ++satellite) {
        Writer w(unrelated);
        w.U8(static_cast<unsigned>(satellite));
        w.U16(4000);
        w.U8(45);
        w.U16(90);
        w.U8(0x04);
      }
      const std::string garbage = context_.Garbage(faults.garbage);
      context_.line.Send(std::span(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()));
      context_.line.Send(EncodeFrame(unrelated));
      ++packetsOut_;
      context_.Verbose("-> id 114 (interleaved)");
    }
    corrupt = faults.badChecksumEvery > 0 && dataPacketsSent_ % faults.badChecksumEvery == 0;
  } else {
    ++resends_;
  }
  const std::string garbage = context_.Garbage(faults.garbage);
  context_.line.Send(std::span(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()));
  context_.line.Send(EncodeFrame(packet, corrupt));
  ++packetsOut_;
  context_.Verbose("-> id " + std::to_string(packet.id) + " [" + std::to_string(packet.data.size()) + "]" +
                   (corrupt ? " bad checksum" : "") + (resend ? " resent" : ""));
}

// Sends at once when nothing is awaited; otherwise the packet waits until OnAcknowledged reaches
// it. The queue thus holds packets only while an ACK is awaited.
void GarminDevice::QueueReliable(Packet packet, bool record, TimePoint now) {
  pending_.push_back({std::move(packet), record});
  if (!awaitingAck_) TransmitHead(now, false);
}

// The queue must not be empty. The head stays in it until it is acknowledged, so the same packet
// is at hand for a resend.
void GarminDevice::TransmitHead(TimePoint now, bool resend) {
  SendData(pending_.front().packet, resend);
  awaitingAck_ = true;
  // The time-out starts when the line has drained. Counted from now, a long backlog could use it
  // up before the host had the whole packet.
  ackDeadline_ =
      context_.line.DrainedAt(now) +
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(context_.options.ackTimeout));
}

void GarminDevice::AbortTransfer(const std::string& why) {
  // With nothing queued there is no transfer to give up, so neither the counter nor the log
  // changes.
  if (pending_.empty()) return;
  ++transfersAborted_;
  context_.Log("transfer abandoned: " + why);
  pending_.clear();
  awaitingAck_ = false;
  headTimeouts_ = 0;
  headNaks_ = 0;
}

void GarminDevice::OnTime(TimePoint now) {
  if (decoder_.InFrame() && now - lastByte_ > kFrameSilence) decoder_.Reset();
  if (hangUp_ || off_ || context_.options.faults.silent) return;
  if (awaitingAck_ && now >= ackDeadline_) {
    // Three time-outs each resend the packet and the fourth abandons the transfer. NAKs have their
    // own count and do not use up these attempts.
    if (++headTimeouts_ > kMaxResends) {
      AbortTransfer("no ACK");
    } else {
      TransmitHead(now, true);
    }
  }
  if (pvtOn_ && pending_.empty() && now >= nextPvt_) {
    // Epochs that can no longer go out in time (a stopped process, a transfer, a full line) are skipped,
    // not bunched.
    pvtEpoch_ = context_.TimelyEpoch(pvtEpoch_, now);
    nextPvt_ = context_.EpochDue(pvtEpoch_);
    // The epoch may just have moved to one that is not due yet; then only the wake-up time changes
    // and nothing is sent on this turn.
    if (now >= nextPvt_) {
      // The fix is computed for the epoch's own time, not for the moment of sending: with a period
      // of 2, epoch 3 shows second 6 even if it leaves a little late.
      SendData(Pvt(static_cast<double>(pvtEpoch_) * context_.options.period), false);
      ++pvtSent_;
      nextPvt_ = context_.EpochDue(++pvtEpoch_);
      context_.packetDone();
    }
  }
}

std::optional<TimePoint> GarminDevice::NextWakeUp() const {
  std::optional<TimePoint> next;
  auto consider = [&next](TimePoint at) {
    if (!next || at < *next) next = at;
  };
  if (awaitingAck_) consider(ackDeadline_);
  // While replies are pending no fix can go out, so the ACK deadline is used. A nextPvt_ already
  // past would otherwise wake the loop over and over with nothing to do.
  if (pvtOn_ && !off_) consider(pending_.empty() ? nextPvt_ : ackDeadline_);
  // OnTime resets the decoder only after more than the silence limit, so the extra millisecond
  // makes sure that the wake-up falls beyond it.
  if (decoder_.InFrame()) consider(lastByte_ + kFrameSilence + std::chrono::milliseconds(1));
  return next;
}

Packet GarminDevice::ProductData() const {
  Packet packet = MakePacket(kProductData);
  Writer w(packet);
  w.U16(static_cast<unsigned>(context_.options.productId));
  w.U16(static_cast<unsigned>(context_.options.softwareVersion));
  for (const std::string& text : context_.options.descriptions) {
    for (char c : text) w.U8(static_cast<uint8_t>(c));
    w.U8(0);
  }
  // The size byte of a frame can state at most 255, so long descriptions lose their tail, possibly
  // with the closing NUL.
  if (packet.data.size() > 255) packet.data.resize(255);
  return packet;
}

Packet GarminDevice::ProtocolArray() const {
  Packet packet = MakePacket(kProtocolArray);
  Writer w(packet);
  for (const std::string& tag : context_.options.protocols) {
    // A tag takes three bytes, so 85 of them fill the 255 exactly and any further ones are left
    // out.
    if (packet.data.size() + 3 > 255) break;
    w.U8(static_cast<uint8_t>(tag[0]));
    // The tag must have digits after its letter, or std::stoi throws. A301 becomes the letter A
    // followed by 0x2D and 0x01.
    w.U16(static_cast<unsigned>(std::stoi(tag.substr(1))));
  }
  return packet;
}

Packet GarminDevice::DateTime(TimePoint now) const {
  const Fix fix = motion_.At(context_.Elapsed(now));
  // Rounding down gives the second in progress, so the clock sent is never ahead of the simulated
  // time.
  const time_t seconds = static_cast<time_t>(std::floor(fix.utc));
  tm utc{};
  gmtime_r(&seconds, &utc);
  Packet packet = MakePacket(kDateTime);
  Writer w(packet);
  w.U8(static_cast<unsigned>(utc.tm_mon + 1));
  w.U8(static_cast<unsigned>(utc.tm_mday));
  w.U16(static_cast<unsigned>(utc.tm_year + 1900));
  w.U16(static_cast<unsigned>(utc.tm_hour));
  w.U8(static_cast<unsigned>(utc.tm_min));
  w.U8(static_cast<unsigned>(utc.tm_sec));
  return packet;
}

Packet GarminDevice::Position(TimePoint now) const {
  const Fix fix = motion_.At(context_.Elapsed(now));
  Packet packet = MakePacket(kPosition);
  Writer w(packet);
  // Current positions go out in radians as doubles, unlike stored points, which use semicircles.
  w.F64(fix.latitude * std::numbers::pi / 180.0);
  w.F64(fix.longitude * std::numbers::pi / 180.0);
  return packet;
}

Packet GarminDevice::Pvt(double simulatedSeconds) const {
  const Options& options = context_.options;
  const Fix fix = motion_.At(simulatedSeconds);
  // GPS time runs ahead of UTC by the leap seconds; weeks start on Sunday, and 1989-12-31 was one.
  const double gpsSeconds = fix.utc - static_cast<double>(kGarminEpoch) + options.leapSeconds;
  // A gpsSeconds of 1000000 is 1.65 weeks, so the week starts at day 7 and the time of week is
  // 1000000 - 604800 = 395200 seconds.
  const double weekStartDays = std::floor(gpsSeconds / 604800.0) * 7.0;
  const double timeOfWeek = gpsSeconds - weekStartDays * 86400.0;
  unsigned fixType = 3;
  switch (options.fix) {
    case FixQuality::kNone:
      fixType = 1;
      break;
    case FixQuality::k2d:
      fixType = 2;
      break;
    case FixQuality::k3d:
      fixType = 3;
      break;
    case FixQuality::k2dDifferential:
      fixType = 4;
      break;
    case FixQuality::k3dDifferential:
      fixType = 5;
      break;
  }
  Packet packet = MakePacket(kPvt);
  Writer w(packet);
  // The order and widths from here on are the packet's layout, 64 bytes in all, so a field cannot
  // be added or resized alone.
  w.F32(static_cast<float>(fix.altitude + options.geoidSeparation));  // above the ellipsoid
  w.F32(8.0f);                                                        // estimated position error
  w.F32(6.0f);                                                        // horizontal, 2 sigma
  w.F32(10.0f);                                                       // vertical, 2 sigma
  w.U16(fixType);
  w.F64(timeOfWeek);
  w.F64(fix.latitude * std::numbers::pi / 180.0);
  w.F64(fix.longitude * std::numbers::pi / 180.0);
  w.F32(static_cast<float>(fix.velocityEast));
  w.F32(static_cast<float>(fix.velocityNorth));
  w.F32(0.0f);
  // Adding this to the first field gives the height above sea level again: altitude 500 with
  // separation 47 is sent as 547 and -47.
  w.F32(static_cast<float>(-options.geoidSeparation));  // mean sea level relative to the ellipsoid
  w.U16(static_cast<unsigned>(options.leapSeconds));
  w.U32(static_cast<uint32_t>(weekStartDays));
  return packet;
}

// Packets from the host are the intact frames, ACKs and NAKs included; damaged ones have their own
// line. Packets to the host include link answers, resends and interleaved ones. The waypoint,
// route and track point figures are what the device holds now, not totals transferred.
void GarminDevice::WriteStats(std::ostream& out) const {
  out << "packets-from-host " << packetsIn_ << "\n"
      << "packets-to-host " << packetsOut_ << "\n"
      << "acks-from-host " << acksIn_ << "\n"
      << "naks-from-host " << naksIn_ << "\n"
      << "acks-to-host " << acksOut_ << "\n"
      << "naks-to-host " << naksOut_ << "\n"
      << "bad-checksums-from-host " << badChecksumsIn_ << "\n"
      << "resent " << resends_ << "\n"
      << "pvt-sent " << pvtSent_ << "\n"
      << "pvt " << (pvtOn_ ? "on" : "off") << "\n"
      << "turned-off " << (off_ ? 1 : 0) << "\n"
      << "uploads-completed " << uploadsCompleted_ << "\n"
      << "downloads-completed " << downloadsCompleted_ << "\n"
      << "transfers-abandoned " << transfersAborted_ << "\n"
      << "waypoints " << data_.waypoints.size() << "\n"
      << "routes " << data_.routes.size() << "\n"
      << "track-points " << data_.track.points.size() << "\n";
}

}  // namespace trailmark::gpssim
