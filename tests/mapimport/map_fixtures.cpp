#include "tests/mapimport/map_fixtures.h"

#include <gdal_alg.h>
#include <gdal_utils.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tools/mapimport/importer.h"

#if defined(__SANITIZE_ADDRESS__)
// GDAL and PROJ keep a few allocations for the life of the process that no cleanup call gives back.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgdal.so\nleak:libproj.so\n";
}
#endif

namespace trailmark::testing::maps {
namespace {

// GDAL for the whole test program, released at its end so that leak checks see only what is ours.
class GdalEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    GDALAllRegister();
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");  // no .aux.xml files beside the test rasters
  }
  void TearDown() override { GDALDestroy(); }
};
[[maybe_unused]] ::testing::Environment* const kGdal =
    ::testing::AddGlobalTestEnvironment(new GdalEnvironment);

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string Wgs84Wkt() {
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  char* wkt = nullptr;
  wgs84.exportToWkt(&wkt);
  std::string text = wkt;
  CPLFree(wkt);
  return text;
}

void WriteRamp(GDALDataset& target, int width, int height, int axis) {
  std::vector<uint8_t> fine(static_cast<std::size_t>(width) * height);
  std::vector<uint8_t> coarse(fine.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int i = axis == 0 ? x : y;
      fine[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>(4 * (i % 64));
      coarse[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>(i / 8);
    }
  }
  std::vector<uint8_t> zero(fine.size(), 0);
  for (const auto& [band, data] : {std::pair{1, &fine}, std::pair{2, &coarse}, std::pair{3, &zero}}) {
    if (target.GetRasterBand(band)->RasterIO(GF_Write, 0, 0, width, height, data->data(), width, height,
                                             GDT_Byte, 0, 0, nullptr) != CE_None) {
      throw std::runtime_error("cannot write a ramp");
    }
  }
}

}  // namespace

void DatasetCloser::operator()(GDALDataset* dataset) const noexcept {
  if (dataset != nullptr) GDALClose(GDALDataset::ToHandle(dataset));
}

Dataset Open(const fs::path& file) {
  Dataset dataset(GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!dataset) throw std::runtime_error("GDAL cannot open " + file.string() + ": " + CPLGetLastErrorMsg());
  return dataset;
}

fs::path DemoImage() {
  return fs::path(TRAILMARK_SOURCE_DIR) / "examples/maps/prague.png";
}

void Translate(const fs::path& source, const fs::path& target, const std::vector<std::string>& arguments) {
  Dataset input = Open(source);
  std::vector<std::string> words{"-of", "GTiff"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers = Pointers(words);
  GDALTranslateOptions* options = GDALTranslateOptionsNew(pointers.data(), nullptr);
  Dataset output(GDALDataset::FromHandle(
      GDALTranslate(target.c_str(), GDALDataset::ToHandle(input.get()), options, nullptr)));
  GDALTranslateOptionsFree(options);
  if (!output)
    throw std::runtime_error("gdal_translate failed for " + target.string() + ": " + CPLGetLastErrorMsg());
}

void Warp(const fs::path& source, const fs::path& target, const std::string& system, int width) {
  Dataset input = Open(source);
  std::vector<std::string> words{"-of", "GTiff", "-t_srs",   system,      "-ts", std::to_string(width),
                                 "0",   "-r",    "bilinear", "-overwrite"};
  std::vector<char*> pointers = Pointers(words);
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(pointers.data(), nullptr);
  GDALDatasetH handle = GDALDataset::ToHandle(input.get());
  Dataset output(GDALDataset::FromHandle(GDALWarp(target.c_str(), nullptr, 1, &handle, options, nullptr)));
  GDALWarpAppOptionsFree(options);
  if (!output)
    throw std::runtime_error("gdalwarp failed for " + target.string() + ": " + CPLGetLastErrorMsg());
}

void WriteRampTwin(GDALDataset& raster, int axis, const fs::path& target) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  const int width = raster.GetRasterXSize();
  const int height = raster.GetRasterYSize();
  Dataset twin(driver->Create(target.c_str(), width, height, 3, GDT_Byte, nullptr));
  if (!twin) throw std::runtime_error("cannot create " + target.string());
  double gt[6];
  if (raster.GetGeoTransform(gt) == CE_None) {
    twin->SetGeoTransform(gt);
    twin->SetSpatialRef(raster.GetSpatialRef());
  } else {
    twin->SetGCPs(raster.GetGCPCount(), raster.GetGCPs(), raster.GetGCPSpatialRef());
  }
  WriteRamp(*twin, width, height, axis);
}

void WriteRampImage(int width, int height, int axis, const fs::path& target) {
  GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
  Dataset ramp(memory->Create("", width, height, 3, GDT_Byte, nullptr));
  WriteRamp(*ramp, width, height, axis);
  GDALDriver* png = GetGDALDriverManager()->GetDriverByName("PNG");
  Dataset written(png->CreateCopy(target.c_str(), ramp.get(), FALSE, nullptr, nullptr, nullptr));
  if (!written) throw std::runtime_error("cannot write " + target.string());
}

