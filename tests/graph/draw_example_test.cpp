// The golden picture: examples/graph/draw.opl run by oplrun must draw docs/images/graph-draw.png pixel for
// pixel. Its labels are Liberation Sans from the pinned Debian package fonts-liberation2 (what "Arial"
// resolves to); on a machine whose "Arial" is another face, or the same face hinted to other metrics, the
// test says so once instead of failing on every pixel of every label.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/font.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/run_oplrun.h"

namespace trailmark::graph {
namespace {

namespace fs = std::filesystem;

// The label fonts of the example and what they measure with Liberation Sans 2 as Debian 12 hints it.
struct FontFigures {
  int32_t points;
  bool bold;
  int32_t pixels, height, descent, timeWidth, nameWidth;
};
constexpr FontFigures kExampleFonts[] = {{6, false, 8, 8, 2, 24, 40}, {8, true, 11, 10, 3, 36, 65}};

// Empty when the fonts are the ones the picture was drawn with, else what differs.
std::string FontDifference() {
  std::string difference;
  for (const FontFigures& expected : kExampleFonts) {
    const auto font =
        platform::FontServer::System().FindNearest({"Arial", expected.points * 20, expected.bold});
    const FontFigures found{expected.points,
                            expected.bold,
                            font->SizeInPixels(),
                            font->HeightInPixels(),
                            font->DescentInPixels(),
                            font->TextWidthInPixels("9:05:03"),
                            font->TextWidthInPixels("Waypoint 12")};
    if (font->Family() != "Liberation Sans" || found.pixels != expected.pixels ||
        found.height != expected.height || found.descent != expected.descent ||
        found.timeWidth != expected.timeWidth || found.nameWidth != expected.nameWidth) {
      difference +=
          "\"Arial\" " + std::to_string(expected.points) + (expected.bold ? " points bold" : " points") +
          " is " + font->Family() + " (" + font->File() + "), " + std::to_string(found.pixels) +
          " pixels, height " + std::to_string(found.height) + ", descent " + std::to_string(found.descent) +
          ", widths " + std::to_string(found.timeWidth) + " and " + std::to_string(found.nameWidth) +
          " instead of Liberation Sans, " + std::to_string(expected.pixels) + ", " +
          std::to_string(expected.height) + ", " + std::to_string(expected.descent) + ", " +
          std::to_string(expected.timeWidth) + " and " + std::to_string(expected.nameWidth) + ". ";
    }
  }
  return difference;
}

TEST(GraphDrawExample, DrawsTheGoldenPicturePixelForPixel) {
  const fs::path oplrun = trailmark::testing::OplrunPath();
  if (!fs::exists(oplrun)) GTEST_SKIP() << "oplrun is not built (" << oplrun << ")";
  if (const std::string difference = FontDifference(); !difference.empty()) {
    FAIL() << "The label font differs from the one the golden picture was drawn with, so its pixels cannot "
              "match: "
           << difference << "Install Debian's fonts-liberation2 (make deps) for the pixel comparison.";
  }

  const fs::path source(TRAILMARK_SOURCE_DIR);
  const fs::path examples = trailmark::testing::ExamplesDirectory();
  const trailmark::testing::FixtureTree drive;
  const auto run = trailmark::testing::RunOplrun(trailmark::testing::LibraryOptions(
      {"--drive", "C=" + drive.Path().string(), "--drive", "M=" + (examples / "maps").string(),
       (examples / "graph" / "draw.opl").string()}));
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  const auto drawn = platform::Bitmap::LoadPng(drive.Path() / "draw.png");
  const auto golden = platform::Bitmap::LoadPng(source / "docs" / "images" / "graph-draw.png");
  ASSERT_EQ(drawn->Width(), golden->Width());
  ASSERT_EQ(drawn->Height(), golden->Height());
  int64_t differing = 0;
  std::string first;
  for (int y = 0; y < golden->Height(); ++y) {
    for (int x = 0; x < golden->Width(); ++x) {
      if (drawn->PixelAt(x, y) == golden->PixelAt(x, y)) continue;
      if (++differing <= 5) {
        char text[80];
        std::snprintf(text, sizeof text, " (%d, %d) %06X instead of %06X;", x, y, drawn->PixelAt(x, y),
                      golden->PixelAt(x, y));
        first += text;
      }
    }
  }
  if (differing != 0) {
    const fs::path kept = fs::temp_directory_path() / "graph-draw-actual.png";
    drawn->SavePng(kept);
    ADD_FAILURE() << differing << " pixels differ from docs/images/graph-draw.png, the first:" << first
                  << " the picture drawn is kept as " << kept;
  }
}

}  // namespace
}  // namespace trailmark::graph
