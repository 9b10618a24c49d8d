// The list, cursor and system procedures of graph.opx through the host: arguments popped in order,
// by-reference results stored into the program's variables, texts written only within their variables.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/graphics/display.h"
#include "tests/graph/graph_session.h"

namespace trailmark::graph {
namespace {

using testing::GraphProcedure;
using testing::GraphSession;
using testing::LeaveCode;

// Drives the waypoint list, the track list and the system procedures through a GraphSession, then
// checks the returned values, the program's variables and the saved files. Waypoints and track
// points are walked the same way: a rewind chooses a filter and puts the cursor before the first
// entry, a Next call moves to the following match, and pixel, value and select calls act on the
// entry where the cursor stopped. SetView supplies the map key under which pixels are cached, so
// it has to come before a pixel is set or a pixel filter means anything. Where GraphSession has no
// wrapper, a test pushes the arguments on host_ in the procedure's own order and then calls by
// name.
class GraphProcedures : public ::testing::Test {
 protected:
  GraphSession graph_;
  // Bound to a reference taken from graph_, so graph_ has to stay declared above it: members are
  // initialised in declaration order.
  host::HostSession& host_ = graph_.Host();
};

TEST_F(GraphProcedures, AFreshObjectAndTheProcedureTable) {
  EXPECT_FALSE(graph_.WaypointsChanged());
  EXPECT_FALSE(graph_.TrackChanged());
  EXPECT_EQ(graph_.CountWaypoints(0), 0);
  EXPECT_EQ(graph_.CountTrackPoints(0), 0);
  EXPECT_FALSE(graph_.NextWaypointName());
  EXPECT_FALSE(graph_.NextTrackPoint());
  graph_.None("MapReserved");
  // Procedure numbers run from 1 to kProcedureCount, so these two calls take the nearest number on
  // either side of the table.
  EXPECT_EQ(LeaveCode([&] { graph_.CallNumber(0); }), error::kProcedureNumber);
  EXPECT_EQ(LeaveCode([&] { graph_.CallNumber(GraphLibrary::kProcedureCount + 1); }),
            error::kProcedureNumber);
  // Without a target the drawing procedures that need none run and draw nothing (drawing_test.cpp).
  for (const GraphProcedure procedure : std::initializer_list<GraphProcedure>{
           "MapReleaseTarget", "MapFreeSymbols", "MapDrawWaypoints", "MapDrawTrack"}) {
    graph_.None(procedure);
  }
}

TEST_F(GraphProcedures, WaypointsAreSortedAndUnique) {
  const struct {
    std::string_view name;
    bool added;
  } adds[] = {
      {"B", true},
      {"A", true},
      {"C", true},
      {"A", false},
      {"a", true},
      // names are kept as a file keeps them: without surrounding spaces, at most 14 characters
      {"  A ", false},
      {"ABCDEFGHIJKLMNOPQRST", true},
      {"ABCDEFGHIJKLMNxyz", false},
      {" in side ", true},
  };
  // The rows run in order against one list, so a result depends on the rows above it. "  A " is
  // refused because it trims to "A", which is already there, and "ABCDEFGHIJKLMNxyz" because its
  // first 14 characters are what the 20-letter name was cut to.
  for (const auto& add : adds) EXPECT_EQ(graph_.AddWaypoint(add.name), add.added) << add.name;
  // The order is by character code: capitals come before small letters, so "a" follows "C", and
  // "A" comes before the longer name that starts with it. "in side" lost its leading space but
  // kept the inner one.
  EXPECT_EQ(graph_.WalkWaypoints(), "A ABCDEFGHIJKLMN B C a in side");
  EXPECT_TRUE(graph_.DeleteWaypoint("ABCDEFGHIJKLMN"));
  EXPECT_FALSE(graph_.DeleteWaypoint("ABCDEFGHIJKLMN"));
  // Names match by exact case, so "b" does not delete "B".
  EXPECT_FALSE(graph_.DeleteWaypoint("b"));
  EXPECT_EQ(graph_.WalkWaypoints(), "A B C a in side");
}

TEST_F(GraphProcedures, FindWaypoint) {
  ASSERT_TRUE(graph_.AddWaypoint("HOME", std::string(50, 'c'), 51.5, -0.12, 300, 2));
  // The number variables start at 9, a value that the waypoint has in none of its fields, so a
  // result that was not stored can be told from one that was.
  const uint32_t comment = host_.DeclareText(40), lat = host_.DeclareFloat(9), lon = host_.DeclareFloat(9);
  const uint32_t symbol = host_.DeclareWord(9), labelMode = host_.DeclareWord(9);
  // The comment travels as the plain address of a text variable, pushed as a long, while the four
  // numbers travel as typed references. The references carry their kind; the room behind the
  // address has to be checked by the procedure.
  const auto find = [&](std::string_view name) {
    host_.Push(name)
        .Push(static_cast<int32_t>(comment))
        .PushRef(host::ValueKind::kFloat, lat)
        .PushRef(host::ValueKind::kFloat, lon)
        .PushRef(host::ValueKind::kWord, symbol)
        .PushRef(host::ValueKind::kWord, labelMode);
    return graph_.Flag("MapFindWaypoint%");
  };
  EXPECT_FALSE(find("home"));
  EXPECT_EQ(host_.Float(lat), 9.0);  // nothing stored
  EXPECT_EQ(host_.Text(comment), "");
  ASSERT_TRUE(find("HOME"));
  EXPECT_EQ(host_.Text(comment), std::string(40, 'c'));  // cut to 40 when added
  EXPECT_EQ(host_.Float(lat), 51.5);
  EXPECT_EQ(host_.Float(lon), -0.12);
  EXPECT_EQ(host_.Word(symbol), 300);
  EXPECT_EQ(host_.Word(labelMode), 2);

  host_.Push(std::string_view("HOME"))
      .PushRef(host::ValueKind::kFloat, lon)
      .PushRef(host::ValueKind::kFloat, lat);
  EXPECT_TRUE(graph_.Flag("MapFindWaypointPos%"));
  // The references were pushed with lon first, and lon now holds the latitude: position decides
  // which result goes where, latitude first.
  EXPECT_EQ(host_.Float(lon), 51.5);

  // A comment variable shorter than 40 characters is refused before anything is written.
  const uint32_t small = host_.DeclareText(39, "old");
  host_.Push(std::string_view("HOME"))
      .Push(static_cast<int32_t>(small))
      .PushRef(host::ValueKind::kFloat, lat)
      .PushRef(host::ValueKind::kFloat, lon)
      .PushRef(host::ValueKind::kWord, symbol)
      .PushRef(host::ValueKind::kWord, labelMode);
  EXPECT_EQ(LeaveCode([&] { graph_.Call("MapFindWaypoint%"); }), error::kArgument);
  EXPECT_EQ(host_.Text(small), "old");

  // A comment is kept as a file keeps it: cut to 40, without spaces around it.
  ASSERT_TRUE(graph_.AddWaypoint("SPACED", "  Front door  "));
  // The text is 41 characters long. Cutting to 40 leaves 39 x and a space, and trimming then
  // leaves 39 x. Trimming before cutting would keep that space at the end.
  ASSERT_TRUE(graph_.AddWaypoint("CUT", std::string(39, 'x') + " y"));
  graph_.RewindWaypoints();
  // The walk goes by name, CUT, HOME, SPACED, not in the order of the adds.
  EXPECT_EQ(graph_.NextWaypointFull()->comment, std::string(39, 'x'));
  EXPECT_EQ(graph_.NextWaypointFull()->comment, std::string(40, 'c'));
  EXPECT_EQ(graph_.NextWaypointFull()->comment, "Front door");
}

TEST_F(GraphProcedures, CursorStepsAtTheEnds) {
  ASSERT_TRUE(graph_.AddWaypoint("ONLY"));
  graph_.RewindWaypoints();
  EXPECT_EQ(graph_.NextWaypointName(), "ONLY");
  EXPECT_FALSE(graph_.NextWaypointName());
  EXPECT_FALSE(graph_.NextWaypointName());
  // The cursor ran off the end and stays on the last waypoint, which the pixel procedure then sets.
  graph_.SetView(7);
  graph_.SetWaypointPixel(3, 4);
  // Filter 1 counts the waypoints that have a pixel on the current map, so 1 proves that the pixel
  // reached "ONLY" although the last two steps had failed.
  EXPECT_EQ(graph_.CountWaypoints(1), 1);

  ASSERT_TRUE(graph_.AddTrackPoint(1, 1));
  ASSERT_TRUE(graph_.AddTrackPoint(2, 2));
  graph_.RewindTrack();
  EXPECT_TRUE(graph_.NextTrackPoint());
  EXPECT_TRUE(graph_.NextTrackPoint());
  EXPECT_FALSE(graph_.NextTrackPoint());
  // The track cursor behaves alike: after the failed third step the pixel goes to one point, and
  // the count below finds just that one.
  graph_.SetTrackPointPixel(5, 6);
  EXPECT_EQ(graph_.CountTrackPoints(1), 1);
}

TEST_F(GraphProcedures, FiltersAndCounts) {
  for (const char* name : {"E", "D", "C", "B", "A"}) ASSERT_TRUE(graph_.AddWaypoint(name));
  graph_.SetView(7);
  // A and C get a pixel on map 7; B and D are selected.
  graph_.RewindWaypoints();
  // The list was filled from E down to A but is walked sorted. The loop stops at D, so E gets
  // neither a pixel nor a selection and later turns up under filters 2 and 4.
  for (const char* expected : {"A", "B", "C", "D"}) {
    ASSERT_EQ(graph_.NextWaypointName(), expected);
    if (*expected == 'A' || *expected == 'C') graph_.SetWaypointPixel(10, 20);
    if (*expected == 'B' || *expected == 'D') graph_.SelectWaypoint(1);
  }
  // Filter 1 asks for a pixel on the current map, 2 for none there, 3 for selected and 4 for not
  // selected; 0, 5 and -1 let all waypoints through. On map 8 nothing has a pixel, so filter 1
  // gives an empty walk and filter 2 gives all five.
  const struct {
    int16_t filter;
    int32_t key;
    std::string names;
  } cases[] = {
      {1, 7, "A C"},       {2, 7, "B D E"},      {3, 7, "B D"}, {4, 7, "A C E"},     {0, 7, "A B C D E"},
      {5, 7, "A B C D E"}, {-1, 7, "A B C D E"}, {1, 8, ""},    {2, 8, "A B C D E"},
  };
  for (const auto& c : cases) {
    graph_.SetView(c.key);
    EXPECT_EQ(graph_.WalkWaypoints(c.filter), c.names) << c.filter << " on map " << c.key;
    // The names are single letters joined by spaces, so n names make 2n - 1 characters: "A C E"
    // has 5, and (5 + 1) / 2 = 3.
    const int32_t expected = c.names.empty() ? 0 : static_cast<int32_t>((c.names.size() + 1) / 2);
    EXPECT_EQ(graph_.CountWaypoints(c.filter), expected) << c.filter;
    // The count leaves the cursor at the end: stepping on gives nothing until a rewind.
    EXPECT_FALSE(graph_.NextWaypointName());
  }
}

TEST_F(GraphProcedures, SelectModes) {
  ASSERT_TRUE(graph_.AddWaypoint("A"));
  graph_.RewindWaypoints();
  graph_.SelectWaypoint(1);  // no current waypoint yet: nothing happens
  EXPECT_EQ(graph_.CountWaypoints(3), 0);
  // Mode 1 selects, 0 deselects and 2 toggles; -5 turns an unselected waypoint into a selected
  // one. The state carries over between rows: after {2, 1} the waypoint is selected, the first {0,
  // 0} clears it and the second finds it already clear.
  const struct {
    int16_t mode;
    int32_t selected;
  } steps[] = {{1, 1}, {2, 0}, {2, 1}, {0, 0}, {0, 0}, {-5, 1}, {1, 1}, {2, 0}};
  for (const auto& step : steps) {
    // The count at the end of the previous step left the cursor at the end, so without this rewind
    // the next step would find nothing.
    graph_.RewindWaypoints();
    ASSERT_TRUE(graph_.NextWaypointName());
    graph_.SelectWaypoint(step.mode);
    EXPECT_EQ(graph_.CountWaypoints(3), step.selected) << step.mode;
  }
  EXPECT_TRUE(graph_.WaypointsChanged());  // from the add; selecting leaves the flag alone
  graph_.None("MapClearWaypoints");
  graph_.RewindWaypoints();
  // The rewind above ran on an empty list. A waypoint added afterwards is still the first that the
  // next step reaches, and the save in between does not disturb that.
  ASSERT_TRUE(graph_.AddWaypoint("A"));
  graph_.SaveWaypoints("w.wpt");
  ASSERT_TRUE(graph_.NextWaypointName());
  graph_.SelectWaypoint(1);
  // The save had cleared the flag that the add raised, so a flag set here could come from the
  // selection alone.
  EXPECT_FALSE(graph_.WaypointsChanged());
}

TEST_F(GraphProcedures, ChangedFlags) {
  EXPECT_TRUE(graph_.AddWaypoint("A"));
  EXPECT_TRUE(graph_.WaypointsChanged());
  graph_.None("MapClearWaypoints");  // clear
  EXPECT_FALSE(graph_.WaypointsChanged());
  EXPECT_TRUE(graph_.AddWaypoint("B"));
  ASSERT_TRUE(graph_.SaveWaypoints("w.wpt"));
  EXPECT_FALSE(graph_.WaypointsChanged());
  EXPECT_FALSE(graph_.AddWaypoint("B"));  // refused: no change
  EXPECT_FALSE(graph_.WaypointsChanged());
  EXPECT_FALSE(graph_.DeleteWaypoint("X"));
  EXPECT_FALSE(graph_.WaypointsChanged());
  EXPECT_TRUE(graph_.DeleteWaypoint("B"));
  EXPECT_TRUE(graph_.WaypointsChanged());
  // Loading brings back the saved B and clears the flag that the deletion raised: the list and the
  // file agree again.
  ASSERT_TRUE(graph_.LoadWaypoints("w.wpt"));
  EXPECT_FALSE(graph_.WaypointsChanged());
  graph_.SetWaypointPixel(1, 1);  // no current waypoint after a load
  EXPECT_FALSE(graph_.WaypointsChanged());
  graph_.SetView(3);
  graph_.RewindWaypoints();
  ASSERT_TRUE(graph_.NextWaypointName());
  // With a view and a current waypoint the pixel is stored, and since pixels are saved with the
  // waypoints this counts as a change.
  graph_.SetWaypointPixel(1, 1);
  EXPECT_TRUE(graph_.WaypointsChanged());

  EXPECT_TRUE(graph_.AddTrackPoint(1, 2));
  EXPECT_TRUE(graph_.TrackChanged());
  ASSERT_TRUE(graph_.SaveTrack("t.plt"));
  EXPECT_FALSE(graph_.TrackChanged());
  graph_.RewindTrack();
  ASSERT_TRUE(graph_.NextTrackPoint());
  host_.Push(2.5);
  graph_.None("MapSetTrackPointValue");
  EXPECT_TRUE(graph_.TrackChanged());
  ASSERT_TRUE(graph_.LoadTrack("t.plt"));
  EXPECT_FALSE(graph_.TrackChanged());
  graph_.RewindTrack();
  ASSERT_TRUE(graph_.NextTrackPoint());
  graph_.SetTrackPointPixel(1, 1);
  EXPECT_TRUE(graph_.TrackChanged());
  graph_.None("MapClearTrack");
  // Clearing drops the flag even though the pixel set just before had not been saved.
  EXPECT_FALSE(graph_.TrackChanged());
  EXPECT_EQ(graph_.CountTrackPoints(0), 0);
}

TEST_F(GraphProcedures, NextWaypointVariants) {
  ASSERT_TRUE(graph_.AddWaypoint("HOME", "Front door", 51.5, -0.12, 2, 0));
  ASSERT_TRUE(graph_.AddWaypoint("PEAK", "Top", 46.5771, 7.859, 156, 2));
  graph_.SetView(7);
  graph_.RewindWaypoints();
  const auto full = graph_.NextWaypointFull();
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (GraphSession::WaypointValues{"HOME", "Front door", 51.5, -0.12, 2, 0}));
  graph_.SetWaypointPixel(120, 340);

