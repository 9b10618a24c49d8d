/*
 * Offers GPS receivers to OPL programs as numbered procedures. Each one pops its arguments from
 * the runtime's stack in reverse order, works through the protocol object in current_, and pushes
 * one result. Except for Setup, they run the receiver operation inside Trapped, which opens the
 * port if needed and turns failures into a message and a false result. Results are stored in the
 * program's variables only after the receiver has answered, so a failed call leaves them as they
 * were. Transfers and PVT streams span several calls and should be framed by GpsOpen and GpsClose.
 */
#include "gps/gps_library.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace trailmark::gps {

namespace {
// OPL's truth values: true has all bits set.
constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;

constexpr int32_t kProductNameCapacity = 64;
// These capacities count characters only. Each mapping below adds one byte for the length that an
// OPL string carries in front.
constexpr int32_t kFixNameCapacity = 4;
constexpr int32_t kIdentifierCapacity = 14;
constexpr int32_t kCommentCapacity = 40;
constexpr int32_t kRouteNameCapacity = 20;

constexpr int32_t kProtocolGarmin = 1;
constexpr int32_t kProtocolNmea = 2;

}  // namespace

// Trapped and ReportFailure use current_ without a null test, so this must run before any
// procedure. The pointer is set to null first because SelectProtocol would otherwise try to close
// whatever it pointed to.
void GpsLibrary::ConstructSecondPhase() {
  current_ = nullptr;
  SelectProtocol(garmin_);
}

// Closes the old protocol before switching, so that the port is not left open under an object that
// is no longer in use. Choosing the current protocol again closes its port as well.
void GpsLibrary::SelectProtocol(ReceiverProtocol& protocol) {
  if (current_ != nullptr) current_->Close();
  current_ = &protocol;
}

// Runs one receiver operation and pushes its result. An operation without a return value counts as
// done when it returns; one that returns bool can also report a quiet false, without a message.
// With opensPort set, a closed port is opened for this call alone, while a port left open by
// GpsOpen stays open.
template <class Operation>
void GpsLibrary::Trapped(bool opensPort, Operation&& operation) {
  int32_t failure = error::kNone;
  bool done = true;
  try {
    bool openedHere = false;
    if (opensPort && !current_->IsOpen()) {
      // On a Garmin receiver this includes the whole handshake, so a sequence of calls without
      // GpsOpen would repeat it every time.
      current_->Open(portName_.View(), 0);
      openedHere = true;
    }
    // Decided at compile time, since a void result could not be assigned to `done`.
    if constexpr (std::is_same_v<decltype(operation()), bool>) {
      done = operation();
    } else {
      operation();
    }
    // Still inside the try, so a failure to close is reported like any other. It is skipped when
    // the operation fails; ReportFailure closes the port then.
    if (openedHere) current_->Close();
  } catch (const Leave& leave) {
    failure = leave.Code();
  } catch (const std::bad_alloc&) {
    failure = error::kNoMemory;
  } catch (...) {
    failure = error::kGeneral;
  }
  // Handled after the try block, so the message is shown and the word pushed once, whichever
  // handler caught the failure.
  if (failure != error::kNone) {
    ReportFailure(failure);
    return;
  }
  base_.PushWord(done ? kTrue : kFalse);
}

void GpsLibrary::ReportFailure(int32_t code) {
  // Closes a port opened by GpsOpen too. The next procedure that needs the port then opens it
  // afresh instead of continuing a broken exchange.
  if (current_->IsOpen()) current_->Close();
  base_.Runtime().Gui().InfoMessage("GPS Error", ErrorText(code));
  base_.PushWord(kFalse);
}

// Takes the nine arguments shared by GpsPvt and GpsReadPvt, last one first. The order must match
// the parameter list exactly, because the stack is read by position.
GpsLibrary::FixVariables GpsLibrary::PopFixVariables() {
  FixVariables variables{};
  const int32_t fixNameAddress = base_.PopLong();
  variables.verticalError = base_.PopFloatRef();
  variables.horizontalError = base_.PopFloatRef();
  variables.course = base_.PopFloatRef();
  variables.speed = base_.PopFloatRef();
  variables.altitude = base_.PopFloatRef();
  variables.time = base_.PopLongRef();
  variables.longitude = base_.PopFloatRef();
  variables.latitude = base_.PopFloatRef();
  // Mapped only after all nine arguments have been popped.
  variables.fixName = base_.MapAddress(fixNameAddress, kFixNameCapacity + 1);
  return variables;
}

// The fix type is handed over as a short name of at most four characters, not as a number.
void GpsLibrary::StoreFix(const FixVariables& variables, const GpsFix& fix) {
  ExtensionBase::StoreFloat(variables.latitude, fix.latitude);
  ExtensionBase::StoreFloat(variables.longitude, fix.longitude);
  ExtensionBase::StoreLong(variables.time, fix.time);
  ExtensionBase::StoreFloat(variables.altitude, fix.altitude);
  ExtensionBase::StoreFloat(variables.speed, fix.speed);
  ExtensionBase::StoreFloat(variables.course, fix.course);
  ExtensionBase::StoreFloat(variables.horizontalError, fix.horizontalError);
  ExtensionBase::StoreFloat(variables.verticalError, fix.verticalError);
  StoreOplString(variables.fixName, FixTypeName(fix.fixType), kFixNameCapacity);
}

