// gpssim: a simulated GPS receiver on a pseudo-terminal. See docs/gpssim.md and --help.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <optional>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/storage/files.h"
#include "tools/gpssim/device.h"
#include "tools/gpssim/garmin_device.h"
#include "tools/gpssim/nmea_device.h"
#include "tools/gpssim/options.h"
#include "tools/gpssim/ozi_files.h"
#include "tools/gpssim/paced_line.h"
#include "tools/gpssim/replay_device.h"

namespace trailmark::gpssim {
namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

void InstallSignals() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGINT, SIGUSR1, SIGHUP}) sigaction(number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Beyond a file size limit a save fails (and the previous file stays) instead of ending the simulator.
  signal(SIGXFSZ, SIG_IGN);
}

class Simulator {
 public:
  explicit Simulator(const Options& options)
      : options_(options),
        line_(options.rate),
        context_{line_, options_, Clock::now(), [this] { nextStatsCheck_ = TimePoint{}; },
                 std::mt19937(options.faults.seed)} {
    context_.clockHeld = options_.waitForHost;
    if (!options_.link.empty()) MakeLink();
    device_ = MakeDevice();
  }

  ~Simulator() {
    if (!options_.link.empty()) {
      std::error_code ignored;
      if (std::filesystem::is_symlink(options_.link, ignored))
        std::filesystem::remove(options_.link, ignored);
    }
  }

  const std::string& SlavePath() const { return line_.SlavePath(); }

  // Runs until a signal to stop or a disconnect; the exit code.
  int Run() {
    // The clock starts with the event loop, after the files have been loaded.
    context_.started = Clock::now();
    WriteStats();
    bool stop = false;
    while (!stop) {
      const TimePoint now = Clock::now();
      if (device_->WantsHangUp() && line_.QueuedBytes() == 0) {
        // A hang-up flushes what the host has not read yet, so the last bytes sent get a moment to arrive,
        // as they would over a cable pulled just after them.
        if (!hangUpAt_) hangUpAt_ = now + kHangUpLinger;
        if (now >= *hangUpAt_) {
          context_.Log("hanging up");
          line_.Close();
          break;
        }
      }
      pollfd entries[2] = {{signalPipe[0], POLLIN, 0}, {line_.MasterFd(), 0, 0}};
      if (line_.WantsRead()) entries[1].events |= POLLIN;
      if (line_.WantsWrite(now)) entries[1].events |= POLLOUT;
      const int timeout = TimeoutMilliseconds(now);
      const int ready = poll(entries, 2, timeout);
      if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
      if (ready > 0 && (entries[0].revents & POLLIN) != 0) stop = HandleSignals();
      const TimePoint after = Clock::now();
      if (!line_.ReadAvailable(after) || !line_.WriteDue(after)) {
        context_.Log("line failed");
        break;
      }
      if (auto arrived = line_.TakeArrived(after); !arrived.empty()) device_->OnBytes(arrived, after);
      device_->OnTime(after);
      if (!line_.WriteDue(Clock::now())) break;
      // Whenever a counter changed, byte counts included, but at most once a second: rewriting the file after
      // every packet slowed unpaced transfers five-fold.
      if (after >= nextStatsCheck_) {
        nextStatsCheck_ = after + kStatsCheckInterval;
        if (after - lastStatsWrite_ >= std::chrono::seconds(1) && Counters() != writtenCounters_)
          WriteStats();
      }
    }
    device_->Finish();
    WriteStats();
    if (!options_.quiet) {
      std::fprintf(stderr, "gpssim: %lld bytes from the host, %lld bytes to the host\n",
                   static_cast<long long>(line_.BytesFromHost()),
                   static_cast<long long>(line_.BytesToHost()));
    }
    return 0;
  }

 private:
  std::unique_ptr<Device> MakeDevice() {
    if (options_.faults.babble != Babble::kOff) return std::make_unique<BabbleDevice>(context_);
    if (!options_.replayFile.empty()) return std::make_unique<ReplayDevice>(context_);
    MotionScript script = options_.motion;
    if (!options_.pathFile.empty()) script.path = LoadPathFile(options_.pathFile);
    script.startUtc = options_.startTime ? *options_.startTime : static_cast<double>(std::time(nullptr));
    Motion motion(std::move(script));
    if (options_.mode == Mode::kNmea) return std::make_unique<NmeaDevice>(context_, std::move(motion));
    ReceiverData data;
    if (!options_.waypointsFile.empty()) data.waypoints = LoadWaypointFile(options_.waypointsFile);
    if (!options_.routesFile.empty()) data.routes = LoadRouteFile(options_.routesFile);
    if (!options_.trackFile.empty()) data.track = LoadTrackFile(options_.trackFile);
    return std::make_unique<GarminDevice>(context_, std::move(data), std::move(motion));
  }

