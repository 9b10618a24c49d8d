#include "platform/graphics/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "frame/leave.h"
#include "platform/graphics/pixels.h"

namespace trailmark::platform {

namespace {

using pixels::Raster;

// Whether every pixel value of a bitmap in `source` mode is stored unchanged in a bitmap in `target` mode.
bool CopiesUnchanged(DisplayMode target, DisplayMode source) noexcept {
  if (target == source) return true;
  if (target == DisplayMode::kColor16M) return source != DisplayMode::kColor64K;
  // The gray levels of each gray mode are levels of every finer one (85 = 5 x 17, 17 = 17 x 1).
  return IsGray(target) && IsGray(source) && source < target;
}

uint32_t Convert(DisplayMode target, DisplayMode source, uint32_t pixel) noexcept {
  return pixels::Pack(target, StoredColour(target, pixels::Unpack(source, pixel)));
}

// The steps of a nearest-neighbour mapping from `targetCount` pixels onto `sourceCount` pixels: the source
// index of target index i is floor((2 i + 1) sourceCount / (2 targetCount)), advanced one target pixel at a
// time.
class SampleSteps {
 public:
  SampleSteps(int64_t first, int64_t sourceCount, int64_t targetCount) noexcept
      : denominator_(2 * targetCount), step_(2 * sourceCount) {
    const __int128 numerator = static_cast<__int128>(2 * first + 1) * sourceCount;
    quotient_ = static_cast<int64_t>(numerator / denominator_);
    remainder_ = static_cast<int64_t>(numerator % denominator_);
    stepQuotient_ = step_ / denominator_;
    stepRemainder_ = step_ % denominator_;
  }
  int64_t Index() const noexcept { return quotient_; }
  void Next() noexcept {
    quotient_ += stepQuotient_;
    remainder_ += stepRemainder_;
    if (remainder_ >= denominator_) {
      remainder_ -= denominator_;
      ++quotient_;
    }
  }

