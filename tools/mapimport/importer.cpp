/*
 * Turns a raster into a folder of tiles, an overview image and a definition text. Import reads the
 * georeference and the area, then lets TryKeeping fit a definition to the raster's own pixels;
 * where that is refused, or another system was asked for, Warping plans a resampled raster and
 * derives the definition from it. Both hand back an Outcome, from which the tiles, the texts and
 * the report are made. Definitions go through AsWritten before they are measured, so the residual
 * is that of the numbers in the file. Output collects in a staging folder that is committed last.
 */
#include "tools/mapimport/importer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "frame/leave.h"
#include "tools/mapimport/calibration_fit.h"
#include "tools/mapimport/coordinate_system.h"
#include "tools/mapimport/gdal_support.h"
#include "tools/mapimport/map_folder.h"
#include "tools/mapimport/output_folder.h"
#include "tools/mapimport/png_file.h"
#include "tools/mapimport/progress.h"
#include "tools/mapimport/raster_source.h"
#include "tools/mapimport/tile_writer.h"
#include "tools/mapimport/warp.h"

namespace trailmark::mapimport {
namespace {

namespace fs = std::filesystem;

// Kept pixels must agree with GDAL's georeference to well within half a pixel; a definition from control
// points may differ from GDAL's polynomial by up to half a pixel before the map is warped instead.
constexpr double kKeptLimit = 0.25;
constexpr double kControlPointLimit = 0.5;
// More tiles than a folder of a map sensibly holds (a million pixels square in tiles of 512).
constexpr long kMaxTiles = 4'000'000;

std::string Fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Takes the first name that is not empty: the option, the title OziMapTitle finds, the file name
// without its extension, and finally "Map". An option given as an empty text counts as not given.
std::string MapName(const Options& options) {
  std::string name = options.name.value_or("");
  if (name.empty()) name = OziMapTitle(options.input);
  if (name.empty()) name = fs::path(options.input).stem().string();
  for (char& c : name) {
    // The cast keeps UTF-8 bytes above 0x7F from being taken for control characters where char is
    // signed. A line break in a name would otherwise split its line in the definition text.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  if (name.size() > 250) name.resize(250);
  if (name.empty()) name = "Map";
  return name;
}

// The map's area in WGS 84: its border, as GDAL places it.
LonLatBox AreaOf(const PixelGeoTransformer& reference, int width, int height, const std::string& path) {
  // The box starts inside out, so the first point placed sets all four sides.
  LonLatBox box{1e9, 1e9, -1e9, -1e9, 0, 0};
  constexpr int kSteps = 8;
  // Nine values of t on four sides give 36 points, with each corner met twice. Straight raster
  // edges can bend in WGS 84, so the corners alone could give too small a box.
  for (int i = 0; i <= kSteps; ++i) {
    const double t = static_cast<double>(i) / kSteps;
    for (const auto& [x, y] :
         std::array<std::array<double, 2>, 4>{{{t * width, 0},
                                               {t * width, static_cast<double>(height)},
                                               {0, t * height},
                                               {static_cast<double>(width), t * height}}}) {
      double lon = 0, lat = 0;
      if (!reference.ToWgs84(x, y, lon, lat) || !std::isfinite(lon) || !std::isfinite(lat)) {
        throw ImportError("GDAL cannot place the border of " + path + " on WGS 84: " + TakeGdalMessage());
      }
      box.west = std::min(box.west, lon);
      box.east = std::max(box.east, lon);
      box.south = std::min(box.south, lat);
      box.north = std::max(box.north, lat);
    }
  }
  // The centre is transformed by itself and not averaged from the box. For a map from 179 to -179
  // degrees the box runs from about -180 to 180, and its mean would lie near 0, on the other side
  // of the world.
  if (!reference.ToWgs84(width / 2.0, height / 2.0, box.centreLon, box.centreLat)) {
    throw ImportError("GDAL cannot place the centre of " + path + " on WGS 84: " + TakeGdalMessage());
  }
  return box;
}

// What either way of importing hands to Import. A set `warp` means the pixels are resampled; it
// also decides how the tiles are read and what the report says. Warping fills `layout` from the
// warped raster, while for kept pixels Import puts in the source's own.
struct Outcome {
  graph::MapDefinition definition;
  std::optional<WarpPlan> warp;
  PixelLayout layout;
  double residual = 0.0;
  std::string what;
  std::vector<std::string> warnings;
};

std::vector<std::array<double, 2>> ControlPixels(const RasterGeoreference& georeference) {
  std::vector<std::array<double, 2>> pixels;
  for (const ControlPoint& point : georeference.controlPoints) pixels.push_back({point.pixel, point.line});
  return pixels;
}

// The map with its own pixels, or the reason why not.
std::optional<Outcome> TryKeeping(const std::string& name, int tile, const RasterGeoreference& georeference,
                                  const MapSystem& system, const PixelGeoTransformer& reference,
                                  std::string& whyNot) {
  const PlaneConverter plane(system, georeference.srs);
  PixelAffine affine;
  // Minus one marks a raster without a control point fit. Zero could not, since a perfect fit has
  // that residual.
  double controlResidual = -1.0;
  // A geotransform takes precedence; control points are fitted only when there is none.
  if (georeference.geoTransform) {
    affine =
        AffineFromGeoTransform(*georeference.geoTransform, plane, system.planeIsNative, system.metresPerUnit);
  } else {
    const ControlPointFit fit = FitControlPoints(georeference.controlPoints, plane);
    affine = fit.affine;
    controlResidual = fit.largestResidual;
  }
  Outcome outcome;
  // The residual below is measured on the definition as read back from its text, so rounding in
  // the text counts towards the limit.
  outcome.definition =
      AsWritten(MakeDefinition(name, georeference.width, georeference.height, tile, system, affine));
  outcome.residual = LargestResidual(outcome.definition, reference, ControlPixels(georeference));
  const double limit = georeference.geoTransform ? kKeptLimit : kControlPointLimit;
  // Written as a negation so that a residual that is not a number is refused too. A residual of
  // 0.30 fails for a geotransform (limit 0.25) but passes for control points (limit 0.5).
  if (!(outcome.residual <= limit)) {
    whyNot =
        georeference.geoTransform
            ? "the definition's grid and GDAL's georeference differ by up to " + Fixed(outcome.residual, 2) +
                  " pixels"
            : "its control points need more than an affine calibration (it differs from GDAL's by up to " +
                  Fixed(outcome.residual, 2) + " pixels)";
    return std::nullopt;
  }
  outcome.what = "pixels kept: " + system.description;
  if (controlResidual >= 0) {
    outcome.what += ", calibrated from " + std::to_string(georeference.controlPoints.size()) +
                    " control points (the farthest " + Fixed(controlResidual, 2) + " pixels from the fit)";
  }
  outcome.warnings = system.warnings;
  return outcome;
}

// The last resort: a target that a definition cannot carry ends the import with an error. `area`
// is the source raster's and serves to choose the target's datum shift; `why` only goes into the
// report.
Outcome Warping(const std::string& input, const std::string& name, int tile, GDALDataset& dataset,
                const OGRSpatialReference& target, const LonLatBox& area, const std::string& why) {
  const SystemVerdict verdict = AnalyseSystem(target, area);
  if (!verdict.system) {
    throw ImportError(DescribeSystem(target) + " cannot be the map's system: " + verdict.whyNot);
  }
  Outcome outcome;
  outcome.warp = PlanWarp(dataset, target);
  const PixelSource warped(input, outcome.warp);
  outcome.layout = ReadPixelLayout(warped.Dataset(), input);
  // Size and geotransform are taken from the warped raster, because the definition has to describe
  // the new pixels and not those of the input.
  std::array<double, 6> gt{};
  warped.Dataset().GetGeoTransform(gt.data());
  const RasterGeoreference georeference{
      warped.Dataset().GetRasterXSize(), warped.Dataset().GetRasterYSize(), gt, {}, TraditionalOrder(target)};
  const PlaneConverter plane(*verdict.system, georeference.srs);
  const PixelAffine affine =
      AffineFromGeoTransform(gt, plane, verdict.system->planeIsNative, verdict.system->metresPerUnit);
  outcome.definition =
      AsWritten(MakeDefinition(name, georeference.width, georeference.height, tile, *verdict.system, affine));
  // Needs a transformer of its own: the one Import holds relates the source's pixels to WGS 84,
  // not the warped ones.
  outcome.residual = LargestResidual(outcome.definition, PixelGeoTransformer(warped.Dataset()));
  outcome.what = "warped into " + DescribeSystem(target) + " (" + why + ")";
  outcome.warnings = verdict.system->warnings;
  // Only a warning here, unlike in TryKeeping, since there is no further way to fall back on.
  if (outcome.residual > 0.5) {
    outcome.warnings.push_back(
        "the map reaches beyond where the grid's series are exact: its definition and "
        "GDAL's georeference differ by up to " +
        Fixed(outcome.residual, 2) + " pixels (--to can name a grid nearer the map)");
  }
  return outcome;
}

void WriteTextFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  // Closing before the test flushes the buffer, so a write that fails only then, as on a full
  // disk, is still noticed.
  out.close();
  if (!out) throw ImportError("cannot write " + file.string());
}

}  // namespace

namespace {

// The lines of a text in memory, for the library's definition reader.
class TextLines final : public graph::LineSource {
 public:
  explicit TextLines(std::string text) : text_(std::move(text)), rest_(text_) {}
  // Gives lines without their "\n" or "\r\n". The text "a\r\n\nb" yields "a", an empty line, "b"
  // and then kEof; a line break at the very end adds no empty line.
  int32_t ReadLine(std::string& line) override {
    if (rest_.empty()) return error::kEof;
    const std::size_t end = rest_.find('\n');
    line.assign(rest_.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return error::kNone;
  }

 private:
  // Must stay declared before `rest_`, which is a view into it and is initialised from it. Copying
  // a TextLines would leave the copy's view on the original's text.
  std::string text_;
  std::string_view rest_;
};

}  // namespace

// Formats the definition and reads it back, so that its numbers are exactly those a reader of the
// file will get.
graph::MapDefinition AsWritten(const graph::MapDefinition& definition) {
  TextLines lines(graph::FormatDefinition(definition));
  graph::MapDefinition read;
  graph::ReadDefinitionLines(lines, read);
  return read;
}

graph::MapDefinition ReadDefinitionFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ImportError("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  // Checked ahead of parsing so that a file of another kind gets a plain message. The header is
  // not consumed: the reader below gets the text from its first line.
  if (!text.str().starts_with(graph::kMapDefinitionHeader)) {
    throw ImportError(path + " is not a map definition file (its first line is not \"" +
                      std::string(graph::kMapDefinitionHeader) + "\")");
  }
  TextLines lines(text.str());
  graph::MapDefinition definition;
  std::string why;
  if (!graph::ReadDefinitionLines(lines, definition, &why)) throw ImportError(path + ": " + why);
  return definition;
}

ImportReport Import(const Options& options, const std::atomic<bool>& cancel) {
  const std::string& input = options.input;
  DatasetPtr dataset = OpenRaster(input);
  const RasterGeoreference georeference = ReadGeoreference(*dataset, input);
  const PixelLayout layout = ReadPixelLayout(*dataset, input);
  // Comes after the raster has been opened and its georeference and layout read, so an input that
  // fails there never gets as far as the output folder.
  StagingFolder staging(options.outDir);
  const std::string name = MapName(options);
  const PixelGeoTransformer reference(*dataset);
  const LonLatBox area = AreaOf(reference, georeference.width, georeference.height, input);

  std::optional<OGRSpatialReference> chosen;
  std::string chosenWhy;
  // An EPSG code wins over the UTM grid mode when both are given.
  if (options.toEpsg) {
    OGRSpatialReference target;
    if (target.importFromEPSG(*options.toEpsg) != OGRERR_NONE) {
      throw ImportError("PROJ does not know EPSG:" + std::to_string(*options.toEpsg));
    }
    chosen = TraditionalOrder(target);
    chosenWhy = "--to EPSG:" + std::to_string(*options.toEpsg);
  } else if (options.grid == GridMode::kUtm) {
    chosen = UtmSystemAt(area.CentreLon(), area.CentreLat());
    chosenWhy = "--grid utm";
  }

  std::optional<Outcome> outcome;
  std::string whyNot;
  // Asking for the system the raster already has does not force a warp: its pixels are kept if the
  // definition fits. With a different system chosen, keeping is not tried, and the option itself
  // becomes the reason reported.
  const bool sameAsChosen = chosen && georeference.srs.IsSame(&*chosen);
  if (!chosen || sameAsChosen) {
    const SystemVerdict verdict = AnalyseSystem(georeference.srs, area);
    if (verdict.system) {
      outcome = TryKeeping(name, options.tile, georeference, *verdict.system, reference, whyNot);
      if (outcome) outcome->layout = layout;
    } else {
      whyNot = verdict.whyNot;
    }
  } else {
    whyNot = chosenWhy;
  }
  if (!outcome) {
    // A chosen system is also the target when keeping its pixels was refused. Without one the map
    // goes into the UTM zone of its centre, so 15 E, 50 N gives zone 33 north.
    const OGRSpatialReference target = chosen.value_or(UtmSystemAt(area.CentreLon(), area.CentreLat()));
    outcome = Warping(input, name, options.tile, *dataset, target, area, whyNot);
  }
  int blockWidth = 0;
  int blockHeight = 0;
  dataset->GetRasterBand(1)->GetBlockSize(&blockWidth, &blockHeight);
  // Nothing below reads this dataset: block size, georeference and layout have been taken out, and
  // the tile sources are given the path. `reference` must not be used from here on.
  dataset.reset();

  const graph::MapDefinition& definition = outcome->definition;
  // Counts the definition's pixels, which after a warp differ from the input's, and stops before
  // any tile is written.
  if (TileCount(definition.width, definition.height, options.tile) > kMaxTiles) {
    throw ImportError(input + " would make more than " + std::to_string(kMaxTiles) + " tiles of " +
                      std::to_string(options.tile) + " (" + std::to_string(definition.width) + " x " +
                      std::to_string(definition.height) +
                      " pixels): cut it into sheets, or take bigger tiles");
  }
  const fs::path tiles = staging.Path() / kTileFolder;
  std::error_code error;
  fs::create_directory(tiles, error);
  // The error code is tested and not the returned bool, which is also false when the folder
  // already exists.
  if (error) throw ImportError("cannot make " + tiles.string() + ": " + error.message());
  TileJob job;
  job.width = definition.width;
  job.height = definition.height;
  job.tile = options.tile;
  job.folder = tiles;
  job.layout = outcome->layout;
  // True when a block spans the full width, as with a raster stored in strips. The block size is
  // the source's and says nothing about a warped raster, hence the first condition.
  job.rowBlocks = !outcome->warp && blockWidth >= georeference.width;
  // hardware_concurrency may return 0 when the count is unknown; the maximum keeps at least one
  // worker.
  job.jobs =
      options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const long tileCount = TileCount(job.width, job.height, job.tile);
  ProgressBar progress(tileCount, StandardErrorIsTerminal());
  const std::optional<WarpPlan>& warp = outcome->warp;
  // Passes a way to make sources and not one source, because a GDAL dataset must not be used by
  // several threads at once. The lambda refers to locals that stay alive until WriteTiles returns.
  const Overview overview =
      WriteTiles([&] { return std::make_unique<PixelSource>(input, warp); }, job, progress, cancel);
  progress.Finish();
  WritePng(staging.Path() / kOverviewFile, overview.width, overview.height, overview.channels,
           overview.pixels.data(), static_cast<std::size_t>(overview.width) * overview.channels);
  WriteTextFile(staging.Path() / kDefinitionFile, graph::FormatDefinition(definition));
  // Looked at after all files are written and just before the commit, so an interrupted run, whose
  // tiles may be incomplete, is never committed.
  if (cancel) throw ImportError("interrupted");
  staging.Commit();

  ImportReport report;
  report.pixelsKept = !outcome->warp.has_value();
  report.largestResidual = outcome->residual;
  report.warnings = outcome->warnings;
  // Rounds up, so a partly filled last column counts: 1000 pixels in tiles of 256 give 1255 / 256
  // = 4 columns.
  const int columns = (definition.width + options.tile - 1) / options.tile;
  const int rows = (definition.height + options.tile - 1) / options.tile;
  report.line = input + ": " + DescribeSystem(georeference.srs) + "; " + outcome->what + "; " +
                std::to_string(definition.width) + " x " + std::to_string(definition.height) + " pixels in " +
                std::to_string(columns) + " x " + std::to_string(rows) + " tiles of " +
                std::to_string(options.tile) + " in " + options.outDir + "; largest residual " +
                Fixed(outcome->residual, 3) + " pixel";
  return report;
}

}  // namespace trailmark::mapimport
