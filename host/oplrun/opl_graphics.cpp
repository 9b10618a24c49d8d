/*
 * Carries out OPL's drawing, window, PRINT text-window, font, key and event keywords on bitmaps
 * held in a registry and, when there is one, on a screen. A window is one bitmap known to the
 * registry and the screen under the same id, so the two must be changed together. Drawing keywords
 * look up the state of the drawable in `current_`, set up its graphics context afresh and draw
 * into its bitmap. The text window keeps a context and cursor of its own on window 1. Pictures
 * reach the viewer only through UpdateScreen, which also stamps `lastUpdate_`; the waiting
 * keywords call it before they block.
 */
#include "host/oplrun/opl_graphics.h"

#include <algorithm>
#include <limits>
#include <string>
#include <thread>
#include <tuple>

#include "frame/leave.h"
#include "frame/screen_info.h"
#include "host/oplrun/values.h"
#include "platform/graphics/font.h"

namespace trailmark::oplrun {

using platform::Bitmap;
using platform::GraphicsContext;
using platform::Point;
using platform::Rect;
using platform::Rgb;
using platform::Size;

namespace {

// One sixtieth of a second, measured against `lastUpdate_`: a program that calls the library or
// reads events in a tight loop publishes at most about once in this time.
constexpr auto kFrame = std::chrono::microseconds(16667);
// How long one wait for an event lasts before it looks again whether a source is left.
constexpr auto kWaitSlice = std::chrono::milliseconds(1000);

// Callers do their sums in 64 bits and saturate here, so extreme coordinates stick at the limits
// of int32_t instead of overflowing.
int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Widening happens in the addition, because dx and dy are 64-bit: x = 2147483647 moved by 1 stays
// where it is.
Point Offset(Point point, int64_t dx, int64_t dy) {
  return {Clamp32(point.x + dx), Clamp32(point.y + dy)};
}

// The rectangle w x h with a corner at `at`: negative sides reach left and up from it.
Rect RectFrom(Point at, int64_t width, int64_t height) {
  // Right and bottom are exclusive. From x = 10 a width of 4 gives 10 to 14, and a width of -4
  // gives 6 to 10, which leaves out column 10 itself. A width of 0 gives an empty rectangle.
  const int64_t x0 = at.x, y0 = at.y;
  const int64_t x1 = x0 + width, y1 = y0 + height;
  return {Clamp32(std::min(x0, x1)), Clamp32(std::min(y0, y1)), Clamp32(std::max(x0, x1)),
          Clamp32(std::max(y0, y1))};
}

// Positions are kept in 32 bits but OPL reads them as 16-bit words, so a value that does not fit
// is reported as an overflow when it is read, not cut short.
int32_t ToWord(int32_t value) {
  if (value < -32768 || value > 32767) Fail(error::kOverflow);
  return value;
}

// The range is checked before narrowing to a byte; otherwise 256 would quietly turn into 0.
Rgb CheckedColour(int32_t red, int32_t green, int32_t blue) {
  const auto component = [](int32_t value) {
    if (value < 0 || value > 255) Fail(error::kArgument, "a colour component is 0 to 255");
    return static_cast<uint8_t>(value);
  };
  return {component(red), component(green), component(blue)};
}


}  // namespace

// The drawing state of one drawable, as OPL keeps it for each: the current position, the modes, the
// colours and the font, and a graphics context on the drawable's bitmap.
struct OplGraphics::DrawState {
  std::unique_ptr<GraphicsContext> context;
  // Only compared, to notice that the drawable has been given another bitmap; see StateOf.
  const Bitmap* bitmap = nullptr;  // the bitmap `context` draws into
  Point position;
  int32_t graphicsMode = 0;  // gGMODE: 0 set, 1 clear, 2 invert
  int32_t textMode = 0;      // gTMODE: 0 set, 1 clear, 2 invert, 3 replace
  int32_t style = 0;
  // Packs the typeface family and the pixel height into one number; FontFor takes it apart.
  int32_t fontId = font_id::kWindowDefault;
  Rgb foreground = platform::kBlack;
  Rgb background = platform::kWhite;
  std::shared_ptr<const platform::Font> font;  // for fontId and style; null until needed
};

// PRINT's text window in window 1: a grid of character cells of one font.
struct OplGraphics::TextWindow {
  // Separate from the context in window 1's DrawState, so PRINT and the drawing keywords do not
  // disturb each other's font, pen and brush.
  std::unique_ptr<GraphicsContext> context;
  const Bitmap* bitmap = nullptr;
  int32_t fontId = font_id::kTextDefault;
  int32_t style = 0;
  std::shared_ptr<const platform::Font> font;  // the font's plain face: it sets the cells
  // The face the characters are drawn in. It differs from `font` by the bold bit alone, so a
  // change of style leaves the cell grid as it is.
  std::shared_ptr<const platform::Font> styled;
  int32_t cellWidth = 1, cellHeight = 1, ascent = 1;
  // What fits in the whole of window 1; `columns` and `rows` are the part chosen by SCREEN and
  // never exceed these.
  int32_t maxColumns = 1, maxRows = 1;
  int32_t columns = 1, rows = 1;
  // The pixel position in window 1 of the top left cell.
  Point origin;
  int32_t column = 0, row = 0;  // the cursor, from 0
};

// Without a screen no window is made and `text_` stays null, which is why the text methods test
// `screen_` first. With one, window 1 covers the whole screen, is visible and becomes the current
// drawable.
OplGraphics::OplGraphics(host::BitmapRegistry& bitmaps, platform::Screen* screen, int32_t maxBitmapSide)
    : bitmaps_(bitmaps), screen_(screen), maxBitmapSide_(maxBitmapSide) {
  if (screen_ == nullptr) return;
  const Size size = screen_->SizeInPixels();
  std::shared_ptr<Bitmap> window = Bitmap::Create(size.width, size.height, DisplayMode::kColor16M);
  const int32_t id = bitmaps_.Add(window);
  // The text window, Close and the fallback after closing a drawable all refer to window 1 by this
  // fixed id, so no other id will do.
  if (id != kDefaultWindow) LeaveWith(error::kInUse);  // the registry is new: 1 is the first id
  screen_->AddWindow(id, std::move(window), {0, 0}, true);
  current_ = id;
  text_ = std::make_unique<TextWindow>();
  // Finds window 1 through the registry, so it has to follow the Add above, and it needs `text_`
  // to exist.
  LayOutText();
  lastUpdate_ = std::chrono::steady_clock::now();
}

OplGraphics::~OplGraphics() {
  // The program's windows leave the screen with it; the screen keeps showing its last picture.
  if (screen_ == nullptr) return;
  // The ids are taken before the loop, since RemoveWindow changes the order that is being walked.
  const std::vector<int32_t> windows = screen_->Order();
  for (const int32_t id : windows) {
    if (bitmaps_.Contains(id)) screen_->RemoveWindow(id);
  }
}

// ---- drawables

std::shared_ptr<Bitmap> OplGraphics::CurrentBitmap() const {
  if (!bitmaps_.Contains(current_)) Fail(host::BitmapRegistry::kNoSuchDrawable, "no current drawable");
  return bitmaps_.Get(current_);
}

// Makes the state on first use, with the defaults of DrawState. When the drawable's bitmap has
// been replaced, as gSETWIN does on a change of size, only the context is rebuilt; position,
// modes, colours and font carry over.
OplGraphics::DrawState& OplGraphics::StateOf(int32_t id) {
  const std::shared_ptr<Bitmap> bitmap = bitmaps_.Get(id);
  DrawState& state = states_[id];
  if (state.bitmap != bitmap.get()) {
    state.context = std::make_unique<GraphicsContext>(bitmap);
    state.bitmap = bitmap.get();
  }
  return state;
}

OplGraphics::DrawState& OplGraphics::State() {
  if (!bitmaps_.Contains(current_)) Fail(host::BitmapRegistry::kNoSuchDrawable, "no current drawable");
  return StateOf(current_);
}

int32_t OplGraphics::AddBitmap(std::shared_ptr<Bitmap> bitmap) {
  const int32_t id = bitmaps_.Add(std::move(bitmap));
  // The registry has already handed out the id, so the entry is taken back before failing and the
  // refused bitmap does not stay registered.
  if (id > host::BitmapRegistry::kMaxId) {
    bitmaps_.Remove(id);
    Fail(error::kNoMemory, "too many drawables");
  }
  // Should the id have been in use before, its old position, colours and font must not pass to the
  // new drawable.
  states_.erase(id);
  current_ = id;
  return id;
}

// The arguments and the room are checked before anything is registered, so a refused window
// changes neither the registry nor the screen. The new window becomes the current drawable through
// AddBitmap.
int32_t OplGraphics::CreateWindow(int32_t x, int32_t y, int32_t width, int32_t height, bool visible,
                                  int32_t flags) {
  if (screen_ == nullptr) Fail(error::kNotSupported, "no screen");
  // The display mode is the low four bits of the flags; the other bits are not looked at here.
  const DisplayMode mode = DisplayModeOf(flags & 0xF, "windows");
  if (width < 1 || height < 1 || width > maxBitmapSide_ || height > maxBitmapSide_) {
    Fail(error::kArgument, "a window is 1 to " + std::to_string(maxBitmapSide_) + " pixels a side");
  }
  bitmaps_.CheckRoom(width, height);
  std::shared_ptr<Bitmap> bitmap = Bitmap::Create(width, height, mode);
  const int32_t id = AddBitmap(bitmap);
  try {
    screen_->AddWindow(id, std::move(bitmap), {x, y}, visible);
  } catch (...) {
    // Keeps registry and screen in step: no id may stay registered for a window the screen did not
    // take.
    bitmaps_.Remove(id);
    throw;
  }
  return id;
}

// The id is checked first, so a failed change of drawable leaves the current one in place.
void OplGraphics::Use(int32_t id) {
  if (!bitmaps_.Contains(id)) Fail(host::BitmapRegistry::kNoSuchDrawable, "no drawable with that id");
  current_ = id;
}

void OplGraphics::Close(int32_t id) {
  // Asked before the removals below, because the answer is needed again after the registry entry
  // is gone. Without a screen nothing counts as a window, so id 1 is then an ordinary bitmap that
  // may be closed.
  const bool window = screen_ != nullptr && screen_->IsWindow(id);
  if (window && id == kDefaultWindow) Fail(error::kArgument, "window 1 cannot be closed");
  bitmaps_.Remove(id);
  if (window) screen_->RemoveWindow(id);
  states_.erase(id);
  // Closing a drawable other than the current one leaves `current_` alone. Otherwise drawing falls
  // back to window 1, which cannot be closed, or to no drawable at all when there is no screen.
  if (current_ == id) current_ = screen_ != nullptr ? kDefaultWindow : kNoDrawable;
}

// ---- windows

void OplGraphics::RequireWindow(const char* keyword) {
  // Tells two failures apart: the current drawable is gone, or it exists but is a plain bitmap.
  if (!bitmaps_.Contains(current_)) Fail(host::BitmapRegistry::kNoSuchDrawable, "no current drawable");
  if (screen_ == nullptr || !screen_->IsWindow(current_)) {
    Fail(error::kArgument, std::string(keyword) + ": the current drawable is a bitmap, not a window");
  }
}

// A bad size is refused before anything moves. Without a size, or with the present one, the bitmap
// is kept and only the position changes.
void OplGraphics::SetWindow(int32_t x, int32_t y, std::optional<Size> size) {
  RequireWindow("gSETWIN");
  if (size) {
    if (size->width < 1 || size->height < 1 || size->width > maxBitmapSide_ ||
        size->height > maxBitmapSide_) {
      Fail(error::kArgument, "a window is 1 to " + std::to_string(maxBitmapSide_) + " pixels a side");
    }
    // Bound by reference, so `old` must not be read after SetWindowBitmap below has put the new
    // bitmap in its place.
    const std::shared_ptr<Bitmap>& old = screen_->WindowBitmap(current_);
    if (old->Width() != size->width || old->Height() != size->height) {
      bitmaps_.CheckRoom(size->width, size->height);
      std::shared_ptr<Bitmap> resized = Bitmap::Create(size->width, size->height, old->Mode());
      // The old picture is kept from the top left corner: a smaller window cuts it off, a larger
      // one shows it with new space to the right and below.
      GraphicsContext(resized).BitBlt({0, 0}, *old);
      // Registry and screen have to switch to the same new bitmap, or drawing would go to one and
      // the viewer would see the other. The cached context follows by itself, since StateOf
      // compares bitmaps.
      bitmaps_.Replace(current_, resized);
      screen_->SetWindowBitmap(current_, std::move(resized));
      // The character grid depends on the size of window 1. This also sends the cursor home and
      // drops an area chosen with SCREEN.
      if (current_ == kDefaultWindow) LayOutText();
    }
  }
  screen_->SetPosition(current_, {x, y});
}

// Unlike the other window keywords this one names its window, so the current drawable may be a
// bitmap.
void OplGraphics::Order(int32_t id, int32_t rank) {
  if (screen_ == nullptr || !screen_->IsWindow(id)) Fail(error::kArgument, "gORDER: no window with that id");
  screen_->SetRank(id, rank);
}

void OplGraphics::SetVisible(bool visible) {
  RequireWindow("gVISIBLE");
  screen_->SetVisible(current_, visible);
}

int32_t OplGraphics::Rank() {
  RequireWindow("gRANK");
  return screen_->Rank(current_);
}

int32_t OplGraphics::OriginX() {
  RequireWindow("gORIGINX");
  // A window may lie far off the screen, so its origin can be outside the range of a word and then
  // fails with an overflow.
  return ToWord(screen_->Position(current_).x);
}

int32_t OplGraphics::OriginY() {
  RequireWindow("gORIGINY");
  return ToWord(screen_->Position(current_).y);
}

// ---- drawing

int32_t OplGraphics::X() {
  return ToWord(State().position.x);
}

int32_t OplGraphics::Y() {
  return ToWord(State().position.y);
}

void OplGraphics::At(int32_t x, int32_t y) {
  // No bounds are checked: the position may lie outside the bitmap.
  State().position = {x, y};
}

void OplGraphics::Move(int32_t dx, int32_t dy) {
  DrawState& state = State();
  state.position = Offset(state.position, dx, dy);
}

// Sets every drawing attribute anew, because the context is shared with Cls, text and borders,
// which leave other pens, brushes and modes behind. Callers get a one-pixel solid pen and no
// brush, that is, outlines; those that fill switch the brush on afterwards.
GraphicsContext& OplGraphics::Shapes(DrawState& state) {
  GraphicsContext& context = *state.context;
  // Clearing is painting in the background colour. In invert mode the ink is set as well, but the
  // draw mode is what decides.
  const Rgb ink = state.graphicsMode == 1 ? state.background : state.foreground;
  context.SetDrawMode(state.graphicsMode == 2 ? platform::DrawMode::kInvert : platform::DrawMode::kPaint);
  context.SetPenColor(ink);
  context.SetBrushColor(ink);
  context.SetPenSize({1, 1});
  context.SetPenStyle(platform::PenStyle::kSolid);
  context.SetBrushStyle(platform::BrushStyle::kNull);
  return context;
}

// A line from the current position to `to`, which is not drawn; a line to the current position itself sets
// that one pixel.
void OplGraphics::Line(DrawState& state, Point to) {
  GraphicsContext& context = Shapes(state);
  if (to == state.position) {
    // DrawLineTo leaves out its end point, so a line of no length would draw nothing; a 1 x 1
    // rectangle sets the pixel instead.
    context.DrawRect(Rect::At(to, {1, 1}));
  } else {
    // The context's own pen position is not kept in step with `state.position`, so it is set
    // before each line. As end points are left out, the joint between two connected lines is drawn
    // once, which matters when inverting.
    context.MoveTo(state.position);
    context.DrawLineTo(to);
  }
  state.position = to;
}

void OplGraphics::LineTo(int32_t x, int32_t y) {
  DrawState& state = State();
  Line(state, {x, y});
}

void OplGraphics::LineBy(int32_t dx, int32_t dy) {
  DrawState& state = State();
  Line(state, Offset(state.position, dx, dy));
}

// The current position is one corner of the box and does not move.
void OplGraphics::Box(int32_t width, int32_t height) {
  DrawState& state = State();
  Shapes(state).DrawRect(RectFrom(state.position, width, height));
}

void OplGraphics::Fill(int32_t width, int32_t height, int32_t mode) {
  if (mode < 0 || mode > 2) Fail(error::kArgument, "gFILL's mode is 0 (set), 1 (clear) or 2 (invert)");
  DrawState& state = State();
  // Shapes reads the mode from the state, so gFILL's own mode is lent to it for that one call and
  // gGMODE's setting is put back straight after.
  const int32_t kept = std::exchange(state.graphicsMode, mode);
  GraphicsContext& context = Shapes(state);
  state.graphicsMode = kept;
  // With no pen the brush alone covers the rectangle: a 3 by 2 fill at 5,5 sets columns 5 to 7 of
  // rows 5 and 6.
  context.SetPenStyle(platform::PenStyle::kNull);
  context.SetBrushStyle(platform::BrushStyle::kSolid);
  context.DrawRect(RectFrom(state.position, width, height));
}

void OplGraphics::Cls() {
  DrawState& state = State();
  GraphicsContext& context = *state.context;
  // Clearing ignores gGMODE: it paints the background colour even when the drawable is set to
  // invert.
  context.SetDrawMode(platform::DrawMode::kPaint);
  context.SetPenStyle(platform::PenStyle::kNull);
  context.SetBrushStyle(platform::BrushStyle::kSolid);
  context.SetBrushColor(state.background);
  context.DrawRect({0, 0, context.Target().Width(), context.Target().Height()});
  state.position = {0, 0};
}

void OplGraphics::Ellipse(int32_t horizontal, int32_t vertical, bool fill) {
  if (horizontal < 0 || vertical < 0) Fail(error::kArgument, "a radius is not negative");
  DrawState& state = State();
  GraphicsContext& context = Shapes(state);
  if (fill) context.SetBrushStyle(platform::BrushStyle::kSolid);
  const Point centre = state.position;
  // The extra 1 makes up for the exclusive right and bottom edges and keeps the centre in the
  // middle: radius 2 at x = 10 gives 8 to 13, the five columns 8 to 12. Radius 0 leaves a box of
  // one pixel.
  context.DrawEllipse({Clamp32(int64_t{centre.x} - horizontal), Clamp32(int64_t{centre.y} - vertical),
                       Clamp32(int64_t{centre.x} + horizontal + 1),
                       Clamp32(int64_t{centre.y} + vertical + 1)});
}

void OplGraphics::Circle(int32_t radius, bool fill) {
  Ellipse(radius, radius, fill);
}

void OplGraphics::Poly(std::span<const int16_t> points) {
  // Guards the read of `points[2]` just below.
  if (points.size() < 3) Fail(error::kArgument, "gPOLY's array holds the start and the number of lines");
  const int32_t lines = points[2];
  // The array holds the start x and y, the number of lines, then a dx, dy pair for each line. So
  // 10, 10, 2, 5, 0, 0, 5 needs 3 + 2 * 2 = 7 elements and draws from 10,10 to 15,10 and on to
  // 15,15. A negative count is caught before the cast, which would make it huge.
  if (lines < 0 || points.size() < 3 + 2 * static_cast<std::size_t>(lines)) {
    Fail(error::kArgument, "gPOLY's array holds fewer lines than a%(3) says");
  }
  DrawState& state = State();
  // Line moves the current position as it draws; gPOLY must leave it where it was.
  const Point kept = state.position;
  state.position = {points[0], points[1]};
  for (int32_t i = 0; i < lines; ++i) {
    Line(state, Offset(state.position, points[3 + 2 * i], points[4 + 2 * i]));
  }
  state.position = kept;
}

void OplGraphics::Invert(int32_t width, int32_t height) {
  DrawState& state = State();
  GraphicsContext& context = *state.context;
  context.SetDrawMode(platform::DrawMode::kInvert);
  context.SetPenStyle(platform::PenStyle::kNull);
  context.SetBrushStyle(platform::BrushStyle::kSolid);
  const Rect box = RectFrom(state.position, width, height);
  // Every pixel but the four corners.
  if (box.Height() <= 2 || box.Width() <= 2) {
    // A single row or column loses its two end pixels: 5 x 1 inverts the middle three, and with a
    // length of 2 or 1 nothing is left to invert.
    if (box.Height() == 1 || box.Width() == 1) {
      const bool row = box.Height() == 1;
      if ((row ? box.Width() : box.Height()) > 2) {
        context.DrawRect(row ? Rect{box.left + 1, box.top, box.right - 1, box.bottom}
                             : Rect{box.left, box.top + 1, box.right, box.bottom - 1});
      }
      return;
    }
  }
  // The strips must not overlap, since a pixel inverted twice is back where it started. A box of 5
  // x 4 gives 3 pixels on top, 3 at the bottom and 5 x 2 between: 16, which is 20 less the
  // corners.
  context.DrawRect({box.left + 1, box.top, box.right - 1, box.top + 1});
  if (box.Height() > 1) context.DrawRect({box.left + 1, box.bottom - 1, box.right - 1, box.bottom});
  if (box.Height() > 2) context.DrawRect({box.left, box.top + 1, box.right, box.bottom - 1});
}

void OplGraphics::Copy(int32_t source, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode) {
  // The mode is cast straight to platform::CopyMode below, so the enum's values have to match
  // gCOPY's numbers 0 to 3.
  if (mode < 0 || mode > 3) Fail(error::kArgument, "gCOPY's mode is 0 to 3");
  const std::shared_ptr<Bitmap> from = bitmaps_.Get(source);
  DrawState& state = State();
  // x, y and the sides choose the area in the source; the target is the current position, which
  // does not move. With a negative side the source area reaches left or up, but its top left
  // corner still lands on the current position.
  state.context->BitBlt(state.position, *from, RectFrom({x, y}, width, height),
                        static_cast<platform::CopyMode>(mode));
}

void OplGraphics::GraphicsMode(int32_t mode) {
  if (mode < 0 || mode > 2) Fail(error::kArgument, "gGMODE is 0 (set), 1 (clear) or 2 (invert)");
  State().graphicsMode = mode;
}

void OplGraphics::TextMode(int32_t mode) {
  if (mode < 0 || mode > 3) Fail(error::kArgument, "gTMODE is 0 (set), 1 (clear), 2 (invert) or 3 (replace)");
  State().textMode = mode;
}

void OplGraphics::Color(int32_t red, int32_t green, int32_t blue) {
  State().foreground = CheckedColour(red, green, blue);
}

void OplGraphics::ColorBackground(int32_t red, int32_t green, int32_t blue) {
  State().background = CheckedColour(red, green, blue);
}

std::shared_ptr<const platform::Font> OplGraphics::FontFor(int32_t id, int32_t style) {
  // The id is family * 256 + height in pixels: 528 is family 2 at 16 pixels.
  int32_t family = id / 256;
  int32_t pixels = id % 256;
  if (id < 0 || family < font_id::kSans || family > font_id::kMono || pixels < 4 || pixels > 128) {
    Fail(error::kNotFound, "no font " + std::to_string(id) + " (docs/screen.md lists the fonts)");
  }
  // Styles are applied after the limits have been checked, so double height may take a font of 128
  // pixels to 256. Inverse and underline do not affect the choice of font; the text routines paint
  // them.
  if ((style & text_style::kMono) != 0) family = font_id::kMono;
  if ((style & text_style::kDoubleHeight) != 0) pixels *= 2;
  // Indexed by family number, so the order has to agree with the constants in font_id.
  static const char* const kTypefaces[] = {"", "Arial", "Times New Roman", "Courier New"};
  return platform::FontServer::System().FindNearest(
      {kTypefaces[family], pixels * kTwipsPerPixel, (style & text_style::kBold) != 0});
}

void OplGraphics::Font(int32_t id) {
  DrawState& state = State();
  // Fetched before the state is touched, so an unknown font leaves both the id and the font as
  // they were.
  std::shared_ptr<const platform::Font> font = FontFor(id, state.style);
  state.fontId = id;
  state.font = std::move(font);
}

void OplGraphics::Style(int32_t style) {
  // Six bits make 63 the largest value. The style replaces the former one; bits are not added to
  // it.
  if (style < 0 || style > 63) Fail(error::kArgument, "gSTYLE takes the bits 1 to 32");
  DrawState& state = State();
  std::shared_ptr<const platform::Font> font = FontFor(state.fontId, style);
  state.style = style;
  state.font = std::move(font);
}

// Text with its baseline's left end at `baseline` in the state's font and style, in text mode `mode`.
void OplGraphics::DrawTextAt(DrawState& state, std::string_view text, Point baseline, int32_t mode) {
  // Loads the font on first use. Print relies on this when it measures the text after drawing it.
  if (!state.font) state.font = FontFor(state.fontId, state.style);
  const platform::Font& font = *state.font;
  GraphicsContext& context = *state.context;
  context.UseFont(state.font);
  context.SetDrawMode(platform::DrawMode::kPaint);
  const bool inverse = (state.style & text_style::kInverse) != 0;
  const bool underline = (state.style & text_style::kUnderline) != 0;
  Rgb ink = state.foreground, paper = state.background;
  if (inverse) std::swap(ink, paper);
  // HeightInPixels is taken as the part above the baseline and DescentInPixels as the part below
  // it.
  const Rect box{baseline.x, Clamp32(int64_t{baseline.y} - font.HeightInPixels()),
                 Clamp32(int64_t{baseline.x} + font.TextWidthInPixels(text)),
                 Clamp32(int64_t{baseline.y} + font.DescentInPixels())};
  const auto fillBox = [&](Rgb colour) {
    context.SetPenStyle(platform::PenStyle::kNull);
    context.SetBrushStyle(platform::BrushStyle::kSolid);
    context.SetBrushColor(colour);
    context.DrawRect(box);
  };
  // Takes its context as a parameter because it draws either straight into the drawable or into
  // the mask used for inverting. The underline is one pixel high, in the row just below the
  // baseline.
  const auto drawInk = [&](GraphicsContext& into, Rgb colour, Point at) {
    into.SetPenStyle(platform::PenStyle::kSolid);
    into.SetPenColor(colour);
    into.DrawText(text, at);
    if (underline) {
      into.SetBrushStyle(platform::BrushStyle::kNull);
      into.DrawRect(Rect::At({at.x, Clamp32(int64_t{at.y} + 1)}, {static_cast<int32_t>(box.Width()), 1}));
    }
  };
  if (mode == 2) {
    // Inverting: the text is drawn black on white beside the drawable, then copied in inverting the pixels
    // under its ink.
    const Rect part = platform::Intersection(GraphicsContext::TextBounds(font, text, baseline),
                                             {0, 0, context.Target().Width(), context.Target().Height()});
    // The bounds have been clipped to the drawable, so the mask is no larger than what can be
    // seen. Text wholly outside draws nothing, yet Print still moves the position on.
    if (part.IsEmpty() || part.Width() > Bitmap::kMaxSide || part.Height() > Bitmap::kMaxSide) return;
    std::shared_ptr<Bitmap> mask =
        Bitmap::Create(static_cast<int>(part.Width()), static_cast<int>(part.Height()));
    GraphicsContext maskContext(mask);
    maskContext.UseFont(state.font);
    // Shifts the baseline from the drawable's coordinates to the mask's: with the baseline at x =
    // 100 and the visible part starting at 98, the text starts at column 2 of the mask.
    drawInk(maskContext, platform::kBlack, Offset(baseline, -int64_t{part.left}, -int64_t{part.top}));
    context.BitBlt({part.left, part.top}, *mask, {0, 0, mask->Width(), mask->Height()},
                   platform::CopyMode::kInvert);
    return;
  }
  // The other modes leave the background showing between the letters; replacing and the inverse
  // style paint the text's box first.
  if (inverse || mode == 3) fillBox(paper);
  drawInk(context, mode == 1 ? paper : ink, baseline);
}

void OplGraphics::Print(std::string_view text) {
  DrawState& state = State();
  DrawTextAt(state, text, state.position, state.textMode);
  // Only x moves, by the width of the text, so the next gPRINT carries on along the same baseline.
  state.position = Offset(state.position, state.font->TextWidthInPixels(text), 0);
}

void OplGraphics::PrintBox(std::string_view text, int32_t width, int32_t align, int32_t top, int32_t bottom,
                           int32_t margin) {
  if (align < 1 || align > 3)
    Fail(error::kArgument, "gPRINTB's alignment is 1 (right), 2 (left) or 3 (centre)");
  DrawState& state = State();
  if (!state.font) state.font = FontFor(state.fontId, state.style);
  const platform::Font& font = *state.font;
  const Point at = state.position;
  // The box reaches `top` pixels above the font's height and `bottom` pixels below its descent,
  // measured from the baseline at the current position.
  const Rect box{at.x, Clamp32(int64_t{at.y} - font.HeightInPixels() - top), Clamp32(int64_t{at.x} + width),
                 Clamp32(int64_t{at.y} + font.DescentInPixels() + bottom)};
  GraphicsContext& context = *state.context;
  context.SetDrawMode(platform::DrawMode::kPaint);
  context.SetPenStyle(platform::PenStyle::kNull);
  context.SetBrushStyle(platform::BrushStyle::kSolid);
  // The same colour DrawTextAt will use as paper, so that inverse text does not stand in a box of
  // another colour.
  context.SetBrushColor((state.style & text_style::kInverse) != 0 ? state.foreground : state.background);
  context.DrawRect(box);
  const int64_t textWidth = font.TextWidthInPixels(text);
  // With a width of 100, a margin of 4 and text 30 wide, the text starts 66 pixels in for right, 4
  // for left and 35 + 4 = 39 for centre. Text wider than the box is not cut off here.
  const int64_t x = align == 1   ? int64_t{at.x} + width - margin - textWidth
                    : align == 2 ? int64_t{at.x} + margin
                                 : int64_t{at.x} + (width - textWidth) / 2 + margin;
  // Mode 0 is passed whatever gTMODE says, and the current position stays put.
  DrawTextAt(state, text, {Clamp32(x), at.y}, 0);
}

int32_t OplGraphics::TextWidth(std::string_view text) {
  DrawState& state = State();
  if (!state.font) state.font = FontFor(state.fontId, state.style);
  return ToWord(state.font->TextWidthInPixels(text));
}

void OplGraphics::Border(int32_t flags, std::optional<Size> size) {
  DrawState& state = State();
  const Rect area = size ? RectFrom(state.position, size->width, size->height)
                         : Rect{0, 0, state.context->Target().Width(), state.context->Target().Height()};
  // Bit 1 asks for a shadow and bit 2 doubles it: flags 1 give one pixel, 3 give two, and 2 alone
  // gives none.
  const int32_t shadow = (flags & 1) == 0 ? 0 : ((flags & 2) != 0 ? 2 : 1);
  const bool rounded = (flags & 0x100) != 0;
  GraphicsContext& context = Shapes(state);
  // The frame gives up room for the shadow, so both together stay within the area: 20 x 10 with a
  // shadow of 2 leaves a frame of 18 x 8.
  const Rect outline{area.left, area.top, Clamp32(int64_t{area.right} - shadow),
                     Clamp32(int64_t{area.bottom} - shadow)};
  // An area no larger than its shadow has no frame left to draw.
  if (outline.IsEmpty()) return;
  if (!rounded) {
    context.DrawRect(outline);
  } else {
    // The four sides without the corner pixels.
    context.SetPenStyle(platform::PenStyle::kNull);
    context.SetBrushStyle(platform::BrushStyle::kSolid);
    context.DrawRect({outline.left + 1, outline.top, outline.right - 1, outline.top + 1});
    context.DrawRect({outline.left + 1, outline.bottom - 1, outline.right - 1, outline.bottom});
    context.DrawRect({outline.left, outline.top + 1, outline.left + 1, outline.bottom - 1});
    context.DrawRect({outline.right - 1, outline.top + 1, outline.right, outline.bottom - 1});
  }
  if (shadow > 0) {
    context.SetPenStyle(platform::PenStyle::kNull);
    context.SetBrushStyle(platform::BrushStyle::kSolid);
    // The shadow starts `shadow` pixels in from the left and from the top. The bottom strip takes
    // the corner and the right one stops above it, so in invert mode the corner is not flipped
    // back.
    context.DrawRect({Clamp32(int64_t{area.left} + shadow), outline.bottom, area.right, area.bottom});
    context.DrawRect({outline.right, Clamp32(int64_t{area.top} + shadow), area.right, outline.bottom});
  }
}

void OplGraphics::ExtendedBorder(int32_t type, int32_t flags, std::optional<Size> size) {
  // Type 0 is the plain border; `flags` matter for this type alone.
  if (type == 0) {
    Border(flags, size);
    return;
  }
  if (type != 1 && type != 2) Fail(error::kArgument, "gXBORDER's type is 0, 1 (raised) or 2 (sunken)");
  DrawState& state = State();
  const Rect area = size ? RectFrom(state.position, size->width, size->height)
                         : Rect{0, 0, state.context->Target().Width(), state.context->Target().Height()};
  // The raised and sunken borders need two distinct edges each way, so narrower areas are left
  // untouched.
  if (area.Width() < 2 || area.Height() < 2) return;
  constexpr Rgb kLight{170, 170, 170}, kDark{85, 85, 85};
  const bool raised = type == 1;
  // Outer top-left, outer bottom-right, inner top-left, inner bottom-right.
  const Rgb colours[4] = {raised ? kLight : kDark, raised ? platform::kBlack : platform::kWhite,
                          raised ? platform::kWhite : platform::kBlack, raised ? kDark : kLight};
  GraphicsContext& context = *state.context;
  // These borders have fixed colours and ignore gGMODE.
  context.SetDrawMode(platform::DrawMode::kPaint);
  context.SetPenStyle(platform::PenStyle::kNull);
  context.SetBrushStyle(platform::BrushStyle::kSolid);
  // Each pass draws one ring, the second a pixel further in. The bottom and right sides come last,
  // so they own the top right and bottom left corner pixels.
  for (int32_t inset = 0; inset < 2; ++inset) {
    const Rect r{area.left + inset, area.top + inset, area.right - inset, area.bottom - inset};
    // An area of 2 x 2 is used up by the outer ring: inset 1 leaves nothing.
    if (r.IsEmpty()) break;
    context.SetBrushColor(colours[2 * inset]);
    context.DrawRect({r.left, r.top, r.right, r.top + 1});
    context.DrawRect({r.left, r.top, r.left + 1, r.bottom});
    context.SetBrushColor(colours[2 * inset + 1]);
    context.DrawRect({r.left, r.bottom - 1, r.right, r.bottom});
    context.DrawRect({r.right - 1, r.top, r.right, r.bottom});
  }
}

// ---- updating the screen

void OplGraphics::SetAutoUpdate(bool on) {
  if (screen_ == nullptr) return;
  screen_->SetAutoUpdate(on);
  // Shows at once what was drawn while automatic updating was off.
  if (on) UpdateScreen();
}

void OplGraphics::UpdateScreen() {
  if (screen_ == nullptr) return;
  screen_->Update();
  lastUpdate_ = std::chrono::steady_clock::now();
}

void OplGraphics::FrameDue() {
  // The caller must have a screen, as this is not tested here. The due frame is taken even when
  // automatic updating is off and nothing gets published.
  screen_->TakeFrameDue();
  if (screen_->AutoUpdate()) UpdateScreen();
}

void OplGraphics::BeforeLibraryCall() {
  // The cheap tests come first, so that a call with nothing to show does not even read the clock.
  if (screen_ == nullptr || !screen_->AutoUpdate() || !screen_->HasChanges()) return;
  if (std::chrono::steady_clock::now() - lastUpdate_ >= kFrame) UpdateScreen();
}

void OplGraphics::Finish() {
  // The last picture is published even when the program has turned automatic updating off.
  UpdateScreen();
}

// ---- the text window

void OplGraphics::LayOutText() {
  TextWindow& text = *text_;
  const std::shared_ptr<Bitmap> window = bitmaps_.Get(kDefaultWindow);
  // As in StateOf, a context belongs to one bitmap and is made again when window 1 gets another.
  if (text.bitmap != window.get()) {
    text.context = std::make_unique<GraphicsContext>(window);
    text.bitmap = window.get();
  }
  text.font = FontFor(text.fontId, 0);
  text.styled = FontFor(text.fontId, text.style & text_style::kBold);
  int32_t widest = 1;
  // The widest printable ASCII character sets the cell width, so proportional fonts line up too.
  // Characters outside 32 to 126 are not measured.
  for (int c = 32; c < 127; ++c)
    widest = std::max(widest, text.font->AdvanceOf(static_cast<unsigned char>(c)));
  text.cellWidth = widest;
  text.ascent = std::max(1, text.font->HeightInPixels());
  text.cellHeight = std::max(1, text.ascent + text.font->DescentInPixels());
  // Whole cells only: a window 640 wide with cells of 9 holds 71 columns and leaves one pixel
  // over. There is at least one column and one row, however small the window.
  text.maxColumns = std::max(1, window->Width() / text.cellWidth);
  text.maxRows = std::max(1, window->Height() / text.cellHeight);
  // Starts again with the full grid and the cursor at the top left; the pixels are not cleared
  // here.
  text.columns = text.maxColumns;
  text.rows = text.maxRows;
  text.origin = {0, 0};
  text.column = 0;
  text.row = 0;
}

void OplGraphics::TextNewLine() {
  TextWindow& text = *text_;
  text.column = 0;
  if (++text.row < text.rows) return;
  // The cursor stays on the bottom row, and the text moves up beneath it.
  text.row = text.rows - 1;
  // Scroll the text window up by one line and clear its bottom line.
  GraphicsContext& context = *text.context;
  const int32_t width = text.columns * text.cellWidth;
  const Rect area = Rect::At(text.origin, {width, text.rows * text.cellHeight});
  context.SetDrawMode(platform::DrawMode::kPaint);
  // Source and target are the same bitmap and overlap: everything but the top row of cells is
  // copied up by one cell height.
  context.BitBlt(text.origin, context.Target(),
                 {area.left, area.top + text.cellHeight, area.right, area.bottom});
  context.SetPenStyle(platform::PenStyle::kNull);
  context.SetBrushStyle(platform::BrushStyle::kSolid);
  // The new line is white even in the inverse style, which colours only the cells of printed
  // characters.
  context.SetBrushColor(platform::kWhite);
  context.DrawRect({area.left, area.bottom - text.cellHeight, area.right, area.bottom});
}

void OplGraphics::TextPrint(std::string_view printed) {
  if (screen_ == nullptr) return;
  TextWindow& text = *text_;
  // The old context would go on drawing into the bitmap that window 1 no longer shows.
  if (text.bitmap != bitmaps_.Get(kDefaultWindow).get()) LayOutText();
  GraphicsContext& context = *text.context;
  context.SetDrawMode(platform::DrawMode::kPaint);
  context.UseFont(text.styled);
  const bool inverse = (text.style & text_style::kInverse) != 0;
  for (const char c : printed) {
    if (c == '\n') {
      TextNewLine();
      continue;
    }
    // The wrap waits for the next character, so filling the last column does not scroll yet, and a
    // newline right after a full line moves down one row, not two.
    if (text.column >= text.columns) TextNewLine();
    const Point cell{text.origin.x + text.column * text.cellWidth,
                     text.origin.y + text.row * text.cellHeight};
    context.SetPenStyle(platform::PenStyle::kNull);
    context.SetBrushStyle(platform::BrushStyle::kSolid);
    context.SetBrushColor(inverse ? platform::kBlack : platform::kWhite);
    // The whole cell is painted first, so a character printed over another replaces it.
    context.DrawRect(Rect::At(cell, {text.cellWidth, text.cellHeight}));
    context.SetPenStyle(platform::PenStyle::kSolid);
    context.SetPenColor(inverse ? platform::kWhite : platform::kBlack);
    const unsigned char byte = static_cast<unsigned char>(c);
    // Each character in its own cell, so that any font lines up in columns.
    const int32_t inset = (text.cellWidth - text.styled->AdvanceOf(byte)) / 2;
    context.DrawText(std::string_view(&c, 1), {cell.x + std::max(0, inset), cell.y + text.ascent});
    if ((text.style & text_style::kUnderline) != 0) {
      context.DrawRect(Rect::At({cell.x, cell.y + text.ascent + 1}, {text.cellWidth, 1}));
    }
    ++text.column;
  }
}

void OplGraphics::TextCls() {
  if (screen_ == nullptr) return;
  TextWindow& text = *text_;
  if (text.bitmap != bitmaps_.Get(kDefaultWindow).get()) LayOutText();
  GraphicsContext& context = *text.context;
  context.SetDrawMode(platform::DrawMode::kPaint);
  context.SetPenStyle(platform::PenStyle::kNull);
  context.SetBrushStyle(platform::BrushStyle::kSolid);
  context.SetBrushColor(platform::kWhite);
  // Clears the area chosen with SCREEN and no more of window 1.
  context.DrawRect(Rect::At(text.origin, {text.columns * text.cellWidth, text.rows * text.cellHeight}));
  text.column = 0;
  text.row = 0;
}

void OplGraphics::TextAt(int32_t column, int32_t row) {
  if (screen_ == nullptr) return;
  TextWindow& text = *text_;
  // AT counts from 1 while the cursor counts from 0, hence the subtraction below.
  if (column < 1 || column > text.columns || row < 1 || row > text.rows) {
    Fail(error::kArgument, "AT " + std::to_string(column) + "," + std::to_string(row) + " is outside the " +
                               std::to_string(text.columns) + " x " + std::to_string(text.rows) +
                               " text window");
  }
  text.column = column - 1;
  text.row = row - 1;
}

void OplGraphics::TextScreen(int32_t columns, int32_t rows, std::optional<Point> at) {
  if (screen_ == nullptr) return;
  TextWindow& text = *text_;
  if (columns < 1 || rows < 1 || columns > text.maxColumns || rows > text.maxRows) {
    Fail(error::kArgument, "SCREEN: the text window holds at most " + std::to_string(text.maxColumns) +
                               " x " + std::to_string(text.maxRows) + " characters");
  }
  // Without a position the area is centred in whole cells: 40 columns of 80 start at cell 20.
  Point cell{(text.maxColumns - columns) / 2, (text.maxRows - rows) / 2};
  if (at) {
    // Counted from 1: with 80 columns available, 40 columns fit at 41, since 40 + 40 = 80, but not
    // at 42.
    if (at->x < 1 || at->y < 1 || at->x - 1 + columns > text.maxColumns || at->y - 1 + rows > text.maxRows) {
      Fail(error::kArgument, "SCREEN: the text window does not fit there");
    }
    cell = {at->x - 1, at->y - 1};
  }
  // Only the grid changes; what is already in the window stays on view.
  text.columns = columns;
  text.rows = rows;
  text.origin = {cell.x * text.cellWidth, cell.y * text.cellHeight};
  text.column = 0;
  text.row = 0;
}

void OplGraphics::TextFont(int32_t id, int32_t style) {
  if (style < 0 || style > 63) Fail(error::kArgument, "FONT's style takes the bits 1 to 32");
  FontFor(id, style);  // refuses an unknown font before anything changes
  if (screen_ == nullptr) return;
  text_->fontId = id;
  text_->style = style;
  // The grid has to be laid out first, so that the clearing covers the new one.
  LayOutText();
  TextCls();
}

void OplGraphics::TextStyle(int32_t style) {
  if (style < 0 || style > 63) Fail(error::kArgument, "STYLE takes the bits 1 to 32");
  if (screen_ == nullptr) return;
  text_->style = style;
  // The plain face sets the cells, so nothing is laid out again: the cursor, the SCREEN area and
  // the printed text stay.
  text_->styled = FontFor(text_->fontId, style & text_style::kBold);
}

// ---- keys and events

void OplGraphics::NoKeyboard(const char* keyword) {
  Fail(error::kNotReady,
       std::string(keyword) +
           " waits for a key, and there is no keyboard: no viewer can connect and no scripted "
           "key is left (oplrun --screen or --keys)");
}

// The next key, waiting at most `timeout`; the screen is published first when the wait would block, and
// when an event is already there once a frame has passed. Other events before the key are dropped.
std::optional<platform::Event> OplGraphics::NextKey(std::chrono::milliseconds timeout, const char* keyword) {
  platform::EventQueue* events = Events();
  if (events == nullptr) {
    // A mere poll reports no key when there is no event queue; a call that is ready to wait fails,
    // even with a time limit.
    if (timeout.count() == 0) return std::nullopt;
    NoKeyboard(keyword);
  }
  const bool forever = timeout == std::chrono::milliseconds::max();
  const auto deadline =
      forever ? std::chrono::steady_clock::time_point::max() : std::chrono::steady_clock::now() + timeout;
  bool published = false;
  for (;;) {
    std::optional<platform::Event> event = events->Take(std::chrono::milliseconds(0));
    if (!event) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return std::nullopt;
      // Published once per call, not again after each slice of waiting.
      if (!published) {
        UpdateScreen();
        published = true;
      }
      // Waits in slices, so that an endless wait notices within about a second when the last
      // source of events has gone.
      event = events->Take(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                                    std::chrono::milliseconds(kWaitSlice)));
      if (!event) {
        // With no source left no key can come: an endless wait fails, and a limited one ends early
        // instead of running out its time.
        if (events->Sources() == 0) {
          if (forever) NoKeyboard(keyword);
          return std::nullopt;
        }
        continue;
      }
    } else if (!published && screen_ != nullptr && std::chrono::steady_clock::now() - lastUpdate_ >= kFrame) {
      UpdateScreen();
      published = true;
    }
    if (event->kind == platform::EventKind::kKey) return event;
  }
}