 private:
  int64_t denominator_;
  int64_t step_;
  int64_t quotient_;
  int64_t remainder_;
  int64_t stepQuotient_;
  int64_t stepRemainder_;
};

// The largest u >= 0 of the parity of `parity` with u^2 h^2 + v^2 w^2 < w^2 h^2, or -1: the half-width, in
// half pixels from the centre, of the ellipse inscribed in a w x h rectangle on the row at v half pixels
// from the centre. Exact in integers (w, h <= 2^30, so every product fits 128 bits).
int64_t EllipseHalfWidth(int64_t v, int64_t w, int64_t h, int64_t parity) noexcept {
  if (std::abs(v) >= h) return -1;
  const __int128 limit =
      static_cast<__int128>(w) * w * (static_cast<__int128>(h) * h - static_cast<__int128>(v) * v);
  const auto inside = [&](int64_t u) { return static_cast<__int128>(u) * u * h * h < limit; };
  const double estimate = static_cast<double>(w) *
                          std::sqrt(static_cast<double>(h - v) * static_cast<double>(h + v)) /
                          static_cast<double>(h);
  int64_t u = static_cast<int64_t>(estimate);
  if ((u & 1) != parity) ++u;
  while (inside(u + 2)) u += 2;
  while (u >= 0 && !inside(u)) u -= 2;
  return u < 0 ? -1 : u;
}

}  // namespace

BitmapDevice::BitmapDevice(std::shared_ptr<Bitmap> bitmap, FontServer& fonts)
    : bitmap_(std::move(bitmap)), fonts_(&fonts) {
  if (!bitmap_) LeaveWith(error::kArgument);
}

std::unique_ptr<GraphicsContext> BitmapDevice::CreateContext() const {
  return std::make_unique<GraphicsContext>(bitmap_);
}

std::shared_ptr<const Font> BitmapDevice::FindNearestFont(const FontSpec& spec) const {
  return fonts_->FindNearest(spec);
}

GraphicsContext::GraphicsContext(std::shared_ptr<Bitmap> bitmap)
    : bitmap_(std::move(bitmap)), pixels_(nullptr), stride_(0), bytesPerPixel_(4), cairo_(nullptr) {
  if (!bitmap_) LeaveWith(error::kArgument);
  const Raster raster = Raster::Of(*bitmap_);
  pixels_ = raster.data;
  stride_ = raster.stride;
  bytesPerPixel_ = raster.bytesPerPixel;
  cairo_ = cairo_create(bitmap_->Surface());
  if (cairo_status(cairo_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cairo_);
    LeaveWith(error::kNoMemory);
  }
  cairo_set_antialias(cairo_, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cairo_, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_BUTT);
  SetPenColor(kBlack);
  SetBrushColor(kWhite);
  try {
    columns_.reserve(static_cast<std::size_t>(bitmap_->Width()));
    ellipseRows_.reserve(kShapedRows);
    glyphs_.reserve(256);
  } catch (...) {
    cairo_destroy(cairo_);
    throw;
  }
}

GraphicsContext::~GraphicsContext() {
  cairo_destroy(cairo_);
}

void GraphicsContext::SetPenColor(Rgb colour) noexcept {
  penColour_ = StoredColour(bitmap_->Mode(), colour);
  penPixel_ = pixels::Pack(bitmap_->Mode(), penColour_);
}

void GraphicsContext::SetBrushColor(Rgb colour) noexcept {
  brushColour_ = StoredColour(bitmap_->Mode(), colour);
  brushPixel_ = pixels::Pack(bitmap_->Mode(), brushColour_);
}

void GraphicsContext::SetPenSize(Size size) noexcept {
  penSize_ = {std::clamp(size.width, 1, kMaxPenSide), std::clamp(size.height, 1, kMaxPenSide)};
}

void GraphicsContext::SetCairoColour(Rgb colour) noexcept {
  if (colour.Packed() == cairoColour_) return;
  cairoColour_ = colour.Packed();
  cairo_set_source_rgb(cairo_, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
}

void GraphicsContext::BeginPixels() noexcept {
  cairo_surface_flush(bitmap_->Surface());
}

void GraphicsContext::EndPixels(int64_t left, int64_t top, int64_t right, int64_t bottom) noexcept {
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, bitmap_->Width());
  bottom = std::min<int64_t>(bottom, bitmap_->Height());
  if (right <= left || bottom <= top) return;
  cairo_surface_mark_dirty_rectangle(bitmap_->Surface(), static_cast<int>(left), static_cast<int>(top),
                                     static_cast<int>(right - left), static_cast<int>(bottom - top));
  bitmap_->NoteChanged(Rect{static_cast<int32_t>(left), static_cast<int32_t>(top),
                            static_cast<int32_t>(right), static_cast<int32_t>(bottom)});
}

void GraphicsContext::FillRect(int64_t left, int64_t top, int64_t right, int64_t bottom,
                               uint32_t pixel) noexcept {
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, bitmap_->Width());
  bottom = std::min<int64_t>(bottom, bitmap_->Height());
  if (right <= left || bottom <= top) return;
  const auto count = static_cast<std::size_t>(right - left);
  if (drawMode_ == DrawMode::kInvert) {
    for (int64_t y = top; y < bottom; ++y) {
      unsigned char* row = pixels_ + y * stride_ + left * bytesPerPixel_;
      if (bytesPerPixel_ == 2) {
        auto* pixels = reinterpret_cast<uint16_t*>(row);
        for (std::size_t i = 0; i < count; ++i) pixels[i] = static_cast<uint16_t>(pixels[i] ^ 0xFFFFu);
      } else {
        auto* pixels = reinterpret_cast<uint32_t*>(row);
        for (std::size_t i = 0; i < count; ++i) pixels[i] ^= 0xFFFFFFu;
      }
    }
    return;
  }
  for (int64_t y = top; y < bottom; ++y) {
    unsigned char* row = pixels_ + y * stride_ + left * bytesPerPixel_;
    if (bytesPerPixel_ == 2) {
      std::fill_n(reinterpret_cast<uint16_t*>(row), count, static_cast<uint16_t>(pixel));
    } else {
      std::fill_n(reinterpret_cast<uint32_t*>(row), count, pixel);
    }
  }
}

