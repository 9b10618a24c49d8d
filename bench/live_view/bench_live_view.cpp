// The live view's cost to the program and its latency, each against its peer in the same run. Run:
//   build/bin/bench_live_view --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
//
// - BM_PublishToViewer: from publishing a whole 640 x 480 change to the whole frame received by a viewer on
//   loopback (through the server's thread, the HTTP stream and the client's reading). Peer:
//   BM_FrameOverPlainSocket, the same bytes handed by a woken thread to a plain loopback TCP connection.
// - BM_PublishingLoop/0 and /1: the program's drawing loop (a 160 x 120 piece of the screen redrawn and
//   published each pass) with no viewer and with one stalled viewer (connected, reading nothing).
// - BM_UpdateToViewer: from gUPDATE of a whole 640 x 480 change of a window (the screen composing the
//   changed region from its windows and publishing it) to the whole frame received by a viewer. Peer:
//   BM_PublishToViewer.
// - BM_OplDrawingLoop/0 and /1: an OPL program's drawing loop on the screen of oplrun (gAT, gFILL of a
//   160 x 120 piece and gUPDATE each pass, interpreted), with no viewer and with one stalled viewer.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/oplrun/live_view.h"
#include "host/oplrun/machine.h"
#include "host/oplrun/parser.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/screen.h"
#include "platform/storage/files.h"
#include "tests/live_view/frame_stream.h"

namespace {

using namespace trailmark;
using namespace std::chrono_literals;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void Fill(const std::shared_ptr<platform::Bitmap>& bitmap, const platform::Rect& rect, uint32_t rgb) {
  platform::GraphicsContext context(bitmap);
  context.SetPenStyle(platform::PenStyle::kNull);
  context.SetBrushStyle(platform::BrushStyle::kSolid);
  context.SetBrushColor(platform::Rgb::FromPacked(rgb));
  context.DrawRect(rect);
}

// A viewer on its own thread that records the serial of each whole frame it receives.
class Viewer {
 public:
  Viewer(int port, bool stalled) : client_("127.0.0.1", port) {
    client_.set_read_timeout(60, 0);
    thread_ = std::thread([this, stalled] {
      testing::FrameStreamReader reader([this](const testing::StreamMessage& message) {
        if (message.type == 1) {
          std::lock_guard lock(mutex_);
          serial_ = message.serial;
          received_.notify_all();
        }
        return !leave_;
      });
      client_.Get("/stream", [&](const char* data, std::size_t size) {
        if (stalled) {
          // Takes the first bytes, then nothing until the benchmark ends.
          std::unique_lock lock(mutex_);
          connected_ = true;
          received_.notify_all();
          received_.wait(lock, [this] { return leave_.load(); });
          return false;
        }
        return reader.Feed(data, size);
      });
    });
  }
  ~Viewer() {
    {
      std::lock_guard lock(mutex_);
      leave_ = true;
    }
    received_.notify_all();
    client_.stop();
    thread_.join();
  }
  void WaitFor(uint64_t serial) {
    std::unique_lock lock(mutex_);
    received_.wait(lock, [&] { return serial_ >= serial; });
  }
  void WaitConnected() {
    std::unique_lock lock(mutex_);
    received_.wait(lock, [&] { return connected_; });
  }

