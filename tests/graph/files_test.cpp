// The waypoint, track and map definition files through graph.opx: formats byte for byte, header and line
// checks, round trips, and saves that fail (disk full, file size limit, missing folders) without touching the
// previous file.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/graph/graph_session.h"
#include "tests/support/sanitizer.h"

namespace trailmark::graph {
namespace {

using testing::GraphProcedure;
using testing::GraphSession;
using testing::LeaveCode;
using testing::ReadFile;
using testing::WriteFile;
namespace fs = std::filesystem;

constexpr std::string_view kWaypointHeader =
    "OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n";
constexpr std::string_view kTrackHeader =
    "OziExplorer Track Point File Version 2.0\r\nWGS 84\r\nAltitude is in Feet\r\nReserved "
    "3\r\n0,2,16711680,,0\r\n";

class GraphFiles : public ::testing::Test {
 protected:
  fs::path File(std::string_view name) const { return graph_.Folder() / name; }
  // Sorted because directory_iterator promises no order. Names that start with a dot are listed
  // too, so a temporary file left behind by a save shows up in the comparisons.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(graph_.Folder()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  GraphSession graph_;
  // Bound to the host inside graph_, so it has to be declared after graph_: members are
  // initialised in the order of their declaration.
  host::HostSession& host_ = graph_.Host();
};

// Uses values that the file format has to change or round: commas inside texts, more than eight
// decimals, an empty comment and a symbol of -1. The waypoints are added out of name order, while
// the list and the file go by name.
TEST_F(GraphFiles, WaypointsSaveAndLoadAgain) {
  ASSERT_TRUE(graph_.AddWaypoint("PEAK", "Top of the ridge", 46.5771, 7.859, 156, 2));
  ASSERT_TRUE(graph_.AddWaypoint("HOME", "Front door, left", 51.5, -0.12, 2, 0));
  ASSERT_TRUE(graph_.AddWaypoint("Far, west", "", -33.123456789, -179.5, -1, 7));
  // PEAK gets one cache entry, placed by the cache in entry 2; HOME three.
  graph_.RewindWaypoints();
  // Each key is a view with pixels of its own. HOME gets a pixel under all three keys and PEAK
  // only under 11, while "Far, west" is stepped over and stays without any.
  for (int32_t key : {11, 12, 13}) {
    graph_.SetView(key);
    graph_.RewindWaypoints();
    ASSERT_EQ(graph_.NextWaypointName(), "Far, west");
    ASSERT_EQ(graph_.NextWaypointName(), "HOME");
    graph_.SetWaypointPixel(key * 10, -key);
    if (key == 11) {
      ASSERT_EQ(graph_.NextWaypointName(), "PEAK");
      graph_.SetWaypointPixel(5, 6);
    }
  }
  const auto before = graph_.AllWaypoints();
  ASSERT_TRUE(graph_.SaveWaypoints("C:\\Points.wpt"));
  const std::string saved = ReadFile(File("Points.wpt"));
  // A comma inside a text is written as the byte D1, since a plain one would start a new field.
  // Coordinates are rounded to eight decimals, so -33.123456789 ends in 679. HOME's cache entries
  // come newest first: 13, 12, 11. 25569 is the day number of 1970-01-01, that is time 0.
  EXPECT_EQ(saved,
            std::string(kWaypointHeader) +
                "1,Far\xD1 west,-33.12345679,-179.50000000,25569.0000000,-1,1,4,0,65535,,0,7,0,-777,CACHE\r\n"
                "2,HOME,51.50000000,-0.12000000,25569.0000000,2,1,4,0,65535,Front door\xD1 left,0,0,0,-777,"
                "CACHE,13,130,-13,12,120,-12,11,110,-11\r\n"
                "3,PEAK,46.57710000,7.85900000,25569.0000000,156,1,4,0,65535,Top of the ridge,0,2,0,-777,"
                "CACHE,11,5,6\r\n");

  graph_.None("MapClearWaypoints");
  // The name differs from the saved one in case, so this also checks that file names are found
  // without regard to case.
  ASSERT_TRUE(graph_.LoadWaypoints("c:\\POINTS.WPT"));
  auto after = graph_.AllWaypoints();
  // Asserted, because the loop indexes both lists by the same i.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].comment, before[i].comment);
    EXPECT_EQ(after[i].symbol, before[i].symbol);
    EXPECT_EQ(after[i].labelMode, before[i].labelMode);
    // Half a unit of the eighth decimal, the most that rounding in the file can move a coordinate.
    EXPECT_NEAR(after[i].lat, before[i].lat, 5e-9);
    EXPECT_NEAR(after[i].lon, before[i].lon, 5e-9);
  }
  // The caches come back with keys, pixels and order, packed to the front: saving again writes the same file.
  ASSERT_TRUE(graph_.SaveWaypoints("again.wpt"));
  EXPECT_EQ(ReadFile(File("again.wpt")), saved);
  graph_.SetView(11);
  // With key 11 in view, the walk with argument 1 gives only the waypoints that have a pixel
  // there, so "Far, west" is missing.
  EXPECT_EQ(graph_.WalkWaypoints(1), "HOME PEAK");
}

// Times are stored as days with seven decimals. One second is about 0.0000116 day and one unit of
// the last decimal is under a hundredth of a second, so rounding to the nearest second gives the
// time back, even at both ends of the 32-bit range.
TEST_F(GraphFiles, TimesSurviveAnyNumberOfRoundTrips) {
  const int32_t times[] = {0, 7, 1, -7, 129600, 978307201, 2147483647, -2147483648};
  for (int32_t t : times) ASSERT_TRUE(graph_.AddTrackPoint(50, 14, t));
  // Several rounds, since an error that grows a little with each save could go unseen after a
  // single one.
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(graph_.SaveTrack("t.plt"));
    ASSERT_TRUE(graph_.LoadTrack("t.plt"));
  }
  std::vector<int32_t> loaded;
  for (const auto& p : graph_.AllTrackPoints()) loaded.push_back(p.time);
  // The times are unsorted on purpose: the track must keep the order in which its points were
  // added.
  EXPECT_EQ(loaded, std::vector<int32_t>(std::begin(times), std::end(times)));
  // And waypoint times, which only files set, are written back as read.
  WriteFile(File("w.wpt"), std::string(kWaypointHeader) + "1,A,1,2,25569.0000810,0,1,4,0,65535,,0,0\r\n");
  ASSERT_TRUE(graph_.LoadWaypoints("w.wpt"));
  ASSERT_TRUE(graph_.SaveWaypoints("w.wpt"));
  // 0.0000810 of a day is 7 seconds: 7 / 86400 = 0.00008102, cut to seven decimals.
  EXPECT_NE(ReadFile(File("w.wpt")).find(",25569.0000810,"), std::string::npos);
}

// 978307200 is 2001-01-01, 11323 days after 1970-01-01, and 25569 + 11323 = 36892. The next point
// is one second later and ends in 0.0000116. The date and time texts after that number are the
// same on each line, whatever the point's time is.
TEST_F(GraphFiles, TrackFileLayout) {
  ASSERT_TRUE(graph_.AddTrackPoint(46.5582, 7.8352, 978307200, 1));
  ASSERT_TRUE(graph_.AddTrackPoint(46.565, 7.844, 978307201, 0));
  ASSERT_TRUE(graph_.AddTrackPoint(-46.5771, -107.859, 0, 0));
  graph_.SetView(7);
  graph_.RewindTrack();
  ASSERT_TRUE(graph_.NextTrackPoint());
  // Sets the pixel of the current point only, under the key in view; it becomes "7,-1,2" after
  // CACHE on the first line, and the other points end at CACHE.
  graph_.SetTrackPointPixel(-1, 2);
  ASSERT_TRUE(graph_.SaveTrack("track.plt"));
  EXPECT_EQ(ReadFile(File("track.plt")),
            std::string(kTrackHeader) +
                "3\r\n"
                "46.55820000,7.83520000,1,-777,36892.0000000,25-Aug-2000,22:30:20,CACHE,7,-1,2\r\n"
                "46.56500000,7.84400000,0,-777,36892.0000116,25-Aug-2000,22:30:20,CACHE\r\n"
                "-46.57710000,-107.85900000,0,-777,25569.0000000,25-Aug-2000,22:30:20,CACHE\r\n");
  graph_.None("MapClearTrack");
  // An empty track is still a valid file: the header and a count of 0.
  ASSERT_TRUE(graph_.SaveTrack("empty.plt"));
  EXPECT_EQ(ReadFile(File("empty.plt")), std::string(kTrackHeader) + "0\r\n");
}