void GraphicsContext::DrawLineTo(Point point) noexcept {
  const Point from = position_;
  position_ = point;
  if (penStyle_ == PenStyle::kNull) return;
  const bool xMajor = std::abs(int64_t{point.x} - from.x) >= std::abs(int64_t{point.y} - from.y);
  // The path in major and minor coordinates: pixel i (0 <= i < n) is at major m0 + sm i and minor
  // n0 + sn floor((2 i dn + n) / (2 n)).
  const int64_t m0 = xMajor ? from.x : from.y, n0 = xMajor ? from.y : from.x;
  const int64_t m1 = xMajor ? point.x : point.y, n1 = xMajor ? point.y : point.x;
  const int64_t n = std::abs(m1 - m0), dn = std::abs(n1 - n0);
  if (n == 0) return;
  const int64_t sm = m1 >= m0 ? 1 : -1, sn = n1 >= n0 ? 1 : -1;

  // A pixel of the path matters when its pen block touches the bitmap.
  const int64_t penMajor = xMajor ? penSize_.width : penSize_.height;
  const int64_t penMinor = xMajor ? penSize_.height : penSize_.width;
  const int64_t sideMajor = xMajor ? bitmap_->Width() : bitmap_->Height();
  const int64_t sideMinor = xMajor ? bitmap_->Height() : bitmap_->Width();
  const int64_t halfMajor = penMajor / 2, halfMinor = penMinor / 2;
  const int64_t majorLow = halfMajor - penMajor + 1, majorHigh = sideMajor - 1 + halfMajor;
  const int64_t minorLow = halfMinor - penMinor + 1, minorHigh = sideMinor - 1 + halfMinor;

  int64_t first = 0, last = n - 1;
  const bool inside = m0 >= majorLow && m0 <= majorHigh && m1 >= majorLow && m1 <= majorHigh &&
                      n0 >= minorLow && n0 <= minorHigh && n1 >= minorLow && n1 <= minorHigh;
  if (!inside) {
    // The pixels whose major coordinate is in range form one run of i, and so do those whose minor one is.
    const int64_t low = sm > 0 ? majorLow - m0 : m0 - majorHigh;
    const int64_t high = sm > 0 ? majorHigh - m0 : m0 - majorLow;
    first = std::max(first, low);
    last = std::min(last, high);
    if (first > last) return;
    const auto offsetAt = [&](int64_t i) {
      return static_cast<int64_t>((static_cast<__int128>(2 * i) * dn + n) / (2 * n));
    };
    const int64_t offsetLow = sn > 0 ? minorLow - n0 : n0 - minorHigh;
    const int64_t offsetHigh = sn > 0 ? minorHigh - n0 : n0 - minorLow;
    // The first i whose offset reaches offsetLow and the last whose offset stays within offsetHigh.
    int64_t lo = first, hi = last + 1;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (offsetAt(mid) >= offsetLow) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    first = lo;
    lo = first - 1;
    hi = last;
    while (lo < hi) {
      const int64_t mid = hi - (hi - lo) / 2;
      if (offsetAt(mid) <= offsetHigh) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    last = lo;
    if (first > last) return;
  }

  // Step along the path, filling one pen-sized rectangle for each run of pixels on the same minor line.
  const int64_t twiceN = 2 * n;
  const __int128 start = static_cast<__int128>(2 * first) * dn + n;
  int64_t offset = static_cast<int64_t>(start / twiceN);
  int64_t remainder = static_cast<int64_t>(start % twiceN);
  BeginPixels();
  int64_t boundsLow = INT64_MAX, boundsHigh = INT64_MIN, boundsMinorLow = INT64_MAX,
          boundsMinorHigh = INT64_MIN;
  const auto fillRun = [&](int64_t runStart, int64_t runEnd, int64_t minor) {
    const int64_t majorFrom = std::min(runStart, runEnd) - halfMajor;
    const int64_t majorTo = std::max(runStart, runEnd) - halfMajor + penMajor;
    const int64_t minorFrom = minor - halfMinor, minorTo = minor - halfMinor + penMinor;
    if (xMajor) {
      FillRect(majorFrom, minorFrom, majorTo, minorTo, penPixel_);
    } else {
      FillRect(minorFrom, majorFrom, minorTo, majorTo, penPixel_);
    }
    boundsLow = std::min(boundsLow, majorFrom);
    boundsHigh = std::max(boundsHigh, majorTo);
    boundsMinorLow = std::min(boundsMinorLow, minorFrom);
    boundsMinorHigh = std::max(boundsMinorHigh, minorTo);
  };
  int64_t runStart = m0 + sm * first;
  int64_t runMinor = n0 + sn * offset;
  int64_t major = runStart;
  for (int64_t i = first; i < last; ++i) {
    remainder += 2 * dn;
    int64_t nextMinor = runMinor;
    if (remainder >= twiceN) {
      remainder -= twiceN;
      ++offset;
      nextMinor = n0 + sn * offset;
    }
    const int64_t nextMajor = major + sm;
    if (nextMinor != runMinor) {
      fillRun(runStart, major, runMinor);
      runStart = nextMajor;
      runMinor = nextMinor;
    }
    major = nextMajor;
  }
  fillRun(runStart, major, runMinor);
  if (xMajor) {
    EndPixels(boundsLow, boundsMinorLow, boundsHigh, boundsMinorHigh);
  } else {
    EndPixels(boundsMinorLow, boundsLow, boundsMinorHigh, boundsHigh);
  }
}

void GraphicsContext::DrawRect(const Rect& rect) noexcept {
  if (rect.IsEmpty()) return;
  const bool pen = penStyle_ == PenStyle::kSolid, brush = brushStyle_ == BrushStyle::kSolid;
  if (!pen && !brush) return;
  const int64_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
  BeginPixels();
  if (!pen) {
    FillRect(left, top, right, bottom, brushPixel_);
  } else {
    const int64_t penWidth = std::min<int64_t>(penSize_.width, rect.Width());
    const int64_t penHeight = std::min<int64_t>(penSize_.height, rect.Height());
    const int64_t innerTop = top + penHeight, innerBottom = std::max(innerTop, bottom - penHeight);
    if (brush) FillRect(left + penWidth, innerTop, right - penWidth, innerBottom, brushPixel_);
    FillRect(left, top, right, innerTop, penPixel_);
    FillRect(left, innerBottom, right, bottom, penPixel_);
    FillRect(left, innerTop, left + penWidth, innerBottom, penPixel_);
    FillRect(std::max(left + penWidth, right - penWidth), innerTop, right, innerBottom, penPixel_);
  }
  EndPixels(left, top, right, bottom);
}

namespace {

// The shape of an ellipse in a width x height rectangle with a pen of penWidth x penHeight, one row at a
// time. In half pixels from the centre, pixel (x, y) lies at u = 2 x + 1 - (left + right) and
// v = 2 y + 1 - (top + bottom); u is odd for an even width and even for an odd one.
class EllipseShape {
 public:
  EllipseShape(int64_t width, int64_t height, int64_t penWidth, int64_t penHeight) noexcept
      : width_(width), height_(height), penX_(2 * penWidth), penY_(2 * penHeight), parity_((width + 1) & 1) {}

  // Row `row` (0 at the rectangle's top) as offsets from the rectangle's left, right ends excluded; the
  // brush's part is empty (innerLeft >= innerRight) where the pen covers the whole row.
  void Row(int64_t row, int64_t& left, int64_t& right, int64_t& innerLeft,
           int64_t& innerRight) const noexcept {
    const int64_t v = 2 * row + 1 - height_;
    const int64_t outer = HalfWidth(v);
    left = (width_ - 1 - outer) / 2;
    right = (width_ - 1 + outer) / 2 + 1;
    // The brush's part: the pixels a pen's width from the sides and a pen's height from the top and bottom
    // still inside (the shape's rows and columns are each one run, so the four ends of that cross decide).
    const int64_t inner = std::min({outer - penX_, HalfWidth(v - penY_), HalfWidth(v + penY_)});
    innerLeft = inner < 0 ? 0 : (width_ - 1 - inner) / 2;
    innerRight = inner < 0 ? 0 : (width_ - 1 + inner) / 2 + 1;
  }

 private:
  // The half-width on row v: the inscribed ellipse, its middle row(s) across the whole width and its middle
  // column(s) down the whole height, so that it touches every side; -1 outside the rectangle.
  int64_t HalfWidth(int64_t v) const noexcept {
    if (std::abs(v) >= height_) return -1;
    if (std::abs(v) <= 1) return width_ - 1;
    return std::max(EllipseHalfWidth(v, width_, height_, parity_), parity_);
  }

  int64_t width_, height_, penX_, penY_, parity_;
};

}  // namespace

void GraphicsContext::ShapeEllipse(int64_t width, int64_t height) noexcept {
  if (width == shapedWidth_ && height == shapedHeight_ && penSize_ == shapedPen_) return;
  const EllipseShape shape(width, height, penSize_.width, penSize_.height);
  ellipseRows_.resize(static_cast<std::size_t>(height));  // within the capacity reserved at construction
  for (int64_t row = 0; row < height; ++row) {
    int64_t left, right, innerLeft, innerRight;
    shape.Row(row, left, right, innerLeft, innerRight);
    ellipseRows_[row] = {static_cast<int32_t>(left), static_cast<int32_t>(right),
                         static_cast<int32_t>(innerLeft), static_cast<int32_t>(innerRight)};
  }
  shapedWidth_ = width;
  shapedHeight_ = height;
  shapedPen_ = penSize_;
}

void GraphicsContext::DrawEllipse(const Rect& rect) noexcept {
  if (rect.IsEmpty()) return;
  const bool pen = penStyle_ == PenStyle::kSolid, brush = brushStyle_ == BrushStyle::kSolid;
  if (!pen && !brush) return;
  const int64_t width = rect.Width(), height = rect.Height();
  if (width > kMaxEllipseSide || height > kMaxEllipseSide) return;
  const int64_t firstRow = std::max<int64_t>(rect.top, 0);
  const int64_t endRow = std::min<int64_t>(rect.bottom, bitmap_->Height());
  if (endRow <= firstRow || rect.right <= 0 || rect.left >= bitmap_->Width()) return;
  // Small ellipses keep their shape: a track's markers are all one size.
  const bool shaped = height <= kShapedRows;
  if (shaped) ShapeEllipse(width, height);
  const EllipseShape shape(width, height, penSize_.width, penSize_.height);  // for larger ones, row by row
  BeginPixels();
  for (int64_t y = firstRow; y < endRow; ++y) {
    int64_t left, right, innerLeft, innerRight;
    if (shaped) {
      const EllipseRow& row = ellipseRows_[y - rect.top];
      left = row.left, right = row.right, innerLeft = row.innerLeft, innerRight = row.innerRight;
    } else {
      shape.Row(y - rect.top, left, right, innerLeft, innerRight);
    }
    left += rect.left, right += rect.left, innerLeft += rect.left, innerRight += rect.left;
    if (!pen) {
      FillRect(left, y, right, y + 1, brushPixel_);
    } else if (innerLeft >= innerRight) {
      FillRect(left, y, right, y + 1, penPixel_);
    } else {
      FillRect(left, y, innerLeft, y + 1, penPixel_);
      if (brush) FillRect(innerLeft, y, innerRight, y + 1, brushPixel_);
      FillRect(innerRight, y, right, y + 1, penPixel_);
    }
  }
  EndPixels(rect.left, firstRow, rect.right, endRow);
}

namespace {

// The pixels a copy of `sourceRect` of `source` to `at` reaches in `target`: the part of the source rectangle
// inside the source, then the part of its image inside the target; nothing when that is empty.
struct CopyArea {
  int left, top, right, bottom;  // in the target
  int fromX, fromY;              // the source pixel copied to (left, top)
};
std::optional<CopyArea> ClipCopy(Point at, const Bitmap& source, const Rect& sourceRect, const Bitmap& target) {
  const int64_t sourceLeft = std::max<int64_t>(sourceRect.left, 0);
  const int64_t sourceTop = std::max<int64_t>(sourceRect.top, 0);
  const int64_t sourceRight = std::min<int64_t>(sourceRect.right, source.Width());
  const int64_t sourceBottom = std::min<int64_t>(sourceRect.bottom, source.Height());
  if (sourceRight <= sourceLeft || sourceBottom <= sourceTop) return std::nullopt;
  const int64_t imageLeft = int64_t{at.x} + (sourceLeft - sourceRect.left);
  const int64_t imageTop = int64_t{at.y} + (sourceTop - sourceRect.top);
  const int64_t left = std::max<int64_t>(imageLeft, 0), top = std::max<int64_t>(imageTop, 0);
  const int64_t right = std::min<int64_t>(imageLeft + (sourceRight - sourceLeft), target.Width());
  const int64_t bottom = std::min<int64_t>(imageTop + (sourceBottom - sourceTop), target.Height());
  if (right <= left || bottom <= top) return std::nullopt;
  return CopyArea{static_cast<int>(left),  static_cast<int>(top),
                  static_cast<int>(right), static_cast<int>(bottom),
                  static_cast<int>(sourceLeft + (left - imageLeft)),
                  static_cast<int>(sourceTop + (top - imageTop))};
}

}  // namespace

void GraphicsContext::BitBlt(Point at, const Bitmap& source) noexcept {
  BitBlt(at, source, Rect{0, 0, source.Width(), source.Height()});
}

void GraphicsContext::BitBlt(Point at, const Bitmap& source, const Rect& sourceRect) noexcept {
  const std::optional<CopyArea> area = ClipCopy(at, source, sourceRect, *bitmap_);
  if (!area) return;
  const auto [left, top, right, bottom, fromX, fromY] = *area;
  const int width = right - left, height = bottom - top, toX = left, toY = top;

  cairo_surface_flush(source.Surface());
  BeginPixels();
  const Raster from = Raster::Of(source), to = Raster::Of(*bitmap_);
  if (CopiesUnchanged(to.mode, from.mode) && from.bytesPerPixel == to.bytesPerPixel) {
    // memmove and the row order keep a copy within one bitmap right where source and target overlap.
    const auto bytes = static_cast<std::size_t>(width) * to.bytesPerPixel;
    if (toY > fromY) {
      for (int row = height - 1; row >= 0; --row) {
        std::memmove(to.At(toX, toY + row), from.At(fromX, fromY + row), bytes);
      }
    } else {
      for (int row = 0; row < height; ++row) {
        std::memmove(to.At(toX, toY + row), from.At(fromX, fromY + row), bytes);
      }
    }
  } else {
    // Different bitmaps here: one bitmap has one mode.
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        to.Write(toX + column, toY + row,
                 Convert(to.mode, from.mode, from.Read(fromX + column, fromY + row)));
      }
    }
  }
  EndPixels(left, top, right, bottom);
}

