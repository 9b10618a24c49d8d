// OziExplorer maps both ways. In: .map files beside the demo map's image in the shapes OziExplorer writes
// them (header, image name, datum line, projection line, Point01 ... in grid coordinates or in degrees and
// minutes, MMPXY and MMPLL corners), read through GDAL's MAP driver. Out: --export-ozi writes a .map that
// GDAL reads back to the definition's georeference.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/mapimport/map_fixtures.h"
#include "tests/support/fixture_tree.h"

namespace trailmark::testing::maps {
namespace {

// Writes OziExplorer .map text for the demo image, runs mapimport on it and measures the result
// against GDAL's reading of the same .map. DemoPosition puts the image's corners on the ground,
// OziMap writes them as calibration points, and the import tests compare the outcome with GDAL. A
// map with kept pixels is compared directly; the warped one needs ramp images sent through the
// same import. ExportTest goes the other way, from a definition to a .map that GDAL opens.
constexpr int kDemoWidth = 1600;
constexpr int kDemoHeight = 1200;
constexpr int kSamples = 1000;

struct Corner {
  int x;
  int y;
};
// The image's outer edges, clockwise from the top left, not pixel centres: 1600 is one past the
// last column. OziMap numbers its points in this order, so point 2 is the top right corner.
constexpr Corner kCorners[] = {{0, 0}, {kDemoWidth, 0}, {kDemoWidth, kDemoHeight}, {0, kDemoHeight}};

// A demo pixel's position in `system` (x or longitude first), from the demo's own georeference through GDAL.
std::array<double, 2> DemoPosition(const std::string& system, double x, double y) {
  OGRSpatialReference demo;
  demo.SetFromUserInput(kDemoSystem);
  // Without the traditional order GDAL would follow EPSG:4326's own axes and give latitude first,
  // and the callers, which read element 0 as longitude, would swap the two.
  demo.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRSpatialReference target;
  target.SetFromUserInput(system.c_str());
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> transformation(
      OGRCreateCoordinateTransformation(&demo, &target));
  // Rows count down from the north: the corner (1600, 1200) gives easting 3460000 and northing
  // 5546000. Transform then overwrites both values in place.
  double e = 3452000 + 5 * x;
  double n = 5552000 - 5 * y;
  if (!transformation || !transformation->Transform(1, &e, &n)) throw std::runtime_error("no transformation");
  return {e, n};
}

std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The parts come from the magnitude and the sign goes only into the letter: -14.5 gives 14
// degrees, 30.000000 minutes and the negative letter, where flooring -14.5 itself would give -15.
// Zero takes the positive letter.
std::string DegreesAndMinutes(double value, char positive, char negative) {
  const double magnitude = std::fabs(value);
  const double degrees = std::floor(magnitude);
  return Format("%4.0f", degrees) + "," + Format("%10.6f", (magnitude - degrees) * 60) + "," +
         (value < 0 ? negative : positive);
}

enum class Points { kUtmGrid, kDegrees };

// An OziExplorer .map for the demo image `image`: its corners as calibration points, in UTM zone 33 grid
// coordinates or in degrees and minutes on WGS 84; `datum` and `projection` as OziExplorer names them; the
// second point's pixel moved by `slip` pixels to the right.
std::string OziMap(const std::string& image, Points points, const std::string& datum = "WGS 84",
                   const std::string& projection = "", int slip = 0) {
  const std::string projectionName =
      !projection.empty()
          ? projection
          : (points == Points::kUtmGrid ? "(UTM) Universal Transverse Mercator" : "Latitude/Longitude");
  // The third line names the image, so a file of that name has to lie beside the .map when GDAL
  // opens it.
  std::string text = "OziExplorer Map Data File Version 2.2\r\nPrague SW demo\r\n" + image +
                     "\r\n1 ,Map Code,\r\n" + datum +
                     ",WGS 84,   0.0000,   0.0000,WGS 84\r\nReserved 1\r\n"
                     "Reserved 2\r\nMagnetic Variation,,,E\r\nMap Projection," +
                     projectionName + ",PolyCal,No,AutoCalOnly,No,BSBUseWPX,No\r\n";
  int number = 0;
  for (const Corner& corner : kCorners) {
    ++number;
    char head[64];
    // Only the pixel column slips; the ground position written below stays that of the true
    // corner. With a slip of 2, point 2 puts column 1602 where 1600 belongs.
    std::snprintf(head, sizeof head, "Point%02d,xy,%5d,%5d,in, deg,", number,
                  corner.x + (number == 2 ? slip : 0), corner.y);
    text += head;
    if (points == Points::kUtmGrid) {
      const std::array<double, 2> utm = DemoPosition("EPSG:32633", corner.x, corner.y);
      text += "    ,        ,N,    ,        ,E, grid,   33," + Format("%13.3f", utm[0]) + "," +
              Format("%13.3f", utm[1]) + ",N\r\n";
    } else {
      const std::array<double, 2> wgs = DemoPosition("EPSG:4326", corner.x, corner.y);
      text += DegreesAndMinutes(wgs[1], 'N', 'S') + "," + DegreesAndMinutes(wgs[0], 'E', 'W') +
              ", grid,   ,           ,           ,N\r\n";
    }
  }
  // Points 05 to 30 have blank positions, so only the four corners calibrate.
  while (number < 30) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "Point%02d,xy,     ,     ,in, deg,    ,        ,N,    ,        ,E, grid,   ,           ,   "
                  "        ,N\r\n",
                  ++number);
    text += line;
  }
  text +=
      "Projection Setup,,,,,,,,,,\r\nMap Feature = MF ; Map Comment = MC     These follow if they exist\r\n"
      "Track File = TF      These follow if they exist\r\nMoving Map Parameters = MM?    These follow if "
      "they "
      "exist\r\nMM0,Yes\r\nMMPNUM,4\r\n";
  // These corners ignore both `slip` and `points`: they are the true ones in WGS 84 degrees,
  // longitude first, where the degree form of the point lines puts latitude first.
  for (int i = 0; i < 4; ++i) {
    text += "MMPXY," + std::to_string(i + 1) + "," + std::to_string(kCorners[i].x) + "," +
            std::to_string(kCorners[i].y) + "\r\n";
  }
  for (int i = 0; i < 4; ++i) {
    const std::array<double, 2> wgs = DemoPosition("EPSG:4326", kCorners[i].x, kCorners[i].y);
    text += "MMPLL," + std::to_string(i + 1) + "," + Format("%11.6f", wgs[0]) + "," +
            Format("%10.6f", wgs[1]) + "\r\n";
  }
  // The image size is literal text here and has to stay equal to kDemoWidth and kDemoHeight.
  text += "MM1B,4.996\r\nMOP,Map Open Position,0,0\r\nIWH,Map Image Width/Height,1600,1200\r\n";
  return text;
}

