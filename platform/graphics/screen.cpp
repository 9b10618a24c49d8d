/*
 * Stacks windows, each a bitmap with a position and a visibility flag, into one 16M-colour bitmap
 * and publishes what changed. Operations that alter the picture add the affected area to
 * `changed_`; `Update` joins to it what was drawn in the windows' own bitmaps, recomposes that one
 * region and hands it to `feed_`. `windows_` and `order_` must hold the same ids, the front of
 * `order_` being the topmost window. The clock thread touches nothing here but the `frameDue_`
 * flag.
 */
#include "platform/graphics/screen.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "frame/leave.h"

namespace trailmark::platform {

namespace {

// Adds in 64 bits and clamps, so a window placed near the end of the coordinate range cannot wrap
// round to the other side: left 2147483000 moved by 1000 becomes 2147483647.
Rect Offset(const Rect& rect, Point by) noexcept {
  return {static_cast<int32_t>(std::clamp<int64_t>(int64_t{rect.left} + by.x, INT32_MIN, INT32_MAX)),
          static_cast<int32_t>(std::clamp<int64_t>(int64_t{rect.top} + by.y, INT32_MIN, INT32_MAX)),
          static_cast<int32_t>(std::clamp<int64_t>(int64_t{rect.right} + by.x, INT32_MIN, INT32_MAX)),
          static_cast<int32_t>(std::clamp<int64_t>(int64_t{rect.bottom} + by.y, INT32_MIN, INT32_MAX))};
}

// How rich a mode's colours are, for the screen's mode.
int Richness(DisplayMode mode) noexcept {
  // Relies on the enumerators of `DisplayMode` ascending in richness.
  return static_cast<int>(mode);
}

}  // namespace

Screen::Screen(Size size) : size_(size) {
  if (size.width < 1 || size.height < 1 || size.width > kMaxSide || size.height > kMaxSide) {
    LeaveWith(error::kArgument);
  }
  composed_ = Bitmap::Create(size.width, size.height, DisplayMode::kColor16M);
  context_ = std::make_unique<GraphicsContext>(composed_);
  // With no pen and a solid brush, the `DrawRect` in `Compose` wipes exactly the region to the
  // background, without an outline.
  context_->SetPenStyle(PenStyle::kNull);
  context_->SetBrushStyle(BrushStyle::kSolid);
  context_->SetBrushColor(kBackground);
  // The first `Update` therefore publishes the whole screen, even without windows.
  changed_ = Bounds();
}

Screen::~Screen() = default;

// Hidden windows don't count; with none visible the result is `kGray2`.
DisplayMode Screen::Mode() const noexcept {
  DisplayMode mode = DisplayMode::kGray2;
  for (const auto& [id, window] : windows_) {
    if (window.visible && Richness(window.bitmap->Mode()) > Richness(mode)) mode = window.bitmap->Mode();
  }
  return mode;
}

Screen::Window& Screen::Find(int32_t id) {
  auto found = windows_.find(id);
  if (found == windows_.end()) LeaveWith(error::kArgument);
  return found->second;
}

const Screen::Window& Screen::Find(int32_t id) const {
  auto found = windows_.find(id);
  if (found == windows_.end()) LeaveWith(error::kArgument);
  return found->second;
}

Rect Screen::Area(const Window& window) noexcept {
  return Rect::At(window.position, {window.bitmap->Width(), window.bitmap->Height()});
}

void Screen::AddWindow(int32_t id, std::shared_ptr<Bitmap> bitmap, Point position, bool visible) {
  if (!bitmap || IsWindow(id)) LeaveWith(error::kArgument);
  // Reserving first means a failed allocation leaves both containers as they were, and the
  // insertion below needs no memory once the window is in `windows_`.
  order_.reserve(order_.size() + 1);
  Window& window = windows_[id];
  window = {std::move(bitmap), position, visible};
  order_.insert(order_.begin(), id);
  // What it held before it was shown counts as drawn now.
  window.bitmap->TakeChanged();
  if (visible) Invalidate(Area(window));
}

void Screen::RemoveWindow(int32_t id) {
  const Window& window = Find(id);
  // Must come before the erase, which destroys the entry `window` refers to.
  if (window.visible) Invalidate(Area(window));
  windows_.erase(id);
  order_.erase(std::find(order_.begin(), order_.end(), id));
}

const std::shared_ptr<Bitmap>& Screen::WindowBitmap(int32_t id) const {
  return Find(id).bitmap;
}

void Screen::SetWindowBitmap(int32_t id, std::shared_ptr<Bitmap> bitmap) {
  if (!bitmap) LeaveWith(error::kArgument);
  Window& window = Find(id);
  // Both the old and the new area are invalidated, since the two bitmaps may differ in size.
  if (window.visible) Invalidate(Area(window));
  window.bitmap = std::move(bitmap);
  window.bitmap->TakeChanged();
  if (window.visible) Invalidate(Area(window));
}

Point Screen::Position(int32_t id) const {
  return Find(id).position;
}

void Screen::SetPosition(int32_t id, Point position) {
  Window& window = Find(id);
  if (window.position == position) return;
  if (window.visible) Invalidate(Area(window));
  window.position = position;
  if (window.visible) Invalidate(Area(window));
}

bool Screen::IsVisible(int32_t id) const {
  return Find(id).visible;
}

void Screen::SetVisible(int32_t id, bool visible) {
  Window& window = Find(id);
  if (window.visible == visible) return;
  window.visible = visible;
  Invalidate(Area(window));
}

int32_t Screen::Rank(int32_t id) const {
  // Called only to leave on an unknown id, which would otherwise get the rank one past the last.
  Find(id);
  return static_cast<int32_t>(std::find(order_.begin(), order_.end(), id) - order_.begin()) + 1;
}

void Screen::SetRank(int32_t id, int32_t rank) {
  const Window& window = Find(id);
  const auto count = static_cast<int32_t>(order_.size());
  // Any rank out of range means the bottom. With `order_` {7, 8, 9}, rank 0 for window 7 becomes
  // 3: erasing gives {8, 9}, inserting at index 2 gives {8, 9, 7}.
  if (rank < 1 || rank > count) rank = count;
  if (Rank(id) == rank) return;
  order_.erase(std::find(order_.begin(), order_.end(), id));
  order_.insert(order_.begin() + (rank - 1), id);
  if (window.visible) Invalidate(Area(window));
}

int32_t Screen::WindowAt(Point point) const noexcept {
  // Goes from the top down, so the first hit is the window seen at that point.
  for (const int32_t id : order_) {
    const Window& window = windows_.at(id);
    const Rect area = Area(window);
    if (window.visible && point.x >= area.left && point.x < area.right && point.y >= area.top &&
        point.y < area.bottom) {
      return id;
    }
  }
  return 0;
}

void Screen::Invalidate(const Rect& rect) noexcept {
  // One rectangle holds all changes, so two small ones far apart also redraw what lies between
  // them.
  changed_ = Union(changed_, Intersection(rect, Bounds()));
}

bool Screen::HasChanges() const noexcept {
  if (!changed_.IsEmpty()) return true;
  for (const auto& [id, window] : windows_) {
    if (window.visible &&
        !Intersection(Offset(window.bitmap->Changed(), window.position), Bounds()).IsEmpty()) {
      return true;
    }
  }
  return false;
}

Rect Screen::Update() {
  for (auto& [id, window] : windows_) {
    // Hidden windows' changes are taken too and dropped; `SetVisible` invalidates the whole window
    // when it is shown.
    const Rect drawn = window.bitmap->TakeChanged();
    if (window.visible && !drawn.IsEmpty()) Invalidate(Offset(drawn, window.position));
  }
  const Rect region = std::exchange(changed_, Rect{});
  if (region.IsEmpty()) return region;
  Compose(region);
  composed_->TakeChanged();
  feed_.Publish(*composed_, region);
  ++published_;
  return region;
}

void Screen::Compose(const Rect& region) {
  context_->DrawRect(region);
  // Back to front, so upper windows overwrite lower ones.
  for (auto id = order_.rbegin(); id != order_.rend(); ++id) {
    const Window& window = windows_.at(*id);
    if (!window.visible) continue;
    const Rect part = Intersection(region, Area(window));
    if (part.IsEmpty()) continue;
    const Point at{part.left, part.top};
    // Moves the part back into the bitmap's coordinates: for a window at (10, 20), screen part
    // (15, 25)-(30, 40) is read from (5, 5)-(20, 20).
    context_->BitBlt(at, *window.bitmap, Offset(part, {-window.position.x, -window.position.y}));
  }
}

void Screen::StartFrameClock() {
  if (clock_.joinable()) return;
  clock_ = std::jthread([this](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    constexpr auto kFrame = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now() + kFrame;
    std::unique_lock lock(mutex);
    for (;;) {
      // The predicate is never true, so only the deadline or a stop request ends the wait; the
      // mutex is there just because waiting needs one.
      wake.wait_until(lock, stop, next, [] { return false; });
      if (stop.stop_requested()) return;
      frameDue_.store(true, std::memory_order_relaxed);
      // Counting from the previous deadline, not from now, keeps small wake-up delays from adding
      // up.
      next += kFrame;
      const auto now = std::chrono::steady_clock::now();
      if (next < now) next = now + kFrame;  // after a stall, no burst of frames
    }
  });
}

}  // namespace trailmark::platform
