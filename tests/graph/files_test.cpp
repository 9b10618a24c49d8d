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

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/graph/graph_session.h"

namespace trailmark::graph {
namespace {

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
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(graph_.Folder()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  GraphSession graph_;
  host::HostSession& host_ = graph_.Host();
};

TEST_F(GraphFiles, WaypointsSaveAndLoadAgain) {
  ASSERT_TRUE(graph_.AddWaypoint("PEAK", "Top of the ridge", 46.5771, 7.859, 156, 2));
  ASSERT_TRUE(graph_.AddWaypoint("HOME", "Front door, left", 51.5, -0.12, 2, 0));
  ASSERT_TRUE(graph_.AddWaypoint("Far, west", "", -33.123456789, -179.5, -1, 7));
  // PEAK gets one cache entry, placed by the cache in entry 2; HOME three.
  graph_.RewindWaypoints();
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
  EXPECT_EQ(saved,
            std::string(kWaypointHeader) +
                "1,Far\xD1 west,-33.12345679,-179.50000000,25569.0000000,-1,1,4,0,65535,,0,7,0,-777,CACHE\r\n"
                "2,HOME,51.50000000,-0.12000000,25569.0000000,2,1,4,0,65535,Front door\xD1 left,0,0,0,-777,"
                "CACHE,13,130,-13,12,120,-12,11,110,-11\r\n"
                "3,PEAK,46.57710000,7.85900000,25569.0000000,156,1,4,0,65535,Top of the ridge,0,2,0,-777,"
                "CACHE,11,5,6\r\n");

  graph_.None(10);
  ASSERT_TRUE(graph_.LoadWaypoints("c:\\POINTS.WPT"));
  auto after = graph_.AllWaypoints();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].comment, before[i].comment);
    EXPECT_EQ(after[i].symbol, before[i].symbol);
    EXPECT_EQ(after[i].labelMode, before[i].labelMode);
    EXPECT_NEAR(after[i].lat, before[i].lat, 5e-9);
    EXPECT_NEAR(after[i].lon, before[i].lon, 5e-9);
  }
  // The caches come back with keys, pixels and order, packed to the front: saving again writes the same file.
  ASSERT_TRUE(graph_.SaveWaypoints("again.wpt"));
  EXPECT_EQ(ReadFile(File("again.wpt")), saved);
  graph_.SetView(11);
  EXPECT_EQ(graph_.WalkWaypoints(1), "HOME PEAK");
}

TEST_F(GraphFiles, TimesSurviveAnyNumberOfRoundTrips) {
  const int32_t times[] = {0, 7, 1, -7, 129600, 978307201, 2147483647, -2147483648};
  for (int32_t t : times) ASSERT_TRUE(graph_.AddTrackPoint(50, 14, t));
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(graph_.SaveTrack("t.plt"));
    ASSERT_TRUE(graph_.LoadTrack("t.plt"));
  }
  std::vector<int32_t> loaded;
  for (const auto& p : graph_.AllTrackPoints()) loaded.push_back(p.time);
  EXPECT_EQ(loaded, std::vector<int32_t>(std::begin(times), std::end(times)));
  // And waypoint times, which only files set, are written back as read.
  WriteFile(File("w.wpt"), std::string(kWaypointHeader) + "1,A,1,2,25569.0000810,0,1,4,0,65535,,0,0\r\n");
  ASSERT_TRUE(graph_.LoadWaypoints("w.wpt"));
  ASSERT_TRUE(graph_.SaveWaypoints("w.wpt"));
  EXPECT_NE(ReadFile(File("w.wpt")).find(",25569.0000810,"), std::string::npos);
}

TEST_F(GraphFiles, TrackFileLayout) {
  ASSERT_TRUE(graph_.AddTrackPoint(46.5582, 7.8352, 978307200, 1));
  ASSERT_TRUE(graph_.AddTrackPoint(46.565, 7.844, 978307201, 0));
  ASSERT_TRUE(graph_.AddTrackPoint(-46.5771, -107.859, 0, 0));
  graph_.SetView(7);
  graph_.RewindTrack();
  ASSERT_TRUE(graph_.NextTrackPoint());
  graph_.SetTrackPointPixel(-1, 2);
  ASSERT_TRUE(graph_.SaveTrack("track.plt"));
  EXPECT_EQ(ReadFile(File("track.plt")),
            std::string(kTrackHeader) +
                "3\r\n"
                "46.55820000,7.83520000,1,-777,36892.0000000,25-Aug-2000,22:30:20,CACHE,7,-1,2\r\n"
                "46.56500000,7.84400000,0,-777,36892.0000116,25-Aug-2000,22:30:20,CACHE\r\n"
                "-46.57710000,-107.85900000,0,-777,25569.0000000,25-Aug-2000,22:30:20,CACHE\r\n");
  graph_.None(29);
  ASSERT_TRUE(graph_.SaveTrack("empty.plt"));
  EXPECT_EQ(ReadFile(File("empty.plt")), std::string(kTrackHeader) + "0\r\n");
}

