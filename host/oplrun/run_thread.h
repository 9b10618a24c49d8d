// Runs a function on a thread with a large stack, so that deep OPL recursion (bounded by the interpreter's
// call depth limit) never meets the small default stack of the main thread, and tells the interpreter where
// the stack it runs on ends, so that recursion deeper than that stack is an OPL error, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace trailmark::oplrun {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

// AddressSanitizer gives up unpoisoning a stack of more than 64 MiB in use when an exception is thrown (and
// may then fail), so its builds keep the interpreter's stack below that; its frames are about three times
// larger, and the call depth limit is still met long before the stack.
inline constexpr std::size_t kInterpreterStackBytes = std::size_t{kUnderAddressSanitizer ? 48 : 512} << 20;
// Below this the interpreter runs on the calling thread's own stack rather than on a new one.
inline constexpr std::size_t kSmallestInterpreterStack = std::size_t{1} << 20;

// Runs `work` to completion on a new thread with `stackBytes` of stack, or with less where the process's
// address space leaves less room: at most a quarter of the room left under its limit (RLIMIT_AS), halved
// again while the thread cannot be made, down to kSmallestInterpreterStack; below that on the calling thread.
// Called on such a thread, it runs `work` there. Exceptions must not escape `work`.
void RunWithLargeStack(const std::function<void()>& work, std::size_t stackBytes = kInterpreterStackBytes);

// The stack size RunWithLargeStack tries first for `wanted`: `wanted`, or a quarter of the address space the
// process has left when that is less.
std::size_t StackBytesFor(std::size_t wanted);

// The lowest address the calling thread's stack can reach: the end of a thread's stack, and for the main
// thread no further than its size limit and the address space left let it grow. 0 when it cannot be told.
uintptr_t StackEnd();

// The current frame's address: the stack grows down toward StackEnd().
inline uintptr_t StackPosition() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

}  // namespace trailmark::oplrun
