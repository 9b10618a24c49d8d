/*
 * Shows a program's screen in web browsers and feeds their input back into its event queue,
 * through a small HTTP server. LiveView only forwards to Server, which binds the address in Start
 * and then runs the HTTP library on a listener thread with a pool of workers. Each request first
 * passes Refusal; after that a viewer's stream holds one worker, which repeatedly takes newer
 * frames from the feed and writes them as binary messages, while posted input is parsed and pushed
 * as events. Counters and stop flags are atomic because those threads share them. Stop lets the
 * streams finish before it ends the listener.
 */
#include "host/oplrun/live_view.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>
#include <vector>

#include "host/oplrun/viewer_input.h"

namespace trailmark::oplrun {

// The page, built into the binary (live_view_page.html).
extern const std::string_view kLiveViewPage;

namespace {

using namespace std::chrono_literals;

// Message types in the stream. Every message starts with two 32-bit little-endian words, its
// length in bytes including these words, and its type; heartbeat and end messages consist of
// nothing else.
constexpr uint32_t kFrameMessage = 1;
constexpr uint32_t kHeartbeatMessage = 2;
constexpr uint32_t kEndMessage = 3;
// Ten 32-bit words; this must agree with the `words` array in SendFrame, whose first pixel is
// placed right after them.
constexpr std::size_t kFrameHeaderBytes = 40;
// A viewer's thread looks this often whether the live view is stopping, and sends a heartbeat when it has
// sent nothing for a second (a viewer that has gone is noticed when the write fails).
constexpr auto kPollInterval = 100ms;
constexpr auto kHeartbeatInterval = 1000ms;
// A multiple of four, like the frame header, so a pixel is not split between blocks: the first
// block holds the header and 16374 pixels, a later one up to 16384.
constexpr std::size_t kWriteBlockBytes = 64 * 1024;
// Largest request body accepted, set as the library's payload limit in Configure.
constexpr std::size_t kMaxInputBytes = 64 * 1024;
// Threads for the page and the input besides the viewers' streams.
constexpr std::size_t kOtherThreads = 8;

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 0x7F may have as plain char.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

struct ResolvedAddress {
  std::string numeric;  // for binding
  bool loopback = false;
  bool unspecified = false;  // 0.0.0.0 or ::, every interface
  bool ipv6 = false;
};

// Uses the first address the resolver returns, so a name with several addresses is served on one
// of them. Throws LiveViewError if the name does not resolve.
ResolvedAddress Resolve(const std::string& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  if (const int error = getaddrinfo(address.c_str(), nullptr, &hints, &results); error != 0) {
    throw LiveViewError("cannot resolve " + address + ": " + gai_strerror(error));
  }
  // Frees the resolver's list on every way out, including the throw for an address family that is
  // neither IPv4 nor IPv6.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(results, freeaddrinfo);
  ResolvedAddress resolved;
  char text[INET6_ADDRSTRLEN] = {};
  if (results->ai_family == AF_INET) {
    const in_addr ip = reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr;
    inet_ntop(AF_INET, &ip, text, sizeof text);
    resolved.loopback = (ntohl(ip.s_addr) >> 24) == 127;
    resolved.unspecified = ip.s_addr == htonl(INADDR_ANY);
  } else if (results->ai_family == AF_INET6) {
    const in6_addr ip = reinterpret_cast<const sockaddr_in6*>(results->ai_addr)->sin6_addr;
    inet_ntop(AF_INET6, &ip, text, sizeof text);
    resolved.loopback = IN6_IS_ADDR_LOOPBACK(&ip);
    resolved.unspecified = IN6_IS_ADDR_UNSPECIFIED(&ip);
    resolved.ipv6 = true;
  } else {
    throw LiveViewError("cannot resolve " + address + " to an IP address");
  }
  resolved.numeric = text;
  return resolved;
}

// 128 bits from the kernel's random source, in hexadecimal.
std::string RandomToken() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // The call may deliver fewer bytes than asked or be interrupted by a signal, so it repeats
    // until all 16 are filled.
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw LiveViewError(std::string("no random source for the token: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    // High half first: the byte 0xA7 becomes "a7", and 16 bytes give 32 characters.
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

// Compares in a time that does not depend on where the texts differ.
bool SameToken(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // Differences are gathered over the full length instead of returning at the first one, which
    // is what keeps the time independent of the content.
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

// A Host header that names this machine's loopback: localhost (and names below it), 127.x.y.z or [::1],
// with or without a port.
bool IsLoopbackHost(std::string_view host) {
  std::string name = Lower(host);
  // An IPv6 address contains colons itself, so the brackets must be handled before a port is cut
  // off at the last colon.
  if (name.starts_with('[')) {
    const std::size_t close = name.find(']');
    if (close == std::string::npos) return false;
    const std::string inside = name.substr(1, close - 1);
    in6_addr ip{};
    return inet_pton(AF_INET6, inside.c_str(), &ip) == 1 && IN6_IS_ADDR_LOOPBACK(&ip);
  }
  if (const std::size_t colon = name.rfind(':'); colon != std::string::npos) name.resize(colon);
  // A fully qualified name may end in a dot: "localhost." is the same as "localhost".
  if (name.ends_with('.')) name.pop_back();
  // The leading dot in the suffix matters: "app.localhost" passes, "mylocalhost" does not.
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  in_addr ip{};
  // inet_pton accepts only a complete dotted address, so a name that merely begins with 127, such
  // as "127.0.0.1.example.com", fails.
  return inet_pton(AF_INET, name.c_str(), &ip) == 1 && (ntohl(ip.s_addr) >> 24) == 127;
}

// Writes the low byte first whatever the host's byte order: 40 becomes 28 00 00 00 in hexadecimal.
void PutWord(unsigned char* out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
  out[2] = static_cast<unsigned char>(value >> 16);
  out[3] = static_cast<unsigned char>(value >> 24);
}

// Sends a message without a body; false means the write failed and the stream should end.
bool SendBare(httplib::DataSink& sink, uint32_t type) {
  unsigned char message[8];
  PutWord(message, sizeof message);
  PutWord(message + 4, type);
  return sink.write(reinterpret_cast<const char*>(message), sizeof message);
}

// What one viewer's stream keeps between frames: the serial it has, the frame taken, the block being written.
struct ViewerStream {
  uint64_t serial = 0;
  platform::FrameUpdate update;
  std::vector<unsigned char> block;
  std::chrono::steady_clock::time_point lastSent = std::chrono::steady_clock::now();
};

}  // namespace

// Reads "port" or "address:port" into options. Empty text gives the defaults, and a port alone
// leaves the default address in place.
LiveViewOptions ParseScreenOption(std::string_view text) {
  LiveViewOptions options;
  if (text.empty()) return options;
  // Builds the error but does not throw it, so each place that finds a fault throws it itself.
  const auto bad = [&](const std::string& why) {
    return LiveViewError("--screen " + std::string(text) + ": " + why +
                         " (as 8080, 127.0.0.1:8080, 0.0.0.0:8080 or [::1]:8080)");
  };
  std::string_view port = text;
  // Splitting at the last colon turns "[::1]:8080" into "[::1]" and 8080. An unbracketed
  // "::1:8080" leaves "::1" as the address and is refused below, since its port could not be told
  // apart.
  if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    std::string_view address = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (address.starts_with('[') && address.ends_with(']')) {
      // The brackets are only notation for the option; the resolver takes the bare address.
      address = address.substr(1, address.size() - 2);
    } else if (address.find(':') != std::string_view::npos) {
      throw bad("an IPv6 address goes in brackets");
    }
    if (address.empty()) throw bad("no address before the port");
    options.address = address;
  }
  int value = -1;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first character that is no digit, so the end is compared too: "80x" is
  // refused. An overflowing number sets the error, and "-1" parses but fails the range test.
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value < 0 ||
      value > 65535) {
    throw bad("the port is a number from 0 (any free port) to 65535");
  }
  options.port = value;
  return options;
}

// The library's handlers capture `this`, so a Server must stay in place and outlive the listener
// thread and its workers.
class LiveView::Server {
 public:
  Server(platform::FrameFeed& feed, platform::EventQueue& events, LiveViewOptions options)
      : feed_(feed), events_(events), options_(std::move(options)) {
    // At least one viewer is allowed; the result also sets the size of the thread pool.
    options_.maxViewers = std::clamp<std::size_t>(options_.maxViewers, 1, kMaxViewers);
  }

