// A progress bar on standard error while tiles are written, drawn only when standard error is a terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

namespace trailmark::mapimport {

class ProgressBar {
 public:
  ProgressBar(long total, bool enabled);
  // Thread-safe; redraws at most ten times a second.
  void Advance(long count);
  // Draws the full bar and ends its line (nothing when not enabled).
  void Finish();

 private:
  void Draw(long done);

  const long total_;
  const bool enabled_;
  std::atomic<long> done_{0};
  std::mutex drawing_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// Whether standard error is a terminal.
bool StandardErrorIsTerminal();

}  // namespace trailmark::mapimport
