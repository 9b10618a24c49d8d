// The live view's server against real HTTP clients on loopback: what it serves and refuses, the frame
// stream for new, several, stalled and ending viewers, and the input turned into events.
#include "host/oplrun/live_view.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/graphics/graphics.h"
#include "tests/live_view/frame_stream.h"

namespace trailmark::oplrun {
namespace {

using namespace std::chrono_literals;
using platform::Bitmap;
using platform::Rect;
using testing::FrameStreamReader;
using testing::ScreenCopy;
using testing::StreamMessage;

// Draws straight into a bitmap the caller owns. The graphics context takes a shared pointer, so
// the reference is wrapped in one whose deleter does nothing; with the default deleter the bitmap
// would be freed here. The null pen leaves out an outline. Nothing reaches the viewers until the
// test publishes.
void Fill(Bitmap& bitmap, const Rect& rect, uint32_t rgb) {
  platform::GraphicsContext context(std::shared_ptr<Bitmap>(&bitmap, [](Bitmap*) {}));
  context.SetPenStyle(platform::PenStyle::kNull);
  context.SetBrushStyle(platform::BrushStyle::kSolid);
  context.SetBrushColor(platform::Rgb::FromPacked(rgb));
  context.DrawRect(rect);
}

// Lists the pixels row by row from the top, each row from the left, the order in which ScreenCopy
// holds its own, so the two vectors can be compared directly.
std::vector<uint32_t> PixelsOf(const Bitmap& bitmap) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) pixels.push_back(bitmap.PixelAt(x, y));
  }
  return pixels;
}

// Polls on the calling thread, with 2 ms between tries. The condition is tested before the clock,
// so one that already holds succeeds whatever the limit. What it reads from another thread has to
// be atomic or locked.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Fixture with a feed, an event queue, a screen and one view between them. A test draws on the
// screen, publishes the changed region and looks at what clients receive or what the queue holds.
// StartView comes first: Client, Query and Watch dereference the view without checking it.
class LiveViewTest : public ::testing::Test {
 protected:
  void StartView(LiveViewOptions options = {}) {
    view_.emplace(feed_, events_, options);
    view_->Start();
  }
  // Runs after a failed assertion too, so a started view is stopped in that case as well. Tests
  // that call Stop themselves get a second call here, which Stop has to tolerate.
  void TearDown() override {
    if (view_) view_->Stop();
  }
  // A new client for the port the view really listens on. The ten-second read timeout turns a
  // silent server into a failed request instead of a test that hangs.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", view_->Port());
    client.set_read_timeout(10, 0);
    return client;
  }
  // The page address from its question mark on, or nothing when the address has no token. Either
  // way it can be appended to a path such as "/stream".
  std::string Query() const {
    const std::string address = view_->PageAddress();
    const std::size_t query = address.find('?');
    return query == std::string::npos ? std::string() : address.substr(query);
  }
  // Reads the stream until `until` says stop; the copy of the screen it kept.
  ScreenCopy Watch(const std::function<bool(const ScreenCopy&, const StreamMessage&)>& until,
                   const httplib::Headers& headers = {}) const {
    ScreenCopy copy;
    // Frames, type 1, are applied before the caller's test runs, so that test sees the screen with
    // the message already in it. Other types go to the test too but leave the copy alone. The
    // reader wants true for "go on", hence the negation.
    FrameStreamReader reader([&](const StreamMessage& message) {
      if (message.type == 1) copy.Apply(message);
      return !until(copy, message);
    });
    httplib::Client client = Client();
    // Blocks until the receiver returns false, which makes httplib cancel the request, or until
    // the server ends the stream. A cancelled request counts as an error in httplib, so the result
    // is not checked.
    client.Get(("/stream" + Query()).c_str(), headers,
               [&](const char* data, std::size_t size) { return reader.Feed(data, size); });
    return copy;
  }
  // Draw first, then publish: the rectangle names the region that changed, it draws nothing. The
  // first call gives serial 1 and the next serial 2, which the tests use to recognise a frame.
  void Publish(const Rect& changed) { feed_.Publish(*screen_, changed); }

  platform::FrameFeed feed_;
  platform::EventQueue events_;
  // The expected values below depend on this size; a pointer at x 200, for example, ends at 159.
  std::shared_ptr<Bitmap> screen_ = Bitmap::Create(160, 96);
  // Declared last, so it is destroyed before the feed and the queue it was constructed with.
  std::optional<LiveView> view_;
};

