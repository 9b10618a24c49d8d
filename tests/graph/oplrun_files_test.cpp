// The graph library's files through build/bin/oplrun: --verbose says why a file operation failed, and a file
// size limit makes a save fail with "Disk full" instead of killing the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixture_tree.h"
#include "tests/support/run_oplrun.h"

namespace trailmark::graph {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using trailmark::testing::CommandResult;
using trailmark::testing::LibraryOptions;
using trailmark::testing::OplrunPath;
using trailmark::testing::RunCommand;
using trailmark::testing::RunOplrun;
using trailmark::testing::TestEnvironment;

// Runs small OPL programs in oplrun as a separate process and compares its exit status, output and
// error text. A test writes the program and its data into a temporary tree, maps the tree's "c"
// folder to drive C, and then checks what the run printed and which files it left. The helper
// lists a folder's names in sorted order, because directory iteration gives them in no particular
// order.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The test framework makes a new fixture object for each test, so every test starts with its own
// tree and an empty "c" folder.
class GraphThroughOplrun : public ::testing::Test {
 protected:
  void SetUp() override { tree_.Folder("c"); }
  std::vector<std::string> Options(const std::string& program) {
    // The program lies beside the "c" folder and not in it, so a listing of drive C shows data
    // files alone. Its path comes last, after the options.
    return LibraryOptions({"--drive", "C=" + (tree_ / "c").string(), (tree_ / program).string()});
  }

  trailmark::testing::FixtureTree tree_;
};

TEST_F(GraphThroughOplrun, VerboseSaysWhyAFileOperationFailed) {
  tree_.Write("c/bad.wpt",
              "OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n"
              "1,A,1,2,,0,1,4,0,65535,,0,0\r\n1,B,north,2,,0,1,4,0,65535,,0,0\r\n");
  tree_.Write("files.opl",
              "INCLUDE \"graph.oxh\"\n"
              "PROC main:\n"
              "  LOCAL name$(14)\n"
              "  PRINT MapLoadTrack%:(\"C:\\missing.plt\")\n"
              "  PRINT MapLoadWaypoints%:(\"bad.wpt\")\n"
              "  PRINT MapSaveTrack%:(\"D:\\track.plt\")\n"
              "  PRINT MapReadDefinitionName%:(\"bad.wpt\", ADDR(name$))\n"
              "  PRINT MapSaveTrack%:(\"C:\\track.plt\")\n"
              "ENDP\n");
  // The first four calls fail in different ways and print 0; the last saves an empty track and
  // prints -1.
  const std::string printed = "0\n0\n0\n0\n-1\n";
  const CommandResult quiet = RunOplrun(Options("files.opl"));
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, printed);
  // Without --verbose the program learns of a failure from the result alone, and nothing is
  // written to the error output.
  EXPECT_EQ(quiet.err, "");

  std::vector<std::string> options = Options("files.opl");
  // The option goes to the front, since the list ends with the program's path.
  options.insert(options.begin(), "--verbose");
  const CommandResult verbose = RunOplrun(options);
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_EQ(verbose.out, printed);
  const std::string c = (tree_ / "c").string();
  // Four messages for five calls: the successful save says nothing. "bad.wpt" has no drive and is
  // still found on C, and the real path stands in brackets. The D: message has no such path,
  // because an unmapped drive leads to none.
  EXPECT_EQ(verbose.err,
            "graph: MapLoadTrack \"C:\\missing.plt\" (" + c +
                "/missing.plt): cannot open it: not found (-1, No such file or directory)\n"
                "graph: MapLoadWaypoints \"bad.wpt\" (" +
                c +
                "/bad.wpt): line 6 does not parse (field 2, the latitude, is \"north\", not a number): "
                "\"1,B,north,2,,0,1,4,0,65535,,0,0\"\n"
                "graph: MapSaveTrack \"D:\\track.plt\": cannot create it: its drive is not mapped (-18)\n"
                "graph: MapReadDefinitionName \"bad.wpt\" (" +
                c +
                "/bad.wpt): line 1 is not \"Trailmark Map Definition File Version 1.0\": "
                "\"OziExplorer Waypoint File Version 1.0\"\n");
}

// Beyond the file size limit a save fails with "Disk full" (-26): the program can TRAP it, the temporary file
// is gone and the previous file is as it was. Without oplrun ignoring the limit's signal the process would
// die and leave the temporary file.
TEST_F(GraphThroughOplrun, AFileSizeLimitIsDiskFull) {
  // An existing file at the target shows that a failed save does not damage what was there before.
  tree_.Write("c/track.plt", "the previous file");
  // 5000 points exceed the limit of 65536 bytes as soon as a line averages more than about 13
  // bytes. The first save is trapped, so the program goes on and prints ERR; the second is not, so
  // its error ends the program.
  tree_.Write("big.opl",
              "INCLUDE \"graph.oxh\"\n"
              "PROC main:\n"
              "  LOCAL i%\n"
              "  WHILE i% < 5000\n"
              "    MapAddTrackPoint%:(50.0, 14.0, i%, 0)\n"
              "    i% = i% + 1\n"
              "  ENDWH\n"
              "  TRAP MapSaveTrack%:(\"C:\\track.plt\")\n"
              "  PRINT \"error\", ERR\n"
              "  MapSaveTrack%:(\"C:\\track.plt\")\n"
              "ENDP\n");
  // prlimit sets the limit on itself and then runs oplrun in its place, so the limit holds for
  // oplrun and not for the test process.
  std::vector<std::string> command = {"prlimit", "--fsize=65536", "--", OplrunPath().string(), "--verbose"};
  const std::vector<std::string> options = Options("big.opl");
  command.insert(command.end(), options.begin(), options.end());
  const CommandResult run = RunCommand(command, TestEnvironment());
  // Status 1 comes from the second, untrapped save. A process killed by the limit's signal could
  // not have printed the line checked next.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "error -26\n");
  EXPECT_THAT(run.err, HasSubstr("the disk is full or the file size limit is reached (-26, File too large)"));
  EXPECT_THAT(run.err, HasSubstr("Disk full (-26)"));
  // After two failed saves the old file is alone in the folder, so neither attempt left its
  // temporary file behind.
  EXPECT_EQ(Entries(tree_ / "c"), std::vector<std::string>{"track.plt"});
  EXPECT_EQ(trailmark::testing::ReadFile(tree_ / "c/track.plt"), "the previous file");
}

}  // namespace
}  // namespace trailmark::graph