int32_t OplGraphics::Get() {
  const std::optional<platform::Event> event = NextKey(std::chrono::milliseconds::max(), "GET");
  // Read without a test, because an endless wait either returns a key or fails.
  keyModifiers_ = event->modifiers;
  return event->code;
}

int32_t OplGraphics::Key() {
  platform::EventQueue* events = Events();
  if (events == nullptr) return 0;
  // Takes events until a key turns up, dropping the others, and never waits. With no key, the
  // modifiers of the last one stay as they were.
  while (std::optional<platform::Event> event = events->Take(std::chrono::milliseconds(0))) {
    if (event->kind != platform::EventKind::kKey) continue;
    keyModifiers_ = event->modifiers;
    return event->code;
  }
  return 0;
}

void OplGraphics::GetEvent(std::span<int32_t> out) {
  platform::EventQueue* events = Events();
  if (events == nullptr) NoKeyboard("GETEVENT32");
  // Fields that an event does not fill read as 0. The caller has to pass at least nine elements,
  // as a pointer event writes up to `out[8]`.
  std::fill(out.begin(), out.end(), 0);
  bool published = false;
  for (;;) {
    std::optional<platform::Event> event = events->Take(std::chrono::milliseconds(0));
    if (!event) {
      if (!published) {
        UpdateScreen();
        published = true;
      }
      event = events->Take(kWaitSlice);
      if (!event) {
        if (events->Sources() == 0) NoKeyboard("GETEVENT32");
        continue;
      }
    } else if (!published && std::chrono::steady_clock::now() - lastUpdate_ >= kFrame) {
      UpdateScreen();
      published = true;
    }
    out[1] = static_cast<int32_t>(event->timeStamp);
    switch (event->kind) {
      case platform::EventKind::kKey:
        out[0] = event->code;
        out[2] = event->scanCode;
        out[3] = event->modifiers;
        out[4] = event->repeats;
        return;
      case platform::EventKind::kKeyDown:
      case platform::EventKind::kKeyUp:
        // A key event puts its own code in `out[0]`, while the other kinds put one of the 0x400
        // numbers there.
        out[0] = event->kind == platform::EventKind::kKeyDown ? 0x406 : 0x407;
        out[2] = event->scanCode;
        out[3] = event->modifiers;
        return;
      case platform::EventKind::kForeground:
        out[0] = 0x401;
        return;
      case platform::EventKind::kBackground:
        out[0] = 0x402;
        return;
      case platform::EventKind::kPointer: {
        // Goes on with the outer loop and takes the next event, so a filtered drag never ends the
        // wait. The time stamp already written is overwritten by the event that does.
        if (event->action == platform::PointerAction::kDrag && (pointerFilter_ & 4) != 0) continue;
        const Point at{event->screenX, event->screenY};
        // A pressed pointer belongs to the window it went down in until it is released.
        int32_t window = pointerWindow_;
        // The window is looked up afresh on a press, when none is held, or when the held one has
        // been closed in the meantime.
        if (event->action == platform::PointerAction::kDown || window == 0 || !screen_->IsWindow(window)) {
          window = screen_->WindowAt(at);
        }
        pointerWindow_ = event->action == platform::PointerAction::kUp ? 0 : window;
        // Outside every window the id is 0 and the relative position equals the screen position.
        const Point origin = window != 0 ? screen_->Position(window) : Point{};
        out[0] = 0x408;
        out[2] = window;
        out[3] = static_cast<int32_t>(event->action);
        out[4] = event->modifiers;
        // For a window at 100 a pointer at 130 reads 30. The value may be negative when a drag
        // leaves the window it began in.
        out[5] = Clamp32(int64_t{at.x} - origin.x);
        out[6] = Clamp32(int64_t{at.y} - origin.y);
        out[7] = at.x;
        out[8] = at.y;
        return;
      }
    }
  }
}