TEST_F(GraphFiles, TwoHundredWaypointsPassTheWriteBufferWhole) {
  std::string expected(kWaypointHeader);
  for (int i = 0; i < 200; ++i) {
    char name[16], comment[48];
    // Padding the numbers with zeros makes name order the same as the order of adding, so the
    // expected file can be built line by line in this loop.
    std::snprintf(name, sizeof name, "WPT%03d", i);
    std::snprintf(comment, sizeof comment, "comment number %03d of the long list", i);
    ASSERT_TRUE(
        graph_.AddWaypoint(name, comment, 10 + i / 1000.0, 20 - i / 1000.0, static_cast<int16_t>(i % 64)));
    char line[160];
    // The waypoint number in the file starts at 1, and the symbol is i % 64, just as it was passed
    // to AddWaypoint above.
    std::snprintf(line, sizeof line, "%d,%s,%.8f,%.8f,25569.0000000,%d,1,4,0,65535,%s,0,0,0,-777,CACHE\r\n",
                  i + 1, name, 10 + i / 1000.0, 20 - i / 1000.0, i % 64, comment);
    expected += line;
  }
  // Makes sure the text is longer than two blocks of 8192 bytes, so that lines fall across block
  // edges. With shorter lines the test would pass without trying that.
  ASSERT_GT(expected.size(), 2 * 8192u);
  ASSERT_TRUE(graph_.SaveWaypoints("many.wpt"));
  EXPECT_EQ(ReadFile(File("many.wpt")), expected);
  ASSERT_TRUE(graph_.LoadWaypoints("many.wpt"));
  // Argument 0 counts the whole list, whether or not a waypoint has a pixel in the current view.
  EXPECT_EQ(graph_.CountWaypoints(0), 200);
}

// The first line is matched by its start and by case, so version 1.1 passes and a small "o" does
// not. The second line must be "WGS 84" exactly: a missing or a trailing space is refused. The
// reserved lines may say anything but must be there.
TEST_F(GraphFiles, HeaderChecks) {
  // A waypoint with 13 fields, the fewest a line may have, and an empty date. Its name differs
  // from OLD, so the walk shows which list is in place.
  const std::string line = "1,NEW,1,2,,0,1,4,0,65535,,0,0\r\n";
  const struct {
    std::string content;
    bool loaded;
    int32_t count;  // waypoints afterwards
  } cases[] = {
      {std::string(kWaypointHeader) + line, true, 1},
      {"OziExplorer Waypoint File Version 1.1\nWGS 84\nx\ny\n" + line, true, 1},  // LF only, another version
      {"OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3", true, 0},
      {"OziExplorer Waypoint File Version 1.0\r\nWGS84\r\nReserved 2\r\nReserved 3\r\n" + line, false, 0},
      {"OziExplorer Waypoint File Version 1.0\r\nWGS 84 \r\nReserved 2\r\nReserved 3\r\n" + line, false, 0},
      {"OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\n", false, 0},
      {"OziExplorer Track Point File Version 2.0\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n" + line, false, 0},
      {"oziexplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n" + line, false, 0},
      {"", false, 0},
  };
  // A refused file leaves the list and its changed flag as they were.
  for (const auto& c : cases) {
    graph_.None("MapClearWaypoints");
    // Adding OLD also sets the changed flag, which a successful load clears and a refused one must
    // leave set.
    ASSERT_TRUE(graph_.AddWaypoint("OLD"));
    WriteFile(File("h.wpt"), c.content);
    EXPECT_EQ(graph_.LoadWaypoints("h.wpt"), c.loaded) << c.content;
    // In the case that loads only a header the walk is empty: a file without waypoints is a good
    // file, and it replaces the list with nothing.
    EXPECT_EQ(graph_.WalkWaypoints(), c.loaded ? std::string(c.count == 1 ? "NEW" : "") : "OLD") << c.content;
    EXPECT_EQ(graph_.WaypointsChanged(), !c.loaded) << c.content;
  }
  // A file that cannot be opened leaves the list as it was.
  graph_.None("MapClearWaypoints");
  ASSERT_TRUE(graph_.AddWaypoint("KEPT"));
  // In turn: a missing file, a missing folder, a drive that is not mapped, a malformed name and
  // the folder itself.
  for (const char* name : {"missing.wpt", "nowhere\\missing.wpt", "Q:\\x.wpt", "a:b", "."}) {
    EXPECT_FALSE(graph_.LoadWaypoints(name)) << name;
    EXPECT_EQ(graph_.CountWaypoints(0), 1) << name;
    EXPECT_TRUE(graph_.WaypointsChanged()) << name;
  }

  const std::string point = "46.5,7.2,0,-777,36892.0,,\r\n";
  // A track needs six lines before its points. The number on the sixth is not used: a file that
  // says 0 and goes on with two points loads both. A file that ends after the fifth line is
  // refused.
  const struct {
    std::string content;
    bool loaded;
    int32_t count;
  } tracks[] = {
      {std::string(kTrackHeader) + "1\r\n" + point, true, 1},
      {"OziExplorer Track Point File Version 2.1\r\nWGS 84\r\na\r\nb\r\nc\r\n0\r\n" + point + point, true, 2},
      {std::string(kTrackHeader) + point, true, 0},  // the point is read as line 6
      {"OziExplorer Track Point File Version 2.1\r\nWGS 84\r\na\r\nb\r\nc\r\n", false, 0},
      {"OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\na\r\nb\r\nc\r\n0\r\n" + point, false, 0},
  };
  for (const auto& c : tracks) {
    graph_.None("MapClearTrack");
    ASSERT_TRUE(graph_.AddTrackPoint(1, 1));
    WriteFile(File("h.plt"), c.content);
    EXPECT_EQ(graph_.LoadTrack("h.plt"), c.loaded) << c.content;
    // The refused loads leave the one point that was added just before.
    EXPECT_EQ(graph_.CountTrackPoints(0), c.loaded ? c.count : 1) << c.content;
    EXPECT_EQ(graph_.TrackChanged(), !c.loaded) << c.content;
  }
}

// A file with a bad line is refused whole: the list keeps the waypoints it had.
TEST_F(GraphFiles, BadLinesLeaveTheListAsItWas) {
  // One bad line is enough, even after good ones. Names are compared with the blanks around them
  // removed, so " A " clashes with "A".
  const struct {
    std::string lines;
    bool loaded;
  } cases[] = {
      {"1,A,1,2,,0,1,4,0,65535,,0,0\r\n2,B,1,2,,0,1,4,0,65535,,0\r\n", false},  // 12 fields
      {"1,A,1,2,,0,1,4,0,65535,,0,0\r\n2,B,1,2,,0,1,4,0,65535,,0,0\r\n", true},
      {"1,B,1,2,,0,1,4,0,65535,,0,0\r\n2,A,1,2,,0,1,4,0,65535,,0,0\r\n", true},
      {"1,A,1,2,,0,1,4,0,65535,,0,0\r\n2, A ,1,2,,0,1,4,0,65535,,0,0\r\n", false},  // a duplicate
      {"1,A,1,2,,0,1,4,0,65535,,0,0\r\n\r\n", false},  // a blank line is a line with one field
      {"1,A,north,2,,0,1,4,0,65535,,0,0\r\n", false},
  };
  for (const auto& c : cases) {
    graph_.None("MapClearWaypoints");
    ASSERT_TRUE(graph_.AddWaypoint("OLD"));
    WriteFile(File("b.wpt"), std::string(kWaypointHeader) + c.lines);
    EXPECT_EQ(graph_.LoadWaypoints("b.wpt"), c.loaded) << c.lines;
    // The walk gives "A B" for both orders in the file, because the list sorts by name as it is
    // filled.
    EXPECT_EQ(graph_.WalkWaypoints(), c.loaded ? "A B" : "OLD") << c.lines;
  }
}

