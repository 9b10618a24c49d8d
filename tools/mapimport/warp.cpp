/*
 * Plans a warp of a raster into a target system and opens the pixels that tiles are cut from.
 * PlanWarp fixes one target grid, and each PixelSource built from that plan repeats the grid
 * exactly, so sources opened separately line up pixel for pixel. A source is a chain of datasets:
 * the opened raster, a palette expansion if one is needed, and the warp on top. Each failing GDAL
 * step becomes an ImportError that carries GDAL's own message.
 */
#include "tools/mapimport/warp.h"

#include <gdal_alg.h>
#include <gdal_utils.h>

#include <cstdio>

#include "tools/mapimport/map_folder.h"
#include "tools/mapimport/raster_source.h"

namespace trailmark::mapimport {
namespace {

// GDAL allocates the text, so it is copied into a string and released with CPLFree. If GDAL hands
// back no text, the result is empty.
std::string Wkt(const OGRSpatialReference& srs) {
  char* text = nullptr;
  const char* options[] = {"FORMAT=WKT2_2019", nullptr};
  srs.exportToWkt(&text, options);
  std::string wkt = text != nullptr ? text : "";
  CPLFree(text);
  return wkt;
}

// Seventeen significant digits bring a double back unchanged, so the grid survives the trip
// through GDAL's text options.
std::string Number(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// A list of C strings for GDAL's option parsers, alive as long as the vector of strings it points into.
std::vector<char*> Arguments(std::vector<std::string>& words) {
  // The list ends in a null pointer, as GDAL expects. Adding to the words afterwards could move
  // the strings and leave these pointers dangling.
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

WarpPlan PlanWarp(GDALDataset& source, const OGRSpatialReference& target) {
  WarpPlan plan;
  plan.target = TraditionalOrder(target);
  const std::string option = "DST_SRS=" + Wkt(plan.target);
  const char* options[] = {option.c_str(), nullptr};
  void* transformer =
      GDALCreateGenImgProjTransformer2(GDALDataset::ToHandle(&source), nullptr, const_cast<char**>(options));
  if (transformer == nullptr) {
    throw ImportError("GDAL cannot warp the raster into " + DescribeSystem(target) + ": " +
                      TakeGdalMessage());
  }
  double extent[4] = {};
  const CPLErr status =
      GDALSuggestedWarpOutput2(GDALDataset::ToHandle(&source), GDALGenImgProjTransform, transformer,
                               plan.geoTransform.data(), &plan.width, &plan.height, extent, 0);
  // Released before the result is checked, so the failing path frees it too.
  GDALDestroyGenImgProjTransformer(transformer);
  if (status != CE_None || plan.width < 1 || plan.height < 1) {
    throw ImportError("GDAL finds no place for the raster in " + DescribeSystem(target) + ": " +
                      TakeGdalMessage());
  }
  return plan;
}

PixelSource::PixelSource(const std::string& path, const std::optional<WarpPlan>& warp) {
  chain_.push_back(OpenRaster(path));
  if (!warp) return;
  const PixelLayout layout = ReadPixelLayout(*chain_.back(), path);
  if (!layout.palette.empty()) {
    std::vector<std::string> words{"-of", "VRT", "-expand", layout.HasAlpha() ? "rgba" : "rgb"};
    std::vector<char*> arguments = Arguments(words);
    GDALTranslateOptions* options = GDALTranslateOptionsNew(arguments.data(), nullptr);
    int usageError = 0;
    GDALDatasetH expanded =
        GDALTranslate("", GDALDataset::ToHandle(chain_.back().get()), options, &usageError);
    GDALTranslateOptionsFree(options);
    if (expanded == nullptr)
      throw ImportError("GDAL cannot expand the palette of " + path + ": " + TakeGdalMessage());
    chain_.emplace_back(GDALDataset::FromHandle(expanded));
  }
  const int bands = chain_.back()->GetRasterCount();
  // Two bands are taken as grey with alpha, four as RGB with alpha. The count is read after the
  // palette expansion, which gives three or four.
  const bool sourceAlpha = bands == 2 || bands == 4;
  const WarpPlan& plan = *warp;
  // -te wants the least x and y, then the greatest. The row step is negative, so with a top of
  // 1000, 100 rows and a step of -2 the bottom is 800.
  std::vector<std::string> words{"-of",
                                 "VRT",
                                 "-r",
                                 "bilinear",
                                 "-t_srs",
                                 Wkt(plan.target),
                                 "-te",
                                 Number(plan.geoTransform[0]),
                                 Number(plan.geoTransform[3] + plan.height * plan.geoTransform[5]),
                                 Number(plan.geoTransform[0] + plan.width * plan.geoTransform[1]),
                                 Number(plan.geoTransform[3]),
                                 "-ts",
                                 std::to_string(plan.width),
                                 std::to_string(plan.height),
                                 "-dstalpha"};
  if (sourceAlpha) words.push_back("-srcalpha");
  std::vector<char*> arguments = Arguments(words);
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(arguments.data(), nullptr);
  GDALDatasetH source = GDALDataset::ToHandle(chain_.back().get());
  int usageError = 0;
  GDALDatasetH warped = GDALWarp("", nullptr, 1, &source, options, &usageError);
  GDALWarpAppOptionsFree(options);
  if (warped == nullptr) throw ImportError("GDAL cannot warp " + path + ": " + TakeGdalMessage());
  chain_.emplace_back(GDALDataset::FromHandle(warped));
}

// A vector promises no order for destroying its elements, yet a virtual dataset reads from the one
// before it, so the newest goes first.
PixelSource::~PixelSource() {
  while (!chain_.empty()) chain_.pop_back();
}

}  // namespace trailmark::mapimport