bool DecodeRamp(const uint8_t* rgba, double& position) {
  if (rgba[3] != 255 || rgba[2] > 2) return false;
  // The coarse band places the sample within some 5 pixels; it must lie well inside one fold of the fine
  // band.
  const double coarse = rgba[1] * 8 + 3.5;
  const double fold = std::floor(coarse / 64);
  const double within = coarse - 64 * fold;
  if (within < 9 || within > 55) return false;
  // Band value v = 4 (i mod 64) at the centre of pixel i, i + 0.5 from the corner.
  position = 64 * fold + rgba[0] / 4.0 + 0.5;
  return true;
}

GdalGeoreference::GdalGeoreference(GDALDataset& raster) {
  const std::string option = "DST_SRS=" + Wgs84Wkt();
  const char* options[] = {option.c_str(), nullptr};
  transformer_ =
      GDALCreateGenImgProjTransformer2(GDALDataset::ToHandle(&raster), nullptr, const_cast<char**>(options));
  if (transformer_ == nullptr)
    throw std::runtime_error(std::string("no GDAL transformer: ") + CPLGetLastErrorMsg());
}

GdalGeoreference::~GdalGeoreference() {
  GDALDestroyGenImgProjTransformer(transformer_);
}

std::array<double, 2> GdalGeoreference::ToWgs84(double x, double y) const {
  double z = 0;
  int success = 0;
  GDALGenImgProjTransform(transformer_, FALSE, 1, &x, &y, &z, &success);
  if (!success) throw std::runtime_error("GDAL cannot place a pixel");
  return {x, y};
}

std::array<double, 2> GdalGeoreference::ToPixel(double lon, double lat) const {
  double z = 0;
  int success = 0;
  GDALGenImgProjTransform(transformer_, TRUE, 1, &lon, &lat, &z, &success);
  if (!success) throw std::runtime_error("GDAL cannot find a position's pixel");
  return {lon, lat};
}

CommandResult RunMapimport(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{std::string(TRAILMARK_BIN_DIR) + "/mapimport"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunCommand(command);
}

graph::MapDefinition ReadDefinition(const fs::path& file) {
  return mapimport::ReadDefinitionFile(file.string());
}

void Calibrate(datums::GeoEngine& engine, const graph::MapDefinition& definition) {
  engine.SetDatum(definition.datum.c_str());
  ASSERT_TRUE(engine.DatumSet()) << definition.datum;
  if (!definition.grid.empty()) {
    engine.SetGrid(definition.grid.c_str());
    ASSERT_TRUE(engine.GridSet()) << definition.grid;
  }
  if (!definition.conic.empty()) {
    engine.SetConic(definition.conic.c_str());
    ASSERT_TRUE(engine.ConicSet()) << definition.conic;
  }
  for (int i = 0; i < std::min(definition.pointCount, 3); ++i) {
    const graph::CalibrationPoint& point = definition.points[i];
    engine.AddCalibrationPoint(point.x, point.y, point.first, point.second);
  }
  ASSERT_TRUE(engine.Calibrate(definition.calib1, definition.calib2));
}

JoinedImage ReadRgba(GDALDataset& raster) {
  JoinedImage image;
  image.width = raster.GetRasterXSize();
  image.height = raster.GetRasterYSize();
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  image.rgba.assign(pixels * 4, 255);
  const int bands = raster.GetRasterCount();
  std::vector<uint8_t> band(pixels);
  for (int b = 1; b <= bands; ++b) {
    if (raster.GetRasterBand(b)->RasterIO(GF_Read, 0, 0, image.width, image.height, band.data(), image.width,
                                          image.height, GDT_Byte, 0, 0, nullptr) != CE_None) {
      throw std::runtime_error("cannot read a band");
    }
    const GDALColorTable* palette = bands == 1 ? raster.GetRasterBand(1)->GetColorTable() : nullptr;
    for (std::size_t i = 0; i < pixels; ++i) {
      uint8_t* out = &image.rgba[i * 4];
      if (palette != nullptr) {
        const GDALColorEntry* entry = palette->GetColorEntry(band[i]);
        out[0] = static_cast<uint8_t>(entry->c1);
        out[1] = static_cast<uint8_t>(entry->c2);
        out[2] = static_cast<uint8_t>(entry->c3);
        out[3] = static_cast<uint8_t>(entry->c4);
      } else if (bands <= 2) {
        if (b == 1) out[0] = out[1] = out[2] = band[i];
        if (b == 2) out[3] = band[i];
      } else {
        out[b - 1] = band[i];
      }
    }
  }
  return image;
}

JoinedImage JoinTiles(const fs::path& mapFolder, const graph::MapDefinition& definition) {
  JoinedImage joined;
  joined.width = definition.width;
  joined.height = definition.height;
  joined.rgba.assign(static_cast<std::size_t>(joined.width) * joined.height * 4, 0);
  const int columns = (definition.width + definition.tileWidth - 1) / definition.tileWidth;
  const int rows = (definition.height + definition.tileHeight - 1) / definition.tileHeight;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const fs::path file =
          mapFolder / definition.path / (std::to_string(column) + "_" + std::to_string(row) + ".png");
      Dataset tile = Open(file);
      const JoinedImage pixels = ReadRgba(*tile);
      const int expectedWidth =
          std::min(definition.tileWidth, definition.width - column * definition.tileWidth);
      const int expectedHeight =
          std::min(definition.tileHeight, definition.height - row * definition.tileHeight);
      if (pixels.width != expectedWidth || pixels.height != expectedHeight) {
        throw std::runtime_error(file.string() + " has the wrong size");
      }
      for (int y = 0; y < pixels.height; ++y) {
        std::copy_n(pixels.At(0, y), pixels.width * 4,
                    &joined.rgba[(static_cast<std::size_t>(row * definition.tileHeight + y) * joined.width +
                                  column * definition.tileWidth) *
                                 4]);
      }
    }
  }
  return joined;
}

