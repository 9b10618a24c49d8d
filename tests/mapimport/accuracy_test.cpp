// The demo map in many coordinate systems, made with GDAL, imported with mapimport: for 1000 random pixels
// the datums library on the written definition and GDAL/PROJ on the original raster agree within half a pixel
// where the pixels were kept and within a pixel after warping, both ways (a pixel to WGS 84, WGS 84 to the
// pixel). Where the map was warped, ramp twins of the raster (same georeference, pixels that give their own
// position) tell which pixel of the original each pixel of the map shows.
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/mapimport/map_fixtures.h"
#include "tests/support/fixture_tree.h"

namespace trailmark::testing::maps {
namespace {

enum class Expect { kKept, kWarped, kEither };

struct SystemCase {
  const char* name;
  const char* system;  // in GDAL's syntax
  // Where the map lies: the demo warped into the system (false), or the demo's image given the system with
  // its top-left corner at `origin` (true), for systems whose datum shift only holds far from Prague.
  bool placed = false;
  std::array<double, 2> origin{};
  Expect expect = Expect::kEither;
  const char* warning = nullptr;  // a text mapimport's warnings must hold
  // Kept pixels are better than half a pixel: a slip of half a pixel (corners for centres) fails this bound.
  // Far from its central meridian the grid's series lose some of that (16 degrees off: a sixth of a pixel).
  double keptBound = 0.05;
  double rotation = 0.0;  // degrees the placed map's pixel rows turn from east, counter-clockwise
};

void PrintTo(const SystemCase& c, std::ostream* out) {
  *out << c.name;
}

const SystemCase kSystems[] = {
    {"Utm33N", "EPSG:32633", false, {}, Expect::kKept},
    {"S42WithTheDemosShift", kDemoSystem, false, {}, Expect::kKept},
    // EPSG's datum shift for S-42 here has seven parameters (PROJ 9.1); kept or warped, it must agree.
    {"S42GaussKrueger", "EPSG:28403", false, {}, Expect::kEither},
    {"BritishNationalGridInBritain", "EPSG:27700", true, {448000, 212000}, Expect::kWarped},
    // Outside Britain PROJ has only a ballpark for OSGB 1936: three translations stand in, with a warning.
    {"BritishNationalGridAtPrague", "EPSG:27700", false, {}, Expect::kKept, "ballpark", 0.3},
    {"Lambert93", "EPSG:2154", true, {651000, 6864000}, Expect::kKept},
    // A scan that is not north up: the calibration turns with it.
    {"Utm33NTurned", "EPSG:32633", true, {452000, 5550000}, Expect::kKept, nullptr, 0.05, 12.5},
    {"KrovakSJtsk", "EPSG:5514", false, {}, Expect::kWarped},
    {"WebMercator", "EPSG:3857", false, {}, Expect::kWarped},
    {"Wgs84Degrees", "EPSG:4326", false, {}, Expect::kWarped},
    {"LambertOneParallelSecant",
     "+proj=lcc +lat_1=50 +lat_0=50 +lon_0=14 +k_0=0.9999 +x_0=600000 +y_0=200000 +ellps=bessel "
     "+towgs84=570.8,85.7,462.8 +units=m +no_defs",
     false,
     {},
     Expect::kKept},
    {"LambertOneParallelTangent",
     "+proj=lcc +lat_1=49.5 +lat_0=49.5 +lon_0=15 +k_0=1 +x_0=0 +y_0=0 +datum=WGS84",
     false,
     {},
     Expect::kKept},
    {"TransverseMercatorInFeetWithOrigin",
     "+proj=tmerc +lat_0=49 +lon_0=14 +k=0.9999 +x_0=500000 +y_0=-300000 +ellps=intl +towgs84=-87,-98,-121 "
     "+units=us-ft +no_defs",
     false,
     {},
     Expect::kKept},
};

constexpr int kWidth = 400;  // pixels of each test map
constexpr int kSamples = 1000;

class AccuracyTest : public ::testing::TestWithParam<SystemCase> {
 protected:
  static void SetUpTestSuite() {
    suite_ = new FixtureTree;
    Translate(DemoImage(), Demo(),
              {"-a_srs", kDemoSystem, "-a_ullr", "3452000", "5552000", "3460000", "5546000"});
  }
  static void TearDownTestSuite() {
    delete suite_;
    suite_ = nullptr;
  }
  static fs::path Demo() { return *suite_ / "demo.tif"; }

