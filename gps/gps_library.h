// The gps library's state and procedure table: one serial port shared by a Garmin and an NMEA protocol
// object, the current protocol and the port name, and the 21 OPL procedures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/extension.h"
#include "gps/comm_serial_port.h"
#include "gps/garmin_protocol.h"
#include "gps/gps_records.h"
#include "gps/nmea_protocol.h"

namespace trailmark::gps {

class GpsLibrary {
 public:
  static constexpr std::string_view kName = "GPS";
  static constexpr uint16_t kVersion = 0x100;
  static constexpr uint32_t kUid = 0x100094A9;
  static constexpr int32_t kProcedureCount = 21;
  // Names as long as an OPL string holds: device paths such as /dev/serial/by-id/... run to some 60.
  static constexpr std::size_t kPortNameCapacity = 255;

  explicit GpsLibrary(ExtensionBase& base) : base_(base) {}

  static const ProcedureTable<GpsLibrary, kProcedureCount> kProcedures;

  // The Garmin protocol is current and no port is open.
  void ConstructSecondPhase();

  // Closes the current protocol (if any) and makes `protocol` current.
  void SelectProtocol(ReceiverProtocol& protocol);

  ReceiverProtocol* CurrentProtocol() const noexcept { return current_; }
  GarminProtocol& Garmin() noexcept { return garmin_; }
  NmeaProtocol& Nmea() noexcept { return nmea_; }
  std::string_view PortName() const noexcept { return portName_.View(); }

  // The procedures, numbered 1 to 21.
  void Setup();
  void Open();
  void Close();
  void ProductName();
  void Position();
  void Pvt();
  void Time();
  void BeginUpload();
  void SendWaypoint();
  void SendRouteHeader();
  void SendTrackPoint();
  void EndUpload();
  void BeginDownload();
  void ReceiveWaypoint();
  void ReceiveRouteHeader();
  void ReceiveTrackPoint();
  void EndDownload();
  void StartPvt();
  void ReadPvt();
  void StopPvt();
  void TurnOff();

 private:
  // The caller's variables for a fix, popped as procedures 6 and 19 declare them.
  struct FixVariables {
    std::byte* latitude;
    std::byte* longitude;
    std::byte* time;
    std::byte* altitude;
    std::byte* speed;
    std::byte* course;
    std::byte* horizontalError;
    std::byte* verticalError;
    std::byte* fixName;
  };
  FixVariables PopFixVariables();
  static void StoreFix(const FixVariables& variables, const GpsFix& fix);

  // The frame of procedures 2 to 21: runs `operation` under a trap, opening the port around it first when
  // `opensPort` and the port is closed; a failure closes the port, shows "GPS Error" with the error's text
  // and pushes false, success pushes true. An operation that returns false (the end of a transfer) pushes
  // false without a message and leaves the port as it is.
  template <class Operation>
  void Trapped(bool opensPort, Operation&& operation);
  void ReportFailure(int32_t code);

  ExtensionBase& base_;
  CommSerialPort port_;
  GarminProtocol garmin_{port_};
  NmeaProtocol nmea_{port_, true};
  ReceiverProtocol* current_ = nullptr;
  BoundedText<kPortNameCapacity> portName_;
};

// As gps.oxh declares them. A text address is a 32-bit integer (&) holding ADDR(variable$).
inline constexpr ProcedureTable<GpsLibrary, GpsLibrary::kProcedureCount> GpsLibrary::kProcedures{{{
    {1, "GpsSetup", "% $", &GpsLibrary::Setup},
    {2, "GpsOpen%", "", &GpsLibrary::Open},
    {3, "GpsClose%", "", &GpsLibrary::Close},
    {4, "GpsProductName%", "&", &GpsLibrary::ProductName},
    {5, "GpsPosition%", "@f @f", &GpsLibrary::Position},
    {6, "GpsPvt%", "@f @f @& @f @f @f @f @f &", &GpsLibrary::Pvt},
    {7, "GpsTime%", "@&", &GpsLibrary::Time},
    {8, "GpsBeginUpload%", "% %", &GpsLibrary::BeginUpload},
    {9, "GpsSendWaypoint%", "$ $ f f % %", &GpsLibrary::SendWaypoint},
    {10, "GpsSendRouteHeader%", "% $", &GpsLibrary::SendRouteHeader},
    {11, "GpsSendTrackPoint%", "f f & %", &GpsLibrary::SendTrackPoint},
    {12, "GpsEndUpload%", "%", &GpsLibrary::EndUpload},
    {13, "GpsBeginDownload%", "% @%", &GpsLibrary::BeginDownload},
    {14, "GpsReceiveWaypoint%", "& & @f @f @% @%", &GpsLibrary::ReceiveWaypoint},
    {15, "GpsReceiveRouteHeader%", "@% &", &GpsLibrary::ReceiveRouteHeader},
    {16, "GpsReceiveTrackPoint%", "@f @f @& @%", &GpsLibrary::ReceiveTrackPoint},
    {17, "GpsEndDownload%", "%", &GpsLibrary::EndDownload},
    {18, "GpsStartPvt%", "", &GpsLibrary::StartPvt},
    {19, "GpsReadPvt%", "@f @f @& @f @f @f @f @f &", &GpsLibrary::ReadPvt},
    {20, "GpsStopPvt%", "", &GpsLibrary::StopPvt},
    {21, "GpsTurnOff%", "", &GpsLibrary::TurnOff},
}}};

}  // namespace trailmark::gps
