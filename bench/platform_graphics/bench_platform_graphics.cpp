// Map drawing through the graphics layer against the same drawing with Cairo directly, in one run. Run:
//   build/bin/bench_platform_graphics --benchmark_min_warmup_time=0.5 --benchmark_repetitions=5
// The scene and both drawings are in map_scene.h.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/platform_graphics/map_scene.h"

namespace {

using namespace trailmark::bench;

void BM_TrackThroughLayer(benchmark::State& state) {
  BitmapDevice device(Bitmap::Create(kWidth, kHeight));
  const std::unique_ptr<GraphicsContext> context = device.CreateContext();
  TheTrack();
  int64_t labels = 0;
  for (auto _ : state) labels = DrawTrackThroughLayer(*context, device, state.range(0));
  state.SetItemsProcessed(state.iterations() * kTrackPoints);
  state.counters["labels"] = static_cast<double>(labels);
}
BENCHMARK(BM_TrackThroughLayer)
    ->Arg(kAllPasses)
    ->Arg(kLines)
    ->Arg(kMarkers)
    ->Arg(kLabels)
    ->Unit(benchmark::kMillisecond);

void BM_TrackWithCairo(benchmark::State& state) {
  CairoCanvas canvas;
  TheTrack();
  int64_t labels = 0;
  for (auto _ : state) labels = canvas.DrawTrack(state.range(0));
  state.SetItemsProcessed(state.iterations() * kTrackPoints);
  state.counters["labels"] = static_cast<double>(labels);
}
BENCHMARK(BM_TrackWithCairo)
    ->Arg(kAllPasses)
    ->Arg(kLines)
    ->Arg(kMarkers)
    ->Arg(kLabels)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WaypointsThroughLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaypointsWithCairo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
