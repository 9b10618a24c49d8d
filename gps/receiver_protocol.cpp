/*
 * Turns the codes of the GPS and serial layers and the fix types into texts, and gives the
 * optional receiver operations their default bodies. A default leaves with GpsUnsupportedFunction,
 * so a protocol overrides what its receiver can do and callers learn of the rest from the leave
 * code. GetPvt is the exception: it builds one reading from the three PVT steps. Nothing here
 * keeps state.
 */
#include "gps/receiver_protocol.h"

#include <array>

#include "frame/leave.h"

namespace trailmark::gps {

const char* GpsErrorText(uint32_t code) noexcept {
  static constexpr std::array<const char*, 9> kTexts{
      "Incompatible packet",      "Incompatible packet (length)",
      "Incompatible packet (ID)", "Unexpected packet",
      "Invalid checksum",         "Invalid parameter",
      "Unsupported protocol",     "Invalid call",
      "Unsupported function"};
  // The texts stand in the order of the GpsError values. A code below the first wraps round to a
  // huge unsigned number, so one comparison rejects both sides: 0xB8D30005 gives index 4, "Invalid
  // checksum", while 0xB8D30000 gives 0xFFFFFFFF and so null.
  const uint32_t index = code - static_cast<uint32_t>(GpsIncompatiblePacket);
  return index <= 8u ? kTexts[index] : nullptr;
}

const char* ErrorText(int32_t code) noexcept {
  if (const char* text = SerialErrorText(static_cast<uint32_t>(code))) return text;
  if (const char* text = GpsErrorText(static_cast<uint32_t>(code))) return text;
  return "Unknown error";
}

const char* FixTypeName(int32_t fixType) noexcept {
  static constexpr std::array<const char*, 6> kNames{"Inv", "Pos", "2D", "3D", "2Dif", "3Dif"};
  return fixType >= 0 && fixType < 6 ? kNames[static_cast<std::size_t>(fixType)] : "?";
}

std::string_view ReceiverProtocol::ProductName() {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::BeginUpload(int32_t, int32_t) {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::SendTrackPoint(const GpsTrackPoint&) {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::SendRouteHeader(const GpsRouteHeader&) {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::SendWaypoint(const GpsWaypoint&) {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::EndUpload(int32_t) {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::BeginDownload(int32_t, int32_t&) {
  LeaveWith(GpsUnsupportedFunction);
}
bool ReceiverProtocol::ReceiveTrackPoint(GpsTrackPoint&) {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::ReceiveRouteHeader(GpsRouteHeader&) {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::ReceiveWaypoint(GpsWaypoint&) {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::EndDownload(int32_t) {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::GetPosition(GpsFix&) {
  LeaveWith(GpsUnsupportedFunction);
}
// The steps are virtual, so a protocol that overrides them needs no GetPvt of its own; one without
// StartPvt leaves there, with `fix` untouched.
void ReceiverProtocol::GetPvt(GpsFix& fix) {
  StartPvt();
  ReadPvt(fix);
  StopPvt();
}
void ReceiverProtocol::GetTime(int32_t&) {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::StartPvt() {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::ReadPvt(GpsFix&) {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::StopPvt() {
  LeaveWith(GpsUnsupportedFunction);
}
void ReceiverProtocol::TurnOff() {
  LeaveWith(GpsUnsupportedFunction);
}

}  // namespace trailmark::gps