  // A waypoint without a pixel on the current map gives 0, 0 and still moves.
  uint32_t x = 0, y = 0;
  // Declares new variables holding 9 for each call, so that a stored 0 differs from an untouched
  // variable; x and y are captured by reference and name the latest pair.
  const auto nextPixel = [&] {
    x = host_.DeclareLong(9);
    y = host_.DeclareLong(9);
    host_.PushRef(host::ValueKind::kLong, x).PushRef(host::ValueKind::kLong, y);
    return graph_.Flag("MapNextWaypointPixel%");
  };
  graph_.RewindWaypoints();
  ASSERT_TRUE(nextPixel());
  EXPECT_EQ(host_.Long(x), 120);
  EXPECT_EQ(host_.Long(y), 340);
  ASSERT_TRUE(nextPixel());
  EXPECT_EQ(host_.Long(x), 0);
  EXPECT_EQ(host_.Long(y), 0);
  EXPECT_FALSE(nextPixel());
  // At the end of the list the procedure returns false without writing its results.
  EXPECT_EQ(host_.Long(x), 9);

  const uint32_t lat = host_.DeclareFloat(), lon = host_.DeclareFloat();
  // HOME has a pixel on map 7 by now, so filter 2 skips it and the first step lands on PEAK.
  graph_.RewindWaypoints(2);  // not on map 7
  host_.PushRef(host::ValueKind::kFloat, lat).PushRef(host::ValueKind::kFloat, lon);
  ASSERT_TRUE(graph_.Flag("MapNextWaypoint%"));
  EXPECT_EQ(host_.Float(lat), 46.5771);
  EXPECT_EQ(host_.Float(lon), 7.859);

