/*
 * Joins the host's parts into one session in which variables are declared in program memory,
 * arguments are pushed, and a procedure is called by library name and number. Variables are
 * written and read as raw bytes at their address, so the reader must match the declared kind. A
 * call that fails empties the stack, so the next one starts clean.
 */
#include "host/core/host_session.h"

#include <cstring>

#include "frame/leave.h"

namespace trailmark::host {

namespace {
// Without the build's macro an empty path stays empty.
std::vector<std::filesystem::path> DefaultOpxPath(std::vector<std::filesystem::path> path) {
#ifdef TRAILMARK_OPX_DIR
  if (path.empty()) path.emplace_back(TRAILMARK_OPX_DIR);
#endif
  return path;
}
}  // namespace

// Members are built in the order the class declares them. `gui_` and `runtime_` take references to
// earlier members, so that order must hold.
HostSession::HostSession(std::vector<std::filesystem::path> opxPath, std::FILE* messageEcho)
    : gui_(files_, messageEcho),
      runtime_(memory_, bitmaps_, gui_, files_),
      loader_(DefaultOpxPath(std::move(opxPath))) {}

uint32_t HostSession::DeclareWord(int16_t initial) {
  const uint32_t address = memory_.Allocate(ValueKind::kWord);
  std::memcpy(memory_.Pointer(address), &initial, sizeof initial);
  return address;
}

uint32_t HostSession::DeclareLong(int32_t initial) {
  const uint32_t address = memory_.Allocate(ValueKind::kLong);
  std::memcpy(memory_.Pointer(address), &initial, sizeof initial);
  return address;
}

uint32_t HostSession::DeclareFloat(double initial) {
  const uint32_t address = memory_.Allocate(ValueKind::kFloat);
  std::memcpy(memory_.Pointer(address), &initial, sizeof initial);
  return address;
}

uint32_t HostSession::DeclareText(int32_t maxLength, std::string_view initial) {
  // Checked before allocating, so a refused text takes no memory.
  if (initial.size() > static_cast<std::size_t>(maxLength)) LeaveWith(error::kStringTooLong);
  const uint32_t address = memory_.Allocate(ValueKind::kText, 1, maxLength);
  std::byte* bytes = memory_.Pointer(address);
  // A length byte comes first, then the characters without a terminator: "OPL" is stored as 3, O,
  // P, L.
  bytes[0] = static_cast<std::byte>(initial.size());
  if (!initial.empty()) std::memcpy(bytes + 1, initial.data(), initial.size());
  return address;
}

uint32_t HostSession::DeclareArray(ValueKind kind, int32_t elements, int32_t maxLength) {
  return memory_.Allocate(kind, elements, maxLength);
}

int16_t HostSession::Word(uint32_t address) const {
  int16_t value;
  std::memcpy(&value, memory_.Pointer(address), sizeof value);
  return value;
}

int32_t HostSession::Long(uint32_t address) const {
  int32_t value;
  std::memcpy(&value, memory_.Pointer(address), sizeof value);
  return value;
}

double HostSession::Float(uint32_t address) const {
  double value;
  std::memcpy(&value, memory_.Pointer(address), sizeof value);
  return value;
}

std::string HostSession::Text(uint32_t address) const {
  const std::byte* bytes = memory_.Pointer(address);
  return std::string(reinterpret_cast<const char*>(bytes + 1), static_cast<std::size_t>(bytes[0]));
}

HostSession& HostSession::Push(int16_t value) {
  Stack().PushWord(value);
  return *this;
}

// A plain literal such as `Push(5)` lands here and becomes a long; a word argument needs an
// explicit `int16_t`, or the procedure's `PopWord` leaves with -6.
HostSession& HostSession::Push(int32_t value) {
  Stack().PushLong(value);
  return *this;
}

HostSession& HostSession::Push(double value) {
  Stack().PushFloat(value);
  return *this;
}

HostSession& HostSession::Push(std::string_view value) {
  Stack().PushText(value);
  return *this;
}

HostSession& HostSession::PushRef(ValueKind kind, uint32_t address) {
  Stack().PushReference(kind, address);
  return *this;
}

StackEntry HostSession::Call(std::string_view library, int32_t number) {
  try {
    ExtensionBase& extension = loader_.Load(library).Extension(runtime_);
    // Base 0: everything on the stack is an argument of this call.
    return runtime_.Call(extension, number, 0);
  } catch (...) {
    // Also covers a library that fails to load, when the runtime has not yet touched the pushed
    // arguments.
    Stack().Clear();
    throw;
  }
}

}  // namespace trailmark::host
