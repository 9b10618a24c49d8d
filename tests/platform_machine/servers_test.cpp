// The in-process services (machine state, remote link) and the world service's home location.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/leave.h"
#include "platform/system/machine_state.h"
#include "platform/system/remote_link.h"
#include "platform/system/world.h"
#include "tests/platform_machine/root_fixture.h"

namespace trailmark::platform {
namespace {

// The state is a word and a text. Bit 0 of the word is the on/off state, and the other bits change
// only through ChangeMask. Texts are cut to 16 characters both when stored and when compared.
TEST(MachineStateService, WordTextAndMask) {
  MachineState state;
  EXPECT_EQ(state.Query(), 0u);
  EXPECT_EQ(state.CheckText(""), 0) << "the text starts empty";
  EXPECT_EQ(state.SetWithText("Field survey 2024 (north)", true), 0);
  EXPECT_EQ(state.Query(), 1u);
  EXPECT_EQ(state.Text(), "Field survey 202") << "texts are cut to 16 characters";
  EXPECT_EQ(state.CheckText("Field survey 202"), 0);
  // Both names share their first 16 characters, "Field survey 202", and differ only in the part
  // that is cut off.
  EXPECT_EQ(state.CheckText("Field survey 2024 (south)"), 0) << "compared as cut";
  // A shorter text is no match, so the comparison is for equality and not for a common beginning.
  EXPECT_EQ(state.CheckText("Field"), error::kNotFound);

  // The first argument has to match the current text before the second one replaces it.
  EXPECT_EQ(state.ReplaceText("Other", "New"), error::kNotFound);
  EXPECT_EQ(state.Text(), "Field survey 202") << "a failed replacement changes nothing";
  EXPECT_EQ(state.ReplaceText("Field survey 202", "New"), 0);
  EXPECT_EQ(state.Text(), "New");

  // The first argument holds the bits to clear, the second the bits to set: 1 with nothing cleared
  // and 6 set gives 7, and clearing bit 0 next leaves 6.
  EXPECT_EQ(state.ChangeMask(0, 0x6), 0);
  EXPECT_EQ(state.Query(), 0x7u);
  EXPECT_EQ(state.ChangeMask(1, 0), 0);
  EXPECT_EQ(state.Query(), 0x6u);
  EXPECT_EQ(state.SetWithText("New", false), 0);
  EXPECT_EQ(state.Query(), 0x6u) << "only bit 0 is the on/off state";
  // With the order reversed, the full clearing mask would wipe the bit just set and leave 0
  // instead of 1.
  EXPECT_EQ(state.ChangeMask(0xFFFFFFFF, 1), 0) << "clearing comes before setting";
  EXPECT_EQ(state.Query(), 1u);
  state.Reset();
  EXPECT_EQ(state.Query(), 0u);
  EXPECT_EQ(state.Text(), "");
}

// The link's state outlives the sessions, so it is reset on both sides of each test to keep one
// test from seeing another's link.
class RemoteLink : public ::testing::Test {
 protected:
  void SetUp() override { RemoteLinkSession::Reset(); }
  void TearDown() override { RemoteLinkSession::Reset(); }
};

TEST_F(RemoteLink, StateFollowsSwitchingAcrossSessions) {
  // The sevens make sure that the zeros read later come from ReadState and not from the initial
  // value.
  RemoteLinkSession::State state{7, 7};
  {
    // The inner scope ends this session while the link is switched on, so that the next session
    // can show what remains.
    RemoteLinkSession link;
    EXPECT_EQ(link.ReadState(state), error::kBadHandle) << "not connected";
    ASSERT_EQ(link.Connect(1), 0);
    EXPECT_EQ(link.Connect(1), error::kInUse);
    EXPECT_EQ(RemoteLinkSession::OpenSessions(), 1);
    ASSERT_EQ(link.ReadState(state), 0);
    EXPECT_EQ(state.first, 0);
    EXPECT_EQ(state.second, 0);
    // 18 is the highest number accepted; 19 is refused below.
    EXPECT_EQ(link.SwitchOn(18, "", "", 0), 0);
  }
  EXPECT_EQ(RemoteLinkSession::OpenSessions(), 0) << "the destructor closes";
  RemoteLinkSession other;
  ASSERT_EQ(other.Connect(1), 0);
  ASSERT_EQ(other.ReadState(state), 0);
  EXPECT_EQ(state.first, 1) << "the state belongs to the process";
  EXPECT_EQ(state.second, 18);

  // The refused numbers lie on both sides of the range, and a text of 256 characters is refused
  // with the same error.
  for (const int32_t bad : {-1, 19, 1000}) EXPECT_EQ(other.SwitchOn(bad, "", "", 0), error::kArgument) << bad;
  EXPECT_EQ(other.SwitchOn(1, std::string(256, 'x'), "", 0), error::kArgument);
  ASSERT_EQ(other.ReadState(state), 0);
  EXPECT_EQ(state.second, 18) << "a refused switch-on leaves the link as it was";

  // Switching off clears the number along with the on state, so the 18 does not linger.
  EXPECT_EQ(other.SwitchOff(), 0);
  ASSERT_EQ(other.ReadState(state), 0);
  EXPECT_EQ(state.first, 0);
  EXPECT_EQ(state.second, 0);
  other.Close();
  EXPECT_EQ(other.SwitchOff(), error::kBadHandle);
}

// The home location with TZ as given (nothing: unset) and the fixture root.
class HomeLocation : public SystemRootTest {
 protected:
  // Real zone files are copied from the machine into the tree, so the tests need these four
  // installed; copy_file throws when one is missing. The zone.tab and iso3166.tab written here are
  // small ones of the test's own, which keeps the country names independent of the machine's
  // tables. Asia/Tokyo is left out of zone.tab on purpose, as the case of a zone without a
  // country.
  void SetUp() override {
    SystemRootTest::SetUp();
    // getenv's pointer may be invalidated by a later setenv, so the text is copied into the
    // string.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    const std::filesystem::path zoneinfo = "/usr/share/zoneinfo";
    for (const char* zone : {"Europe/Prague", "America/Argentina/Buenos_Aires", "Asia/Tokyo", "Factory"}) {
      // copy_file does not create folders, so the zone's parents have to exist first.
      std::filesystem::create_directories((tree_ / "usr/share/zoneinfo" / zone).parent_path());
      std::filesystem::copy_file(zoneinfo / zone, tree_ / "usr/share/zoneinfo" / zone);
    }
    tree_.Write(
        "usr/share/zoneinfo/zone.tab",
        "# comment\nCZ\t+5005+01426\tEurope/Prague\nAR\t-3436-05827\tAmerica/Argentina/Buenos_Aires\tBuenos "
        "Aires\nSK\t+4809+01707\tEurope/Bratislava\n");
    tree_.Write("usr/share/zoneinfo/iso3166.tab", "CZ\tCzech Republic\nAR\tArgentina\nSK\tSlovakia\n");
  }
  // TZ belongs to the whole process, so it is put back as it was, including the case of having
  // been unset.
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    SystemRootTest::TearDown();
  }

