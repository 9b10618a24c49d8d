// mapimport on a 20,000 x 20,000 pixel GeoTIFF (RGB, tiled, DEFLATE, the demo map repeated) against
// gdal_translate -of PNG of the same raster (with its default block cache and with it capped at 64 MiB like
// mapimport's), each as a child process: the wall time and the child's peak resident memory. Run:
//   build/bin/bench_mapimport
// The raster is made once (some 10 s) and kept in $TMPDIR/trailmark-bench-mapimport/ for later runs; the
// outputs are removed after each run. --benchmark_filter=/4000 picks the quick 4,000-pixel case.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path Folder() {
  const char* base = std::getenv("TMPDIR");
  const fs::path folder =
      fs::path(base != nullptr && *base != '\0' ? base : "/tmp") / "trailmark-bench-mapimport";
  fs::create_directories(folder);
  return folder;
}

// The demo map repeated (mirrored at every other copy, so the seams match) over `side` x `side` pixels on
// UTM 33N, 5 m a pixel.
void MakeBigRaster(int side, const fs::path& raster) {
  GDALAllRegister();
  const std::string demo = std::string(TRAILMARK_SOURCE_DIR) + "/examples/maps/prague.png";
  GDALDataset* image = GDALDataset::Open(demo.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
  if (image == nullptr) throw std::runtime_error("cannot open " + demo);
  const int width = image->GetRasterXSize();
  const int height = image->GetRasterYSize();
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  const CPLErr read = image->RasterIO(GF_Read, 0, 0, width, height, pixels.data(), width, height, GDT_Byte, 3,
                                      nullptr, 3, width * 3, 1, nullptr);
  GDALClose(image);
  if (read != CE_None) throw std::runtime_error("cannot read " + demo);
  const fs::path partial = raster.string() + ".partial";
  const char* options[] = {"TILED=YES", "COMPRESS=DEFLATE", "NUM_THREADS=ALL_CPUS", "BIGTIFF=IF_SAFER",
                           nullptr};
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  GDALDataset* big = driver->Create(partial.c_str(), side, side, 3, GDT_Byte, const_cast<char**>(options));
  if (big == nullptr) throw std::runtime_error("cannot create " + partial.string());
  const double gt[6] = {400000, 5, 0, 5600000, 0, -5};
  big->SetGeoTransform(const_cast<double*>(gt));
  OGRSpatialReference utm;
  utm.importFromEPSG(32633);
  big->SetSpatialRef(&utm);
  constexpr int kRows = 256;
  std::vector<uint8_t> strip(static_cast<std::size_t>(side) * kRows * 3);
  for (int y0 = 0; y0 < side; y0 += kRows) {
    const int rows = std::min(kRows, side - y0);
    for (int y = 0; y < rows; ++y) {
      const int copy = (y0 + y) / height;
      const int sy = copy % 2 == 0 ? (y0 + y) % height : height - 1 - (y0 + y) % height;
      for (int x = 0; x < side; ++x) {
        const int sx = (x / width) % 2 == 0 ? x % width : width - 1 - x % width;
        const uint8_t* from = &pixels[(static_cast<std::size_t>(sy) * width + sx) * 3];
        uint8_t* to = &strip[(static_cast<std::size_t>(y) * side + x) * 3];
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      }
    }
    if (big->RasterIO(GF_Write, 0, y0, side, rows, strip.data(), side, rows, GDT_Byte, 3, nullptr, 3,
                      side * 3, 1, nullptr) != CE_None) {
      throw std::runtime_error("cannot write " + partial.string());
    }
  }
  GDALClose(big);
  fs::rename(partial, raster);
}

// The raster of `side` pixels, made in a child process the first time: this process stays small, so the
// peak memory the children of the benchmarks report is theirs (a child starts with its parent's pages).
fs::path BigRaster(int side) {
  const fs::path raster = Folder() / ("demo-" + std::to_string(side) + ".tif");
  if (fs::exists(raster)) return raster;
  const pid_t child = fork();
  if (child == 0) {
    try {
      MakeBigRaster(side, raster);
      _exit(0);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      _exit(1);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("cannot make " + raster.string());
  return raster;
}

struct Measured {
  double seconds = 0.0;
  double peakMiB = 0.0;
};

// Runs `command` with `environment` (NAME=VALUE) added; its wall time and peak resident memory.
Measured Run(const std::vector<std::string>& command, const std::vector<std::string>& environment = {}) {
  std::vector<char*> arguments;
  for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  // fork, not vfork (posix_spawn): a vforked child would report this process's peak as its own.
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
    execvp(arguments[0], arguments.data());
    _exit(127);
  }
  if (child < 0) throw std::runtime_error("cannot run " + command[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(command[0] + " failed");
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss / 1024.0};
}

void Report(benchmark::State& state, const Measured& measured, int side) {
  state.SetIterationTime(measured.seconds);
  state.counters["peak_MiB"] = measured.peakMiB;
  state.counters["Mpixel_per_s"] = static_cast<double>(side) * side / 1e6 / measured.seconds;
}

void BM_Mapimport(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const fs::path raster = BigRaster(side);
  const fs::path out = Folder() / "mapimport-out";
  for (auto _ : state) {
    fs::remove_all(out);
    Report(state, Run({std::string(TRAILMARK_BIN_DIR) + "/mapimport", raster.string(), out.string()}), side);
  }
  fs::remove_all(out);
}

void BM_GdalTranslatePng(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const fs::path raster = BigRaster(side);
  const fs::path out = Folder() / "gdal_translate-out.png";
  for (auto _ : state) {
    fs::remove(out);
    Report(state, Run({"gdal_translate", "-q", "-of", "PNG", raster.string(), out.string()}), side);
  }
  fs::remove(out);
  fs::remove(out.string() + ".aux.xml");
}

// The peer with its block cache capped as mapimport caps its own (its default is 5% of the memory).
void BM_GdalTranslatePngCache64(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const fs::path raster = BigRaster(side);
  const fs::path out = Folder() / "gdal_translate-out.png";
  for (auto _ : state) {
    fs::remove(out);
    Report(state,
           Run({"gdal_translate", "-q", "-of", "PNG", raster.string(), out.string()}, {"GDAL_CACHEMAX=64"}),
           side);
  }
  fs::remove(out);
  fs::remove(out.string() + ".aux.xml");
}

BENCHMARK(BM_Mapimport)->Arg(20000)->Arg(4000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_GdalTranslatePng)
    ->Arg(20000)
    ->Arg(4000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_GdalTranslatePngCache64)->Arg(20000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
