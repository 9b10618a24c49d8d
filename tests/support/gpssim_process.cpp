/*
 * Spawns gpssim with its stdout on a pipe, reads the device path from the first line, and later
 * learns its figures from the stats file. A snapshot is a handshake: SIGUSR1 asks for one, and the
 * count in the file shows when it has been written. The methods that need to know whether the
 * child is alive go through Reap, which records the wait status once and clears pid_, so they keep
 * working after the process has ended.
 */
#include "tests/support/gpssim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace trailmark::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/gpssim-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("GpssimProcess: mkdtemp failed");
  return pattern;
}

}  // namespace

std::string GpssimProcess::BinaryPath() {
  return std::string(TRAILMARK_BIN_DIR) + "/gpssim";
}

GpssimProcess::GpssimProcess(std::vector<std::string> arguments, std::chrono::milliseconds startTimeout) {
  tempDir_ = MakeTempDir();
  statsPath_ = tempDir_ + "/stats";
  // The program path must come first, as argv[0]. The insertion moves the strings, so it has to
  // precede taking pointers to them below.
  arguments.insert(arguments.begin(), {BinaryPath(), "--stats", statsPath_});

  int pipeFds[2];
  // With close-on-exec the child keeps neither original end; the copy made by dup2 on its stdout
  // does not inherit the flag. Once the parent closes its write end, gpssim's exit shows up as end
  // of file.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("GpssimProcess: pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  stdoutFd_ = pipeFds[0];
  // The destructor does not run when the constructor throws: tidy up here.
  auto fail = [this](const std::string& why) {
    // With pid_ at -1 this returns at once, so it does no harm after a failed spawn or an earlier
    // Stop.
    Stop();
    ::close(stdoutFd_);
    std::error_code ignored;
    std::filesystem::remove_all(tempDir_, ignored);
    throw std::runtime_error("GpssimProcess: " + why);
  };
  if (spawned != 0) {
    pid_ = -1;
    fail("cannot start " + arguments[0] + ": " + std::strerror(spawned));
  }

  std::string line;
  const auto deadline = Clock::now() + startTimeout;
  // The path may arrive in pieces, so chunks are gathered until the newline. The time left is
  // worked out anew for each, which bounds the whole wait and not just one read.
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{stdoutFd_, POLLIN, 0};
    if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0)
      fail("no pseudo-terminal path from gpssim in time");
    char chunk[256];
    const ssize_t got = ::read(stdoutFd_, chunk, sizeof chunk);
    // Stop runs first, to reap the child and supply the raw wait status: exit code 1 shows as 256.
    if (got <= 0) fail("gpssim exited before it was ready (wait status " + std::to_string(Stop()) + ")");
    line.append(chunk, static_cast<size_t>(got));
  }
  devicePath_ = line.substr(0, line.find('\n'));
}

GpssimProcess::~GpssimProcess() {
  Stop();
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  std::error_code ignored;
  std::filesystem::remove_all(tempDir_, ignored);
}

std::map<std::string, std::string> GpssimProcess::ReadStats() const {
  std::map<std::string, std::string> stats;
  std::ifstream file(statsPath_);
  std::string line;
  while (std::getline(file, line)) {
    // Splits at the first space only, so a value may contain spaces; a line without one is
    // skipped.
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    stats[line.substr(0, space)] = line.substr(space + 1);
  }
  return stats;
}

std::map<std::string, std::string> GpssimProcess::Stats() {
  if (!Running()) return ReadStats();
  // On the third request `wanted` is 3, and a file that still says "snapshots 2" is stale and is
  // read again.
  const long wanted = ++snapshotsAsked_;
  kill(pid_, SIGUSR1);
  const auto deadline = Clock::now() + 20s;
  for (;;) {
    auto stats = ReadStats();
    if (auto found = stats.find("snapshots");
        found != stats.end() && std::atol(found->second.c_str()) >= wanted) {
      return stats;
    }
    // If gpssim exits while being asked, the file is read once more to pick up what it left there.
    if (Clock::now() > deadline || !Running()) return ReadStats();
    std::this_thread::sleep_for(5ms);
  }
}

std::string GpssimProcess::WaitForStat(const std::string& key, const std::string& expected) {
  const auto deadline = Clock::now() + 5s;
  for (;;) {
    // Each round asks for a fresh snapshot. An absent key reads as an empty string.
    std::string value = Stats()[key];
    if (value == expected || Clock::now() > deadline || !Running()) return value;
    std::this_thread::sleep_for(10ms);
  }
}

LineCounts GpssimProcess::Counts() {
  // Both figures come from one snapshot, so they belong to the same moment; an absent one counts
  // as 0.
  auto stats = Stats();
  LineCounts counts;
  counts.fromHost = std::atoll(stats["bytes-from-host"].c_str());
  counts.toHost = std::atoll(stats["bytes-to-host"].c_str());
  return counts;
}

// True means that the process is gone and pid_ is -1. ECHILD, no such child left to wait for,
// counts as gone too.
bool GpssimProcess::Reap(int options, int& status) {
  if (pid_ < 0) return true;
  const pid_t done = waitpid(pid_, &status, options);
  if (done == pid_ || (done < 0 && errno == ECHILD)) {
    exitStatus_ = status;
    pid_ = -1;
    return true;
  }
  return false;
}

bool GpssimProcess::Running() {
  int status = 0;
  return !Reap(WNOHANG, status);
}

int GpssimProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  // Checked before the clock, so even a zero timeout notices a process that has already exited.
  while (!Reap(WNOHANG, status)) {
    if (Clock::now() > deadline) return -1;
    std::this_thread::sleep_for(5ms);
  }
  return exitStatus_;
}

int GpssimProcess::Stop() {
  // An already reaped process gives its stored wait status again.
  if (pid_ < 0) return exitStatus_;
  kill(pid_, SIGTERM);
  if (WaitForExit(20s) != -1 || pid_ < 0) return exitStatus_;
  kill(pid_, SIGKILL);
  int status = 0;
  // Options of 0 make this wait block until SIGKILL has taken effect.
  Reap(0, status);
  return exitStatus_;
}

}  // namespace trailmark::testing