TEST_F(LiveViewTest, ServesThePageAndNothingElse) {
  StartView();
  EXPECT_EQ(view_->PageAddress(), "http://127.0.0.1:" + std::to_string(view_->Port()) + "/");
  EXPECT_FALSE(view_->NeedsToken());
  httplib::Client client = Client();
  const httplib::Result page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<canvas"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"),
            std::string::npos);
  // "/input" is in the list because it takes posts; a GET for it is answered like an unknown path.
  for (const char* path : {"/index.html", "/favicon.ico", "/../etc/passwd", "/stream/x", "/input"}) {
    const httplib::Result other = client.Get(path);
    ASSERT_TRUE(other) << path;
    EXPECT_EQ(other->status, 404) << path;
  }
  const httplib::Result posted = client.Post("/", "x", "text/plain");
  ASSERT_TRUE(posted);
  // The exact status of a post to the page is left open; what matters is that it is an error and
  // that the page does not come with it.
  EXPECT_GE(posted->status, 400);
  EXPECT_EQ(posted->body.find("<canvas"), std::string::npos);
}

// One set of request headers and the status the view has to give it. The port is chosen at run
// time, so the table holds a placeholder for it.
struct RequestCase {
  const char* what;
  httplib::Headers headers;  // "{port}" in a value is the view's port
  int status;
};

TEST_F(LiveViewTest, OnLoopbackRefusesOtherHostNamesAndOtherPages) {
  StartView();
  const std::string port = std::to_string(view_->Port());
  const RequestCase cases[] = {
      {"localhost with its port", {{"Host", "localhost:{port}"}}, 200},
      {"a name below localhost", {{"Host", "view.localhost:{port}"}}, 200},
      {"another loopback address", {{"Host", "127.8.9.1"}}, 200},
      {"IPv6 loopback", {{"Host", "[::1]:{port}"}}, 200},
      {"the page's own origin", {{"Host", "127.0.0.1:{port}"}, {"Origin", "http://127.0.0.1:{port}"}}, 200},
      {"a rebound name", {{"Host", "attacker.example:{port}"}}, 403},
      {"localhost as a prefix", {{"Host", "localhost.attacker.example"}}, 403},
      {"a loopback address as a prefix", {{"Host", "127.0.0.1.attacker.example"}}, 403},
      {"IPv6, not loopback", {{"Host", "[2001:db8::1]:{port}"}}, 403},
      {"another page", {{"Host", "127.0.0.1:{port}"}, {"Origin", "http://attacker.example"}}, 403},
      {"a sandboxed page", {{"Host", "127.0.0.1:{port}"}, {"Origin", "null"}}, 403},
  };
  uint64_t refused = 0;
  for (const RequestCase& c : cases) {
    httplib::Headers headers;
    // Takes copies, so putting the port in leaves the table as it was. The 6 is the length of
    // "{port}".
    for (auto [name, value] : c.headers) {
      if (const std::size_t at = value.find("{port}"); at != std::string::npos) value.replace(at, 6, port);
      headers.emplace(name, value);
    }
    for (const char* path : {"/", "/stream"}) {
      // An accepted stream stays open, and this plain GET would wait for its end.
      if (std::string(path) == "/stream" && c.status == 200) continue;  // streams are tested below
      httplib::Client client = Client();
      const httplib::Result result = client.Get(path, headers);
      ASSERT_TRUE(result) << c.what;
      EXPECT_EQ(result->status, c.status) << c.what << " " << path;
      if (c.status == 403) {
        ++refused;
        EXPECT_NE(result->body.find("Forbidden"), std::string::npos) << c.what;
      }
    }
    // Refused headers must be refused for input as well. Each such case adds three refusals, two
    // GETs and a post, so the six 403 cases make 18.
    if (c.status == 403) {
      httplib::Client client = Client();
      const httplib::Result input =
          client.Post("/input", headers, "key down - a\n", std::string(LiveView::kInputContentType).c_str());
      ASSERT_TRUE(input) << c.what;
      EXPECT_EQ(input->status, 403) << c.what;
      ++refused;
    }
  }
  // The server's own count must match what the clients saw, so a refusal that goes uncounted fails
  // here too.
  EXPECT_EQ(view_->Stats().refusedRequests, refused);
  EXPECT_EQ(events_.Size(), 0u) << "a refused request queued an event";
}