// gtest makes a new fixture for each test, so no test sees another's files. The image is in place
// as prague.png before the test body starts.
class OziTest : public ::testing::Test {
 protected:
  OziTest() { fs::copy_file(DemoImage(), tree_ / "prague.png"); }

  // Imports `map` into `folder`; the report line.
  std::string Import(const fs::path& map, const fs::path& folder) const {
    // EXPECT rather than ASSERT, which cannot stand in a function that returns a value; after a
    // failed run the caller still goes on with the report.
    const CommandResult result = RunMapimport({map.string(), folder.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  FixtureTree tree_;
};

// UTM zone 33 shares the demo grid's central meridian, 15 degrees, so the corners still form very
// nearly a rectangle and GDAL can fit a geotransform to them.
TEST_F(OziTest, AUtmMapKeepsTheImagesPixels) {
  const fs::path map = tree_.Write("prague.map", OziMap("prague.png", Points::kUtmGrid));
  Dataset ozi = Open(map);
  double gt[6];
  ASSERT_EQ(ozi->GetGeoTransform(gt), CE_None) << "GDAL fitted no geotransform";
  const std::string report = Import(map, tree_ / "out");
  EXPECT_NE(report.find("pixels kept: transverse Mercator on World Geodetic System 1984"), std::string::npos)
      << report;
  const graph::MapDefinition definition = ReadDefinition(tree_ / "out/map.map");
  EXPECT_EQ(definition.name, "Prague SW demo");  // the .map's title
  EXPECT_EQ(definition.grid.substr(definition.grid.find(';')), ";0;15;0.9996;0.9996;0;500000");
  datums::GeoEngine engine;
  ASSERT_NO_FATAL_FAILURE(Calibrate(engine, definition));
  // Kept means byte for byte, so resampling would show here. The comparison covers the length and
  // the bytes of the RGBA, not the width and height themselves.
  EXPECT_TRUE(JoinTiles(tree_ / "out", definition).rgba == ReadRgba(*ozi).rgba);
  const Agreement agreement = MeasureKept(engine, definition, GdalGeoreference(*ozi), kSamples);
  EXPECT_LE(agreement.forward, 0.05);
  EXPECT_EQ(agreement.otherPixels, 0);
}

TEST_F(OziTest, ControlPointsNoAffineFitMeetsCalibrateTheKeptPixels) {
  // The second point two pixels off: GDAL gives control points only.
  const fs::path map = tree_.Write("prague.map", OziMap("prague.png", Points::kUtmGrid, "WGS 84", "", 2));
  Dataset ozi = Open(map);
  double gt[6];
  // Makes sure the slip was large enough: if GDAL still fitted a geotransform, the test would no
  // longer exercise calibration from control points.
  ASSERT_NE(ozi->GetGeoTransform(gt), CE_None);
  ASSERT_EQ(ozi->GetGCPCount(), 4);
  const std::string report = Import(map, tree_ / "out");
  EXPECT_NE(report.find("pixels kept"), std::string::npos) << report;
  EXPECT_NE(report.find("calibrated from 4 control points"), std::string::npos) << report;
  const graph::MapDefinition definition = ReadDefinition(tree_ / "out/map.map");
  datums::GeoEngine engine;
  ASSERT_NO_FATAL_FAILURE(Calibrate(engine, definition));
  // GDAL's own calibration from four points is the same least-squares plane.
  const Agreement agreement = MeasureKept(engine, definition, GdalGeoreference(*ozi), kSamples);
  EXPECT_LE(agreement.forward, 0.5);
  EXPECT_LE(agreement.reverse, 0.5);
}

// A warped map's pixels have left their places in the raster, so the image alone cannot tell where
// they came from. Two ramp images, one for columns and one for rows, go through the same import,
// and their colours name the source: column 100 is 144 in band 1 (4 x 36) and 12 in band 2.
TEST_F(OziTest, ALatitudeLongitudeMapIsWarpedIntoUtm) {
  const fs::path map = tree_.Write("prague.map", OziMap("prague.png", Points::kDegrees));
  Dataset ozi = Open(map);
  ASSERT_EQ(ozi->GetGCPCount(), 4);
  const std::string report = Import(map, tree_ / "out");
  EXPECT_NE(report.find("warped into WGS 84 / UTM zone 33N (EPSG:32633)"), std::string::npos) << report;
  const graph::MapDefinition definition = ReadDefinition(tree_ / "out/map.map");
  datums::GeoEngine engine;
  ASSERT_NO_FATAL_FAILURE(Calibrate(engine, definition));
  std::array<JoinedImage, 2> twins;
  for (int axis = 0; axis < 2; ++axis) {
    const std::string name = "ramp" + std::to_string(axis);
    WriteRampImage(kDemoWidth, kDemoHeight, axis, tree_ / (name + ".png"));
    const fs::path twinMap = tree_.Write(name + ".map", OziMap(name + ".png", Points::kDegrees));
    Import(twinMap, tree_ / name);
    const graph::MapDefinition twin = ReadDefinition(tree_ / name / "map.map");
    // The twins speak for the map only if all three were warped onto one grid. OziMap gives them
    // the same title and corners, so nothing but the image differs and the definitions have to be
    // equal.
    ASSERT_EQ(twin, definition);
    twins[axis] = JoinTiles(tree_ / name, twin);
  }
  const Agreement agreement =
      MeasureWarped(engine, definition, GdalGeoreference(*ozi), twins, kDemoWidth, kDemoHeight, kSamples);
  // Agreement starts at zero, so a measurement that found no usable pixels would pass both limits;
  // the count rules that out.
  ASSERT_EQ(agreement.samples, kSamples);
  EXPECT_LE(agreement.forward, 1.0);
  EXPECT_LE(agreement.reverse, 1.0);
  std::printf("latitude-longitude .map: forward %.4f, reverse %.4f pixel\n", agreement.forward,
              agreement.reverse);
}

// --export-ozi: GDAL reads the written .map back to the definition's georeference.
class ExportTest : public OziTest {
 protected:
  // Exports `definition` to `output`; GDAL's reading of it against datums on the definition.
  Agreement ExportAndMeasure(const fs::path& definitionFile, const fs::path& output,
                             std::string* text = nullptr) {
    const CommandResult result = RunMapimport({"--export-ozi", definitionFile.string(), output.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("GDAL reads it back within"), std::string::npos) << result.out;
    if (text != nullptr) *text = ReadFile(output);
    const graph::MapDefinition definition = ReadDefinition(definitionFile);
    datums::GeoEngine engine;
    Calibrate(engine, definition);
    Dataset exported = Open(output);
    EXPECT_EQ(exported->GetRasterXSize(), definition.width);
    EXPECT_EQ(exported->GetRasterYSize(), definition.height);
    // The exported image has the map's pixels one for one, so pixel (x, y) means the same place in
    // both and MeasureKept applies.
    return MeasureKept(engine, definition, GdalGeoreference(*exported), kSamples);
  }
};

TEST_F(ExportTest, TheDemoMapsDefinitionOpensInGdal) {
  fs::copy_file(fs::path(TRAILMARK_SOURCE_DIR) / "examples/maps/prague.map", tree_ / "demo.map");
  std::string text;
  const Agreement agreement = ExportAndMeasure(tree_ / "demo.map", tree_ / "ozi.map", &text);
  EXPECT_LE(agreement.forward, 0.5);
  EXPECT_LE(agreement.reverse, 0.5);
  // The demo's Pulkovo datum with its own shift is in no OziExplorer list: the points go onto the same grid
  // on WGS 84.
  EXPECT_NE(text.find("\r\nMap Projection,Transverse Mercator,"), std::string::npos);
  EXPECT_NE(text.find("\r\nWGS 84,"), std::string::npos);
  Dataset image = Open(tree_ / "ozi.png");
  Dataset demo = Open(DemoImage());
  EXPECT_TRUE(ReadRgba(*image).rgba == ReadRgba(*demo).rgba);
}

TEST_F(ExportTest, AnImportedMapGoesBackAsOneImage) {
  // With an empty `placement` the demo is warped from its true grid into `system`; otherwise the
  // image is simply declared to lie at the given left, top, right and bottom, in metres.
  struct Case {
    const char* system;
    std::vector<std::string> placement;
    const char* projection;
  };
  const Case cases[] = {
      {"EPSG:32633", {}, "(UTM) Universal Transverse Mercator"},
      {"EPSG:2154", {"651000", "6864000", "659000", "6858000"}, "Lambert Conformal Conic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    FixtureTree tree;
    if (c.placement.empty()) {
      Translate(DemoImage(), tree / "demo.tif",
                {"-a_srs", kDemoSystem, "-a_ullr", "3452000", "5552000", "3460000", "5546000"});
      Warp(tree / "demo.tif", tree / "map.tif", c.system, 500);
    } else {
      Translate(DemoImage(), tree / "map.tif",
                {"-a_srs", c.system, "-a_ullr", c.placement[0], c.placement[1], c.placement[2],
                 c.placement[3], "-outsize", "500", "375"});
    }
    // Tiles of 96 do not divide 500 columns: five full ones and one of 20 are left, so the export
    // has to join cut edge tiles too.
    const CommandResult imported =
        RunMapimport({(tree / "map.tif").string(), (tree / "out").string(), "--tile", "96"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    ASSERT_NE(imported.out.find("pixels kept"), std::string::npos) << imported.out;
    std::string text;
    const Agreement agreement = ExportAndMeasure(tree / "out/map.map", tree / "out/ozi.map", &text);
    EXPECT_LE(agreement.forward, 0.5);
    EXPECT_NE(text.find(std::string("\r\nMap Projection,") + c.projection + ","), std::string::npos) << text;
    const graph::MapDefinition definition = ReadDefinition(tree / "out/map.map");
    Dataset image = Open(tree / "out/ozi.png");
    EXPECT_TRUE(ReadRgba(*image).rgba == JoinTiles(tree / "out", definition).rgba);
  }
}

}  // namespace
}  // namespace trailmark::testing::maps