void GraphicsContext::BitBlt(Point at, const Bitmap& source, const Rect& sourceRect, CopyMode mode) noexcept {
  if (mode == CopyMode::kReplace) {
    BitBlt(at, source, sourceRect);
    return;
  }
  const std::optional<CopyArea> area = ClipCopy(at, source, sourceRect, *bitmap_);
  if (!area) return;
  const auto [left, top, right, bottom, fromX, fromY] = *area;
  const int width = right - left, height = bottom - top, toX = left, toY = top;
  cairo_surface_flush(source.Surface());
  BeginPixels();
  const Raster from = Raster::Of(source), to = Raster::Of(*bitmap_);
  const bool self = &source == bitmap_.get();
  // Onto itself, rows and columns are visited so that every source pixel is read before it is written.
  const bool upwards = self && toY > fromY, leftwards = self && toY == fromY && toX > fromX;
  for (int step = 0; step < height; ++step) {
    const int row = upwards ? height - 1 - step : step;
    for (int column = 0; column < width; ++column) {
      const int x = leftwards ? width - 1 - column : column;
      const uint32_t s = pixels::Unpack(from.mode, from.Read(fromX + x, fromY + row)).Packed();
      const uint32_t d = pixels::Unpack(to.mode, to.Read(toX + x, toY + row)).Packed();
      uint32_t combined = d;
      switch (mode) {
        case CopyMode::kSet:
          combined = d & s;
          break;
        case CopyMode::kClear:
          combined = (d | ~s) & 0xFFFFFFu;
          break;
        case CopyMode::kInvert:
          combined = ~(d ^ s) & 0xFFFFFFu;
          break;
        case CopyMode::kReplace:
          combined = s;
          break;
      }
      to.Write(toX + x, toY + row, pixels::Pack(to.mode, StoredColour(to.mode, Rgb::FromPacked(combined))));
    }
  }
  EndPixels(left, top, right, bottom);
}

