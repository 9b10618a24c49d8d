// The map folder: tiles cut to the image at its edges, the pixel kinds a map keeps (palette, gray, RGB,
// RGBA), the overview, and the choice of the map's system on the command line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/mapimport/map_fixtures.h"
#include "tests/support/fixture_tree.h"

namespace trailmark::testing::maps {
namespace {

// Runs mapimport on rasters made from the demo image and checks what it writes: tiles, definition,
// overview and report. The tile tests add their own gdal_translate arguments to the shared
// placement, make the raster with Translate and compare its pixels with the tiles put together by
// JoinTiles. The last two tests turn to the input, an image with a world file and a .prj, and to
// how the command line picks the map's system and name. Each test builds its own FixtureTree, so
// none depends on another.
const std::vector<std::string> kUtmPlacement{"-a_srs",  "EPSG:32633", "-a_ullr", "450000",
                                             "5550000", "458000",     "5544000"};

// Takes `arguments` by value, so the shared placement is copied and stays unchanged; the additions
// go at the end.
std::vector<std::string> With(std::vector<std::string> arguments, const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// 250 x 130 pixels in tiles of 100 leave 50 columns and 30 rows over: three columns by two rows of
// tiles, the last ones smaller rather than padded. A tile's name is its column, then its row.
TEST(TilesTest, EdgeTilesAreCutToTheImage) {
  FixtureTree tree;
  Translate(DemoImage(), tree / "map.tif", With(kUtmPlacement, {"-outsize", "250", "130"}));
  const CommandResult result =
      RunMapimport({(tree / "map.tif").string(), (tree / "out").string(), "--tile", "100", "--jobs", "3"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("250 x 130 pixels in 3 x 2 tiles of 100"), std::string::npos) << result.out;
  const graph::MapDefinition definition = ReadDefinition(tree / "out/map.map");
  EXPECT_EQ(definition.path, "tiles");
  EXPECT_EQ(definition.tileWidth, 100);
  EXPECT_EQ(definition.tileHeight, 100);
  EXPECT_EQ(definition.width, 250);
  EXPECT_EQ(definition.height, 130);
  EXPECT_EQ(definition.pointCount, 4);
  // The extra parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_EQ((std::array{definition.calib1, definition.calib2}), (std::array{2, 2}));
  const struct {
    const char* tile;
    int width;
    int height;
  } sizes[] = {{"0_0.png", 100, 100}, {"2_0.png", 50, 100}, {"0_1.png", 100, 30}, {"2_1.png", 50, 30}};
  for (const auto& size : sizes) {
    Dataset tile = Open(tree / "out/tiles" / size.tile);
    EXPECT_EQ(tile->GetRasterXSize(), size.width) << size.tile;
    EXPECT_EQ(tile->GetRasterYSize(), size.height) << size.tile;
  }
  EXPECT_FALSE(fs::exists(tree / "out/tiles/3_0.png"));
  Dataset original = Open(tree / "map.tif");
  EXPECT_TRUE(JoinTiles(tree / "out", definition).rgba == ReadRgba(*original).rgba);
  // The same map from one worker.
  ASSERT_EQ(
      RunMapimport({(tree / "map.tif").string(), (tree / "one").string(), "--tile", "100", "--jobs", "1"})
          .status,
      0);
  // Whole files are compared, not just pixels: the number of workers must not change even the
  // encoding of a tile.
  for (const auto& size : sizes) {
    EXPECT_EQ(ReadFile(tree / "one/tiles" / size.tile), ReadFile(tree / "out/tiles" / size.tile))
        << size.tile;
  }
}

TEST(TilesTest, KeptTilesHoldThePixelsAsTheyCame) {
  struct Case {
    const char* name;
    std::vector<std::string> translate;  // how the raster is made from the demo image
    int bands;                           // of the tiles, as GDAL reads them
    bool palette;
  };
  // The rgba case uses the demo's first band a second time as alpha, so transparency follows the
  // picture and a lost or flattened alpha would show in the comparison.
  const Case cases[] = {
      {"gray", {"-b", "1"}, 1, false},
      {"rgb", {}, 3, false},
      {"rgba", {"-b", "1", "-b", "2", "-b", "3", "-b", "1", "-colorinterp_4", "alpha"}, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureTree tree;
    Translate(DemoImage(), tree / "map.tif",
              With(With(kUtmPlacement, {"-outsize", "300", "200"}), c.translate));
    const CommandResult result = RunMapimport({(tree / "map.tif").string(), (tree / "out").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    Dataset tile = Open(tree / "out/tiles/0_0.png");
    EXPECT_EQ(tile->GetRasterCount(), c.bands);
    const graph::MapDefinition definition = ReadDefinition(tree / "out/map.map");
    Dataset original = Open(tree / "map.tif");
    EXPECT_TRUE(JoinTiles(tree / "out", definition).rgba == ReadRgba(*original).rgba);
  }
}

TEST(TilesTest, APaletteStaysAPaletteAndIsExpandedForWarping) {
  FixtureTree tree;
  // Eight colours, the demo's first band in steps.
  Translate(DemoImage(), tree / "gray.tif", With(kUtmPlacement, {"-b", "1", "-outsize", "300", "200"}));
  {
    // Both datasets close at the end of this block; map.tif has to be written out completely
    // before mapimport opens it.
    Dataset gray = Open(tree / "gray.tif");
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    Dataset indexed(driver->Create((tree / "map.tif").c_str(), 300, 200, 1, GDT_Byte, nullptr));
    double gt[6];
    gray->GetGeoTransform(gt);
    indexed->SetGeoTransform(gt);
    indexed->SetSpatialRef(gray->GetSpatialRef());
    std::vector<uint8_t> pixels(300 * 200);
    ASSERT_EQ(gray->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 300, 200, pixels.data(), 300, 200, GDT_Byte, 0,
                                               0, nullptr),
              CE_None);
    // Integer division takes 0 to 255 down to 0 to 7, the entries the table below defines: 200
    // becomes 6, the colour (192, 63, 100).
    for (uint8_t& pixel : pixels) pixel = pixel / 32;
    ASSERT_EQ(indexed->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 300, 200, pixels.data(), 300, 200, GDT_Byte,
                                                  0, 0, nullptr),
              CE_None);
    GDALColorTable table;
    for (short i = 0; i < 8; ++i) {
      const GDALColorEntry entry{static_cast<short>(i * 32), static_cast<short>(255 - i * 32), 100, 255};
      table.SetColorEntry(i, &entry);
    }
    indexed->GetRasterBand(1)->SetColorTable(&table);
    indexed->GetRasterBand(1)->SetColorInterpretation(GCI_PaletteIndex);
  }
  const CommandResult kept = RunMapimport({(tree / "map.tif").string(), (tree / "kept").string()});
  ASSERT_EQ(kept.status, 0) << kept.err;
  Dataset tile = Open(tree / "kept/tiles/0_0.png");
  ASSERT_EQ(tile->GetRasterCount(), 1);
  ASSERT_NE(tile->GetRasterBand(1)->GetColorTable(), nullptr);
  Dataset original = Open(tree / "map.tif");
  EXPECT_TRUE(JoinTiles(tree / "kept", ReadDefinition(tree / "kept/map.map")).rgba ==
              ReadRgba(*original).rgba);
  // Warped, the colours are resampled: RGB with the transparent outside.
  const CommandResult warped =
      RunMapimport({(tree / "map.tif").string(), (tree / "warped").string(), "--to", "EPSG:3035"});
  // A refused system has to end the run with an error. The next run names the same output folder,
  // so the refusal must not leave anything that blocks it.
  ASSERT_NE(warped.status, 0) << "EPSG:3035 is a Lambert azimuthal projection, no map's system";
  EXPECT_NE(warped.err.find("cannot be the map's system"), std::string::npos) << warped.err;
  const CommandResult lambert =
      RunMapimport({(tree / "map.tif").string(), (tree / "warped").string(), "--to", "EPSG:2154"});
  ASSERT_EQ(lambert.status, 0) << lambert.err;
  EXPECT_NE(lambert.out.find("warped into RGF93 v1 / Lambert-93 (EPSG:2154) (--to EPSG:2154)"),
            std::string::npos)
      << lambert.out;
  // Resampling mixes neighbours: halfway between entries 0 and 1 lies about (16, 239, 100), which
  // the table lacks, so the warped tile holds colour bands and alpha in place of indexes.
  Dataset warpedTile = Open(tree / "warped/tiles/0_0.png");
  EXPECT_EQ(warpedTile->GetRasterCount(), 4);
}

TEST(TilesTest, TheOverviewShowsTheWholeMapSmall) {
  FixtureTree tree;
  Translate(DemoImage(), tree / "map.tif", kUtmPlacement);
  const CommandResult result = RunMapimport({(tree / "map.tif").string(), (tree / "out").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  Dataset overview = Open(tree / "out/overview.png");
  // 1600 x 1200 pixels in blocks of 7: at most 256 on the longer side.
  EXPECT_EQ(overview->GetRasterXSize(), 229);
  // Both sides round up, so a remainder still gets its pixel: 1600 / 7 = 228.6 gives 229 and 1200
  // / 7 = 171.4 gives 172. Blocks of 6 would make 267 columns, over the limit.
  EXPECT_EQ(overview->GetRasterYSize(), 172);
  // Each pixel is its block's mean: the overview's mean colour is the map's, to a level or two.
  const JoinedImage small = ReadRgba(*overview);
  Dataset original = Open(tree / "map.tif");
  const JoinedImage large = ReadRgba(*original);
  // Red, green and blue, stepping over alpha. The last overview column stands for only 4 map
  // columns and the last row for 3 map rows, yet they weigh as much as full blocks in the small
  // mean, so the two means agree only nearly.
  for (int channel = 0; channel < 3; ++channel) {
    double smallSum = 0;
    double largeSum = 0;
    for (std::size_t i = channel; i < small.rgba.size(); i += 4) smallSum += small.rgba[i];
    for (std::size_t i = channel; i < large.rgba.size(); i += 4) largeSum += large.rgba[i];
    EXPECT_NEAR(smallSum / (small.rgba.size() / 4), largeSum / (large.rgba.size() / 4), 2.0) << channel;
  }
}

TEST(InputTest, AnImageWithAWorldFileAndAPrjFile) {
  FixtureTree tree;
  fs::copy_file(DemoImage(), tree / "prague.png");
  // A world file gives the centre of the top-left pixel. Half a 5 m pixel back from 450002.5 and
  // 5549997.5 is the corner 450000, 5550000, which the first calibration point has to carry.
  tree.Write("prague.pgw", "5\n0\n0\n-5\n450002.5\n5549997.5\n");
  OGRSpatialReference utm;
  utm.importFromEPSG(32633);
  char* wkt = nullptr;
  const char* options[] = {"FORMAT=WKT1_ESRI", nullptr};
  // GDAL allocates the text, so it has to be written to the .prj before CPLFree releases it.
  utm.exportToWkt(&wkt, options);
  tree.Write("prague.prj", wkt);
  CPLFree(wkt);
  const CommandResult result = RunMapimport({(tree / "prague.png").string(), (tree / "out").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("pixels kept: transverse Mercator"), std::string::npos) << result.out;
  const graph::MapDefinition definition = ReadDefinition(tree / "out/map.map");
  // The values are column, row, northing, easting. 1600 pixels of 5 m put the second point 8000 m
  // further east, at 458000.
  EXPECT_EQ(definition.points[0], (graph::CalibrationPoint{0, 0, 5550000, 450000}));
  EXPECT_EQ(definition.points[1], (graph::CalibrationPoint{1600, 0, 5550000, 458000}));
  EXPECT_FALSE(fs::exists(tree / "prague.png.aux.xml")) << "nothing is written beside the input";
}

TEST(SystemChoiceTest, GridUtmAndToChooseTheMapsSystem) {
  FixtureTree tree;
  Translate(DemoImage(), tree / "s42.tif",
            {"-a_srs", kDemoSystem, "-a_ullr", "3452000", "5552000", "3460000", "5546000", "-outsize", "200",
             "150"});
  // The raster lies 40 to 48 km west of the 15 degree meridian, inside UTM zone 33, which --grid
  // utm has to find; --to EPSG:32634 forces the neighbouring zone with its meridian 21. With
  // neither, the source's own grid stays, scale 1 and false easting 3500000, and --name changes
  // only the name.
  const struct {
    std::vector<std::string> options;
    const char* report;
    const char* grid;  // the definition's grid text after its name
  } cases[] = {
      {{}, "pixels kept", ";0;15;1;1;0;3500000"},
      {{"--grid", "utm"},
       "warped into WGS 84 / UTM zone 33N (EPSG:32633) (--grid utm)",
       ";0;15;0.9996;0.9996;0;500000"},
      {{"--to", "EPSG:32634"},
       "warped into WGS 84 / UTM zone 34N (EPSG:32634) (--to EPSG:32634)",
       ";0;21;0.9996;0.9996;0;500000"},
      {{"--name", "Moje mapa"}, "pixels kept", ";0;15;1;1;0;3500000"},
  };
  int run = 0;
  for (const auto& c : cases) {
    const fs::path out = tree / ("out" + std::to_string(run++));
    std::vector<std::string> arguments{(tree / "s42.tif").string(), out.string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const CommandResult result = RunMapimport(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(c.report), std::string::npos) << result.out;
    const graph::MapDefinition definition = ReadDefinition(out / "map.map");
    EXPECT_EQ(definition.grid.substr(definition.grid.find(';')), c.grid);
    // Without --name the definition is called after the input file, s42. The size is tested first
    // because the first case has no options to index.
    EXPECT_EQ(definition.name, c.options.size() == 2 && c.options[0] == "--name" ? "Moje mapa" : "s42");
  }
}

}  // namespace
}  // namespace trailmark::testing::maps