TEST_F(GraphFiles, LongLinesReadAsTheirFirst256Characters) {
  // A track line of 300 characters: what follows the 256th character is not read.
  std::string line = "46.5,7.2,0,-777,36892.0,,,CACHE,7,1,2,";
  // The start is 38 characters long, so 262 nines follow and 218 of them are within the part that
  // is read. They form a cache key without its pixels.
  line += std::string(300 - line.size(), '9');
  WriteFile(File("long.plt"), std::string(kTrackHeader) + "1\r\n" + line + "\r\n46.6,7.3,0,-777,36892.0\r\n");
  ASSERT_TRUE(graph_.LoadTrack("long.plt"));
  // Two points, not three: the rest of the long line is skipped and not taken for a line of its
  // own.
  EXPECT_EQ(graph_.CountTrackPoints(0), 2);
  graph_.SetView(7);
  // Only the first point has a pixel under key 7. Its complete cache entry is kept although a
  // broken one follows it.
  EXPECT_EQ(graph_.CountTrackPoints(1), 1);
  // A waypoint line whose comment runs past 256 characters loses its later fields and fails.
  WriteFile(File("long.wpt"),
            std::string(kWaypointHeader) + "1,A,1,2,,0,1,4,0,65535," + std::string(260, 'c') + ",0,0\r\n");
  // The cut falls inside the comment, the 11th field, so two of the 13 needed fields are gone.
  EXPECT_FALSE(graph_.LoadWaypoints("long.wpt"));
}

// Commas come back as they were, but the line feed comes back as a blank: written as it is, it
// would split the waypoint over two lines of the file.
TEST_F(GraphFiles, TextsThatTheFormatCannotHoldStillLoad) {
  ASSERT_TRUE(graph_.AddWaypoint("Camp, lower", "Water, wood\nand shelter", 1, 2, 3, 2));
  ASSERT_TRUE(graph_.SaveWaypoints("t.wpt"));
  ASSERT_TRUE(graph_.LoadWaypoints("t.wpt"));
  const auto all = graph_.AllWaypoints();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], (GraphSession::WaypointValues{"Camp, lower", "Water, wood and shelter", 1, 2, 3, 2}));
}

TEST_F(GraphFiles, SavingWhereNoFileCanBe) {
  ASSERT_TRUE(graph_.AddWaypoint("A"));
  fs::create_directory(File("folder"));
  // A missing folder, a name that is already a folder, an unmapped drive, a malformed name and an
  // empty one.
  for (const char* name : {"nowhere\\w.wpt", "folder", "Q:\\w.wpt", "a:b:c", ""}) {
    EXPECT_FALSE(graph_.SaveWaypoints(name)) << name;
    // The changed flag stays set after a failed save, so a program that saves when the flag is set
    // will still try again.
    EXPECT_TRUE(graph_.WaypointsChanged()) << name;
  }
  // The failed saves leave nothing behind, neither a part of a file nor a temporary one.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"folder"});
  // The drive's own folder is made when missing.
  fs::remove_all(graph_.Folder() / "folder");
  // MapDrive gives 0 when it worked. The folder "d" does not exist at this point; the save below
  // has to create it.
  ASSERT_EQ(host_.Files().MapDrive('D', graph_.Folder() / "d"), 0);
  EXPECT_TRUE(graph_.SaveWaypoints("D:\\w.wpt"));
  EXPECT_TRUE(fs::exists(graph_.Folder() / "d" / "w.wpt"));
}

TEST_F(GraphFiles, ReplacingKeepsPermissionsAndLinks) {
  ASSERT_TRUE(graph_.AddTrackPoint(1, 2));
  WriteFile(File("real.plt"), "old");
  fs::permissions(File("real.plt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The link's target is relative, so it is resolved from the folder that holds the link.
  fs::create_symlink("real.plt", File("link.plt"));
  ASSERT_TRUE(graph_.SaveTrack("link.plt"));
  // Moving a new file over link.plt would turn the link into a plain file and leave real.plt with
  // its old text. The save has to replace the file that the link leads to.
  EXPECT_TRUE(fs::is_symlink(File("link.plt")));
  EXPECT_EQ(ReadFile(File("real.plt")).substr(0, 28), "OziExplorer Track Point File");
  // The file had mode 0640 before the save. A newly created file would get its mode from the
  // umask, so the old one has to be carried over.
  EXPECT_EQ(fs::status(File("real.plt")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"link.plt", "real.plt"}));
}

// Runs `body` in a child process: its exit status, or -1 when it did not exit.
int InChild(const std::function<int()>& body) {
  // Empties the stdio buffers first, so that the child does not inherit unwritten output that
  // could then appear twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int status = 0;
    try {
      // A leave is caught here so that it cannot unwind out of the child's half of the fork into
      // the test framework. It becomes status 100, which no body returns itself.
      status = body();
    } catch (const Leave& leave) {
      std::fprintf(stderr, "child: leave %d\n", leave.Code());
      status = 100;
    }
    // Ends the child at once: the copied fixture is not destroyed there, and the remaining tests
    // do not run a second time in another process.
    _exit(status);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal has no exit status and gives -1, which the callers' comparison with
  // 0 reports as a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit status with which a child says that the system refused the limit or the mount it needs.
// A skip inside the child would not reach the test run, so the parent turns this value into
// GTEST_SKIP. Keep it apart from the numbers that the bodies use for their own failures.
constexpr int kSkip = 77;

// In a child whose files may grow to `limit` bytes at most (writes beyond fail with EFBIG): `save` runs on
// the child's copy of the session (the library's object is per thread and was copied with it) and gives 0
// when it failed as expected.
int SaveUnderFileSizeLimit(GraphSession& session, rlim_t limit,
                           const std::function<int(GraphSession&)>& save) {
  return InChild([&] {
    // By default this signal would kill the process at the first write past the limit; ignored, it
    // lets the write fail with an error that the save can handle.
    signal(SIGXFSZ, SIG_IGN);
    // Sets the soft and the hard limit. An ordinary process cannot raise a hard limit again, which
    // is one reason for doing this in a child.
    const rlimit fsize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) return kSkip;
    return save(session);
  });
}

// Writes a good track, waypoint file and map definition first. Each case then changes the list in
// a child, fails to save it over the good file under a size limit, and the parent checks that all
// three files are byte for byte the same.
TEST_F(GraphFiles, AFailedSaveLeavesThePreviousFileAsItWas) {
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(graph_.AddTrackPoint(50 + i * 1e-4, 14, i));
  ASSERT_TRUE(graph_.SaveTrack("t.plt"));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(graph_.AddWaypoint("W" + std::to_string(i), "comment"));
  ASSERT_TRUE(graph_.SaveWaypoints("w.wpt"));
  const uint32_t xs = host_.DeclareArray(host::ValueKind::kLong, 4);
  const uint32_t ys = host_.DeclareArray(host::ValueKind::kLong, 4);
  const uint32_t firsts = host_.DeclareArray(host::ValueKind::kFloat, 4);
  const uint32_t seconds = host_.DeclareArray(host::ValueKind::kFloat, 4);
  // The arguments in the order MapWriteDefinition% takes them: file, name and path, four long
  // sizes, two calibration words, the number of points, three texts and the addresses of four
  // arrays. The number of points is 0, so the arrays add nothing to the file.
  host_.Push(std::string_view("m.map")).Push(std::string_view("Valley")).Push(std::string_view("p"));
  host_.Push(int32_t{1}).Push(int32_t{2}).Push(int32_t{3}).Push(int32_t{4}).Push(int16_t{5}).Push(int16_t{6});
  host_.Push(int16_t{0})
      .Push(std::string_view("WGS 84"))
      .Push(std::string_view(""))
      .Push(std::string_view(""));
  host_.Push(static_cast<int32_t>(xs)).Push(static_cast<int32_t>(ys));
  host_.Push(static_cast<int32_t>(firsts)).Push(static_cast<int32_t>(seconds));
  ASSERT_TRUE(graph_.Flag("MapWriteDefinition%"));
  const std::string oldTrack = ReadFile(File("t.plt"));
  const std::string oldWaypoints = ReadFile(File("w.wpt"));
  const std::string oldDefinition = ReadFile(File("m.map"));
  // The old track has to be longer than the 16384 bytes allowed below. A save that wrote straight
  // into it would then cut it short, and the comparison would show that.
  ASSERT_GT(oldTrack.size(), 20000u);

  const struct {
    const char* what;
    rlim_t limit;
    std::function<int(GraphSession&)> save;
  } cases[] = {
      // A point line's write fails: the save leaves with the disk-full code.
      {"track, point line", 16384,
       [](GraphSession& s) {
         // Changes only the child's copy of the track; the parent's list and the other cases still
         // see the 500 points.
         s.Call("MapClearTrack");
         for (int i = 0; i < 2000; ++i) s.AddTrackPoint(-10, -20, i);
         return LeaveCode([&] { s.SaveTrack("t.plt"); }) == error::kDiskFull ? 0 : 1;
       }},
      // Everything fits the buffer and fails at the end: false.
      {"track, at the end", 100,
       [](GraphSession& s) {
         s.Call("MapClearTrack");
         // Ten lines of some 70 bytes and the header stay in the write buffer, so the limit of 100
         // bytes is not met until the file is finished. That failure is reported as false, while a
         // failure in the middle of the lines leaves.
         for (int i = 0; i < 10; ++i) s.AddTrackPoint(-10, -20, i);
         return s.SaveTrack("t.plt") ? 1 : 0;
       }},
      {"waypoints, line", 4096,
       [](GraphSession& s) {
         s.Call("MapClearWaypoints");
         // 300 lines of some 70 bytes come to about 20 KB, which is more than the buffer takes, so
         // a write fails while lines are still being added.
         for (int i = 0; i < 300; ++i) s.AddWaypoint("N" + std::to_string(i));
         return LeaveCode([&] { s.SaveWaypoints("w.wpt"); }) == error::kDiskFull ? 0 : 1;
       }},
      {"waypoints, at the end", 10,
       [](GraphSession& s) {
         s.Call("MapClearWaypoints");
         // A single waypoint fits the buffer, so here too the failure comes at the end and gives
         // false.
         s.AddWaypoint("N");
         return s.SaveWaypoints("w.wpt") ? 1 : 0;
       }},
      {"map definition", 10,
       [](GraphSession& s) {
         host::HostSession& h = s.Host();
         h.Push(std::string_view("m.map")).Push(std::string_view("Other")).Push(std::string_view("p"));
         h.Push(int32_t{1})
             .Push(int32_t{2})
             .Push(int32_t{3})
             .Push(int32_t{4})
             .Push(int16_t{5})
             .Push(int16_t{6});
         h.Push(int16_t{0}).Push(std::string_view("x")).Push(std::string_view("")).Push(std::string_view(""));
         const uint32_t a = h.DeclareLong();
         // The address of one long serves for all four arrays. This works only because the number
         // of points above is 0 and no element is read.
         h.Push(static_cast<int32_t>(a)).Push(static_cast<int32_t>(a)).Push(static_cast<int32_t>(a));
         h.Push(static_cast<int32_t>(a));
         return s.Flag("MapWriteDefinition%") ? 1 : 0;
       }},
  };
  for (const auto& c : cases) {
    // Every case forks from the same parent state, so the order of the cases does not matter.
    const int status = SaveUnderFileSizeLimit(graph_, c.limit, c.save);
    if (status == kSkip) GTEST_SKIP() << "cannot set a file size limit (setrlimit RLIMIT_FSIZE failed)";
    EXPECT_EQ(status, 0) << c.what;
    // All three files are checked whichever one the case tried to save, so a save that damages a
    // neighbour is caught as well.
    EXPECT_EQ(ReadFile(File("t.plt")), oldTrack) << c.what;
    EXPECT_EQ(ReadFile(File("w.wpt")), oldWaypoints) << c.what;
    EXPECT_EQ(ReadFile(File("m.map")), oldDefinition) << c.what;
    // No temporary file is left behind.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"m.map", "t.plt", "w.wpt"})) << c.what;
  }
}

TEST_F(GraphFiles, AFullDiskLeavesThePreviousFileAsItWas) {
  // A 64 KiB tmpfs in a mount namespace of a child process (needs the right to mount, as root has).
  const fs::path mountPoint = graph_.Folder() / "small";
  fs::create_directory(mountPoint);
  // Each check in the child returns a number of its own, so the status that the parent prints
  // tells which step failed.
  const int status = InChild([&] {
    // Gives the child mounts of its own; the small file system goes away with the child, and
    // nothing has to be unmounted.
    if (unshare(CLONE_NEWNS) != 0) return kSkip;
    // Marks the mounts as private first. Where they are shared, the new mount would otherwise also
    // appear in the parent's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kSkip;
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) return kSkip;
    GraphSession& child = graph_;  // the child's copy
    // Points drive C at the small file system, in the child only. The parent's session keeps its
    // own folder.
    if (child.Host().Files().MapDrive('C', mountPoint) != 0) return 9;
    for (int i = 0; i < 300; ++i) child.AddTrackPoint(50, 14, i);  // some 24 KB
    if (!child.SaveTrack("t.plt")) return 10;
    const std::string old = ReadFile(mountPoint / "t.plt");
    child.Call("MapClearTrack");
    for (int i = 0; i < 1200; ++i) child.AddTrackPoint(-50, -14, i);  // 88 KB: a point line's write fails
    // The old file's 24 KB are still there, which leaves about 40 KB of the 64, so the 88 KB
    // cannot fit while the previous file is kept.
    if (LeaveCode([&] { child.SaveTrack("t.plt"); }) != error::kDiskFull) return 11;
    if (ReadFile(mountPoint / "t.plt") != old) return 12;
    int entries = 0;
    // Counts hidden names too, so a temporary file that was left would make the number 2.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(mountPoint)) ++entries;
    if (entries != 1) return 13;
    // The space of the temporary file came back: a save that fits still works.
    child.Call("MapClearTrack");
    // 200 points are about 15 KB. They fit beside the old file only if the failed save has given
    // its space back.
    for (int i = 0; i < 200; ++i) child.AddTrackPoint(-50, -14, i);
    if (!child.SaveTrack("t.plt")) return 14;
    return 0;
  });
  if (status == kSkip) GTEST_SKIP() << "cannot mount a small tmpfs in a private mount namespace (not root?)";
  EXPECT_EQ(status, 0);
}

