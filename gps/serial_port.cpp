/*
 * Gives the serial codes their texts and translates a bits-per-second number to the platform's
 * rate code.
 */
#include "gps/serial_port.h"

#include <array>

#include "platform/io/serial.h"

namespace trailmark::gps {

const char* SerialErrorText(uint32_t code) noexcept {
  static constexpr std::array<const char*, 10> kTexts{"Serial Library not found",
                                                      "Error opening port",
                                                      "Serial port already open",
                                                      "Error setting up port",
                                                      "Port not open",
                                                      "Receive timeout",
                                                      "Receive error",
                                                      "Send timeout",
                                                      "Send error",
                                                      "Line error"};
  // The unsigned subtraction makes a code below the first wrap to a huge index, so the one test
  // rejects it too; 0x8A5D0006 gives 5, the receive timeout.
  const uint32_t index = code - static_cast<uint32_t>(SerialLibraryNotFound);
  return index <= 9u ? kTexts[index] : nullptr;
}

int32_t RateCode(int32_t bitsPerSecond) noexcept {
  const int code = platform::RateTableCode(bitsPerSecond);
  // Any negative answer counts as a rate outside the table, and callers see the single value
  // kUnsupportedRate.
  return code < 0 ? kUnsupportedRate : code;
}

}  // namespace trailmark::gps
