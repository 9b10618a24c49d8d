// A stand-in program for the browser tests and the key-to-pixels measurement: it serves a screen of its own
// through the live view (and plays --keys scripts into it), publishes what its commands draw, and prints
// every event it takes.
//
//   live_view_driver [--screen [ADDR:]PORT] [--keys TEXT] [--size WxH] [--echo-keys]
//
// First line on standard output: "url PAGE-ADDRESS". Commands on standard input, one a line, each answered
// by a line beginning "ok" (or "error"):
//
//   fill L T R B RRGGBB   fills the rectangle and publishes it as the changed region
//   pattern SEED          covers the screen with blocks of colour (from SEED) and publishes it whole
//   load FILE [X Y]       draws a PNG with its top left at (X, Y), default (0, 0), and publishes it whole
//   resize W H            a new, white screen of that size, published whole
//   dump FILE             writes the screen's pixels to FILE: red, green, blue, 255 each, rows top to bottom
//   serial                "ok serial N": the latest frame's serial
//   stats                 "ok stats viewers=N served=N frames=N refused=N malformed=N dropped=N"
//   burst N               publishes N whole screens as fast as it can: "ok burst N MICROSECONDS"
//   quit
//
// Events: "event key CODE SCAN MODIFIERS REPEATS TIME", "event keydown ...", "event keyup ...",
// "event pointer ACTION X Y MODIFIERS TIME", "event foreground TIME". With --echo-keys each key event also
// fills the next block of the top row in a colour of its code and publishes it, as a program that redraws on
// each key.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "host/oplrun/key_script.h"
#include "host/oplrun/live_view.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/events.h"
#include "platform/graphics/frame_feed.h"

