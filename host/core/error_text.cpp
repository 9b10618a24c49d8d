/*
 * Turns an error code into a fixed English text. Codes of the two gps blocks are looked up by
 * their offset in an array, the others by a search through code and text pairs. Both public
 * functions rest on one lookup that returns an empty view for a code without a text, and the views
 * point to string literals, so they stay valid for the whole run.
 */
#include "host/core/error_text.h"

#include <array>

#include "frame/leave.h"

namespace trailmark::host {
namespace {

struct CodeText {
  int32_t code;
  std::string_view text;
};

// The handheld's platform codes, in its own words.
constexpr std::array kPlatformTexts = {
    CodeText{error::kNotFound, "Not found"},
    CodeText{error::kGeneral, "General failure"},
    CodeText{error::kCancel, "Cancelled"},
    CodeText{error::kNoMemory, "No memory"},
    CodeText{error::kNotSupported, "Not supported"},
    CodeText{error::kArgument, "Invalid arguments"},
    CodeText{-7, "Total loss of precision"},
    CodeText{error::kBadHandle, "Bad handle"},
    CodeText{error::kOverflow, "Overflow"},
    CodeText{-10, "Underflow"},
    CodeText{error::kAlreadyExists, "Already exists"},
    CodeText{error::kPathNotFound, "Path not found"},
    CodeText{-13, "Died"},
    CodeText{error::kInUse, "In use"},
    CodeText{-15, "Server terminated"},
    CodeText{-16, "Server busy"},
    CodeText{-17, "Completion"},
    CodeText{error::kNotReady, "Not ready"},
    CodeText{-19, "Unknown"},
    CodeText{error::kCorrupt, "Corrupt"},
    CodeText{error::kAccessDenied, "Access denied"},
    CodeText{-22, "Locked"},
    CodeText{-23, "Write fault"},
    CodeText{-24, "Dismounted"},
    CodeText{error::kEof, "End of file"},
    CodeText{error::kDiskFull, "Disk full"},
    CodeText{-27, "Bad driver"},
    CodeText{error::kBadName, "Bad name"},
    CodeText{-29, "Comms line failure"},
    CodeText{-30, "Comms frame error"},
    CodeText{-31, "Comms overrun"},
    CodeText{-32, "Comms parity error"},
    CodeText{error::kTimedOut, "Timed out"},
    CodeText{-34, "Could not connect"},
    CodeText{-35, "Could not disconnect"},
    CodeText{-36, "Disconnected"},
    CodeText{-37, "Bad library entry point"},
    CodeText{-38, "Bad descriptor"},
    CodeText{-39, "Abort"},
    CodeText{error::kStringTooLong, "String too long"},
    CodeText{error::kDivideByZero, "Divide by zero"},
    CodeText{-42, "Bad power"},
    CodeText{-43, "Directory full"},
    CodeText{-44, "Hardware not available"},
};

// The extension frame's codes, common to every library.
constexpr std::array kFrameTexts = {
    CodeText{error::kProcedureNumber, "No such procedure in the library"},
    CodeText{error::kBadArgument, "Argument out of range"},
};

// The serial layer of gps, 0x8A5D0001 to 0x8A5D000A.
constexpr uint32_t kSerialFirst = 0x8A5D0001u;
// The position is the code: entry 0 belongs to `kSerialFirst`, entry 1 to the code after it.
// Inserting or reordering a text shifts the meaning of those that follow.
constexpr std::array<std::string_view, 10> kSerialTexts = {"Serial Library not found",
                                                           "Error opening port",
                                                           "Serial port already open",
                                                           "Error setting up port",
                                                           "Port not open",
                                                           "Receive timeout",
                                                           "Receive error",
                                                           "Send timeout",
                                                           "Send error",
                                                           "Line error"};

// The receiver protocols of gps, 0xB8D30001 to 0xB8D30009.
constexpr uint32_t kGpsFirst = 0xB8D30001u;
// Indexed by offset from `kGpsFirst` in the same way, so the order must follow the codes.
constexpr std::array<std::string_view, 9> kGpsTexts = {
    "Incompatible packet",      "Incompatible packet (length)",
    "Incompatible packet (ID)", "Unexpected packet",
    "Invalid checksum",         "Invalid parameter",
    "Unsupported protocol",     "Invalid call",
    "Unsupported function"};

constexpr std::string_view kUnknown = "Unknown error";

// Block codes have the top bit set and arrive as negative numbers; the cast gives back their
// unsigned form.
std::string_view Find(int32_t code) noexcept {
  const uint32_t unsignedCode = static_cast<uint32_t>(code);
  // One unsigned comparison tests both ends of the block, since a code below the first wraps to a
  // huge offset. 0x8A5D0003 gives offset 2, "Serial port already open"; 0x8A5D0000 gives
  // 0xFFFFFFFF and falls through.
  if (unsignedCode - kSerialFirst < kSerialTexts.size()) return kSerialTexts[unsignedCode - kSerialFirst];
  if (unsignedCode - kGpsFirst < kGpsTexts.size()) return kGpsTexts[unsignedCode - kGpsFirst];
  for (const CodeText& entry : kPlatformTexts) {
    if (entry.code == code) return entry.text;
  }
  for (const CodeText& entry : kFrameTexts) {
    if (entry.code == code) return entry.text;
  }
  // Empty stands for "no text", so no table entry may have an empty text of its own.
  return {};
}

}  // namespace

std::string_view ErrorText(int32_t code) noexcept {
  // Tested before the lookup, or success would read as "Unknown error".
  if (code == error::kNone) return {};
  const std::string_view text = Find(code);
  return text.empty() ? kUnknown : text;
}

bool HasErrorText(int32_t code) noexcept {
  // Asks `Find` and not `ErrorText`, whose fallback is never empty for a code other than 0. Code
  // -19 counts as having a text, "Unknown", although it reads much like the fallback.
  return code != error::kNone && !Find(code).empty();
}

}  // namespace trailmark::host
