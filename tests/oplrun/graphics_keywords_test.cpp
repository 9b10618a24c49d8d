// The drawing keywords against the same shapes drawn by the platform's graphics layer directly: each case
// draws with OPL into a white 60 x 40 bitmap and with a graphics context into another, and every pixel must
// agree.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/oplrun/machine.h"
#include "host/oplrun/parser.h"
#include "platform/graphics/font.h"
#include "platform/graphics/graphics.h"
#include "platform/storage/files.h"

namespace trailmark::oplrun {
namespace {

using platform::GraphicsContext;
using platform::Rect;

// Both sizes are repeated as numbers in the gCREATEBIT statement and in the cases' rectangles, so
// a change here must be made there too.
constexpr int kWidth = 60, kHeight = 40;

struct DrawingCase {
  const char* name;
  const char* opl;  // statements after b% = gCREATEBIT(60, 40)
  std::function<void(GraphicsContext&)> reference;
};

// The null pen keeps an outline from being drawn over the area. Afterwards the pen is solid and
// the brush null again, because cases that go on drawing after a Fill expect DrawRect to give an
// outline only. The brush colour stays changed.
void Fill(GraphicsContext& context, const Rect& rect, platform::Rgb colour) {
  context.SetPenStyle(platform::PenStyle::kNull);
  context.SetBrushStyle(platform::BrushStyle::kSolid);
  context.SetBrushColor(colour);
  context.DrawRect(rect);
  context.SetPenStyle(platform::PenStyle::kSolid);
  context.SetBrushStyle(platform::BrushStyle::kNull);
}

// FindNearest takes the height in twips, hence the factor. The defaults are the face the cases
// expect from gPRINT before any gFONT or gSTYLE.
std::shared_ptr<const platform::Font> DefaultFont(int32_t pixels = 13, bool bold = false) {
  return platform::FontServer::System().FindNearest({"Arial", pixels * kTwipsPerPixel, bold});
}

// Rectangles leave out their right and bottom edges: {4, 6, 24, 16} ends at column 23 and row 15.
const DrawingCase kCases[] = {
    {"a line leaves out its end", "gAT 5, 5\ngLINETO 50, 30",
     [](GraphicsContext& c) {
       c.MoveTo({5, 5});
       c.DrawLineTo({50, 30});
     }},
    {"lines by steps join", "gAT 5, 35\ngLINEBY 20, -30\ngLINEBY 30, 0",
     [](GraphicsContext& c) {
       // The steps add up: (5, 35) + (20, -30) = (25, 5), then + (30, 0) = (55, 5). The second
       // line sets the joint that the first leaves out.
       c.MoveTo({5, 35});
       c.DrawLineTo({25, 5});
       c.DrawLineTo({55, 5});
     }},
    {"a line to itself sets its pixel", "gAT 7, 8\ngLINEBY 0, 0",
     [](GraphicsContext& c) {
       // A line without its end would have no pixel here, so the reference is a 1 x 1 rectangle.
       c.DrawRect({7, 8, 8, 9});
     }},
    {"a box from the current position", "gAT 4, 6\ngBOX 20, 10",
     [](GraphicsContext& c) {
       c.DrawRect({4, 6, 24, 16});
     }},
    {"a box of negative sides reaches left and up", "gAT 30, 20\ngBOX -10, -5",
     [](GraphicsContext& c) {
       c.DrawRect({20, 15, 30, 20});
     }},
    {"gFILL sets, clears and inverts",
     "gFILL 60, 20, 0\ngAT 10, 5\ngFILL 10, 30, 1\ngAT 30, 10\ngFILL 20, 20, 2",
     [](GraphicsContext& c) {
       Fill(c, {0, 0, 60, 20}, platform::kBlack);
       Fill(c, {10, 5, 20, 35}, platform::kWhite);
       // Inverting rows 10 to 29 crosses the edge of the black band at row 20: the upper half
       // turns white, the lower half black.
       Fill(c, {30, 10, 50, 20}, platform::kWhite);
       Fill(c, {30, 20, 50, 30}, platform::kBlack);
     }},
    {"a filled circle about the current position", "gAT 30, 20\ngCIRCLE 10, 1",
     [](GraphicsContext& c) {
       c.SetBrushStyle(platform::BrushStyle::kSolid);
       c.SetBrushColor(platform::kBlack);
       // Radius 10 about (30, 20) reaches columns 20 to 40 inclusive, so the excluded right edge
       // is 30 + 10 + 1 = 41.
       c.DrawEllipse({20, 10, 41, 31});
     }},
    {"an ellipse's outline", "gAT 30, 20\ngELLIPSE 25, 12",
     [](GraphicsContext& c) {
       c.DrawEllipse({5, 8, 56, 33});
     }},
    {"gPOLY draws its lines from its own start", "LOCAL a%(7)\n",  // the array is filled below
     [](GraphicsContext& c) {
       c.MoveTo({5, 5});
       c.DrawLineTo({25, 5});
       c.DrawLineTo({25, 25});
     }},
    {"gINVERT leaves the corners", "gAT 10, 10\ngINVERT 20, 8",
     [](GraphicsContext& c) {
       Fill(c, {10, 10, 30, 18}, platform::kBlack);
       // The 20 x 8 area spans columns 10 to 29 and rows 10 to 17; its four corner pixels go back
       // to white.
       for (const platform::Point p : {platform::Point{10, 10}, {29, 10}, {10, 17}, {29, 17}}) {
         Fill(c, Rect::At(p, {1, 1}), platform::kWhite);
       }
     }},
    {"gGMODE 2 inverts what a box covers", "gFILL 60, 20, 0\ngGMODE 2\ngAT 10, 10\ngBOX 20, 20",
     [](GraphicsContext& c) {
       Fill(c, {0, 0, 60, 20}, platform::kBlack);
       c.SetDrawMode(platform::DrawMode::kInvert);
       c.DrawRect({10, 10, 30, 30});
     }},
    {"gGMODE 1 draws in the background colour", "gFILL 60, 40, 0\ngGMODE 1\ngAT 2, 2\ngLINETO 40, 30",
     [](GraphicsContext& c) {
       Fill(c, {0, 0, 60, 40}, platform::kBlack);
       c.SetPenColor(platform::kWhite);
       c.MoveTo({2, 2});
       c.DrawLineTo({40, 30});
     }},
    {"gCOLOR is the pen", "gCOLOR 255, 0, 0\ngAT 3, 3\ngBOX 30, 30",
     [](GraphicsContext& c) {
       c.SetPenColor({255, 0, 0});
       c.DrawRect({3, 3, 33, 33});
     }},
    {"gCLS clears to the background colour and goes home",
     "gCOLORBACKGROUND 0, 0, 255\ngAT 9, 9\ngCLS\ngLINEBY 5, 0",
     [](GraphicsContext& c) {
       Fill(c, {0, 0, 60, 40}, {0, 0, 255});
       // The line starts at the origin, not at (9, 9), which shows that gCLS also moved the
       // position.
       c.MoveTo({0, 0});
       c.DrawLineTo({5, 0});
     }},
    {"gCOPY replaces", "s% = gCREATEBIT(10, 10)\ngFILL 10, 10, 0\ngUSE b%\ngAT 5, 5\ngCOPY s%, 2, 2, 6, 6, 3",
     [](GraphicsContext& c) {
       // A new bitmap becomes the current drawable, so gFILL blackens s% until gUSE b% switches
       // back. The 6 x 6 piece then lands at (5, 5).
       Fill(c, {5, 5, 11, 11}, platform::kBlack);
     }},
    {"gCOPY inverts under the source's ink",
     "s% = gCREATEBIT(10, 10)\ngAT 0, 0\ngFILL 5, 10, 0\ngUSE b%\ngFILL 60, 5, 0\ngAT 0, 0\ngCOPY s%, 0, 0, "
     "10, 10, 2",
     [](GraphicsContext& c) {
       // Only the source's black columns 0 to 4 invert: rows 0 to 4 turn from black to white, rows
       // 5 to 9 from white to black.
       Fill(c, {5, 0, 60, 5}, platform::kBlack);
       Fill(c, {0, 5, 5, 10}, platform::kBlack);
     }},
    {"gCOPY sets and clears",
     "s% = gCREATEBIT(10, 10)\ngFILL 5, 10, 0\ngUSE b%\ngFILL 60, 5, 0\ngAT 20, 0\n"
     "gCOPY s%, 0, 0, 10, 10, 0\ngAT 40, 0\ngCOPY s%, 0, 0, 10, 10, 1",
     [](GraphicsContext& c) {
       Fill(c, {0, 0, 60, 5}, platform::kBlack);
       // Mode 0 adds the source's black pixels and mode 1 clears under them. The source's white
       // half changes nothing, so columns 25 to 29 and 45 to 49 keep the black band.
       Fill(c, {20, 5, 25, 10}, platform::kBlack);
       Fill(c, {40, 0, 45, 5}, platform::kWhite);
     }},
    {"gPRINT writes on the baseline", "gAT 5, 20\ngPRINT \"Hi\", 7",
     [](GraphicsContext& c) {
       c.UseFont(DefaultFont());
       // The comma in gPRINT puts one space between the items.
       c.DrawText("Hi 7", {5, 20});
     }},
    {"gPRINT in gTMODE 3 clears behind the text", "gFILL 60, 40, 0\ngTMODE 3\ngAT 5, 20\ngPRINT \"Ok\"",
     [](GraphicsContext& c) {
       Fill(c, {0, 0, 60, 40}, platform::kBlack);
       const auto font = DefaultFont();
       // The cleared box runs from the font's height above the baseline to its descent below, and
       // must be filled before the text is drawn.
       Fill(c,
            {5, 20 - font->HeightInPixels(), 5 + font->TextWidthInPixels("Ok"), 20 + font->DescentInPixels()},
            platform::kWhite);
       c.UseFont(font);
       c.DrawText("Ok", {5, 20});
     }},
    {"gFONT and gSTYLE choose the face", "gFONT &114\ngSTYLE 1\ngAT 2, 25\ngPRINT \"Bold\"",
     [](GraphicsContext& c) {
       c.UseFont(DefaultFont(20, true));
       c.DrawText("Bold", {2, 25});
     }},
    {"gBORDER around the drawable", "gBORDER 0",
     [](GraphicsContext& c) {
       c.DrawRect({0, 0, 60, 40});
     }},
    {"gBORDER with a shadow", "gAT 5, 5\ngBORDER 1, 30, 20",
     [](GraphicsContext& c) {
       // The 30 x 20 area includes the shadow, so the box is one pixel smaller each way. The
       // shadow starts one pixel in, leaving (34, 5) and (5, 24) white.
       c.DrawRect({5, 5, 34, 24});
       Fill(c, {6, 24, 35, 25}, platform::kBlack);
       Fill(c, {34, 6, 35, 24}, platform::kBlack);
     }},
};

class DrawingKeywordTest : public testing::TestWithParam<DrawingCase> {};

TEST_P(DrawingKeywordTest, DrawsWhatTheGraphicsLayerDraws) {
  const DrawingCase& c = GetParam();
  std::string body = c.opl;
  std::string locals = "  LOCAL b%, s%\n";
  // The array has to be declared with the other locals, ahead of the statements, so this case's
  // text only marks it and is replaced whole. The gAT 40, 30 proves that gPOLY starts from its
  // array's (5, 5) instead.
  if (body.rfind("LOCAL", 0) == 0) {
    locals = "  LOCAL b%, s%, a%(7)\n";
    body =
        "a%(1) = 5\na%(2) = 5\na%(3) = 2\na%(4) = 20\na%(5) = 0\na%(6) = 0\na%(7) = 20\ngAT 40, 30\n"
        "gPOLY a%()\n";
  }
  const std::string source = "PROC main:\n" + locals + "  b% = gCREATEBIT(60, 40)\n" + body + "\nENDP\n";
  const std::unique_ptr<Program> program = ParseProgramText(source, "draw.opl", ParseOptions{});
  platform::FileServer files;
  MachineOptions options;
  options.output = nullptr;
  options.messages = nullptr;
  Machine machine(*program, files, options);
  machine.Run();
  // b% is the first bitmap created, so its id is 1 even where a case makes s% as well.
  const std::shared_ptr<platform::Bitmap> drawn = machine.Bitmaps().Get(1);

  const std::shared_ptr<platform::Bitmap> expected = platform::Bitmap::Create(kWidth, kHeight);
  GraphicsContext context(expected);
  c.reference(context);
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The count rises only for differing pixels, and goes on after the fifth: 12 wrong pixels
      // give five messages and a final count of 12.
      if (drawn->PixelAt(x, y) != expected->PixelAt(x, y) && wrong++ < 5) {
        ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") is " << std::hex
                      << drawn->PixelAt(x, y) << ", the graphics layer drew " << expected->PixelAt(x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Keywords, DrawingKeywordTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DrawingCase>& param) {
                           // GoogleTest refuses spaces and punctuation in these names and needs
                           // them unique, so two cases must differ in more than those.
                           std::string name;
                           for (const char* p = param.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
}  // namespace trailmark::oplrun
