/*
 * Writes an OziExplorer .map and its image for a map definition, and accepts the result only after
 * GDAL has read it back. ExportOzi loads the definition, lets ProjectionOf choose the projection,
 * then joins the tiles or copies the single image. Next it goes through candidate datums: OziText
 * writes the calibration for one, GDAL opens it, and the first with a small enough residual is
 * kept. Image and .map are both written through PendingFile, and the image must be in place before
 * the first .map is tested.
 */
#include "tools/mapimport/ozi_export.h"

#include <cpl_conv.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "datums/definitions.h"
#include "datums/geo_engine.h"
#include "tools/mapimport/calibration_fit.h"
#include "tools/mapimport/coordinate_system.h"
#include "tools/mapimport/gdal_support.h"
#include "tools/mapimport/importer.h"
#include "tools/mapimport/map_folder.h"
#include "tools/mapimport/png_file.h"
#include "tools/mapimport/raster_source.h"

namespace trailmark::mapimport {
namespace {

namespace fs = std::filesystem;

// The largest residual accepted when GDAL reads the file back; exactly half a pixel still passes.
constexpr double kLimit = 0.5;  // pixels
// Point lines written in each .map: nine carry a position, the rest are blank.
constexpr int kOziPointLines = 30;

// `format` must hold exactly one conversion, and for a double; that is why the whole-number zone
// is printed with %5.0f. Text beyond 63 characters is cut.
std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The projection of the definition as OziExplorer names it, with its setup line.
struct OziProjection {
  // Decides which columns of a point line OziText fills: degrees for kLatLon, easting and northing
  // for the other two. `zone` and `south` are set only for kUtm; otherwise the zone column stays
  // blank and the hemisphere reads N.
  enum class Kind { kLatLon, kUtm, kGrid } kind = Kind::kLatLon;
  std::string name;
  std::string setup = "Projection Setup,,,,,,,,,,";
  int zone = 0;
  bool south = false;
};

// A grid that parses is taken before a conic, and latitude/longitude is left for a definition with
// neither.
OziProjection ProjectionOf(const graph::MapDefinition& definition) {
  OziProjection projection;
  if (const auto grid = datums::ParseGridDefinition(definition.grid.c_str());
      grid && !definition.grid.empty()) {
    if (grid->scaleEast != grid->scaleNorth && grid->scaleEast != 0.0) {  // 0: the same as northings
      throw ImportError(
          "OziExplorer has no transverse Mercator with different scales of northings and eastings");
    }
    // UTM zones are 6 degrees wide and zone 1 is centred on 177 W, so a central meridian of 15
    // gives (15 + 183) / 6 = 33. A meridian of 16 gives 33.17, not a whole number, and the grid is
    // written as a plain transverse Mercator with its own setup line. The scale and false origin
    // must match UTM exactly too.
    const double zone = (grid->centralMeridian + 183.0) / 6.0;
    if (grid->scaleNorth == 0.9996 && grid->falseEasting == 500000.0 &&
        (grid->falseNorthing == 0.0 || grid->falseNorthing == 10000000.0) && zone == std::round(zone) &&
        zone >= 1 && zone <= 60) {
      projection.kind = OziProjection::Kind::kUtm;
      projection.name = "(UTM) Universal Transverse Mercator";
      projection.zone = static_cast<int>(zone);
      // The two false northings let through above are 0 for the north and 10000000 for the south.
      projection.south = grid->falseNorthing != 0.0;
      return projection;
    }
    projection.kind = OziProjection::Kind::kGrid;
    projection.name = "Transverse Mercator";
    projection.setup = "Projection Setup,0," + DefinitionNumber(grid->centralMeridian) + "," +
                       DefinitionNumber(grid->scaleNorth) + "," + DefinitionNumber(grid->falseEasting) + "," +
                       DefinitionNumber(grid->falseNorthing) + ",,,,,,";
    return projection;
  }
  if (const auto conic = datums::ParseConicDefinition(definition.conic.c_str());
      conic && !definition.conic.empty()) {
    projection.kind = OziProjection::Kind::kGrid;
    projection.name = "Lambert Conformal Conic";
    // The empty field after the longitude is the one that holds the scale for a transverse
    // Mercator; a conic is given by its two parallels instead.
    projection.setup = "Projection Setup," + DefinitionNumber(conic->originLat) + "," +
                       DefinitionNumber(conic->originLon) + ",," + DefinitionNumber(conic->falseEasting) +
                       "," + DefinitionNumber(conic->falseNorthing) + "," +
                       DefinitionNumber(conic->parallel1) + "," + DefinitionNumber(conic->parallel2) + ",,,,";
    return projection;
  }
  // Also reached when a grid or conic text is present but does not parse. Plane calibration cannot
  // be written as latitude and longitude without knowing the projection, so the export stops here.
  if (definition.calib1 != datums::GeoEngine::kKindGeographic) {
    throw ImportError("the definition calibrates in plane coordinates but names no grid or conic");
  }
  projection.name = "Latitude/Longitude";
  return projection;
}

// A datum of OziExplorer's list (GDAL's copy of it) with its ellipsoid and shift.
struct OziDatum {
  // The defaults below are WGS 84 without a shift, so OziDatum{"WGS 84"} is complete with the name
  // alone.
  std::string name;
  double a = 6378137.0;
  double f = 1 / 298.257223563;
  double dx = 0, dy = 0, dz = 0;
};

// Splits at each comma and knows no quotes. An empty line gives no fields, and an empty field
// after a last comma is dropped, so callers check the count before they index.
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) fields.push_back(field);
  return fields;
}