TEST_F(LiveViewTest, ElsewhereEveryRequestNeedsTheToken) {
  LiveViewOptions options;
  options.address = "0.0.0.0";
  StartView(options);
  EXPECT_TRUE(view_->NeedsToken());
  const std::string query = Query();
  // "?token=" has 7 characters and the token 32, so the query has 39. The substr(7) below relies
  // on this length.
  ASSERT_EQ(query.size(), std::string("?token=").size() + 32) << view_->PageAddress();
  const std::string token = query.substr(7);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Another view has another token.
  LiveView other(feed_, events_, options);
  other.Start();
  EXPECT_NE(other.PageAddress().substr(other.PageAddress().find('?')), query);
  other.Stop();

  httplib::Client client = Client();
  // Any host name will do with the token: the token is what a page elsewhere cannot know.
  const httplib::Headers named{{"Host", "navigator.example"}};
  ASSERT_TRUE(client.Get(("/" + query).c_str(), named));
  EXPECT_EQ(client.Get(("/" + query).c_str(), named)->status, 200);
  // No token, an empty one, wrong ones and the right one cut short by a single character: a prefix
  // of the token must not be enough.
  const std::vector<std::string> refused{
      "/",       "/?token=",       "/?token=" + std::string(32, '0'), "/?token=" + token.substr(0, 31),
      "/stream", "/stream?token=x"};
  for (const std::string& path : refused) {
    const httplib::Result result = client.Get(path.c_str());
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 403) << path;
  }
  const httplib::Result input =
      client.Post("/input", "key down - a\n", std::string(LiveView::kInputContentType).c_str());
  ASSERT_TRUE(input);
  EXPECT_EQ(input->status, 403);
  const httplib::Result withToken = client.Post(("/input" + query).c_str(), "key down - a\n",
                                                std::string(LiveView::kInputContentType).c_str());
  ASSERT_TRUE(withToken);
  EXPECT_EQ(withToken->status, 204);
  // The one accepted line gives a key-down and a key event. The refused post added nothing, and no
  // stream was opened that could have added a foreground event.
  EXPECT_EQ(events_.Size(), 2u);
}

TEST_F(LiveViewTest, AViewerGetsTheWholeScreenThenWhatChanges) {
  StartView();
  Fill(*screen_, {10, 10, 50, 40}, 0x3366CC);
  Publish({0, 0, 160, 96});
  std::atomic<int> frames{0};
  std::thread program([&] {
    // Waits until the viewer has handled the first frame. Without this the second drawing could be
    // merged into the first frame sent, and the viewer would see one region instead of two.
    WaitFor([&] { return frames >= 1; });
    Fill(*screen_, {100, 50, 120, 90}, 0xCC3300);
    Publish({100, 50, 120, 90});
  });
  std::vector<Rect> regions;
  const ScreenCopy copy = Watch([&](const ScreenCopy&, const StreamMessage& message) {
    // Messages that are not frames neither count nor end the watching.
    if (message.type != 1) return false;
    regions.push_back(message.region);
    return ++frames == 2;
  });
  program.join();
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0], (Rect{0, 0, 160, 96}));
  EXPECT_EQ(regions[1], (Rect{100, 50, 120, 90}));
  EXPECT_EQ(copy.serial, 2u);
  EXPECT_EQ(copy.pixels, PixelsOf(*screen_));
  // The viewer's arrival is a foreground event.
  const std::optional<platform::Event> arrival = events_.Take(0ms);
  ASSERT_TRUE(arrival);
  EXPECT_EQ(arrival->kind, platform::EventKind::kForeground);
  EXPECT_EQ(view_->Stats().viewersServed, 1u);
}

