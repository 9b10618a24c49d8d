// The files gpssim saves (--save-waypoints and the like) go through the platform's safe writer: a save beyond
// a file size limit keeps the previous file and does not end the simulator, and a saved file keeps its
// permissions and its symbolic link.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/gpssim/test_host.h"
#include "tests/support/full_disk.h"
#include "tests/support/gpssim_process.h"

namespace trailmark::gpssim_test {
namespace {

namespace fs = std::filesystem;

using testing::GpssimProcess;

// An OziExplorer waypoint file of `count` waypoints.
std::string WaypointFile(int count) {
  std::string file = "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n";
  for (int i = 1; i <= count; ++i) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "%d,W%04d,%.8f,%.8f,36892.0000000,18,1,4,0,65535,Waypoint number %d,0,0,0,-777\r\n", i, i,
                  50 + i * 1e-4, 14 + i * 1e-4, i);
    file += line;
  }
  return file;
}

TEST(GpssimSavedFiles, ASaveKeepsItsLinkAndPermissions) {
  TempDir dir;
  dir.Write("in.wpt", WaypointFile(3));
  dir.Write("real.wpt", "old\r\n");
  fs::permissions(dir.Path() / "real.wpt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  dir.Link("out.wpt", "real.wpt");
  GpssimProcess sim(
      {"--unpaced", "--quiet", "--waypoints", dir.File("in.wpt"), "--save-waypoints", dir.File("out.wpt")});
  sim.Stop();  // saves on exit
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "out.wpt"));
  const std::string saved = ReadFile(dir.Path() / "real.wpt");
  EXPECT_TRUE(saved.starts_with("OziExplorer Waypoint File")) << saved;
  EXPECT_NE(saved.find(",W0003,"), std::string::npos) << saved;
  EXPECT_EQ(fs::status(dir.Path() / "real.wpt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(testing::FolderEntries(dir.Path()), (std::vector<std::string>{"in.wpt", "out.wpt", "real.wpt"}));
}

TEST(GpssimSavedFiles, ASaveBeyondTheFileSizeLimitKeepsThePreviousFile) {
  TempDir dir;
  dir.Write("in.wpt", WaypointFile(200));  // some 20 KB to save
  const std::string old = "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n";
  dir.Write("out.wpt", old);
  std::optional<GpssimProcess> sim;
  {
    // gpssim inherits the limit; the stats file stays well below it. The signal is not ignored for it: gpssim
    // must ignore it by itself.
    testing::FileSizeLimit limit(8192, false);
    if (!limit.Active()) GTEST_SKIP() << "cannot set a file size limit (setrlimit RLIMIT_FSIZE failed)";
    sim.emplace(std::vector<std::string>{"--unpaced", "--waypoints", dir.File("in.wpt"), "--save-waypoints",
                                         dir.File("out.wpt")});
  }
  const int status = sim->Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(ReadFile(dir.Path() / "out.wpt"), old) << "the previous file, byte for byte";
  EXPECT_EQ(testing::FolderEntries(dir.Path()), (std::vector<std::string>{"in.wpt", "out.wpt"}))
      << "no temporary file is left";
}

}  // namespace
}  // namespace trailmark::gpssim_test
