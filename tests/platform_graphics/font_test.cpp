// Fonts through fontconfig and FreeType, and text on real Cairo bitmaps. The figures are Liberation Sans 2
// from the pinned Debian package fonts-liberation2, the face that "Arial" resolves to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "frame/leave.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/font.h"
#include "platform/graphics/graphics.h"
#include "tests/platform_graphics/picture.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/leave_code.h"

namespace trailmark::platform {
namespace {

using testing::kRed;
using testing::PixelsIn;

using trailmark::testing::LeaveCode;

// The pixel figures below hold for this family alone, so tests that use them check the name first
// or along with them.
constexpr char kExpectedFamily[] = "Liberation Sans";

// FindNearest takes the height in twips, twenty to a point, so 10 points are asked for as 200.
std::shared_ptr<const Font> Arial(int32_t points, bool bold = false) {
  return FontServer::System().FindNearest({"Arial", points * 20, bold});
}

// A pixel is 15 twips, so 8 points are 160 / 15 = 10.67, rounded to 11 pixels. Height, descent and
// widths are whole pixels too.
struct MetricsCase {
  int32_t points;
  bool bold;
  int32_t pixels;
  int32_t height;
  int32_t descent;
  int32_t timeWidth;  // "9:05:03"
  int32_t nameWidth;  // "Waypoint 12"
};

TEST(Fonts, ArialIsLiberationSansWithItsOwnMetricsAtLabelSizes) {
  const auto probe = Arial(10);
  // An assertion rather than an expectation: with another face, every figure in the table could
  // fail, and this one message names the cause.
  ASSERT_EQ(probe->Family(), kExpectedFamily)
      << "\"Arial\" resolved to " << probe->Family() << " (" << probe->File()
      << "), not to Liberation Sans from fonts-liberation2: the figures of these tests are that face's";
  const MetricsCase cases[] = {
      {6, false, 8, 8, 2, 24, 40},    {7, false, 9, 9, 2, 31, 53},    {8, false, 11, 10, 3, 36, 60},
      {9, false, 12, 11, 3, 41, 67},  {10, false, 13, 12, 3, 43, 73}, {11, false, 15, 14, 4, 48, 81},
      {12, false, 16, 15, 4, 53, 87}, {6, true, 8, 8, 2, 26, 46},     {8, true, 11, 10, 3, 36, 65},
      {10, true, 13, 12, 3, 43, 78},  {12, true, 16, 15, 4, 57, 94},
  };
  for (const MetricsCase& c : cases) {
    const auto font = Arial(c.points, c.bold);
    const std::string what = std::to_string(c.points) + " points" + (c.bold ? " bold" : "");
    EXPECT_EQ(font->SizeInPixels(), c.pixels) << what;
    EXPECT_EQ(font->IsBold(), c.bold) << what;
    EXPECT_EQ(font->HeightInPixels(), c.height) << what;
    EXPECT_EQ(font->DescentInPixels(), c.descent) << what;
    EXPECT_EQ(font->TextWidthInPixels("9:05:03"), c.timeWidth) << what;
    EXPECT_EQ(font->TextWidthInPixels("Waypoint 12"), c.nameWidth) << what;
    // The file name shows that the bold face itself was loaded, which a flag repeating the request
    // would not.
    EXPECT_NE(font->File().find(c.bold ? "LiberationSans-Bold" : "LiberationSans-Regular"), std::string::npos)
        << what << ": " << font->File();
  }
}

TEST(Fonts, TwipsRoundToTheNearestWholePixelWithinTheServersSizes) {
  const std::pair<int32_t, int32_t> cases[] = {{200, 13},      {196, 13},       {202, 13},       {203, 14},
                                               {15, 1},        {7, 1},          {0, 1},          {-300, 1},
                                               {INT32_MIN, 1}, {15 * 512, 512}, {INT32_MAX, 512}};
  // At 15 twips a pixel, 202 is 13.47 and gives 13, while 203 is 13.53 and gives 14. Results are
  // held between 1 and 512, so zero, negative and extreme heights still give a usable size.
  for (const auto& [twips, pixels] : cases) EXPECT_EQ(FontServer::PixelsForTwips(twips), pixels) << twips;
  // The same font serves every height that rounds alike, without another look-up.
  EXPECT_EQ(FontServer::System().FindNearest({"Arial", 200, false}),
            FontServer::System().FindNearest({"Arial", 196, false}));
  // These comparisons are of pointers: heights of 200 and 196 twips both give 13 pixels and share
  // one font object, but bold needs an object of its own.
  EXPECT_NE(FontServer::System().FindNearest({"Arial", 200, false}),
            FontServer::System().FindNearest({"Arial", 200, true}));
}

TEST(Fonts, WidthsAreSumsOfWholeAdvancesOfTheCodePagesCharacters) {
  const auto font = Arial(10);
  EXPECT_EQ(font->TextWidthInPixels(""), 0);
  // The sum holds only if each character adds a whole-pixel advance and nothing is kerned between
  // the 3 and the W.
  EXPECT_EQ(font->TextWidthInPixels("9:05:03Waypoint 12"),
            font->TextWidthInPixels("9:05:03") + font->TextWidthInPixels("Waypoint 12"));
  // Code page 1252: 0x80 is the euro sign and 0xE9 e with acute, both in the face.
  for (const char byte : {'\x80', '\xE9', '\x96'}) {
    // Glyph 0 is FreeType's glyph for a missing character. The cast comes first because a plain
    // char may be signed, and '\xE9' would then turn negative.
    EXPECT_NE(font->GlyphOf(static_cast<unsigned char>(byte)), 0u)
        << static_cast<int>(static_cast<unsigned char>(byte));
    EXPECT_GT(font->TextWidthInPixels(std::string(1, byte)), 0);
  }
  // An unknown typeface falls back to fontconfig's nearest face.
  const auto fallback = FontServer::System().FindNearest({"No Such Typeface At All", 200, false});
  // Which face is nearest depends on the installed fonts, so only a name, a height and a width are
  // required, not figures.
  EXPECT_FALSE(fallback->Family().empty());
  EXPECT_GT(fallback->HeightInPixels(), 0);
  EXPECT_GT(fallback->TextWidthInPixels("Abc"), 0);
}

class FontDirectoryTest : public ::testing::Test {
 protected:
  const trailmark::testing::FixtureTree folder_;
  // Initialised from folder_, which therefore has to be declared before it.
  const std::filesystem::path directory_ = folder_.Path();
};

// The blocks run in a fixed order on one shared folder: the first needs it without fonts, the
// second needs the copied file, and the third removes that file.
TEST_F(FontDirectoryTest, NoFontLeavesWithNotFoundAndAMissingTypefaceFallsBackToTheNearest) {
  {
    FontServer empty({directory_});
    EXPECT_EQ(LeaveCode([&] { empty.FindNearest({"Arial", 200, false}); }), error::kNotFound);
    // Making a server on a folder that does not exist must not fail; the error is expected from
    // FindNearest, the only call inside LeaveCode.
    FontServer nowhere({directory_ / "missing"});
    EXPECT_EQ(LeaveCode([&] { nowhere.FindNearest({"", 200, false}); }), error::kNotFound);
  }
  std::filesystem::copy_file(Arial(10)->File(), directory_ / "only.ttf");
  {
    // Without the system's aliases "Arial" is not known here; the one face there is serves.
    FontServer one({directory_});
    const auto font = one.FindNearest({"Arial", 200, true});
    EXPECT_EQ(font->Family(), kExpectedFamily);
    // Bold was asked for, but the folder holds only the regular file. The width tells the two
    // apart: the regular face gives 73 pixels, the bold one 78.
    EXPECT_EQ(font->TextWidthInPixels("Waypoint 12"), 73) << "the regular face at 13 pixels";
  }
  {
    // The file vanishes between fontconfig's scan and the loading of the face.
    FontServer vanishing({directory_});
    // The removal has to follow the server's construction; done earlier, it would only repeat the
    // case of the empty folder.
    std::filesystem::remove(directory_ / "only.ttf");
    EXPECT_EQ(LeaveCode([&] { vanishing.FindNearest({"Arial", 200, false}); }), error::kNotFound);
  }
}

// The rows and columns that hold ink (any pixel other than white) and the colours found.
struct Ink {
  // The bounds start inverted so that the first inked pixel replaces all four. Without ink they
  // keep these values, so test `colours` before using them. Unlike a Rect's, right and bottom are
  // inclusive.
  int top = INT32_MAX, bottom = INT32_MIN, left = INT32_MAX, right = INT32_MIN;
  std::set<uint32_t> colours;
};

Ink InkOf(const Bitmap& bitmap) {
  Ink ink;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const uint32_t pixel = bitmap.PixelAt(x, y);
      if (pixel == kWhite.Packed()) continue;
      ink.colours.insert(pixel);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
    }
  }
  return ink;
}

