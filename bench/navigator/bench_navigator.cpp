// The navigator (examples/navigator) redrawing its whole screen for each fix, against the same picture drawn
// by plain C++, and its peak memory while it drives across a big map. Run on two cores (the drawing thread
// and the clock that times its frames):
//   taskset -c 2,3 build/bin/bench_navigator
//
// - BM_NavigatorRedraw/zoom_step:Z: the navigator's own OPL, compiled and run by oplrun's machine in this
//   process (bench/navigator/redraw.opl: the navigator with bench_receiver.oph, whose fixes come as fast as
//   it takes them) on the demo map in tiles (examples/maps/prague: 1600 x 1200 pixels, 35 tiles of 256) on
//   an 800 x 480 screen, no viewer, at zoom step Z (1 to 4: 1:4, 1:2, 1:1 the default, 2:1). The scene:
//   10,000 track points criss-crossing the map, 200 waypoints labelled with their comments, the status bar;
//   then 1,400 fixes along the map's diagonal, each added to the track and followed by the view. A fix's
//   time runs from one screen published (gUPDATE) to the next, so it holds a whole pass of the navigator's
//   loop: the events, the fix and its track point, the redraw, composing and publishing the screen. The
//   benchmark's time is the median over the fixes (the first 10 left out); the counters give the mean, the
//   90th percentile and the slowest fix (a view that reaches new tiles loads them). The CPU column is the
//   benchmark's own thread, which only waits.
// - BM_RedrawPeer/zoom_step:Z: the same picture drawn by plain C++ through platform/graphics, on a
//   platform::Screen with the same windows, for the same fixes, timed the same way: the tiles copied
//   (scaled as the graph library scales them), the track's lines and markers, the waypoints' labels and
//   symbols, the position with its arrow and the status bar's texts, formatted for every fix. same_pixels
//   is the share of its last screen that equals the navigator's last screen.
// - BM_NavigatorMemory/map:S/fixes:N: oplrun in a child process drives the navigator N fixes along the
//   diagonal of a map of S x S pixels: the map of 20,000 x 20,000 pixels in tiles of 256 (6,241 tiles,
//   made by mapimport from a raster of one colour into a temporary folder, some 2 s), 48 pixels a fix
//   across the whole of it and a tenth of it; and the demo map (1600 x 1200), 24 pixels a fix. Counters:
//   the child's peak resident memory (ru_maxrss), the distance, the tiles loaded and dropped. The child is
//   started by a fresh copy of this program (--peak-of), so that its figure holds none of this process's
//   pages.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/leave.h"
#include "host/oplrun/machine.h"
#include "host/oplrun/parser.h"
#include "host/oplrun/run_thread.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/font.h"
#include "platform/graphics/frame_feed.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/screen.h"
#include "platform/storage/files.h"

namespace {

namespace fs = std::filesystem;
using namespace trailmark;
using platform::Bitmap;
using platform::GraphicsContext;
using platform::Point;
using platform::Rect;
using platform::Rgb;
using Clock = std::chrono::steady_clock;

const fs::path kSource = TRAILMARK_SOURCE_DIR;
const fs::path kProgram = kSource / "bench/navigator/redraw.opl";
const fs::path kDemoMap = kSource / "examples/maps/prague";
const fs::path kMaps = kSource / "examples/maps";
constexpr int32_t kScreenWidth = 800, kScreenHeight = 480;
// The navigator's status bar; the map window is the rest of the screen.
constexpr int32_t kBarHeight = 40;
constexpr int32_t kViewWidth = kScreenWidth, kViewHeight = kScreenHeight - kBarHeight;
// The first fixes load the tiles of the first view: left out of the figures.
constexpr int kWarmUpFixes = 10;

// A folder of its own under TMPDIR, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        (fs::path(base != nullptr && *base != '\0' ? base : "/tmp") / "trailmark-bench-navigator-XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const fs::path& Path() const noexcept { return path_; }

 private:
  fs::path path_;
};

// A drive of the benchmark's receiver and its scene (bench_receiver.oph has their meaning).
struct Drive {
  int64_t startX = 200, startY = 150;
  double courseDegrees = 126.87;  // along the demo map's diagonal
  int64_t step = 1;
  int fixes = 1400;
  int zoomStep = 3;
  int waypoints = 200;
  int64_t trackPoints = 10000;
  int64_t trackWidth = 1400, trackHeight = 1000;
};

void WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

// navigator.oph and bench.oph for `drive` into `folder`, which comes first on the include path.
void WriteSettings(const fs::path& folder, const Drive& drive) {
  fs::create_directories(folder);
  WriteFile(folder / "navigator.oph",
            "CONST KNavProtocol% = KGpsProtocolGarmin%\n"
            "CONST KNavPort$ = \"COMM::0\"\n"
            "CONST KNavDevice$ = \"the benchmark's receiver\"\n"
            "CONST KNavFixes% = " +
                std::to_string(drive.fixes) +
                "\n"
                "CONST KNavPatience% = 0\n"
                "CONST KNavWaitForViewer% = 0\n"
                "CONST KNavMap$ = \"M:\\map.map\"\n"
                "CONST KNavData$ = \"D:\\\"\n"
                "CONST KNavOut$ = \"C:\\\"\n");
  char course[32];
  std::snprintf(course, sizeof course, "%.4f", drive.courseDegrees);
  WriteFile(folder / "bench.oph",
            "CONST KBenchStartX& = " + std::to_string(drive.startX) +
                "\nCONST KBenchStartY& = " + std::to_string(drive.startY) +
                "\nCONST KBenchCourse = " + course + "\nCONST KBenchStep& = " + std::to_string(drive.step) +
                "\nCONST KBenchZoom% = " + std::to_string(drive.zoomStep) +
                "\nCONST KBenchWaypoints% = " + std::to_string(drive.waypoints) +
                "\nCONST KBenchTrackPoints& = " + std::to_string(drive.trackPoints) +
                "\nCONST KBenchTrackWidth& = " + std::to_string(drive.trackWidth) +
                "\nCONST KBenchTrackHeight& = " + std::to_string(drive.trackHeight) + "\n");
}

std::vector<fs::path> IncludePath(const fs::path& settings) {
  return {settings, kSource / "examples/navigator", kSource / "examples/include"};
}

// The times at which the screen's frames were published, taken on a thread of its own within some 30 µs.
class FrameClock {
 public:
  explicit FrameClock(platform::FrameFeed& feed) : feed_(feed), thread_([this] { Watch(); }) {}
  ~FrameClock() { Stop(); }
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // By serial: when the frame was seen (a frame the clock missed, published together with the next one, has
  // no time).
  const std::map<uint64_t, Clock::time_point>& Frames() const { return frames_; }

