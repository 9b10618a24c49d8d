#include "host/oplrun/run_thread.h"

#include <pthread.h>

namespace trailmark::oplrun {

namespace {
void* RunWork(void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return nullptr;
}
}  // namespace

void RunWithLargeStack(const std::function<void()>& work, std::size_t stackBytes) {
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
              pthread_create(&thread, &attributes, RunWork, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (started) {
    pthread_join(thread, nullptr);
  } else {
    work();
  }
}

}  // namespace trailmark::oplrun
