// The live view: the emulated screen served as a web page, and the keys and taps of the page turned into the
// program's events.
//
// The page (GET /) draws the screen on a canvas pixel for pixel from the frame stream (GET /stream, one
// long-lived response per viewer) and posts its keys and pointer events to /input (viewer_input.h). Nothing
// else is served. Up to kMaxViewers streams at once; each is served by a thread of its own that takes frames
// from the FrameFeed at the viewer's pace, so a slow or stalled viewer costs the program nothing and gets the
// latest screen when it reads again. A viewer that connects queues a foreground event.
//
// Safety: on a loopback address the Host header of every request must be a loopback name (no DNS
// rebinding); on any other address every request must carry the random token of the printed address. A
// request from another web page (an Origin header that is not the page's own) is refused, and so is input
// that is not of the page's own content type (a form elsewhere cannot post it).
//
// The frame stream is a sequence of messages, little-endian 32-bit words:
//
//   length (of the whole message, bytes), type (1 frame, 2 heartbeat, 3 end: the program has ended)
//   frame: serial (low word, high word), screen width, screen height, left, top, width, height of the region,
//          then the region's pixels, rows top to bottom, 4 bytes each: red, green, blue, 255
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/graphics/events.h"
#include "platform/graphics/frame_feed.h"

namespace trailmark::oplrun {

class LiveViewError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LiveViewOptions {
  // A numeric IPv4 or IPv6 address or a name that resolves to one; the first address it resolves to is used.
  std::string address = "127.0.0.1";
  int port = 0;  // 0: a free port
  std::size_t maxViewers = 8;
  // A viewer that takes nothing for this long is disconnected (its page reconnects).
  std::chrono::milliseconds writeTimeout{2000};
};

// `--screen` values: "" (the defaults), "PORT", "ADDR:PORT", "[IPV6]:PORT". Throws LiveViewError.
LiveViewOptions ParseScreenOption(std::string_view text);

class LiveView {
 public:
  static constexpr std::size_t kMaxViewers = 8;
  // The page's input content type: not one a form of another site can send without asking.
  static constexpr std::string_view kInputContentType = "application/x-trailmark-input";

  struct Statistics {
    std::size_t viewers = 0;       // streams open now
    uint64_t viewersServed = 0;    // streams accepted since Start
    uint64_t framesSent = 0;       // frames written to streams
    uint64_t refusedRequests = 0;  // answered 403 (host, token, origin) or 503 (too many viewers)
    uint64_t malformedInputs = 0;  // input lines dropped
    uint64_t acceptedInputs = 0;   // input lines taken
  };

  LiveView(platform::FrameFeed& feed, platform::EventQueue& events, LiveViewOptions options = {});
  // Stops the server if it runs.
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // Listens and serves from threads of its own; the live view counts as a source of the event queue until
  // Stop. Throws LiveViewError when the address cannot be listened on.
  void Start();
  // Sends every viewer the latest frame and the end of the stream, and stops serving. A stalled viewer
  // holds it up for at most the write time-out.
  void Stop();

  // The page's address, as printed for the user: http://127.0.0.1:PORT/, with ?token=... where one is needed.
  std::string PageAddress() const;
  int Port() const;
  bool NeedsToken() const;
  Statistics Stats() const;

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

}  // namespace trailmark::oplrun