 private:
  // Polls the serial of the latest frame: no pixels are read, so the navigator's thread meets nothing but
  // the feed's lock, which it takes anyway.
  void Watch() {
    prctl(PR_SET_TIMERSLACK, 1UL);
    uint64_t last = 0;
    while (true) {
      const bool stopping = stop_;
      const uint64_t serial = feed_.LatestSerial();
      if (serial != last) {
        frames_[serial] = Clock::now();
        last = serial;
      } else if (stopping) {
        return;
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    }
  }

  platform::FrameFeed& feed_;
  std::atomic<bool> stop_{false};
  std::map<uint64_t, Clock::time_point> frames_;
  std::thread thread_;
};

// Each fix's time in milliseconds: fix i is the frame `firstFix + i`, timed from the frame before it.
struct FixTimes {
  std::vector<double> ms;
  int missed = 0;  // fixes without a time: their frame or the one before it was missed
};

FixTimes TimesOfFixes(const std::map<uint64_t, Clock::time_point>& frames, uint64_t firstFix, int fixes) {
  FixTimes times;
  for (int i = kWarmUpFixes; i < fixes; ++i) {
    const auto before = frames.find(firstFix + i - 1), after = frames.find(firstFix + i);
    if (before == frames.end() || after == frames.end()) {
      ++times.missed;
      continue;
    }
    times.ms.push_back(std::chrono::duration<double, std::milli>(after->second - before->second).count());
  }
  return times;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

// The median as the benchmark's time, the rest as counters.
void Report(benchmark::State& state, const FixTimes& times) {
  if (times.ms.empty()) {
    state.SkipWithError("no fix was timed");
    return;
  }
  const double median = Percentile(times.ms, 0.5);
  state.SetIterationTime(median / 1000);
  state.counters["median_ms"] = median;
  state.counters["mean_ms"] = std::accumulate(times.ms.begin(), times.ms.end(), 0.0) / times.ms.size();
  state.counters["p90_ms"] = Percentile(times.ms, 0.9);
  state.counters["max_ms"] = *std::max_element(times.ms.begin(), times.ms.end());
  state.counters["fixes_timed"] = static_cast<double>(times.ms.size());
  state.counters["fixes_missed"] = times.missed;
}

// The numbers the navigator's summary ends with: "N fixes, ...", "Tiles: N loaded, M dropped again."
struct Summary {
  long fixes = -1, tilesLoaded = -1, tilesDropped = -1;
  double metres = -1;
};

Summary ReadSummary(const std::string& output) {
  Summary summary;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    long a = 0, b = 0;
    double metres = 0;
    if (std::sscanf(line.c_str(), "Tiles: %ld loaded, %ld dropped", &a, &b) == 2) {
      summary.tilesLoaded = a;
      summary.tilesDropped = b;
    } else if (std::sscanf(line.c_str(), "%ld fixes, %lf m driven", &a, &metres) == 2) {
      summary.fixes = a;
      summary.metres = metres;
    }
  }
  return summary;
}

std::string ReadAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

// The navigator's last screen of each zoom step, which the peer's last screen is compared with.
std::map<int, std::vector<uint32_t>>& LastScreens() {
  static std::map<int, std::vector<uint32_t>> screens;
  return screens;
}

std::vector<uint32_t> PixelsOf(const Bitmap& bitmap) {
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()));
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) pixels.push_back(bitmap.PixelAt(x, y));
  }
  return pixels;
}

void BM_NavigatorRedraw(benchmark::State& state) {
  Drive drive;
  drive.zoomStep = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TemporaryFolder temporary;
    WriteSettings(temporary.Path() / "settings", drive);
    fs::create_directories(temporary.Path() / "c");
    oplrun::ParseOptions parse;
    parse.includePath = IncludePath(temporary.Path() / "settings");
    std::unique_ptr<oplrun::Program> program;
    try {
      program = oplrun::ParseProgramFile(kProgram, parse);
    } catch (const oplrun::SyntaxError& error) {
      state.SkipWithError(error.Describe().c_str());
      return;
    }
    platform::FileServer files;
    if (files.MapDrive('M', kDemoMap) != 0 || files.MapDrive('D', kMaps) != 0 ||
        files.MapDrive('C', temporary.Path() / "c") != 0) {
      state.SkipWithError("cannot map the drives");
      return;
    }
    // As oplrun sets up a program's screen; no viewer.
    platform::Screen screen({kScreenWidth, kScreenHeight});
    screen.StartFrameClock();
    std::FILE* output = std::tmpfile();
    oplrun::MachineOptions options;
    options.opxPath = {TRAILMARK_OPX_DIR};
    options.output = output;
    options.messages = nullptr;
    options.screen = &screen;
    std::string failure;
    FrameClock clock(screen.Feed());
    oplrun::RunWithLargeStack([&] {
      try {
        oplrun::Machine machine(*program, files, options);
        machine.Run();
      } catch (const oplrun::OplError& error) {
        failure = "OPL error " + std::to_string(error.Code()) + " " + error.Detail() + " in " +
                  (error.Located() ? *error.Procedure() + " line " + std::to_string(error.Line()) : "?");
      } catch (const Leave& leave) {
        failure = "left with " + std::to_string(leave.Code());
      } catch (const std::exception& error) {
        failure = error.what();
      }
    });
    clock.Stop();
    const Summary summary = ReadSummary(ReadAll(output));
    std::fclose(output);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    // The frames: the screens before the drive, one a fix, then the last screen and the one with the
    // summary printed (when the program ends).
    const uint64_t frames = screen.Feed().LatestSerial();
    if (summary.fixes != drive.fixes || frames < static_cast<uint64_t>(drive.fixes) + 3) {
      state.SkipWithError(("the navigator drove " + std::to_string(summary.fixes) + " fixes in " +
                           std::to_string(frames) + " frames")
                              .c_str());
      return;
    }
    Report(state, TimesOfFixes(clock.Frames(), frames - 1 - drive.fixes, drive.fixes));
    state.counters["tiles_loaded"] = static_cast<double>(summary.tilesLoaded);
    LastScreens()[drive.zoomStep] = PixelsOf(screen.Composed());
  }
}
BENCHMARK(BM_NavigatorRedraw)
    ->ArgName("zoom_step")
    ->DenseRange(1, 4)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The peer: the navigator's screen drawn by plain C++ through the graphics layer.
