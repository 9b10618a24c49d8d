/*
 * Connects to a gpsd daemon over TCP and hands on the receiver bytes it relays, dropping the
 * daemon's own JSON lines. A port name is parsed into host and port; Open then resolves the host,
 * connects, checks the greeting and sends the watch request, all against one deadline. The socket
 * is non-blocking, so receiving tries recv first and polls only when nothing waits. Received
 * chunks pass through Keep, whose place in the current line survives from chunk to chunk, into
 * relayed_, from which Read copies. Receive empties that buffer before it refills it, so Read
 * calls it only when everything kept has been taken.
 */
#include "platform/io/gpsd_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "frame/leave.h"

namespace trailmark::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrefix = "GPSD::";
constexpr std::string_view kLocalHost = "127.0.0.1";
constexpr std::size_t kMaxGreetingBytes = 1024;

bool IsPortNumber(std::string_view text) {
  unsigned number = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be digits: for "2947x" from_chars stops before the "x", so end is not the
  // end of the text and the port is refused. A number too large for unsigned fails through status.
  return !text.empty() && status == std::errc() && end == text.data() + text.size() && number >= 1 &&
         number <= 65535;
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // The extra millisecond makes up for the cast rounding down: with 0.4 ms left poll waits 1 ms
  // instead of spinning on a wait of 0. The cap keeps the value within int; WaitFor simply polls
  // again after a capped wait.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 60'000));
}

// `events` on `fd` until `deadline`: the revents, 0 on time-out, -1 on failure.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready > 0) return entry.revents;
    // A wait of 0 events before the deadline is only the 60 s cap running out, so the loop goes
    // on. An interrupted poll also comes round again, with the time left worked out anew.
    if (ready == 0 && Clock::now() >= deadline) return 0;
    if (ready < 0 && errno != EINTR) return -1;
  }
}

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// Numeric addresses at once; names through the resolver, given up at `deadline` (the lookup of a name may
// otherwise take its own time-outs, several seconds each).
int Resolve(const GpsdAddress& address, Clock::time_point deadline, AddressList& result) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  // AI_NUMERICHOST forbids a name lookup, so this call cannot block on the network; for a host
  // name it fails and the asynchronous lookup below takes over.
  if (getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &list) == 0) {
    result.reset(list);
    return error::kNone;
  }
  // The request must stay in place until the resolver is done with it, so a lookup that cannot be
  // cancelled in time keeps it (a few bytes, only then).
  struct Lookup {
    std::string host, port;
    addrinfo hints{};
    gaicb request{};
  };
  auto lookup = std::make_unique<Lookup>();
  lookup->host = address.host;
  lookup->port = address.port;
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->hints.ai_flags = AI_NUMERICSERV;
  // The request points into the strings and hints of the same heap object, so none of them may be
  // changed or moved while the lookup runs.
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->port.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* requests[] = {&lookup->request};
  if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) return error::kGeneral;
  for (;;) {
    const int status = gai_error(&lookup->request);
    if (status == 0) {
      result.reset(lookup->request.ar_result);
      return error::kNone;
    }
    if (status != EAI_INPROGRESS) return error::kNotFound;
    const auto left = deadline - Clock::now();
    // The status is checked before the time, so an answer that arrives during the last wait still
    // counts.
    if (left <= Clock::duration::zero()) break;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec wait{static_cast<time_t>(nanoseconds / 1'000'000'000),
                        static_cast<long>(nanoseconds % 1'000'000'000)};
    const gaicb* waiting[] = {&lookup->request};
    gai_suspend(waiting, 1, &wait);
  }
  if (gai_cancel(&lookup->request) != EAI_CANCELED) {
    // The lookup may finish between the last check and the cancellation. Its list is then freed
    // here, since the caller is told of a time-out and gets no result.
    if (gai_error(&lookup->request) == 0 && lookup->request.ar_result != nullptr) {
      freeaddrinfo(lookup->request.ar_result);
    } else {
      static_cast<void>(lookup.release());  // still in the resolver's hands
    }
  }
  return error::kTimedOut;
}

// A connected socket to one of `addresses` by `deadline`, or a negative code.
int Connect(const addrinfo* addresses, Clock::time_point deadline, int& connected) {
  // Stands when the list is empty; otherwise the code of the last address tried is the one
  // returned.
  int failure = error::kNotFound;
  for (const addrinfo* entry = addresses; entry != nullptr; entry = entry->ai_next) {
    const int fd =
        ::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, entry->ai_protocol);
    if (fd < 0) {
      failure = error::kGeneral;
      continue;
    }
    int status = ::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0 ? 0 : errno;
    if (status == EINPROGRESS) {
      const int events = WaitFor(fd, POLLOUT, deadline);
      // The deadline is shared by all addresses, so one that never answers uses up the time and
      // the rest are not tried.
      if (events == 0) {
        ::close(fd);
        return error::kTimedOut;
      }
      socklen_t length = sizeof status;
      // Writability only says that the connection attempt has ended. SO_ERROR tells how, and
      // overwrites EINPROGRESS in status with 0 or the error.
      if (events < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &length) != 0) status = EIO;
    }
    if (status == 0) {
      connected = fd;
      return error::kNone;
    }
    ::close(fd);
    // These three mean that nothing was reached at this address, which callers see as not found.
    // The loop still goes on to the next address, so a refusal on one does not rule out another.
    failure = status == ECONNREFUSED || status == ENETUNREACH || status == EHOSTUNREACH ? error::kNotFound
                                                                                        : error::kGeneral;
  }
  return failure;
}

}  // namespace

