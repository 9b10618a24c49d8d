// What mapimport refuses, and how: a clear error naming the file and the reason, and the output folder as it
// was (no half-written folder, no temporary folder left beside it).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/mapimport/map_fixtures.h"
#include "tests/support/fixture_tree.h"

namespace trailmark::testing::maps {
namespace {

// An OziExplorer .map for prague.png, corners in UTM 33 grid coordinates, with a datum and projection line.
std::string OziMap(const std::string& datum, const std::string& projection) {
  std::string text =
      "OziExplorer Map Data File Version 2.2\r\nPrague\r\nprague.png\r\n1 ,Map Code,\r\n" + datum +
      ",WGS 84,   0.0000,   0.0000,WGS 84\r\nReserved 1\r\nReserved 2\r\nMagnetic Variation,,,E\r\n"
      "Map Projection," +
      projection + ",PolyCal,No,AutoCalOnly,No,BSBUseWPX,No\r\n";
  const char* points[] = {
      "Point01,xy,    0,    0,in, deg,    ,        ,N,    ,        ,E, grid,   33,   451893.815,  "
      "5549638.000,N",
      "Point02,xy, 1600,    0,in, deg,    ,        ,N,    ,        ,E, grid,   33,   459890.566,  "
      "5549638.000,N",
      "Point03,xy, 1600, 1200,in, deg,    ,        ,N,    ,        ,E, grid,   33,   459890.567,  "
      "5543640.436,N",
      "Point04,xy,    0, 1200,in, deg,    ,        ,N,    ,        ,E, grid,   33,   451893.815,  "
      "5543640.436,N"};
  for (const char* point : points) text += std::string(point) + "\r\n";
  text += "Projection Setup,,,,,,,,,,\r\nIWH,Map Image Width/Height,1600,1200\r\n";
  return text;
}

struct RefusedCase {
  const char* name;
  // Makes the input in the tree; returns its name.
  std::string (*make)(const FixtureTree& tree);
  std::vector<std::string> reasons;  // texts the error must hold, after the file's name
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

const RefusedCase kRefused[] = {
    {"MissingFile",
     [](const FixtureTree&) { return std::string("missing.tif"); },
     {"cannot open", "missing.tif"}},
    {"NotARaster",
     [](const FixtureTree& tree) {
       tree.Write("notes.tif", "these are not pixels\n");
       return std::string("notes.tif");
     },
     {"cannot open", "not recognized"}},
    {"ImageWithoutGeoreference",
     [](const FixtureTree& tree) {
       fs::copy_file(DemoImage(), tree / "prague.png");
       return std::string("prague.png");
     },
     {"has no georeference", "neither a coordinate system nor pixel coordinates"}},
    {"WorldFileWithoutPrj",
     [](const FixtureTree& tree) {
       fs::copy_file(DemoImage(), tree / "prague.png");
       tree.Write("prague.pgw", "5\n0\n0\n-5\n3452002.5\n5551997.5\n");
       return std::string("prague.png");
     },
     {"has no georeference", "names no coordinate system", ".prj"}},
    {"OziDatumGdalDoesNotKnow",
     [](const FixtureTree& tree) {
       fs::copy_file(DemoImage(), tree / "prague.png");
       tree.Write("prague.map", OziMap("WGS84", "(UTM) Universal Transverse Mercator"));
       return std::string("prague.map");
     },
     {"has no georeference", "does not know its datum \"WGS84\""}},
    {"OziProjectionGdalDoesNotKnow",
     [](const FixtureTree& tree) {
       fs::copy_file(DemoImage(), tree / "prague.png");
       tree.Write("prague.map", OziMap("WGS 84", "British National Grid"));
       return std::string("prague.map");
     },
     {"has no georeference", "does not know its projection \"British National Grid\""}},
    {"SixteenBitPixels",
     [](const FixtureTree& tree) {
       Translate(DemoImage(), tree / "dem.tif",
                 {"-ot", "Int16", "-b", "1", "-a_srs", "EPSG:32633", "-a_ullr", "450000", "5550000", "458000",
                  "5544000"});
       return std::string("dem.tif");
     },
     {"Int16 pixels", "8-bit"}},
    {"AMapDefinition",
     [](const FixtureTree& tree) {
       fs::copy_file(fs::path(TRAILMARK_SOURCE_DIR) / "examples/maps/prague.map", tree / "prague.map");
       return std::string("prague.map");
     },
     {"is a map definition file", "--export-ozi"}},
};

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, NamesTheFileAndTheReasonAndWritesNothing) {
  const RefusedCase& c = GetParam();
  FixtureTree tree;
  const fs::path input = tree / c.make(tree);
  const CommandResult result = RunMapimport({input.string(), (tree / "out").string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.empty()) << result.out;
  EXPECT_NE(result.err.find("mapimport: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(input.string()), std::string::npos) << result.err;
  for (const std::string& reason : c.reasons)
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  EXPECT_FALSE(fs::exists(tree / "out"));
  EXPECT_TRUE(Leftovers(tree.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Inputs, RefusedTest, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& param) { return param.param.name; });

class OutputFolderTest : public ::testing::Test {
 protected:
  OutputFolderTest() {
    Translate(DemoImage(), tree_ / "map.tif",
              {"-a_srs", "EPSG:32633", "-a_ullr", "450000", "5550000", "458000", "5544000", "-outsize", "200",
               "150"});
  }
  CommandResult Import(const fs::path& folder, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> arguments{(tree_ / "map.tif").string(), folder.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunMapimport(arguments);
  }
  FixtureTree tree_;
};

TEST_F(OutputFolderTest, AMapFolderIsReplacedAsAWhole) {
  ASSERT_EQ(Import(tree_ / "maps/out").status, 0);  // the parent is made
  EXPECT_TRUE(fs::exists(tree_ / "maps/out/tiles/0_0.png"));
  ASSERT_EQ(Import(tree_ / "maps/out", {"--tile", "64"}).status, 0);
  EXPECT_EQ(ReadDefinition(tree_ / "maps/out/map.map").tileWidth, 64);
  EXPECT_TRUE(fs::exists(tree_ / "maps/out/tiles/3_2.png"));
  EXPECT_FALSE(fs::exists(tree_ / "maps/out/tiles/4_0.png"));
  EXPECT_TRUE(Leftovers(tree_ / "maps").empty());
  // An empty folder is taken too.
  fs::create_directory(tree_ / "empty");
  EXPECT_EQ(Import(tree_ / "empty").status, 0);
  EXPECT_TRUE(fs::exists(tree_ / "empty/map.map"));
}

TEST_F(OutputFolderTest, AFolderOfOtherThingsIsLeftAlone) {
  tree_.Write("photos/holiday.jpg", "not a map");
  const CommandResult folder = Import(tree_ / "photos");
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find("holds other things than a map"), std::string::npos) << folder.err;
  EXPECT_EQ(ReadFile(tree_ / "photos/holiday.jpg"), "not a map");
  EXPECT_FALSE(fs::exists(tree_ / "photos/map.map"));
  tree_.Write("file", "x");
  const CommandResult file = Import(tree_ / "file");
  EXPECT_EQ(file.status, 1);
  EXPECT_NE(file.err.find("is not a folder"), std::string::npos) << file.err;
  EXPECT_TRUE(Leftovers(tree_.Path()).empty());
}

TEST_F(OutputFolderTest, AnInterruptedImportLeavesNothingBehind) {
  // Many small tiles from one worker: the import runs long enough to be interrupted while it writes.
  Translate(DemoImage(), tree_ / "big.tif",
            {"-a_srs", "EPSG:32633", "-a_ullr", "450000", "5550000", "458000", "5544000", "-outsize", "2000",
             "2000"});
  const std::string program = std::string(TRAILMARK_BIN_DIR) + "/mapimport";
  const std::string input = (tree_ / "big.tif").string();
  const std::string output = (tree_ / "out").string();
  const std::string errors = (tree_ / "stderr.txt").string();
  const pid_t child = fork();
  if (child == 0) {
    const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDERR_FILENO);
    execl(program.c_str(), program.c_str(), input.c_str(), output.c_str(), "--tile", "16", "--jobs", "1",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  // Once the temporary folder holds tiles, interrupt.
  bool writing = false;
  for (int i = 0; i < 20000 && !writing; ++i) {
    for (const std::string& name : Leftovers(tree_.Path())) {
      std::error_code error;
      writing = writing || !fs::is_empty(tree_ / name / "tiles", error);
    }
    if (!writing) usleep(1000);
  }
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(writing) << "the import never started writing tiles";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_NE(ReadFile(errors).find("interrupted"), std::string::npos) << ReadFile(errors);
  EXPECT_FALSE(fs::exists(tree_ / "out"));
  EXPECT_TRUE(Leftovers(tree_.Path()).empty());
}

struct UsageCase {
  std::vector<std::string> arguments;
  const char* message;
};

TEST(UsageTest, HelpAndBadCommandLines) {
  const CommandResult help = RunMapimport({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: mapimport INPUT OUTDIR"), std::string::npos);
  EXPECT_NE(help.out.find("--export-ozi"), std::string::npos);
  const UsageCase cases[] = {
      {{}, "needs an input raster and an output folder"},
      {{"a.tif"}, "needs an input raster and an output folder"},
      {{"a.tif", "out", "--tile", "8"}, "--tile takes a whole number from 16 to 4096"},
      {{"a.tif", "out", "--tile"}, "--tile needs a value"},
      {{"a.tif", "out", "--grid", "lambert"}, "--grid takes native or utm"},
      {{"a.tif", "out", "--to", "32633x"}, "--to takes an EPSG code"},
      {{"a.tif", "out", "--grid", "utm", "--to", "EPSG:2154"}, "give one of them"},
      {{"a.tif", "out", "--name", "two\nlines"}, "--name takes printable characters only"},
      {{"a.tif", "out", "--colour"}, "unknown option --colour"},
      {{"--export-ozi"}, "--export-ozi needs a map definition file"},
      {{"--export-ozi", "map.map", "--tile", "64"}, "--export-ozi takes only"},
  };
  for (const UsageCase& c : cases) {
    const CommandResult result = RunMapimport(c.arguments);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Usage:"), std::string::npos);
  }
}

}  // namespace
}  // namespace trailmark::testing::maps
