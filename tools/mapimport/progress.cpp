/*
 * Counts finished tiles from several threads and redraws one line on standard error. The count is
 * atomic, while a mutex guards the drawing and the time of the last one.
 */
#include "tools/mapimport/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace trailmark::mapimport {

// A total of 0 becomes 1 because Draw divides by it.
ProgressBar::ProgressBar(long total, bool enabled) : total_(total > 0 ? total : 1), enabled_(enabled) {}

void ProgressBar::Advance(long count) {
  const long done = done_.fetch_add(count) + count;
  if (!enabled_) return;
  // A thread that finds another one drawing goes back to its work; its tiles are already counted.
  std::unique_lock<std::mutex> lock(drawing_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  Draw(done);
}

void ProgressBar::Finish() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(drawing_);
  Draw(done_.load());
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Call it with drawing_ held. With 25 of 100 done, 25 * 40 / 100 gives 10 marks and 30 dashes.
void ProgressBar::Draw(long done) {
  constexpr int kWidth = 40;
  const long clamped = done < total_ ? done : total_;
  const int filled = static_cast<int>(clamped * kWidth / total_);
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(kWidth - filled), '-');
  std::fprintf(stderr, "\rmapimport [%s] %3ld%% %ld/%ld tiles", bar.c_str(), clamped * 100 / total_, clamped,
               total_);
  std::fflush(stderr);
}

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

}  // namespace trailmark::mapimport
