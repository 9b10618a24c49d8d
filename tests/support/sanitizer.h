// Whether the test is built with AddressSanitizer, for the few checks that its allocator or its reserved
// address space make meaningless.
#pragma once

namespace trailmark::testing {

constexpr bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace trailmark::testing
