// Calls the gps procedures through the host, as an OPL program does, and reads the results back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "gps/gps_library.h"
#include "gps/gps_records.h"
#include "host/core/host_session.h"
#include "platform/io/serial.h"

namespace trailmark::gps::testing {

using host::ValueKind;
using GpsProcedure = ProcedureId<GpsLibrary>;

// Drives one host session the way a program would: arguments go onto the session's stack in the
// procedure's parameter order, Call runs the procedure, and results come back through variables
// declared beforehand in that same session. The bool methods copy those variables to the caller's
// outputs only after a result of -1, so a failed call leaves the outputs as they were.
class GpsSession {
 public:
  GpsSession() : session_({}, nullptr) {}

  // Arguments pushed through this reference land on the same stack that Call and Succeeds use, so
  // push them immediately before the call they belong to.
  host::HostSession& Host() { return session_; }

  // GpsSetup:(protocol%, port$)
  void Setup(int16_t protocol, std::string_view port) {
    session_.Push(protocol).Push(port);
    // GpsSetup has no % suffix and is expected to return a float zero, unlike the %-suffixed
    // procedures, whose word result goes through Call.
    const host::StackEntry result = session_.Call(GpsProcedure("GpsSetup"));
    EXPECT_EQ(result.kind, ValueKind::kFloat);
    EXPECT_EQ(result.real, 0.0);
  }

  // A procedure returning the 16-bit true or false, with the arguments pushed before.
  int16_t Call(GpsProcedure procedure) {
    const host::StackEntry result = session_.Call(procedure);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot be used in a function that returns one. After a mismatch the integer is therefore
    // still converted and returned.
    EXPECT_EQ(result.kind, ValueKind::kWord) << procedure.Name();
    // The cast keeps the low 16 bits as a signed value: whether the integer holds 0xFFFF or -1,
    // the caller sees -1.
    return static_cast<int16_t>(result.integer);
  }
  // Compares with -1 exactly, so a nonzero word such as 1 counts as failure.
  bool Succeeds(GpsProcedure procedure) { return Call(procedure) == -1; }

  std::string ProductName() {
    const uint32_t name = session_.DeclareText(64);
    // A text variable is passed as its plain address in a 32-bit integer, while numeric variables
    // go through PushRef with their kind. The cast selects that width.
    session_.Push(static_cast<int32_t>(name));
    // The marker keeps a failed call distinct from a successful one that yields an empty name.
    return Call("GpsProductName%") == -1 ? session_.Text(name) : "<failed>";
  }

  // The variables of GpsPvt and GpsReadPvt.
  struct FixVariables {
    // Addresses in the session, not values. DeclareFix fills them by position, so the order here
    // must match its initializer.
    uint32_t latitude, longitude, time, altitude, speed, course, horizontalError, verticalError, fixName;
  };
  struct Fix {
    double latitude, longitude;
    int32_t time;
    double altitude, speed, course, horizontalError, verticalError;
    std::string fixName;
  };
  FixVariables DeclareFix() {
    return {session_.DeclareFloat(), session_.DeclareFloat(), session_.DeclareLong(),
            session_.DeclareFloat(), session_.DeclareFloat(), session_.DeclareFloat(),
            session_.DeclareFloat(), session_.DeclareFloat(), session_.DeclareText(4)};
  }
  // GpsPvt% or GpsReadPvt%; true on success.
  bool CallFix(GpsProcedure procedure, Fix& fix) {
    // Nine new variables for every call, so values left by an earlier read cannot pass for results
    // of this one.
    const FixVariables v = DeclareFix();
    session_.PushRef(ValueKind::kFloat, v.latitude).PushRef(ValueKind::kFloat, v.longitude);
    session_.PushRef(ValueKind::kLong, v.time);
    // These five follow latitude, longitude and time in the parameter order; reordering the list
    // would swap values of the same kind, which no kind check could notice.
    for (uint32_t address : {v.altitude, v.speed, v.course, v.horizontalError, v.verticalError})
      session_.PushRef(ValueKind::kFloat, address);
    session_.Push(static_cast<int32_t>(v.fixName));
    if (Call(procedure) != -1) return false;
    // Filled by position, so this list must follow the member order of Fix.
    fix = {session_.Float(v.latitude),        session_.Float(v.longitude),     session_.Long(v.time),
           session_.Float(v.altitude),        session_.Float(v.speed),         session_.Float(v.course),
           session_.Float(v.horizontalError), session_.Float(v.verticalError), session_.Text(v.fixName)};
    return true;
  }

  bool Position(double& latitude, double& longitude) {
    const uint32_t lat = session_.DeclareFloat(), lon = session_.DeclareFloat();
    session_.PushRef(ValueKind::kFloat, lat).PushRef(ValueKind::kFloat, lon);
    if (Call("GpsPosition%") != -1) return false;
    latitude = session_.Float(lat);
    longitude = session_.Float(lon);
    return true;
  }

