// Bitmaps on real Cairo surfaces and real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "frame/leave.h"
#include "platform/graphics/bitmap.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/leave_code.h"

namespace trailmark::platform {
namespace {

using trailmark::testing::LeaveCode;

class BitmapTest : public ::testing::Test {
 protected:
  // Has to stay above `directory_`: members are initialised in the order they are declared, and
  // the path is taken from the folder.
  const trailmark::testing::FixtureTree folder_;
  const std::filesystem::path directory_ = folder_.Path();
};

TEST_F(BitmapTest, CreatedWhiteAndSurvivesAPngRoundTrip) {
  auto bitmap = Bitmap::Create(7, 5);
  EXPECT_EQ(bitmap->PixelAt(0, 0), 0xFFFFFFu);
  EXPECT_EQ(bitmap->PixelAt(6, 4), 0xFFFFFFu);
  EXPECT_EQ(bitmap->PixelAt(7, 0), 0u);  // outside
  cairo_t* context = cairo_create(bitmap->Surface());
  // Without antialiasing a pixel is either fully red or left white, so exact colours can be
  // compared.
  cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(context, 1, 0, 0);
  // Covers columns 2 to 4 and rows 1 to 2, which makes (2, 1) its top left pixel.
  cairo_rectangle(context, 2, 1, 3, 2);
  cairo_fill(context);
  cairo_destroy(context);
  bitmap->SavePng(directory_ / "red.png");

  auto loaded = Bitmap::LoadPng(directory_ / "red.png");
  // The sizes are ASSERTs because the loop below compares pixel by pixel and means nothing on a
  // bitmap of another size.
  ASSERT_EQ(loaded->Width(), 7);
  ASSERT_EQ(loaded->Height(), 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) EXPECT_EQ(loaded->PixelAt(x, y), bitmap->PixelAt(x, y)) << x << "," << y;
  }
  // The loop only shows that both bitmaps agree. This shows that the red was really drawn and that
  // red is the high byte of the pixel value.
  EXPECT_EQ(loaded->PixelAt(2, 1), 0xFF0000u);
}

TEST_F(BitmapTest, BadSizesAndFilesAreRefusedWithTheirCodes) {
  std::ofstream(directory_ / "text.png") << "not a picture at all";
  Bitmap::Create(4, 4)->SavePng(directory_ / "whole.png");
  std::string whole;
  {
    std::ifstream in(directory_ / "whole.png", std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The first half still begins with a proper PNG signature, so this file gets further than
  // text.png and has to be refused for its missing data.
  std::ofstream(directory_ / "cut.png", std::ios::binary) << whole.substr(0, whole.size() / 2);
  // Nothing ever writes to this FIFO, so a plain open for reading would hang the test instead of
  // failing it.
  ASSERT_EQ(mkfifo((directory_ / "fifo.png").c_str(), 0600), 0);

  struct Case {
    const char* what;
    std::function<void()> action;
    int32_t code;
  };
  // The actions are only stored here and run in the loop below, after the files they name have
  // been made. kMaxSide + 1 is the smallest side that is too long.
  const Case cases[] = {
      {"zero width", [] { Bitmap::Create(0, 4); }, error::kArgument},
      {"side beyond the limit", [] { Bitmap::Create(4, Bitmap::kMaxSide + 1); }, error::kArgument},
      {"missing file", [&] { Bitmap::LoadPng(directory_ / "missing.png"); }, error::kNotFound},
      {"not a PNG", [&] { Bitmap::LoadPng(directory_ / "text.png"); }, error::kCorrupt},
      {"a PNG cut in half", [&] { Bitmap::LoadPng(directory_ / "cut.png"); }, error::kCorrupt},
      {"a FIFO, which would block", [&] { Bitmap::LoadPng(directory_ / "fifo.png"); }, error::kCorrupt},
      {"a directory", [&] { Bitmap::LoadPng(directory_); }, error::kCorrupt},
      {"saving into a missing folder", [&] { Bitmap::Create(2, 2)->SavePng(directory_ / "no" / "x.png"); },
       error::kPathNotFound},
  };
  // `what` names the failing case, as all of them share this one line.
  for (const Case& c : cases) EXPECT_EQ(LeaveCode(c.action), c.code) << c.what;
}

}  // namespace
}  // namespace trailmark::platform