// 1: GpsSetup:(protocol%, port$). Traps nothing.
void GpsLibrary::Setup() {
  // The popped text is copied into a bounded buffer before the next pop.
  BoundedText<kPortNameCapacity> name(base_.PopText());
  const int32_t protocol = base_.PopWord();
  // A number other than 1 or 2 matches neither line: the current protocol and its port stay as
  // they are, and only the port name changes. The new name is used the next time the port is
  // opened.
  if (protocol == kProtocolGarmin) SelectProtocol(garmin_);
  if (protocol == kProtocolNmea) SelectProtocol(nmea_);
  portName_ = name;
  // The procedure's name has no % suffix, so OPL expects a floating-point result here, where the
  // other procedures push a word.
  base_.PushFloat(0.0);
}

// 2: GpsOpen%: (re)opens the port, which stays open.
void GpsLibrary::Open() {
  // Passes false because the operation opens the port itself; with true, a closed port would be
  // opened twice. The rate of 0 leaves the choice to the protocol.
  Trapped(false, [&] { current_->Open(portName_.View(), 0); });
}

// 3: GpsClose%:
void GpsLibrary::Close() {
  // Must not open a closed port just to close it again.
  Trapped(false, [&] { current_->Close(); });
}

// 4: GpsProductName%:(addr&) writes at most 64 characters.
void GpsLibrary::ProductName() {
  // Mapped outside Trapped, so a failure over a bad address would not appear as a GPS error. The
  // mapped range is 65 bytes: the length and up to 64 characters.
  std::byte* name = base_.MapAddress(base_.PopLong(), kProductNameCapacity + 1);
  Trapped(true, [&] { StoreOplString(name, current_->ProductName(), kProductNameCapacity); });
}

// 5: GpsPosition%:(BYREF latitude, BYREF longitude)
void GpsLibrary::Position() {
  // The last parameter is on top of the stack, so the longitude comes off before the latitude.
  std::byte* longitude = base_.PopFloatRef();
  std::byte* latitude = base_.PopFloatRef();
  Trapped(true, [&] {
    GpsFix fix;
    current_->GetPosition(fix);
    ExtensionBase::StoreFloat(latitude, fix.latitude);
    ExtensionBase::StoreFloat(longitude, fix.longitude);
  });
}

// 6: GpsPvt%:(BYREF latitude, BYREF longitude, BYREF time&, BYREF altitude, BYREF speed, BYREF course,
// BYREF horizontalError, BYREF verticalError, fixNameAddr&)
void GpsLibrary::Pvt() {
  const FixVariables variables = PopFixVariables();
  Trapped(true, [&] {
    GpsFix fix;
    current_->GetPvt(fix);
    StoreFix(variables, fix);
  });
}

// 7: GpsTime%:(BYREF time&)
void GpsLibrary::Time() {
  std::byte* time = base_.PopLongRef();
  Trapped(true, [&] {
    int32_t seconds = 0;
    current_->GetTime(seconds);
    ExtensionBase::StoreLong(time, seconds);
  });
}

// 8: GpsBeginUpload%:(type%, count%)
void GpsLibrary::BeginUpload() {
  const int32_t count = base_.PopWord();
  const int32_t type = base_.PopWord();
  Trapped(true, [&] { current_->BeginUpload(type, count); });
}

// 9: GpsSendWaypoint%:(identifier$, comment$, latitude, longitude, symbol%, display%); the texts are cut to
// 14 and 40 characters.
void GpsLibrary::SendWaypoint() {
  // Filled from the last parameter to the first. The assignments must not be reordered, since each
  // pop depends on those before it.
  GpsWaypoint waypoint;
  waypoint.display = base_.PopWord();
  waypoint.symbol = base_.PopWord();
  waypoint.longitude = base_.PopFloat();
  waypoint.latitude = base_.PopFloat();
  waypoint.comment.Assign(base_.PopText());
  waypoint.identifier.Assign(base_.PopText());
  Trapped(true, [&] { current_->SendWaypoint(waypoint); });
}

// 10: GpsSendRouteHeader%:(number%, name$); the name is cut to 23 characters.
void GpsLibrary::SendRouteHeader() {
  GpsRouteHeader header;
  header.name.Assign(base_.PopText());
  header.number = base_.PopWord();
  Trapped(true, [&] { current_->SendRouteHeader(header); });
}

// 11: GpsSendTrackPoint%:(latitude, longitude, time&, newTrack%)
void GpsLibrary::SendTrackPoint() {
  GpsTrackPoint point;
  // Reduced to 0 or 1 because the track records store the flag in a single byte, where a word such
  // as 256 would turn into 0.
  point.newTrack = base_.PopWord() != 0 ? 1 : 0;
  point.time = base_.PopLong();
  point.longitude = base_.PopFloat();
  point.latitude = base_.PopFloat();
  Trapped(true, [&] { current_->SendTrackPoint(point); });
}

