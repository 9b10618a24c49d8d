/*
 * Checks how paths are placed below a root folder, how small system files are read, and how their
 * numbers and texts are fitted into limited sizes. The fixture's tree is read through the shared
 * root, so joining and reading are tested together there, while the other tests use a root of
 * their own, a real proc file or plain values. Absence shows as an empty optional or an error
 * code, and values too large end at a limit.
 */
#include "platform/system/system_root.h"
#include "platform/system/record_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "frame/leave.h"
#include "tests/platform_machine/root_fixture.h"

namespace trailmark::platform {
namespace {

using SystemRootFiles = SystemRootTest;

TEST(SystemRoot, PathsLieBelowTheRoot) {
  SystemRoot root;
  EXPECT_TRUE(root.IsMachineRoot());
  EXPECT_EQ(root.Path("/proc/meminfo"), std::filesystem::path("/proc/meminfo"));
  // The root ends in a slash and the first path begins with one. Joining them with the / of
  // std::filesystem would drop the root, because an absolute right side replaces the left.
  root.Set("/srv/fixture/");
  EXPECT_FALSE(root.IsMachineRoot());
  EXPECT_EQ(root.Path("/proc/meminfo"), std::filesystem::path("/srv/fixture/proc/meminfo"));
  EXPECT_EQ(root.Path("sys/class"), std::filesystem::path("/srv/fixture/sys/class"));
  root.Set("");
  EXPECT_TRUE(root.IsMachineRoot());
}

TEST_F(SystemRootFiles, ReadersReportAbsenceInsteadOfLeaving) {
  tree_.Write("sys/a/number", "  4000000\n");
  tree_.Write("sys/a/text", "  Charging \r\nsecond line\n");
  tree_.Write("sys/a/empty", "");
  tree_.Folder("sys/a/folder");
  const SystemRoot& root = SystemRoot::Shared();
  EXPECT_EQ(ReadSystemNumber(root.Path("/sys/a/number")), 4000000);
  EXPECT_EQ(ReadSystemLine(root.Path("/sys/a/text")), "Charging");
  EXPECT_EQ(ReadSystemLine(root.Path("/sys/a/empty")), "");
  // The file exists but starts with no number, which gives the same answer as a missing file.
  EXPECT_EQ(ReadSystemNumber(root.Path("/sys/a/text")), std::nullopt);
  EXPECT_EQ(ReadSystemLine(root.Path("/sys/a/missing")), std::nullopt);
  EXPECT_EQ(ReadSystemLine(root.Path("/sys/a/folder")), std::nullopt);

  std::string bytes;
  // A missing file in an existing folder and a missing folder have different codes.
  EXPECT_EQ(ReadFileUpTo(root.Path("/sys/a/missing"), bytes), error::kNotFound);
  EXPECT_EQ(ReadFileUpTo(root.Path("/sys/none/missing"), bytes), error::kPathNotFound);
  // The four bytes are raw: two blanks, then C and h. Reaching the limit counts as success.
  EXPECT_EQ(ReadFileUpTo(root.Path("/sys/a/text"), bytes, 4), error::kNone);
  EXPECT_EQ(bytes, "  Ch") << "reading stops at the limit";
}

// Proc files report a size of 0, so a reader that trusted the size would return nothing.
TEST(SystemRoot, ReadsProcFilesThatReportNoSize) {
  std::string bytes;
  ASSERT_EQ(ReadFileUpTo("/proc/self/status", bytes), error::kNone);
  EXPECT_NE(bytes.find("Umask:"), std::string::npos);
}

// Leading blanks and whatever follows the digits are ignored, so "12abc" gives 12, but a lone sign
// gives no value.
TEST(SystemRoot, LeadingIntegers) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    const char* text;
    std::optional<int64_t> value;
  } kCases[] = {
      {"42", 42},
      {"  -1523000\n", -1523000},
      {"+7 kB", 7},
      {"12abc", 12},
      {"", std::nullopt},
      {"kB", std::nullopt},
      {"-", std::nullopt},
      {"99999999999999999999999", kMax},
      {"-99999999999999999999999", -kMax - 1},
  };
  for (const auto& c : kCases) EXPECT_EQ(LeadingInteger(c.text), c.value) << c.text;
}

TEST(SystemRoot, SaturationInsteadOfWrapping) {
  EXPECT_EQ(Saturated32(2147483647), 2147483647);
  EXPECT_EQ(Saturated32(2147483648LL), 2147483647);
  // The product is 16694800384. Keeping its low 32 bits would give -485068800.
  EXPECT_EQ(Saturated32(16303516LL * 1024), 2147483647);
  EXPECT_EQ(Saturated32(-2147483649LL), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(SaturatedProduct(std::numeric_limits<int64_t>::max() / 2, 3),
            std::numeric_limits<int64_t>::max());
  EXPECT_EQ(SaturatedProduct(-(std::numeric_limits<int64_t>::max() / 2), 3),
            std::numeric_limits<int64_t>::min());
  EXPECT_EQ(SaturatedProduct(1024, 1024), 1048576);
}

// Limits count bytes: two euro signs take six, and a third would need nine, so a limit of eight
// keeps two.
TEST(SystemRoot, Utf8TextsAreCutBetweenCharacters) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string expected;
  } kCases[] = {
      {"Intel(R) Core(TM) i7", 16, "Intel(R) Core(TM"},
      {"short", 16, "short"},
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 8,
       "\xE2\x82\xAC\xE2\x82\xAC"},  // three euro signs into eight bytes
      {"ab\xC3\xA9", 3, "ab"},       // é would be cut in half
      {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
      {"\xF0\x9F\x98\x80x", 3, ""},
      {"\xFF\xFE\xFD\xFC", 2, "\xFF\xFE"},  // not UTF-8: bytes as they are
      {"\x80\x80\x80\x80\x80", 3, "\x80\x80\x80"},
  };
  for (const auto& c : kCases) EXPECT_EQ(CutUtf8(c.text, c.limit), c.expected) << c.text << " / " << c.limit;
}

}  // namespace
}  // namespace trailmark::platform