// The datums of GDAL's OziExplorer list whose ellipsoid and shift are those of `datum`.
std::vector<OziDatum> MatchingOziDatums(const datums::DatumParameters& datum) {
  std::vector<OziDatum> matches;
  const char* datumFile = CPLFindFile("gdal", "ozi_datum.csv");
  const char* ellipsoidFile = CPLFindFile("gdal", "ozi_ellips.csv");
  // Without the two lists nothing matches, and ExportOzi goes on with WGS 84 alone.
  if (datumFile == nullptr || ellipsoidFile == nullptr) return matches;
  // Indexed by the ellipsoid code of the list, each entry holding the semi-major axis and the
  // inverse flattening. An axis of 0 marks a code that was not listed, which the datum loop skips.
  std::vector<std::array<double, 2>> ellipsoids(64, {0, 0});
  std::ifstream ellipsoidList(ellipsoidFile);
  for (std::string line; std::getline(ellipsoidList, line);) {
    const std::vector<std::string> fields = CsvFields(line);
    if (fields.size() < 4 || line[0] == '#') continue;
    char* end = nullptr;
    const long code = std::strtol(fields[0].c_str(), &end, 10);
    if (end == fields[0].c_str() || code < 0 || code >= 64) continue;
    ellipsoids[static_cast<std::size_t>(code)] = {std::strtod(fields[2].c_str(), nullptr),
                                                  std::strtod(fields[3].c_str(), nullptr)};
  }
  // `da` and `df` are WGS 84 minus the datum's ellipsoid, with `df` multiplied by 10000. A `da` of
  // 739.845 gives a = 6378137 - 739.845 = 6377397.155, and a `df` of 0.10037483 gives f =
  // 0.00334277318.
  const double a = 6378137.0 - datum.da;
  const double f = 0.00335281066474748 - datum.df * 1e-4;
  std::ifstream datumList(datumFile);
  for (std::string line; std::getline(datumList, line);) {
    // Drops a comment at the end of the line; a line without '#' stays whole, because substr
    // accepts npos as the length.
    std::vector<std::string> fields = CsvFields(line.substr(0, line.find('#')));
    if (fields.size() < 6 || fields[0] == "NAME") continue;
    char* end = nullptr;
    const long code = std::strtol(fields[2].c_str(), &end, 10);
    if (end == fields[2].c_str() || code < 0 || code >= 64 || ellipsoids[code][0] == 0) continue;
    OziDatum candidate{fields[0],
                       ellipsoids[code][0],
                       ellipsoids[code][1] != 0 ? 1 / ellipsoids[code][1] : 0,
                       std::strtod(fields[3].c_str(), nullptr),
                       std::strtod(fields[4].c_str(), nullptr),
                       std::strtod(fields[5].c_str(), nullptr)};
    // The tolerances take up rounding in the two sources: 1 cm in the axis and half a metre in
    // each shift. Several names can match; they are returned in the order of the list, which is
    // also the order ExportOzi tries them in.
    if (std::fabs(candidate.a - a) < 0.01 && std::fabs(candidate.f - f) < 1e-11 &&
        std::fabs(candidate.dx - datum.dx) < 0.5 && std::fabs(candidate.dy - datum.dy) < 0.5 &&
        std::fabs(candidate.dz - datum.dz) < 0.5) {
      matches.push_back(candidate);
    }
  }
  return matches;
}

