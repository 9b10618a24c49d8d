// The map library's drawing with arbitrary views, pixels, styles, symbols and copies on small targets of
// every display mode: nothing may crash, overflow or touch memory outside a bitmap, and a gray target holds
// only its gray levels.
//
// Input: one byte choosing the target's mode and size, then operations of one opcode byte and the bytes their
// arguments need (missing bytes read as 0). Numbers are 32-bit, mostly small, sometimes extreme.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "graph/map_drawing.h"
#include "graph/map_view.h"
#include "graph/track_list.h"
#include "graph/waypoint_list.h"
#include "platform/graphics/bitmap.h"

using namespace trailmark;
using namespace trailmark::graph;
using platform::Bitmap;

namespace {

// Turns the fuzz input into a script of map drawing calls: a reader hands out bytes, numbers and
// colours, and the entry point spends them first on a target bitmap, then on at most 48
// operations. The operations share one drawing, view, pair of styles, waypoint list and track, so
// a draw sees whatever earlier operations left behind. Once the loop ends, a target of a gray mode
// has its pixels checked one by one.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  // At the end `at_` stays put, so an operation cut short still completes, on zeros.
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int16_t Word() { return static_cast<int16_t>(Byte() << 8 | Byte()); }
  // The low three bits of the first byte pick the range, and half of their values give -128 to
  // 127. Exhausted input reads as kind 0 and so yields INT32_MIN, not 0.
  int32_t Number() {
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
      case 3:
        // The shift is at most 30, which keeps the result positive: 1 to 1073741824.
        return 1 << (Byte() % 31);
      default:
        return static_cast<int8_t>(Byte());
    }
  }
  Colour NextColour() { return {Word(), Word(), Word()}; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

DisplayMode ModeOf(uint8_t byte) {
  // The modulus must match the number of DisplayMode values, which run from 0 to 5.
  return static_cast<DisplayMode>(byte % 6);
}

std::shared_ptr<Bitmap> Make(int32_t width, int32_t height, DisplayMode mode) {
  return Bitmap::Create(width, height, mode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  const uint8_t shape = input.Byte();
  const DisplayMode mode = ModeOf(shape);
  // Sides stay within 40 x 30. A shape of 100 gives mode 4 (kColor64K), 100 / 6 = 16, width 1 + 16
  // = 17 and height 1 + 112 % 30 = 23.
  const std::shared_ptr<Bitmap> target = Bitmap::Create(1 + shape / 6 % 40, 1 + shape / 6 * 7 % 30, mode);
  MapDrawing drawing;
  drawing.SetTarget(target);
  MapView view{1, 1, 0, 0, 1};
  WaypointStyle waypointStyle;
  TrackStyle trackStyle;
  LabelBox lastLabel;
  WaypointList waypoints;
  TrackList track;
  int names = 0;
  for (int operations = 0; operations < 48 && !input.Done(); ++operations) {
    {
      switch (input.Byte() % 12) {
        case 0:
          // Braces evaluate left to right, so the bytes are used in member order. The last member
          // is 1 or 2, the same range as the first argument to Store below.
          view = {input.Number(), input.Number(), input.Number(), input.Number(), 1 + input.Byte() % 2};
          break;
        case 1: {
          Waypoint waypoint;
          // The counter keeps names distinct: W0, W1 and so on.
          waypoint.name.Assign("W" + std::to_string(names++));
          waypoint.comment.Assign(std::string(input.Byte() % 41, static_cast<char>(input.Byte())));
          waypoint.symbol = input.Number();
          waypoint.labelMode = input.Byte() % 4;
          waypoint.selected = input.Byte() & 1;
          waypoint.cache.Store(1 + input.Byte() % 2, input.Number(), input.Number());
          waypoints.Add(waypoint);
          break;
        }
        case 2: {
          TrackPoint point;
          point.time = input.Number();
          point.newSegment = input.Byte() & 1;
          // Converted to double before scaling, so the product, up to about 2.1e18, can't overflow
          // an integer.
          point.labelValue = static_cast<double>(input.Number()) * (input.Byte() & 1 ? 1e9 : 1.0);
          point.cache.Store(1 + input.Byte() % 2, input.Number(), input.Number());
          track.Append(point);
          break;
        }
        case 3:
          waypointStyle = {input.Word(),     input.Byte() & 1,   input.Byte() % 5 - 1, input.Byte() & 1,
                           input.Byte() % 4, input.NextColour(), input.NextColour()};
          break;
        case 4:
          trackStyle = {input.Word(),     input.Byte() % 4,   input.Byte() % 8,
                        input.Byte() & 1, input.NextColour(), input.NextColour()};
          break;
        case 5: {
          const std::shared_ptr<Bitmap> symbol =
              Bitmap::Create(1 + input.Byte() % 24, 1 + input.Byte() % 24, ModeOf(input.Byte()));
          // The symbol number runs from -128 to 127, so negative ones are tried too.
          drawing.LoadSymbol(static_cast<int8_t>(input.Byte()), symbol, Make);
          break;
        }
        case 6:
          drawing.FreeSymbols();
          break;
        case 7: {
          const platform::Point at{input.Number(), input.Number()};
          // Either may be zero or negative.
          const int32_t num = input.Number(), den = input.Number();
          const platform::Rect source{input.Number(), input.Number(), input.Number(), input.Number()};
          // The source may be the target itself, so copies can overlap. The temporary bitmap lives
          // until the call returns.
          drawing.CopyBitmap(at, num, den, input.Byte() & 1 ? *target : *Bitmap::Create(7, 5), source);
          break;
        }
        case 8:
          drawing.DrawWaypoints(waypoints, view, waypointStyle);
          break;
        case 9:
          // An empty list has no first waypoint to dereference.
          if (!waypoints.Empty()) drawing.DrawWaypoint(*waypoints.begin(), view, waypointStyle);
          break;
        case 10:
          drawing.DrawTrack(track, view, trackStyle, lastLabel);
          break;
        default:
          if (input.Byte() & 1) {
            // Later operations then draw with no target until one sets it again; the local pointer
            // keeps the bitmap alive for the final check.
            drawing.ReleaseTarget();
          } else {
            drawing.SetTarget(target);
          }
      }
    }
  }
  if (platform::IsGray(mode)) {
    for (int y = 0; y < target->Height(); ++y) {
      for (int x = 0; x < target->Width(); ++x) {
        const platform::Rgb pixel = platform::Rgb::FromPacked(target->PixelAt(x, y));
        // A gray level is a colour that storing leaves unchanged.
        if (platform::StoredColour(mode, pixel) != pixel) std::abort();
      }
    }
  }
  return 0;
}