struct TextCase {
  const char* text;
  int32_t points;
  bool bold;
  bool descends;  // has ink below the baseline
};

TEST(Text, SitsOnItsBaselineWithinItsWidthHeightAndDescentInThePenColourOnly) {
  const TextCase cases[] = {{"H", 10, false, false},
                            {"Waypoint 12", 8, false, true},
                            {"9:05:03", 12, true, false},
                            {"gjpqy", 10, false, true},
                            {"E\x80\xE9", 11, true, false}};
  // The 120 x 50 bitmap leaves room on all sides of the text, so ink that strays beyond its bounds
  // is seen instead of being clipped.
  const Point baseline{10, 30};
  for (const TextCase& c : cases) {
    const auto font = Arial(c.points, c.bold);
    auto bitmap = Bitmap::Create(120, 50);
    BitmapDevice device(bitmap);
    auto context = device.CreateContext();
    context->SetPenColor(kRed);
    context->UseFont(font);
    context->DrawText(c.text, baseline);
    const Ink ink = InkOf(*bitmap);
    // Blended edge pixels would add further colours to the set, so a single red entry shows that
    // each pixel is either fully drawn or untouched.
    EXPECT_EQ(ink.colours, std::set<uint32_t>{kRed.Packed()}) << c.text << ": no antialiasing";
    EXPECT_GE(ink.left, baseline.x) << c.text;
    EXPECT_LT(ink.right, baseline.x + font->TextWidthInPixels(c.text)) << c.text;
    EXPECT_GE(ink.top, baseline.y - font->HeightInPixels()) << c.text;
    if (c.descends) {
      EXPECT_GE(ink.bottom, baseline.y) << c.text;
      // The baseline's own row is the first one below the letters. At 10 points the descent is 3,
      // so the lowest ink of "gjpqy" has to lie in rows 30 to 32.
      EXPECT_LT(ink.bottom, baseline.y + font->DescentInPixels()) << c.text;
    } else {
      EXPECT_EQ(ink.bottom, baseline.y - 1) << c.text << ": letters stand on the row above the baseline";
    }
  }
}

