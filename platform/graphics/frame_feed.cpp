#include "platform/graphics/frame_feed.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/pixels.h"

namespace trailmark::platform {
namespace {

Rect Clip(const Rect& rect, Size size) {
  return {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, size.width),
          std::min(rect.bottom, size.height)};
}

}  // namespace

void FrameFeed::Publish(const Bitmap& screen, const Rect& changed) {
  const Size size{screen.Width(), screen.Height()};
  cairo_surface_flush(screen.Surface());
  const pixels::Raster raster = pixels::Raster::Of(screen);
  {
    std::lock_guard lock(mutex_);
    const bool resized = size != size_;
    const Rect region = resized ? Rect{0, 0, size.width, size.height} : Clip(changed, size);
    if (region.IsEmpty()) return;
    if (resized) {
      pixels_.assign(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height), 0);
      size_ = size;
    }
    for (int32_t y = region.top; y < region.bottom; ++y) {
      uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width);
      if (raster.bytesPerPixel == 4) {
        // Four-byte pixels hold 0x..RRGGBB already: only the unused byte is cleared, in one pass the compiler
        // vectorises.
        const unsigned char* source = raster.At(region.left, y);
        for (int32_t x = region.left; x < region.right; ++x, source += 4) {
          uint32_t pixel;
          std::memcpy(&pixel, source, sizeof pixel);
          row[x] = pixel & 0xFFFFFF;
        }
        continue;
      }
      for (int32_t x = region.left; x < region.right; ++x) {
        row[x] = pixels::Unpack(raster.mode, raster.Read(x, y)).Packed();
      }
    }
    ++serial_;
    if (resized) sizeSerial_ = serial_;
    changes_.push_back({serial_, region});
    if (changes_.size() > kRememberedFrames) changes_.pop_front();
  }
  published_.notify_all();
}

bool FrameFeed::WaitNewer(uint64_t after, std::chrono::milliseconds timeout, FrameUpdate& update) {
  std::unique_lock lock(mutex_);
  // A serial from the future (another feed's, say) counts as none taken.
  if (after > serial_) after = 0;
  published_.wait_for(lock, timeout, [&] { return closed_ || serial_ > after; });
  if (serial_ <= after) return false;
  // The oldest remembered change is changes_.front(); a viewer whose frame is older than the one before it
  // missed a change that is forgotten, and one from before the last resize has pixels of another size.
  const bool whole = after == 0 || after < sizeSerial_ || after + 1 < changes_.front().serial;
  Rect region;
  if (whole) {
    region = {0, 0, size_.width, size_.height};
  } else {
    for (const Change& change : changes_) {
      if (change.serial > after) region = Union(region, change.region);
    }
  }
  update.serial = serial_;
  update.screen = size_;
  update.region = region;
  const auto width = static_cast<std::size_t>(region.Width());
  update.pixels.resize(width * static_cast<std::size_t>(region.Height()));
  uint32_t* out = update.pixels.data();
  for (int32_t y = region.top; y < region.bottom; ++y, out += width) {
    const uint32_t* row =
        pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size_.width);
    std::copy(row + region.left, row + region.right, out);
  }
  return true;
}

uint64_t FrameFeed::LatestSerial() const {
  std::lock_guard lock(mutex_);
  return serial_;
}

Size FrameFeed::ScreenSize() const {
  std::lock_guard lock(mutex_);
  return size_;
}

void FrameFeed::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  published_.notify_all();
}

bool FrameFeed::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace trailmark::platform
