// The one interface through which the gps procedures talk to a receiver, whatever its protocol, and the error
// codes of the GPS layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "gps/gps_records.h"
#include "gps/serial_port.h"

namespace trailmark::gps {

// Codes of the GPS layer (high half 0xB8D3).
enum GpsError : int32_t {
  GpsIncompatiblePacket = static_cast<int32_t>(0xB8D30001u),
  GpsBadPacketLength = static_cast<int32_t>(0xB8D30002u),
  GpsBadPacketId = static_cast<int32_t>(0xB8D30003u),
  GpsUnexpectedPacket = static_cast<int32_t>(0xB8D30004u),
  GpsInvalidChecksum = static_cast<int32_t>(0xB8D30005u),
  GpsInvalidParameter = static_cast<int32_t>(0xB8D30006u),
  GpsUnsupportedProtocol = static_cast<int32_t>(0xB8D30007u),
  GpsInvalidCall = static_cast<int32_t>(0xB8D30008u),
  GpsUnsupportedFunction = static_cast<int32_t>(0xB8D30009u),
};

// The text of a GPS code, or null for any other code.
const char* GpsErrorText(uint32_t code) noexcept;
// The text shown for any leave code: a serial text, else a GPS text, else "Unknown error".
const char* ErrorText(int32_t code) noexcept;
// "Inv", "Pos", "2D", "3D", "2Dif", "3Dif", or "?" for any other fix type.
const char* FixTypeName(int32_t fixType) noexcept;

// A receiver protocol over the extension object's one serial port. Operations leave on failure; what a
// protocol does not provide leaves with GpsUnsupportedFunction.
class ReceiverProtocol {
 public:
  explicit ReceiverProtocol(SerialPort& port) noexcept : port_(&port) {}
  ReceiverProtocol(const ReceiverProtocol&) = delete;
  ReceiverProtocol& operator=(const ReceiverProtocol&) = delete;
  virtual ~ReceiverProtocol() = default;

  // `rate` 0 means 9600 bits per second. A failed Open leaves the port closed.
  virtual void Open(std::string_view portName, int32_t rate) = 0;
  // "Open" is the port's state, shared by every protocol on the port.
  virtual bool IsOpen() const noexcept { return port_->IsOpen(); }
  virtual void Close() = 0;

  virtual std::string_view ProductName();
  virtual void BeginUpload(int32_t type, int32_t count);
  virtual void SendTrackPoint(const GpsTrackPoint& point);
  virtual void SendRouteHeader(const GpsRouteHeader& header);
  virtual void SendWaypoint(const GpsWaypoint& waypoint);
  virtual void EndUpload(int32_t type);
  virtual void BeginDownload(int32_t type, int32_t& count);
  // False when the receiver ended the transfer instead of sending another point.
  virtual bool ReceiveTrackPoint(GpsTrackPoint& point);
  virtual void ReceiveRouteHeader(GpsRouteHeader& header);
  virtual void ReceiveWaypoint(GpsWaypoint& waypoint);
  virtual void EndDownload(int32_t type);
  virtual void GetPosition(GpsFix& fix);
  // StartPvt, ReadPvt, StopPvt; StopPvt is skipped when ReadPvt leaves.
  virtual void GetPvt(GpsFix& fix);
  virtual void GetTime(int32_t& time);
  virtual void StartPvt();
  virtual void ReadPvt(GpsFix& fix);
  virtual void StopPvt();
  virtual void TurnOff();

 protected:
  SerialPort& Port() const noexcept { return *port_; }

 private:
  SerialPort* port_;
};

}  // namespace trailmark::gps
