// Zone files and POSIX rules from the fuzzer (they come from the system root, which a fixture or a damaged
// installation may fill with anything): what is accepted must answer for every time without a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/system/time_zone.h"

namespace {

using trailmark::fuzzing::Check;

void Probe(const trailmark::platform::TimeZone& zone) {
  for (const int64_t t : {INT64_MIN / 2, int64_t{-2208988800}, int64_t{0}, int64_t{1700000000},
                          int64_t{4102444800}, INT64_MAX / 4}) {
    const auto local = zone.At(t);
    Check(local.utcOffset > -200000 && local.utcOffset < 200000);
  }
  zone.City();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto zone = trailmark::platform::TimeZone::FromZoneFile(bytes, "Fuzz/Zone")) Probe(*zone);
  if (size < 256) {
    if (const auto zone = trailmark::platform::TimeZone::FromRule(bytes)) Probe(*zone);
  }
  return 0;
}