bool IsGpsdPortName(std::string_view portName) {
  return portName.starts_with(kPrefix);
}

std::optional<GpsdAddress> GpsdAddressOf(std::string_view portName) {
  if (!IsGpsdPortName(portName)) return std::nullopt;
  std::string_view rest = portName.substr(kPrefix.size());
  GpsdAddress address{std::string(kLocalHost), std::to_string(GpsdLine::kDefaultPort)};
  if (rest.empty()) return address;
  std::string_view host = rest, port;
  // Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:2947"
  // has its bracket at 4, giving host "::1" and port "2947". Empty brackets, or text after them
  // that does not start with a colon, are refused.
  if (rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
      if (!IsPortNumber(port)) return std::nullopt;
    }
  } else {
    const std::size_t colon = rest.find(':');
    // The first colon ends the host, so an IPv6 address without brackets is refused: "fe80::1"
    // leaves ":1" as the port. A colon with nothing after it is refused too, as the empty port is
    // no number.
    if (colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      if (!IsPortNumber(port)) return std::nullopt;
    }
  }
  // Host names and addresses only: nothing that the resolver could read as something else.
  if (host.empty() ||
      host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:") !=
          std::string_view::npos)
    return std::nullopt;
  address.host = std::string(host);
  if (!port.empty()) address.port = std::string(port);
  return address;
}

GpsdLine::~GpsdLine() {
  Close();
}

// Also puts the line filter back to its start, so that a connection cut off in the middle of a
// JSON line does not make the next one lose its first bytes. Calling it on a closed line is
// harmless.
void GpsdLine::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  relayedBegin_ = relayedEnd_ = 0;
  atLineStart_ = true;
  inJsonLine_ = false;
}

int GpsdLine::Open(const GpsdAddress& address, std::chrono::microseconds timeout) {
  Close();
  const auto deadline = Clock::now() + timeout;
  AddressList addresses;
  if (const int status = Resolve(address, deadline, addresses); status != error::kNone) return status;
  int fd = -1;
  if (const int status = Connect(addresses.get(), deadline, fd); status != error::kNone) return status;
  // Stored before the greeting is checked, because AwaitGreeting reads from fd_; from here on a
  // failure must go through Close.
  fd_ = fd;
  int status = AwaitGreeting(deadline);
  if (status == error::kNone) {
    // gpsd reads requests line by line, so the request goes out whole or the line is given up.
    const ssize_t sent = ::send(fd_, kWatchRequest.data(), kWatchRequest.size(), MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(kWatchRequest.size())) status = error::kGeneral;
  }
  if (status != error::kNone) Close();
  return status;
}

