// The code an action leaves with, or 0 when it returns.
#pragma once

#include <cstdint>
#include <functional>

#include "frame/leave.h"

namespace trailmark::gps::testing {

inline int32_t LeaveCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const Leave& leave) {
    return leave.Code();
  }
  return 0;
}

}  // namespace trailmark::gps::testing
