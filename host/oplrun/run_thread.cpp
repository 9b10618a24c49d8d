#include "host/oplrun/run_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace trailmark::oplrun {

namespace {

constexpr std::size_t kUnlimited = SIZE_MAX;

// Set on the threads RunWithLargeStack makes: work started there runs where it is.
thread_local bool onInterpreterStack = false;

void* RunWork(void* argument) {
  onInterpreterStack = true;
  (*static_cast<const std::function<void()>*>(argument))();
  return nullptr;
}

bool RunOnThread(const std::function<void()>& work, std::size_t stackBytes) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  const bool started =
      pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
      pthread_create(&thread, &attributes, RunWork, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(thread, nullptr);
  return started;
}

// The address space the process may still map under its limit (RLIMIT_AS), or kUnlimited.
std::size_t AddressSpaceLeft() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  // What is mapped now: the first field of /proc/self/statm, in pages.
  unsigned long long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm != nullptr) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const unsigned long long mapped = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
  return mapped >= limit.rlim_cur ? 0 : static_cast<std::size_t>(limit.rlim_cur - mapped);
}

}  // namespace

std::size_t StackBytesFor(std::size_t wanted) {
  const std::size_t left = AddressSpaceLeft();
  // The rest stays for the program's variables, its bitmaps and the libraries.
  return left == kUnlimited ? wanted : std::min(wanted, left / 4);
}

void RunWithLargeStack(const std::function<void()>& work, std::size_t stackBytes) {
  if (onInterpreterStack) {
    work();
    return;
  }
  const std::size_t smallest = std::min(stackBytes, kSmallestInterpreterStack);
  for (std::size_t size = StackBytesFor(stackBytes); size >= smallest && size != 0; size /= 2) {
    if (RunOnThread(work, size)) return;
  }
  work();
}

uintptr_t StackEnd() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* lowest = nullptr;
  std::size_t size = 0;
  const int status = pthread_attr_getstack(&attributes, &lowest, &size);
  pthread_attr_destroy(&attributes);
  if (status != 0) return 0;
  uintptr_t end = reinterpret_cast<uintptr_t>(lowest);
  if (getpid() == gettid()) {
    // The main thread's stack is mapped as it grows, and growing takes address space: it ends where the
    // address space left runs out if that comes first.
    const std::size_t left = AddressSpaceLeft();
    const uintptr_t here = StackPosition();
    if (left != kUnlimited && here > end && here - end > left) end = here - left;
  }
  return end;
}

}  // namespace trailmark::oplrun