  // A name variable of 13 characters is refused before the cursor moves.
  graph_.RewindWaypoints();
  const uint32_t small = host_.DeclareText(13);
  host_.Push(static_cast<int32_t>(small));
  EXPECT_EQ(LeaveCode([&] { graph_.Call("MapNextWaypointName%"); }), error::kArgument);
  EXPECT_EQ(graph_.NextWaypointName(), "HOME");
}

TEST_F(GraphProcedures, CacheOrderThroughTheProcedures) {
  ASSERT_TRUE(graph_.AddWaypoint("W"));
  const auto setPixelOn = [&](int32_t key, int32_t x) {
    graph_.SetView(key);
    graph_.RewindWaypoints();
    ASSERT_TRUE(graph_.NextWaypointName());
    // y is x + 1, which makes each map's pair easy to recognise in the saved text.
    graph_.SetWaypointPixel(x, x + 1);
  };
  setPixelOn(1, 10);
  setPixelOn(2, 20);
  setPixelOn(3, 30);
  // New entries go in front until there are three: 1, then 2 1, then 3 2 1. The fourth takes over
  // the slot of map 1 instead of moving the others, which gives 3 2 4, the order the saved line
  // must show.
  setPixelOn(4, 40);  // replaces the oldest-placed entry, map 1
  ASSERT_TRUE(graph_.SaveWaypoints("c.wpt"));
  EXPECT_NE(testing::ReadFile(graph_.Folder() / "c.wpt").find(",CACHE,3,30,31,2,20,21,4,40,41\r\n"),
            std::string::npos);
  // Looking up map 4 moves it to the front.
  graph_.SetView(4);
  graph_.RewindWaypoints();
  const uint32_t x = host_.DeclareLong(), y = host_.DeclareLong();
  host_.PushRef(host::ValueKind::kLong, x).PushRef(host::ValueKind::kLong, y);
  ASSERT_TRUE(graph_.Flag("MapNextWaypointPixel%"));
  EXPECT_EQ(host_.Long(x), 40);
  // The lookup alone turned 3 2 4 into 4 3 2. Reading a pixel therefore changes what the next save
  // writes.
  ASSERT_TRUE(graph_.SaveWaypoints("c.wpt"));
  EXPECT_NE(testing::ReadFile(graph_.Folder() / "c.wpt").find(",CACHE,4,40,41,3,30,31,2,20,21\r\n"),
            std::string::npos);
  // Without a view (map key 0) nothing is stored and nothing is found.
  setPixelOn(0, 99);
  graph_.SetView(0);
  EXPECT_EQ(graph_.CountWaypoints(1), 0);
  ASSERT_TRUE(graph_.SaveWaypoints("c.wpt"));
  EXPECT_NE(testing::ReadFile(graph_.Folder() / "c.wpt").find(",CACHE,4,40,41,3,30,31,2,20,21\r\n"),
            std::string::npos);
}

TEST_F(GraphProcedures, NearestWaypoint) {
  const uint32_t name = host_.DeclareText(14, "none"), distance = host_.DeclareLong(-1);
  const auto nearest = [&](int32_t x, int32_t y) {
    host_.Push(x).Push(y).Push(static_cast<int32_t>(name)).PushRef(host::ValueKind::kLong, distance);
    return graph_.Flag("MapNearestWaypoint%");
  };
  graph_.SetView(7);
  EXPECT_FALSE(nearest(0, 0));
  for (const char* w : {"D", "C", "B", "A"}) ASSERT_TRUE(graph_.AddWaypoint(w));
  EXPECT_FALSE(nearest(0, 0));  // none has a pixel on map 7
  EXPECT_EQ(host_.Text(name), "none");
  // A at (10, 0), B none, C at (0, 10), D at (2147483647, 2147483647).
  graph_.RewindWaypoints();
  const int32_t pixels[][2] = {{10, 0}, {0, 0}, {0, 10}, {2147483647, 2147483647}};
  // The walk is sorted, so i = 0 to 3 meets A, B, C, D; the pair at index 1 is a filler that is
  // skipped for B.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(graph_.NextWaypointName());
    if (i != 1) graph_.SetWaypointPixel(pixels[i][0], pixels[i][1]);
  }
  // The distance is the sum of the horizontal and vertical distances. From (1, 9), C at (0, 10) is
  // 1 + 1 = 2 away and A at (10, 0) is 9 + 9 = 18. From (2147483647, 0), A is 2147483637 away, ten
  // less than D.
  const struct {
    int32_t x, y;
    bool found;
    std::string name;
    int32_t distance;
  } cases[] = {
      {0, 0, true, "A", 10},  // A and C tie: the first by name wins
      {1, 9, true, "C", 2},
      {2147483647, 2147483640, true, "D", 7},
      {2147483647, 0, true, "A", 2147483637},
      // every waypoint is 2^31 - 1 pixels or more away; 32-bit sums would make D 1 pixel away
      {-2147483648, 2147483647, false},
  };
  for (const auto& c : cases) {
    // A failed search leaves the variable alone, so the name found by the previous row has to be
    // wiped first or it would be mistaken for a result.
    graph_.SetText(name, "none");
    ASSERT_EQ(nearest(c.x, c.y), c.found) << c.x;
    EXPECT_EQ(host_.Text(name), c.found ? c.name : "none") << c.x;
    if (c.found) {
      EXPECT_EQ(host_.Long(distance), c.distance) << c.x;
    }
  }
  graph_.SetView(8);
  EXPECT_FALSE(nearest(0, 0));
}