TEST_F(GraphFiles, TwoHundredWaypointsPassTheWriteBufferWhole) {
  std::string expected(kWaypointHeader);
  for (int i = 0; i < 200; ++i) {
    char name[16], comment[48];
    std::snprintf(name, sizeof name, "WPT%03d", i);
    std::snprintf(comment, sizeof comment, "comment number %03d of the long list", i);
    ASSERT_TRUE(
        graph_.AddWaypoint(name, comment, 10 + i / 1000.0, 20 - i / 1000.0, static_cast<int16_t>(i % 64)));
    char line[160];
    std::snprintf(line, sizeof line, "%d,%s,%.8f,%.8f,25569.0000000,%d,1,4,0,65535,%s,0,0,0,-777,CACHE\r\n",
                  i + 1, name, 10 + i / 1000.0, 20 - i / 1000.0, i % 64, comment);
    expected += line;
  }
  ASSERT_GT(expected.size(), 2 * 8192u);
  ASSERT_TRUE(graph_.SaveWaypoints("many.wpt"));
  EXPECT_EQ(ReadFile(File("many.wpt")), expected);
  ASSERT_TRUE(graph_.LoadWaypoints("many.wpt"));
  EXPECT_EQ(graph_.CountWaypoints(0), 200);
}

TEST_F(GraphFiles, HeaderChecks) {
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
  for (const auto& c : cases) {
    graph_.None(10);
    ASSERT_TRUE(graph_.AddWaypoint("OLD"));
    WriteFile(File("h.wpt"), c.content);
    EXPECT_EQ(graph_.LoadWaypoints("h.wpt"), c.loaded) << c.content;
    EXPECT_EQ(graph_.CountWaypoints(0), c.count) << c.content;  // the previous waypoints are gone either way
    EXPECT_FALSE(graph_.WaypointsChanged());
  }
  // A file that cannot be opened leaves the list as it was.
  ASSERT_TRUE(graph_.AddWaypoint("KEPT"));
  for (const char* name : {"missing.wpt", "nowhere\\missing.wpt", "Q:\\x.wpt", "a:b", "."}) {
    EXPECT_FALSE(graph_.LoadWaypoints(name)) << name;
    EXPECT_EQ(graph_.CountWaypoints(0), 1) << name;
    EXPECT_TRUE(graph_.WaypointsChanged()) << name;
  }

  const std::string point = "46.5,7.2,0,-777,36892.0,,\r\n";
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
    graph_.None(29);
    ASSERT_TRUE(graph_.AddTrackPoint(1, 1));
    WriteFile(File("h.plt"), c.content);
    EXPECT_EQ(graph_.LoadTrack("h.plt"), c.loaded) << c.content;
    EXPECT_EQ(graph_.CountTrackPoints(0), c.count) << c.content;
    EXPECT_FALSE(graph_.TrackChanged());
  }
}

TEST_F(GraphFiles, BadLinesEmptyTheList) {
  const struct {
    std::string lines;
    bool loaded;
    std::string names;
  } cases[] = {
      {"1,A,1,2,,0,1,4,0,65535,,0,0\r\n2,B,1,2,,0,1,4,0,65535,,0\r\n", false, ""},  // 12 fields
      {"1,A,1,2,,0,1,4,0,65535,,0,0\r\n2,B,1,2,,0,1,4,0,65535,,0,0\r\n", true, "A B"},
      {"1,B,1,2,,0,1,4,0,65535,,0,0\r\n2,A,1,2,,0,1,4,0,65535,,0,0\r\n", true, "A B"},
      {"1,A,1,2,,0,1,4,0,65535,,0,0\r\n2, A ,1,2,,0,1,4,0,65535,,0,0\r\n", false, ""},  // a duplicate
      {"1,A,1,2,,0,1,4,0,65535,,0,0\r\n\r\n", false, ""},  // a blank line is a line with one field
      {"1,A,north,2,,0,1,4,0,65535,,0,0\r\n", false, ""},
  };
  for (const auto& c : cases) {
    WriteFile(File("b.wpt"), std::string(kWaypointHeader) + c.lines);
    EXPECT_EQ(graph_.LoadWaypoints("b.wpt"), c.loaded) << c.lines;
    EXPECT_EQ(graph_.WalkWaypoints(), c.names) << c.lines;
  }
}

