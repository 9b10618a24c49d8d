/*
 * Turns the command-line words into one checked Options value, or throws a UsageError whose text
 * main prints above the usage text. ParseOptions walks the words once, handing numbers to
 * ParseNumber and EPSG codes to ParseEpsg. What must hold between options is checked only after
 * the last word, so those checks do not depend on the order given. Export and import then fill
 * different fields of Options.
 */
#include "tools/mapimport/options.h"

#include <charconv>
#include <string_view>

namespace trailmark::mapimport {
namespace {

// from_chars skips no blanks and takes no plus sign, and `end` must reach the end of the text, so
// " 8", "+8" and "8x" are refused. A number too large for int comes back as an error code and gets
// the same message as one outside the range; both limits are allowed values.
int ParseNumber(std::string_view option, std::string_view text, int lowest, int highest) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest) {
    throw UsageError(std::string(option) + " takes a whole number from " + std::to_string(lowest) + " to " +
                     std::to_string(highest) + ", not \"" + std::string(text) + "\"");
  }
  return value;
}

// The prefix is optional and matched in these two spellings only: "EPSG:32633", "epsg:32633" and
// "32633" give 32633, while "Epsg:32633" fails at its first letter. Whether the code exists is not
// checked here.
int ParseEpsg(std::string_view text) {
  std::string_view code = text;
  for (std::string_view prefix : {"EPSG:", "epsg:"}) {
    if (code.substr(0, prefix.size()) == prefix) code.remove_prefix(prefix.size());
  }
  int value = 0;
  const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
  if (code.empty() || error != std::errc() || end != code.data() + code.size() || value <= 0) {
    throw UsageError("--to takes an EPSG code such as EPSG:32633, not \"" + std::string(text) + "\"");
  }
  return value;
}

}  // namespace

const char* UsageText() {
  // The limits and defaults quoted in this text are typed by hand; a change to the --tile range or
  // default in the parser or in Options has to be repeated here.
  return "Usage: mapimport INPUT OUTDIR [--name NAME] [--tile N] [--grid native|utm] [--to EPSG:n] [--jobs "
         "N]\n"
         "       mapimport --export-ozi DEFINITION [OUTPUT.map] [--jobs N]\n"
         "\n"
         "Makes a map folder from a georeferenced raster: any image GDAL opens with a coordinate system\n"
         "(GeoTIFF, an OziExplorer .map with its image, an image with a world file and .prj, a VRT).\n"
         "OUTDIR receives map.map (the map definition), tiles/C_R.png (column C, row R) and overview.png;\n"
         "an OUTDIR that exists is replaced only when it is empty or a map folder, and only at the end.\n"
         "\n"
         "A transverse Mercator or Lambert conic grid on a datum whose shift to WGS 84 is three "
         "translations\n"
         "(or none) keeps its pixels; any other system is warped into the UTM zone of the map's centre on\n"
         "WGS 84. One line reports the system, what was done and the calibration's largest residual.\n"
         "\n"
         "  --name NAME      the map's name in the definition (default: the input's name)\n"
         "  --tile N         tile side in pixels, 16 to 4096 (default 256)\n"
         "  --grid native    keep the raster's own grid where the definition can carry it (default)\n"
         "  --grid utm       always give the map in the UTM zone of its centre on WGS 84\n"
         "  --to EPSG:n      give the map in this system (a transverse Mercator or Lambert conic grid)\n"
         "  --jobs N         worker threads (default: one per processor)\n"
         "  --export-ozi     write an OziExplorer .map and one PNG image for a map definition and its tiles\n"
         "                   (default OUTPUT: beside the definition, its name with -ozi.map)\n"
         "  --help           this text\n"
         "  --version        the version\n";
}

Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  std::vector<std::string> positional;
  bool exportOzi = false;
  // Needed because --grid native leaves options.grid at its default: without the flag the export
  // could not tell that the option was given.
  bool gridGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Steps `i` onto the following word, so the loop does not see it again. The word is taken
    // whatever it looks like: "--name --help" gives the name "--help". `argument` still refers to
    // the option itself, which the messages need.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw UsageError(argument + " needs a value");
      return arguments[++i];
    };
    // Returns at once, so later words are not looked at and a missing input or output folder is no
    // error; a bad word before this one has already thrown.
    if (argument == "--help" || argument == "-h") {
      options.action = Options::Action::kHelp;
      return options;
    } else if (argument == "--version") {
      options.action = Options::Action::kVersion;
      return options;
    } else if (argument == "--name") {
      options.name = value();
    } else if (argument == "--tile") {
      options.tile = ParseNumber(argument, value(), 16, 4096);
    } else if (argument == "--grid") {
      const std::string& grid = value();
      if (grid == "native") {
        options.grid = GridMode::kNative;
      } else if (grid == "utm") {
        options.grid = GridMode::kUtm;
      } else {
        throw UsageError("--grid takes native or utm, not \"" + grid + "\"");
      }
      gridGiven = true;
    } else if (argument == "--to") {
      options.toEpsg = ParseEpsg(value());
    } else if (argument == "--jobs") {
      options.jobs = ParseNumber(argument, value(), 1, 1024);
    } else if (argument == "--export-ozi") {
      exportOzi = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      // A lone "-" is too short to count as an option and is kept as a positional word.
      throw UsageError("unknown option " + argument);
    } else {
      positional.push_back(argument);
    }
  }
  if (exportOzi) {
    if (options.name || options.toEpsg || gridGiven || options.tile != 256) {
      throw UsageError("--export-ozi takes only a definition, an output file and --jobs");
    }
    if (positional.empty() || positional.size() > 2) {
      throw UsageError("--export-ozi needs a map definition file (and at most an output file)");
    }
    options.action = Options::Action::kExportOzi;
    options.definition = positional[0];
    if (positional.size() == 2) options.exportOutput = positional[1];
    return options;
  }
  if (positional.size() != 2) throw UsageError("mapimport needs an input raster and an output folder");
  // --grid native beside --to is accepted; only utm would name a second target system.
  if (options.toEpsg && options.grid == GridMode::kUtm) {
    throw UsageError("--grid utm and --to both choose the map's system: give one of them");
  }
  if (options.name) {
    if (options.name->empty() || options.name->size() > 250) {
      throw UsageError("--name takes a name of 1 to 250 characters");
    }
    for (const char c : *options.name) {
      // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 letters, would be
      // negative there and be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        throw UsageError("--name takes printable characters only");
      }
    }
  }
  options.input = positional[0];
  options.outDir = positional[1];
  return options;
}

}  // namespace trailmark::mapimport
