// The position cache, the sorted waypoint list and the track with their cursors, on the library's classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "graph/position_cache.h"
#include "graph/track_list.h"
#include "graph/waypoint_list.h"

namespace trailmark::graph {
namespace {

// Checks the position cache, the waypoint list and the track list directly, without a host. Small
// helpers turn a cache, a list or a cursor walk into a vector or string, so that one comparison
// covers both content and order. The cursor tests rewind with a filter, step with Next and look at
// Current, including after the end and after deletions. The track test also fills the points' own
// caches, which decide what two of the filters let through.
std::vector<int32_t> Keys(const PositionCache& cache) {
  std::vector<int32_t> keys;
  for (const CacheEntry& e : cache.Entries()) keys.push_back(e.key);
  return keys;
}

TEST(PositionCache, KeepsTheMostRecentlyUsedFirst) {
  PositionCache cache;
  cache.Store(1, 10, 11);
  cache.Store(2, 20, 21);
  cache.Store(3, 30, 31);
  EXPECT_EQ(Keys(cache), (std::vector<int32_t>{3, 2, 1}));
  // Entry 2 is counted from 0, so it is the one with key 1, the least recently used, and not the
  // one with key 2. Key 4 takes over that last place and moves to the front just when it is looked
  // up.
  cache.Store(4, 40, 41);  // no empty entry: entry 2 is replaced
  EXPECT_EQ(Keys(cache), (std::vector<int32_t>{3, 2, 4}));
  int32_t x = 0, y = 0;
  ASSERT_TRUE(cache.Lookup(4, x, y));
  EXPECT_EQ(Keys(cache), (std::vector<int32_t>{4, 3, 2}));
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 41);
  // Storing under a key that is present changes its position but does not count as a use: 3 stays
  // second until the Lookup below brings it to the front and pushes 4 back.
  cache.Store(3, 33, 34);  // in place, the order stays
  EXPECT_EQ(Keys(cache), (std::vector<int32_t>{4, 3, 2}));
  ASSERT_TRUE(cache.Lookup(3, x, y));
  EXPECT_EQ(Keys(cache), (std::vector<int32_t>{3, 4, 2}));
  EXPECT_EQ(x, 33);
  EXPECT_TRUE(cache.Has(2));
  EXPECT_EQ(Keys(cache), (std::vector<int32_t>{3, 4, 2}));  // Has does not reorder
  // Both outputs start at -1 so that a miss can be seen to leave them untouched.
  x = y = -1;
  EXPECT_FALSE(cache.Lookup(9, x, y));
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
}

TEST(PositionCache, KeyZeroIsNoMap) {
  PositionCache cache;
  cache.Store(5, 1, 2);
  cache.Store(6, 3, 4);
  cache.Store(7, 5, 6);
  // The cache is full here and map 5 is last, the entry the next store would replace. Key 0 must
  // be ignored for 7, 6, 5 to survive.
  cache.Store(0, 99, 99);  // would otherwise overwrite map 5's entry
  EXPECT_EQ(Keys(cache), (std::vector<int32_t>{7, 6, 5}));
  PositionCache empty;
  int32_t x = 0, y = 0;
  // Nothing may be found under key 0 in a cache with nothing stored, or "no map" would seem to
  // have a position.
  EXPECT_FALSE(empty.Has(0));
  EXPECT_FALSE(empty.Lookup(0, x, y));
}

Waypoint Named(std::string_view name) {
  Waypoint w;
  w.name.Assign(name);
  return w;
}

std::vector<std::string> Names(const WaypointList& list) {
  std::vector<std::string> names;
  for (const Waypoint& w : list) names.emplace_back(w.name.View());
  return names;
}

TEST(WaypointList, SortsByBytesAndRefusesDuplicates) {
  WaypointList list;
  for (const char* name : {"B", "A", "C", "a", "AB", "", "\xE9t\xE9", "Z"})
    EXPECT_TRUE(list.Add(Named(name)));
  // The order is that of unsigned bytes: "" comes first, "A" before the longer "AB", capitals
  // before "a" (0x5A for Z, 0x61 for a), and 0xE9 last. Compared as signed characters, 0xE9 would
  // be negative and sort before "A".
  EXPECT_EQ(Names(list), (std::vector<std::string>{"", "A", "AB", "B", "C", "Z", "a", "\xE9t\xE9"}));
  for (const char* name : {"A", "", "\xE9t\xE9", "Z"}) EXPECT_FALSE(list.Add(Named(name))) << name;
  EXPECT_EQ(list.Size(), 8u);
}

TEST(WaypointList, AnyInsertionOrderGivesTheSortedList) {
  // The fixed seed gives the same names on each run, so a failure can be repeated.
  std::mt19937 random(8);
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back(std::to_string(random() % 100000));
  WaypointList list;
  std::vector<std::string> expected;
  for (const std::string& name : names) {
    // A plain search through the names accepted so far tells independently whether Add should
    // accept this one. With 5000 draws from 100000 values, repeats are practically certain, so
    // both results occur.
    const bool fresh = std::find(expected.begin(), expected.end(), name) == expected.end();
    EXPECT_EQ(list.Add(Named(name)), fresh);
    if (fresh) expected.push_back(name);
  }
  // Strings compare by bytes and not as numbers, so "10" goes before "9", which is the order the
  // list must have too.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> got;
  for (const Waypoint& w : list) got.emplace_back(w.name.View());
  EXPECT_EQ(got, expected);
}

TEST(WaypointList, AddingAFilesWaypointsAtOnce) {
  const auto names = [](std::initializer_list<const char*> list) {
    std::vector<Waypoint> waypoints;
    for (const char* name : list) waypoints.push_back(Named(name));
    return waypoints;
  };
  WaypointList list;
  EXPECT_TRUE(list.AddAll(names({"C", "A", "B"})));
  // The second batch must be merged and not just put at the end: AA lands between A and B.
  EXPECT_TRUE(list.AddAll(names({"E", "D", "AA"})));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "AA", "B", "C", "D", "E"}));
  // One duplicate refuses the whole batch: Y and Z are new, yet they are not added either, and the
  // size stays 6.
  EXPECT_FALSE(list.AddAll(names({"X", "Y", "X"})));  // twice in the file
  EXPECT_FALSE(list.AddAll(names({"Z", "B"})));       // already in the list
  EXPECT_EQ(list.Size(), 6u);                         // nothing added
  EXPECT_TRUE(list.AddAll({}));
}

