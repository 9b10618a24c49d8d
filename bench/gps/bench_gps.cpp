// Downloads from the simulated receiver over a pseudo-terminal: a waypoint download paced at 9600 bits per
// second against the line time of the bytes that crossed the line, and an unpaced track log download in
// records per second.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gps/comm_serial_port.h"
#include "gps/garmin_protocol.h"
#include "tests/support/gpssim_process.h"

namespace trailmark::gps {
namespace {

namespace fs = std::filesystem;
using trailmark::testing::GpssimProcess;

fs::path DataDirectory() {
  static const fs::path directory = [] {
    const fs::path path = fs::temp_directory_path() / ("bench_gps_" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path;
  }();
  return directory;
}

std::string WaypointFile(int count) {
  const fs::path path = DataDirectory() / ("waypoints_" + std::to_string(count) + ".wpt");
  std::ofstream out(path, std::ios::binary);
  out << "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n";
  for (int i = 1; i <= count; ++i)
    out << i << ",W" << i << "," << 40.0 + i * 1e-4 << "," << 5.0 + i * 1e-4
        << ",0,18,1,4,0,65535,Waypoint number " << i << ",0,0,0,-777\r\n";
  return path.string();
}

std::string TrackFile(int count) {
  const fs::path path = DataDirectory() / ("track_" + std::to_string(count) + ".plt");
  std::ofstream out(path, std::ios::binary);
  out << "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n"
      << "0,2,255,Bench,0,0,2,8421376\r\n"
      << count << "\r\n";
  for (int i = 0; i < count; ++i)
    out << 46.0 + i * 1e-5 << "," << 7.0 + i * 1e-5 << "," << (i == 0 ? 1 : 0) << ",1500,"
        << 36892.0 + i / 86400.0 << "\r\n";
  return path.string();
}

// Downloads every record of `type` as an OPL program does, a track log until its end; the number of records.
int Download(GarminProtocol& garmin, int32_t type) {
  int32_t count = 0;
  garmin.BeginDownload(type, count);
  for (int32_t i = 0; i < count; ++i) {
    if (type == kTransferWaypoints) {
      GpsWaypoint waypoint;
      garmin.ReceiveWaypoint(waypoint);
    } else {
      GpsTrackPoint point;
      if (!garmin.ReceiveTrackPoint(point)) break;
    }
  }
  garmin.EndDownload(type);
  return count;
}

// 1000 waypoints at 9600 bits per second: "line_time_ratio" is the download's wall time over the time the
// bytes exchanged (as gpssim counts them, both directions, 10 bits a byte) need on the line.
void BM_PacedWaypointDownload(benchmark::State& state) {
  const int waypoints = static_cast<int>(state.range(0));
  GpssimProcess sim({"--rate", "9600", "--quiet", "--waypoints", WaypointFile(waypoints)});
  CommSerialPort port;
  GarminProtocol garmin(port);
  garmin.Open(sim.PortName(), 9600);
  double ratio = 0;
  for (auto _ : state) {
    const auto before = sim.Counts();
    const auto start = std::chrono::steady_clock::now();
    const int received = Download(garmin, kTransferWaypoints);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto after = sim.Counts();
    const double bytes =
        static_cast<double>((after.fromHost - before.fromHost) + (after.toHost - before.toHost));
    ratio = seconds / (bytes * 10.0 / 9600.0);
    state.counters["bytes"] = bytes;
    state.counters["records"] = received;
  }
  state.counters["line_time_ratio"] = ratio;
}
BENCHMARK(BM_PacedWaypointDownload)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// gpssim started without a stats file (which it rewrites up to once a second during a transfer): the unpaced
// figure is then the library's and the pseudo-terminal's alone, not the file system's.
class PlainGpssim {
 public:
  explicit PlainGpssim(std::vector<std::string> arguments) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    arguments.insert(arguments.begin(), GpssimProcess::BinaryPath());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed != 0) throw std::runtime_error("posix_spawn");
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') device_ += c;
    ::close(out[0]);
  }
  ~PlainGpssim() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::string PortName() const { return "COMM::" + device_; }

 private:
  pid_t pid_ = -1;
  std::string device_;
};

// 10,000 track points over an unpaced pseudo-terminal, in records per second: a log without headers (A300
// D301, argument 0) and one with a D310 header (A301 D310 D301, argument 1).
void BM_UnpacedTrackDownload(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  const char* protocols = state.range(1) != 0 ? "P000 L001 A010 A301 D310 D301" : "P000 L001 A010 A300 D301";
  PlainGpssim sim({"--unpaced", "--quiet", "--protocols", protocols, "--track", TrackFile(points)});
  CommSerialPort port;
  GarminProtocol garmin(port);
  garmin.Open(sim.PortName(), 9600);
  int64_t records = 0;
  for (auto _ : state) records += Download(garmin, kTransferTracks);
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UnpacedTrackDownload)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trailmark::gps

BENCHMARK_MAIN();