TEST_F(GraphProcedures, TrackPoints) {
  ASSERT_TRUE(graph_.AddTrackPoint(46.5, 7.25, 978307200, 0));
  ASSERT_TRUE(graph_.AddTrackPoint(46.6, 7.35, 978307201, 5));  // stored as 1, given back as -1
  ASSERT_TRUE(graph_.AddTrackPoint(46.7, 7.45, -1, -1));
  using P = GraphSession::TrackPointValues;
  // A non-zero last value comes back as -1 whatever was passed in, so 5 and -1 read the same,
  // while the saved line checked below holds 1.
  EXPECT_EQ(graph_.AllTrackPoints(),
            (std::vector<P>{{46.5, 7.25, 978307200, 0}, {46.6, 7.35, 978307201, -1}, {46.7, 7.45, -1, -1}}));
  ASSERT_TRUE(graph_.SaveTrack("t.plt"));
  EXPECT_NE(testing::ReadFile(graph_.Folder() / "t.plt").find("\r\n46.60000000,7.35000000,1,-777,"),
            std::string::npos);
  graph_.SetView(7);
  // No point has a pixel yet, so filter 2 stops at the first one. Once that has its pixel it moves
  // to filter 1, leaving two under filter 2.
  graph_.RewindTrack(2);
  ASSERT_TRUE(graph_.NextTrackPoint());
  graph_.SetTrackPointPixel(1, 1);
  EXPECT_EQ(graph_.CountTrackPoints(1), 1);
  EXPECT_EQ(graph_.CountTrackPoints(2), 2);
  EXPECT_EQ(graph_.CountTrackPoints(3), 3);  // no selection filter for track points
  EXPECT_EQ(graph_.CountTrackPoints(4), 3);
}