// Steps the cursor `steps` times and gives the results and the current name after each.
std::string Steps(WaypointList& list, int steps) {
  std::string out;
  for (int i = 0; i < steps; ++i) {
    // "+" is a step that moved and "-" one that did not, followed by the current name, or 0 for
    // none. "+A -A " thus means a step to A and then a failed step that stayed there.
    const bool moved = list.Next(0);
    out += moved ? "+" : "-";
    out += list.Current() != nullptr ? std::string(list.Current()->name.View()) : "0";
    out += " ";
  }
  return out;
}

TEST(WaypointList, CursorAtTheEnds) {
  WaypointList list;
  list.Rewind(0);
  // With an empty list there is no waypoint to stay on, so Current is null after a failed step.
  EXPECT_EQ(Steps(list, 2), "-0 -0 ");
  list.Add(Named("A"));
  list.Rewind(0);
  EXPECT_EQ(Steps(list, 3), "+A -A -A ");
  list.Add(Named("B"));
  // After running off the end the cursor stays on the last waypoint: a new one after it is reached.
  EXPECT_EQ(Steps(list, 1), "+B ");
  list.Add(Named("C"));
  EXPECT_EQ(Steps(list, 2), "+C -C ");
  // No waypoint passes this filter, so the first step fails, but the cursor still ends on C, the
  // last one, as after a full walk.
  list.Rewind(3);  // selected only: none is
  EXPECT_EQ(Steps(list, 1), "-C ");
}

