// MapDrawTrack and MapDrawWaypoints of graph.opx, called through the host as an OPL program calls them,
// against the same drawing with Cairo directly, and through the graphics layer alone, in the same run. Run:
//   build/bin/bench_graph_drawing --benchmark_min_warmup_time=0.5 --benchmark_repetitions=5
// The scene (a 100,000-point track and 10,000 waypoints on a 1024 x 768 target) and the peers are those of
// bench_platform_graphics (bench/platform_graphics/map_scene.h). Every point's pixel is in its cache for the
// current map, as after the program has placed it; the view is unscaled. Before timing, the track drawn by
// graph.opx is compared pixel for pixel with the layer's drawing of the scene, so both measure one picture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/platform_graphics/map_scene.h"
#include "graph/graph_library.h"
#include "host/core/host_session.h"

namespace {

using namespace trailmark;
using namespace trailmark::bench;

constexpr int32_t kMapKey = 1;

// graph.opx with the scene in its lists, drawing into a drawable of the host.
class GraphScreen {
 public:
  GraphScreen() : target_(NewTarget()) {
    SetTarget(target_);
    session_.Push(kMapKey).Push(int32_t{1}).Push(int32_t{1}).Push(int32_t{0}).Push(int32_t{0});
    Call("MapSetView");
  }

  // A new white drawable the size of the scene.
  int16_t NewTarget() {
    return static_cast<int16_t>(session_.Bitmaps().Add(Bitmap::Create(kWidth, kHeight)));
  }
  const Bitmap& Target() { return *session_.Bitmaps().Get(target_); }
  void SetTarget(int16_t id) {
    session_.Push(id);
    Call("MapSetTarget");
  }

  // The track with its pixels, and the track style of the scene: 10 points, thinned (label mode 2), H:MM:SS.
  void AddTrack() {
    for (const ScenePoint& point : TheTrack()) {
      session_.Push(50.0).Push(14.0).Push(point.time).Push(static_cast<int16_t>(point.newSegment ? -1 : 0));
      Call("MapAddTrackPoint%");
    }
    const uint32_t lat = session_.DeclareFloat(), lon = session_.DeclareFloat();
    session_.Push(int16_t{0});
    Call("MapRewindTrack");
    for (const ScenePoint& point : TheTrack()) {
      session_.PushRef(host::ValueKind::kFloat, lat).PushRef(host::ValueKind::kFloat, lon);
      Call("MapNextTrackPoint%");
      session_.Push(point.at.x).Push(point.at.y);
      Call("MapSetTrackPointPixel");
    }
    session_.Push(int16_t{10}).Push(int16_t{0}).Push(int16_t{2}).Push(int16_t{1});
    PushColours();
    Call("MapTrackStyle");
  }

  // The waypoints with their pixels and the scene's symbol in slot 0 for all (symbol mode 1), labelled with
  // their names in 10 points.
  void AddWaypoints() {
    const int16_t symbol = static_cast<int16_t>(session_.Bitmaps().Add(Symbol()));
    session_.Push(int16_t{1}).Push(symbol);
    Call("MapLoadSymbol");
    for (const SceneWaypoint& waypoint : TheWaypoints()) {
      session_.Push(std::string_view(waypoint.name)).Push(std::string_view()).Push(50.0).Push(14.0);
      session_.Push(int16_t{0}).Push(int16_t{0});
      Call("MapAddWaypoint%");
    }
    // In name order: the scene's index is the name's number.
    const uint32_t name = session_.DeclareText(14);
    session_.Push(int16_t{0});
    Call("MapRewindWaypoints");
    for (std::size_t i = 0; i < TheWaypoints().size(); ++i) {
      session_.Push(static_cast<int32_t>(name));
      Call("MapNextWaypointName%");
      const SceneWaypoint& waypoint = TheWaypoints()[std::stoul(session_.Text(name).substr(3))];
      session_.Push(waypoint.at.x).Push(waypoint.at.y);
      Call("MapSetWaypointPixel");
    }
    session_.Push(int16_t{10}).Push(int16_t{0}).Push(int16_t{1}).Push(int16_t{0}).Push(int16_t{0});
    PushColours();
    Call("MapWaypointStyle");
  }

  void Call(ProcedureId<graph::GraphLibrary> procedure) { session_.Call(procedure); }

 private:
  void PushColours() {
    for (const Rgb colour : {kTextColour, kBoxColour}) {
      session_.Push(int16_t{colour.red}).Push(int16_t{colour.green}).Push(int16_t{colour.blue});
    }
  }

  host::HostSession session_;
  int16_t target_;
};

bool SamePixels(const Bitmap& a, const Bitmap& b) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (a.PixelAt(x, y) != b.PixelAt(x, y)) return false;
    }
  }
  return true;
}

void BM_MapDrawTrack(benchmark::State& state) {
  GraphScreen screen;
  screen.AddTrack();
  {
    // One picture on both sides: the first drawing on a fresh target against the layer's on a fresh bitmap.
    screen.Call("MapDrawTrack");
    BitmapDevice device(Bitmap::Create(kWidth, kHeight));
    DrawTrackThroughLayer(*device.CreateContext(), device, kAllPasses);
    if (!SamePixels(screen.Target(), *device.Target())) {
      state.SkipWithError("graph.opx drew another picture than the scene's");
      return;
    }
  }
  for (auto _ : state) screen.Call("MapDrawTrack");
  state.SetItemsProcessed(state.iterations() * kTrackPoints);
}
BENCHMARK(BM_MapDrawTrack)->Unit(benchmark::kMillisecond);

void BM_TrackThroughLayer(benchmark::State& state) {
  BitmapDevice device(Bitmap::Create(kWidth, kHeight));
  const std::unique_ptr<GraphicsContext> context = device.CreateContext();
  TheTrack();
  int64_t labels = 0;
  for (auto _ : state) labels = DrawTrackThroughLayer(*context, device, kAllPasses);
  state.SetItemsProcessed(state.iterations() * kTrackPoints);
  state.counters["labels"] = static_cast<double>(labels);
}
BENCHMARK(BM_TrackThroughLayer)->Unit(benchmark::kMillisecond);

void BM_TrackWithCairo(benchmark::State& state) {
  CairoCanvas canvas;
  TheTrack();
  int64_t labels = 0;
  for (auto _ : state) labels = canvas.DrawTrack(kAllPasses);
  state.SetItemsProcessed(state.iterations() * kTrackPoints);
  state.counters["labels"] = static_cast<double>(labels);
}
BENCHMARK(BM_TrackWithCairo)->Unit(benchmark::kMillisecond);

void BM_MapDrawWaypoints(benchmark::State& state) {
  GraphScreen screen;
  screen.AddWaypoints();
  for (auto _ : state) screen.Call("MapDrawWaypoints");
  state.SetItemsProcessed(state.iterations() * kWaypoints);
}
BENCHMARK(BM_MapDrawWaypoints)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WaypointsThroughLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaypointsWithCairo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