  void MakeLink() {
    std::error_code error;
    if (std::filesystem::is_symlink(options_.link, error)) std::filesystem::remove(options_.link, error);
    std::filesystem::create_symlink(line_.SlavePath(), options_.link, error);
    if (error) throw std::runtime_error("--link " + options_.link + ": " + error.message());
  }

  int TimeoutMilliseconds(TimePoint now) const {
    std::optional<TimePoint> wake = device_->NextWakeUp();
    auto consider = [&wake](std::optional<TimePoint> at) {
      if (at && (!wake || *at < *wake)) wake = at;
    };
    consider(line_.NextWrite());
    consider(line_.NextArrival());
    consider(hangUpAt_);
    if (!options_.statsFile.empty()) consider(nextStatsCheck_);
    if (!wake) return 1000;
    const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(*wake - now).count();
    if (micro <= 0) return 0;
    return static_cast<int>(std::min<long long>((micro + 999) / 1000, 1000));
  }

  // True when asked to stop.
  bool HandleSignals() {
    bool stop = false;
    unsigned char number = 0;
    while (::read(signalPipe[0], &number, 1) == 1) {
      if (number == SIGUSR1) {
        ++snapshots_;
        WriteStats();
        if (!options_.quiet) {
          std::fprintf(stderr, "gpssim: %lld bytes from the host, %lld bytes to the host\n",
                       static_cast<long long>(line_.BytesFromHost()),
                       static_cast<long long>(line_.BytesToHost()));
        }
      } else {
        stop = true;
      }
    }
    return stop;
  }

  // Every line of the stats file but the running seconds.
  std::string Counters() const {
    std::ostringstream out;
    out << "bytes-from-host " << line_.BytesFromHost() << "\n"
        << "bytes-to-host " << line_.BytesToHost() << "\n"
        << "rate " << options_.rate << "\n"
        << "snapshots " << snapshots_ << "\n"
        << "clock-held " << (context_.clockHeld ? 1 : 0) << "\n";
    device_->WriteStats(out);
    return out.str();
  }

  void WriteStats() {
    lastStatsWrite_ = Clock::now();
    if (options_.statsFile.empty()) return;
    writtenCounters_ = Counters();
    std::ostringstream out;
    out << "seconds " << context_.Elapsed(Clock::now()) << "\n" << writtenCounters_;
    // Replaced whole, so that a reader never sees half of it, but not flushed to the disk: it is rewritten up
    // to once a second and read while gpssim runs. A file that cannot be written is tried again next time.
    static_cast<void>(
        platform::WriteFileSafely(options_.statsFile, out.str(), platform::Durability::kReplaced));
  }

  const Options& options_;
  PacedLine line_;
  DeviceContext context_;
  std::unique_ptr<Device> device_;
  static constexpr std::chrono::milliseconds kHangUpLinger{300};
  std::optional<TimePoint> hangUpAt_;
  static constexpr std::chrono::milliseconds kStatsCheckInterval{100};
  TimePoint lastStatsWrite_{};
  TimePoint nextStatsCheck_{};
  std::string writtenCounters_;
  long snapshots_ = 0;
};

}  // namespace

Clock::duration DeviceContext::EpochLateness() const {
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.period / options.timeScale));
  return std::max<Clock::duration>(period, std::chrono::milliseconds(500));
}

int64_t DeviceContext::TimelyEpoch(int64_t next, TimePoint now) const {
  const TimePoint start = line.DrainedAt(now);
  const Clock::duration lateness = EpochLateness();
  if (start <= EpochDue(next) + lateness) return next;
  // The first epoch whose time is at most the lateness before the line can take it.
  const double periods =
      std::chrono::duration<double>(start - lateness - started).count() * options.timeScale / options.period;
  return std::max(next + 1, static_cast<int64_t>(std::ceil(periods - 1e-9)));
}

void DeviceContext::Log(const std::string& text) const {
  if (!options.quiet) std::fprintf(stderr, "gpssim: %s\n", text.c_str());
}

void DeviceContext::Verbose(const std::string& text) const {
  if (options.verbose && !options.quiet) std::fprintf(stderr, "gpssim: %s\n", text.c_str());
}

std::string DeviceContext::Garbage(int count) {
  std::string bytes;
  std::uniform_int_distribution<int> pick(0, 255);
  while (static_cast<int>(bytes.size()) < count) {
    const int byte = pick(random);
    if (byte != 0x10 && byte != '$') bytes += static_cast<char>(byte);
  }
  return bytes;
}

}  // namespace trailmark::gpssim

int main(int argc, char** argv) {
  using namespace trailmark::gpssim;
  try {
    const Options options = ParseOptions(argc, argv);
    InstallSignals();
    Simulator simulator(options);
    std::printf("%s\n", simulator.SlavePath().c_str());
    std::fflush(stdout);
    return simulator.Run();
  } catch (const std::invalid_argument& failure) {
    std::fprintf(stderr, "gpssim: %s\n", failure.what());
    return 2;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "gpssim: %s\n", failure.what());
    return 1;
  }
}