class PeerNavigator {
 public:
  explicit PeerNavigator(const Drive& drive)
      : drive_(drive),
        screen_({kScreenWidth, kScreenHeight}),
        back_(Bitmap::Create(kScreenWidth, kScreenHeight)),
        map_(Bitmap::Create(kViewWidth, kViewHeight)),
        bar_(Bitmap::Create(kScreenWidth, kBarHeight)),
        mapContext_(map_),
        barContext_(bar_) {
    // Window 1 under the others, as oplrun has it, then the map window and the status bar.
    screen_.AddWindow(1, back_, {0, 0}, true);
    screen_.AddWindow(2, map_, {0, 0}, true);
    screen_.AddWindow(3, bar_, {0, kViewHeight}, true);
    screen_.SetRank(2, 1);
    screen_.SetRank(3, 1);
    auto& fonts = platform::FontServer::System();
    labelFont_ = fonts.FindNearest({"Arial", 9 * 20, true});
    barFont_ = fonts.FindNearest({"Arial", 13 * 15, false});
    barBold_ = fonts.FindNearest({"Arial", 13 * 15, true});
    const char* const kSymbols[] = {"house", "church", "summit", "flag", "dot", "water"};
    for (const char* name : kSymbols)
      symbols_.push_back(Bitmap::LoadPng(kMaps / "symbols" / (name + std::string(".png"))));
    // The scene of bench_receiver.oph: the waypoints on their grid (drawn in name order), the old track.
    const int columns = static_cast<int>(std::sqrt(drive.waypoints) * 4 / 3) + 1;
    for (int i = 0; i < drive.waypoints; ++i) {
      waypoints_.push_back({"W" + std::to_string(i),
                            "waypoint " + std::to_string(i),
                            {kMapWidth / 2 + (i - (i / columns) * columns - columns / 2) * 100,
                             kMapHeight / 2 + (i / columns - drive.waypoints / columns / 2) * 100},
                            i % 6});
    }
    std::sort(waypoints_.begin(), waypoints_.end(),
              [](const Waypoint& a, const Waypoint& b) { return a.name < b.name; });
    for (int64_t n = 0; n < drive.trackPoints; ++n) {
      const double t = static_cast<double>(5 * n * 2) * M_PI / static_cast<double>(drive.trackPoints);
      const double u = static_cast<double>(7 * n * 2) * M_PI / static_cast<double>(drive.trackPoints);
      track_.push_back({{kMapWidth / 2 + static_cast<int32_t>(drive.trackWidth / 2 * std::sin(t)),
                         kMapHeight / 2 + static_cast<int32_t>(drive.trackHeight / 2 * std::sin(u + 0.5))},
                        n == 0});
    }
    switch (drive.zoomStep) {
      case 1:
        zoomDen_ = 4;
        break;
      case 2:
        zoomDen_ = 2;
        break;
      case 4:
        zoomNum_ = 2;
        break;
      default:
        break;
    }
  }

  platform::FrameFeed& Feed() noexcept { return screen_.Feed(); }
  const Bitmap& Composed() const noexcept { return screen_.Composed(); }

