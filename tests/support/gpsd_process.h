// Starts Debian's gpsd for a test, in the foreground on a free local port, on one device, and stops it again.
//
//   trailmark::testing::GpssimProcess sim({"--mode", "nmea", "--unpaced"});
//   trailmark::testing::GpsdProcess gpsd(sim.DevicePath());
//   port.Open(gpsd.PortName());                 // "GPSD::127.0.0.1:<port>"
//   gpsd.Stop();                                // or let the destructor do it
//
// gpsd runs as `gpsd -N -n -b -S <port> -F <control socket in a private temporary folder> <device>` (no
// daemon, the device opened at once, read-only towards the device). The constructor waits (bounded) until
// gpsd answers on its port with its greeting and the device has begun to deliver sentences, and throws
// std::runtime_error if it does not. Only gpsd's watch request is written to it. Available() tells whether
// the gpsd program is installed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace trailmark::testing {

class GpsdProcess {
 public:
  explicit GpsdProcess(const std::string& devicePath,
                       std::chrono::milliseconds startTimeout = std::chrono::seconds(30));
  ~GpsdProcess();
  GpsdProcess(const GpsdProcess&) = delete;
  GpsdProcess& operator=(const GpsdProcess&) = delete;

  int Port() const { return port_; }
  std::string PortName() const { return "GPSD::127.0.0.1:" + std::to_string(port_); }
  pid_t Pid() const { return pid_; }
  // SIGTERM, bounded wait, SIGKILL fallback.
  void Stop();

  static std::string BinaryPath();
  static bool Available();
  // A local TCP port that nothing listens on at the moment of the call.
  static int FreePort();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string tempDir_;
};

}  // namespace trailmark::testing
