/*
 * Turns the command line into one Options value and holds the help text. ParseOptions looks up
 * each argument in two tables, one of flags and one of options that take a value, and runs the
 * function stored there, which writes straight into the result. Small helpers convert the text and
 * check its range, and bad input is reported by throwing std::invalid_argument. Arguments take
 * effect from left to right, so a later one overrides an earlier one that sets the same field,
 * while a rule that spans several options is checked after the last argument.
 */
#include "tools/gpssim/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace trailmark::gpssim {
namespace {

// ParseOptions splits this with SplitList, as it does a list given with --protocols, but does not
// pass it through CheckProtocols, so an edit here must keep to valid tags.
constexpr const char* kDefaultProtocols =
    "P000 L001 A010 A100 D103 A200 D201 D103 A301 D310 D301 A600 D600 A700 D700 A800 D800";

// The names, defaults and limits in this text are plain prose: nothing ties them to the tables in
// ParseOptions or to the defaults of Options, so a change there has to be repeated here. As this
// is a raw string, anything written between the delimiters becomes part of the output.
const char kHelp[] = R"(Usage: gpssim [OPTION]...
Simulates a GPS receiver on a pseudo-terminal. The first line of standard output is the slave's path
(e.g. /dev/pts/7); a host opens it as its serial port ("COMM::/dev/pts/7"). Exits on SIGTERM or SIGINT.

Line:
  --link PATH               also make PATH a symbolic link to the slave (removed on exit)
  --rate BPS                pace bytes both ways at BPS bits per second, 10 bits a byte (default 9600)
  --unpaced                 no pacing (same as --rate 0)
  --stats FILE              write the line counters to FILE ("key value" lines) at most once a second
                            while they change, at once on SIGUSR1, and on exit; they are also printed on exit (standard error)

Mode:
  --mode garmin|nmea        the protocol spoken (default garmin)
  --replay FILE             send the NMEA lines of FILE (lines starting with '#' are skipped, CR LF is
                            added), at the capture's pace: a pause of --period before each RMC or GGA whose
                            time differs from the last one seen; implies --mode nmea
  --replay-raw FILE         send the bytes of FILE as they are (leading '#' lines skipped), frame by frame
                            for Garmin binary captures, with a pause of --period before a packet id repeats
  --replay-lines-per-second N   send N lines (frames) a second instead of the capture's own pace
  --replay-fast             no pauses between lines (the line rate still applies)
  --replay-loop             start again at the end of the file (otherwise the line goes quiet)

Receiver identity (Garmin):
  --product-id N            product number in the product data (default 77)
  --software-version N      software version in hundredths (default 301, i.e. 3.01)
  --description TEXT        product description (default "gpssim simulated receiver"); each further
                            --description adds one more text after it
  --protocols "TAGS"        the protocol array, tags separated by spaces or commas (default
                            "P000 L001 A010 A100 D103 A200 D201 D103 A301 D310 D301 A600 D600 A700 D700
                            A800 D800"). The D tags after A200 give the route header (D200 or D201) and
                            route waypoint (D103) formats, the one after A300 the track point format (D300
                            or D301); with A301 D310 a track header comes before the points, in the format
                            after D310
  --no-protocol-array       answer the product request with product data only, as old receivers do
  --ack-timeout SECONDS     resend a packet not acknowledged within this time, 3 times at most (default 3)

Data (Garmin):
  --waypoints FILE          load waypoints from an OziExplorer waypoint file (.wpt)
  --routes FILE             load routes from an OziExplorer route file (.rte)
  --track FILE              load the track log from an OziExplorer track file (.plt)
  --save-waypoints FILE     write the waypoints held to FILE (.wpt) after every upload and on exit
  --save-routes FILE        the same for routes (.rte)
  --save-track FILE         the same for the track log (.plt)

Motion (PVT packets, position, time, NMEA sentences):
  --start LAT,LON           start position in degrees, WGS 84 (default 51.4779,-0.0015)
  --altitude METRES         altitude above mean sea level (default 45)
  --speed M/S               speed over ground (default 0)
  --course DEGREES          course over ground, clockwise from true north (default 0)
  --path FILE               move along the points of FILE at --speed: an OziExplorer track file, or lines
                            "lat,lon[,altitude]"; the receiver stops at the last point
  --path-loop               go back to the first point at the end of the path
  --time TIME               UTC at start: seconds since 1970 or YYYY-MM-DDTHH:MM:SSZ (default: now)
  --period SECONDS          interval of PVT packets and NMEA sentence groups (default 1); their times fall
                            on the start time plus whole periods
  --time-scale N            run the simulated clock N times as fast as the wall clock (default 1): with
                            --period 1 --time-scale 5, five fixes a second, each one simulated second apart
  --wait-for-host           hold the simulated clock (motion and time) at --time until the host is ready:
                            until it turns PVT on (Garmin) or has taken the $GPTXT greeting sent in place of
                            fixes (NMEA); the first fix is then the start, so every run gives the host the
                            same fixes. With --replay the replay starts once the host has taken the greeting
  --fix none|2d|3d|2d-diff|3d-diff   the fix reported (default 3d)
  --leap-seconds N          GPS time minus UTC in the PVT packets (default 18)
  --geoid-separation METRES height of the geoid above the ellipsoid (default 47)
  --sentences LIST          NMEA sentences sent each period, from RMC, GGA, GSA, GSV (default RMC,GGA,GSA)

Faults:
  --silent                  read everything, answer nothing
  --garbage N               N random bytes (never DLE nor '$') before every packet or sentence
  --bad-checksum-every N    a wrong checksum in every N-th data packet or sentence sent (the resent copy
                            after a NAK is intact)
  --nak-every N             answer every N-th packet received with a NAK instead of an ACK, and drop it
  --interleave-every N      an unrelated packet (id 114, satellite data) or sentence ($GPGSV) before every
                            N-th data packet or sentence
  --disconnect-after N      close the pseudo-terminal and exit after N records of a transfer: downloads
                            after the N-th record is acknowledged, uploads after the N-th is received
  --babble bytes|dle        send an endless stream of bytes that never start a frame or sentence, or of DLEs
  --seed N                  seed of the garbage bytes (default 1)

Other:
  --verbose                 log every packet and transfer on standard error
  --quiet                   log nothing but errors
  --help                    this text
  --version                 the version
)";

int ToInt(std::string_view option, const std::string& value, int minimum, int maximum) {
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so a value left by an
  // earlier call would be taken for a failure.
  errno = 0;
  const long number = std::strtol(value.c_str(), &end, 10);
  // An empty text needs its own test, since strtol reads it as 0 and leaves end at the terminator,
  // as after a good number. For "12x" end points at the x. The range is compared as a long, before
  // the cast below could cut the number down.
  if (value.empty() || *end != '\0' || errno != 0 || number < minimum || number > maximum) {
    throw std::invalid_argument(std::string(option) + ": expected a whole number from " +
                                std::to_string(minimum) + " to " + std::to_string(maximum) + ", not \"" +
                                value + "\"");
  }
  return static_cast<int>(number);
}

double ToReal(std::string_view option, const std::string& value, double minimum, double maximum) {
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  // strtod also reads "nan" and "inf", and returns infinity for a number too large, such as 1e999.
  // NaN compares false with both limits, so the range test alone would let it through; isfinite
  // stops it.
  if (value.empty() || *end != '\0' || !std::isfinite(number) || number < minimum || number > maximum) {
    throw std::invalid_argument(std::string(option) + ": expected a number from " + std::to_string(minimum) +
                                " to " + std::to_string(maximum) + ", not \"" + value + "\"");
  }
  return number;
}

// Splits at spaces, commas and tabs. Separators in a row give no empty items, so "RMC, GGA" yields
// two, and a text of separators alone yields an empty list.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  // The added space makes the last item end like the others; without it the loop would finish with
  // that item still in hand.
  for (char c : text + " ") {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return items;
}

double ParseTime(const std::string& value) {
  int year, month, day, hour, minute, second;
  char zone = 0;
  // Six numbers are enough, since the zone letter is optional and stays 0 when the text ends after
  // the seconds. Plain seconds such as 1714564800 fail early: %4d takes 1714 and the dash does not
  // match the 5, so ToReal takes over. A zone other than Z also goes there, and is refused because
  // strtod stops at the first dash.
  if (std::sscanf(value.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second,
                  &zone) >= 6 &&
      (zone == 0 || zone == 'Z')) {
    tm broken{};
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    // timegm reads the fields as UTC; mktime would apply the local time zone of the machine.
    return static_cast<double>(timegm(&broken));
  }
  return ToReal("--time", value, 0, 4102444800.0);
}

void CheckProtocols(const std::vector<std::string>& tags) {
  for (const std::string& tag : tags) {
    const bool letter = !tag.empty() && std::isalpha(static_cast<unsigned char>(tag[0]));
    // The order of these tests matters: at most five characters, all of them digits, reach
    // std::stol, which therefore cannot throw. D103 gives 103 and passes; A65536 has the right
    // shape but is over the limit.
    const bool digits = tag.size() >= 2 && tag.size() <= 6 &&
                        tag.find_first_not_of("0123456789", 1) == std::string::npos &&
                        std::stol(tag.substr(1)) <= 65535;
    if (!letter || !digits) {
      throw std::invalid_argument("--protocols: \"" + tag + "\" is not a tag such as A010 or D103");
    }
  }
}

}  // namespace

