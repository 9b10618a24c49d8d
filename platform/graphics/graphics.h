// Bitmap devices and graphics contexts: drawing into a shared bitmap with exact pixels (no antialiasing).
// The pixel rules are in docs/graphics.md; in short:
//
// - Coordinates are pixels, x to the right and y down; pixel (x, y) is the square from the point (x, y) to
//   (x + 1, y + 1). A rectangle (left, top)-(right, bottom) holds the pixels left <= x < right and
//   top <= y < bottom: its bottom-right corner is excluded. A rectangle with right <= left or
//   bottom <= top is empty and draws nothing.
// - Everything is clipped at the bitmap's edges; no coordinate, however large, reads or writes outside a
//   bitmap.
// - A line from P to Q sets the pixels of the straight path from P to Q, P included and Q excluded, one
//   pixel per column (per row where the line is steeper than 45 degrees), rounding to the nearer pixel and
//   halves towards Q. A w x h pen turns each of those pixels (x, y) into the block of w columns from
//   x - w/2 and h rows from y - h/2 (integer halves): a 2 x 2 pen at (x, y) covers the rectangle
//   (x - 1, y - 1)-(x + 1, y + 1).
// - Outlines of rectangles and ellipses lie inside their rectangle: a w x h pen covers w columns at the left
//   and right and h rows at the top and bottom. The brush fills what the outline encloses.
// - An ellipse covers the pixels whose centres lie inside the ellipse inscribed in its rectangle, and its
//   middle row(s) and column(s) from side to side, so that it touches all four sides. Its pen covers the
//   pixels that have a pixel outside the ellipse within a pen's width to the left or right or a pen's height
//   above or below; a 4 x 4 ellipse with a 1 x 1 pen is the 4 x 4 square without its corners, its inner
//   2 x 2 pixels the brush's.
// - Text is drawn in the pen colour with the left end of its baseline at the given point: the glyphs' ink
//   above the baseline ends in row y - 1 and descenders reach down into rows y, y + 1, ...
//
// Lines, rectangles, ellipses and copies are the layer's own exact integer rasterisation, written straight
// into the bitmap's pixels (Cairo's rasteriser without antialiasing is not symmetric: the left and right
// halves of its outlines differ); text goes through Cairo and FreeType. State reaches Cairo only when it
// changes. A context reserves its buffers when it is made (the glyphs of a 256-character text, a column for
// each pixel of the bitmap's width, the rows of an ellipse up to 64 pixels high), so drawing allocates
// nothing; only a longer text grows the glyph buffer, once, and a scaled copy of a bitmap onto itself copies
// its source.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"

namespace trailmark::platform {

enum class PenStyle : uint8_t { kNull, kSolid };
enum class BrushStyle : uint8_t { kNull, kSolid };
// How lines, rectangles and ellipses meet the pixels: in the pen's and brush's colours, or inverting every
// pixel they cover (each bit of the stored pixel flipped; a pixel covered twice, as where the runs of a line
// with a pen wider than 1 overlap, is inverted twice).
enum class DrawMode : uint8_t { kPaint, kInvert };
// How a copied pixel s meets the pixel d under it, for sources drawn dark on light (black is ink):
// kReplace d = s; kSet d = d AND s (ink darkens); kClear d = d OR NOT s (ink clears to white); kInvert
// d = NOT (d XOR s) (ink inverts, white leaves d alone). Per colour component, then stored as the target's
// mode stores colours.
enum class CopyMode : uint8_t { kSet = 0, kClear = 1, kInvert = 2, kReplace = 3 };

class GraphicsContext;

// A device that draws into one bitmap, keeping its share of the bitmap alive.
class BitmapDevice {
 public:
  // Fonts come from `fonts`, which must outlive the device and the fonts it finds.
  explicit BitmapDevice(std::shared_ptr<Bitmap> bitmap, FontServer& fonts = FontServer::System());

  const std::shared_ptr<Bitmap>& Target() const noexcept { return bitmap_; }
  Size SizeInPixels() const noexcept { return {bitmap_->Width(), bitmap_->Height()}; }

  // A new context drawing into the device's bitmap, in the default state (see GraphicsContext).
  std::unique_ptr<GraphicsContext> CreateContext() const;

  // The nearest font to `spec` (platform/graphics/font.h). Leaves with -1 when no font can be loaded at all.
  std::shared_ptr<const Font> FindNearestFont(const FontSpec& spec) const;
  // Gives the device's share of `font` back; `font` is empty afterwards.
  void ReleaseFont(std::shared_ptr<const Font>& font) const noexcept { font.reset(); }

 private:
  std::shared_ptr<Bitmap> bitmap_;
  FontServer* fonts_;
};

// Drawing state and operations on one bitmap. A new context has a solid black 1 x 1 pen, a null white brush,
// no font and its current position at (0, 0). Colours are kept as the bitmap's mode stores them
// (StoredColour).
class GraphicsContext {
 public:
  static constexpr int32_t kMaxPenSide = 255;

  explicit GraphicsContext(std::shared_ptr<Bitmap> bitmap);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  const Bitmap& Target() const noexcept { return *bitmap_; }

