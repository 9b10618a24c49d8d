#include "tools/gpssim/paced_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace trailmark::gpssim {
namespace {

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

PacedLine::PacedLine(int bitsPerSecond) {
  if (bitsPerSecond > 0) {
    byteTime_ =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / bitsPerSecond));
  }
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) Fail("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("grantpt");
  char name[128] = {};
  if (ptsname_r(master_, name, sizeof name) != 0) Fail("ptsname");
  slavePath_ = name;
  heldSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (heldSlave_ < 0) Fail("open pseudo-terminal slave");
  termios settings{};
  if (tcgetattr(heldSlave_, &settings) != 0) Fail("tcgetattr");
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  cfsetspeed(&settings, B9600);
  if (tcsetattr(heldSlave_, TCSANOW, &settings) != 0) Fail("tcsetattr");
}

PacedLine::~PacedLine() {
  Close();
  if (heldSlave_ >= 0) ::close(heldSlave_);
}

void PacedLine::Send(std::span<const uint8_t> bytes) {
  if (master_ < 0 || bytes.empty()) return;
  if (outbound_.empty()) lineFreeAt_ = std::max(lineFreeAt_, Clock::now());
  outbound_.insert(outbound_.end(), bytes.begin(), bytes.end());
}

TimePoint PacedLine::DrainedAt(TimePoint now) const {
  if (outbound_.empty()) return now;
  return std::max(lineFreeAt_, now) + byteTime_ * static_cast<long>(outbound_.size());
}

bool PacedLine::ReadAvailable(TimePoint now) {
  if (master_ < 0) return false;
  while (inbound_.size() < kInboundLimit) {
    uint8_t chunk[512];
    const ssize_t got = ::read(master_, chunk, std::min(sizeof chunk, kInboundLimit - inbound_.size()));
    if (got > 0) {
      bytesFromHost_ += got;
      for (ssize_t i = 0; i < got; ++i) {
        inboundFreeAt_ = std::max(inboundFreeAt_, now) + byteTime_;
        inbound_.push_back({chunk[i], inboundFreeAt_});
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EIO only while no slave is open, which the held descriptor prevents; treat it as a pause.
    if (got < 0 && (errno == EAGAIN || errno == EIO)) return true;
    return false;
  }
  return true;
}

std::vector<uint8_t> PacedLine::TakeArrived(TimePoint now) {
  std::vector<uint8_t> bytes;
  while (!inbound_.empty() && inbound_.front().at <= now) {
    bytes.push_back(inbound_.front().byte);
    inbound_.pop_front();
  }
  return bytes;
}

std::optional<TimePoint> PacedLine::NextArrival() const {
  if (inbound_.empty()) return std::nullopt;
  return inbound_.front().at;
}

bool PacedLine::WantsWrite(TimePoint now) const {
  return master_ >= 0 && !outbound_.empty() && (blocked_ || lineFreeAt_ + byteTime_ <= now);
}

std::optional<TimePoint> PacedLine::NextWrite() const {
  if (outbound_.empty() || master_ < 0 || blocked_) return std::nullopt;
  return lineFreeAt_ + byteTime_;
}

bool PacedLine::WriteDue(TimePoint now) {
  if (master_ < 0) return false;
  while (!outbound_.empty()) {
    // Bytes whose last bit has crossed the line by now.
    size_t due = outbound_.size();
    if (byteTime_ != Clock::duration::zero()) {
      if (lineFreeAt_ + byteTime_ > now) return true;
      due = std::min<size_t>(due, static_cast<size_t>((now - lineFreeAt_) / byteTime_));
    }
    uint8_t chunk[1024];
    due = std::min(due, sizeof chunk);
    std::copy_n(outbound_.begin(), due, chunk);
    const ssize_t done = ::write(master_, chunk, due);
    if (done > 0) {
      blocked_ = false;
      bytesToHost_ += done;
      outbound_.erase(outbound_.begin(), outbound_.begin() + done);
      lineFreeAt_ += byteTime_ * done;
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EIO)) {
      // The host is not reading: the line stands still until it does.
      lineFreeAt_ = std::max(lineFreeAt_, now - byteTime_);
      blocked_ = true;
      return true;
    }
    return false;
  }
  return true;
}

std::optional<int64_t> PacedLine::UnreadByHost() const {
  // The held descriptor shares the terminal's input queue with the host's. What the master wrote reaches that
  // queue a moment later, from a kernel worker that a busy machine may keep waiting for a long while, and
  // FIONREAD alone misses such bytes. A poll of the slave that finds the queue empty first waits for that
  // worker, so an empty queue after it is truly empty.
  if (heldSlave_ < 0) return std::nullopt;
  pollfd entry{heldSlave_, POLLIN, 0};
  while (poll(&entry, 1, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  int waiting = 0;
  if (ioctl(heldSlave_, FIONREAD, &waiting) != 0) return std::nullopt;
  return waiting;
}

void PacedLine::Close() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  outbound_.clear();
  inbound_.clear();
}

}  // namespace trailmark::gpssim