// Some writers put 0 (or 0.0000000) in the date field for a point without a time: it is no time, as an empty
// field is, and is saved back as the date of time 0, never as 1901-12-13.
TEST_F(GraphFiles, ZeroDatesAreNoTime) {
  // Also tries a date of -1, which is read as no time like the two zeros. The count line says 2
  // although three points follow, and the saved file below says 3.
  WriteFile(File("z.plt"),
            std::string(kTrackHeader) +
                "2\r\n46.5,7.2,0,1200,0,,\r\n46.6,7.3,0,1210,0.0000000,,\r\n46.7,7.4,0,0,-1,,\r\n");
  ASSERT_TRUE(graph_.LoadTrack("z.plt"));
  for (const auto& point : graph_.AllTrackPoints()) EXPECT_EQ(point.time, 0);
  ASSERT_TRUE(graph_.SaveTrack("z.plt"));
  // Altitudes are treated differently from dates: 1200, 1210 and even 0 come back as given,
  // because 0 feet is a real height and -777 is what marks a missing one.
  EXPECT_EQ(ReadFile(File("z.plt")),
            std::string(kTrackHeader) +
                "3\r\n46.50000000,7.20000000,0,1200,25569.0000000,25-Aug-2000,22:30:20,CACHE\r\n"
                "46.60000000,7.30000000,0,1210,25569.0000000,25-Aug-2000,22:30:20,CACHE\r\n"
                "46.70000000,7.40000000,0,0,25569.0000000,25-Aug-2000,22:30:20,CACHE\r\n");

  WriteFile(File("z.wpt"), std::string(kWaypointHeader) + "1,A,1,2,0,0,1,4,0,65535,,0,0\r\n" +
                               "2,B,1,2,0.0000000,0,1,4,0,65535,,0,0\r\n");
  ASSERT_TRUE(graph_.LoadWaypoints("z.wpt"));
  ASSERT_TRUE(graph_.SaveWaypoints("z.wpt"));
  // The input lines stop after the 13th field; the save adds the two that follow, with -777 for
  // the altitude nobody gave, and an empty cache.
  EXPECT_EQ(ReadFile(File("z.wpt")),
            std::string(kWaypointHeader) +
                "1,A,1.00000000,2.00000000,25569.0000000,0,1,4,0,65535,,0,0,0,-777,"
                "CACHE\r\n2,B,1.00000000,2.00000000,25569.0000000,0,1,4,0,65535,,0,0,0,"
                "-777,CACHE\r\n");
}