 private:
  httplib::Client client_;
  std::mutex mutex_;
  std::condition_variable received_;
  uint64_t serial_ = 0;
  bool connected_ = false;
  std::atomic<bool> leave_{false};
  std::thread thread_;
};

void BM_PublishToViewer(benchmark::State& state) {
  platform::FrameFeed feed;
  platform::EventQueue events;
  oplrun::LiveView view(feed, events);
  view.Start();
  auto screen = platform::Bitmap::Create(kWidth, kHeight);
  feed.Publish(*screen, {0, 0, kWidth, kHeight});
  {
    Viewer viewer(view.Port(), false);
    viewer.WaitFor(1);
    uint32_t colour = 0;
    for (auto _ : state) {
      Fill(screen, {0, 0, kWidth, kHeight}, colour += 0x010101);
      const auto start = std::chrono::steady_clock::now();
      feed.Publish(*screen, {0, 0, kWidth, kHeight});
      viewer.WaitFor(feed.LatestSerial());
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  view.Stop();
  state.SetBytesProcessed(state.iterations() * (40 + kWidth * kHeight * 4));
}
BENCHMARK(BM_PublishToViewer)->UseManualTime()->Unit(benchmark::kMillisecond);

// Publishing alone, no viewer: a whole 640 x 480 change of a 16M-colour screen copied into the feed. Peer:
// BM_CopyOfTheSamePixels, a plain copy of the same bytes.
void BM_PublishIntoTheFeed(benchmark::State& state) {
  platform::FrameFeed feed;
  auto screen = platform::Bitmap::Create(kWidth, kHeight);
  Fill(screen, {0, 0, kWidth, kHeight}, 0x336699);
  for (auto _ : state) feed.Publish(*screen, {0, 0, kWidth, kHeight});
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_PublishIntoTheFeed)->Unit(benchmark::kMicrosecond);

void BM_CopyOfTheSamePixels(benchmark::State& state) {
  auto screen = platform::Bitmap::Create(kWidth, kHeight);
  Fill(screen, {0, 0, kWidth, kHeight}, 0x336699);
  std::vector<uint32_t> copy(static_cast<std::size_t>(kWidth) * kHeight);
  cairo_surface_flush(screen->Surface());
  const unsigned char* pixels = cairo_image_surface_get_data(screen->Surface());
  const int stride = cairo_image_surface_get_stride(screen->Surface());
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(copy.data() + static_cast<std::size_t>(y) * kWidth,
                  pixels + static_cast<std::ptrdiff_t>(y) * stride, kWidth * sizeof(uint32_t));
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_CopyOfTheSamePixels)->Unit(benchmark::kMicrosecond);

void BM_FrameOverPlainSocket(benchmark::State& state) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int reader = socket(AF_INET, SOCK_STREAM, 0);
  connect(reader, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int writer = accept(listener, nullptr, nullptr);
  const int yes = 1;
  setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  const std::size_t frameBytes = 40 + kWidth * kHeight * 4;
  std::vector<char> frame(frameBytes, 'x');
  std::vector<char> received(64 * 1024);
  std::mutex mutex;
  std::condition_variable wake;
  uint64_t requested = 0;
  bool quit = false;
  std::thread sender([&] {
    uint64_t sent = 0;
    while (true) {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return quit || requested > sent; });
      if (quit) return;
      sent = requested;
      lock.unlock();
      for (std::size_t at = 0; at < frameBytes;)
        at += static_cast<std::size_t>(write(writer, frame.data() + at, frameBytes - at));
    }
  });
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(mutex);
      ++requested;
    }
    wake.notify_one();
    for (std::size_t got = 0; got < frameBytes;)
      got += static_cast<std::size_t>(read(reader, received.data(), received.size()));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  {
    std::lock_guard lock(mutex);
    quit = true;
  }
  wake.notify_one();
  sender.join();
  close(writer);
  close(reader);
  close(listener);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frameBytes));
}
BENCHMARK(BM_FrameOverPlainSocket)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PublishingLoop(benchmark::State& state) {
  platform::FrameFeed feed;
  platform::EventQueue events;
  oplrun::LiveViewOptions options;
  // The stalled viewer stays connected for the whole run (by default it is let go after 2 s).
  options.writeTimeout = 600s;
  oplrun::LiveView view(feed, events, options);
  view.Start();
  auto screen = platform::Bitmap::Create(kWidth, kHeight);
  feed.Publish(*screen, {0, 0, kWidth, kHeight});
  std::optional<Viewer> stalled;
  if (state.range(0) == 1) {
    stalled.emplace(view.Port(), true);
    stalled->WaitConnected();
    // Whole screens until the connection's buffers are full and the viewer's thread waits in its write.
    for (int i = 0; i < 64; ++i) feed.Publish(*screen, {0, 0, kWidth, kHeight});
  }
  const uint64_t framesBefore = view.Stats().framesSent;
  int pass = 0;
  for (auto _ : state) {
    const int x = (pass * 37) % (kWidth - 160), y = (pass * 23) % (kHeight - 120);
    const platform::Rect change{x, y, x + 160, y + 120};
    Fill(screen, change, static_cast<uint32_t>(++pass) * 0x9E3779u & 0xFFFFFF);
    feed.Publish(*screen, change);
  }
  state.counters["viewers"] = static_cast<double>(view.Stats().viewers);
  // Frames the stalled viewer's thread finished writing while the loop ran: none, when it is stalled.
  state.counters["frames_sent"] = static_cast<double>(view.Stats().framesSent - framesBefore);
  stalled.reset();
  view.Stop();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishingLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_UpdateToViewer(benchmark::State& state) {
  platform::Screen screen({kWidth, kHeight});
  oplrun::LiveView view(screen.Feed(), screen.Events());
  view.Start();
  auto window = platform::Bitmap::Create(kWidth, kHeight);
  screen.AddWindow(1, window, {0, 0}, true);
  screen.Update();
  {
    Viewer viewer(view.Port(), false);
    viewer.WaitFor(1);
    uint32_t colour = 0;
    for (auto _ : state) {
      Fill(window, {0, 0, kWidth, kHeight}, colour += 0x010101);
      const auto start = std::chrono::steady_clock::now();
      screen.Update();
      viewer.WaitFor(screen.Feed().LatestSerial());
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  view.Stop();
}
BENCHMARK(BM_UpdateToViewer)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OplDrawingLoop(benchmark::State& state) {
  constexpr int kPasses = 200;
  const std::unique_ptr<oplrun::Program> program = oplrun::ParseProgramText(
      "PROC main:\n"
      "  LOCAL i%\n"
      "  gUPDATE OFF\n"
      "  WHILE i% < " +
          std::to_string(kPasses) +
          "\n"
          "    gAT (i% * 37) - (i% * 37 / 480) * 480, (i% * 23) - (i% * 23 / 360) * 360\n"
          "    gCOLOR i%, 255 - i%, 128\n"
          "    gFILL 160, 120, 0\n"
          "    gUPDATE\n"
          "    i% = i% + 1\n"
          "  ENDWH\n"
          "ENDP\n",
      "loop.opl", oplrun::ParseOptions{});
  platform::Screen screen({kWidth, kHeight});
  oplrun::LiveViewOptions options;
  options.writeTimeout = 600s;
  oplrun::LiveView view(screen.Feed(), screen.Events(), options);
  view.Start();
  screen.Update();
  std::optional<Viewer> stalled;
  platform::FileServer files;
  oplrun::MachineOptions machineOptions;
  machineOptions.output = nullptr;
  machineOptions.messages = nullptr;
  machineOptions.screen = &screen;
  if (state.range(0) == 1) {
    stalled.emplace(view.Port(), true);
    stalled->WaitConnected();
    // Whole screens until the connection's buffers are full and the viewer's thread waits in its write.
    auto full = platform::Bitmap::Create(kWidth, kHeight);
    for (int i = 0; i < 64; ++i) screen.Feed().Publish(*full, {0, 0, kWidth, kHeight});
  }
  const uint64_t framesBefore = view.Stats().framesSent;
  for (auto _ : state) {
    oplrun::Machine machine(*program, files, machineOptions);
    machine.Run();
  }
  state.counters["frames_sent"] = static_cast<double>(view.Stats().framesSent - framesBefore);
  stalled.reset();
  view.Stop();
  state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_OplDrawingLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
