/*
 * Opens an input raster with GDAL and reads from it where its pixels lie on the ground and how
 * they are stored. OpenRaster comes first; ReadGeoreference and ReadPixelLayout then work on the
 * dataset it returns. What cannot be used ends in an ImportError. For an OziExplorer .map the
 * reason is worked out from the file's own text and the message GDAL left while opening it, so
 * ReadGeoreference should run before other code takes that message.
 */
#include "tools/mapimport/raster_source.h"

#include <gdal_utils.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "tools/mapimport/map_folder.h"

namespace trailmark::mapimport {
namespace {

constexpr const char* kOziHeader = "OziExplorer Map Data File";
constexpr const char* kDefinitionHeader = "Trailmark Map Definition File";

// The first lines of a text file, without line ends (at most `count`, each cut to 512 characters).
std::vector<std::string> FirstLines(const std::string& path, std::size_t count) {
  // Binary mode can leave the carriage return of a Windows line in place, which is why it is
  // stripped below. A file that cannot be opened gives an empty list, and the callers test for
  // that.
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (lines.size() < count && std::getline(in, line)) {
    if (line.size() > 512) line.resize(512);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The first field of an OziExplorer line ("WGS 84,WGS 84,0,0,WGS 84" gives "WGS 84").
std::string FirstField(const std::string& line) {
  return line.substr(0, line.find(','));
}

// Why GDAL gave an OziExplorer .map no coordinate system: its datum or its projection.
std::string OziReason(const std::string& path, const std::string& gdalMessage) {
  const std::vector<std::string> lines = FirstLines(path, 40);
  std::string datum;
  std::string projection;
  if (lines.size() > 4) datum = FirstField(lines[4]);
  for (const std::string& line : lines) {
    // 15 is the length of the prefix with its comma, so "Map Projection,Mercator,PolyCal" gives
    // "Mercator".
    if (StartsWith(line, "Map Projection,")) projection = FirstField(line.substr(15));
  }
  // GDAL's message decides which name is blamed: one that mentions a datum blames the datum, and
  // any other, an empty one too, the projection.
  if (gdalMessage.find("datum") != std::string::npos) {
    return "GDAL's OziExplorer reader does not know its datum \"" + datum +
           "\" (it knows the names of OziExplorer's own list, such as \"WGS 84\" and \"Pulkovo 1942 (1)\")";
  }
  return "GDAL's OziExplorer reader does not know its projection \"" + projection +
         "\" (it knows Latitude/Longitude, Mercator, Transverse Mercator, (UTM) Universal Transverse "
         "Mercator, "
         "Lambert Conformal Conic and a few more)";
}

[[noreturn]] void NoGeoreference(const std::string& path, const std::string& why) {
  throw ImportError(path + " has no georeference: " + why);
}

// The coordinate system in the .prj file beside `path` (WKT, ESRI's WKT or a PROJ string).
bool ReadPrjFile(const std::string& path, OGRSpatialReference& srs) {
  // Both spellings are tried because file names may be case-sensitive: a.tif looks for a.prj, then
  // for a.PRJ.
  for (const char* extension : {".prj", ".PRJ"}) {
    std::filesystem::path prj(path);
    prj.replace_extension(extension);
    std::ifstream in(prj, std::ios::binary);
    if (!in) continue;
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (!text.empty() && srs.SetFromUserInput(text.c_str()) == OGRERR_NONE) return true;
    TakeGdalMessage();
  }
  return false;
}

// This identity is what GDAL fills in for a raster without a geotransform, so it stands for bare
// pixel coordinates and not for a place on the ground.
bool IsDefaultGeoTransform(const std::array<double, 6>& gt) {
  return gt[0] == 0.0 && gt[1] == 1.0 && gt[2] == 0.0 && gt[3] == 0.0 && gt[4] == 0.0 && gt[5] == 1.0;
}

}  // namespace

DatasetPtr OpenRaster(const std::string& path) {
  const std::vector<std::string> head = FirstLines(path, 1);
  // Tested before GDAL sees the file, so that the user is pointed to the export option instead of
  // a general failure to open.
  if (!head.empty() && StartsWith(head[0], kDefinitionHeader)) {
    throw ImportError(path +
                      " is a map definition file, not a raster (mapimport --export-ozi makes an "
                      "OziExplorer map of it)");
  }
  TakeGdalMessage();
  DatasetPtr dataset(
      GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR));
  if (!dataset) {
    std::string reason = TakeGdalMessage();
    if (reason.empty()) reason = "GDAL cannot open it";
    throw ImportError("cannot open " + path + ": " + reason);
  }
  if (dataset->GetRasterCount() < 1 || dataset->GetRasterXSize() < 1 || dataset->GetRasterYSize() < 1) {
    throw ImportError("cannot open " + path + ": it holds no image");
  }
  // GDAL reads a world file beside an image but not the .prj beside it (ESRI's convention): the image is then
  // opened through a virtual raster that carries the system.
  double gt[6];
  OGRSpatialReference sidecar;
  const OGRSpatialReference* own = dataset->GetSpatialRef();
  // The .prj is read only when the raster places its pixels but names no system; a system of the
  // raster's own wins over the file beside it.
  if ((own == nullptr || own->IsEmpty()) && dataset->GetGeoTransform(gt) == CE_None &&
      ReadPrjFile(path, sidecar)) {
    char* wkt = nullptr;
    sidecar.exportToWkt(&wkt);
    std::vector<std::string> words{"-of", "VRT", "-a_srs", wkt != nullptr ? wkt : ""};
    CPLFree(wkt);
    std::vector<char*> arguments;
    // These pointers reach into the strings of words, which must stay as they are until
    // GDALTranslateOptionsNew has read them. The list has to end with a null.
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    GDALTranslateOptions* options = GDALTranslateOptionsNew(arguments.data(), nullptr);
    DatasetPtr view(
        GDALDataset::FromHandle(GDALTranslate("", GDALDataset::ToHandle(dataset.get()), options, nullptr)));
    GDALTranslateOptionsFree(options);
    char** xml = view ? view->GetMetadata("xml:VRT") : nullptr;
    if (xml == nullptr || xml[0] == nullptr)
      throw ImportError("cannot open " + path + " with its .prj: " + TakeGdalMessage());
    // Copied because the text belongs to view, which is closed next. GDAL opens such XML in place
    // of a file name and finds the source through it, so the first handle can be given up.
    const std::string description = xml[0];
    view.reset();
    dataset.reset(
        GDALDataset::Open(description.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR));
    if (!dataset) throw ImportError("cannot open " + path + " with its .prj: " + TakeGdalMessage());
  }
  return dataset;
}

RasterGeoreference ReadGeoreference(GDALDataset& dataset, const std::string& path) {
  // Messages GDAL gave while opening (an OziExplorer datum it did not find, for one) explain a missing
  // system.
  const std::string openMessage = TakeGdalMessage();
  RasterGeoreference georeference;
  georeference.width = dataset.GetRasterXSize();
  georeference.height = dataset.GetRasterYSize();
  const bool ozi = [&] {
    const std::vector<std::string> head = FirstLines(path, 1);
    return !head.empty() && StartsWith(head[0], kOziHeader);
  }();

  std::array<double, 6> gt{};
  // A geotransform wins over control points when a raster has both. An identity one counts as
  // none, which lets the raster fall back to its control points.
  const bool hasGeoTransform = dataset.GetGeoTransform(gt.data()) == CE_None && !IsDefaultGeoTransform(gt);
  const OGRSpatialReference* srs = nullptr;
  if (hasGeoTransform) {
    georeference.geoTransform = gt;
    srs = dataset.GetSpatialRef();
  } else if (dataset.GetGCPCount() > 0) {
    const GDAL_GCP* gcps = dataset.GetGCPs();
    for (int i = 0; i < dataset.GetGCPCount(); ++i) {
      georeference.controlPoints.push_back(
          {gcps[i].dfGCPPixel, gcps[i].dfGCPLine, gcps[i].dfGCPX, gcps[i].dfGCPY});
    }
    srs = dataset.GetGCPSpatialRef();
  } else {
    if (ozi) NoGeoreference(path, OziReason(path, openMessage));
    NoGeoreference(path,
                   "GDAL finds neither a coordinate system nor pixel coordinates in it (a GeoTIFF "
                   "without tags, or an image without a world file)");
  }
  const bool hasSystem = srs != nullptr && !srs->IsEmpty();
  if (!hasSystem || srs->IsLocal()) {
    // The OziExplorer case comes before the general reasons because its own lines hold the datum
    // and projection names that the user can look at.
    if (ozi) NoGeoreference(path, OziReason(path, openMessage));
    if (!hasSystem) {
      NoGeoreference(path, std::string("it places its pixels but names no coordinate system") +
                               (hasGeoTransform ? " (a world file without its .prj file?)" : ""));
    }
    NoGeoreference(path, "its coordinate system \"" + std::string(srs->GetName() ? srs->GetName() : "") +
                             "\" is a local one, tied to no datum");
  }
  if (srs->IsGeocentric()) NoGeoreference(path, "its coordinate system is geocentric, not a map's");
  georeference.srs = TraditionalOrder(*srs);
  // Stripped before the next test, so that what is checked and kept is the horizontal part, such
  // as UTM out of UTM with heights.
  if (georeference.srs.IsCompound()) georeference.srs.StripVertical();
  if (!georeference.srs.IsProjected() && !georeference.srs.IsGeographic()) {
    NoGeoreference(path, "its coordinate system is neither geographic nor projected");
  }
  if (hasGeoTransform) {
    // A zero determinant puts the pixels on one line or point, and the transform has no inverse. A
    // north-up raster of 10 m pixels gives 10 * -10 - 0 * 0 = -100. The finite test is needed for
    // NaN, which does not compare equal to 0.
    const double determinant = gt[1] * gt[5] - gt[2] * gt[4];
    if (!std::isfinite(determinant) || determinant == 0.0) {
      NoGeoreference(path, "its geotransform is singular");
    }
  } else if (georeference.controlPoints.size() < 3) {
    // An affine transform has six coefficients and a point gives two equations, so three points
    // are the fewest that can fix it.
    NoGeoreference(path, "it has fewer than three control points");
  }
  return georeference;
}

// A palette is judged by its entries, and a wholly opaque one has no alpha. Without a palette the
// number of bands decides, not their colour interpretation.
bool PixelLayout::HasAlpha() const {
  if (!palette.empty()) {
    for (const PaletteEntry& entry : palette) {
      if (entry.alpha != 255) return true;
    }
    return false;
  }
  return bands == 2 || bands == 4;
}

PixelLayout ReadPixelLayout(GDALDataset& dataset, const std::string& path) {
  PixelLayout layout;
  const int bands = dataset.GetRasterCount();
  for (int band = 1; band <= bands; ++band) {
    const GDALDataType type = dataset.GetRasterBand(band)->GetRasterDataType();
    if (type != GDT_Byte) {
      throw ImportError(path + " has " + GDALGetDataTypeName(type) +
                        " pixels; a map takes 8-bit images (gdal_translate -ot Byte -scale makes one)");
    }
  }
  if (bands > 4) {
    throw ImportError(path + " has " + std::to_string(bands) +
                      " bands; a map takes gray, gray and alpha, RGB or RGBA (gdal_translate -b 1 -b 2 -b 3 "
                      "picks three)");
  }
  layout.bands = bands;
  GDALRasterBand* first = dataset.GetRasterBand(1);
  if (bands == 1 && first->GetColorInterpretation() == GCI_PaletteIndex &&
      first->GetColorTable() != nullptr) {
    const GDALColorTable* table = first->GetColorTable();
    if (table->GetPaletteInterpretation() != GPI_RGB) {
      throw ImportError(path + " has a palette that is not RGB (gdal_translate -expand rgb makes it RGB)");
    }
    // An index byte reaches 255, so further entries could not be used. After the resize below a
    // palette has exactly 256 entries (a table of 16 gets 240 black ones), and OverviewSums::Add
    // relies on that when it looks up a pixel's byte unchecked.
    const int count = std::min(table->GetColorEntryCount(), 256);
    for (int i = 0; i < count; ++i) {
      const GDALColorEntry* entry = table->GetColorEntry(i);
      layout.palette.push_back({static_cast<unsigned char>(entry->c1), static_cast<unsigned char>(entry->c2),
                                static_cast<unsigned char>(entry->c3),
                                static_cast<unsigned char>(entry->c4)});
    }
    // Indices beyond the palette show as black, as most viewers show them.
    layout.palette.resize(256, PaletteEntry{0, 0, 0, 255});
  }
  return layout;
}

std::string OziMapTitle(const std::string& path) {
  const std::vector<std::string> lines = FirstLines(path, 2);
  // FirstLines returns nothing for a file it cannot open, so that case gives an empty title too.
  if (lines.size() < 2 || !StartsWith(lines[0], kOziHeader)) return "";
  return lines[1];
}

}  // namespace trailmark::mapimport
