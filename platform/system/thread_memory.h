// The memory figures of the running thread as the handheld reports them: the heap is what the C library's
// allocator holds from the system for the process (its arenas plus its separately mapped blocks, from
// `mallinfo2`), the stack is the current thread's stack size (from its thread attributes; for the main
// thread the stack size limit). Both in bytes, at most 2^31 - 1.
#pragma once

#include <cstdint>

namespace trailmark::platform {

int32_t ThreadHeapSize() noexcept;
int32_t ThreadStackSize() noexcept;

}  // namespace trailmark::platform