  void Fix(int fix) {
    const double course = drive_.courseDegrees * M_PI / 180;
    const Point at{
        static_cast<int32_t>(drive_.startX + static_cast<int64_t>(fix * drive_.step * std::sin(course))),
        static_cast<int32_t>(drive_.startY - static_cast<int64_t>(fix * drive_.step * std::cos(course)))};
    if (fix > 1) trip_ += 5.0 * std::hypot(at.x - track_.back().at.x, at.y - track_.back().at.y);
    track_.push_back({at, fix == 1});
    const Point shown = OnScreen(at);
    if (fix == 1 || shown.x < kViewWidth / 4 || shown.x >= kViewWidth * 3 / 4 || shown.y < kViewHeight / 4 ||
        shown.y >= kViewHeight * 3 / 4) {
      // A quarter of the window behind the centre, the road ahead in view.
      const int32_t ahead = std::min(kViewWidth, kViewHeight) / 4;
      originX_ = kViewWidth / 2 - static_cast<int32_t>(ahead * std::sin(course)) - at.x * zoomNum_ / zoomDen_;
      originY_ =
          kViewHeight / 2 + static_cast<int32_t>(ahead * std::cos(course)) - at.y * zoomNum_ / zoomDen_;
    }
    DrawMap(at, course);
    DrawBar(fix, at, course);
    screen_.Update();
  }

 private:
  static constexpr int32_t kMapWidth = 1600, kMapHeight = 1200, kTile = 256;
  struct TrackPoint {
    Point at;
    bool newSegment;
  };
  struct Waypoint {
    std::string name, comment;
    Point at;
    int symbol;
  };

  Point OnScreen(Point at) const {
    return {originX_ + at.x * zoomNum_ / zoomDen_, originY_ + at.y * zoomNum_ / zoomDen_};
  }
  static int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
  static bool Visible(Point at) {
    return at.x >= -100 && at.x < kViewWidth + 100 && at.y >= -50 && at.y < kViewHeight + 50;
  }

  const Bitmap* Tile(int32_t column, int32_t row) {
    auto& tile = tiles_[{column, row}];
    if (!tile)
      tile =
          Bitmap::LoadPng(kDemoMap / "tiles" / (std::to_string(column) + "_" + std::to_string(row) + ".png"));
    return tile.get();
  }

  void DrawMap(Point at, double course) {
    GraphicsContext& context = mapContext_;
    context.SetPenStyle(platform::PenStyle::kNull);
    context.SetBrushStyle(platform::BrushStyle::kSolid);
    context.SetBrushColor({200, 200, 196});
    context.DrawRect({0, 0, kViewWidth, kViewHeight});
    // The tiles in view.
    const int32_t c0 = std::max(0, FloorDiv(FloorDiv((0 - originX_) * zoomDen_, zoomNum_), kTile));
    const int32_t c1 = std::min((kMapWidth + kTile - 1) / kTile - 1,
                                FloorDiv(FloorDiv((kViewWidth - 1 - originX_) * zoomDen_, zoomNum_), kTile));
    const int32_t r0 = std::max(0, FloorDiv(FloorDiv((0 - originY_) * zoomDen_, zoomNum_), kTile));
    const int32_t r1 = std::min((kMapHeight + kTile - 1) / kTile - 1,
                                FloorDiv(FloorDiv((kViewHeight - 1 - originY_) * zoomDen_, zoomNum_), kTile));
    for (int32_t r = r0; r <= r1; ++r) {
      for (int32_t c = c0; c <= c1; ++c) {
        const Bitmap& tile = *Tile(c, r);
        const Point corner = OnScreen({c * kTile, r * kTile});
        if (zoomNum_ == 1 && zoomDen_ == 1) {
          context.BitBlt(corner, tile, {0, 0, tile.Width(), tile.Height()});
        } else {
          context.DrawBitmap({corner.x, corner.y, corner.x + tile.Width() * zoomNum_ / zoomDen_,
                              corner.y + tile.Height() * zoomNum_ / zoomDen_},
                             tile, {0, 0, tile.Width(), tile.Height()});
        }
      }
    }
    // The track: its lines, then a marker on every visible point.
    context.SetPenStyle(platform::PenStyle::kSolid);
    context.SetPenColor(platform::kBlack);
    context.SetPenSize({2, 2});
    for (const TrackPoint& point : track_) {
      if (point.newSegment) {
        context.MoveTo(OnScreen(point.at));
      } else {
        context.DrawLineTo(OnScreen(point.at));
      }
    }
    context.SetPenSize({1, 1});
    context.SetBrushColor(platform::kWhite);
    for (const TrackPoint& point : track_) {
      const Point shown = OnScreen(point.at);
      if (Visible(shown)) context.DrawEllipse(Rect::At({shown.x - 2, shown.y - 2}, {4, 4}));
    }
    // The waypoints: a boxed label above, the symbol over it.
    context.UseFont(labelFont_);
    const int32_t height = labelFont_->HeightInPixels(), descent = labelFont_->DescentInPixels();
    for (const Waypoint& waypoint : waypoints_) {
      const Point shown = OnScreen(waypoint.at);
      if (!Visible(shown)) continue;
      const Bitmap& symbol = *symbols_[static_cast<std::size_t>(waypoint.symbol)];
      context.SetPenColor({32, 32, 32});
      context.SetBrushColor({255, 255, 224});
      const int32_t width = labelFont_->TextWidthInPixels(waypoint.comment);
      const int32_t left = shown.x - width / 2, baseline = shown.y - symbol.Height() / 2 - 2 - descent;
      context.DrawRect({left - 2, baseline - height - 1, left + width + 2, baseline + descent + 1});
      context.DrawText(waypoint.comment, {left, baseline});
      context.BitBlt({shown.x - symbol.Width() / 2, shown.y - symbol.Height() / 2}, symbol);
    }
    context.DiscardFont();
    DrawPosition(OnScreen(at), course);
  }