  // Destroying a thread that has not been joined would end the program; Stop joins it, and does
  // nothing if Start never succeeded.
  ~Server() { Stop(); }

  // Resolves, configures and binds on the caller's thread, so failures are thrown to the caller
  // before a thread or an event source exists. A call while already started does nothing.
  void Start() {
    if (started_) return;
    resolved_ = Resolve(options_.address);
    // A loopback address relies on the Host check instead; any other address can be reached from
    // other machines, so each request must carry the token. Refusal reads an empty token as "none
    // needed".
    if (!resolved_.loopback) token_ = RandomToken();
    Configure();
    // Not SO_REUSEPORT (the library's default), which would let a second program listen on the same port and
    // take half of the connections.
    http_.set_socket_options([](int socket) {
      const int yes = 1;
      setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Cleared so that the message below does not report an error left over from some earlier call.
    errno = 0;
    // Binds the numeric address already examined, so the loopback decision and the bound address
    // cannot differ. For port 0 the system's choice is stored, and failure is -1 either way.
    port_ = options_.port == 0 ? http_.bind_to_any_port(resolved_.numeric)
                               : (http_.bind_to_port(resolved_.numeric, options_.port) ? options_.port : -1);
    if (port_ <= 0) {
      const int error = errno;
      throw LiveViewError("cannot listen on " + HostForAddress() + ":" + std::to_string(options_.port) +
                          (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    }
    // Registered before the listener runs, so the queue counts the viewers as a source by the time
    // the first request can arrive.
    events_.AddSource();
    started_ = true;
    listener_ = std::thread([this] {
      // Writes to a viewer that has gone fail with EPIPE instead of ending the program: the server's threads
      // are made by this one and inherit the mask.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      http_.listen_after_bind();
      // Set however the loop ends, even if listening failed, because Stop waits for it.
      listenerEnded_ = true;
    });
  }

  // Ends in a fixed order: streams, HTTP loop, listener thread, event source. It blocks the caller
  // for up to the write time-out plus 200 ms while viewers remain, and then for as long as the
  // loop takes to end.
  void Stop() {
    if (!started_) return;
    stopping_ = true;
    // The viewers' threads see stopping_ and end their streams with the last frame; the library's stop would
    // cut them off. A stalled viewer is given up after the write time-out.
    const auto giveUp = std::chrono::steady_clock::now() + options_.writeTimeout + 2 * kPollInterval;
    while (viewers_ > 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    // The library's stop does nothing before its loop runs: ask again until the loop has ended.
    while (!listenerEnded_) {
      http_.stop();
      std::this_thread::sleep_for(1ms);
    }
    listener_.join();
    started_ = false;
    // Withdrawn only after the join, so the queue is not told that input has ended while the
    // listener still runs.
    events_.RemoveSource();
  }

  // The query parameter is the one Refusal checks. Meaningful after Start, when the port is the
  // one really bound.
  std::string PageAddress() const {
    std::string address = "http://" + HostForAddress() + ":" + std::to_string(port_) + "/";
    if (!token_.empty()) address += "?token=" + token_;
    return address;
  }

  // -1 until Start has bound a port.
  int Port() const { return port_; }
  bool NeedsToken() const { return !token_.empty(); }

  // Each counter is read on its own while the workers go on, so the values need not belong to the
  // same instant.
  Statistics Stats() const {
    Statistics stats;
    stats.viewers = viewers_.load();
    stats.viewersServed = viewersServed_.load();
    stats.framesSent = framesSent_.load();
    stats.refusedRequests = refused_.load();
    stats.malformedInputs = malformed_.load();
    stats.acceptedInputs = accepted_.load();
    return stats;
  }

 private:
  std::string HostForAddress() const {
    std::string host = resolved_.numeric;
    if (resolved_.unspecified) {
      char name[256] = {};
      // One byte less than the buffer is offered, so the zeroed last byte terminates even a
      // truncated name.
      if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') return name;
    }
    return resolved_.ipv6 ? "[" + host + "]" : host;
  }

  // Why `request` is refused, or nothing.
  std::optional<std::string> Refusal(const httplib::Request& request) const {
    const std::string host = request.get_header_value("Host");
    if (resolved_.loopback && !IsLoopbackHost(host)) {
      return "this view answers only to a loopback name (localhost, 127.0.0.1, [::1]), not to \"" + host +
             "\"";
    }
    if (!token_.empty() && !SameToken(request.get_param_value("token"), token_)) {
      return "this address needs the token that oplrun printed with it";
    }
    if (request.has_header("Origin") &&
        Lower(request.get_header_value("Origin")) != "http://" + Lower(host)) {
      return "requests from other pages are refused";
    }
    return std::nullopt;
  }

  // Sets up limits, checks and routes; it runs before binding because the library should be fully
  // configured when connections start.
  void Configure() {
    // A stream occupies its worker for as long as the viewer stays, so there must be more threads
    // than viewers: with 4 viewers the pool has 12. The library takes ownership of the pool.
    http_.new_task_queue = [this] { return new httplib::ThreadPool(options_.maxViewers + kOtherThreads); };
    http_.set_tcp_nodelay(true);
    http_.set_keep_alive_timeout(1);
    http_.set_read_timeout(2);
    const auto writeTimeout = std::chrono::duration_cast<std::chrono::microseconds>(options_.writeTimeout);
    // The library wants seconds and microseconds apart: 2500 ms becomes 2 and 500000.
    http_.set_write_timeout(writeTimeout.count() / 1000000, writeTimeout.count() % 1000000);
    http_.set_payload_max_length(kMaxInputBytes);
    http_.set_default_headers({{"Cache-Control", "no-store"},
                               {"X-Content-Type-Options", "nosniff"},
                               {"Referrer-Policy", "no-referrer"}});
    // Runs before any route is chosen, so the page, the stream and the input are all covered by
    // the same checks.
    http_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      if (const std::optional<std::string> refusal = Refusal(request)) {
        ++refused_;
        response.status = 403;
        response.set_content("Forbidden: " + *refusal + "\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    http_.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
          // Refusals written by the handlers already have a body and keep it; only bare errors,
          // such as an unknown path, get the text below.
          if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          response.set_content(std::to_string(response.status) + ": this view serves only its page\n",
                               "text/plain; charset=utf-8");
          return httplib::Server::HandlerResponse::Handled;
        }));
    http_.Get("/", [](const httplib::Request&, httplib::Response& response) {
      // The page's script and styles are inline, so these are allowed; everything else is shut off
      // except connections back to this server, which the stream and the input need.
      response.set_header("Content-Security-Policy",
                          "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                          "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
      response.set_header("X-Frame-Options", "DENY");
      response.set_content(kLiveViewPage.data(), kLiveViewPage.size(), "text/html; charset=utf-8");
    });
    http_.Get("/stream", [this](const httplib::Request& request, httplib::Response& response) {
      OpenStream(request, response);
    });
    http_.Post("/input", [this](const httplib::Request& request, httplib::Response& response) {
      TakeInput(request, response);
    });
  }

  void OpenStream(const httplib::Request& request, httplib::Response& response) {
    // The library sends HEAD requests to the GET handler too; no stream follows one, so it must
    // not take a viewer's place.
    if (request.method == "HEAD") return;
    // Adding first and testing the old value makes the claim atomic, so two viewers arriving
    // together cannot both take the last place. With a limit of 2 the third sees 2, gives the
    // place back and gets 503.
    if (viewers_.fetch_add(1) >= options_.maxViewers) {
      --viewers_;
      ++refused_;
      response.status = 503;
      response.set_content("Too many viewers: at most " + std::to_string(options_.maxViewers) + " at once\n",
                           "text/plain; charset=utf-8");
      return;
    }
    ++viewersServed_;
    // Each admitted viewer puts a foreground event in the program's queue.
    platform::Event foreground;
    foreground.kind = platform::EventKind::kForeground;
    events_.Push(foreground);
    // The stream outlives this handler, and the library's callbacks must be copyable, so its state
    // is shared by pointer.
    auto viewer = std::make_shared<ViewerStream>();
    // The last callback releases the viewer's place when the library is finished with the
    // response, whether it succeeded or not; Stop waits for that count to reach zero.
    response.set_chunked_content_provider(
        "application/octet-stream",
        [this, viewer](std::size_t, httplib::DataSink& sink) { return Serve(*viewer, sink); },
        [this](bool) { --viewers_; });
  }

  // Called by the library again and again while it returns true: one frame or heartbeat a call.
  bool Serve(ViewerStream& viewer, httplib::DataSink& sink) {
    // Waits in short steps, so stopping is noticed within about 100 ms even if the screen does not
    // change.
    while (!stopping_ && !feed_.IsClosed()) {
      if (feed_.WaitNewer(viewer.serial, kPollInterval, viewer.update)) return SendFrame(viewer, sink);
      // Checked only when a wait brought no frame, so a busy stream sends no heartbeats.
      if (std::chrono::steady_clock::now() - viewer.lastSent >= kHeartbeatInterval) {
        viewer.lastSent = std::chrono::steady_clock::now();
        return SendBare(sink, kHeartbeatMessage);
      }
    }
    // The end: the last frame if this viewer lacks it, then the end of the stream.
    if (feed_.WaitNewer(viewer.serial, 0ms, viewer.update) && !SendFrame(viewer, sink)) return false;
    if (!SendBare(sink, kEndMessage)) return false;
    sink.done();
    return true;
  }

  // Sends the changed region only, as one message written in blocks. False means a write failed,
  // and the message may then be incomplete.
  bool SendFrame(ViewerStream& viewer, httplib::DataSink& sink) {
    const platform::FrameUpdate& update = viewer.update;
    const platform::Rect& region = update.region;
    const std::size_t width = static_cast<std::size_t>(region.Width());
    const std::size_t pixelBytes = update.pixels.size() * 4;
    // The block keeps its size between frames, so only a viewer's first frame allocates it.
    viewer.block.resize(std::max(kWriteBlockBytes, kFrameHeaderBytes));
    unsigned char* header = viewer.block.data();
    // Order on the wire: length, type, serial (low half, then high), screen size, then the
    // region's left, top, width and height. A region of 10 by 5 pixels has the length 40 + 200 =
    // 240.
    const uint32_t words[] = {static_cast<uint32_t>(kFrameHeaderBytes + pixelBytes),
                              kFrameMessage,
                              static_cast<uint32_t>(update.serial),
                              static_cast<uint32_t>(update.serial >> 32),
                              static_cast<uint32_t>(update.screen.width),
                              static_cast<uint32_t>(update.screen.height),
                              static_cast<uint32_t>(region.left),
                              static_cast<uint32_t>(region.top),
                              static_cast<uint32_t>(width),
                              static_cast<uint32_t>(region.Height())};
    for (std::size_t i = 0; i < std::size(words); ++i) PutWord(header + 4 * i, words[i]);
    // The header, then the pixels as red, green, blue, 255, in blocks.
    std::size_t used = kFrameHeaderBytes;
    for (const uint32_t pixel : update.pixels) {
      // Writes out a full block before the next pixel; the header goes out with the first block.
      if (used + 4 > viewer.block.size()) {
        if (!sink.write(reinterpret_cast<const char*>(viewer.block.data()), used)) return false;
        used = 0;
      }
      // The source pixel holds red in bits 16 to 23 and blue in the lowest byte: 0x123456 is sent
      // as 12 34 56 FF.
      unsigned char* out = viewer.block.data() + used;
      out[0] = static_cast<unsigned char>(pixel >> 16);
      out[1] = static_cast<unsigned char>(pixel >> 8);
      out[2] = static_cast<unsigned char>(pixel);
      out[3] = 255;
      used += 4;
    }
    if (used > 0 && !sink.write(reinterpret_cast<const char*>(viewer.block.data()), used)) return false;
    // Recorded only once the entire frame is written; the next WaitNewer asks for something newer
    // than this serial.
    viewer.serial = update.serial;
    viewer.lastSent = std::chrono::steady_clock::now();
    ++framesSent_;
    return true;
  }

  void TakeInput(const httplib::Request& request, httplib::Response& response) {
    const std::string type = request.get_header_value("Content-Type");
    // Parameters after ';' are cut off, so a charset does not matter. Only the received side is
    // lowered, so kInputContentType must itself be in lower case.
    if (Lower(type.substr(0, type.find(';'))) != kInputContentType) {
      ++malformed_;
      response.status = 415;
      response.set_content("input is " + std::string(kInputContentType) + "\n", "text/plain; charset=utf-8");
      return;
    }
    std::vector<platform::Event> events;
    // The screen size goes along to the parser. Malformed parts are counted and do not fail the
    // request: the answer is 204 in any case.
    const ViewerInputCounts counts = ParseViewerInput(request.body, feed_.ScreenSize(), events);
    accepted_ += counts.accepted;
    malformed_ += counts.malformed;
    // A full queue drops and counts what does not fit, as the handheld's does.
    for (const platform::Event& event : events) events_.Push(event);
    response.status = 204;
  }

  // Both are references to the caller's objects, which must outlive the server.
  platform::FrameFeed& feed_;
  platform::EventQueue& events_;
  LiveViewOptions options_;
  ResolvedAddress resolved_;
  // Empty when no token is needed. Like the address and the port, it is set before the listener
  // thread starts and not changed while it runs, so the workers read it without a lock.
  std::string token_;
  httplib::Server http_;
  std::thread listener_;
  bool started_ = false;
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listenerEnded_{false};
  // Streams open now, plus for a moment any claim about to be refused.
  std::atomic<std::size_t> viewers_{0};
  std::atomic<uint64_t> viewersServed_{0};
  std::atomic<uint64_t> framesSent_{0};
  std::atomic<uint64_t> refused_{0};
  std::atomic<uint64_t> malformed_{0};
  std::atomic<uint64_t> accepted_{0};
};

LiveView::LiveView(platform::FrameFeed& feed, platform::EventQueue& events, LiveViewOptions options)
    : server_(std::make_unique<Server>(feed, events, std::move(options))) {}

// Defined here because deleting the Server needs its complete type, which exists only in this
// source file.
LiveView::~LiveView() = default;

void LiveView::Start() {
  server_->Start();
}
void LiveView::Stop() {
  server_->Stop();
}
std::string LiveView::PageAddress() const {
  return server_->PageAddress();
}
int LiveView::Port() const {
  return server_->Port();
}
bool LiveView::NeedsToken() const {
  return server_->NeedsToken();
}
LiveView::Statistics LiveView::Stats() const {
  return server_->Stats();
}

}  // namespace trailmark::oplrun
