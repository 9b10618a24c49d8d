// The line formats of the waypoint and track files, field splitting, numbers and dates, and the map
// definition text, on the library's own functions.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "graph/map_definition.h"
#include "graph/numbers.h"
#include "graph/ozi_format.h"

namespace trailmark::graph {
namespace {

std::vector<std::string> Split(std::string_view line) {
  ozi::Fields fields;
  ozi::SplitFields(line, fields);
  std::vector<std::string> out;
  for (int i = 0; i <= fields.Last(); ++i) out.emplace_back(fields.Field(i));
  return out;
}

TEST(SplitFields, TrimsSpacesAroundEachFieldOnly) {
  const struct {
    std::string_view line;
    std::vector<std::string> fields;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {",", {"", ""}},
      {"1,  HOME  ,x", {"1", "HOME", "x"}},
      {"  in side  ,", {"in side", ""}},
      {"   ", {""}},
      {" , ,", {"", "", ""}},
      {"\ta\t, b", {"\ta\t", "b"}},  // only 0x20 is trimmed
      {"a,,b", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.line), c.fields) << c.line;
}

TEST(SplitFields, KeepsAtMost64Fields) {
  std::string line;
  for (int i = 0; i < 70; ++i) line += std::to_string(i) + ",";
  const auto fields = Split(line);
  ASSERT_EQ(fields.size(), 64u);
  EXPECT_EQ(fields[63], "63");
}

TEST(Numbers, ReadFromTheStartOfAField) {
  const struct {
    std::string_view text;
    std::optional<int32_t> integer;
    std::optional<double> real;
  } cases[] = {
      {"12", 12, 12.0},
      {"-7x", -7, -7.0},
      {"+5", 5, 5.0},
      {"2.75", 2, 2.75},
      {".5", std::nullopt, 0.5},
      {"5.", 5, 5.0},
      {"-1.5e3", -1, -1500.0},
      {"1e", 1, 1.0},
      {"2147483647", 2147483647, 2147483647.0},
      {"-2147483648", INT32_MIN, -2147483648.0},
      {"2147483648", std::nullopt, 2147483648.0},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"x1", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"0x10", 0, 0.0},
      {"1e999", 1, std::nullopt},  // beyond a double
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadInteger(c.text), c.integer) << c.text;
    EXPECT_EQ(ReadReal(c.text), c.real) << c.text;
  }
  std::size_t used = 0;
  EXPECT_EQ(ReadInteger("640;480", &used), 640);
  EXPECT_EQ(used, 3u);
  EXPECT_EQ(ReadReal("46.5;7", &used), 46.5);
  EXPECT_EQ(used, 4u);
}

TEST(Numbers, FixedNotationIsTheExactConversion) {
  // The short path must give exactly the characters of the general conversion, ties included.
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                1.5,
                                2.5,
                                0.125,
                                -0.125,
                                1e-10,
                                -1e-9,
                                4.9e-324,
                                9999999999.999999,
                                -9999999999.9,
                                0.000000005,
                                46.5582,
                                -0.12,
                                180.0,
                                -179.99999999,
                                1e10,
                                -1e10,
                                123456789.123456789};
  std::mt19937_64 random(9);
  for (int i = 0; i < 20000; ++i) {
    const double magnitude = std::pow(10.0, static_cast<double>(random() % 24) - 12.0);
    values.push_back((static_cast<double>(random() % 2000000) / 1000000.0 - 1.0) * magnitude);
  }
  for (const double value : values) {
    for (int decimals = 0; decimals <= 9; ++decimals) {
      std::string fast;
      AppendFixed(fast, value, decimals);
      char exact[400];
      const auto end =
          std::to_chars(exact, exact + sizeof exact, value, std::chars_format::fixed, decimals).ptr;
      ASSERT_EQ(fast, std::string(exact, end)) << value << " with " << decimals;
    }
  }
}

