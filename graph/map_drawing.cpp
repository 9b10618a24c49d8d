#include "graph/map_drawing.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "graph/numbers.h"

namespace trailmark::graph {

namespace {

using platform::BrushStyle;
using platform::PenStyle;
using platform::Point;
using platform::Rect;

constexpr char kLabelTypeface[] = "Arial";
constexpr int32_t kTwipsPerPoint = 20;
// The target's margins within which a point still counts as visible: its symbol or label may reach in.
constexpr int64_t kVisibleMarginX = 100;
constexpr int64_t kVisibleMarginY = 50;
// Where a track label sits above its point, and how close to the last label a point gets none (label mode 2).
constexpr int32_t kTrackLabelRaise = 5;
constexpr int64_t kThinningSlack = 3;
constexpr int32_t kNoLabelYet = -1000;
constexpr int64_t kSecondsPerDay = 86400;

// The target pixel of a point: its cached pixel on the current map ((0, 0) when it has none) through the
// view.
TargetPixel OnTarget(PositionCache& cache, const MapView& view) noexcept {
  int32_t x = 0;
  int32_t y = 0;
  cache.Lookup(view.mapKey, x, y);
  return view.ToTarget(x, y);
}

Point AsPoint(TargetPixel pixel) noexcept {
  return {pixel.x, pixel.y};
}

int32_t Clamp32(int64_t value) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

char* TwoDigits(char* out, int64_t value) noexcept {
  *out++ = static_cast<char>('0' + value / 10);
  *out++ = static_cast<char>('0' + value % 10);
  return out;
}

}  // namespace

std::size_t TrackLabelText(int32_t format, const TrackPoint& point,
                           char (&out)[kMaxTrackLabel + 1]) noexcept {
  // The time of day of 1970-01-01 00:00 plus the point's time: times before 1970 count back from midnight.
  const int64_t ofDay = ((int64_t{point.time} % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
  const int64_t hours = ofDay / 3600, minutes = ofDay / 60 % 60, seconds = ofDay % 60;
  char* end = out;
  switch (format) {
    case 1:
      end = WriteInteger(end, hours);
      *end++ = ':';
      end = TwoDigits(end, minutes);
      *end++ = ':';
      end = TwoDigits(end, seconds);
      break;
    case 2:
      end = WriteInteger(end, hours);
      *end++ = ':';
      end = TwoDigits(end, minutes);
      break;
    case 3:
      end = WriteInteger(end, minutes);
      *end++ = ':';
      end = TwoDigits(end, seconds);
      break;
    case 6: {
      constexpr std::size_t kMaxValueLabel = 9;
      const double value = point.labelValue / 1000.0;
      char* written = WriteShortFixed(out, value, 2);
      if (written == nullptr) {
        // From 1e10 on, and for infinities: the whole fixed form, cut like every value label.
        char wide[400];  // a double's fixed form has at most 309 integer digits
        const auto result = std::to_chars(wide, wide + sizeof wide, value, std::chars_format::fixed, 2);
        const auto length =
            std::min<std::size_t>(static_cast<std::size_t>(result.ptr - wide), kMaxValueLabel);
        std::memcpy(out, wide, length);
        written = out + length;
      }
      end = std::min(written, out + kMaxValueLabel);
      break;
    }
    default:
      break;
  }
  *end = '\0';
  return static_cast<std::size_t>(end - out);
}

platform::Rgb ToRgb(const Colour& colour) noexcept {
  const auto component = [](int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); };
  return {component(colour.red), component(colour.green), component(colour.blue)};
}

// Labels prepared for one drawing procedure: the nearest font to Arial at the style's size and weight, found
// by the target's device, in use on the context with a solid brush and a solid 1 x 1 pen; given back on every
// way out.
class MapDrawing::Labels {
 public:
  Labels(MapDrawing& drawing, int32_t fontSize, int32_t bold) : drawing_(drawing) {
    TargetObjects& target = *drawing_.target_;
    drawing_.labelFont_ = target.device.FindNearestFont(
        {kLabelTypeface, Clamp32(int64_t{fontSize} * kTwipsPerPoint), bold == 1});
    drawing_.labelHeight_ = drawing_.labelFont_->HeightInPixels();
    drawing_.labelDescent_ = drawing_.labelFont_->DescentInPixels();
    platform::GraphicsContext& context = *target.context;
    context.SetBrushStyle(BrushStyle::kSolid);
    context.SetPenSize({1, 1});
    context.SetPenStyle(PenStyle::kSolid);
    context.UseFont(drawing_.labelFont_);
  }
  ~Labels() {
    drawing_.target_->context->DiscardFont();
    drawing_.target_->device.ReleaseFont(drawing_.labelFont_);
  }
  Labels(const Labels&) = delete;
  Labels& operator=(const Labels&) = delete;

 private:
  MapDrawing& drawing_;
};

void MapDrawing::SetTarget(std::shared_ptr<platform::Bitmap> bitmap) {
  auto made = std::make_unique<TargetObjects>(std::move(bitmap));
  ReleaseTarget();
  target_ = std::move(made);
}

void MapDrawing::ReleaseTarget() noexcept {
  // The context first, then the device, then the share of the bitmap, as their members are destroyed.
  target_.reset();
}

bool MapDrawing::Visible(TargetPixel at) const noexcept {
  const platform::Bitmap& bitmap = *target_->bitmap;
  return at.x >= -kVisibleMarginX && at.x < bitmap.Width() + kVisibleMarginX && at.y >= -kVisibleMarginY &&
         at.y < bitmap.Height() + kVisibleMarginY;
}

void MapDrawing::CopyBitmap(Point at, int32_t num, int32_t den, const platform::Bitmap& source,
                            const Rect& sourceRect) {
  if (!target_ || den == 0) return;
  platform::GraphicsContext& context = *target_->context;
  if (num == 1 && den == 1) {
    context.BitBlt(at, source, sourceRect);
    return;
  }
  // Compatibility: the scaled size in 32-bit arithmetic, as the view transform (docs/compatibility.md).
  const int32_t width = MapView::Wrap(int64_t{sourceRect.right} - sourceRect.left);
  const int32_t height = MapView::Wrap(int64_t{sourceRect.bottom} - sourceRect.top);
  const Rect targetRect{at.x, at.y, MapView::Wrap(int64_t{at.x} + MapView::Zoom(width, num, den)),
                        MapView::Wrap(int64_t{at.y} + MapView::Zoom(height, num, den))};
  context.DrawBitmap(targetRect, source, sourceRect);
}

void MapDrawing::LoadSymbol(int32_t index, const std::shared_ptr<platform::Bitmap>& symbol,
                            const BitmapMaker& make) {
  if (index < 0 || index >= kSymbolSlots || !symbol) return;
  SymbolSlot& slot = slots_[static_cast<std::size_t>(index)];
  if (!slot.symbol) slot.symbol = symbol;
  if (slot.doubled) return;
  const platform::Bitmap& kept = *slot.symbol;
  std::shared_ptr<platform::Bitmap> doubled = make(2 * kept.Width(), 2 * kept.Height(), kept.Mode());
  {
    const platform::BitmapDevice device(doubled);
    device.CreateContext()->DrawBitmap({0, 0, doubled->Width(), doubled->Height()}, kept);
  }
  slot.doubled = std::move(doubled);
}

void MapDrawing::FreeSymbols() noexcept {
  for (SymbolSlot& slot : slots_) slot = {};
}

void MapDrawing::DrawLabel(TargetPixel anchor, std::string_view text) {
  const int32_t width = labelFont_->TextWidthInPixels(text);
  lastLabelWidth_ = width;
  // The left end of the baseline, half the text to the left of the anchor and the descent above it.
  const int64_t left = int64_t{anchor.x} - width / 2;
  const int64_t baseline = int64_t{anchor.y} - labelDescent_;
  // The box holds the text's ascent and descent, 2 pixels wider on each side and 1 higher and lower.
  const Rect box{Clamp32(left - 2), Clamp32(baseline - labelHeight_ - 1), Clamp32(left + width + 2),
                 Clamp32(baseline + labelDescent_ + 1)};
  platform::GraphicsContext& context = *target_->context;
  context.DrawRect(box);
  context.DrawText(text, {Clamp32(left), Clamp32(baseline)});
}

void MapDrawing::DrawOneWaypoint(Waypoint& waypoint, const MapView& view, const WaypointStyle& style) {
  const TargetPixel at = OnTarget(waypoint.cache, view);
  if (!Visible(at)) return;
  const int32_t labelMode = style.labelOverride == 1 ? style.overrideLabelMode : waypoint.labelMode;
  const int32_t number = waypoint.symbol < 0 || waypoint.symbol >= kSymbolSlots ? 0 : waypoint.symbol;
  const platform::Bitmap* symbol = nullptr;
  switch (style.symbolMode) {
    case 1:
      symbol = slots_[0].symbol.get();
      break;
    case 2:
      symbol = slots_[static_cast<std::size_t>(number)].symbol.get();
      break;
    case 3:
      symbol = slots_[static_cast<std::size_t>(number)].doubled.get();
      break;
    default:
      break;
  }
  if (symbol == nullptr) return;  // no symbol: neither the waypoint nor its label is drawn
  const int32_t width = symbol->Width(), height = symbol->Height();

  platform::GraphicsContext& context = *target_->context;
  const platform::Rgb text = ToRgb(style.text), box = ToRgb(style.box);
  context.SetPenColor(waypoint.selected ? box : text);
  context.SetBrushColor(waypoint.selected ? text : box);
  const TargetPixel anchor{at.x, Clamp32(int64_t{at.y} - height / 2 - 2)};
  if (labelMode == 0) {
    DrawLabel(anchor, waypoint.name.View());
  } else if (labelMode == 2) {
    DrawLabel(anchor, waypoint.comment.View());
  }
  // After the label, so the symbol covers it where they overlap.
  context.BitBlt({Clamp32(int64_t{at.x} - width / 2), Clamp32(int64_t{at.y} - height / 2)}, *symbol);
}

void MapDrawing::DrawWaypoint(Waypoint& waypoint, const MapView& view, const WaypointStyle& style) {
  if (!target_ || !view.Draws()) return;
  const Labels labels(*this, style.fontSize, style.bold);
  DrawOneWaypoint(waypoint, view, style);
}

void MapDrawing::DrawWaypoints(WaypointList& waypoints, const MapView& view, const WaypointStyle& style) {
  if (!target_ || !view.Draws()) return;
  const Labels labels(*this, style.fontSize, style.bold);
  for (Waypoint& waypoint : waypoints) DrawOneWaypoint(waypoint, view, style);
}

void MapDrawing::DrawTrack(TrackList& track, const MapView& view, const TrackStyle& style,
                           LabelBox& lastLabel) {
  if (!target_ || !view.Draws()) return;
  platform::GraphicsContext& context = *target_->context;

  // Lines: a new segment moves, every other point draws on from the last one.
  context.SetPenColor(platform::kBlack);
  context.SetPenSize({2, 2});
  context.SetPenStyle(PenStyle::kSolid);
  for (TrackPoint& point : track) {
    const Point at = AsPoint(OnTarget(point.cache, view));
    if (point.newSegment != 0) {
      context.MoveTo(at);
    } else {
      context.DrawLineTo(at);
    }
  }

  // Markers: a 4 x 4 circle on every visible point. The brush style stays as the context has it.
  context.SetBrushColor(platform::kWhite);
  context.SetPenColor(platform::kBlack);
  context.SetPenSize({1, 1});
  context.SetPenStyle(PenStyle::kSolid);
  for (TrackPoint& point : track) {
    const TargetPixel at = OnTarget(point.cache, view);
    if (Visible(at)) context.DrawEllipse(Rect::At({at.x - 2, at.y - 2}, {4, 4}));
  }

  // Labels, thinned in label mode 2: none for a point within the last label's size (plus 3) of the last
  // labelled point.
  if (style.labelMode == 1) return;
  const Labels labels(*this, style.fontSize, style.bold);
  lastLabel.x = kNoLabelYet;
  lastLabel.y = kNoLabelYet;
  context.SetPenColor(ToRgb(style.text));
  context.SetBrushColor(ToRgb(style.box));
  const bool thinned = style.labelMode == 2;
  char text[kMaxTrackLabel + 1];
  for (TrackPoint& point : track) {
    const TargetPixel at = OnTarget(point.cache, view);
    if (!Visible(at)) continue;
    if (thinned && std::llabs(int64_t{at.x} - lastLabel.x) <= int64_t{lastLabel.width} + kThinningSlack &&
        std::llabs(int64_t{at.y} - lastLabel.y) <= int64_t{lastLabel.height} + kThinningSlack) {
      continue;
    }
    const std::size_t length = TrackLabelText(style.labelFormat, point, text);
    DrawLabel({at.x, at.y - kTrackLabelRaise}, std::string_view(text, length));
    lastLabel = {at.x, at.y, lastLabelWidth_, labelHeight_};
  }
}

}  // namespace trailmark::graph