// 12: GpsEndUpload%:(type%)
void GpsLibrary::EndUpload() {
  const int32_t type = base_.PopWord();
  Trapped(true, [&] { current_->EndUpload(type); });
}

// 13: GpsBeginDownload%:(type%, BYREF count%) writes the count's low 16 bits.
void GpsLibrary::BeginDownload() {
  int16_t* count = base_.PopWordRef();
  const int32_t type = base_.PopWord();
  Trapped(true, [&] {
    int32_t records = 0;
    current_->BeginDownload(type, records);
    *count = static_cast<int16_t>(records);
  });
}

// 14: GpsReceiveWaypoint%:(identifierAddr&, commentAddr&, BYREF latitude, BYREF longitude, BYREF symbol%,
// BYREF display%)
void GpsLibrary::ReceiveWaypoint() {
  int16_t* display = base_.PopWordRef();
  int16_t* symbol = base_.PopWordRef();
  std::byte* longitude = base_.PopFloatRef();
  std::byte* latitude = base_.PopFloatRef();
  // Both addresses are popped before either is mapped, so the stack holds none of this call's
  // arguments by then.
  const int32_t commentAddress = base_.PopLong();
  const int32_t identifierAddress = base_.PopLong();
  std::byte* identifier = base_.MapAddress(identifierAddress, kIdentifierCapacity + 1);
  std::byte* comment = base_.MapAddress(commentAddress, kCommentCapacity + 1);
  Trapped(true, [&] {
    GpsWaypoint waypoint;
    current_->ReceiveWaypoint(waypoint);
    // The capacities match the ranges mapped above, so neither text can run past the memory
    // checked for it.
    StoreOplString(identifier, waypoint.identifier.View(), kIdentifierCapacity);
    StoreOplString(comment, waypoint.comment.View(), kCommentCapacity);
    ExtensionBase::StoreFloat(latitude, waypoint.latitude);
    ExtensionBase::StoreFloat(longitude, waypoint.longitude);
    *symbol = static_cast<int16_t>(waypoint.symbol);
    *display = static_cast<int16_t>(waypoint.display);
  });
}

// 15: GpsReceiveRouteHeader%:(BYREF number%, nameAddr&) writes at most 20 name characters.
void GpsLibrary::ReceiveRouteHeader() {
  const int32_t nameAddress = base_.PopLong();
  int16_t* number = base_.PopWordRef();
  std::byte* name = base_.MapAddress(nameAddress, kRouteNameCapacity + 1);
  Trapped(true, [&] {
    GpsRouteHeader header;
    current_->ReceiveRouteHeader(header);
    *number = static_cast<int16_t>(header.number);
    StoreOplString(name, header.name.View(), kRouteNameCapacity);
  });
}

// 16: GpsReceiveTrackPoint%:(BYREF latitude, BYREF longitude, BYREF time&, BYREF newTrack%); false without
// a message when the receiver ends the track log instead (its records count includes track headers).
void GpsLibrary::ReceiveTrackPoint() {
  int16_t* newTrack = base_.PopWordRef();
  std::byte* time = base_.PopLongRef();
  std::byte* longitude = base_.PopFloatRef();
  std::byte* latitude = base_.PopFloatRef();
  Trapped(true, [&] {
    GpsTrackPoint point;
    // Trapped turns this false into a false result without a message, and the program can use it
    // to end its loop.
    if (!current_->ReceiveTrackPoint(point)) return false;  // the track log ended: the variables stay
    ExtensionBase::StoreFloat(latitude, point.latitude);
    ExtensionBase::StoreFloat(longitude, point.longitude);
    ExtensionBase::StoreLong(time, point.time);
    *newTrack = point.newTrack != 0 ? kTrue : kFalse;
    return true;
  });
}

// 17: GpsEndDownload%:(type%)
void GpsLibrary::EndDownload() {
  const int32_t type = base_.PopWord();
  Trapped(true, [&] { current_->EndDownload(type); });
}

// 18: GpsStartPvt%:
void GpsLibrary::StartPvt() {
  Trapped(true, [&] { current_->StartPvt(); });
}

// 19: GpsReadPvt%: with the variables of procedure 6.
void GpsLibrary::ReadPvt() {
  // Unlike GpsPvt, this reads from a stream already started with GpsStartPvt, so the port should
  // have stayed open since then.
  const FixVariables variables = PopFixVariables();
  Trapped(true, [&] {
    GpsFix fix;
    current_->ReadPvt(fix);
    StoreFix(variables, fix);
  });
}

// 20: GpsStopPvt%:
void GpsLibrary::StopPvt() {
  Trapped(true, [&] { current_->StopPvt(); });
}

// 21: GpsTurnOff%:
void GpsLibrary::TurnOff() {
  // Trapped still closes the port afterwards if it was opened just for this command.
  Trapped(true, [&] { current_->TurnOff(); });
}

}  // namespace trailmark::gps