TEST(Numbers, RealsReadAsTheExactConversionReadsThem) {
  // The short path for plain decimals must give the same value and length as the general conversion.
  std::mt19937_64 random(21);
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    const int whole = static_cast<int>(random() % 12), fraction = static_cast<int>(random() % 14);
    for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + random() % 10);
    if (fraction > 0 || whole == 0) text += '.';
    for (int d = 0; d < fraction || (whole == 0 && d == 0); ++d)
      text += static_cast<char>('0' + random() % 10);
    if (random() % 8 == 0) text += "e" + std::to_string(static_cast<int>(random() % 40) - 20);
    text += ",x";
    double exact = 0.0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), exact);
    ASSERT_EQ(status, std::errc()) << text;
    std::size_t used = 0;
    const auto value = ReadReal(text, &used);
    ASSERT_TRUE(value) << text;
    ASSERT_EQ(*value, exact) << text;
    ASSERT_EQ(used, static_cast<std::size_t>(end - text.data())) << text;
    ASSERT_EQ(ReadReal("-" + text), -exact) << text;
  }
}

TEST(Numbers, GeneralNotationOfAtMost20Characters) {
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {46.5, "46.5"},
      {-7.25, "-7.25"},
      {0.0, "0"},
      {1e-7, "0.0000001"},
      {1234567.125, "1234567.125"},
      {1e25, "1e+25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-1.2345678901234567e-300, "-1.234567890123e-300"},
      {5.6600000000000017e+24, "5.66e+24"},  // fewer digits, and no zeros left at the end
  };
  for (const auto& c : cases) {
    std::string out;
    AppendGeneral(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
    EXPECT_LE(out.size(), 20u);
    // Digits lost once are never lost again.
    std::string again;
    AppendGeneral(again, *ReadReal(out));
    EXPECT_EQ(again, out) << c.value;
  }
}

TEST(Dates, RoundToTheNearestSecond) {
  const struct {
    double date;
    int32_t time;
  } cases[] = {
      {25569.0, 0},
      {25570.5, 129600},   // 1970-01-02 12:00
      {25569.0000810, 7},  // as written for 7 s; truncation would give 6
      {25568.9999190, -7},
      {36892.0, 978307200},  // 2001-01-01
      // The ends of 32-bit times, as written: 1901-12-13 20:45:52 and 2038-01-19 03:14:07.
      {713.8651851, INT32_MIN},
      {50424.1348033, INT32_MAX},
      // Dates that no 32-bit time can hold are no time, as an empty field: the 0 (or 0.0000000) that some
      // programs write for "no time" must not become 1901-12-13 (and be saved back as such).
      {0.0, 0},
      {-1.0, 0},
      {713.86, 0},
      {50424.14, 0},
      {1e300, 0},
      {-1e300, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ozi::TimeFromDate(c.date), c.time) << c.date;
}

TEST(Dates, EveryTimeSurvivesWritingAndReading) {
  // The date keeps 7 decimals of a day (8.64 ms); rounding brings every second back exactly, any number of
  // times over.
  for (int64_t t = -2147483648LL; t <= 2147483647LL; t += 7919 * 1013) {
    int32_t time = static_cast<int32_t>(t);
    for (int round = 0; round < 3; ++round) {
      std::string text;
      AppendFixed(text, ozi::DateFromTime(time), 7);
      time = ozi::TimeFromDate(*ReadReal(text));
    }
    ASSERT_EQ(time, t);
  }
  std::string zero;
  AppendFixed(zero, ozi::DateFromTime(0), 7);
  EXPECT_EQ(zero, "25569.0000000");
}

Waypoint ParsedWaypoint(std::string_view line, bool& ok) {
  Waypoint waypoint;
  ok = ozi::ParseWaypointLine(line, waypoint);
  return waypoint;
}

TEST(WaypointLine, Parsing) {
  const struct {
    std::string_view line;
    bool ok;
    std::string_view name, comment;
    double lat, lon;
    int32_t time, symbol, labelMode;
    std::vector<CacheEntry> cache;
  } cases[] = {
      {"3,HOME,51.50000000,-0.12000000,25569.0000000,2,1,4,0,65535,Front door,0,0,0,-777,CACHE,7,120,340",
       true,
       "HOME",
       "Front door",
       51.5,
       -0.12,
       0,
       2,
       0,
       {{7, 120, 340}}},
      // 13 fields, no cache
      {"1,A,1,2,25570.5,3,x,x,x,x,c,x,2", true, "A", "c", 1, 2, 129600, 3, 2, {}},
      // 12 fields
      {"1,A,1,2,25570.5,3,x,x,x,x,c,x", false},
      {"1,  two  spaces  ,1,2,25570.5,4,x,x,x,x,c,x,5", true, "two  spaces", "c", 1, 2, 129600, 4, 5, {}},
      {"1,ABCDEFGHIJKLMNOPQRST,1,2,,4,x,x,x,x,c,x,5", true, "ABCDEFGHIJKLMN", "c", 1, 2, 0, 4, 5, {}},
      // the cut leaves no space at the end of a name
      {"1,ABCDEFGHIJKLM XY,1,2,,4,x,x,x,x,c,x,5", true, "ABCDEFGHIJKLM", "c", 1, 2, 0, 4, 5, {}},
      // character 209 is the format's comma
      {"1,A\xD1"
       "B,1,2,,4,x,x,x,x,north\xD1 then east,x,5",
       true,
       "A,B",
       "north, then east",
       1,
       2,
       0,
       4,
       5,
       {}},
      // the marker and five numbers: one whole triple
      {"1,A,1,2,,4,x,x,x,x,c,x,5,x,x,CACHE,5,10,20,6,30", true, "A", "c", 1, 2, 0, 4, 5, {{5, 10, 20}}},
      // three triples and a fourth is ignored
      {"1,A,1,2,,4,x,x,x,x,c,x,5,x,x,CACHE,1,2,3,4,5,6,7,8,9,10,11,12",
       true,
       "A",
       "c",
       1,
       2,
       0,
       4,
       5,
       {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      // a marker that is not exactly CACHE, or too few fields after it: no cache
      {"1,A,1,2,,4,x,x,x,x,c,x,5,x,x,cache,1,2,3", true, "A", "c", 1, 2, 0, 4, 5, {}},
      {"1,A,1,2,,4,x,x,x,x,c,x,5,x,x,CACHE,1,2", true, "A", "c", 1, 2, 0, 4, 5, {}},
      // a triple that does not read fails the line
      {"1,A,1,2,,4,x,x,x,x,c,x,5,x,x,CACHE,1,x,3", false},
      {"1,A,x,2,,4,x,x,x,x,c,x,5", false},
      {"1,A,1,x,,4,x,x,x,x,c,x,5", false},
      {"1,A,1,2,x,4,x,x,x,x,c,x,5", false},
      {"1,A,1,2,,x,x,x,x,x,c,x,5", false},
      {"1,A,1,2,,4,x,x,x,x,c,x,x", false},
      {"1,A,1,2,,4,x,x,x,x,c,x,99999999999", false},
  };
  for (const auto& c : cases) {
    bool ok = false;
    const Waypoint w = ParsedWaypoint(c.line, ok);
    ASSERT_EQ(ok, c.ok) << c.line;
    if (!ok) continue;
    EXPECT_EQ(w.name.View(), c.name) << c.line;
    EXPECT_EQ(w.comment.View(), c.comment) << c.line;
    EXPECT_EQ(w.latitude, c.lat) << c.line;
    EXPECT_EQ(w.longitude, c.lon) << c.line;
    EXPECT_EQ(w.time, c.time) << c.line;
    EXPECT_EQ(w.symbol, c.symbol) << c.line;
    EXPECT_EQ(w.labelMode, c.labelMode) << c.line;
    std::vector<CacheEntry> cache;
    for (const CacheEntry& e : w.cache.Entries()) {
      if (e.key != 0) cache.push_back(e);
    }
    EXPECT_EQ(cache, c.cache) << c.line;
    EXPECT_FALSE(w.selected);
  }
}

TEST(WaypointLine, CommentsAreCutTo40) {
  const struct {
    std::string field, comment;
  } cases[] = {
      {std::string(50, 'c'), std::string(40, 'c')},
      // no space is left at the end by the cut, so that the comment saves and loads as it is
      {std::string(39, 'c') + "  x", std::string(39, 'c')},
      {"in  side", "in  side"},
  };
  for (const auto& c : cases) {
    bool ok = false;
    const Waypoint w = ParsedWaypoint("1,A,1,2,,4,x,x,x,x," + c.field + ",x,5", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(w.comment.View(), c.comment);
  }
}

TEST(TrackLine, Parsing) {
  const struct {
    std::string_view line;
    bool ok;
    double lat, lon;
    int32_t newSegment, time;
    std::vector<CacheEntry> cache;
  } cases[] = {
      {"46.55820000,7.83520000,1,-777,36892.0000000,25-Aug-2000,22:30:20,CACHE,7,1,2",
       true,
       46.5582,
       7.8352,
       1,
       978307200,
       {{7, 1, 2}}},
      {"46.5582,7.8352,0,-777,36892.01", true, 46.5582, 7.8352, 0, 978308064, {}},
      {"1,2,5,,", true, 1, 2, 5, 0, {}},  // the flag as read, an empty date
      {"1,2,-3,x,,x,x,CACHE,1,2,3,4,5,6", true, 1, 2, -3, 0, {{1, 2, 3}, {4, 5, 6}}},
      {"1,2,0,x", false},
      {"1,2,x,x,1", false},
      {"1,2,0,x,y", false},
      {"a,2,0,x,1", false},
      {"1,2,0,x,1,x,x,CACHE,1,2,y", false},
  };
  for (const auto& c : cases) {
    TrackPoint p;
    ASSERT_EQ(ozi::ParseTrackLine(c.line, p), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(p.latitude, c.lat) << c.line;
    EXPECT_EQ(p.longitude, c.lon) << c.line;
    EXPECT_EQ(p.newSegment, c.newSegment) << c.line;
    EXPECT_EQ(p.time, c.time) << c.line;
    std::vector<CacheEntry> cache;
    for (const CacheEntry& e : p.cache.Entries()) {
      if (e.key != 0) cache.push_back(e);
    }
    EXPECT_EQ(cache, c.cache) << c.line;
  }
}

TEST(WaypointLine, Formatting) {
  Waypoint home;
  home.name.Assign("HOME");
  home.comment.Assign("Front door");
  home.latitude = 51.5;
  home.longitude = -0.12;
  home.symbol = 2;
  home.cache.SetEntry(2, {7, 120, 340});
  LineBuilder line;
  ozi::FormatWaypointLine(home, 3, line);
  EXPECT_EQ(
      line.View(),
      "3,HOME,51.50000000,-0.12000000,25569.0000000,2,1,4,0,65535,Front door,0,0,0,-777,CACHE,7,120,340");

  Waypoint far;
  far.name.Assign("A,B");
  far.comment.Assign("one, two\nthree");
  far.latitude = -89.999999999;
  far.longitude = -179.123456789;  // 13 characters: written whole
  far.time = 7;
  far.labelMode = -1;
  ozi::FormatWaypointLine(far, 1, line);
  EXPECT_EQ(line.View(),
            "1,A\xD1"
            "B,-90.00000000,-179.12345679,25569.0000810,0,1,4,0,65535,one\xD1 two three,0,-1,0,-777,CACHE");

  // Absurd positions keep the line readable.
  far.latitude = 1e300;
  ozi::FormatWaypointLine(far, 1, line);
  Waypoint back;
  ASSERT_TRUE(ozi::ParseWaypointLine(line.View(), back)) << line.View();
  EXPECT_EQ(back.latitude, 1e300);
}

TEST(WaypointLine, TriplesThatWouldPass254CharactersAreLeftOut) {
  Waypoint w;
  w.name.Assign(std::string(14, 'N'));
  w.comment.Assign(std::string(40, 'C'));
  w.latitude = -1e9 - 0.123456789;
  w.longitude = -1e9 - 0.987654321;
  w.time = INT32_MIN;
  w.symbol = INT32_MIN;
  w.labelMode = INT32_MIN;
  for (int i = 0; i < 3; ++i) w.cache.SetEntry(i, {INT32_MIN + i, INT32_MIN, INT32_MIN});
  LineBuilder line;
  ozi::FormatWaypointLine(w, 2147483647, line);
  EXPECT_LE(line.Size(), ozi::kMaxLineLength);
  Waypoint back;
  ASSERT_TRUE(ozi::ParseWaypointLine(line.View(), back)) << line.View();
  // The first entries stay, in order; only the last is left out.
  EXPECT_EQ(back.cache.Entries()[0], w.cache.Entries()[0]);
  EXPECT_EQ(back.cache.Entries()[1], w.cache.Entries()[1]);
  EXPECT_EQ(back.cache.Entries()[2].key, 0);
  EXPECT_EQ(back.name.View(), w.name.View());
  EXPECT_EQ(back.labelMode, w.labelMode);
}

TEST(TrackLine, Formatting) {
  TrackPoint p;
  p.latitude = 46.5582;
  p.longitude = 7.8352;
  p.newSegment = 1;
  p.time = 978307200;
  p.cache.SetEntry(1, {7, -5, 6});
  LineBuilder line;
  ozi::FormatTrackLine(p, line);
  EXPECT_EQ(line.View(), "46.55820000,7.83520000,1,-777,36892.0000000,25-Aug-2000,22:30:20,CACHE,7,-5,6");
}

// The altitude fields (waypoints 14, track points 3) in feet: kept as read and written back in the form they
// were read in; -777, an empty field and a field that is no number are "none" (the field is not required, so
// such a line still loads).
TEST(Altitudes, ReadAsFeetAndWrittenBackAsRead) {
  const struct {
    std::string_view field;
    std::optional<double> feet;  // nothing: none
    std::string_view written;
  } cases[] = {
      {"-777", std::nullopt, "-777"},
      {"-777.000000", std::nullopt, "-777"},
      {"", std::nullopt, "-777"},
      {"high", std::nullopt, "-777"},
      {"1e999", std::nullopt, "-777"},
      {"0", 0.0, "0"},
      {"1234", 1234.0, "1234"},
      {"1234.5", 1234.5, "1234.5"},
      {"-1411.2", -1411.2, "-1411.2"},  // below the sea
      {"29031.7", 29031.7, "29031.7"},
      {"4806.0", 4806.0, "4806"},
      {"328.0839895013123", 328.0839895013123, "328.0839895013123"},  // 100 m, as a program sets it
      {"1e21", 1e21, "1e+21"},
  };
  for (const auto& c : cases) {
    const double expected = c.feet.value_or(kNoAltitude);
    TrackPoint point;
    const std::string track = "46.5,7.2,0," + std::string(c.field) + ",36892.0";
    ASSERT_TRUE(ozi::ParseTrackLine(track, point)) << track;
    EXPECT_EQ(point.altitude, expected) << track;
    LineBuilder line;
    ozi::FormatTrackLine(point, line);
    EXPECT_EQ(Split(line.View())[3], c.written) << track;

    bool ok = false;
    const std::string text = "1,A,1,2,,0,1,4,0,65535,c,0,0,0," + std::string(c.field) + ",CACHE,7,1,2";
    const Waypoint waypoint = ParsedWaypoint(text, ok);
    ASSERT_TRUE(ok) << text;
    EXPECT_EQ(waypoint.altitude, expected) << text;
    EXPECT_EQ(waypoint.cache.Entries()[0], (CacheEntry{7, 1, 2})) << text;
    ozi::FormatWaypointLine(waypoint, 1, line);
    EXPECT_EQ(Split(line.View())[14], c.written) << text;
  }
  // A waypoint line without the altitude field has none.
  bool ok = false;
  EXPECT_EQ(ParsedWaypoint("1,A,1,2,,0,1,4,0,65535,c,0,0", ok).altitude, kNoAltitude);
  EXPECT_EQ(ParsedWaypoint("1,A,1,2,,0,1,4,0,65535,c,0,0,0", ok).altitude, kNoAltitude);
  // Metres and feet: the international foot.
  EXPECT_EQ(AltitudeMetres(1000.0), 304.8);
  EXPECT_EQ(AltitudeMetres(kNoAltitude), std::nullopt);
  EXPECT_NEAR(*AltitudeFeet(100.0), 328.0839895013123, 1e-12);
  EXPECT_EQ(AltitudeFeet(1e308), std::nullopt);
  EXPECT_EQ(AltitudeFeet(std::nan("")), std::nullopt);
}

// What a diagnostic says about a line that does not parse: the first field at fault.
TEST(LineFaults, NameTheFieldThatStopsTheLine) {
  const struct {
    bool waypoint;
    std::string_view line;
    std::string_view fault;  // empty: the line parses
  } cases[] = {
      {true, "1,A,1,2,,0,1,4,0,65535,c,0,0", ""},
      {true, "1,A,1,2,,0,1,4,0,65535,c,0", "12 fields, at least 13 needed"},
      {true, "", "1 field, at least 13 needed"},
      {true, "1,A,north,2,,0,1,4,0,65535,c,0,0", "field 2, the latitude, is \"north\", not a number"},
      {true, "1,A,1,,,0,1,4,0,65535,c,0,0", "field 3, the longitude, is empty, not a number"},
      {true, "1,A,1,2,x,0,1,4,0,65535,c,0,0", "field 4, the date, is \"x\", not a number"},
      {true, "1,A,1,2,,1.5e,1,4,0,65535,c,0,0", ""},  // "1" reads; what follows is ignored
      {true, "1,A,1,2,,s,1,4,0,65535,c,0,0", "field 5, the symbol, is \"s\", not an integer"},
      {true, "1,A,1,2,,0,1,4,0,65535,c,0,99999999999", "field 12, the label mode, is \"99999999999\""},
      {true, "1,A,1,2,,0,1,4,0,65535,c,0,0,0,-777,CACHE,1,x,3", "the cache fields after CACHE"},
      {false, "46.5,7.2,0,-777,36892.0", ""},
      {false, "46.5,7.2,0,-777", "4 fields, at least 5 needed"},
      {false, "46.5,7.2,new,-777,36892.0", "field 2, the new-segment flag, is \"new\", not an integer"},
      {false, "46.5,7.2,0,-777,36892.0,x,x,CACHE,1,2,y", "the cache fields after CACHE"},
  };
  for (const auto& c : cases) {
    const std::string fault = c.waypoint ? ozi::WaypointLineFault(c.line) : ozi::TrackLineFault(c.line);
    if (c.fault.empty()) {
      EXPECT_EQ(fault, "") << c.line;
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.line << ": " << fault;
    }
  }
}

TEST(MapDefinitionText, WrittenInKeyOrder) {
  MapDefinition d;
  d.name = "Valley";
  d.path = "Valley";
  d.width = 640;
  d.height = 480;
  d.tileWidth = 160;
  d.tileHeight = 120;
  d.calib1 = 1;
  d.calib2 = -2;
  d.datum = "WGS 84";
  d.pointCount = 6;  // four at most
  for (int i = 0; i < 4; ++i) d.points[i] = {i, -i, 46.5 + i, 7.25};
  EXPECT_EQ(FormatDefinition(d),
            "Trailmark Map Definition File Version 1.0\r\nNAME=Valley\r\nPATH=Valley\r\nSIZE=640;480\r\n"
            "TILE=160;120\r\nCALIB=1;-2\r\nDATUM=WGS 84\r\nGRID=\r\nCONIC=\r\nPOINT=0;0;46.5;7.25\r\n"
            "POINT=1;-1;47.5;7.25\r\nPOINT=2;-2;48.5;7.25\r\nPOINT=3;-3;49.5;7.25\r\n");
  d.pointCount = -1;
  EXPECT_EQ(FormatDefinition(d).find("POINT"), std::string::npos);
}

}  // namespace
}  // namespace trailmark::graph