// The sign goes into the letter and the fraction into minutes: -33.5 with 'N' and 'S' gives 33
// degrees, 30.00000000 minutes, S.
std::string Degrees(double value, char positive, char negative) {
  const double magnitude = std::fabs(value);
  const double whole = std::floor(magnitude);
  return Format("%4.0f", whole) + "," + Format("%12.8f", (magnitude - whole) * 60.0) + "," +
         (value < 0 ? negative : positive);
}

// The text of the .map for `datum`; the calibration points on the projection of that datum.
std::string OziText(const graph::MapDefinition& definition, const std::string& imageName,
                    const OziProjection& projection, const OziDatum& datum, datums::GeoEngine& engine) {
  // The points on the chosen datum: the definition's own engine where it is that datum, else a second engine
  // with the same projection on the chosen one.
  datums::GeoEngine onDatum;
  // The reverse of the sum in MatchingOziDatums: differences from WGS 84, the flattening one times
  // 10000. The values come from the candidate, not from the definition, so the points agree with
  // the datum the file names.
  const std::string datumText = "Ozi;" + DefinitionNumber(6378137.0 - datum.a) + ";" +
                                DefinitionNumber((0.00335281066474748 - datum.f) * 1e4) + ";" +
                                DefinitionNumber(datum.dx) + ";" + DefinitionNumber(datum.dy) + ";" +
                                DefinitionNumber(datum.dz);
  onDatum.SetDatum(datum.name == "WGS 84" ? "WGS 84;0;0;0;0;0" : datumText.c_str());
  if (!definition.grid.empty()) onDatum.SetGrid(definition.grid.c_str());
  if (!definition.conic.empty()) onDatum.SetConic(definition.conic.c_str());

  std::ostringstream out;
  // Lines end in CR and LF on Linux too; WriteText opens the file in binary mode, which leaves
  // them as they are.
  const char* end = "\r\n";
  out << "OziExplorer Map Data File Version 2.2" << end << definition.name << end << imageName << end
      << "1 ,Map Code," << end << datum.name << ",WGS 84,   0.0000,   0.0000,WGS 84" << end << "Reserved 1"
      << end << "Reserved 2" << end << "Magnetic Variation,,,E" << end << "Map Projection," << projection.name
      << ",PolyCal,No,AutoCalOnly,No,BSBUseWPX,No" << end;
  int number = 0;
  // Nine points, three by three, from the left and top edge to the right and bottom edge. The last
  // ones lie on the outer edge, not on the last pixel: a width of 1001 gives x = 0, 500 and 1001.
  for (int j = 0; j <= 2; ++j) {
    for (int i = 0; i <= 2; ++i) {
      const int x = definition.width * i / 2;
      const int y = definition.height * j / 2;
      const std::optional<datums::GeoPosition> wgs = engine.PixelToWgs(x, y);
      if (!wgs) throw ImportError("the definition gives no position for pixel " + std::to_string(x));
      // `engine` carries the definition's calibration from pixel to WGS 84; `onDatum` has no
      // calibration and only takes that position to the candidate datum and, below, to its plane
      // coordinates.
      const datums::GeoPosition user = onDatum.WgsToUser(*wgs);
      char head[64];
      std::snprintf(head, sizeof head, "Point%02d,xy,%5d,%5d,in, deg,", ++number, x, y);
      out << head;
      if (projection.kind == OziProjection::Kind::kLatLon) {
        out << Degrees(user.lat, 'N', 'S') << "," << Degrees(user.lon, 'E', 'W')
            << ", grid,   ,           ,           ,N";
      } else {
        // The degree columns stay blank for a plane projection, and the position goes into the
        // grid columns at the end of the line.
        const std::optional<datums::PlanePosition> plane = onDatum.UserToGrid(user);
        if (!plane) throw ImportError("the definition's grid gives no plane coordinates");
        out << "    ,            ,N,    ,            ,E, grid,";
        out << (projection.kind == OziProjection::Kind::kUtm ? Format("%5.0f", projection.zone)
                                                             : std::string("     "))
            << "," << Format("%15.3f", plane->easting) << "," << Format("%15.3f", plane->northing) << ","
            << (projection.south ? 'S' : 'N');
      }
      out << end;
    }
  }
  // `number` stands at 9 after the grid of points, so this writes Point10 to Point30 without
  // positions.
  while (number < kOziPointLines) {
    char head[128];
    std::snprintf(head, sizeof head,
                  "Point%02d,xy,     ,     ,in, deg,    ,        ,N,    ,        ,E, grid,   ,           ,   "
                  "        ,N",
                  ++number);
    out << head << end;
  }
  out << projection.setup << end << "Map Feature = MF ; Map Comment = MC     These follow if they exist"
      << end << "Track File = TF      These follow if they exist" << end
      << "Moving Map Parameters = MM?    These follow if they exist" << end << "MM0,Yes" << end << "MMPNUM,4"
      << end;
  // Clockwise from the top left. The MMPXY and MMPLL lines are matched by their number, so both
  // loops must run through the corners in the same order.
  const std::array<std::array<int, 2>, 4> corners{
      {{0, 0}, {definition.width, 0}, {definition.width, definition.height}, {0, definition.height}}};
  for (std::size_t i = 0; i < corners.size(); ++i) {
    out << "MMPXY," << i + 1 << "," << corners[i][0] << "," << corners[i][1] << end;
  }
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const std::optional<datums::GeoPosition> wgs = engine.PixelToWgs(corners[i][0], corners[i][1]);
    // Longitude comes before latitude here, and both are on WGS 84 whatever the candidate datum.
    // The corners are among the nine points above, which have already thrown if a position was
    // missing, so `wgs` holds a value.
    out << "MMPLL," << i + 1 << "," << Format("%12.6f", wgs->lon) << "," << Format("%12.6f", wgs->lat) << end;
  }
  const std::optional<datums::GeoPosition> left = engine.PixelToWgs(0, definition.height / 2.0);
  const std::optional<datums::GeoPosition> right =
      engine.PixelToWgs(definition.width, definition.height / 2.0);
  // Ground distance across the middle row divided by the width: 2500 m over 1000 pixels gives 2.5.
  const double metresPerPixel =
      engine.Distance(left->lat, left->lon, right->lat, right->lon) / definition.width;
  out << "MM1B," << Format("%.6f", metresPerPixel) << end << "MOP,Map Open Position,0,0" << end
      << "IWH,Map Image Width/Height," << definition.width << "," << definition.height << end;
  return out.str();
}

