// The Garmin personality: the receiver's side of the link layer (ACK/NAK, resending), product data and
// protocol array, waypoint, route and track transfers in both directions, time, position, PVT streaming and
// turn-off.
#pragma once

#include <deque>
#include <string>

#include "tools/gpssim/device.h"
#include "tools/gpssim/garmin_frame.h"
#include "tools/gpssim/motion.h"
#include "tools/gpssim/receiver_data.h"

namespace trailmark::gpssim {

class GarminDevice : public Device {
 public:
  GarminDevice(DeviceContext& context, ReceiverData data, Motion motion);

  void OnBytes(std::span<const uint8_t> bytes, TimePoint now) override;
  void OnTime(TimePoint now) override;
  std::optional<TimePoint> NextWakeUp() const override;
  bool WantsHangUp() const override { return hangUp_; }
  void WriteStats(std::ostream& out) const override;
  void Finish() override;

 private:
  struct Outgoing {
    Packet packet;
    bool record;  // a data record of a transfer (counted for --disconnect-after)
  };

  bool Lists(const std::string& tag) const;
  void HandlePacket(const Packet& packet, TimePoint now);
  void HandleCommand(uint16_t command, TimePoint now);
  void ReceiveUploadRecord(const Packet& packet);
  void CompleteUpload(uint16_t command);
  void OnAcknowledged(TimePoint now);

  void SendLink(uint8_t id, uint8_t data);
  void SendData(const Packet& packet, bool resend);
  void QueueReliable(Packet packet, bool record, TimePoint now);
  void TransmitHead(TimePoint now, bool resend);
  void AbortTransfer(const std::string& why);

  void QueueDownload(uint16_t command, TimePoint now);
  Packet ProductData() const;
  Packet ProtocolArray() const;
  Packet DateTime(TimePoint now) const;
  Packet Position(TimePoint now) const;
  // The fix `simulatedSeconds` after the start.
  Packet Pvt(double simulatedSeconds) const;

  void Save(bool waypoints, bool routes, bool track);

  DeviceContext& context_;
  ReceiverData data_;
  Motion motion_;
  FrameDecoder decoder_;
  TimePoint lastByte_{};
  std::string routeHeaderType_;
  std::string trackPointType_;
  bool trackHeaders_ = false;  // A301: a D310 header before the track's points

  std::deque<Outgoing> pending_;  // the head is on the line or awaiting its ACK
  bool awaitingAck_ = false;
  TimePoint ackDeadline_{};
  int headTimeouts_ = 0;
  int headNaks_ = 0;
  int recordsAcknowledged_ = 0;

  bool uploading_ = false;
  int uploadRecords_ = 0;
  ReceiverData upload_;
  bool uploadTrackStarts_ = false;  // a track header came: the next point starts a new track

  bool pvtOn_ = false;
  TimePoint nextPvt_{};
  int64_t pvtEpoch_ = 0;  // the next fix is this many periods after the start
  bool off_ = false;
  bool hangUp_ = false;

  int64_t packetsIn_ = 0, packetsOut_ = 0, acksIn_ = 0, naksIn_ = 0, acksOut_ = 0, naksOut_ = 0;
  int64_t badChecksumsIn_ = 0, resends_ = 0, dataPacketsSent_ = 0, ackablePacketsIn_ = 0, pvtSent_ = 0;
  int64_t uploadsCompleted_ = 0, downloadsCompleted_ = 0, transfersAborted_ = 0;
};

}  // namespace trailmark::gpssim