void GraphicsContext::DrawBitmap(const Rect& targetRect, const Bitmap& source) {
  DrawBitmap(targetRect, source, Rect{0, 0, source.Width(), source.Height()});
}

void GraphicsContext::DrawBitmap(const Rect& targetRect, const Bitmap& source, const Rect& sourceRect) {
  if (targetRect.IsEmpty() || sourceRect.IsEmpty()) return;
  if (&source == bitmap_.get()) {
    // Sample a copy of the part of the source inside the bitmap, at the same place relative to sourceRect.
    const int32_t left = std::max(sourceRect.left, 0), top = std::max(sourceRect.top, 0);
    const int32_t right = std::min(sourceRect.right, source.Width());
    const int32_t bottom = std::min(sourceRect.bottom, source.Height());
    if (right <= left || bottom <= top) return;
    const std::shared_ptr<Bitmap> copy = Bitmap::Create(right - left, bottom - top, source.Mode());
    GraphicsContext(copy).BitBlt({0, 0}, source, Rect{left, top, right, bottom});
    DrawBitmap(targetRect, *copy,
               Rect{static_cast<int32_t>(int64_t{sourceRect.left} - left),
                    static_cast<int32_t>(int64_t{sourceRect.top} - top),
                    static_cast<int32_t>(int64_t{sourceRect.right} - left),
                    static_cast<int32_t>(int64_t{sourceRect.bottom} - top)});
    return;
  }
  const int64_t left = std::max<int64_t>(targetRect.left, 0), top = std::max<int64_t>(targetRect.top, 0);
  const int64_t right = std::min<int64_t>(targetRect.right, bitmap_->Width());
  const int64_t bottom = std::min<int64_t>(targetRect.bottom, bitmap_->Height());
  if (right <= left || bottom <= top) return;

  // The source column of every visible target column, -1 where it falls outside the source.
  columns_.resize(static_cast<std::size_t>(right - left));
  SampleSteps column(left - targetRect.left, sourceRect.Width(), targetRect.Width());
  for (int32_t& sourceX : columns_) {
    const int64_t x = sourceRect.left + column.Index();
    sourceX = x >= 0 && x < source.Width() ? static_cast<int32_t>(x) : -1;
    column.Next();
  }
  cairo_surface_flush(source.Surface());
  BeginPixels();
  const Raster from = Raster::Of(source), to = Raster::Of(*bitmap_);
  const bool unchanged = CopiesUnchanged(to.mode, from.mode) && from.bytesPerPixel == to.bytesPerPixel;
  SampleSteps row(top - targetRect.top, sourceRect.Height(), targetRect.Height());
  for (auto y = static_cast<int>(top); y < bottom; ++y, row.Next()) {
    const int64_t sourceY = sourceRect.top + row.Index();
    if (sourceY < 0 || sourceY >= source.Height()) continue;
    const auto fromY = static_cast<int>(sourceY);
    auto x = static_cast<int>(left);
    for (const int32_t sourceX : columns_) {
      if (sourceX >= 0) {
        const uint32_t pixel = from.Read(sourceX, fromY);
        to.Write(x, y, unchanged ? pixel : Convert(to.mode, from.mode, pixel));
      }
      ++x;
    }
  }
  EndPixels(left, top, right, bottom);
}