int GpsdLine::AwaitGreeting(Clock::time_point deadline) {
  std::string greeting;
  uint8_t chunk[512];
  for (;;) {
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got == 0) return error::kNotSupported;  // closed without a word: not gpsd
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return error::kGeneral;
      const int events = WaitFor(fd_, POLLIN, deadline);
      if (events == 0) return error::kTimedOut;
      if (events < 0) return error::kGeneral;
      continue;
    }
    const auto* end = static_cast<const uint8_t*>(std::memchr(chunk, '\n', static_cast<std::size_t>(got)));
    // Counts the newline as part of the line. With 100 bytes received and the newline at index 89,
    // 90 go to the greeting and 10 are left for Keep.
    const std::size_t lineBytes = end == nullptr ? static_cast<std::size_t>(got) : end - chunk + 1;
    greeting.append(reinterpret_cast<const char*>(chunk), lineBytes);
    if (end == nullptr) {
      // Bounds what a peer that never sends a newline can make this collect. The check follows the
      // append, so the text may pass the limit by up to one chunk.
      if (greeting.size() > kMaxGreetingBytes) return error::kNotSupported;
      continue;
    }
    if (!greeting.starts_with("{") || greeting.find("\"class\":\"VERSION\"") == std::string::npos)
      return error::kNotSupported;
    // What follows the greeting in the same chunk is already off the socket and would be lost if
    // it were not kept. Keep starts at a line start here, because Open has closed the line before.
    Keep(chunk + lineBytes, static_cast<int>(got - static_cast<ssize_t>(lineBytes)));
    return error::kNone;
  }
}

// Decides at the first byte of a line whether the line is dropped, and remembers that across
// calls, since a chunk may end anywhere. In "{...}\n$G" the newline still belongs to the JSON line
// and goes with it, then "$" turns relaying on again. Both callers start with an empty buffer and
// pass at most 4096 bytes, so the bound cuts nothing off; a larger chunk in Receive needs a larger
// relayed_.
void GpsdLine::Keep(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (atLineStart_) inJsonLine_ = byte == '{';
    atLineStart_ = byte == '\n';
    if (!inJsonLine_ && relayedEnd_ < static_cast<int>(relayed_.size())) relayed_[relayedEnd_++] = byte;
  }
}

int GpsdLine::Receive(Clock::time_point deadline) {
  // Discards whatever is still kept, so the caller must have read it all.
  relayedBegin_ = relayedEnd_ = 0;
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got > 0) {
      Keep(chunk, static_cast<int>(got));
      if (relayedEnd_ > 0) return error::kNone;
      // Only gpsd's own lines: a gpsd that sends them without pause must not hold the read past its time.
      if (Clock::now() >= deadline) return error::kTimedOut;
      continue;
    }
    if (got == 0) return error::kEof;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return error::kGeneral;
    const int events = WaitFor(fd_, POLLIN, deadline);
    if (events == 0) return error::kTimedOut;
    if (events < 0) return error::kGeneral;
  }
}

// Bytes that arrived before a failure are in `buffer` and counted in `received`, so a caller can
// use them whatever the code. A count of 0 succeeds without touching the socket.
int GpsdLine::Read(uint8_t* buffer, int count, std::chrono::microseconds timeout, int& received) {
  received = 0;
  if (fd_ < 0) return error::kBadHandle;
  if (count < 0) return error::kArgument;
  const auto deadline = Clock::now() + timeout;
  while (received < count) {
    if (relayedBegin_ == relayedEnd_) {
      if (const int status = Receive(deadline); status != error::kNone) return status;
    }
    // With 100 bytes wanted and 60 kept, 60 are copied now and the next round takes at most 40 of
    // the refill; the remainder stays for the next call.
    const int part = std::min(count - received, relayedEnd_ - relayedBegin_);
    std::memcpy(buffer + received, relayed_.data() + relayedBegin_, static_cast<std::size_t>(part));
    relayedBegin_ += part;
    received += part;
  }
  return error::kNone;
}

int GpsdLine::BytesWaiting(int& count) const {
  count = 0;
  if (fd_ < 0) return error::kBadHandle;
  count = relayedEnd_ - relayedBegin_;
  return error::kNone;
}

}  // namespace trailmark::platform