  // The red disc in a white and a black ring, and the course as an arrow: a shaft of three lines, a head
  // drawn as a fan of lines.
  void DrawPosition(Point at, double course) {
    GraphicsContext& context = mapContext_;
    const double s = std::sin(course), c = std::cos(course);
    const auto round = [](double value) { return static_cast<int32_t>(value + 0.5); };
    const Point tip{at.x + round(30 * s), at.y - round(30 * c)};
    context.SetPenColor({190, 0, 0});
    context.SetPenSize({1, 1});
    context.SetPenStyle(platform::PenStyle::kSolid);
    for (int i = -1; i <= 1; ++i) {
      context.MoveTo({at.x + round(9 * s + i * c), at.y - round(9 * c - i * s)});
      context.DrawLineTo({at.x + round(20 * s + i * c), at.y - round(20 * c - i * s)});
    }
    for (int i = -16; i <= 16; ++i) {
      context.MoveTo(tip);
      context.DrawLineTo({round(at.x + 18 * s + i * c / 2), round(at.y - 18 * c + i * s / 2)});
    }
    const auto circle = [&](int32_t radius, Rgb colour, bool fill) {
      context.SetPenColor(colour);
      context.SetBrushColor(colour);
      context.SetBrushStyle(fill ? platform::BrushStyle::kSolid : platform::BrushStyle::kNull);
      context.DrawEllipse({at.x - radius, at.y - radius, at.x + radius + 1, at.y + radius + 1});
    };
    circle(8, platform::kBlack, false);
    circle(7, platform::kWhite, true);
    circle(5, {220, 0, 0}, true);
  }

  void Text(std::string_view text, Point at, Rgb colour, bool bold = false) {
    barContext_.UseFont(bold ? barBold_ : barFont_);
    barContext_.SetPenColor(colour);
    barContext_.DrawText(text, at);
  }

  // The status bar's two lines, every text formatted anew.
  void DrawBar(int fix, Point at, double course) {
    GraphicsContext& context = barContext_;
    context.SetPenStyle(platform::PenStyle::kNull);
    context.SetBrushStyle(platform::BrushStyle::kSolid);
    context.SetBrushColor({28, 32, 40});
    context.DrawRect({0, 0, kScreenWidth, kBarHeight});
    context.SetPenStyle(platform::PenStyle::kSolid);
    const Rgb light{235, 235, 235};
    const int seconds = 9 * 3600 + fix;
    char text[128];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d UTC", seconds / 3600, seconds / 60 % 60, seconds % 60);
    Text(text, {8, 16}, light);
    Text("3D", {100, 16}, {120, 230, 120}, true);
    std::snprintf(text, sizeof text, "%.0f N  %.0f E  S-1942 CZ", 5552000.0 - at.y * 5.0,
                  3452000.0 + at.x * 5.0);
    Text(text, {160, 16}, light);
    std::snprintf(text, sizeof text,
                  "%.5f\xB0N  %.5f\xB0"
                  "E  WGS 84",
                  50.0920 - at.y * 4.5e-5, 14.3385 + at.x * 7.0e-5);
    Text(text, {470, 16}, light);
    Text("108.0 km/h", {8, 34}, light);
    std::snprintf(text, sizeof text, "%d\xB0", static_cast<int>(course * 180 / M_PI + 0.5));
    Text(text, {100, 34}, light);
    if (trip_ < 1000) {
      std::snprintf(text, sizeof text, "trip %.0f m", trip_);
    } else {
      std::snprintf(text, sizeof text, "trip %.2f km", trip_ / 1000);
    }
    Text(text, {160, 34}, light);
    std::snprintf(text, sizeof text, "%d:%d  following  REC  H help", zoomNum_, zoomDen_);
    Text(text, {kScreenWidth - 8 - barFont_->TextWidthInPixels(text), 34}, light);
    context.DiscardFont();
  }

