#include "gps/serial_port.h"

#include <array>
#include <utility>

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
  const uint32_t index = code - static_cast<uint32_t>(SerialLibraryNotFound);
  return index <= 9u ? kTexts[index] : nullptr;
}

int32_t RateCode(int32_t bitsPerSecond) noexcept {
  static constexpr std::array<std::pair<int32_t, int32_t>, 19> kRates{{{50, 0},
                                                                       {75, 1},
                                                                       {110, 2},
                                                                       {134, 3},
                                                                       {150, 4},
                                                                       {300, 5},
                                                                       {600, 6},
                                                                       {1200, 7},
                                                                       {1800, 8},
                                                                       {2000, 9},
                                                                       {2400, 10},
                                                                       {3600, 11},
                                                                       {4800, 12},
                                                                       {7200, 13},
                                                                       {9600, 14},
                                                                       {19200, 15},
                                                                       {38400, 16},
                                                                       {57600, 17},
                                                                       {115200, 18}}};
  for (const auto& [rate, code] : kRates) {
    if (rate == bitsPerSecond) return code;
  }
  return kUnsupportedRate;
}

}  // namespace trailmark::gps