TEST_F(GraphFiles, LongLinesReadAsTheirFirst256Characters) {
  // A track line of 300 characters: what follows the 256th character is not read.
  std::string line = "46.5,7.2,0,-777,36892.0,,,CACHE,7,1,2,";
  line += std::string(300 - line.size(), '9');
  WriteFile(File("long.plt"), std::string(kTrackHeader) + "1\r\n" + line + "\r\n46.6,7.3,0,-777,36892.0\r\n");
  ASSERT_TRUE(graph_.LoadTrack("long.plt"));
  EXPECT_EQ(graph_.CountTrackPoints(0), 2);
  graph_.SetView(7);
  EXPECT_EQ(graph_.CountTrackPoints(1), 1);
  // A waypoint line whose comment runs past 256 characters loses its later fields and fails.
  WriteFile(File("long.wpt"),
            std::string(kWaypointHeader) + "1,A,1,2,,0,1,4,0,65535," + std::string(260, 'c') + ",0,0\r\n");
  EXPECT_FALSE(graph_.LoadWaypoints("long.wpt"));
}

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
  for (const char* name : {"nowhere\\w.wpt", "folder", "Q:\\w.wpt", "a:b:c", ""}) {
    EXPECT_FALSE(graph_.SaveWaypoints(name)) << name;
    EXPECT_TRUE(graph_.WaypointsChanged()) << name;
  }
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"folder"});
  // The drive's own folder is made when missing.
  fs::remove_all(graph_.Folder() / "folder");
  host_.Files().MapDrive('D', graph_.Folder() / "d");
  EXPECT_TRUE(graph_.SaveWaypoints("D:\\w.wpt"));
  EXPECT_TRUE(fs::exists(graph_.Folder() / "d" / "w.wpt"));
}

TEST_F(GraphFiles, ReplacingKeepsPermissionsAndLinks) {
  ASSERT_TRUE(graph_.AddTrackPoint(1, 2));
  WriteFile(File("real.plt"), "old");
  fs::permissions(File("real.plt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real.plt", File("link.plt"));
  ASSERT_TRUE(graph_.SaveTrack("link.plt"));
  EXPECT_TRUE(fs::is_symlink(File("link.plt")));
  EXPECT_EQ(ReadFile(File("real.plt")).substr(0, 28), "OziExplorer Track Point File");
  EXPECT_EQ(fs::status(File("real.plt")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"link.plt", "real.plt"}));
}

// Runs `body` in a child process: its exit status, or -1 when it did not exit.
int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int status = 0;
    try {
      status = body();
    } catch (const Leave& leave) {
      std::fprintf(stderr, "child: leave %d\n", leave.Code());
      status = 100;
    }
    _exit(status);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int kSkip = 77;

// In a child whose files may grow to `limit` bytes at most (writes beyond fail with EFBIG): `save` runs on
// the child's copy of the session (the library's object is per thread and was copied with it) and gives 0
// when it failed as expected.
int SaveUnderFileSizeLimit(GraphSession& session, rlim_t limit,
                           const std::function<int(GraphSession&)>& save) {
  return InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit fsize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) return kSkip;
    return save(session);
  });
}