bool OplGraphics::TestEvent() {
  platform::EventQueue* events = Events();
  if (events == nullptr) return false;
  // The drags that the pointer filter passes over would not end a GETEVENT32: they do not count.
  const bool dragsFiltered = (pointerFilter_ & 4) != 0;
  return events->PendingAfter([dragsFiltered](const platform::Event& event) {
    return dragsFiltered && event.kind == platform::EventKind::kPointer &&
           event.action == platform::PointerAction::kDrag;
  });
}

void OplGraphics::Pause(int32_t twentieths) {
  UpdateScreen();
  // With waiting switched off, timed pauses return at once, but PAUSE 0 still waits for its key.
  if (!pausesWait_ && twentieths != 0) return;
  if (twentieths > 0) {
    // The unit is 50 ms, so 20 is one second. Keys do not cut a positive pause short.
    std::this_thread::sleep_for(std::chrono::milliseconds(50) * twentieths);
    return;
  }
  platform::EventQueue* events = Events();
  if (twentieths == 0) {
    // Until a key, which stays queued for GET or KEY.
    for (;;) {
      if (events != nullptr && events->WaitFor(platform::EventKind::kKey, kWaitSlice)) return;
      if (events == nullptr || events->Sources() == 0) {
        // A last look: the key may have arrived after the wait above ran out and before its source
        // went away.
        if (events != nullptr && events->WaitFor(platform::EventKind::kKey, std::chrono::milliseconds(0)))
          return;
        NoKeyboard("PAUSE 0");
      }
    }
  }
  // Until a key or the time; with no keyboard, the time.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(50) * -int64_t{twentieths};
  // A negative pause counts the same units, so -40 lasts at most two seconds. The deadline above
  // is negated in 64 bits because the lowest int32_t has no positive counterpart.
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (events == nullptr || events->Sources() == 0) {
      if (events != nullptr && events->WaitFor(platform::EventKind::kKey, std::chrono::milliseconds(0)))
        return;
      // No key can come any more, so the rest of the time is slept through.
      std::this_thread::sleep_for(left);
      return;
    }
    if (events->WaitFor(platform::EventKind::kKey, left)) return;
  }
}

void OplGraphics::PointerFilter(int32_t filter, int32_t mask) {
  // Only the bits in `mask` change: filter 4 with mask 4 starts passing over drags, filter 0 with
  // mask 4 ends that, and the other bits stand.
  pointerFilter_ = (pointerFilter_ & ~mask) | (filter & mask);
}

// `drawables` only words the error. The palette modes 4 and 5 are reported as not supported, any
// other unknown number as a bad argument.
DisplayMode DisplayModeOf(int32_t mode, const char* drawables) {
  switch (mode) {
    case 0:
      return DisplayMode::kGray2;
    case 1:
      return DisplayMode::kGray4;
    case 2:
      return DisplayMode::kGray16;
    case 3:
      return DisplayMode::kGray256;
    case 4:
    case 5:
      Fail(error::kNotSupported, std::string("no palette ") + drawables + " (modes 4 and 5)");
    case 6:
      return DisplayMode::kColor64K;
    case 7:
      return DisplayMode::kColor16M;
    default:
      Fail(error::kArgument, "no such display mode");
  }
}

}  // namespace trailmark::oplrun
