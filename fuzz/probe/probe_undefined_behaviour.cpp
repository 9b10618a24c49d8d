// A signed overflow on the input "overflow", nothing on any other. The fuzz runner feeds it that input and
// fails the whole run unless the overflow stops it, as undefined behaviour in any real fuzz target must.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size != 8 || std::memcmp(data, "overflow", 8) != 0) return 0;
  volatile int32_t largest = std::numeric_limits<int32_t>::max();
  const int32_t sum = largest + static_cast<int32_t>(size);  // undefined: past INT32_MAX
  return sum == 0 ? 1 : 0;
}