void GraphicsContext::UseFont(std::shared_ptr<const Font> font) {
  font_ = std::move(font);
  if (font_) cairo_set_scaled_font(cairo_, font_->ScaledFont());
}

void GraphicsContext::DrawText(std::string_view text, Point baselineLeft) {
  if (!font_) LeaveWith(error::kNotReady);
  if (penStyle_ == PenStyle::kNull || text.empty()) return;
  const Font& font = *font_;
  // Only glyphs near the bitmap go to Cairo, which keeps every position inside its fixed-point range; ink
  // reaches at most a few ems beyond a glyph's advance.
  const int64_t margin = 4 * int64_t{font.SizeInPixels()};
  const int64_t y = baselineLeft.y;
  if (y + font.DescentInPixels() + margin < 0 || y - font.HeightInPixels() - margin >= bitmap_->Height()) {
    return;
  }
  const int64_t width = bitmap_->Width();
  glyphs_.clear();
  int64_t x = baselineLeft.x;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const int64_t advance = font.AdvanceOf(byte);
    if (x + advance + margin > 0) {
      if (x - margin >= width) break;
      glyphs_.push_back({font.GlyphOf(byte), static_cast<double>(x), static_cast<double>(y)});
    }
    x += advance;
  }
  if (glyphs_.empty()) return;
  SetCairoColour(penColour_);
  cairo_show_glyphs(cairo_, glyphs_.data(), static_cast<int>(glyphs_.size()));
  bitmap_->NoteChanged(TextBounds(font, text, baselineLeft));
}

Rect GraphicsContext::TextBounds(const Font& font, std::string_view text, Point baselineLeft) noexcept {
  const int64_t margin = font.SizeInPixels();
  const auto clamp = [](int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
  };
  return {clamp(int64_t{baselineLeft.x} - margin),
          clamp(int64_t{baselineLeft.y} - font.HeightInPixels() - margin),
          clamp(int64_t{baselineLeft.x} + font.TextWidthInPixels(text) + margin),
          clamp(int64_t{baselineLeft.y} + font.DescentInPixels() + margin)};
}

}  // namespace trailmark::platform
