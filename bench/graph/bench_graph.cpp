// Loading and saving OziExplorer files against gpsbabel converting the same files, in the same run, and the
// memory a loaded track point costs. Run:
//   build/bin/bench_graph --benchmark_min_warmup_time=0.5
// The files live in a temporary folder (TMPDIR, else /tmp): a track of 200,000 points and 50,000 waypoints
// whose lines are in random name order. gpsbabel runs as a child process on the same files:
//   gpsbabel -t -i ozi -f track.plt -o ozi -F out.plt     (reads the track and writes it again)
//   gpsbabel -t -i ozi -f track.plt -o gpx -F out.gpx
//   gpsbabel -w -i ozi -f waypoints.wpt -o ozi -F out.wpt
// Saves flush each file to the disk before they replace the old one; that is part of every save figure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "graph/ozi_files.h"
#include "graph/ozi_format.h"
#include "graph/track_list.h"
#include "graph/waypoint_list.h"
#include "platform/storage/files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using trailmark::graph::TrackList;
using trailmark::graph::TrackPoint;
using trailmark::graph::Waypoint;
using trailmark::graph::WaypointList;

constexpr std::size_t kTrackPoints = 200000;
constexpr std::size_t kWaypoints = 50000;

// The benchmark's folder and files, made once.
struct Files {
  Files() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/bench-graph-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    if (server.MapDrive('C', folder) != 0) std::abort();

    // A track of a day's walk: a point a second, a new segment every 10,000, pixels on one or two maps.
    TrackList track;
    std::mt19937_64 random(200000);
    std::normal_distribution<double> step(0.0, 2e-5);
    double lat = 46.5582, lon = 7.8352;
    for (std::size_t i = 0; i < kTrackPoints; ++i) {
      TrackPoint p;
      lat += step(random);
      lon += step(random);
      p.latitude = lat;
      p.longitude = lon;
      p.time = 978307200 + static_cast<int32_t>(i);
      p.newSegment = i % 10000 == 0 ? 1 : 0;
      p.cache.Store(7, static_cast<int32_t>((lon - 7.7) * 1e5), static_cast<int32_t>((46.7 - lat) * 1e5));
      if (i % 2 == 0)
        p.cache.Store(12, static_cast<int32_t>((lon - 7.7) * 1e4), static_cast<int32_t>((46.7 - lat) * 1e4));
      track.Append(p);
    }
    if (!trailmark::graph::SaveTrack(server, "track.plt", track)) std::abort();

    // Waypoints with unique names, written in random name order (a sorted file would append each one).
    std::vector<Waypoint> waypoints(kWaypoints);
    std::uniform_real_distribution<double> anyLat(-80, 80), anyLon(-180, 180);
    for (std::size_t i = 0; i < kWaypoints; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "WP%06zu", (i * 7919) % 1000003);
      waypoints[i].name.Assign(name);
      waypoints[i].comment.Assign("A waypoint comment of medium length");
      waypoints[i].latitude = anyLat(random);
      waypoints[i].longitude = anyLon(random);
      waypoints[i].time = 978307200 + static_cast<int32_t>(i) * 61;
      waypoints[i].symbol = static_cast<int32_t>(i % 64);
      waypoints[i].cache.Store(7, static_cast<int32_t>(i % 5000), static_cast<int32_t>(i % 3000));
    }
    std::shuffle(waypoints.begin(), waypoints.end(), random);
    std::FILE* out = std::fopen((folder / "waypoints.wpt").c_str(), "wb");
    std::fputs("OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n", out);
    trailmark::graph::LineBuilder line;
    for (std::size_t i = 0; i < kWaypoints; ++i) {
      trailmark::graph::ozi::FormatWaypointLine(waypoints[i], static_cast<int64_t>(i + 1), line);
      line.Put("\r\n");
      std::fwrite(line.View().data(), 1, line.Size(), out);
    }
    std::fclose(out);
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  fs::path folder;
  trailmark::platform::FileServer server;
};

Files& TheFiles() {
  static Files files;
  return files;
}