  Drive drive_;
  platform::Screen screen_;
  std::shared_ptr<Bitmap> back_, map_, bar_;
  GraphicsContext mapContext_, barContext_;
  std::shared_ptr<const platform::Font> labelFont_, barFont_, barBold_;
  std::vector<std::shared_ptr<Bitmap>> symbols_;
  std::map<std::pair<int32_t, int32_t>, std::shared_ptr<Bitmap>> tiles_;
  std::vector<Waypoint> waypoints_;
  std::vector<TrackPoint> track_;
  int32_t zoomNum_ = 1, zoomDen_ = 1, originX_ = 0, originY_ = 0;
  double trip_ = 0;
};

void BM_RedrawPeer(benchmark::State& state) {
  Drive drive;
  drive.zoomStep = static_cast<int>(state.range(0));
  for (auto _ : state) {
    PeerNavigator peer(drive);
    FrameClock clock(peer.Feed());
    for (int fix = 1; fix <= drive.fixes; ++fix) peer.Fix(fix);
    clock.Stop();
    Report(state, TimesOfFixes(clock.Frames(), 1, drive.fixes));
    // How much of the navigator's last screen the peer's is, pixel for pixel (when both ran).
    const auto navigator = LastScreens().find(drive.zoomStep);
    if (navigator != LastScreens().end()) {
      const std::vector<uint32_t> pixels = PixelsOf(peer.Composed());
      std::size_t same = 0;
      for (std::size_t i = 0; i < pixels.size() && i < navigator->second.size(); ++i)
        same += pixels[i] == navigator->second[i] ? 1 : 0;
      state.counters["same_pixels"] = static_cast<double>(same) / static_cast<double>(pixels.size());
    }
  }
}
BENCHMARK(BM_RedrawPeer)
    ->ArgName("zoom_step")
    ->DenseRange(1, 4)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

struct Measured {
  double seconds = 0;
  double peakMiB = 0;
  std::string output;
};

// Runs `command` in a child of a fresh copy of this program (--peak-of), its standard output into `output`:
// its wall time and its peak resident memory. A child forked from this process would start with this
// process's pages, and its peak would hold them.
Measured RunMeasured(const std::vector<std::string>& command, const fs::path& output) {
  std::vector<std::string> words = {"/proc/self/exe", "--peak-of", output.string()};
  words.insert(words.end(), command.begin(), command.end());
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe[1], STDOUT_FILENO);
    execv(arguments[0], arguments.data());
    _exit(127);
  }
  close(pipe[1]);
  if (child < 0) throw std::runtime_error("cannot start " + command[0]);
  std::string report;
  char buffer[256];
  ssize_t got = 0;
  while ((got = read(pipe[0], buffer, sizeof buffer)) > 0)
    report.append(buffer, static_cast<std::size_t>(got));
  close(pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const auto end = Clock::now();
  long peakKiB = 0;
  int childStatus = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(report.c_str(), "%d %ld", &childStatus, &peakKiB) != 2 || childStatus != 0) {
    throw std::runtime_error(command[0] + " failed (" + report + ")");
  }
  std::ifstream in(output, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return {std::chrono::duration<double>(end - start).count(), peakKiB / 1024.0, text.str()};
}