// A hiking track keeps its elevation profile through a load and a save; programs read and set altitudes in
// metres.
TEST_F(GraphFiles, AltitudesSurviveLoadAndSave) {
  WriteFile(File("hike.plt"), std::string(kTrackHeader) +
                                  "3\r\n46.5,7.2,1,1200,36892.0,,\r\n46.6,7.3,0,1234.5,36892.0,,\r\n"
                                  "46.7,7.4,0,-777,36892.0,,\r\n");
  // The file holds feet. The third point has -777, which reads as no altitude, not as a depth.
  ASSERT_TRUE(graph_.LoadTrack("hike.plt"));
  EXPECT_EQ(graph_.TrackPointAltitude(), std::nullopt);  // no current point
  graph_.RewindTrack();
  std::vector<std::optional<double>> metres;
  while (graph_.NextTrackPoint()) metres.push_back(graph_.TrackPointAltitude());
  // Exact comparison is right here, because the expected values come from the same multiplication
  // of feet by 0.3048.
  EXPECT_EQ(metres, (std::vector<std::optional<double>>{1200 * 0.3048, 1234.5 * 0.3048, std::nullopt}));
  ASSERT_TRUE(graph_.SaveTrack("again.plt"));
  const std::string saved = ReadFile(File("again.plt"));
  // An altitude that was not touched is written with the digits it had, 1200 and 1234.5, and not
  // as a number converted to metres and back.
  EXPECT_NE(saved.find("46.50000000,7.20000000,1,1200,36892.0000000,"), std::string::npos) << saved;
  EXPECT_NE(saved.find("46.60000000,7.30000000,0,1234.5,36892.0000000,"), std::string::npos) << saved;
  EXPECT_NE(saved.find("46.70000000,7.40000000,0,-777,36892.0000000,"), std::string::npos) << saved;

  // The cursor is on the last point: it gets an altitude, and a point the program adds has none.
  EXPECT_FALSE(graph_.TrackChanged());
  graph_.SetTrackPointAltitude(100.0);
  EXPECT_TRUE(graph_.TrackChanged());
  // Adds a fourth point without an altitude; after the reload it must be the one at metres[3] that
  // has none.
  ASSERT_TRUE(graph_.AddTrackPoint(46.8, 7.5));
  ASSERT_TRUE(graph_.SaveTrack("again.plt"));
  ASSERT_TRUE(graph_.LoadTrack("again.plt"));
  graph_.RewindTrack();
  metres.clear();
  while (graph_.NextTrackPoint()) metres.push_back(graph_.TrackPointAltitude());
  ASSERT_EQ(metres.size(), 4u);
  ASSERT_TRUE(metres[2]);
  // 100 m has gone to feet, to text and back to metres, so a small rounding error is allowed.
  EXPECT_NEAR(*metres[2], 100.0, 1e-12);
  EXPECT_EQ(metres[3], std::nullopt);

  // Waypoints, by name.
  WriteFile(File("hike.wpt"), std::string(kWaypointHeader) + "1,HUT,1,2,,0,1,4,0,65535,,0,0,0,8215\r\n" +
                                  "2,LAKE,1,2,,0,1,4,0,65535,,0,0\r\n");
  ASSERT_TRUE(graph_.LoadWaypoints("hike.wpt"));
  // HUT's line gives 8215 feet in its 15th field; LAKE's line ends after the 13th and so has no
  // altitude.
  EXPECT_EQ(graph_.WaypointAltitude("HUT"), 8215 * 0.3048);
  EXPECT_EQ(graph_.WaypointAltitude("LAKE"), std::nullopt);
  EXPECT_EQ(graph_.WaypointAltitude("NONE"), std::nullopt);
  // An unknown name gives false and must not set the changed flag, which the next line checks.
  EXPECT_FALSE(graph_.SetWaypointAltitude("NONE", 5.0));
  EXPECT_FALSE(graph_.WaypointsChanged());
  EXPECT_TRUE(graph_.SetWaypointAltitude("LAKE", -28.5));  // below the sea
  EXPECT_TRUE(graph_.WaypointsChanged());
  ASSERT_TRUE(graph_.AddWaypoint("NEW"));
  EXPECT_EQ(graph_.WaypointAltitude("NEW"), std::nullopt);
  ASSERT_TRUE(graph_.SaveWaypoints("hike.wpt"));
  const std::string waypoints = ReadFile(File("hike.wpt"));
  EXPECT_NE(waypoints.find(",HUT,1.00000000,2.00000000,25569.0000000,0,1,4,0,65535,,0,0,0,8215,CACHE"),
            std::string::npos)
      << waypoints;
  // -28.5 / 0.3048 is -93.503937..., and the search text stops after twelve decimals so that any
  // further digits may follow.
  EXPECT_NE(waypoints.find(",LAKE,1.00000000,2.00000000,25569.0000000,0,1,4,0,65535,,0,0,0,-93.503937007874"),
            std::string::npos)
      << waypoints;
  EXPECT_NE(waypoints.find(",NEW,0.00000000,0.00000000,25569.0000000,0,1,4,0,65535,,0,0,0,-777,CACHE"),
            std::string::npos)
      << waypoints;

  // An altitude that is no number in feet is refused before anything changes.
  for (const double bad : {std::numeric_limits<double>::infinity(), std::nan(""), 1e308}) {
    // The value is checked after the conversion to feet, so 1e308 is refused too: divided by
    // 0.3048 it exceeds the largest double and becomes infinite.
    host_.Push(bad);
    EXPECT_EQ(LeaveCode([&] { graph_.Call("MapSetTrackPointAltitude"); }), error::kBadArgument) << bad;
    host_.Push(std::string_view("HUT")).Push(bad);
    EXPECT_EQ(LeaveCode([&] { graph_.Call("MapSetWaypointAltitude%"); }), error::kBadArgument) << bad;
  }
  // The refused calls left HUT's altitude alone.
  EXPECT_EQ(graph_.WaypointAltitude("HUT"), 8215 * 0.3048);
}

// The virtual memory the process has mapped, in bytes (VmSize).
std::size_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line looks like "VmSize: 1234 kB". The label is 7 characters long, and stoull skips the
    // blanks and stops before the unit, which gives KiB.
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Memory runs out part-way through a load: the load leaves with -4, and the list, its cursor and its changed
// flag are exactly as they were (a program that then saves what changed must not cut a good file short).
TEST_F(GraphFiles, ALoadThatRunsOutOfMemoryLeavesTheListAsItWas) {
  // The limit counts address space and not memory in use, so a sanitizer's large reservations
  // would break the arithmetic below.
  if (trailmark::testing::UnderAddressSanitizer()) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  }
  // Some 30 MB of records, where the limit leaves 8 MB.
  std::string track(kTrackHeader);
  track += "0\r\n";
  for (int i = 0; i < 400000; ++i) track += "46.5,7.2,0,-777,36892.0\r\n";
  WriteFile(File("big.plt"), track);
  std::string waypoints(kWaypointHeader);
  // The names must differ. A repeated name would have the file refused as a duplicate, and the
  // load would return false where the test expects it to run out of memory.
  for (int i = 0; i < 200000; ++i) waypoints += "1,W" + std::to_string(i) + ",1,2,,0,1,4,0,65535,,0,0\r\n";
  WriteFile(File("big.wpt"), waypoints);

  // Adding sets both changed flags, and the times 1 to 3 tell the points apart when the cursor is
  // checked later.
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(graph_.AddTrackPoint(i, i, i));
  for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(graph_.AddWaypoint(name));
  // Puts both cursors on the first entry, so that after the failed loads the next step must give
  // the second one.
  graph_.RewindTrack();
  ASSERT_TRUE(graph_.NextTrackPoint());
  graph_.RewindWaypoints();
  ASSERT_EQ(graph_.NextWaypointName(), "A");

  const int status = InChild([&] {
    GraphSession& child = graph_;  // the child's copy
    // Measured in the child, right before the limit is set. The big strings built above are
    // already counted, so the 8 MiB on top are what the load can still get.
    const rlim_t limit = MappedBytes() + (8 << 20);
    const rlimit space{limit, limit};
    if (setrlimit(RLIMIT_AS, &space) != 0) return kSkip;
    if (LeaveCode([&] { child.LoadTrack("big.plt"); }) != error::kNoMemory) return 10;
    // Runs under the same limit and after the first failure, so one failed load must not keep the
    // next from failing in the same orderly way.
    if (LeaveCode([&] { child.LoadWaypoints("big.wpt"); }) != error::kNoMemory) return 11;
    // The cursors go on where they were, the flags are still set.
    const auto next = child.NextTrackPoint();
    if (!next || next->time != 2) return 12;
    if (child.NextWaypointName() != "B") return 13;
    if (!child.TrackChanged() || !child.WaypointsChanged()) return 14;
    if (child.CountTrackPoints(0) != 3 || child.WalkWaypoints() != "A B C") return 15;
    // What the host was told.
    const auto& diagnostics = child.Host().Diagnostics();
    // Two failed loads give two messages, one each.
    if (diagnostics.size() != 2 || diagnostics[0].find("out of memory (-4)") == std::string::npos) return 16;
    return 0;
  });
  if (status == kSkip) GTEST_SKIP() << "cannot limit the address space (setrlimit RLIMIT_AS failed)";
  EXPECT_EQ(status, 0);
}