namespace {

using namespace trailmark;
using namespace std::chrono_literals;

std::mutex outputMutex;

void Say(const std::string& line) {
  std::lock_guard lock(outputMutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class Screen {
 public:
  explicit Screen(platform::Size size) : bitmap_(platform::Bitmap::Create(size.width, size.height)) {}

  void Fill(const platform::Rect& rect, uint32_t rgb, bool publish = true) {
    std::lock_guard lock(mutex_);
    platform::GraphicsContext context(bitmap_);
    context.SetPenStyle(platform::PenStyle::kNull);
    context.SetBrushStyle(platform::BrushStyle::kSolid);
    context.SetBrushColor(platform::Rgb::FromPacked(rgb));
    context.DrawRect(rect);
    if (publish) feed.Publish(*bitmap_, rect);
  }
  void Pattern(uint32_t seed) {
    std::mt19937 random(seed);
    const platform::Size size = SizeNow();
    for (int y = 0; y < size.height; y += 8) {
      for (int x = 0; x < size.width; x += 8) Fill({x, y, x + 8, y + 8}, random() & 0xFFFFFF, false);
    }
    PublishWhole();
  }
  void Load(const std::string& file, platform::Point at) {
    auto picture = platform::Bitmap::LoadPng(file);
    std::lock_guard lock(mutex_);
    platform::GraphicsContext context(bitmap_);
    context.BitBlt(at, *picture);
    feed.Publish(*bitmap_, {0, 0, bitmap_->Width(), bitmap_->Height()});
  }
  void Resize(platform::Size size) {
    std::lock_guard lock(mutex_);
    bitmap_ = platform::Bitmap::Create(size.width, size.height);
    feed.Publish(*bitmap_, {0, 0, size.width, size.height});
  }
  void PublishWhole() {
    std::lock_guard lock(mutex_);
    feed.Publish(*bitmap_, {0, 0, bitmap_->Width(), bitmap_->Height()});
  }
  bool Dump(const std::string& file) {
    std::lock_guard lock(mutex_);
    std::ofstream out(file, std::ios::binary);
    for (int y = 0; y < bitmap_->Height(); ++y) {
      for (int x = 0; x < bitmap_->Width(); ++x) {
        const uint32_t pixel = bitmap_->PixelAt(x, y);
        const char rgba[4] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                              static_cast<char>(pixel), static_cast<char>(255)};
        out.write(rgba, 4);
      }
    }
    return static_cast<bool>(out);
  }
  platform::Size SizeNow() {
    std::lock_guard lock(mutex_);
    return {bitmap_->Width(), bitmap_->Height()};
  }

  platform::FrameFeed feed;

 private:
  std::mutex mutex_;
  std::shared_ptr<platform::Bitmap> bitmap_;
};

const char* KindName(platform::EventKind kind) {
  switch (kind) {
    case platform::EventKind::kKey:
      return "key";
    case platform::EventKind::kKeyDown:
      return "keydown";
    case platform::EventKind::kKeyUp:
      return "keyup";
    case platform::EventKind::kPointer:
      return "pointer";
    case platform::EventKind::kForeground:
      return "foreground";
    case platform::EventKind::kBackground:
      return "background";
  }
  return "?";
}

std::string Describe(const platform::Event& event) {
  std::ostringstream line;
  line << "event " << KindName(event.kind);
  if (event.kind == platform::EventKind::kPointer) {
    const char* action = event.action == platform::PointerAction::kDown ? "down"
                         : event.action == platform::PointerAction::kUp ? "up"
                                                                        : "drag";
    line << ' ' << action << ' ' << event.screenX << ' ' << event.screenY << ' ' << event.modifiers;
  } else if (event.kind != platform::EventKind::kForeground &&
             event.kind != platform::EventKind::kBackground) {
    line << ' ' << event.code << ' ' << event.scanCode << ' ' << event.modifiers << ' ' << event.repeats;
  }
  line << ' ' << event.timeStamp;
  return line.str();
}

int Usage(const std::string& message) {
  std::fprintf(stderr,
               "live_view_driver: %s\nusage: live_view_driver [--screen [ADDR:]PORT] [--keys TEXT] "
               "[--size WxH] [--echo-keys]\n",
               message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<oplrun::LiveViewOptions> screenOptions;
  std::optional<std::string> keys;
  platform::Size size{320, 240};
  bool echoKeys = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc && argv[i + 1][0] != '-';
    try {
      if (argument == "--help") {
        Usage("a test program for the live view");
        return 0;
      } else if (argument == "--screen") {
        screenOptions = oplrun::ParseScreenOption(hasValue ? argv[++i] : "");
      } else if (argument == "--keys" && i + 1 < argc) {
        keys = argv[++i];
      } else if (argument == "--size" && hasValue) {
        if (std::sscanf(argv[++i], "%dx%d", &size.width, &size.height) != 2) return Usage("--size WxH");
      } else if (argument == "--echo-keys") {
        echoKeys = true;
      } else {
        return Usage("unknown option " + argument);
      }
    } catch (const std::exception& error) {
      return Usage(error.what());
    }
  }
  Screen screen(size);
  platform::EventQueue events;
  screen.Pattern(0);
  std::optional<oplrun::LiveView> view;
  std::optional<oplrun::KeyScriptPlayer> player;
  try {
    if (screenOptions) {
      view.emplace(screen.feed, events, *screenOptions);
      view->Start();
      Say("url " + view->PageAddress());
    } else {
      Say("url none");
    }
    if (keys) {
      player.emplace(oplrun::ParseKeyScript(*keys), events);
      player->Start();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "live_view_driver: %s\n", error.what());
    return 2;
  }

  std::atomic<bool> quit{false};
  std::thread program([&] {
    int echoed = 0;
    while (!quit) {
      const std::optional<platform::Event> event = events.Take(50ms);
      if (!event) continue;
      Say(Describe(*event));
      if (echoKeys && event->kind == platform::EventKind::kKey) {
        const platform::Size now = screen.SizeNow();
        const int x = (echoed++ * 16) % std::max(16, now.width - 16);
        screen.Fill({x, 0, x + 16, 16}, static_cast<uint32_t>(event->code) * 0x9E3779u & 0xFFFFFF);
      }
    }
  });

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    try {
      if (command == "fill") {
        platform::Rect rect;
        std::string colour;
        words >> rect.left >> rect.top >> rect.right >> rect.bottom >> colour;
        screen.Fill(rect, static_cast<uint32_t>(std::stoul(colour, nullptr, 16)));
        Say("ok fill");
      } else if (command == "pattern") {
        uint32_t seed = 0;
        words >> seed;
        screen.Pattern(seed);
        Say("ok pattern");
      } else if (command == "load") {
        std::string file;
        platform::Point at;
        words >> file >> at.x >> at.y;
        screen.Load(file, at);
        Say("ok load");
      } else if (command == "resize") {
        platform::Size newSize;
        words >> newSize.width >> newSize.height;
        screen.Resize(newSize);
        Say("ok resize");
      } else if (command == "dump") {
        std::string file;
        words >> file;
        Say(screen.Dump(file) ? "ok dump" : "error dump");
      } else if (command == "serial") {
        Say("ok serial " + std::to_string(screen.feed.LatestSerial()));
      } else if (command == "stats") {
        const oplrun::LiveView::Statistics stats = view ? view->Stats() : oplrun::LiveView::Statistics{};
        Say("ok stats viewers=" + std::to_string(stats.viewers) +
            " served=" + std::to_string(stats.viewersServed) + " frames=" + std::to_string(stats.framesSent) +
            " refused=" + std::to_string(stats.refusedRequests) + " malformed=" +
            std::to_string(stats.malformedInputs) + " dropped=" + std::to_string(events.Dropped()));
      } else if (command == "burst") {
        int count = 0;
        words >> count;
        const platform::Size now = screen.SizeNow();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
          screen.Fill({0, 0, now.width, now.height}, static_cast<uint32_t>(i) * 0x050301u & 0xFFFFFF, false);
          screen.PublishWhole();
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        Say("ok burst " + std::to_string(count) + " " + std::to_string(elapsed.count()));
      } else if (command == "quit") {
        break;
      } else if (!command.empty()) {
        Say("error unknown command " + command);
      }
    } catch (const std::exception& error) {
      Say(std::string("error ") + error.what());
    }
  }
  quit = true;
  program.join();
  player.reset();
  if (view) view->Stop();
  return 0;
}