// --peak-of OUTPUT COMMAND...: runs COMMAND with its standard output into OUTPUT and prints its exit status
// (-1 for a signal) and its peak resident memory in KiB.
int PeakOf(int argc, char** argv) {
  if (argc < 4) return 2;
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    close(out);
    execv(argv[3], argv + 3);
    _exit(127);
  }
  if (child < 0) return 1;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 1;
  std::printf("%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
  return 0;
}

constexpr int kBigSide = 20000;

// The big map: a raster of kBigSide pixels of one colour on UTM 33N, 5 m a pixel (a GDAL virtual raster: a
// palette band without sources), made into a map folder by mapimport. Made once a run, in a temporary
// folder.
class BigMap {
 public:
  BigMap() {
    const fs::path raster = folder_.Path() / "flat.vrt";
    const std::string side = std::to_string(kBigSide);
    WriteFile(raster,
              "<VRTDataset rasterXSize=\"" + side + "\" rasterYSize=\"" + side +
                  "\">\n"
                  "  <SRS>EPSG:32633</SRS>\n"
                  "  <GeoTransform>400000, 5, 0, 5600000, 0, -5</GeoTransform>\n"
                  "  <VRTRasterBand dataType=\"Byte\" band=\"1\">\n"
                  "    <ColorInterp>Palette</ColorInterp>\n"
                  "    <ColorTable><Entry c1=\"238\" c2=\"232\" c3=\"213\" c4=\"255\"/></ColorTable>\n"
                  "  </VRTRasterBand>\n"
                  "</VRTDataset>\n");
    RunMeasured({std::string(TRAILMARK_BIN_DIR) + "/mapimport", raster.string(), Map().string()},
                folder_.Path() / "mapimport.out");
  }
  fs::path Map() const { return folder_.Path() / "map"; }

 private:
  TemporaryFolder folder_;
};

const BigMap& TheBigMap() {
  static const BigMap map;
  return map;
}

void BM_NavigatorMemory(benchmark::State& state) {
  const bool big = state.range(0) == kBigSide;
  Drive drive;
  if (big) {
    // Along the diagonal, 48 pixels a fix.
    drive.startX = 200;
    drive.startY = 200;
    drive.courseDegrees = 135;
    drive.step = 48;
  } else {
    drive.step = 24;
  }
  drive.fixes = static_cast<int>(state.range(1));
  fs::path map = kDemoMap;
  if (big) {
#if defined(TRAILMARK_BENCH_MAPIMPORT)
    try {
      map = TheBigMap().Map();
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
#else
    state.SkipWithError("the big map needs mapimport, which is not built here (it needs GDAL)");
    return;
#endif
  }
  for (auto _ : state) {
    TemporaryFolder temporary;
    WriteSettings(temporary.Path() / "settings", drive);
    fs::create_directories(temporary.Path() / "c");
    std::vector<std::string> command = {std::string(TRAILMARK_BIN_DIR) + "/oplrun",
                                        "--screen-size",
                                        std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight),
                                        "--drive",
                                        "M=" + map.string(),
                                        "--drive",
                                        "D=" + kMaps.string(),
                                        "--drive",
                                        "C=" + (temporary.Path() / "c").string()};
    for (const fs::path& folder : IncludePath(temporary.Path() / "settings")) {
      command.push_back("--include-path");
      command.push_back(folder.string());
    }
    command.push_back(kProgram.string());
    Measured measured;
    try {
      measured = RunMeasured(command, temporary.Path() / "stdout.txt");
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
    const Summary summary = ReadSummary(measured.output);
    if (summary.fixes != drive.fixes) {
      state.SkipWithError(("the navigator drove " + std::to_string(summary.fixes) + " fixes").c_str());
      return;
    }
    state.SetIterationTime(measured.seconds);
    state.counters["peak_MiB"] = measured.peakMiB;
    state.counters["km"] = summary.metres / 1000;
    state.counters["tiles_loaded"] = static_cast<double>(summary.tilesLoaded);
    state.counters["tiles_dropped"] = static_cast<double>(summary.tilesDropped);
  }
}
// The big map's diagonal, the whole of it and a tenth; and the demo map's, most of it.
BENCHMARK(BM_NavigatorMemory)
    ->ArgNames({"map", "fixes"})
    ->Args({20000, 57})
    ->Args({20000, 570})
    ->Args({1600, 40})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--peak-of") == 0) return PeakOf(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