namespace {

// The distance from `point` to the pixel square `pixel`: 0 inside it.
double DistanceToPixel(std::array<double, 2> point, datums::PixelPosition pixel) {
  const double dx = std::max({pixel.x - point[0], 0.0, point[0] - (pixel.x + 1)});
  const double dy = std::max({pixel.y - point[1], 0.0, point[1] - (pixel.y + 1)});
  return std::hypot(dx, dy);
}

}  // namespace

Agreement MeasureKept(datums::GeoEngine& engine, const graph::MapDefinition& definition,
                      const GdalGeoreference& gdal, int samples) {
  Agreement agreement;
  std::mt19937 random(21);
  std::uniform_int_distribution<int> column(0, definition.width - 1);
  std::uniform_int_distribution<int> row(0, definition.height - 1);
  for (; agreement.samples < samples; ++agreement.samples) {
    const int x = column(random);
    const int y = row(random);
    // A pixel (its corner) to WGS 84, found again in the raster by GDAL.
    const datums::PixelConversion all = engine.PixelToAll(x, y);
    if (!all.wgs) throw std::runtime_error("datums gives no position");
    const std::array<double, 2> found = gdal.ToPixel(all.wgs->lon, all.wgs->lat);
    agreement.forward = std::max(agreement.forward, std::hypot(found[0] - x, found[1] - y));
    // The centre of a pixel, placed by GDAL, to the pixel by datums.
    const std::array<double, 2> centre = gdal.ToWgs84(x + 0.5, y + 0.5);
    const datums::WgsConversion back = engine.WgsToAll({centre[1], centre[0]});
    if (!back.pixel) throw std::runtime_error("datums gives no pixel");
    agreement.reverse = std::max(agreement.reverse, DistanceToPixel({x + 0.5, y + 0.5}, *back.pixel));
    if (back.pixel->x != x || back.pixel->y != y) ++agreement.otherPixels;
  }
  return agreement;
}

Agreement MeasureWarped(datums::GeoEngine& engine, const graph::MapDefinition& definition,
                        const GdalGeoreference& gdal, const std::array<JoinedImage, 2>& twins, int width,
                        int height, int samples) {
  Agreement agreement;
  std::mt19937 random(21);
  std::uniform_int_distribution<int> column(0, definition.width - 1);
  std::uniform_int_distribution<int> row(0, definition.height - 1);
  for (int attempt = 0; agreement.samples < samples && attempt < 50 * samples; ++attempt) {
    const int x = column(random);
    const int y = row(random);
    std::array<double, 2> source{};
    if (!DecodeRamp(twins[0].At(x, y), source[0]) || !DecodeRamp(twins[1].At(x, y), source[1])) continue;
    // Next to the raster's edge the resampling has fewer neighbours than the ramp needs.
    if (source[0] < 1.5 || source[1] < 1.5 || source[0] > width - 1.5 || source[1] > height - 1.5) continue;
    ++agreement.samples;
    // The map pixel's centre to WGS 84 by datums, and by GDAL where the raster shows what the pixel shows.
    const datums::PixelConversion all = engine.PixelToAll(x + 0.5, y + 0.5);
    if (!all.wgs) throw std::runtime_error("datums gives no position");
    const std::array<double, 2> found = gdal.ToPixel(all.wgs->lon, all.wgs->lat);
    agreement.forward = std::max(agreement.forward, std::hypot(found[0] - source[0], found[1] - source[1]));
    const std::array<double, 2> truth = gdal.ToWgs84(source[0], source[1]);
    const datums::WgsConversion back = engine.WgsToAll({truth[1], truth[0]});
    if (!back.pixel) throw std::runtime_error("datums gives no pixel");
    agreement.reverse = std::max(agreement.reverse, DistanceToPixel({x + 0.5, y + 0.5}, *back.pixel));
  }
  return agreement;
}

std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".mapimport") != std::string::npos) names.push_back(name);
  }
  return names;
}

}  // namespace trailmark::testing::maps