// A file that opens but cannot be read (/proc/self/mem gives an I/O error at its first byte): false, and the
// list, its cursor and its changed flag as they were.
TEST_F(GraphFiles, AFileThatCannotBeReadLeavesTheListAsItWas) {
  ASSERT_TRUE(graph_.AddTrackPoint(1, 1, 1));
  ASSERT_TRUE(graph_.AddTrackPoint(2, 2, 2));
  ASSERT_TRUE(graph_.AddWaypoint("A"));
  ASSERT_TRUE(graph_.AddWaypoint("B"));
  // Moves each cursor to its first entry, so that a cursor reset by a failed load would give the
  // first entry again and not the second.
  graph_.RewindTrack();
  ASSERT_TRUE(graph_.NextTrackPoint());
  graph_.RewindWaypoints();
  ASSERT_EQ(graph_.NextWaypointName(), "A");
  EXPECT_FALSE(graph_.LoadTrack("/proc/self/mem"));
  EXPECT_FALSE(graph_.LoadWaypoints("/proc/self/mem"));
  EXPECT_TRUE(graph_.TrackChanged());
  EXPECT_TRUE(graph_.WaypointsChanged());
  EXPECT_EQ(graph_.NextTrackPoint()->time, 2);
  EXPECT_EQ(graph_.NextWaypointName(), "B");
  ASSERT_EQ(host_.Diagnostics().size(), 2u);
  // The whole text is compared. No second path in brackets follows the name here, as it does for a
  // file found through a drive's folder.
  EXPECT_EQ(host_.Diagnostics()[0],
            "graph: MapLoadTrack \"/proc/self/mem\": line 1 cannot be read: failed (-2, Input/output error)");
}

// File names of up to 255 bytes save: the temporary file's name beside them stays within a folder entry's
// 255 bytes.
TEST_F(GraphFiles, NamesOfUpTo255BytesSave) {
  ASSERT_TRUE(graph_.AddWaypoint("A"));
  std::vector<std::string> expected;
  // 255 bytes is the longest name Linux file systems commonly take. A temporary name made by
  // simply adding to such a name would be too long, so these lengths near the end need a shortened
  // one.
  for (const std::size_t length : {200, 201, 246, 250, 255}) {
    // The ending takes 4 of the bytes, so a length of 200 means 196 times "n" and ".wpt".
    const std::string name = std::string(length - 4, 'n') + ".wpt";
    EXPECT_TRUE(graph_.SaveWaypoints(name)) << length;
    EXPECT_TRUE(graph_.LoadWaypoints(name)) << length;
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  // Only the five saved files are there, so no temporary file stayed beside them.
  EXPECT_EQ(FolderEntries(), expected);
}

// A symbolic link whose file is not there yet: the save creates the file where the link points, and the link
// stays.
TEST_F(GraphFiles, ADanglingLinkIsWrittenThrough) {
  ASSERT_TRUE(graph_.AddTrackPoint(1, 2));
  fs::create_directory(File("data"));
  fs::create_symlink("data/real.plt", File("link.plt"));
  // A link to a link: the save has to follow the whole chain, not just its first step.
  fs::create_symlink("link.plt", File("chain.plt"));
  ASSERT_TRUE(graph_.SaveTrack("chain.plt"));
  EXPECT_TRUE(fs::is_symlink(File("chain.plt")));
  EXPECT_TRUE(fs::is_symlink(File("link.plt")));
  EXPECT_EQ(ReadFile(File("data/real.plt")).substr(0, 28), "OziExplorer Track Point File");
  // The new file is inside "data", so this folder holds only what the test made itself, and no
  // temporary file.
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"chain.plt", "data", "link.plt"}));
  // A link into a folder that does not exist: false, as for any missing folder.
  fs::create_symlink("nowhere/x.plt", File("lost.plt"));
  // The missing folder is not created for the link's sake; only the folder of a drive is made when
  // it is missing.
  EXPECT_FALSE(graph_.SaveTrack("lost.plt"));
  EXPECT_TRUE(fs::is_symlink(File("lost.plt")));
}

// A process killed while it saves (here by the file size limit's signal, as an unprepared host is) leaves its
// temporary file; the next save of the same file removes it.
TEST_F(GraphFiles, TemporariesOfAKilledSaveGoWithTheNextSave) {
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(graph_.AddTrackPoint(50, 14, i));
  std::fflush(nullptr);
  // Forks by hand, because InChild gives neither the process id, which is part of the temporary
  // file's name, nor the signal that ended the child.
  const pid_t pid = fork();
  if (pid == 0) {
    // Sets the default action explicitly, since an ignored signal would be inherited through the
    // fork and the write would just fail.
    signal(SIGXFSZ, SIG_DFL);
    const rlimit fsize{16384, 16384};
    setrlimit(RLIMIT_FSIZE, &fsize);
    graph_.SaveTrack("t.plt");
    // Reached only if the signal did not kill the child; the parent sees a normal exit and skips
    // the test.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (!WIFSIGNALED(status)) GTEST_SKIP() << "the save was not killed by the file size limit";
  ASSERT_EQ(WTERMSIG(status), SIGXFSZ);
  const std::vector<std::string> left = FolderEntries();
  ASSERT_EQ(left.size(), 1u);
  // The name starts with a dot, the target's name and the process id of the writer. The rest of it
  // is left open.
  EXPECT_TRUE(left[0].starts_with(".t.plt.~" + std::to_string(pid) + "-")) << left[0];
  ASSERT_TRUE(graph_.SaveTrack("t.plt"));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"t.plt"});
}