std::size_t AllocatedBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_LoadTrack(benchmark::State& state) {
  Files& files = TheFiles();
  TrackList track;
  double bytesPerPoint = 0;
  for (auto _ : state) {
    track.Clear();
    const std::size_t before = AllocatedBytes();
    if (!trailmark::graph::LoadTrack(files.server, "track.plt", track)) state.SkipWithError("load failed");
    bytesPerPoint = static_cast<double>(AllocatedBytes() - before) / static_cast<double>(track.Size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTrackPoints));
  state.counters["bytes_per_point"] = bytesPerPoint;
  state.counters["record_bytes"] = sizeof(TrackPoint);
}
BENCHMARK(BM_LoadTrack)->Unit(benchmark::kMillisecond);

void BM_SaveTrack(benchmark::State& state) {
  Files& files = TheFiles();
  TrackList track;
  trailmark::graph::LoadTrack(files.server, "track.plt", track);
  for (auto _ : state) {
    if (!trailmark::graph::SaveTrack(files.server, "saved.plt", track)) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTrackPoints));
}
BENCHMARK(BM_SaveTrack)->Unit(benchmark::kMillisecond);

void BM_LoadAndSaveTrack(benchmark::State& state) {
  Files& files = TheFiles();
  TrackList track;
  for (auto _ : state) {
    if (!trailmark::graph::LoadTrack(files.server, "track.plt", track) ||
        !trailmark::graph::SaveTrack(files.server, "saved.plt", track)) {
      state.SkipWithError("load or save failed");
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTrackPoints));
}
BENCHMARK(BM_LoadAndSaveTrack)->Unit(benchmark::kMillisecond);

void BM_LoadWaypoints(benchmark::State& state) {
  Files& files = TheFiles();
  WaypointList waypoints;
  for (auto _ : state) {
    if (!trailmark::graph::LoadWaypoints(files.server, "waypoints.wpt", waypoints))
      state.SkipWithError("load failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWaypoints));
}
BENCHMARK(BM_LoadWaypoints)->Unit(benchmark::kMillisecond);

void BM_LoadAndSaveWaypoints(benchmark::State& state) {
  Files& files = TheFiles();
  WaypointList waypoints;
  for (auto _ : state) {
    if (!trailmark::graph::LoadWaypoints(files.server, "waypoints.wpt", waypoints) ||
        !trailmark::graph::SaveWaypoints(files.server, "saved.wpt", waypoints)) {
      state.SkipWithError("load or save failed");
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWaypoints));
}
BENCHMARK(BM_LoadAndSaveWaypoints)->Unit(benchmark::kMillisecond);

// gpsbabel as a child process, its output thrown away.
bool RunGpsbabel(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string program = "gpsbabel";
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "gpsbabel", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Gpsbabel(benchmark::State& state, char kind, const char* in, const char* to, const char* out,
              std::size_t items) {
  Files& files = TheFiles();
  const std::vector<std::string> arguments{std::string("-") + kind,      "-i", "ozi", "-f",
                                           (files.folder / in).string(), "-o", to,    "-F",
                                           (files.folder / out).string()};
  for (auto _ : state) {
    if (!RunGpsbabel(arguments)) state.SkipWithError("gpsbabel is not installed or failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * items));
}

void BM_GpsbabelTrackOziToOzi(benchmark::State& state) {
  Gpsbabel(state, 't', "track.plt", "ozi", "babel.plt", kTrackPoints);
}
BENCHMARK(BM_GpsbabelTrackOziToOzi)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GpsbabelTrackOziToGpx(benchmark::State& state) {
  Gpsbabel(state, 't', "track.plt", "gpx", "babel.gpx", kTrackPoints);
}
BENCHMARK(BM_GpsbabelTrackOziToGpx)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GpsbabelWaypointsOziToOzi(benchmark::State& state) {
  Gpsbabel(state, 'w', "waypoints.wpt", "ozi", "babel.wpt", kWaypoints);
}
BENCHMARK(BM_GpsbabelWaypointsOziToOzi)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
