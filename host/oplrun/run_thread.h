// Runs a function on a thread with a large stack, so that deep OPL recursion (bounded by the interpreter's
// call depth limit) never meets the small default stack of the main thread.
#pragma once

#include <cstddef>
#include <functional>

namespace trailmark::oplrun {

inline constexpr std::size_t kInterpreterStackBytes = std::size_t{512} << 20;

// Runs `work` to completion on a new thread with `stackBytes` of stack (falling back to the calling thread
// when no such thread can be made). Exceptions must not escape `work`.
void RunWithLargeStack(const std::function<void()>& work, std::size_t stackBytes = kInterpreterStackBytes);

}  // namespace trailmark::oplrun