// Joins the tiles in `folder` into one PNG, strip by strip (the tiles of a row read in parallel).
void JoinTiles(const graph::MapDefinition& definition, const fs::path& folder, const fs::path& image,
               int jobs) {
  const int tileWidth = definition.tileWidth;
  const int tileHeight = definition.tileHeight;
  if (tileWidth < 1 || tileHeight < 1 || definition.width < 1 || definition.height < 1) {
    throw ImportError("the definition's size or tile size is not positive");
  }
  // Rounded up, so that a partial tile counts: a width of 1000 with tiles of 256 gives 4 columns,
  // the last one 1000 - 3 * 256 = 232 pixels wide.
  const int columns = (definition.width + tileWidth - 1) / tileWidth;
  const int rows = (definition.height + tileHeight - 1) / tileHeight;
  bool alpha = false;
  // A first pass over the tiles, before anything is written. The writer needs its channel count at
  // the start, and a single tile with alpha, even the last, gives the whole image four channels. A
  // missing or wrongly sized tile also shows up here.
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const fs::path tile = folder / TileFileName(column, row);
      const PngReader reader(tile);
      const int expectedWidth = std::min(tileWidth, definition.width - column * tileWidth);
      const int expectedHeight = std::min(tileHeight, definition.height - row * tileHeight);
      if (reader.Width() != expectedWidth || reader.Height() != expectedHeight) {
        throw ImportError(tile.string() + " is " + std::to_string(reader.Width()) + " x " +
                          std::to_string(reader.Height()) + " pixels, not the " +
                          std::to_string(expectedWidth) + " x " + std::to_string(expectedHeight) +
                          " the definition gives it");
      }
      alpha = alpha || reader.HasAlpha();
    }
  }
  const int channels = alpha ? 4 : 3;
  PngWriter writer(image, definition.width, definition.height, channels);
  const std::size_t stride = static_cast<std::size_t>(definition.width) * channels;
  // One row of tiles at full width, reused for each row. The last row may be lower and then fills,
  // and writes out, only its first `height` lines.
  std::vector<uint8_t> strip(stride * tileHeight);
  for (int row = 0; row < rows; ++row) {
    const int height = std::min(tileHeight, definition.height - row * tileHeight);
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
      try {
        std::vector<uint8_t> line;
        // Each thread takes the next free column from the shared counter. A column covers its own
        // bytes in each line of the strip, so the threads write without a lock.
        for (int column = next++; column < columns; column = next++) {
          PngReader reader(folder / TileFileName(column, row));
          for (int y = 0; y < height; ++y) {
            reader.ReadRow(
                strip.data() + y * stride + static_cast<std::size_t>(column) * tileWidth * channels,
                channels);
          }
        }
      } catch (...) {
        // An exception that left a thread would end the process. The first one is kept and thrown
        // again after the join; the other threads carry on with the columns that remain.
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread works as well: 8 jobs on 4 columns make 3 threads
    // plus this one.
    for (int i = 1; i < std::min(jobs, columns); ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
    // Only after the join is the strip complete; the lines then go out in order from this one
    // thread.
    for (int y = 0; y < height; ++y) writer.WriteRow(strip.data() + y * stride);
  }
  writer.Finish();
}

void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so an error such as a full disk shows in the stream state before
  // it is tested.
  out.close();
  if (!out) throw ImportError("cannot write " + file.string());
}