  // The test map of the case.
  fs::path MakeMap(const SystemCase& c) const {
    const fs::path map = tree_ / "map.tif";
    if (c.placed) {
      const double x = c.origin[0];
      const double y = c.origin[1];
      Translate(
          DemoImage(), map,
          {"-a_srs", c.system, "-a_ullr", std::to_string(x), std::to_string(y), std::to_string(x + 8000),
           std::to_string(y - 6000), "-outsize", std::to_string(kWidth), "300", "-r", "bilinear"});
      if (c.rotation != 0.0) {
        Dataset turned(GDALDataset::Open(map.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
        const double angle = c.rotation * 3.14159265358979323846 / 180;
        const double size = 8000.0 / kWidth;
        double gt[6] = {x, size * std::cos(angle), size * std::sin(angle),
                        y, size * std::sin(angle), -size * std::cos(angle)};
        turned->SetGeoTransform(gt);
      }
    } else {
      Warp(Demo(), map, c.system, kWidth);
    }
    return map;
  }

  // mapimport on `raster` into `folder`; its report line.
  std::string Import(const fs::path& raster, const fs::path& folder, std::string* warnings = nullptr) const {
    const CommandResult result = RunMapimport({raster.string(), folder.string(), "--tile", "128"});
    EXPECT_EQ(result.status, 0) << result.err;
    if (warnings != nullptr) *warnings = result.err;
    return result.out;
  }

  FixtureTree tree_;
  static FixtureTree* suite_;
};

FixtureTree* AccuracyTest::suite_ = nullptr;

TEST_P(AccuracyTest, DatumsOnTheDefinitionAgreesWithGdalOnTheRaster) {
  const SystemCase& c = GetParam();
  const fs::path raster = MakeMap(c);
  std::string warnings;
  const std::string report = Import(raster, tree_ / "out", &warnings);
  ASSERT_FALSE(report.empty());
  const bool kept = report.find("pixels kept") != std::string::npos;
  if (c.expect != Expect::kEither) {
    EXPECT_EQ(kept, c.expect == Expect::kKept) << report;
  }
  EXPECT_NE(report.find(kept ? "pixels kept" : "warped into WGS 84 / UTM zone 3"), std::string::npos)
      << report;
  if (c.warning != nullptr) {
    EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
  }
  EXPECT_NE(report.find("largest residual"), std::string::npos) << report;

  const graph::MapDefinition definition = ReadDefinition(tree_ / "out/map.map");
  datums::GeoEngine engine;
  ASSERT_NO_FATAL_FAILURE(Calibrate(engine, definition));
  Dataset original = Open(raster);
  const GdalGeoreference gdal(*original);
  if (c.rotation != 0.0) {
    // The top edge climbs: its two ends have different northings.
    EXPECT_GT(definition.points[1].first - definition.points[0].first, 1000.0);
  }
  Agreement agreement;
  if (kept) {
    ASSERT_EQ(definition.width, original->GetRasterXSize());
    ASSERT_EQ(definition.height, original->GetRasterYSize());
    // The tiles are the raster's pixels.
    EXPECT_TRUE(JoinTiles(tree_ / "out", definition).rgba == ReadRgba(*original).rgba);
    agreement = MeasureKept(engine, definition, gdal, kSamples);
    EXPECT_LE(agreement.forward, 0.5);
    EXPECT_LE(agreement.reverse, 0.5);
    EXPECT_EQ(agreement.otherPixels, 0);
    EXPECT_LE(agreement.forward, c.keptBound);
  } else {
    std::array<JoinedImage, 2> twins;
    for (int axis = 0; axis < 2; ++axis) {
      const fs::path twin = tree_ / ("twin" + std::to_string(axis) + ".tif");
      WriteRampTwin(*original, axis, twin);
      const fs::path folder = tree_ / ("twin" + std::to_string(axis));
      Import(twin, folder);
      graph::MapDefinition twinDefinition = ReadDefinition(folder / "map.map");
      twinDefinition.name = definition.name;
      ASSERT_EQ(twinDefinition, definition) << "the twin was placed otherwise";
      twins[axis] = JoinTiles(folder, twinDefinition);
    }
    agreement = MeasureWarped(engine, definition, gdal, twins, original->GetRasterXSize(),
                              original->GetRasterYSize(), kSamples);
    ASSERT_EQ(agreement.samples, kSamples) << "too few pixels of the map show the raster";
    EXPECT_LE(agreement.forward, 1.0);
    EXPECT_LE(agreement.reverse, 1.0);
  }
  const double forward = agreement.forward;
  const double reverse = agreement.reverse;
  RecordProperty("forward_pixels", std::to_string(forward));
  RecordProperty("reverse_pixels", std::to_string(reverse));
  std::printf("%s: %s, forward %.4f, reverse %.4f pixel\n", c.name, kept ? "kept" : "warped", forward,
              reverse);
}

INSTANTIATE_TEST_SUITE_P(Systems, AccuracyTest, ::testing::ValuesIn(kSystems),
                         [](const ::testing::TestParamInfo<SystemCase>& param) { return param.param.name; });

// The demo map's top-left corner, imported from its GeoTIFF: where gdaltransform puts it (50.0970511632 N,
// 14.3273970567 E, through the demo's three translations), to a centimetre.
TEST(DemoMapTest, TheCornerIsWhereGdaltransformPutsIt) {
  FixtureTree tree;
  Translate(DemoImage(), tree / "demo.tif",
            {"-a_srs", kDemoSystem, "-a_ullr", "3452000", "5552000", "3460000", "5546000"});
  const CommandResult result = RunMapimport({(tree / "demo.tif").string(), (tree / "out").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  const graph::MapDefinition definition = ReadDefinition(tree / "out/map.map");
  EXPECT_EQ(definition.grid, "unknown;0;15;1;1;0;3500000");
  EXPECT_EQ(definition.points[0], (graph::CalibrationPoint{0, 0, 5552000, 3452000}));
  datums::GeoEngine engine;
  ASSERT_NO_FATAL_FAILURE(Calibrate(engine, definition));
  const datums::PixelConversion corner = engine.PixelToAll(0, 0);
  ASSERT_TRUE(corner.wgs.has_value());
  EXPECT_NEAR(corner.wgs->lat, 50.0970511632, 1e-7);
  EXPECT_NEAR(corner.wgs->lon, 14.3273970567, 1e-7);
}

}  // namespace
}  // namespace trailmark::testing::maps
