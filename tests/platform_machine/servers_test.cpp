// The in-process services (machine state, remote link) and the world service's home location.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "frame/leave.h"
#include "platform/machine_state.h"
#include "platform/remote_link.h"
#include "platform/world.h"
#include "tests/platform_machine/root_fixture.h"

namespace trailmark::platform {
namespace {

TEST(MachineStateService, WordTextAndMask) {
  MachineState state;
  EXPECT_EQ(state.Query(), 0u);
  EXPECT_EQ(state.CheckText(""), 0) << "the text starts empty";
  EXPECT_EQ(state.SetWithText("Field survey 2024 (north)", true), 0);
  EXPECT_EQ(state.Query(), 1u);
  EXPECT_EQ(state.Text(), "Field survey 202") << "texts are cut to 16 characters";
  EXPECT_EQ(state.CheckText("Field survey 202"), 0);
  EXPECT_EQ(state.CheckText("Field survey 2024 (south)"), 0) << "compared as cut";
  EXPECT_EQ(state.CheckText("Field"), error::kNotFound);

  EXPECT_EQ(state.ReplaceText("Other", "New"), error::kNotFound);
  EXPECT_EQ(state.Text(), "Field survey 202") << "a failed replacement changes nothing";
  EXPECT_EQ(state.ReplaceText("Field survey 202", "New"), 0);
  EXPECT_EQ(state.Text(), "New");

  EXPECT_EQ(state.ChangeMask(0, 0x6), 0);
  EXPECT_EQ(state.Query(), 0x7u);
  EXPECT_EQ(state.ChangeMask(1, 0), 0);
  EXPECT_EQ(state.Query(), 0x6u);
  EXPECT_EQ(state.SetWithText("New", false), 0);
  EXPECT_EQ(state.Query(), 0x6u) << "only bit 0 is the on/off state";
  EXPECT_EQ(state.ChangeMask(0xFFFFFFFF, 1), 0) << "clearing comes before setting";
  EXPECT_EQ(state.Query(), 1u);
  state.Reset();
  EXPECT_EQ(state.Query(), 0u);
  EXPECT_EQ(state.Text(), "");
}

class RemoteLink : public ::testing::Test {
 protected:
  void SetUp() override { RemoteLinkSession::Reset(); }
  void TearDown() override { RemoteLinkSession::Reset(); }
};

TEST_F(RemoteLink, StateFollowsSwitchingAcrossSessions) {
  RemoteLinkSession::State state{7, 7};
  {
    RemoteLinkSession link;
    EXPECT_EQ(link.ReadState(state), error::kBadHandle) << "not connected";
    ASSERT_EQ(link.Connect(1), 0);
    EXPECT_EQ(link.Connect(1), error::kInUse);
    EXPECT_EQ(RemoteLinkSession::OpenSessions(), 1);
    ASSERT_EQ(link.ReadState(state), 0);
    EXPECT_EQ(state.first, 0);
    EXPECT_EQ(state.second, 0);
    EXPECT_EQ(link.SwitchOn(18, "", "", 0), 0);
  }
  EXPECT_EQ(RemoteLinkSession::OpenSessions(), 0) << "the destructor closes";
  RemoteLinkSession other;
  ASSERT_EQ(other.Connect(1), 0);
  ASSERT_EQ(other.ReadState(state), 0);
  EXPECT_EQ(state.first, 1) << "the state belongs to the process";
  EXPECT_EQ(state.second, 18);

  for (const int32_t bad : {-1, 19, 1000}) EXPECT_EQ(other.SwitchOn(bad, "", "", 0), error::kArgument) << bad;
  EXPECT_EQ(other.SwitchOn(1, std::string(256, 'x'), "", 0), error::kArgument);
  ASSERT_EQ(other.ReadState(state), 0);
  EXPECT_EQ(state.second, 18) << "a refused switch-on leaves the link as it was";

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
  void SetUp() override {
    SystemRootTest::SetUp();
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    const std::filesystem::path zoneinfo = "/usr/share/zoneinfo";
    for (const char* zone : {"Europe/Prague", "America/Argentina/Buenos_Aires", "Asia/Tokyo"}) {
      std::filesystem::create_directories((tree_ / "usr/share/zoneinfo" / zone).parent_path());
      std::filesystem::copy_file(zoneinfo / zone, tree_ / "usr/share/zoneinfo" / zone);
    }
    tree_.Write(
        "usr/share/zoneinfo/zone.tab",
        "# comment\nCZ\t+5005+01426\tEurope/Prague\nAR\t-3436-05827\tAmerica/Argentina/Buenos_Aires\tBuenos "
        "Aires\n");
    tree_.Write("usr/share/zoneinfo/iso3166.tab", "CZ\tCzech Republic\nAR\tArgentina\n");
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    SystemRootTest::TearDown();
  }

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

  std::optional<std::string> saved_;
};

TEST_F(HomeLocation, TheCityOfTheMachinesTimeZone) {
  const struct {
    const char* name;
    const char* tz;
    const char* localtimeLink;  // /etc/localtime as a symbolic link to this, or nothing
    const char* timezoneFile;   // /etc/timezone's line, or nothing
    const char* city;
    const char* country;
  } kCases[] = {
      {"TZ names the zone", "Europe/Prague", nullptr, nullptr, "Prague", "Czech Republic"},
      {"TZ with the colon", ":America/Argentina/Buenos_Aires", nullptr, nullptr, "Buenos Aires", "Argentina"},
      {"a zone not in zone.tab has no country", "Asia/Tokyo", nullptr, nullptr, "Tokyo", ""},
      {"a POSIX rule has no city: its abbreviation", "JST-9", nullptr, nullptr, "JST", ""},
      {"empty TZ is UTC", "", nullptr, nullptr, "UTC", ""},
      {"an absolute link is taken below the root", nullptr, "/usr/share/zoneinfo/Europe/Prague", nullptr,
       "Prague", "Czech Republic"},
      {"a relative link", nullptr, "../usr/share/zoneinfo/America/Argentina/Buenos_Aires", nullptr,
       "Buenos Aires", "Argentina"},
      {"no localtime at all is UTC", nullptr, nullptr, nullptr, "UTC", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tree_.Remove("etc");
    if (c.localtimeLink != nullptr) tree_.Link("etc/localtime", c.localtimeLink);
    if (c.timezoneFile != nullptr) tree_.Write("etc/timezone", c.timezoneFile);
    const LocationRecord record = Home(c.tz);
    EXPECT_EQ(record.texts[0], c.city);
    EXPECT_EQ(record.texts[2], c.country);
    EXPECT_EQ(record.texts[3], "");
    EXPECT_EQ(record.texts[4], "");
  }
  EXPECT_EQ(WorldSession::OpenSessions(), 0);
}

TEST_F(HomeLocation, ACopiedZoneFileIsNamedByEtcTimezone) {
  std::filesystem::create_directories(tree_ / "etc");
  std::filesystem::copy_file(tree_ / "usr/share/zoneinfo/America/Argentina/Buenos_Aires",
                             tree_ / "etc/localtime");
  tree_.Write("etc/timezone", "America/Argentina/Buenos_Aires\n");
  const LocationRecord record = Home(nullptr);
  EXPECT_EQ(record.texts[0], "Buenos Aires");
  EXPECT_EQ(record.texts[1], "AR");
}

TEST_F(HomeLocation, LongNamesAreCutToTheirFields) {
  std::filesystem::create_directories(tree_ / "usr/share/zoneinfo/Etc");
  std::filesystem::copy_file("/usr/share/zoneinfo/Europe/Prague",
                             tree_ / "usr/share/zoneinfo/Etc/A_city_with_a_very_long_name");
  tree_.Write("usr/share/zoneinfo/zone.tab", "XYZLONGCODE\t+5005+01426\tEtc/A_city_with_a_very_long_name\n");
  const LocationRecord record = Home("Etc/A_city_with_a_very_long_name");
  EXPECT_EQ(record.texts[0], "A city with a very long n");
  EXPECT_EQ(record.texts[1], "XYZLONGCOD");
}

}  // namespace
}  // namespace trailmark::platform