// Why a file operation failed, as the host hears it (oplrun --verbose shows it); nothing when it worked.
TEST_F(GraphFiles, TheHostHearsWhyAFileOperationFailed) {
  // Messages show the name as the program gave it and, in brackets, the real path below this
  // folder.
  const std::string folder = graph_.Folder().string();
  WriteFile(File("header.plt"), "OziExplorer Track Point File Version 2.0\r\nWGS84\r\n");
  WriteFile(File("empty.wpt"), "");
  WriteFile(File("line.wpt"), std::string(kWaypointHeader) + "1,A,1,2,,0,1,4,0,65535,,0,0\r\n1,B,north\r\n");
  WriteFile(File("twice.wpt"), std::string(kWaypointHeader) + "1,A,1,2,,0,1,4,0,65535,,0,0\r\n" +
                                   "2,B,1,2,,0,1,4,0,65535,,0,0\r\n3,A,1,2,,0,1,4,0,65535,,0,0\r\n");
  WriteFile(File("short.map"),
            "Trailmark Map Definition File Version 1.0\r\nNAME=N\r\nPATH=P\r\nSIZE=1 ;2\r\n");
  WriteFile(File("other.map"), "Some other file\r\n");
  fs::create_directory(File("folder"));
  ASSERT_TRUE(graph_.AddTrackPoint(1, 2));
  const uint32_t name = host_.DeclareText(14);
  // The text is a part that must occur in the one message. An empty text means that the call must
  // succeed and say nothing.
  const struct {
    GraphProcedure procedure;
    std::string file;
    std::string diagnostic;  // empty: none
  } cases[] = {
      {"MapLoadTrack%", "C:\\missing.plt",
       "graph: MapLoadTrack \"C:\\missing.plt\" (" + folder +
           "/missing.plt): cannot open it: not found (-1, No such file or directory)"},
      {"MapLoadTrack%", "D:\\x.plt",
       "graph: MapLoadTrack \"D:\\x.plt\": cannot open it: its drive is not mapped"},
      {"MapLoadTrack%", "nowhere\\x.plt", "cannot open it: its folder does not exist (-12"},
      {"MapLoadTrack%", "folder", "cannot open it: access denied, or a folder, a FIFO or a device (-21)"},
      {"MapLoadTrack%", "a:b:c", "cannot open it: not a valid file name (-28)"},
      {"MapLoadTrack%", "header.plt", "line 2 is \"WGS84\", not \"WGS 84\""},
      {"MapLoadWaypoints%", "empty.wpt",
       "graph: MapLoadWaypoints \"empty.wpt\" (" + folder + "/empty.wpt): the file is empty"},
      {"MapLoadWaypoints%", "line.wpt",
       "line 6 does not parse (3 fields, at least 13 needed): \"1,B,north\""},
      {"MapLoadWaypoints%", "twice.wpt", "line 7: the name \"A\" is already on line 5"},
      {"MapSaveTrack%", "nowhere\\x.plt",
       "graph: MapSaveTrack \"nowhere\\x.plt\" (" + folder +
           "/nowhere/x.plt): cannot create it: its folder does not exist (-12"},
      {"MapSaveWaypoints%", "folder", "cannot create it: access denied"},
      {"MapReadDefinitionName%", "short.map",
       "reading stopped at line 4 (SIZE is not two integers a;b): \"SIZE=1 ;2\"; missing: "
       "SIZE, TILE, CALIB, DATUM"},
      {"MapReadDefinitionName%", "other.map",
       "graph: MapReadDefinitionName \"other.map\" (" + folder +
           "/other.map): line 1 is not \"Trailmark Map Definition File Version 1.0\""},
      {"MapReadDefinitionName%", "missing.map", "cannot open it: not found (-1"},
      {"MapSaveTrack%", "saved.plt", ""},
      {"MapLoadTrack%", "saved.plt", ""},
  };
  for (const auto& c : cases) {
    // Starts each case without messages, so that exactly one can be expected after a failure.
    host_.Gui().ClearDiagnostics();
    host_.Push(std::string_view(c.file));
    // This procedure also wants the address of the text that receives the name; the others take
    // the file name alone.
    if (c.procedure.Name() == "MapReadDefinitionName%") host_.Push(static_cast<int32_t>(name));
    EXPECT_EQ(graph_.Flag(c.procedure), c.diagnostic.empty()) << c.file;
    if (c.diagnostic.empty()) {
      EXPECT_TRUE(host_.Diagnostics().empty()) << c.file << ": " << host_.Diagnostics().front();
      continue;
    }
    ASSERT_EQ(host_.Diagnostics().size(), 1u) << c.file;
    EXPECT_NE(host_.Diagnostics()[0].find(c.diagnostic), std::string::npos) << host_.Diagnostics()[0];
  }
  // A save that leaves says where it stopped.
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(graph_.AddTrackPoint(50, 14, i));
  // Cleared before the fork, because the child starts with a copy of the host's messages and must
  // find just its own.
  host_.Gui().ClearDiagnostics();
  // The child's statuses 1, 2 and 3 tell a wrong leave code, a wrong number of messages and a
  // wrong text apart. The line number in the message is not compared, as it depends on how much is
  // buffered.
  const int status = SaveUnderFileSizeLimit(graph_, 16384, [](GraphSession& s) {
    if (LeaveCode([&] { s.SaveTrack("t.plt"); }) != error::kDiskFull) return 1;
    const auto& diagnostics = s.Host().Diagnostics();
    if (diagnostics.size() != 1) return 2;
    return diagnostics[0].starts_with("graph: MapSaveTrack \"t.plt\" (") &&
                   diagnostics[0].find(": writing failed at line ") != std::string::npos &&
                   diagnostics[0].find(
                       "the disk is full or the file size limit is reached (-26, File too "
                       "large); the previous file is kept") != std::string::npos
               ? 0
               : 3;
  });
  if (status == kSkip) GTEST_SKIP() << "cannot set a file size limit";
  EXPECT_EQ(status, 0);
}

class MapDefinitionFiles : public GraphFiles {
 protected:
  // What MapReadDefinition% left in the caller's variables, collected so that tests can compare it
  // in one go. The fields are filled even when ok is false, which shows whether a failed read
  // wrote anything.
  struct Read {
    bool ok = false;
    std::string name, path, datum, grid, conic;
    int32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0;
    int16_t calib1 = 0, calib2 = 0, count = 0;
    std::vector<int32_t> xs, ys;
    std::vector<double> firsts, seconds;
  };
  // MapReadDefinition with arrays of `elements` points.
  Read ReadDefinition(std::string_view file, int32_t elements = 4, int32_t nameLength = 14) {
    // Name and path start as "-", so a read that wrote nothing can be told from one that wrote an
    // empty text.
    const uint32_t name = host_.DeclareText(nameLength, "-"), path = host_.DeclareText(14, "-");
    const uint32_t width = host_.DeclareLong(), height = host_.DeclareLong();
    const uint32_t tileWidth = host_.DeclareLong(), tileHeight = host_.DeclareLong();
    const uint32_t calib1 = host_.DeclareWord(), calib2 = host_.DeclareWord(), count = host_.DeclareWord();
    const uint32_t datum = host_.DeclareText(255), grid = host_.DeclareText(255),
                   conic = host_.DeclareText(255);
    const uint32_t xs = host_.DeclareArray(host::ValueKind::kLong, elements);
    const uint32_t ys = host_.DeclareArray(host::ValueKind::kLong, elements);
    const uint32_t firsts = host_.DeclareArray(host::ValueKind::kFloat, elements);
    const uint32_t seconds = host_.DeclareArray(host::ValueKind::kFloat, elements);
    host_.Push(file).Push(static_cast<int32_t>(name)).Push(static_cast<int32_t>(path));
    // The numbers are passed by reference with their type; the texts and arrays below go as plain
    // addresses in a long. The order of the pushes is the order of the procedure's parameters.
    for (uint32_t v : {width, height, tileWidth, tileHeight}) host_.PushRef(host::ValueKind::kLong, v);
    for (uint32_t v : {calib1, calib2, count}) host_.PushRef(host::ValueKind::kWord, v);
    for (uint32_t v : {datum, grid, conic, xs, ys, firsts, seconds}) host_.Push(static_cast<int32_t>(v));
    Read r;
    r.ok = graph_.Flag("MapReadDefinition%");
    r.name = host_.Text(name);
    r.path = host_.Text(path);
    r.datum = host_.Text(datum);
    r.grid = host_.Text(grid);
    r.conic = host_.Text(conic);
    r.width = host_.Long(width);
    r.height = host_.Long(height);
    r.tileWidth = host_.Long(tileWidth);
    r.tileHeight = host_.Long(tileHeight);
    r.calib1 = host_.Word(calib1);
    r.calib2 = host_.Word(calib2);
    r.count = host_.Word(count);
    // Reads every element, beyond the count as well. Longs are 4 bytes apart and floats 8.
    for (int32_t i = 0; i < elements; ++i) {
      r.xs.push_back(host_.Long(xs + 4 * i));
      r.ys.push_back(host_.Long(ys + 4 * i));
      r.firsts.push_back(host_.Float(firsts + 8 * i));
      r.seconds.push_back(host_.Float(seconds + 8 * i));
    }
    return r;
  }

  // Fills the arrays from two lists and derives the others: y is -x and the second coordinate is
  // half the first, so arrays taken in the wrong order would show in the file. The lists must be
  // equally long, since the size of xs also governs the reading of firsts. The count is passed on
  // as it is, even if it does not match the arrays.
  bool WriteDefinition(std::string_view file, std::string_view name, int16_t count,
                       const std::vector<int32_t>& xs, const std::vector<double>& firsts,
                       std::string_view datum = "WGS 84", std::string_view grid = "",
                       std::string_view conic = "") {
    const auto elements = static_cast<int32_t>(xs.size());
    const uint32_t xa = host_.DeclareArray(host::ValueKind::kLong, elements);
    const uint32_t ya = host_.DeclareArray(host::ValueKind::kLong, elements);
    const uint32_t fa = host_.DeclareArray(host::ValueKind::kFloat, elements);
    const uint32_t sa = host_.DeclareArray(host::ValueKind::kFloat, elements);
    for (int32_t i = 0; i < elements; ++i) {
      std::memcpy(host_.Memory().Pointer(xa + 4 * i), &xs[i], 4);
      const int32_t y = -xs[i];
      std::memcpy(host_.Memory().Pointer(ya + 4 * i), &y, 4);
      std::memcpy(host_.Memory().Pointer(fa + 8 * i), &firsts[i], 8);
      const double second = firsts[i] / 2;
      std::memcpy(host_.Memory().Pointer(sa + 8 * i), &second, 8);
    }
    host_.Push(file).Push(name).Push(std::string_view("maps\\valley.png"));
    host_.Push(int32_t{640}).Push(int32_t{480}).Push(int32_t{160}).Push(int32_t{120});
    host_.Push(int16_t{1}).Push(int16_t{-2}).Push(count).Push(datum).Push(grid).Push(conic);
    for (uint32_t v : {xa, ya, fa, sa}) host_.Push(static_cast<int32_t>(v));
    return graph_.Flag("MapWriteDefinition%");
  }
};