// A file written under a temporary name beside its place, renamed there by `Keep`, removed otherwise.
class PendingFile {
 public:
  // The temporary name keeps the extension: GDAL knows an OziExplorer map by it.
  explicit PendingFile(const fs::path& target)
      : target_(target),
        temporary_(target.parent_path() /
                   ("." + target.stem().string() + ".mapimport" + target.extension().string())) {}
  ~PendingFile() {
    std::error_code error;
    if (!kept_) fs::remove(temporary_, error);
  }
  const fs::path& Path() const { return temporary_; }
  // The temporary file lies in the target's folder, so the rename replaces an existing target in
  // one step. If it fails, `kept_` stays false and the destructor removes the temporary file.
  void Keep() {
    std::error_code error;
    fs::rename(temporary_, target_, error);
    if (error) throw ImportError("cannot write " + target_.string() + ": " + error.message());
    kept_ = true;
  }

 private:
  fs::path target_;
  fs::path temporary_;
  bool kept_ = false;
};

}  // namespace

ExportReport ExportOzi(const std::string& definitionPath, const std::optional<std::string>& output,
                       int jobs) {
  const graph::MapDefinition definition = ReadDefinitionFile(definitionPath);
  datums::GeoEngine engine;
  if (!ConfigureEngine(engine, definition)) {
    throw ImportError(definitionPath + ": its calibration fails (the datums library finds no model)");
  }
  const OziProjection projection = ProjectionOf(definition);
  const fs::path folder = fs::path(definitionPath).parent_path();
  // The default for maps/alps.map is maps/alps-ozi.map.
  const fs::path mapFile =
      output ? fs::path(*output) : folder / (fs::path(definitionPath).stem().string() + "-ozi.map");
  if (mapFile.extension() != ".map")
    throw ImportError(mapFile.string() + ": the OziExplorer file needs the name .map");
  std::error_code same;
  // Compares the files themselves, so another spelling of the path or a link is caught too. An
  // output that does not exist yet gives false.
  if (fs::equivalent(mapFile, definitionPath, same)) {
    throw ImportError(mapFile.string() + " is the definition itself: give the OziExplorer file another name");
  }
  const fs::path source = folder / definition.path;
  std::error_code error;
  const bool tiled = fs::is_directory(source, error);
  if (!tiled && !fs::is_regular_file(source, error)) {
    throw ImportError(definitionPath + ": its image " + source.string() + " is missing");
  }
  fs::path image = mapFile;
  // The image takes the .map's name: alps-ozi.map gets alps-ozi.png when tiles are joined. A
  // single image is copied byte for byte and keeps its own extension.
  image.replace_extension(tiled ? ".png" : source.extension());
  PendingFile pendingImage(image);
  if (tiled) {
    // main passes on hardware_concurrency, which may be 0 when the number is unknown; one job is
    // then used.
    JoinTiles(definition, source, pendingImage.Path(), std::max(1, jobs));
  } else {
    fs::copy_file(source, pendingImage.Path(), fs::copy_options::overwrite_existing, error);
    if (error) throw ImportError("cannot copy " + source.string() + ": " + error.message());
  }
  // GDAL resolves the image's name beside the .map: the candidates are checked on the image in its place.
  pendingImage.Keep();

  // WGS 84 itself is written as WGS 84 (other datums of the list on its ellipsoid without a shift would
  // read the same); any other datum by its name in the list where the list has it, else through WGS 84.
  std::vector<OziDatum> candidates;
  if (!engine.Datum().IsIdentity()) candidates = MatchingOziDatums(engine.Datum());
  // Last in the list, so a datum matched by name is preferred. OziText recomputes the points for
  // WGS 84, and the read-back decides whether that still fits.
  candidates.push_back(OziDatum{"WGS 84"});
  std::string tried;
  PendingFile pendingMap(mapFile);
  for (const OziDatum& datum : candidates) {
    WriteText(pendingMap.Path(), OziText(definition, image.filename().string(), projection, datum, engine));
    DatasetPtr dataset(GDALDataset::Open(pendingMap.Path().c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    const std::string message = TakeGdalMessage();
    // Stays infinite when GDAL cannot open the file, finds no georeferencing in it or cannot build
    // the transformer. Such a candidate fails the limit and is listed below as unread.
    double residual = std::numeric_limits<double>::infinity();
    if (dataset && (dataset->GetGCPCount() > 0 || dataset->GetSpatialRef() != nullptr)) {
      try {
        residual = LargestResidual(definition, PixelGeoTransformer(*dataset));
      } catch (const ImportError&) {
      }
    }
    if (residual <= kLimit) {
      // Lets go of the dataset before the file it was opened from is renamed.
      dataset.reset();
      pendingMap.Keep();
      ExportReport report;
      report.largestResidual = residual;
      report.line = definitionPath + ": wrote " + mapFile.string() + " and " + image.string() + " (" +
                    projection.name + " on " + datum.name +
                    ", 9 calibration points); GDAL reads it back within " + Format("%.3f", residual) +
                    " pixel";
      return report;
    }
    tried += (tried.empty() ? "" : ", ") + datum.name + " (" +
             (std::isfinite(residual) ? Format("%.2f pixels", residual) : "unread: " + message) + ")";
  }
  // The image was already moved to its final name, so `pendingImage` no longer removes it; the
  // last trial .map goes with `pendingMap`.
  fs::remove(image, error);
  throw ImportError(definitionPath + ": no OziExplorer datum carries this map within half a pixel; tried " +
                    tried);
}

}  // namespace trailmark::mapimport
