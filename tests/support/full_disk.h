// Two ways to make a disk full for a test of a writer, so that it can check that a failed save keeps the old
// file byte for byte:
//
//   FileSizeLimit limit(16 * 1024);        // this process, and the processes it starts meanwhile, may make
//   if (!limit.Active()) GTEST_SKIP();     // no file larger than 16 KiB: a write beyond fails with EFBIG
//   EXPECT_EQ(Save(big), error::kDiskFull);
//
//   const int status = OnSmallDisk(mountPoint, 64 * 1024, [&] { ...; return 0; });
//   if (status == kSkipped) GTEST_SKIP() << "cannot mount a small tmpfs (not root?)";
//   EXPECT_EQ(status, 0);                  // a real file system that runs out of room: ENOSPC
//
// A process under a file size limit is ended by SIGXFSZ unless it ignores the signal: a test that writes
// under the limit itself ignores it (FileSizeLimit does, while it lasts); a program the test starts must
// ignore it by itself, as the system's programs do.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace trailmark::testing {

// The exit status of a child that could not set up the full disk.
inline constexpr int kSkipped = 77;

class FileSizeLimit {
 public:
  // Lowers this process's soft limit to `bytes`; `ignoreSignal` ignores SIGXFSZ while the limit lasts.
  explicit FileSizeLimit(rlim_t bytes, bool ignoreSignal = true);
  // The old limit and signal disposition back.
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // False when the limit could not be set (the test should skip).
  bool Active() const { return active_; }

 private:
  rlimit old_{};
  bool active_ = false;
  bool ignoredSignal_ = false;
  void (*oldHandler_)(int) = nullptr;
};

// Runs `body` in a child process in which `mountPoint` (an existing folder) is a fresh tmpfs of `bytes`, in a
// private mount namespace, so that nothing outside the child sees it: the child's exit status (`body`'s
// result), kSkipped when the tmpfs cannot be mounted (it needs the right to mount, as root has), or -1 when
// the child did not exit. A leave out of `body` is status 100.
int OnSmallDisk(const std::filesystem::path& mountPoint, std::size_t bytes, const std::function<int()>& body);

// The names in `folder`, sorted: what a failed save must not add to.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

}  // namespace trailmark::testing