TEST(Text, ClippedTextMatchesItsUnclippedPixelsAndFarAwayTextDrawsNothing) {
  const auto font = Arial(10);
  auto large = Bitmap::Create(200, 60), small = Bitmap::Create(30, 12);
  GraphicsContext inLarge(large), inSmall(small);
  inLarge.UseFont(font);
  inSmall.UseFont(font);
  inLarge.DrawText("Waypoint 12", {60, 30});
  // Both coordinates are shifted by (80, 25), so the small bitmap is a window onto columns 80 to
  // 109 and rows 25 to 36 of the large one.
  inSmall.DrawText("Waypoint 12", {60 - 80, 30 - 25});
  EXPECT_EQ(PixelsIn(*small, {0, 0, 30, 12}), PixelsIn(*large, {80, 25, 110, 37}));

  auto far = Bitmap::Create(20, 20);
  GraphicsContext context(far);
  context.UseFont(font);
  // Long enough to stretch the width sums, yet at 13 pixels still far shorter than 4,000,000
  // pixels, so the text starting at -4000000 ends left of the bitmap.
  const std::string longText(100000, 'W');
  for (const Point at : {Point{INT32_MIN, INT32_MIN}, Point{INT32_MAX, 10}, Point{INT32_MIN, 10},
                         Point{5, INT32_MAX}, Point{-4000000, 10}}) {
    context.DrawText(longText, at);
  }
  context.DrawText(longText, {INT32_MIN + 5, 10});
  // Nothing clears the bitmap between the draws, so this one look covers all six far-away
  // positions.
  const Ink ink = InkOf(*far);
  EXPECT_TRUE(ink.colours.empty()) << "text far away drew at " << ink.left << "," << ink.top;
  // A text that starts far left and runs across the bitmap is drawn where it crosses it.
  context.DrawText(longText, {-font->TextWidthInPixels(longText) + 15, 10});
  // The text started at 15 minus its width, so it ends at column 15 and its last letters fall
  // inside the 20-pixel bitmap.
  EXPECT_FALSE(InkOf(*far).colours.empty());
}

TEST(Text, NeedsAFontAndAPenAndFollowsTheBitmapsMode) {
  auto bitmap = Bitmap::Create(40, 20, DisplayMode::kGray4);
  BitmapDevice device(bitmap);
  auto context = device.CreateContext();
  EXPECT_EQ(LeaveCode([&] { context->DrawText("H", {2, 15}); }), error::kNotReady);
  auto font = device.FindNearestFont({"Arial", 200, false});
  context->UseFont(font);
  EXPECT_EQ(context->FontInUse(), font.get());
  context->SetPenStyle(PenStyle::kNull);
  context->DrawText("H", {2, 15});
  EXPECT_TRUE(InkOf(*bitmap).colours.empty()) << "a null pen draws no text";
  context->SetPenStyle(PenStyle::kSolid);
  context->SetPenColor(kRed);
  context->DrawText("H", {2, 15});
  // Text goes through the same colour conversion as shapes: red has luminance 76, and the nearest
  // of the four grey levels is 85.
  EXPECT_EQ(InkOf(*bitmap).colours, std::set<uint32_t>{StoredColour(DisplayMode::kGray4, kRed).Packed()});
  device.ReleaseFont(font);
  // ReleaseFont clears the caller's pointer. The context's use of the font ends separately with
  // DiscardFont, after which drawing text fails just as it did before a font was chosen.
  EXPECT_EQ(font, nullptr);
  context->DiscardFont();
  EXPECT_EQ(context->FontInUse(), nullptr);
  EXPECT_EQ(LeaveCode([&] { context->DrawText("H", {2, 15}); }), error::kNotReady);
}

}  // namespace
}  // namespace trailmark::platform
