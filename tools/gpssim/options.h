// gpssim's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/gpssim/motion.h"

namespace trailmark::gpssim {

enum class Mode { kGarmin, kNmea };
enum class FixQuality { kNone, k2d, k3d, k2dDifferential, k3dDifferential };
enum class Babble { kOff, kBytes, kDle };

struct Faults {
  bool silent = false;
  int garbage = 0;           // bytes before every packet or sentence
  int badChecksumEvery = 0;  // 0: never
  int nakEvery = 0;
  int interleaveEvery = 0;
  int disconnectAfter = -1;  // records of a transfer; -1: never
  Babble babble = Babble::kOff;
  uint32_t seed = 1;
};

struct Options {
  Mode mode = Mode::kGarmin;
  std::string link;
  int rate = 9600;
  std::string statsFile;
  bool verbose = false;
  bool quiet = false;

  // Receiver identity (Garmin).
  int productId = 77;
  int softwareVersion = 301;  // hundredths
  std::vector<std::string> descriptions;
  std::vector<std::string> protocols;
  bool protocolArray = true;
  double ackTimeout = 3.0;  // seconds

  // Data (Garmin).
  std::string waypointsFile, routesFile, trackFile;
  std::string saveWaypoints, saveRoutes, saveTrack;

  // Motion and fixes.
  MotionScript motion;
  std::string pathFile;
  std::optional<double> startTime;
  double period = 1.0;
  // Simulated seconds per wall-clock second: motion, clock and the PVT and NMEA periods run this much faster.
  double timeScale = 1.0;
  // The simulated clock stands at the start until the host is ready: until it turns PVT on (Garmin) or has
  // taken the greeting sent in place of fixes (NMEA).
  bool waitForHost = false;
  FixQuality fix = FixQuality::k3d;
  int leapSeconds = 18;
  double geoidSeparation = 47.0;  // height of the geoid above the ellipsoid, metres
  std::vector<std::string> sentences{"RMC", "GGA", "GSA"};

  // Replay.
  std::string replayFile;
  bool replayRaw = false;
  double replayLinesPerSecond = 0;  // 0: the capture's own pace
  bool replayFast = false;
  bool replayLoop = false;

  Faults faults;
};

// Parses argv. Exits the process for --help and --version; throws std::invalid_argument with a message for a
// bad command line.
Options ParseOptions(int argc, char** argv);
const char* HelpText();

}  // namespace trailmark::gpssim
