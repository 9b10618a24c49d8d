// Garmin's serial link: frames on the line and the exchanges built on them. A frame is DLE, id, size, data,
// checksum, DLE, ETX, with every DLE among id, size, data and checksum sent twice; the checksum makes id,
// size, data and checksum add up to 0 modulo 256. Every packet but PVT data is acknowledged by the other
// side.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gps/garmin_packets.h"
#include "gps/nmea_framer.h"
#include "gps/serial_port.h"

namespace trailmark::gps {

namespace garmin {
inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kEtx = 0x03;

// The longest frame: every one of id, size, 255 data bytes and checksum stuffed, plus DLE and DLE ETX.
inline constexpr std::size_t kMaxFrameBytes = 1 + 2 * (1 + 1 + 255 + 1) + 2;

// Frames `id` and `size` data bytes into `frame`; returns the frame's length.
std::size_t BuildFrame(uint8_t id, const uint8_t* data, uint8_t size,
                       std::array<uint8_t, kMaxFrameBytes>& frame) noexcept;
}  // namespace garmin

// Takes frames out of the received bytes, one byte at a time. The size byte says how many data bytes follow,
// but the frame must also end where the size says: a DLE inside a frame that is neither doubled nor the end,
// or a frame whose trailer is not DLE ETX, is a bad frame, and the search for the next frame starts at that
// DLE (a new frame begins when the byte after it is neither DLE nor ETX). Outside frames, a DLE DLE pair
// (stuffed data of a frame not seen from its start) and DLE ETX (the end of one) start nothing.
class GarminFrameDecoder {
 public:
  enum class Event {
    kNone,         // the byte was taken; no frame ended with it
    kPacket,       // an intact frame: Id() and Data()
    kBadChecksum,  // a frame framed correctly whose checksum is wrong
    kBadFrame,     // a frame cut short or run long (see above)
  };

  Event Feed(uint8_t byte) noexcept;
  // Forgets a frame begun, as after a silence or when the port is opened anew.
  void Reset() noexcept { state_ = State::kHunt; }
  // True once a frame's id has arrived and until the frame ends.
  bool InFrame() const noexcept { return state_ != State::kHunt && state_ != State::kAfterDle; }

  // The last frame, valid after kPacket (and, for diagnosis, kBadChecksum).
  uint8_t Id() const noexcept { return id_; }
  std::span<const uint8_t> Data() const noexcept { return {data_.data(), size_}; }

 private:
  enum class State { kHunt, kAfterDle, kSize, kData, kChecksum, kTrailerDle, kTrailerEtx };

  // The byte after a DLE outside a frame (or after a DLE that ended a bad frame): a frame starts unless it
  // is DLE or ETX.
  void StartAfterDle(uint8_t byte) noexcept;

  State state_ = State::kHunt;
  bool escaped_ = false;  // a DLE inside the frame awaits its double
  uint8_t id_ = 0;
  uint8_t size_ = 0;
  uint8_t received_ = 0;
  uint8_t sum_ = 0;
  std::array<uint8_t, 255> data_{};
};

// The link over one serial port: sending and receiving packets, and the acknowledged exchanges.
class GarminLink {
 public:
  // Failed or unwanted packets allowed in one exchange.
  static constexpr int kAttempts = 5;
  // Intact replies other than an acknowledgement before SendAcked gives up.
  static constexpr int kUnacknowledgedRounds = 25;
  // Bytes read outside frames while looking for the start of one before the receive fails.
  static constexpr int32_t kFrameSearchLimit = 4096;

  explicit GarminLink(SerialPort& port) noexcept : port_(port) {}

  // Forgets what was received of a frame; called when the port is opened anew.
  void Reset() noexcept {
    decoder_.Reset();
    sentences_.Reset();
  }

  // Frames and writes one packet; no acknowledgement awaited.
  void SendPacket(const GarminRecord& record);
  // Reads up to the end of one frame. A bad frame and a wrong checksum leave with GpsInvalidChecksum; no
  // frame start within kFrameSearchLimit bytes leaves with GpsUnexpectedPacket, and so does a whole NMEA
  // sentence with its checksum between frames (HeardNmea); serial failures pass on (a read failure also
  // drops a frame begun, so a receiver that went quiet mid-frame starts afresh).
  void ReceivePacket(GarminPacket& packet);
  // Sends until the receiver acknowledges; at most kAttempts failed rounds and kUnacknowledgedRounds intact
  // replies that are not acknowledgements. A receiver heard speaking NMEA ends it at once.
  void SendAcked(const GarminRecord& record);
  // Receives until a packet of one of `ids` arrives, acknowledging every packet but PVT data and answering a
  // failed receive with a negative acknowledgement; at most kAttempts failed or unwanted packets. A receiver
  // heard speaking NMEA ends it at once.
  void ReceiveAnyOf(GarminPacket& packet, std::span<const uint8_t> ids);
  void ReceiveExpected(GarminPacket& packet, uint8_t id) { ReceiveAnyOf(packet, std::span(&id, 1)); }
  // ReceiveExpected with the record's id, then the record's ReadFrom.
  void ReceiveRecord(GarminRecord& record);
  // One receive into the record, acknowledged unless it is PVT data; false on any failure.
  bool TryReceiveRecord(GarminRecord& record) noexcept;

  // The last receive ended at an NMEA sentence: the receiver is set to NMEA, and no retry will change that.
  bool HeardNmea() const noexcept { return nmeaHeard_; }

 private:
  uint8_t ReadByte();
  // Feeds a byte from between frames to the sentence framer; true when it completes an NMEA sentence.
  bool CompletesSentence(uint8_t byte) noexcept;

  SerialPort& port_;
  GarminFrameDecoder decoder_;
  nmea::SentenceFramer sentences_;
  bool nmeaHeard_ = false;
};

}  // namespace trailmark::gps