TEST(WaypointList, DeletingTheCurrentWaypointGoesOnWithTheNextOne) {
  // An "x" in the walk marks a deletion. After deleting D, the last waypoint, the next step fails
  // and falls back to C; after deleting all four there is nothing left and it gives "-0".
  const struct {
    std::vector<std::string> deleteAt;  // deleted when current
    std::string walk;
  } cases[] = {
      {{}, "+A +B +C +D -D "},
      {{"A"}, "+A x +B +C +D -D "},
      {{"B", "C"}, "+A +B x +C x +D -D "},
      {{"D"}, "+A +B +C +D x -C "},
      {{"A", "B", "C", "D"}, "+A x +B x +C x +D x -0 "},
  };
  for (const auto& c : cases) {
    WaypointList list;
    for (const char* name : {"C", "A", "D", "B"}) list.Add(Named(name));
    list.Rewind(0);
    std::string walk;
    // Five steps are one more than the four waypoints, so the walk also shows what happens at the
    // end.
    for (int i = 0; i < 5; ++i) {
      walk += Steps(list, 1);
      const Waypoint* current = list.Current();
      if (current == nullptr) break;
      // The name is copied because current points at a waypoint in the list, which the deletion
      // removes.
      const std::string name(current->name.View());
      if (std::find(c.deleteAt.begin(), c.deleteAt.end(), name) != c.deleteAt.end()) {
        ASSERT_TRUE(list.Delete(name));
        EXPECT_EQ(list.Current(), nullptr);  // nothing to act on until the next step
        walk += "x ";
      }
    }
    EXPECT_EQ(walk, c.walk);
  }
}

TEST(WaypointList, DeletingOtherWaypointsKeepsTheCursor) {
  WaypointList list;
  for (const char* name : {"A", "B", "C", "D"}) list.Add(Named(name));
  list.Rewind(0);
  EXPECT_EQ(Steps(list, 2), "+A +B ");
  // The cursor is on B, with one deletion after it and one before it. The next step must reach D,
  // neither stopping at C nor visiting B again.
  EXPECT_TRUE(list.Delete("C"));
  EXPECT_TRUE(list.Delete("A"));
  EXPECT_FALSE(list.Delete("C"));
  EXPECT_EQ(Steps(list, 2), "+D -D ");
}

TEST(TrackList, KeepsOrderAcrossBlocks) {
  TrackList track;
  // Three full blocks and five more points make iteration and cursor cross block borders and end
  // inside a partly filled block.
  const std::size_t count = 3 * TrackList::kBlockSize + 5;
  for (std::size_t i = 0; i < count; ++i) {
    TrackPoint p;
    p.time = static_cast<int32_t>(i);
    track.Append(p);
  }
  ASSERT_EQ(track.Size(), count);
  int32_t expected = 0;
  for (const TrackPoint& p : track) EXPECT_EQ(p.time, expected++);
  track.Rewind(0);
  std::size_t steps = 0;
  while (track.Next(0)) ++steps;
  EXPECT_EQ(steps, count);
  EXPECT_EQ(track.Current()->time, static_cast<int32_t>(count - 1));
  // Clearing must also reset the cursor, which was on the last point; the step after it fails
  // without a rewind.
  track.Clear();
  EXPECT_EQ(track.Current(), nullptr);
  EXPECT_FALSE(track.Next(0));
}

TEST(TrackList, FiltersUseTheCacheOnly) {
  TrackList track;
  for (int i = 0; i < 6; ++i) {
    TrackPoint p;
    p.time = i;
    // Points 0, 2 and 4 have a position for map 7, and no point has one for map 8.
    if (i % 2 == 0) p.cache.Store(7, i, i);
    track.Append(p);
  }
  // Filter 1 passes the points whose cache has the key and filter 2 those without it; the other
  // values, even 3 and -1, pass all points. For key 7 that gives 024 and 135. With key 0 filter 1
  // finds nothing, as no cache holds that key.
  const struct {
    int32_t filter;
    int32_t key;
    std::string times;
  } cases[] = {
      {1, 7, "024"},    {2, 7, "135"},    {1, 8, ""},        {2, 8, "012345"}, {3, 7, "012345"},
      {4, 7, "012345"}, {0, 7, "012345"}, {-1, 7, "012345"}, {1, 0, ""},
  };
  for (const auto& c : cases) {
    track.Rewind(c.filter);
    std::string times;
    while (track.Next(c.key)) times += std::to_string(track.Current()->time);
    EXPECT_EQ(times, c.times) << c.filter << " " << c.key;
    // The list ended: the last point is current.
    EXPECT_EQ(track.Current()->time, 5);
  }
}

}  // namespace
}  // namespace trailmark::graph
