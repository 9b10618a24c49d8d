// The datums conversions against PROJ doing the same work. Run:
//   build/bin/bench_datums --benchmark_min_warmup_time=0.5 --benchmark_repetitions=5
// WgsToGrid on the example datum and grid is compared with PROJ's pipeline for the same conversion (WGS 84
// geographic to cartesian, translation, Krassovsky geographic, transverse Mercator), per point and as a
// batch.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "datums/geo_engine.h"

namespace {

using trailmark::datums::GeoEngine;
using trailmark::datums::GeoPosition;

// The last three fields are the datum's shift. ProjPipeline writes the same shift by hand with
// opposite signs (23 becomes +x=-23), so a change here has to be made there too.
constexpr const char* kDatum = "Pulkovo CZ;-108;0.0048076;23;-124;-84";
// 15 and 3500000 return as lon_0 and x_0 in ProjPipeline, which doesn't read this string.
constexpr const char* kGrid = "S-1942 CZ;0;15;1;1;0;3500000";
constexpr std::size_t kPoints = 4096;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// Positions over the Czech sheet's zone: 48 to 52 N, 12 to 19 E.
std::vector<GeoPosition> Positions() {
  // The fixed seed gives each benchmark that calls this the same points, so their figures compare
  // like with like.
  std::mt19937_64 random(1942);
  std::uniform_real_distribution<double> lat(48.0, 52.0), lon(12.0, 19.0);
  std::vector<GeoPosition> positions(kPoints);
  for (GeoPosition& p : positions) p = {lat(random), lon(random)};
  return positions;
}

void ExampleEngine(GeoEngine& engine) {
  engine.SetDatum(kDatum);
  engine.SetGrid(kGrid);
}

void BM_WgsToGrid(benchmark::State& state) {
  GeoEngine engine;
  ExampleEngine(engine);
  const std::vector<GeoPosition> positions = Positions();
  for (auto _ : state) {
    for (const GeoPosition& p : positions) {
      GeoPosition position = p;
      benchmark::DoNotOptimize(engine.WgsToGrid(position));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_WgsToGrid);

// The engine must already have its datum set, because the ellipsoid is read back from it.
std::string ProjPipeline(const GeoEngine& engine) {
  char ellipsoid[96];
  // 17 significant digits carry a double through text unchanged, so PROJ computes on exactly the
  // engine's ellipsoid. The two numbers take at most 24 characters each, which fits the buffer.
  std::snprintf(ellipsoid, sizeof ellipsoid, " +a=%.17g +rf=%.17g", engine.UserEllipsoid().a,
                engine.UserEllipsoid().inverseF);
  return std::string(
             "+proj=pipeline +step +proj=cart +ellps=WGS84 +step +proj=helmert +x=-23 +y=124 +z=84 ") +
         "+step +inv +proj=cart" + ellipsoid +
         " +step +proj=tmerc +lat_0=0 +lon_0=15 +k=1 +x_0=3500000 +y_0=0" + ellipsoid;
}

// Owns the context and the transformation made in it; copying is deleted because two owners would
// destroy both twice.
class ProjFixture {
 public:
  ProjFixture() {
    GeoEngine engine;
    ExampleEngine(engine);
    context_ = proj_context_create();
    // proj_create returns null when it can't build the pipeline, so users check Get() before
    // timing.
    pj_ = proj_create(context_, ProjPipeline(engine).c_str());
  }
  ~ProjFixture() {
    // The transformation goes before the context it was created in.
    proj_destroy(pj_);
    proj_context_destroy(context_);
  }
  ProjFixture(const ProjFixture&) = delete;
  ProjFixture& operator=(const ProjFixture&) = delete;
  PJ* Get() const { return pj_; }

 private:
  PJ_CONTEXT* context_ = nullptr;
  PJ* pj_ = nullptr;
};

void BM_WgsToGrid_ProjPerPoint(benchmark::State& state) {
  ProjFixture proj;
  if (proj.Get() == nullptr) {
    state.SkipWithError("PROJ pipeline not created");
    return;
  }
  const std::vector<GeoPosition> positions = Positions();
  for (auto _ : state) {
    for (const GeoPosition& p : positions) {
      // The pipeline takes longitude first and in radians, so the conversion from degrees is part
      // of the timed work.
      benchmark::DoNotOptimize(proj_trans(
          proj.Get(), PJ_FWD, proj_coord(p.lon * kRadiansPerDegree, p.lat * kRadiansPerDegree, 0, 0)));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_WgsToGrid_ProjPerPoint);

void BM_WgsToGrid_ProjArray(benchmark::State& state) {
  ProjFixture proj;
  if (proj.Get() == nullptr) {
    state.SkipWithError("PROJ pipeline not created");
    return;
  }
  const std::vector<GeoPosition> positions = Positions();
  std::vector<PJ_COORD> coordinates(kPoints);
  for (auto _ : state) {
    // proj_trans_array overwrites its input, so the array is refilled on each pass; otherwise the
    // second pass would read grid coordinates as radians. The refill is timed, as the same
    // conversion is in the per-point benchmark.
    for (std::size_t i = 0; i < kPoints; ++i) {
      coordinates[i] =
          proj_coord(positions[i].lon * kRadiansPerDegree, positions[i].lat * kRadiansPerDegree, 0, 0);
    }
    proj_trans_array(proj.Get(), PJ_FWD, coordinates.size(), coordinates.data());
    benchmark::DoNotOptimize(coordinates.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_WgsToGrid_ProjArray);

// Ties three pixels to grid coordinates, northing before easting. From the first to the third, x
// grows by 27639 while the easting grows by 234000, about 8.47 grid units a pixel.
void CalibrateExample(GeoEngine& engine) {
  ExampleEngine(engine);
  engine.AddCalibrationPoint(20993, 2155, 5643000, 3468000);
  engine.AddCalibrationPoint(18632, 32746, 5384000, 3448000);
  engine.AddCalibrationPoint(48632, 19873, 5493000, 3702000);
  engine.Calibrate(2, 2);
  engine.SetZoom(2, 1);
}

void BM_PixelToAll(benchmark::State& state) {
  GeoEngine engine;
  CalibrateExample(engine);
  std::mt19937 random(55800);
  // Both bounds are inclusive, and the ranges cover the three calibration pixels.
  std::uniform_int_distribution<int> x(0, 50000), y(0, 35000);
  std::vector<std::pair<int, int>> pixels(kPoints);
  for (auto& pixel : pixels) pixel = {x(random), y(random)};
  for (auto _ : state) {
    for (const auto& [px, py] : pixels) benchmark::DoNotOptimize(engine.PixelToAll(px, py));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_PixelToAll);

void BM_WgsToAll(benchmark::State& state) {
  GeoEngine engine;
  CalibrateExample(engine);
  const std::vector<GeoPosition> positions = Positions();
  for (auto _ : state) {
    for (const GeoPosition& p : positions) benchmark::DoNotOptimize(engine.WgsToAll(p));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_WgsToAll);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
