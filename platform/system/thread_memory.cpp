/*
 * Asks the C library for the allocator's and the current thread's memory figures and clamps them
 * to int32_t.
 */
#include "platform/system/thread_memory.h"

#include <malloc.h>
#include <pthread.h>

#include <cstddef>

namespace trailmark::platform {
namespace {

int32_t Clamped(std::size_t bytes) noexcept {
  return bytes > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(bytes);
}

}  // namespace

int32_t ThreadHeapSize() noexcept {
  const struct mallinfo2 info = ::mallinfo2();
  return Clamped(info.arena + info.hblkhd);
}

int32_t ThreadStackSize() noexcept {
  pthread_attr_t attributes;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return 0;
  void* base = nullptr;
  std::size_t size = 0;
  // The attributes must be destroyed whether or not the stack could be read, so the outcome is
  // kept until after that.
  const bool known = ::pthread_attr_getstack(&attributes, &base, &size) == 0;
  ::pthread_attr_destroy(&attributes);
  return known ? Clamped(size) : 0;
}

}  // namespace trailmark::platform
