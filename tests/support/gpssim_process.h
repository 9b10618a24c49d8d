// Starts the receiver simulator (build/bin/gpssim) for a test and stops it again.
//
//   trailmark::testing::GpssimProcess sim({"--unpaced", "--waypoints", path});
//   port.Open(sim.PortName());                  // "COMM::/dev/pts/N"; DevicePath() gives "/dev/pts/N"
//   ... talk to it ...
//   auto counts = sim.Counts();                 // bytes that crossed the line so far, each direction
//   sim.Stop();                                 // or let the destructor do it
//
// The constructor runs gpssim with the given arguments plus "--stats <file in a private temporary folder>",
// waits (bounded) for the first line of its standard output, the slave path of its pseudo-terminal, and
// throws std::runtime_error if gpssim does not start. Counts() and Stats() ask the running simulator for a
// fresh snapshot (SIGUSR1) and wait for it; after Stop() they give the final figures gpssim wrote on exit.
// Stop() sends SIGTERM, waits, and falls back to SIGKILL. The simulator's standard error goes to the test's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace trailmark::testing {

// Bytes that crossed the simulated line.
struct LineCounts {
  int64_t fromHost = 0;  // written by the host, read by the receiver
  int64_t toHost = 0;    // written by the receiver
};

class GpssimProcess {
 public:
  explicit GpssimProcess(std::vector<std::string> arguments,
                         std::chrono::milliseconds startTimeout = std::chrono::seconds(30));
  ~GpssimProcess();
  GpssimProcess(const GpssimProcess&) = delete;
  GpssimProcess& operator=(const GpssimProcess&) = delete;

  // The pseudo-terminal's slave, e.g. "/dev/pts/7", and the same as a port name, "COMM::/dev/pts/7".
  const std::string& DevicePath() const { return devicePath_; }
  std::string PortName() const { return "COMM::" + devicePath_; }
  pid_t Pid() const { return pid_; }
  const std::string& StatsPath() const { return statsPath_; }

  LineCounts Counts();
  // Every "key value" line of gpssim's stats file (see docs/gpssim.md), from a fresh snapshot.
  std::map<std::string, std::string> Stats();
  // The value of stat `key` once it is `expected`, or its value when a few seconds have passed without that:
  // for counters that change only after gpssim has read the bytes a test has just written.
  std::string WaitForStat(const std::string& key, const std::string& expected);

  // True while the process has not exited.
  bool Running();
  // Waits up to `timeout` for the process to exit on its own; its wait status, or -1 if it is still running.
  int WaitForExit(std::chrono::milliseconds timeout);
  // SIGTERM, bounded wait, SIGKILL fallback; the wait status (-1 when it was stopped already).
  int Stop();

  // build/bin/gpssim.
  static std::string BinaryPath();

 private:
  std::map<std::string, std::string> ReadStats() const;
  bool Reap(int options, int& status);

  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int exitStatus_ = -1;
  long snapshotsAsked_ = 0;
  std::string tempDir_;
  std::string statsPath_;
  std::string devicePath_;
};

}  // namespace trailmark::testing
