// Drawing operations with arbitrary coordinates, sizes, styles and colours on small bitmaps of every display
// mode: nothing may touch memory outside a bitmap or overflow, and a gray bitmap holds only its gray levels.
//
// Input: one byte choosing the target's mode and size, then operations of one opcode byte and the bytes
// their arguments need (missing bytes read as 0). Coordinates are 32-bit, mostly small, sometimes extreme.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "frame/leave.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/font.h"
#include "platform/graphics/graphics.h"

using namespace trailmark::platform;
using trailmark::DisplayMode;

namespace {

// `from` moved by the signed byte `step`, wrapping at the 32-bit range instead of overflowing.
int32_t Step(int32_t from, uint8_t step) {
  return static_cast<int32_t>(static_cast<uint32_t>(from) + static_cast<uint32_t>(static_cast<int8_t>(step)));
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t Coordinate() {
    const uint8_t kind = Byte();
    switch (kind & 7) {
      case 0:
        return INT32_MIN + Byte();
      case 1:
        return INT32_MAX - Byte();
      case 2: {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
        return static_cast<int32_t>(value);
      }
      default:
        return static_cast<int8_t>(Byte());  // within about two bitmaps of the target
    }
  }
  Point NextPoint() { return {Coordinate(), Coordinate()}; }
  Rect NextRect() { return {Coordinate(), Coordinate(), Coordinate(), Coordinate()}; }
  Rgb NextColour() { return {Byte(), Byte(), Byte()}; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

DisplayMode ModeOf(uint8_t byte) {
  return static_cast<DisplayMode>(byte % 6);
}

const std::shared_ptr<const Font>& LabelFont() {
  static const std::shared_ptr<const Font> font = FontServer::System().FindNearest({"Arial", 160, false});
  return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  const uint8_t shape = input.Byte();
  const DisplayMode mode = ModeOf(shape);
  auto target = Bitmap::Create(1 + shape / 6 % 40, 1 + shape / 6 * 7 % 30, mode);
  auto other = Bitmap::Create(13, 9, ModeOf(shape / 3));
  GraphicsContext context(target);
  {
    GraphicsContext paint(other);
    paint.SetBrushStyle(BrushStyle::kSolid);
    for (int i = 0; i < 13; ++i) {
      paint.SetBrushColor({static_cast<uint8_t>(i * 19), static_cast<uint8_t>(255 - i * 7), 90});
      paint.DrawRect({i, 0, i + 1, 9});
    }
  }
  for (int operations = 0; operations < 64 && !input.Done(); ++operations) {
    switch (input.Byte() % 16) {
      case 0:
        context.MoveTo(input.NextPoint());
        break;
      case 1:
        context.DrawLineTo(input.NextPoint());
        break;
      case 2:
        context.DrawRect(input.NextRect());
        break;
      case 3:
        context.DrawEllipse(input.NextRect());
        break;
      case 4: {
        const Point at = input.NextPoint();
        context.BitBlt(at, input.Byte() & 1 ? *target : *other, input.NextRect());
        break;
      }
      case 5: {
        const Rect to = input.NextRect();
        context.DrawBitmap(to, input.Byte() & 1 ? *target : *other, input.NextRect());
        break;
      }
      case 6:
        context.SetPenSize({static_cast<int8_t>(input.Byte()), static_cast<int8_t>(input.Byte())});
        break;
      case 7:
        context.SetPenStyle(input.Byte() & 1 ? PenStyle::kSolid : PenStyle::kNull);
        break;
      case 8:
        context.SetBrushStyle(input.Byte() & 1 ? BrushStyle::kSolid : BrushStyle::kNull);
        break;
      case 9:
        context.SetPenColor(input.NextColour());
        break;
      case 10:
        context.SetBrushColor(input.NextColour());
        break;
      case 11:
        context.UseFont(LabelFont());
        break;
      case 12:
        context.DiscardFont();
        break;
      case 13: {
        std::string text(input.Byte() % 24, '\0');
        for (char& c : text) c = static_cast<char>(input.Byte());
        const Point at = input.NextPoint();
        try {
          context.DrawText(text, at);
        } catch (const trailmark::Leave&) {
          // No font in use.
        }
        break;
      }
      case 14:
        // A small step from the current position, wrapping at the 32-bit edges as positions may lie there.
        context.DrawLineTo({Step(context.CurrentPosition().x, input.Byte()),
                            Step(context.CurrentPosition().y, input.Byte())});
        break;
      default:
        context.DrawEllipse(Rect::At(input.NextPoint(), {static_cast<uint8_t>(input.Byte()) % 70, 4}));
    }
  }
  if (IsGray(mode)) {
    for (int y = 0; y < target->Height(); ++y) {
      for (int x = 0; x < target->Width(); ++x) {
        const Rgb pixel = Rgb::FromPacked(target->PixelAt(x, y));
        if (StoredColour(mode, pixel) != pixel) std::abort();
      }
    }
  }
  return 0;
}