TEST_F(LiveViewTest, InputBecomesEventsAndMalformedInputIsCounted) {
  StartView();
  // Pointer positions are limited to the published screen, so a frame has to exist before the
  // pointer line is sent.
  Publish({0, 0, 160, 96});
  httplib::Client client = Client();
  const std::string type(LiveView::kInputContentType);
  // Four lines: the key down makes two events, the key up one, "nonsense" none and the pointer
  // one. That is four events from three accepted lines and one malformed line.
  const httplib::Result posted =
      client.Post("/input", "key down c s\nkey up c s\nnonsense\npointer down - 200 -3\n", type.c_str());
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 204);
  std::vector<platform::Event> taken;
  while (std::optional<platform::Event> event = events_.Take(0ms)) taken.push_back(*event);
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken[1].kind, platform::EventKind::kKey);
  // Control with a letter gives the letter's place in the alphabet, and s is the 19th.
  EXPECT_EQ(taken[1].code, 19);
  EXPECT_EQ(taken[1].modifiers, platform::modifier::kControl);
  EXPECT_EQ(taken[3].kind, platform::EventKind::kPointer);
  // The position 200, -3 lies outside the 160 by 96 screen and is moved to its nearest edge, 159,
  // 0.
  EXPECT_EQ(taken[3].screenX, 159);
  EXPECT_EQ(taken[3].screenY, 0);
  EXPECT_EQ(view_->Stats().acceptedInputs, 3u);
  EXPECT_EQ(view_->Stats().malformedInputs, 1u);

  // Not the page's content type (a form of another site), or too much: nothing is queued.
  const httplib::Result form = client.Post("/input", "key down - a\n", "text/plain");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 415);
  const httplib::Result huge = client.Post("/input", std::string(100 * 1024, 'k'), type.c_str());
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);
  EXPECT_EQ(events_.Size(), 0u);
  // A full queue drops what does not fit; the server goes on.
  std::string many;
  // Forty lines of two events each are 80. The queue was empty before, so it fills to its capacity
  // and the rest must show up as dropped.
  for (int i = 0; i < 40; ++i) many += "key down - x\n";
  ASSERT_TRUE(client.Post("/input", many, type.c_str()));
  EXPECT_EQ(events_.Size(), platform::EventQueue::kCapacity);
  EXPECT_EQ(events_.Dropped(), 80u - platform::EventQueue::kCapacity);
}

TEST_F(LiveViewTest, AtMostEightViewersAtOnce) {
  StartView();
  Publish({0, 0, 160, 96});
  std::atomic<bool> leave{false};
  std::atomic<int> watching{0};
  std::vector<std::thread> viewers;
  for (std::size_t i = 0; i < LiveView::kMaxViewers; ++i) {
    viewers.emplace_back([&, i] {
      // Belongs to one viewer. The callback runs again for later messages while the serial is
      // still 1, and without this flag a viewer would be counted more than once.
      bool counted = false;
      Watch([&](const ScreenCopy& copy, const StreamMessage&) {
        if (!counted && copy.serial == 1) {
          counted = true;
          ++watching;
        }
        // The first viewer leaves as soon as the ninth is refused.
        return leave && i == 0;
      });
    });
  }
  // All places must be taken before the next request, or it would be let in and its GET would not
  // return.
  ASSERT_TRUE(WaitFor([&] { return watching == static_cast<int>(LiveView::kMaxViewers); }));
  httplib::Client client = Client();
  const httplib::Result ninth = client.Get("/stream");
  ASSERT_TRUE(ninth);
  EXPECT_EQ(ninth->status, 503);
  leave = true;
  // The heartbeat finds the viewer gone, and its place is free again.
  viewers[0].join();
  // The client's thread ending does not mean the server has noticed, so the free place is waited
  // for, not assumed.
  ASSERT_TRUE(WaitFor([&] { return view_->Stats().viewers < LiveView::kMaxViewers; }));
  const ScreenCopy late =
      Watch([](const ScreenCopy& copy, const StreamMessage&) { return copy.serial == 1; });
  EXPECT_EQ(late.pixels, PixelsOf(*screen_));
  // Stop ends the streams of the remaining viewers, whose callbacks never ask to leave. Joining
  // their threads first would wait for ever.
  view_->Stop();
  for (std::size_t i = 1; i < viewers.size(); ++i) viewers[i].join();
  // The first eight and the late one make nine; the viewer refused with 503 is not among those
  // served.
  EXPECT_EQ(view_->Stats().viewersServed, LiveView::kMaxViewers + 1);
}

