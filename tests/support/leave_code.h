// The code an action leaves with, or 0 when it returns.
//
//   EXPECT_EQ(trailmark::testing::LeaveCode([&] { file.Read(buffer); }), error::kEof);
#pragma once

#include <cstdint>

#include "frame/leave.h"

namespace trailmark::testing {

template <class Action>
int32_t LeaveCode(Action&& action) {
  try {
    action();
  } catch (const Leave& leave) {
    return leave.Code();
  }
  return 0;
}

}  // namespace trailmark::testing