TEST_F(GraphFiles, AFailedSaveLeavesThePreviousFileAsItWas) {
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(graph_.AddTrackPoint(50 + i * 1e-4, 14, i));
  ASSERT_TRUE(graph_.SaveTrack("t.plt"));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(graph_.AddWaypoint("W" + std::to_string(i), "comment"));
  ASSERT_TRUE(graph_.SaveWaypoints("w.wpt"));
  const uint32_t xs = host_.DeclareArray(host::ValueKind::kLong, 4);
  const uint32_t ys = host_.DeclareArray(host::ValueKind::kLong, 4);
  const uint32_t firsts = host_.DeclareArray(host::ValueKind::kFloat, 4);
  const uint32_t seconds = host_.DeclareArray(host::ValueKind::kFloat, 4);
  host_.Push(std::string_view("m.map")).Push(std::string_view("Valley")).Push(std::string_view("p"));
  host_.Push(int32_t{1}).Push(int32_t{2}).Push(int32_t{3}).Push(int32_t{4}).Push(int16_t{5}).Push(int16_t{6});
  host_.Push(int16_t{0})
      .Push(std::string_view("WGS 84"))
      .Push(std::string_view(""))
      .Push(std::string_view(""));
  host_.Push(static_cast<int32_t>(xs)).Push(static_cast<int32_t>(ys));
  host_.Push(static_cast<int32_t>(firsts)).Push(static_cast<int32_t>(seconds));
  ASSERT_TRUE(graph_.Flag(42));
  const std::string oldTrack = ReadFile(File("t.plt"));
  const std::string oldWaypoints = ReadFile(File("w.wpt"));
  const std::string oldDefinition = ReadFile(File("m.map"));
  ASSERT_GT(oldTrack.size(), 20000u);

  const struct {
    const char* what;
    rlim_t limit;
    std::function<int(GraphSession&)> save;
  } cases[] = {
      // A point line's write fails: the save leaves with the disk-full code.
      {"track, point line", 16384,
       [](GraphSession& s) {
         s.Call(29);
         for (int i = 0; i < 2000; ++i) s.AddTrackPoint(-10, -20, i);
         return LeaveCode([&] { s.SaveTrack("t.plt"); }) == error::kDiskFull ? 0 : 1;
       }},
      // Everything fits the buffer and fails at the end: false.
      {"track, at the end", 100,
       [](GraphSession& s) {
         s.Call(29);
         for (int i = 0; i < 10; ++i) s.AddTrackPoint(-10, -20, i);
         return s.SaveTrack("t.plt") ? 1 : 0;
       }},
      {"waypoints, line", 4096,
       [](GraphSession& s) {
         s.Call(10);
         for (int i = 0; i < 300; ++i) s.AddWaypoint("N" + std::to_string(i));
         return LeaveCode([&] { s.SaveWaypoints("w.wpt"); }) == error::kDiskFull ? 0 : 1;
       }},
      {"waypoints, at the end", 10,
       [](GraphSession& s) {
         s.Call(10);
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
         h.Push(static_cast<int32_t>(a)).Push(static_cast<int32_t>(a)).Push(static_cast<int32_t>(a));
         h.Push(static_cast<int32_t>(a));
         return s.Flag(42) ? 1 : 0;
       }},
  };
  for (const auto& c : cases) {
    const int status = SaveUnderFileSizeLimit(graph_, c.limit, c.save);
    if (status == kSkip) GTEST_SKIP() << "cannot set a file size limit (setrlimit RLIMIT_FSIZE failed)";
    EXPECT_EQ(status, 0) << c.what;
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
  const int status = InChild([&] {
    if (unshare(CLONE_NEWNS) != 0) return kSkip;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kSkip;
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) return kSkip;
    GraphSession& child = graph_;  // the child's copy
    child.Host().Files().MapDrive('C', mountPoint);
    for (int i = 0; i < 300; ++i) child.AddTrackPoint(50, 14, i);  // some 24 KB
    if (!child.SaveTrack("t.plt")) return 10;
    const std::string old = ReadFile(mountPoint / "t.plt");
    child.Call(29);
    for (int i = 0; i < 1200; ++i) child.AddTrackPoint(-50, -14, i);  // 88 KB: a point line's write fails
    if (LeaveCode([&] { child.SaveTrack("t.plt"); }) != error::kDiskFull) return 11;
    if (ReadFile(mountPoint / "t.plt") != old) return 12;
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(mountPoint)) ++entries;
    if (entries != 1) return 13;
    // The space of the temporary file came back: a save that fits still works.
    child.Call(29);
    for (int i = 0; i < 200; ++i) child.AddTrackPoint(-50, -14, i);
    if (!child.SaveTrack("t.plt")) return 14;
    return 0;
  });
  if (status == kSkip) GTEST_SKIP() << "cannot mount a small tmpfs in a private mount namespace (not root?)";
  EXPECT_EQ(status, 0);
}

class MapDefinitionFiles : public GraphFiles {
 protected:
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
    for (uint32_t v : {width, height, tileWidth, tileHeight}) host_.PushRef(host::ValueKind::kLong, v);
    for (uint32_t v : {calib1, calib2, count}) host_.PushRef(host::ValueKind::kWord, v);
    for (uint32_t v : {datum, grid, conic, xs, ys, firsts, seconds}) host_.Push(static_cast<int32_t>(v));
    Read r;
    r.ok = graph_.Flag(40);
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
    for (int32_t i = 0; i < elements; ++i) {
      r.xs.push_back(host_.Long(xs + 4 * i));
      r.ys.push_back(host_.Long(ys + 4 * i));
      r.firsts.push_back(host_.Float(firsts + 8 * i));
      r.seconds.push_back(host_.Float(seconds + 8 * i));
    }
    return r;
  }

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
    return graph_.Flag(42);
  }
};