const char* HelpText() {
  return kHelp;
}

// Starts from the defaults of Options and lets the arguments change them. An error leaves by
// exception, so a caller never gets a half-filled result. Files named in the arguments are only
// recorded here, not opened.
Options ParseOptions(int argc, char** argv) {
  Options options;
  options.protocols = SplitList(kDefaultProtocols);
  bool descriptionGiven = false;

  using Handler = std::function<void(const std::string&)>;
  // The handlers refer to the local variables options and descriptionGiven, so this table must not
  // outlive the call. Those that convert a number repeat the option's name for the error message,
  // so renaming such an option means changing both places.
  const std::map<std::string, Handler, std::less<>> withValue{
      {"--link", [&](const std::string& v) { options.link = v; }},
      {"--rate", [&](const std::string& v) { options.rate = ToInt("--rate", v, 0, 4000000); }},
      {"--stats", [&](const std::string& v) { options.statsFile = v; }},
      {"--mode",
       [&](const std::string& v) {
         if (v == "garmin") {
           options.mode = Mode::kGarmin;
         } else if (v == "nmea") {
           options.mode = Mode::kNmea;
         } else {
           throw std::invalid_argument("--mode: garmin or nmea, not \"" + v + "\"");
         }
       }},
      {"--replay",
       [&](const std::string& v) {
         options.replayFile = v;
         // Clears the raw setting, so the later of --replay and --replay-raw decides how the file
         // is sent. A --mode given after this option still overrides the mode set below.
         options.replayRaw = false;
         options.mode = Mode::kNmea;
       }},
      {"--replay-raw",
       [&](const std::string& v) {
         options.replayFile = v;
         options.replayRaw = true;
       }},
      {"--replay-lines-per-second",
       [&](const std::string& v) {
         options.replayLinesPerSecond = ToReal("--replay-lines-per-second", v, 0.001, 1e6);
       }},
      {"--product-id", [&](const std::string& v) { options.productId = ToInt("--product-id", v, 0, 65535); }},
      {"--software-version",
       [&](const std::string& v) { options.softwareVersion = ToInt("--software-version", v, 0, 65535); }},
      {"--description",
       [&](const std::string& v) {
         // The first --description replaces whatever the list held before, and later ones add to
         // it, so the texts keep their order on the command line.
         if (!descriptionGiven) options.descriptions.clear();
         descriptionGiven = true;
         options.descriptions.push_back(v);
       }},
      {"--protocols",
       [&](const std::string& v) {
         options.protocols = SplitList(v);
         CheckProtocols(options.protocols);
       }},
      {"--ack-timeout",
       [&](const std::string& v) { options.ackTimeout = ToReal("--ack-timeout", v, 0.01, 3600); }},
      {"--waypoints", [&](const std::string& v) { options.waypointsFile = v; }},
      {"--routes", [&](const std::string& v) { options.routesFile = v; }},
      {"--track", [&](const std::string& v) { options.trackFile = v; }},
      {"--save-waypoints", [&](const std::string& v) { options.saveWaypoints = v; }},
      {"--save-routes", [&](const std::string& v) { options.saveRoutes = v; }},
      {"--save-track", [&](const std::string& v) { options.saveTrack = v; }},
      {"--start",
       [&](const std::string& v) {
         // SplitList also splits at spaces, so "51.5 -0.1" works too when it arrives as one
         // argument.
         const auto parts = SplitList(v);
         if (parts.size() != 2) throw std::invalid_argument("--start: expected LAT,LON, not \"" + v + "\"");
         options.motion.latitude = ToReal("--start latitude", parts[0], -90, 90);
         options.motion.longitude = ToReal("--start longitude", parts[1], -180, 180);
       }},
      {"--altitude",
       [&](const std::string& v) { options.motion.altitude = ToReal("--altitude", v, -1000, 100000); }},
      {"--speed", [&](const std::string& v) { options.motion.speed = ToReal("--speed", v, 0, 10000); }},
      {"--course", [&](const std::string& v) { options.motion.course = ToReal("--course", v, 0, 360); }},
      {"--path", [&](const std::string& v) { options.pathFile = v; }},
      {"--time", [&](const std::string& v) { options.startTime = ParseTime(v); }},
      {"--period", [&](const std::string& v) { options.period = ToReal("--period", v, 0.001, 3600); }},
      {"--time-scale",
       [&](const std::string& v) { options.timeScale = ToReal("--time-scale", v, 0.001, 1000); }},
      {"--fix",
       [&](const std::string& v) {
         static const std::map<std::string, FixQuality, std::less<>> kinds{
             {"none", FixQuality::kNone},
             {"2d", FixQuality::k2d},
             {"3d", FixQuality::k3d},
             {"2d-diff", FixQuality::k2dDifferential},
             {"3d-diff", FixQuality::k3dDifferential}};
         auto found = kinds.find(v);
         if (found == kinds.end()) throw std::invalid_argument("--fix: none, 2d, 3d, 2d-diff or 3d-diff");
         options.fix = found->second;
       }},
      {"--leap-seconds",
       [&](const std::string& v) { options.leapSeconds = ToInt("--leap-seconds", v, 0, 255); }},
      {"--geoid-separation",
       [&](const std::string& v) { options.geoidSeparation = ToReal("--geoid-separation", v, -200, 200); }},
      {"--sentences",
       [&](const std::string& v) {
         options.sentences = SplitList(v);
         // Names are compared exactly, so lower case is refused. Order and repeats are kept, and
         // NmeaDevice::Bodies walks the list as it stands: "GGA,RMC" sends GGA first, and a name
         // given twice is sent twice.
         for (const std::string& name : options.sentences) {
           if (name != "RMC" && name != "GGA" && name != "GSA" && name != "GSV") {
             throw std::invalid_argument("--sentences: RMC, GGA, GSA or GSV, not \"" + name + "\"");
           }
         }
       }},
      {"--garbage", [&](const std::string& v) { options.faults.garbage = ToInt("--garbage", v, 0, 100000); }},
      {"--bad-checksum-every",
       [&](const std::string& v) {
         // The lower limit of 1 picks each sentence: SentenceSender tests whether its running
         // count divides evenly by this number, so 3 picks sentences 3, 6 and 9.
         options.faults.badChecksumEvery = ToInt("--bad-checksum-every", v, 1, 1000000);
       }},
      {"--nak-every",
       [&](const std::string& v) { options.faults.nakEvery = ToInt("--nak-every", v, 1, 1000000); }},
      {"--interleave-every",
       [&](const std::string& v) {
         options.faults.interleaveEvery = ToInt("--interleave-every", v, 1, 1000000);
       }},
      {"--disconnect-after",
       [&](const std::string& v) {
         options.faults.disconnectAfter = ToInt("--disconnect-after", v, 0, 1000000);
       }},
      {"--babble",
       [&](const std::string& v) {
         if (v == "bytes") {
           options.faults.babble = Babble::kBytes;
         } else if (v == "dle") {
           options.faults.babble = Babble::kDle;
         } else {
           throw std::invalid_argument("--babble: bytes or dle, not \"" + v + "\"");
         }
       }},
      {"--seed",
       [&](const std::string& v) {
         options.faults.seed = static_cast<uint32_t>(ToInt("--seed", v, 0, 2147483647));
       }},
  };
  const std::map<std::string, std::function<void()>, std::less<>> flags{
      {"--unpaced", [&] { options.rate = 0; }},
      {"--no-protocol-array", [&] { options.protocolArray = false; }},
      {"--path-loop", [&] { options.motion.loopPath = true; }},
      {"--replay-fast", [&] { options.replayFast = true; }},
      {"--replay-loop", [&] { options.replayLoop = true; }},
      {"--silent", [&] { options.faults.silent = true; }},
      {"--wait-for-host", [&] { options.waitForHost = true; }},
      {"--verbose", [&] { options.verbose = true; }},
      {"--quiet", [&] { options.quiet = true; }},
      {"--help",
       [] {
         // Ends the process as soon as this argument is reached, so an error further left is
         // reported instead, and arguments further right are not looked at.
         std::fputs(kHelp, stdout);
         std::exit(0);
       }},
      {"--version",
       [] {
         std::printf("gpssim %s\n", GPSSIM_VERSION);
         std::exit(0);
       }},
  };

  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    std::string value;
    bool inlineValue = false;
    // Only the first equals sign splits, so --link=a=b gives the value a=b. An argument without
    // the leading dashes is not split and ends up as an unknown option.
    if (const auto equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
      value = argument.substr(equals + 1);
      argument.resize(equals);
      // Kept apart from the value itself, because --link= gives an empty value, which must not
      // cause the next argument to be taken in its place.
      inlineValue = true;
    }
    // A flag written with a value, such as --silent=1, skips this branch, is not found in the
    // other table either and is refused as unknown.
    if (auto flag = flags.find(argument); flag != flags.end() && !inlineValue) {
      flag->second();
      continue;
    }
    auto handler = withValue.find(argument);
    if (handler == withValue.end())
      throw std::invalid_argument("unknown option \"" + argument + "\" (see --help)");
    if (!inlineValue) {
      if (i + 1 >= argc) throw std::invalid_argument(argument + " needs a value");
      // The next argument is taken whatever it starts with, so that --start -33.9,151.2 works.
      // Moving i on keeps the loop from reading the value as an option.
      value = argv[++i];
    }
    handler->second(value);
  }
  // Checked after the loop because the options may come in any order. A replay of lines passes;
  // only a raw one or a babble conflicts.
  if (options.waitForHost &&
      ((!options.replayFile.empty() && options.replayRaw) || options.faults.babble != Babble::kOff))
    throw std::invalid_argument("--wait-for-host: a raw replay or a babble has no host to wait for");
  // The list is empty here only when no --description was given, since its handler leaves at least
  // one text. The result therefore holds one or more descriptions.
  if (options.descriptions.empty()) options.descriptions.push_back("gpssim simulated receiver");
  return options;
}

}  // namespace trailmark::gpssim