TEST_F(GraphProcedures, ContrastWindowServerAndMemory) {
  platform::EmulatedDisplay& display = platform::Display();
  // The emulated display is shared by the whole process, so it is reset before use, and again
  // further down, which also leaves later tests the default window group.
  display.Reset();
  display.SetMaxContrast(3);
  display.SetContrast(2);
  // Contrast starts at 2 with a maximum of 3. A step past either end is ignored: the second up
  // stays at 3, the last down stays at 0, and the final up gives 1, so refused steps are not
  // remembered.
  const struct {
    GraphProcedure procedure;
    int32_t contrast;
  } steps[] = {{"MapContrastUp", 3},   {"MapContrastUp", 3},   {"MapContrastDown", 2}, {"MapContrastDown", 1},
               {"MapContrastDown", 0}, {"MapContrastDown", 0}, {"MapContrastUp", 1}};
  for (const auto& step : steps) {
    graph_.None(step.procedure);
    EXPECT_EQ(display.Contrast(), step.contrast) << step.procedure.Name();
  }
  display.SetWindowGroup(42);
  EXPECT_EQ(graph_.Long("MapWindowServerValue&"), 42);
  display.Reset();
  EXPECT_EQ(graph_.Long("MapWindowServerValue&"), platform::EmulatedDisplay::kDefaultWindowGroup);

  const uint32_t heap = host_.DeclareLong(-1), stack = host_.DeclareLong(-1);
  host_.PushRef(host::ValueKind::kLong, heap).PushRef(host::ValueKind::kLong, stack);
  graph_.None("MapMemorySizes");
  // Both variables started at -1, so a result of 0 or more shows that the heap size was written; 0
  // itself is accepted.
  EXPECT_GE(host_.Long(heap), 0);
  EXPECT_GT(host_.Long(stack), 64 * 1024);
}

TEST_F(GraphProcedures, SetViewIsUsedByEveryCachedPixel) {
  ASSERT_TRUE(graph_.AddWaypoint("A"));
  graph_.SetView(-5, 3, 2, 100, 200);
  graph_.RewindWaypoints();
  ASSERT_TRUE(graph_.NextWaypointName());
  graph_.SetWaypointPixel(1, 2);
  // The key is the same but the other view values differ from those in force when the pixel was
  // set. The pixel is still found, so the cache goes by the key alone.
  graph_.SetView(-5, 1, 1, 0, 0);
  EXPECT_EQ(graph_.CountWaypoints(1), 1);  // negative keys are keys
  graph_.SetView(5);
  EXPECT_EQ(graph_.CountWaypoints(1), 0);
}

}  // namespace
}  // namespace trailmark::graph