TEST_F(MapDefinitionFiles, WrittenAndReadBack) {
  ASSERT_TRUE(WriteDefinition("valley.map", "Valley", 6, {0, 100, 200, 300, 400, 500},
                              {46.5, 46.25, -1e-7, 1e25, 7, 8}, "WGS 84", "UTM;33", ""));
  EXPECT_EQ(
      ReadFile(File("valley.map")),
      "Trailmark Map Definition File Version 1.0\r\nNAME=Valley\r\nPATH=maps\\valley.png\r\nSIZE=640;480\r\n"
      "TILE=160;120\r\nCALIB=1;-2\r\nDATUM=WGS 84\r\nGRID=UTM;33\r\nCONIC=\r\nPOINT=0;0;46.5;23.25\r\n"
      "POINT=100;-100;46.25;23.125\r\nPOINT=200;-200;-0.0000001;-0.00000005\r\n"
      "POINT=300;-300;1e+25;5e+24\r\n");
  const Read r = ReadDefinition("VALLEY.MAP");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.name, "Valley");
  EXPECT_EQ(r.path, "maps\\valley.pn");  // 14 characters at most
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.tileHeight, 120);
  EXPECT_EQ(r.calib2, -2);
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.datum, "WGS 84");
  EXPECT_EQ(r.grid, "UTM;33");
  EXPECT_EQ(r.xs, (std::vector<int32_t>{0, 100, 200, 300}));
  EXPECT_EQ(r.ys, (std::vector<int32_t>{0, -100, -200, -300}));
  EXPECT_EQ(r.firsts, (std::vector<double>{46.5, 46.25, -1e-7, 1e25}));
  EXPECT_EQ(r.seconds, (std::vector<double>{23.25, 23.125, -0.5e-7, 0.5e25}));

  const uint32_t name = host_.DeclareText(14);
  host_.Push(std::string_view("valley.map")).Push(static_cast<int32_t>(name));
  EXPECT_TRUE(graph_.Flag(41));
  EXPECT_EQ(host_.Text(name), "Valley");
}

TEST_F(MapDefinitionFiles, ReadingRules) {
  const std::string header = "Trailmark Map Definition File Version 1.0\r\n";
  const std::string required = "NAME=N\r\nPATH=P\r\nSIZE=1;2\r\nTILE=3;4\r\nCALIB=5;6\r\nDATUM=D\r\n";
  const std::string point = "POINT=1;2;3.5;-4e2\r\n";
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
      EXPECT_EQ(r.name, "-") << c.content;  // nothing written
    }
  }
  EXPECT_FALSE(ReadDefinition("missing.map").ok);
  WriteFile(File("p.map"), header + required + point);
  const Read r = ReadDefinition("p.map");
  EXPECT_EQ(r.firsts[0], 3.5);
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
  const Read r = ReadDefinition("three.map", 3);
  EXPECT_EQ(r.name, "A name of 20 c");
  EXPECT_EQ(r.count, 3);
  // A name variable of 13 characters is refused.
  EXPECT_EQ(LeaveCode([&] { ReadDefinition("three.map", 3, 13); }), error::kArgument);
  // Writing: arrays are read only for the points given.
  EXPECT_TRUE(WriteDefinition("one.map", "One", 1, {7}, {1.5}));
  EXPECT_EQ(LeaveCode([&] { WriteDefinition("two.map", "Two", 2, {7}, {1.5}); }), error::kArgument);
  EXPECT_TRUE(WriteDefinition("none.map", "None", -3, {9}, {9}));
  EXPECT_EQ(ReadDefinition("none.map").count, 0);
}

TEST_F(MapDefinitionFiles, LongDefinitionsAreWrittenWhole) {
  const std::string text(255, 't');
  ASSERT_TRUE(
      WriteDefinition("long.map", std::string(255, 'n'), 4, {1, 2, 3, 4}, {1.25, 2, 3, 4}, text, text, text));
  const std::string content = ReadFile(File("long.map"));
  EXPECT_NE(content.find("\r\nCONIC=" + text + "\r\nPOINT=1;-1;1.25;0.625\r\n"), std::string::npos);
  EXPECT_TRUE(content.ends_with("POINT=4;-4;4;2\r\n"));
  // Lines are read to 256 characters: the texts come back as their first 250.
  const Read r = ReadDefinition("long.map");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.datum, text.substr(0, 250));
  EXPECT_EQ(r.count, 4);
}

}  // namespace
}  // namespace trailmark::graph