TEST_F(MapDefinitionFiles, WrittenAndReadBack) {
  // The count is 6 and the arrays hold six points, but a definition takes four: the file and the
  // count read back both stop there.
  ASSERT_TRUE(WriteDefinition("valley.map", "Valley", 6, {0, 100, 200, 300, 400, 500},
                              {46.5, 46.25, -1e-7, 1e25, 7, 8}, "WGS 84", "UTM;33", ""));
  // Small numbers are written without an exponent, -1e-7 as -0.0000001, while 1e25 becomes 1e+25.
  EXPECT_EQ(
      ReadFile(File("valley.map")),
      "Trailmark Map Definition File Version 1.0\r\nNAME=Valley\r\nPATH=maps\\valley.png\r\nSIZE=640;480\r\n"
      "TILE=160;120\r\nCALIB=1;-2\r\nDATUM=WGS 84\r\nGRID=UTM;33\r\nCONIC=\r\nPOINT=0;0;46.5;23.25\r\n"
      "POINT=100;-100;46.25;23.125\r\nPOINT=200;-200;-0.0000001;-0.00000005\r\n"
      "POINT=300;-300;1e+25;5e+24\r\n");
  const Read r = ReadDefinition("VALLEY.MAP");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.name, "Valley");
  // The path has 15 characters and the variable holds 14, so the last "g" is lost without an
  // error.
  EXPECT_EQ(r.path, "maps\\valley.pn");  // 14 characters at most
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.tileHeight, 120);
  EXPECT_EQ(r.calib2, -2);
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.datum, "WGS 84");
  EXPECT_EQ(r.grid, "UTM;33");
  EXPECT_EQ(r.xs, (std::vector<int32_t>{0, 100, 200, 300}));
  EXPECT_EQ(r.ys, (std::vector<int32_t>{0, -100, -200, -300}));
  // Compared exactly: the numbers written must have enough digits to give the same doubles back.
  EXPECT_EQ(r.firsts, (std::vector<double>{46.5, 46.25, -1e-7, 1e25}));
  EXPECT_EQ(r.seconds, (std::vector<double>{23.25, 23.125, -0.5e-7, 0.5e25}));

  const uint32_t name = host_.DeclareText(14);
  host_.Push(std::string_view("valley.map")).Push(static_cast<int32_t>(name));
  EXPECT_TRUE(graph_.Flag("MapReadDefinitionName%"));
  EXPECT_EQ(host_.Text(name), "Valley");
}

TEST_F(MapDefinitionFiles, ReadingRules) {
  const std::string header = "Trailmark Map Definition File Version 1.0\r\n";
  // The six keys a definition must have. The cases take substr(8) of this to drop "NAME=N" with
  // its line end and put another first line in its place.
  const std::string required = "NAME=N\r\nPATH=P\r\nSIZE=1;2\r\nTILE=3;4\r\nCALIB=5;6\r\nDATUM=D\r\n";
  const std::string point = "POINT=1;2;3.5;-4e2\r\n";
  // Reading stops at the first line that does not parse, blank ones included, and keeps what came
  // before it. The result then depends only on whether all six keys were seen: "SIZE=1;x" after
  // them does no harm, the same kind of line before them fails the read.
  const struct {
    std::string content;
    bool ok;
    int16_t count;
  } cases[] = {
      {header + required, true, 0},
      {"Trailmark Map Definition File Version 1.0 (draft)\n" + required, true, 0},
      {header + "NAME=N\r\nPATH=P\r\nSIZE=1;2\r\nTILE=3;4\r\nDATUM=D\r\n", false, 0},  // no CALIB
      {header + required + point + point + point + point + point + point, true, 4},
      {header + "NAME=a=b\r\n" + required.substr(8), false, 0},  // key "NAME=a", unknown; no NAME
      {header + required + "NAME=a=b\r\n", true, 0},
      {header + "NAME =N\r\n" + required.substr(8), false, 0},  // no trimming
      {header + "name=N\r\n" + required.substr(8), false, 0},   // case-sensitive
      {header + "SIZE=1 ;2\r\n" + required, false, 0},          // stops at once
      {header + required + "SIZE=1;x\r\n", true, 0},
      {header + "NAME=N\r\nPATH=P\r\n\r\nSIZE=1;2\r\nTILE=3;4\r\nCALIB=5;6\r\nDATUM=D\r\n", false, 0},
      {header + required + "POINT=1;2;3.5\r\n" + point, true, 0},  // a short POINT stops reading
      {header + required + point + "\r\n" + point, true, 1},
      {header + required + "GRID=g\r\nCONIC=c\r\nOTHER=x\r\n" + point, true, 1},
      {"Not a definition\r\n" + required, false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    WriteFile(File("r.map"), c.content);
    const Read r = ReadDefinition("r.map");
    EXPECT_EQ(r.ok, c.ok) << c.content;
    if (c.ok) {
      EXPECT_EQ(r.count, c.count) << c.content;
    } else {
      // Name was set to "-" before the call, so this shows that a failed read does not store the
      // name even where the file had one.
      EXPECT_EQ(r.name, "-") << c.content;  // nothing written
    }
  }
  EXPECT_FALSE(ReadDefinition("missing.map").ok);
  WriteFile(File("p.map"), header + required + point);
  const Read r = ReadDefinition("p.map");
  EXPECT_EQ(r.firsts[0], 3.5);
  // Coordinates may have an exponent: -4e2 is -400.
  EXPECT_EQ(r.seconds[0], -400.0);
  EXPECT_EQ(r.ys[0], 2);
}

TEST_F(MapDefinitionFiles, NothingIsWrittenPastTheCallersVariables) {
  const std::string header = "Trailmark Map Definition File Version 1.0\r\n";
  WriteFile(File("three.map"), header +
                                   "NAME=A name of 20 char\r\nPATH=P\r\nSIZE=1;2\r\nTILE=3;4\r\nCALIB=5;6\r\n"
                                   "DATUM=D\r\nPOINT=1;1;1;1\r\nPOINT=2;2;2;2\r\nPOINT=3;3;3;3\r\n");
  // Arrays of two elements cannot take three points: refused before anything is written.
  EXPECT_EQ(LeaveCode([&] { ReadDefinition("three.map", 2); }), error::kArgument);
  // Arrays with exactly as many elements as the file has points are enough; four are not required.
  const Read r = ReadDefinition("three.map", 3);
  EXPECT_EQ(r.name, "A name of 20 c");
  EXPECT_EQ(r.count, 3);
  // A name variable of 13 characters is refused.
  EXPECT_EQ(LeaveCode([&] { ReadDefinition("three.map", 3, 13); }), error::kArgument);
  // Writing: arrays are read only for the points given.
  EXPECT_TRUE(WriteDefinition("one.map", "One", 1, {7}, {1.5}));
  // Two points from arrays of one element would read past their end, so the call leaves and does
  // not return false.
  EXPECT_EQ(LeaveCode([&] { WriteDefinition("two.map", "Two", 2, {7}, {1.5}); }), error::kArgument);
  // A negative count is taken as no points, and the file is still written.
  EXPECT_TRUE(WriteDefinition("none.map", "None", -3, {9}, {9}));
  EXPECT_EQ(ReadDefinition("none.map").count, 0);
}

TEST_F(MapDefinitionFiles, LongDefinitionsAreWrittenWhole) {
  // 255 characters is the longest text a string of the host language holds, so this gives the
  // longest lines a definition can have.
  const std::string text(255, 't');
  ASSERT_TRUE(
      WriteDefinition("long.map", std::string(255, 'n'), 4, {1, 2, 3, 4}, {1.25, 2, 3, 4}, text, text, text));
  const std::string content = ReadFile(File("long.map"));
  EXPECT_NE(content.find("\r\nCONIC=" + text + "\r\nPOINT=1;-1;1.25;0.625\r\n"), std::string::npos);
  // The last point ends the file, so nothing was dropped after the long lines.
  EXPECT_TRUE(content.ends_with("POINT=4;-4;4;2\r\n"));
  // Lines are read to 256 characters: the texts come back as their first 250.
  const Read r = ReadDefinition("long.map");
  ASSERT_TRUE(r.ok);
  // "DATUM=" takes 6 of the 256 characters, which leaves 250.
  EXPECT_EQ(r.datum, text.substr(0, 250));
  // All four points are found, so the unread ends of the long lines were skipped; taken as lines
  // of their own they would have stopped the reading.
  EXPECT_EQ(r.count, 4);
}

}  // namespace
}  // namespace trailmark::graph
