/*
 * Opens a pseudo-terminal pair and plays the device on the master side, while the program under
 * test opens the slave by its path. The master is non-blocking, so reads and writes try first and
 * then poll for the time left. Write throws when time runs out, whereas Read returns what it has.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace trailmark::testing {
namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped because poll takes a negative timeout as waiting forever.
  return left < 0 ? 0 : static_cast<int>(left);
}

[[noreturn]] void Fail(const char* what) {
  // Reads errno, so it must be called directly after the call that failed.
  throw std::runtime_error(std::string("PseudoTerminal: ") + what + ": " + std::strerror(errno));
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) Fail("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("grantpt/unlockpt");
  char name[128] = {};
  if (ptsname_r(master_, name, sizeof name) != 0) Fail("ptsname_r");
  slavePath_ = name;
  // Kept open for the object's lifetime: on Linux, reading the master fails with EIO once the last
  // slave descriptor is closed.
  heldSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (heldSlave_ < 0) Fail("open slave");
  termios settings{};
  if (tcgetattr(heldSlave_, &settings) != 0) Fail("tcgetattr");
  // Raw mode turns off echo, newline translation and control characters, so binary data passes
  // unchanged. The settings belong to the terminal, not to this descriptor.
  cfmakeraw(&settings);
  if (tcsetattr(heldSlave_, TCSANOW, &settings) != 0) Fail("tcsetattr");
  const int flags = fcntl(master_, F_GETFL);
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
  CloseMaster();
  if (heldSlave_ >= 0) ::close(heldSlave_);
}

void PseudoTerminal::Write(std::span<const uint8_t> bytes, std::chrono::milliseconds timeout) {
  if (master_ < 0) throw std::runtime_error("PseudoTerminal: write after CloseMaster");
  const auto deadline = Clock::now() + timeout;
  size_t sent = 0;
  while (sent < bytes.size()) {
    // A write may be partial: if 600 of 1000 bytes are taken, the next round offers the remaining
    // 400.
    const ssize_t done = ::write(master_, bytes.data() + sent, bytes.size() - sent);
    if (done > 0) {
      sent += static_cast<size_t>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && errno != EAGAIN) Fail("write");
    pollfd entry{master_, POLLOUT, 0};
    if (poll(&entry, 1, MillisecondsLeft(deadline)) == 0)
      throw std::runtime_error("PseudoTerminal: write timed out");
  }
}

void PseudoTerminal::Write(std::string_view text, std::chrono::milliseconds timeout) {
  Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), timeout);
}

std::vector<uint8_t> PseudoTerminal::Read(size_t count, std::chrono::milliseconds timeout) {
  std::vector<uint8_t> bytes;
  if (master_ < 0) return bytes;
  const auto deadline = Clock::now() + timeout;
  while (bytes.size() < count) {
    uint8_t chunk[512];
    // Never takes more than was asked for, leaving the rest for the next call: a count of 600 is
    // read as at most 512, then 88.
    const size_t want = std::min(sizeof chunk, count - bytes.size());
    const ssize_t got = ::read(master_, chunk, want);
    if (got > 0) {
      bytes.insert(bytes.end(), chunk, chunk + got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN) break;
    pollfd entry{master_, POLLIN, 0};
    const int left = MillisecondsLeft(deadline);
    if (left == 0 || poll(&entry, 1, left) <= 0) break;
  }
  return bytes;
}

std::vector<uint8_t> PseudoTerminal::ReadUntilQuiet(std::chrono::milliseconds quiet,
                                                    std::chrono::milliseconds limit) {
  std::vector<uint8_t> bytes;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // `quiet` is the length of a collecting window, not a gap since the last byte. With 50 ms,
    // bytes at 10 and 40 ms come back together at 50 ms, and an empty window after that ends the
    // loop.
    auto part = Read(4096, std::min(quiet, std::chrono::milliseconds(MillisecondsLeft(deadline))));
    if (part.empty()) break;
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

void PseudoTerminal::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  // Makes a second close harmless and lets Write and Read recognise the closed state.
  master_ = -1;
}

}  // namespace trailmark::testing