  void SetPenColor(Rgb colour) noexcept;
  // Sides below 1 count as 1, above kMaxPenSide as kMaxPenSide.
  void SetPenSize(Size size) noexcept;
  void SetPenStyle(PenStyle style) noexcept { penStyle_ = style; }
  void SetBrushColor(Rgb colour) noexcept;
  void SetBrushStyle(BrushStyle style) noexcept { brushStyle_ = style; }
  void SetDrawMode(DrawMode mode) noexcept { drawMode_ = mode; }
  DrawMode DrawModeInUse() const noexcept { return drawMode_; }
  Rgb PenColor() const noexcept { return penColour_; }
  Size PenSize() const noexcept { return penSize_; }
  PenStyle PenStyleInUse() const noexcept { return penStyle_; }
  Rgb BrushColor() const noexcept { return brushColour_; }
  BrushStyle BrushStyleInUse() const noexcept { return brushStyle_; }

  // Lines with the current position: DrawLineTo draws from it to `point` (with a null pen it only moves).
  void MoveTo(Point point) noexcept { position_ = point; }
  void DrawLineTo(Point point) noexcept;
  Point CurrentPosition() const noexcept { return position_; }

  // Outlined with the pen, filled with the brush (see above). An ellipse wider or higher than
  // kMaxEllipseSide is not drawn.
  static constexpr int64_t kMaxEllipseSide = int64_t{1} << 30;
  void DrawRect(const Rect& rect) noexcept;
  void DrawEllipse(const Rect& rect) noexcept;

  // Copies `sourceRect` of `source` unscaled with its top-left at `at`. Only source pixels inside `source`
  // are copied; a copy onto itself behaves as if the source were copied first.
  void BitBlt(Point at, const Bitmap& source, const Rect& sourceRect) noexcept;
  void BitBlt(Point at, const Bitmap& source) noexcept;
  // The same with the source's pixels combined with the target's (CopyMode above).
  void BitBlt(Point at, const Bitmap& source, const Rect& sourceRect, CopyMode mode) noexcept;
  // Draws `sourceRect` of `source` scaled into `targetRect` with nearest-neighbour sampling: target pixel
  // (x, y) takes source pixel (sourceRect.left + floor((2 (x - targetRect.left) + 1) sw / (2 tw)), likewise
  // for y), sw and tw being the widths of the two rectangles. Target pixels whose source pixel lies outside
  // `source` are left as they are. Leaves with -4 only when copying a bitmap onto itself finds no memory.
  void DrawBitmap(const Rect& targetRect, const Bitmap& source, const Rect& sourceRect);
  void DrawBitmap(const Rect& targetRect, const Bitmap& source);

  // Text in the pen colour (nothing with a null pen) in the font in use, with the left end of its baseline at
  // `baselineLeft`. Leaves with -18 (not ready) when no font is in use.
  void UseFont(std::shared_ptr<const Font> font);
  void DiscardFont() noexcept { font_.reset(); }
  const Font* FontInUse() const noexcept { return font_.get(); }
  void DrawText(std::string_view text, Point baselineLeft);
  // The rectangle that DrawText of `text` at `baselineLeft` may touch: from the ascent above the baseline to
  // the descent below, the text's advance wide, with a margin for ink beyond the advances.
  static Rect TextBounds(const Font& font, std::string_view text, Point baselineLeft) noexcept;

 private:
  void FillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t pixel) noexcept;
  void SetCairoColour(Rgb colour) noexcept;
  void BeginPixels() noexcept;
  void EndPixels(int64_t left, int64_t top, int64_t right, int64_t bottom) noexcept;

  // The spans of one row of an ellipse, as offsets from its rectangle's left: the whole row and the brush's
  // part.
  struct EllipseRow {
    int32_t left, right, innerLeft, innerRight;
  };
  void ShapeEllipse(int64_t width, int64_t height) noexcept;

  std::shared_ptr<Bitmap> bitmap_;
  unsigned char* pixels_;  // the bitmap's pixels, which stay where they are for the bitmap's life
  int stride_;
  int bytesPerPixel_;
  cairo_t* cairo_;
  Rgb penColour_ = kBlack;
  Rgb brushColour_ = kWhite;
  uint32_t penPixel_ = 0;
  uint32_t brushPixel_ = 0;
  Size penSize_{1, 1};
  PenStyle penStyle_ = PenStyle::kSolid;
  BrushStyle brushStyle_ = BrushStyle::kNull;
  DrawMode drawMode_ = DrawMode::kPaint;
  Point position_;
  std::shared_ptr<const Font> font_;
  // What Cairo has been told last, so that it is told again only on a change.
  uint32_t cairoColour_ = 0xFFFFFFFFu;  // none yet
  // Reused between calls: the rows of the last small ellipse's shape (markers have one size), the columns of
  // a scaled copy and the glyphs of a text.
  static constexpr int64_t kShapedRows = 64;
  std::vector<EllipseRow> ellipseRows_;
  int64_t shapedWidth_ = -1, shapedHeight_ = -1;
  Size shapedPen_;
  std::vector<int32_t> columns_;
  std::vector<cairo_glyph_t> glyphs_;
};

}  // namespace trailmark::platform
