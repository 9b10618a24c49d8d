/*
 * Makes writes run out of room, through the process's own file size limit or on a small tmpfs
 * mounted in a forked child. The limit object puts the old settings back when destroyed; the
 * child's mount goes with its namespace.
 */
#include "tests/support/full_disk.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/leave.h"

namespace trailmark::testing {

FileSizeLimit::FileSizeLimit(rlim_t bytes, bool ignoreSignal) {
  if (getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
  if (old_.rlim_max != RLIM_INFINITY && old_.rlim_max < bytes) return;
  const rlimit lowered{bytes, old_.rlim_max};
  // The signal is ignored before the limit drops, so no write in between can end the process.
  if (ignoreSignal) {
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    ignoredSignal_ = true;
  }
  active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  if (active_) setrlimit(RLIMIT_FSIZE, &old_);
  if (ignoredSignal_) signal(SIGXFSZ, oldHandler_);
}

int OnSmallDisk(const std::filesystem::path& mountPoint, std::size_t bytes,
                const std::function<int()>& body) {
  // fork copies unwritten stdio buffers, and the child flushes too: pending text would appear
  // twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int status = kSkipped;
    const std::string options = "size=" + std::to_string(bytes);
    // Private propagation keeps the tmpfs from spreading back to the parent's namespace.
    if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      try {
        status = body();
      } catch (const Leave& leave) {
        std::fprintf(stderr, "child: leave %d\n", leave.Code());
        status = 100;
      }
    }
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors inherited from the test program.
    _exit(status);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace trailmark::testing