TEST_F(LiveViewTest, AStalledViewerHoldsNothingUpAndThenGetsTheLatestScreen) {
  screen_ = Bitmap::Create(640, 480);
  StartView();
  Publish({0, 0, 640, 480});
  constexpr int kFrames = 60;
  std::atomic<bool> published{false};
  std::atomic<bool> stalled{false};
  std::thread viewer([&] {
    const ScreenCopy copy = Watch([&](const ScreenCopy& seen, const StreamMessage& message) {
      // Waiting inside the callback keeps this client from reading its socket, which is what makes
      // the viewer stall.
      if (!stalled && message.type == 1) {
        // Reads nothing more until the program has published everything: 60 whole screens (70 MiB) go by.
        stalled = true;
        WaitFor([&] { return published.load(); }, 30s);
      }
      // One frame before the loop and 60 in it make 61 the last serial.
      return seen.serial == static_cast<uint64_t>(kFrames) + 1;
    });
    EXPECT_EQ(copy.pixels, PixelsOf(*screen_));
  });
  ASSERT_TRUE(WaitFor([&] { return stalled.load(); }));
  for (int i = 0; i < kFrames; ++i) {
    // Each frame has its own colour and its own place for the white block, so a stale or mixed
    // screen would differ from the last one. The last block, at 590, 413, still lies inside the
    // screen.
    Fill(*screen_, {0, 0, 640, 480}, static_cast<uint32_t>(i) * 0x010203u);
    Fill(*screen_, {i * 10, i * 7, i * 10 + 9, i * 7 + 9}, 0xFFFFFF);
    Publish({0, 0, 640, 480});
  }
  published = true;
  viewer.join();
  // Fewer than the 61 published frames were sent, so the server skipped some instead of queueing
  // them all for the slow viewer.
  EXPECT_LT(view_->Stats().framesSent, static_cast<uint64_t>(kFrames) + 1)
      << "a stalled viewer took every frame";
}

TEST_F(LiveViewTest, StopSendsTheLastFrameAndTheEnd) {
  StartView();
  Publish({0, 0, 160, 96});
  std::atomic<bool> connected{false};
  // This and the copy are written by the viewer's thread and read after it is joined, so they need
  // no lock.
  bool ended = false;
  ScreenCopy copy;
  std::thread viewer([&] {
    copy = Watch([&](const ScreenCopy&, const StreamMessage& message) {
      connected = true;
      // Type 3 is the message that ends a stream.
      ended = message.type == 3;
      return ended;
    });
  });
  ASSERT_TRUE(WaitFor([&] { return connected.load(); }));
  Fill(*screen_, {0, 0, 5, 5}, 0);
  // Published right before Stop, so the viewer may not have it yet. Stop must still deliver it
  // ahead of the end message, or the copy would stay at serial 1.
  Publish({0, 0, 5, 5});
  view_->Stop();
  viewer.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(copy.serial, 2u);
  EXPECT_EQ(copy.pixels, PixelsOf(*screen_));
  // A stopped view no longer counts as a source of events for the queue.
  EXPECT_EQ(events_.Sources(), 0u);
}

TEST_F(LiveViewTest, APortInUseIsAnError) {
  StartView();
  LiveViewOptions same;
  // The port the first view was given, at the same default address, so the two must collide.
  same.port = view_->Port();
  LiveView second(feed_, events_, same);
  try {
    second.Start();
    ADD_FAILURE() << "a second view listens on the same port";
  } catch (const LiveViewError& error) {
    // The message has to name the address and port, so that a user can tell which one is taken.
    EXPECT_NE(std::string(error.what()).find("cannot listen on 127.0.0.1:" + std::to_string(same.port)),
              std::string::npos)
        << error.what();
  }
}

struct ScreenOptionCase {
  const char* text;
  const char* address;  // nullptr: an error
  int port;
};

// An empty text or a port alone means loopback, and port 0 is accepted. 65535 is the highest port
// and 65536 fails. An IPv6 address needs brackets, which are not part of the result, and an
// address without a port is an error.
TEST(ScreenOptionTest, AcceptsPortsAndAddresses) {
  const ScreenOptionCase cases[] = {
      {"", "127.0.0.1", 0},    {"8080", "127.0.0.1", 8080},
      {"0", "127.0.0.1", 0},   {"0.0.0.0:9000", "0.0.0.0", 9000},
      {"[::1]:81", "::1", 81}, {"localhost:65535", "localhost", 65535},
      {"65536", nullptr, 0},   {"http", nullptr, 0},
      {"::1:80", nullptr, 0},  {":80", nullptr, 0},
      {"host:", nullptr, 0},   {"-1", nullptr, 0},
      {"[::1]", nullptr, 0},
  };
  for (const ScreenOptionCase& c : cases) {
    if (c.address == nullptr) {
      EXPECT_THROW(ParseScreenOption(c.text), LiveViewError) << c.text;
      // There is no address to compare in an error case, and a null pointer must not reach the
      // string comparison below.
      continue;
    }
    const LiveViewOptions options = ParseScreenOption(c.text);
    EXPECT_EQ(options.address, c.address) << c.text;
    EXPECT_EQ(options.port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace trailmark::oplrun