  bool Time(int32_t& time) {
    const uint32_t variable = session_.DeclareLong(-1);
    session_.PushRef(ValueKind::kLong, variable);
    if (Call("GpsTime%") != -1) return false;
    time = session_.Long(variable);
    return true;
  }

  bool BeginUpload(int16_t type, int16_t count) {
    session_.Push(type).Push(count);
    return Succeeds("GpsBeginUpload%");
  }
  bool SendWaypoint(std::string_view identifier, std::string_view comment, double latitude, double longitude,
                    int16_t symbol, int16_t display) {
    // The int16_t parameters fix the width of what is pushed: an int literal from a test is
    // converted before it reaches Push.
    session_.Push(identifier).Push(comment).Push(latitude).Push(longitude).Push(symbol).Push(display);
    return Succeeds("GpsSendWaypoint%");
  }
  bool SendRouteHeader(int16_t number, std::string_view name) {
    session_.Push(number).Push(name);
    return Succeeds("GpsSendRouteHeader%");
  }
  bool SendTrackPoint(double latitude, double longitude, int32_t time, int16_t newTrack) {
    // Time is pushed as 32 bits and newTrack as 16, as their parameter types say.
    session_.Push(latitude).Push(longitude).Push(time).Push(newTrack);
    return Succeeds("GpsSendTrackPoint%");
  }
  bool EndUpload(int16_t type) {
    session_.Push(type);
    return Succeeds("GpsEndUpload%");
  }
  bool BeginDownload(int16_t type, int16_t& count) {
    const uint32_t variable = session_.DeclareWord();
    session_.Push(type).PushRef(ValueKind::kWord, variable);
    if (Call("GpsBeginDownload%") != -1) return false;
    count = session_.Word(variable);
    return true;
  }
  struct Waypoint {
    std::string identifier, comment;
    double latitude, longitude;
    int16_t symbol, display;
  };
  bool ReceiveWaypoint(Waypoint& waypoint) {
    const uint32_t identifier = session_.DeclareText(14), comment = session_.DeclareText(40);
    const uint32_t lat = session_.DeclareFloat(), lon = session_.DeclareFloat();
    const uint32_t symbol = session_.DeclareWord(), display = session_.DeclareWord();
    session_.Push(static_cast<int32_t>(identifier)).Push(static_cast<int32_t>(comment));
    session_.PushRef(ValueKind::kFloat, lat).PushRef(ValueKind::kFloat, lon);
    session_.PushRef(ValueKind::kWord, symbol).PushRef(ValueKind::kWord, display);
    if (Call("GpsReceiveWaypoint%") != -1) return false;
    waypoint = {session_.Text(identifier), session_.Text(comment), session_.Float(lat),
                session_.Float(lon),       session_.Word(symbol),  session_.Word(display)};
    return true;
  }
  bool ReceiveRouteHeader(int16_t& number, std::string& name) {
    const uint32_t numberVariable = session_.DeclareWord(), nameVariable = session_.DeclareText(20);
    // Here the numeric reference comes before the text address, the reverse of ReceiveWaypoint,
    // where both texts come first.
    session_.PushRef(ValueKind::kWord, numberVariable).Push(static_cast<int32_t>(nameVariable));
    if (Call("GpsReceiveRouteHeader%") != -1) return false;
    number = session_.Word(numberVariable);
    name = session_.Text(nameVariable);
    return true;
  }
  struct TrackPoint {
    double latitude, longitude;
    int32_t time;
    int16_t newTrack;
  };
  bool ReceiveTrackPoint(TrackPoint& point) {
    const uint32_t lat = session_.DeclareFloat(), lon = session_.DeclareFloat();
    const uint32_t time = session_.DeclareLong(), newTrack = session_.DeclareWord();
    session_.PushRef(ValueKind::kFloat, lat).PushRef(ValueKind::kFloat, lon);
    session_.PushRef(ValueKind::kLong, time).PushRef(ValueKind::kWord, newTrack);
    if (Call("GpsReceiveTrackPoint%") != -1) return false;
    point = {session_.Float(lat), session_.Float(lon), session_.Long(time), session_.Word(newTrack)};
    return true;
  }
  bool EndDownload(int16_t type) {
    session_.Push(type);
    return Succeeds("GpsEndDownload%");
  }

  // The text of the last information message, after checking its title; "" when there is none.
  std::string LastError() const {
    // Reads the newest message without removing it, so a successful call that adds none leaves the
    // earlier text to be returned again. Use MessageCount to show that nothing was reported.
    const auto& messages = session_.Messages();
    if (messages.empty()) return "";
    EXPECT_EQ(messages.back().title, "GPS Error");
    return messages.back().text;
  }
  std::size_t MessageCount() const { return session_.Messages().size(); }

 private:
  host::HostSession session_;
};

// True while some program holds `device` (opening it exclusively fails).
inline bool PortHeld(const std::string& device) {
  platform::SerialLine line;
  // Only the in-use error counts as held; a successful open, or a failure for another reason such
  // as a missing device, gives false.
  return line.Open(device) == error::kInUse;
}

}  // namespace trailmark::gps::testing
