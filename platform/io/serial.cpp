/*
 * Maps port names to terminal devices and drives such a device as a raw serial line with exclusive
 * use and timed transfers. PortTable looks at its overrides first, under a mutex, and then at the
 * built-in prefixes, giving a path of the kind that Open takes. Configure needs an open line and
 * sets the raw mode, with VMIN and VTIME 0, on which Read's treatment of empty reads rests. Read
 * and Write try the descriptor first and wait only when it has nothing to give or no room, against
 * one deadline for the whole call. Failures come back as platform codes.
 */
#include "platform/io/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <ctime>

#include "frame/leave.h"
#include "platform/io/serial_termios2.h"

namespace trailmark::platform {
namespace {

// One supported speed. A rate without a termios constant is still supported: Configure sets it in
// a second step.
struct RateEntry {
  int bitsPerSecond;
  int code;         // the comms server's rate code
  speed_t classic;  // 0 where termios has no constant
};

// The one rate table of the system; the gps library's RateCode reads it too.
constexpr std::array<RateEntry, 19> kRates{{{50, 0, B50},
                                            {75, 1, B75},
                                            {110, 2, B110},
                                            {134, 3, B134},
                                            {150, 4, B150},
                                            {300, 5, B300},
                                            {600, 6, B600},
                                            {1200, 7, B1200},
                                            {1800, 8, B1800},
                                            {2000, 9, 0},
                                            {2400, 10, B2400},
                                            {3600, 11, 0},
                                            {4800, 12, B4800},
                                            {7200, 13, 0},
                                            {9600, 14, B9600},
                                            {19200, 15, B19200},
                                            {38400, 16, B38400},
                                            {57600, 17, B57600},
                                            {115200, 18, B115200}}};

const RateEntry* FindRate(int bitsPerSecond) {
  for (const RateEntry& entry : kRates) {
    if (entry.bitsPerSecond == bitsPerSecond) return &entry;
  }
  return nullptr;
}

// The device node may exist with no hardware behind it (ENXIO, ENODEV), which counts as not found
// just like a missing path. EWOULDBLOCK comes from the flock in Open, when another holder has the
// lock.
int OpenErrorCode(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
      return error::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return error::kAccessDenied;
    case EBUSY:
    case EWOULDBLOCK:
      return error::kInUse;
    case ENOMEM:
      return error::kNoMemory;
    default:
      return error::kGeneral;
  }
}

// Maps a "<n>" or "/path" port suffix to a device; nothing for anything else.
std::optional<std::string> MapSuffix(std::string_view suffix, std::string_view numberedPrefix) {
  if (!suffix.empty() && suffix.front() == '/') return std::string(suffix);
  unsigned number = 0;
  const char* end = suffix.data() + suffix.size();
  auto [next, status] = std::from_chars(suffix.data(), end, number);
  // The number must fill the suffix, so "1a", an empty suffix and a number too large for unsigned
  // give nothing.
  if (suffix.empty() || status != std::errc() || next != end) return std::nullopt;
  // Printed again from its value, so leading zeros vanish: "COMM::01" and "COMM::1" both give
  // "/dev/ttyS1".
  return std::string(numberedPrefix) + std::to_string(number);
}

using Clock = std::chrono::steady_clock;

// Milliseconds-precise wait for `events` until `deadline`: the revents, 0 on time-out, -1 on failure.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = deadline - Clock::now();
    // A deadline already past becomes a wait of zero, as ppoll refuses a negative time; the
    // descriptor is still looked at once.
    if (left < Clock::duration::zero()) left = Clock::duration::zero();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec wait{static_cast<time_t>(nanoseconds / 1'000'000'000),
                  static_cast<long>(nanoseconds % 1'000'000'000)};
    pollfd entry{fd, events, 0};
    const int ready = ppoll(&entry, 1, &wait, nullptr);
    if (ready > 0) return entry.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

// Code 0 is a real one (50 bit/s), so an unknown rate is told by -1, not by 0.
int RateTableCode(int bitsPerSecond) {
  const RateEntry* rate = FindRate(bitsPerSecond);
  return rate != nullptr ? rate->code : -1;
}

bool IsTableRate(int bitsPerSecond) {
  return FindRate(bitsPerSecond) != nullptr;
}

PortTable& PortTable::Shared() {
  static PortTable table;
  return table;
}

void PortTable::Override(std::string_view portName, std::string devicePath) {
  std::lock_guard lock(mutex_);
  overrides_.insert_or_assign(std::string(portName), std::move(devicePath));
}

std::optional<std::string> PortTable::DevicePath(std::string_view portName) const {
  {
    std::lock_guard lock(mutex_);
    // Matched against the whole port name, so an override can replace a built-in mapping or add a
    // name with neither prefix. The path is copied while the lock is held.
    if (auto found = overrides_.find(portName); found != overrides_.end()) return found->second;
  }
  constexpr std::string_view kCabled = "COMM::";
  constexpr std::string_view kInfrared = "IrCOMM::";
  if (portName.starts_with(kCabled)) return MapSuffix(portName.substr(kCabled.size()), "/dev/ttyS");
  if (portName.starts_with(kInfrared)) return MapSuffix(portName.substr(kInfrared.size()), "/dev/ircomm");
  return std::nullopt;
}

SerialLine::SerialLine() = default;

SerialLine::~SerialLine() {
  Close();
}

int SerialLine::Open(const std::string& devicePath) {
  Close();
  // O_NONBLOCK keeps the open from waiting for a carrier and lets Read and Write keep their
  // deadlines; O_NOCTTY keeps the device from becoming the process's controlling terminal.
  const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OpenErrorCode(errno);
  if (!isatty(fd)) {
    ::close(fd);
    return error::kNotSupported;
  }
  // TIOCEXCL keeps other users out; root passes it, so the flock covers root and this process alike.
  if (ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Taken before the close, which may change errno.
    const int code = OpenErrorCode(errno);
    ::close(fd);
    return code;
  }
  fd_ = fd;
  return error::kNone;
}

// Sets raw 8N1 without flow control at a rate from the table. It works on the settings read from
// the device, so flags not touched here stay as they were found.
int SerialLine::Configure(int bitsPerSecond) {
  if (fd_ < 0) return error::kBadHandle;
  const RateEntry* rate = FindRate(bitsPerSecond);
  if (rate == nullptr) return error::kNotSupported;
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0) return error::kGeneral;
  cfmakeraw(&settings);
  // cfmakeraw leaves the second stop bit and hardware flow control as it finds them, so they are
  // cleared here. CLOCAL below makes the line ignore the modem control signals.
  settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  // With software flow control on, the terminal would take XON and XOFF bytes out of the data.
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  // A rate of 0 is B0, which asks the terminal to hang up, so 9600 stands in until the real rate
  // is set below.
  const speed_t classic = rate->classic != 0 ? rate->classic : B9600;
  if (cfsetispeed(&settings, classic) != 0 || cfsetospeed(&settings, classic) != 0)
    return error::kNotSupported;
  if (tcsetattr(fd_, TCSANOW, &settings) != 0)
    return errno == EINVAL ? error::kNotSupported : error::kGeneral;
  if (rate->classic == 0) {
    const int failure = detail::SetArbitraryRate(fd_, bitsPerSecond);
    if (failure != 0) return failure == EINVAL ? error::kNotSupported : error::kGeneral;
  }
  return error::kNone;
}

// The size is ignored and the call succeeds, even on a closed line.
int SerialLine::SetReceiveBuffer(int /*bytes*/) {
  return error::kNone;
}

// Reads until `count` bytes are there. Reading comes before waiting, so bytes that have already
// arrived are delivered even with a timeout of 0. On failure `received` tells how many bytes of
// `buffer` are filled.
int SerialLine::Read(uint8_t* buffer, int count, std::chrono::microseconds timeout, int& received) {
  received = 0;
  if (fd_ < 0) return error::kBadHandle;
  if (count < 0) return error::kArgument;
  const auto deadline = Clock::now() + timeout;
  bool hungUp = false;
  while (received < count) {
    const ssize_t got = ::read(fd_, buffer + received, static_cast<size_t>(count - received));
    if (got > 0) {
      received += static_cast<int>(got);
      continue;
    }
    // With VMIN and VTIME 0 a terminal reads 0 bytes when nothing waits, so only a hang-up seen by the
    // wait makes 0 the end of the stream.
    if (got == 0 && hungUp) return error::kEof;
    if (got < 0 && errno == EINTR) continue;
    // A terminal whose other end has gone can report EIO instead of reading 0 bytes; both count as
    // the end of the stream.
    if (got < 0 && errno == EIO) return error::kEof;
    if (got < 0 && errno != EAGAIN) return error::kGeneral;
    const int events = WaitFor(fd_, POLLIN, deadline);
    if (events < 0) return error::kGeneral;
    if (events == 0) return error::kTimedOut;
    // With POLLIN set too the next read drains what arrived before the hang-up.
    if ((events & (POLLHUP | POLLERR)) != 0) {
      if ((events & POLLIN) == 0) return error::kEof;
      // Ends the read only after the data: if 4 of 10 bytes arrive with the hang-up, the next read
      // takes the 4 and the one after gets 0, which now means kEof with `received` at 4.
      hungUp = true;
    }
  }
  return error::kNone;
}

// Success means that the kernel has accepted all the bytes, not that they have left the port. On
// failure some may have been accepted, and the caller is not told how many.
int SerialLine::Write(const uint8_t* buffer, int count, std::chrono::microseconds timeout) {
  if (fd_ < 0) return error::kBadHandle;
  if (count < 0) return error::kArgument;
  const auto deadline = Clock::now() + timeout;
  int sent = 0;
  while (sent < count) {
    const ssize_t done = ::write(fd_, buffer + sent, static_cast<size_t>(count - sent));
    if (done > 0) {
      sent += static_cast<int>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && errno == EIO) return error::kEof;
    if (done < 0 && errno != EAGAIN) return error::kGeneral;
    const int events = WaitFor(fd_, POLLOUT, deadline);
    if (events < 0) return error::kGeneral;
    if (events == 0) return error::kTimedOut;
    // When POLLOUT is set as well, the write is tried again and its own result decides.
    if ((events & POLLOUT) == 0 && (events & (POLLHUP | POLLERR)) != 0) return error::kEof;
  }
  return error::kNone;
}

// Asks the kernel for the size of its input queue, as this class keeps no buffer of its own.
int SerialLine::BytesWaiting(int& count) const {
  count = 0;
  if (fd_ < 0) return error::kBadHandle;
  int waiting = 0;
  if (ioctl(fd_, FIONREAD, &waiting) != 0) return error::kGeneral;
  count = waiting;
  return error::kNone;
}

void SerialLine::Close() {
  if (fd_ < 0) return;
  // The exclusive flag outlives this descriptor while the terminal stays open elsewhere (a simulator holding
  // its own end), so it is cleared before closing.
  ioctl(fd_, TIOCNXCL);
  // The lock belongs to the open file description, which a forked child shares, so closing this
  // descriptor alone might not release it.
  flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace trailmark::platform
