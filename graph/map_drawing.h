// What the map library draws with and how: the drawing target (a shared OPL bitmap with its device and
// context), the 64 symbol slots, the label font and its metrics; copies of map pieces, waypoints with their
// symbols and boxed labels, and the track with its markers and thinned time labels (docs/graph.md, Drawing).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "graph/map_style.h"
#include "graph/map_view.h"
#include "graph/track_list.h"
#include "graph/waypoint_list.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/font.h"
#include "platform/graphics/graphics.h"

namespace trailmark::graph {

// A symbol bitmap shared with the OPL program, and its doubled copy, made by the library.
struct SymbolSlot {
  std::shared_ptr<platform::Bitmap> symbol;
  std::shared_ptr<platform::Bitmap> doubled;
};

// The text of a track point's label in `format` (at most kMaxTrackLabel characters): 1 "H:MM:SS", 2 "H:MM",
// 3 "M:SS" of the time of day (UTC) of the point's time, 6 the label value ÷ 1000 with 2 decimals (at most 9
// characters), any other format empty. Returns the length written to `out`.
inline constexpr std::size_t kMaxTrackLabel = 30;
std::size_t TrackLabelText(int32_t format, const TrackPoint& point, char (&out)[kMaxTrackLabel + 1]) noexcept;

// A style's colour as the graphics layer takes it: each component clamped to 0..255.
platform::Rgb ToRgb(const Colour& colour) noexcept;

class MapDrawing {
 public:
  static constexpr int kSymbolSlots = 64;
  // How the library makes its own bitmaps (the doubled copies): width, height and display mode.
  using BitmapMaker = std::function<std::shared_ptr<platform::Bitmap>(int32_t, int32_t, DisplayMode)>;

  MapDrawing() = default;
  MapDrawing(const MapDrawing&) = delete;
  MapDrawing& operator=(const MapDrawing&) = delete;

  // The target: a share of `bitmap`, a device on it and a context for the device. Replaces the current
  // target; if making the new one fails, the current target stays.
  void SetTarget(std::shared_ptr<platform::Bitmap> bitmap);
  // Drops the target's context, device and share of its bitmap.
  void ReleaseTarget() noexcept;
  bool HasTarget() const noexcept { return target_ != nullptr; }
  // The target's bitmap, or null.
  const platform::Bitmap* Target() const noexcept { return target_ ? target_->bitmap.get() : nullptr; }
  // The target's context, or null.
  platform::GraphicsContext* Context() noexcept { return target_ ? target_->context.get() : nullptr; }

  // Copies `sourceRect` of `source` to the target with its top-left at `at`: unscaled when num and den are
  // both 1, else scaled into the rectangle of width (right − left) × num ÷ den and height
  // (bottom − top) × num ÷ den (32-bit products, truncating division). Nothing without a target or with a
  // denominator of 0.
  void CopyBitmap(platform::Point at, int32_t num, int32_t den, const platform::Bitmap& source,
                  const platform::Rect& sourceRect);

  // Slot `index` (0 to 63; others change nothing) keeps its symbol if it has one, else takes a share of
  // `symbol`; then, if it has no doubled copy, it gets one made by `make` in the symbol's display mode with
  // the symbol scaled into all of it. When the doubled copy cannot be made the leave passes on and the slot
  // keeps its symbol without one.
  void LoadSymbol(int32_t index, const std::shared_ptr<platform::Bitmap>& symbol, const BitmapMaker& make);
  void FreeSymbols() noexcept;
  const SymbolSlot& Slot(int32_t index) const noexcept { return slots_[static_cast<std::size_t>(index)]; }

  // The waypoint (with labels prepared and ended around it), every waypoint in list order, the track's three
  // passes. Nothing without a target or with a view that does not draw.
  void DrawWaypoint(Waypoint& waypoint, const MapView& view, const WaypointStyle& style);
  void DrawWaypoints(WaypointList& waypoints, const MapView& view, const WaypointStyle& style);
  void DrawTrack(TrackList& track, const MapView& view, const TrackStyle& style, LabelBox& lastLabel);

  // The label metrics of the last labels prepared: the font's height (its ascent) and descent, and the width
  // of the last label text, in pixels.
  int32_t LabelHeight() const noexcept { return labelHeight_; }
  int32_t LabelDescent() const noexcept { return labelDescent_; }
  int32_t LastLabelWidth() const noexcept { return lastLabelWidth_; }

 private:
  struct TargetObjects {
    explicit TargetObjects(std::shared_ptr<platform::Bitmap> shared)
        : bitmap(std::move(shared)), device(bitmap), context(device.CreateContext()) {}
    std::shared_ptr<platform::Bitmap> bitmap;
    platform::BitmapDevice device;
    std::unique_ptr<platform::GraphicsContext> context;
  };
  class Labels;

  bool Visible(TargetPixel at) const noexcept;
  void DrawOneWaypoint(Waypoint& waypoint, const MapView& view, const WaypointStyle& style);
  void DrawLabel(TargetPixel anchor, std::string_view text);

  std::unique_ptr<TargetObjects> target_;
  std::array<SymbolSlot, kSymbolSlots> slots_;
  // Only while labels are prepared.
  std::shared_ptr<const platform::Font> labelFont_;
  int32_t labelHeight_ = 0;
  int32_t labelDescent_ = 0;
  int32_t lastLabelWidth_ = 0;
};

}  // namespace trailmark::graph
