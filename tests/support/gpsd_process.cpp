/*
 * Runs gpsd as a child process on a loopback port and holds the constructor back until sentences
 * really arrive from the device. Each attempt picks a port, spawns gpsd and then alternates
 * between checking that the child is alive and connecting to it as a client. Stop ends and reaps
 * the child and may be called more than once; the destructor calls it before it deletes the
 * temporary folder with the control socket and the log.
 */
#include "tests/support/gpsd_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace trailmark::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Connects to gpsd, waits for its greeting, asks for NMEA and waits for the first sentence; true once a '$'
// arrived before `deadline`.
bool DeliversSentences(int port, Clock::time_point deadline) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in address = Loopback(port);
  bool delivered = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // The size less one, used below, leaves the terminating NUL out of what is sent.
    const char request[] = "?WATCH={\"enable\":true,\"nmea\":true};\n";
    // MSG_NOSIGNAL turns a connection closed by the other side into an error return; SIGPIPE would
    // by default end the test program.
    if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request - 1)) {
      char chunk[4096];
      while (!delivered && Clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        // Waits in slices of 200 ms so that the deadline is looked at again even when nothing
        // arrives.
        if (::poll(&entry, 1, 200) <= 0) continue;
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        // Searching for a single byte means that a sentence split over two reads needs no joining.
        delivered = std::memchr(chunk, '$', static_cast<size_t>(got)) != nullptr;
      }
    }
  }
  ::close(fd);
  return delivered;
}

}  // namespace

std::string GpsdProcess::BinaryPath() {
  return "/usr/sbin/gpsd";
}

bool GpsdProcess::Available() {
  return ::access(BinaryPath().c_str(), X_OK) == 0;
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning, so the port is not reserved for the caller.
int GpsdProcess::FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("FreePort: socket failed");
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("FreePort: bind failed");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

GpsdProcess::GpsdProcess(const std::string& devicePath, std::chrono::milliseconds startTimeout) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/gpsd-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("GpsdProcess: mkdtemp failed");
  tempDir_ = pattern;
  // One deadline covers all attempts together; a new port does not restart the clock.
  const auto deadline = Clock::now() + startTimeout;
  // A port found free may be taken before gpsd binds it: then gpsd exits and another port is tried.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = FreePort();
    std::vector<std::string> arguments{
        BinaryPath(), "-N", "-n", "-b", "-S", std::to_string(port_), "-F", tempDir_ + "/control", devicePath};
    // The actions run in the child in the order they are added: stdout must be the log before
    // stderr is made a copy of it. O_APPEND keeps the output of earlier attempts.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (tempDir_ + "/log").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // These pointers lead into the strings of `arguments`, which must stay unchanged until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, hence strerror(spawned) and not errno.
    if (spawned != 0) {
      pid_ = -1;
      std::filesystem::remove_all(tempDir_);
      throw std::runtime_error("GpsdProcess: cannot start " + arguments[0] + ": " + std::strerror(spawned));
    }
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;  // exited: the port was taken, or gpsd failed
        break;
      }
      // The cap of 2 s returns control to the waitpid above, so an exited gpsd is noticed long
      // before a 30 s deadline.
      if (DeliversSentences(port_, std::min(deadline, Clock::now() + 2s))) return;
      std::this_thread::sleep_for(50ms);
    }
    // gpsd still runs but time is up, so another port would not help.
    if (pid_ >= 0) break;
  }
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(tempDir_, ignored);
  throw std::runtime_error("GpsdProcess: gpsd did not serve " + devicePath + " in time");
}

GpsdProcess::~GpsdProcess() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(tempDir_, ignored);
}

void GpsdProcess::Stop() {
  // After a stop pid_ is -1, so a second call cannot signal an unrelated process that got the same
  // number.
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + 20s;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // Blocks until the killed child is reaped, so that no zombie is left.
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  pid_ = -1;
}

}  // namespace trailmark::testing