  // Null unsets TZ, which leads to /etc/localtime, while an empty string is a set TZ and means
  // UTC. TZ is changed before the session connects. On the way to the record it also checks that
  // the id cannot be had before Connect and that the id after the home location's is not found.
  // The session closes when the function returns.
  LocationRecord Home(const char* tz) {
    if (tz != nullptr) {
      setenv("TZ", tz, 1);
    } else {
      unsetenv("TZ");
    }
    WorldSession world;
    LocationRecord record;
    int32_t id = 0;
    EXPECT_EQ(world.HomeLocationId(id), error::kBadHandle);
    EXPECT_EQ(world.Connect(), 0);
    EXPECT_EQ(world.HomeLocationId(id), 0);
    EXPECT_EQ(world.Location(id + 1, record), error::kNotFound);
    EXPECT_EQ(world.Location(id, record), 0);
    return record;
  }

  // No value means TZ was unset when the test began.
  std::optional<std::string> saved_;
};

// A zone file of one type only, the local mean time that zone files begin with.
std::string LocalMeanTimeOnly() {
  // A zone file's header is 44 bytes long: the four magic letters, a version byte with 15 reserved
  // ones, here all zero, and six counts. A zero version means that no second data block follows.
  std::string bytes = "TZif";
  bytes.append(16, '\0');
  // One type and four abbreviation characters; the zero counts mean that no transitions, leap
  // seconds or indicators follow.
  for (const uint32_t count : {0u, 0u, 0u, 0u, 1u, 4u}) {  // isut, isstd, leap, time, type, chars
    // The counts are big-endian, so the highest byte is written first.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(count >> shift & 0xFF));
  }
  // The length is given because the bytes begin with zeros, at which a plain C string would end.
  // The offset 0x0e10 is 3600 seconds.
  bytes.append("\0\0\x0e\x10\0\0", 6);  // +01:00, standard, abbreviation at 0
  // The length of 4 keeps the abbreviation's closing zero byte, which the count above includes.
  bytes.append("LMT\0", 4);
  return bytes;
}

TEST_F(HomeLocation, TheCityOfTheMachinesTimeZone) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The city is the last part of the zone's name with underscores turned into blanks, and the
  // country is found through zone.tab and iso3166.tab: Europe/Prague gives CZ and then Czech
  // Republic. Where links lead into the zone folder, the first name reached there counts, so
  // Bratislava stays although it links to Prague. A copied file has no name of its own; the clock
  // and timezone files may supply one, else the standard time's abbreviation stands in, and a zone
  // with nothing usable is Unknown.
  const struct {
    const char* name;
    const char* tz;
    Pairs links;   // symbolic link, its target
    Pairs copies;  // file, the zone of the tree copied there
    Pairs files;   // file, its content
    const char* city;
    const char* country;
  } kCases[] = {
      {"TZ names the zone", "Europe/Prague", {}, {}, {}, "Prague", "Czech Republic"},
      {"TZ with the colon", ":America/Argentina/Buenos_Aires", {}, {}, {}, "Buenos Aires", "Argentina"},
      {"a zone not in zone.tab has no country", "Asia/Tokyo", {}, {}, {}, "Tokyo", ""},
      {"a POSIX rule has no city: its abbreviation", "JST-9", {}, {}, {}, "JST", ""},
      {"empty TZ is UTC", "", {}, {}, {}, "UTC", ""},
      {"TZ climbing out of the zone folder is refused", "Europe/../Asia/Tokyo", {}, {}, {}, "UTC", ""},
      {"an absolute link is taken below the root",
       nullptr,
       {{"etc/localtime", "/usr/share/zoneinfo/Europe/Prague"}},
       {},
       {},
       "Prague",
       "Czech Republic"},
      {"a relative link",
       nullptr,
       {{"etc/localtime", "../usr/share/zoneinfo/America/Argentina/Buenos_Aires"}},
       {},
       {},
       "Buenos Aires",
       "Argentina"},
      {"no localtime at all is UTC", nullptr, {}, {}, {}, "UTC", ""},
      {"a chain of links keeps the name chosen, not the zone it links to",
       nullptr,
       {{"etc/localtime", "/etc/alternatives/localtime"},
        {"etc/alternatives/localtime", "/usr/share/zoneinfo/Europe/Bratislava"},
        {"usr/share/zoneinfo/Europe/Bratislava", "Prague"}},
       {},
       {},
       "Bratislava",
       "Slovakia"},
      {"TZ naming /etc/localtime is the machine's zone",
       ":/etc/localtime",
       {{"etc/localtime", "../usr/share/zoneinfo/Asia/Tokyo"}},
       {},
       {{"etc/timezone", "Europe/Prague\n"}},
       "Tokyo",
       ""},
      {"TZ naming another file follows its links",
       "/opt/zone",
       {{"opt/zone", "/usr/share/zoneinfo/Europe/Prague"}},
       {},
       {},
       "Prague",
       "Czech Republic"},
      {"a loop of links is UTC",
       nullptr,
       {{"etc/localtime", "/usr/share/zoneinfo/localtime"},
        {"usr/share/zoneinfo/localtime", "/etc/localtime"}},
       {},
       {},
       "UTC",
       ""},
      {"a link to a copy outside the zone folder is named by /etc/timezone",
       nullptr,
       {{"etc/localtime", "/var/lib/zone"}},
       {{"var/lib/zone", "Asia/Tokyo"}},
       {{"etc/timezone", "Asia/Tokyo\n"}},
       "Tokyo",
       ""},
      {"a copy named by Red Hat's /etc/sysconfig/clock",
       nullptr,
       {},
       {{"etc/localtime", "Asia/Tokyo"}},
       {{"etc/sysconfig/clock", "UTC=true\nZONE=\"Asia/Tokyo\"\n"}},
       "Tokyo",
       ""},
      {"a copy named by SUSE's /etc/sysconfig/clock",
       nullptr,
       {},
       {{"etc/localtime", "Europe/Prague"}},
       {{"etc/sysconfig/clock", "# TIMEZONE=\"Asia/Tokyo\"\nHWCLOCK=\"-u\"\n  TIMEZONE = 'Europe/Prague'\n"}},
       "Prague",
       "Czech Republic"},
      {"a copy named by /etc/conf.d/clock",
       nullptr,
       {},
       {{"etc/localtime", "America/Argentina/Buenos_Aires"}},
       {{"etc/conf.d/clock", "clock=\"UTC\"\nTIMEZONE=\"America/Argentina/Buenos_Aires\"\n"}},
       "Buenos Aires",
       "Argentina"},
      {"a copy without a name anywhere: its standard time's abbreviation",
       nullptr,
       {},
       {{"etc/localtime", "Europe/Prague"}},
       {},
       "CET",
       ""},
      {"an abbreviation of numbers",
       nullptr,
       {},
       {{"etc/localtime", "America/Argentina/Buenos_Aires"}},
       {},
       "-03",
       ""},
      {"a name that is none is passed over",
       nullptr,
       {},
       {{"etc/localtime", "Asia/Tokyo"}},
       {{"etc/timezone", "../../etc/passwd\n"}, {"etc/sysconfig/clock", "ZONE=\"Asia/Tokyo; rm -rf /\"\n"}},
       "JST",
       ""},
      {"a zone of unknown local time", nullptr, {}, {{"etc/localtime", "Factory"}}, {}, "Unknown", ""},
      {"a zone of local mean time only",
       nullptr,
       {},
       {},
       {{"etc/localtime", LocalMeanTimeOnly()}},
       "Unknown",
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every case starts without the links and files of the one before; the zone files and tables
    // from SetUp stay.
    for (const char* folder : {"etc", "opt", "var"}) tree_.Remove(folder);
    // These two links lie inside the zone folder, which the loop above leaves alone. They come
    // from the cases with a loop and with a chain of links.
    tree_.Remove("usr/share/zoneinfo/localtime");
    tree_.Remove("usr/share/zoneinfo/Europe/Bratislava");
    for (const auto& [link, target] : c.links) tree_.Link(link, target);
    for (const auto& [file, zone] : c.copies) {
      std::filesystem::create_directories((tree_ / file).parent_path());
      // The copy is a regular file with the zone's content, so no link target reveals the name.
      std::filesystem::copy_file(tree_ / "usr/share/zoneinfo" / zone, tree_ / file);
    }
    for (const auto& [file, content] : c.files) tree_.Write(file, content);
    const LocationRecord record = Home(c.tz);
    EXPECT_EQ(record.texts[0], c.city);
    EXPECT_EQ(record.texts[2], c.country);
    // The last two texts stay empty in every case.
    EXPECT_EQ(record.texts[3], "");
    EXPECT_EQ(record.texts[4], "");
  }
  // Home opens one session per case; none may be left open.
  EXPECT_EQ(WorldSession::OpenSessions(), 0);
}

// Adds the country code in the second text, which the table above does not check.
TEST_F(HomeLocation, ACopiedZoneFileIsNamedByEtcTimezone) {
  std::filesystem::create_directories(tree_ / "etc");
  std::filesystem::copy_file(tree_ / "usr/share/zoneinfo/America/Argentina/Buenos_Aires",
                             tree_ / "etc/localtime");
  tree_.Write("etc/timezone", "America/Argentina/Buenos_Aires\n");
  const LocationRecord record = Home(nullptr);
  EXPECT_EQ(record.texts[0], "Buenos Aires");
  EXPECT_EQ(record.texts[1], "AR");
}

// The city holds 25 characters and the code 10. The underscores become blanks one for one, so they
// do not shift the cut.
TEST_F(HomeLocation, LongNamesAreCutToTheirFields) {
  std::filesystem::create_directories(tree_ / "usr/share/zoneinfo/Etc");
  // Any valid zone file will do, as only its name matters here.
  std::filesystem::copy_file("/usr/share/zoneinfo/Europe/Prague",
                             tree_ / "usr/share/zoneinfo/Etc/A_city_with_a_very_long_name");
  // This replaces the table from SetUp, so the long code can come only from this line.
  tree_.Write("usr/share/zoneinfo/zone.tab", "XYZLONGCODE\t+5005+01426\tEtc/A_city_with_a_very_long_name\n");
  const LocationRecord record = Home("Etc/A_city_with_a_very_long_name");
  EXPECT_EQ(record.texts[0], "A city with a very long n");
  EXPECT_EQ(record.texts[1], "XYZLONGCOD");
}

}  // namespace
}  // namespace trailmark::platform
