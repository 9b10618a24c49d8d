/*
 * Keeps the id map, the set of free ids and a running byte count in step for bitmaps that belong
 * to drawables or libraries. Adding, replacing and retaining test the budget first and count the
 * bytes after. Bitmaps without an id are watched through weak pointers, and their bytes come back
 * lazily, the next time room or usage is asked for.
 */
#include "host/core/bitmap_registry.h"

#include <iterator>
#include <limits>
#include <utility>

#include "frame/leave.h"

namespace trailmark::host {

std::size_t BitmapRegistry::BytesOf(int64_t width, int64_t height) noexcept {
  // Sides are checked elsewhere; a negative or absurd one counts as more than any budget.
  if (width < 0 || height < 0 || width > (int64_t{1} << 20) || height > (int64_t{1} << 20)) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel;
}

// Const because queries call it too, hence the mutable members. The predicate subtracts as it
// goes, which works because `erase_if` tests each entry exactly once.
void BitmapRegistry::ForgetFreed() const noexcept {
  std::erase_if(unnamed_, [this](const Unnamed& entry) {
    if (!entry.bitmap.expired()) return false;
    bytesInUse_ -= entry.bytes;
    return true;
  });
}

std::size_t BitmapRegistry::BytesInUse() const noexcept {
  ForgetFreed();
  return bytesInUse_;
}

void BitmapRegistry::CheckRoom(int64_t width, int64_t height) const {
  ForgetFreed();
  const std::size_t bytes = BytesOf(width, height);
  // The count never passes the budget, so the subtraction cannot wrap. With 256 of 512 MiB used,
  // an 8192 x 8192 bitmap (256 MiB) still fits exactly; after it even 1 x 1 is refused.
  if (bytes > budget_ - bytesInUse_) LeaveWith(error::kNoMemory);
}

int32_t BitmapRegistry::Add(std::shared_ptr<platform::Bitmap> bitmap) {
  if (!bitmap) LeaveWith(error::kArgument);
  CheckRoom(bitmap->Width(), bitmap->Height());
  const bool reused = !freeIds_.empty();
  if (!reused && nextId_ > kMaxId) LeaveWith(error::kNoMemory);
  // Every id below `nextId_` is either open or in `freeIds_`. With 1 and 3 open and 2 closed, the
  // next id is 2, then 4.
  const int32_t id = reused ? *freeIds_.begin() : nextId_;
  const std::size_t bytes = BytesOf(bitmap->Width(), bitmap->Height());
  bitmaps_.emplace(id, std::move(bitmap));
  if (reused) {
    freeIds_.erase(freeIds_.begin());
  } else {
    ++nextId_;
  }
  bytesInUse_ += bytes;
  return id;
}

std::shared_ptr<platform::Bitmap> BitmapRegistry::Get(int32_t id) const {
  auto found = bitmaps_.find(id);
  if (found == bitmaps_.end()) LeaveWith(kNoSuchDrawable);
  return found->second;
}

void BitmapRegistry::Remove(int32_t id) {
  auto found = bitmaps_.find(id);
  if (found == bitmaps_.end()) LeaveWith(kNoSuchDrawable);
  const std::size_t bytes = BytesOf(found->second->Width(), found->second->Height());
  ForgetFreed();
  unnamed_.reserve(unnamed_.size() + 1);  // so that nothing below can fail
  if (id == nextId_ - 1) {
    // The highest id: give it back, and the free ones below it, so the free set stays small.
    --nextId_;
    // With 1, 2 and 5 open and 3 and 4 free, closing 5 takes `nextId_` from 6 down to 3 and
    // empties the set.
    while (!freeIds_.empty() && *freeIds_.rbegin() == nextId_ - 1) {
      freeIds_.erase(std::prev(freeIds_.end()));
      --nextId_;
    }
  } else {
    freeIds_.insert(id);
  }
  const std::shared_ptr<platform::Bitmap> bitmap = std::move(found->second);
  bitmaps_.erase(found);
  // The map's share was moved into `bitmap`, so a count of 1 means the pixels go on return.
  if (bitmap.use_count() == 1) {
    bytesInUse_ -= bytes;
    return;
  }
  // A library still shares it: its pixels stay until the library lets go.
  unnamed_.push_back({bitmap, bytes});
}

void BitmapRegistry::Replace(int32_t id, std::shared_ptr<platform::Bitmap> bitmap) {
  if (!bitmap) LeaveWith(error::kArgument);
  auto found = bitmaps_.find(id);
  if (found == bitmaps_.end()) LeaveWith(kNoSuchDrawable);
  // The old bitmap is still counted here, so the new one must fit beside it.
  CheckRoom(bitmap->Width(), bitmap->Height());
  ForgetFreed();
  unnamed_.reserve(unnamed_.size() + 1);  // so that nothing below can fail
  const std::size_t oldBytes = BytesOf(found->second->Width(), found->second->Height());
  const std::size_t newBytes = BytesOf(bitmap->Width(), bitmap->Height());
  std::shared_ptr<platform::Bitmap> old = std::exchange(found->second, std::move(bitmap));
  bytesInUse_ += newBytes;
  if (old.use_count() == 1) {
    bytesInUse_ -= oldBytes;
  } else {
    unnamed_.push_back({old, oldBytes});
  }
}

void BitmapRegistry::Retain(const std::shared_ptr<platform::Bitmap>& bitmap) {
  if (!bitmap) LeaveWith(error::kArgument);
  CheckRoom(bitmap->Width(), bitmap->Height());
  // Listed before it is counted: if the list cannot grow, the byte count stays right.
  unnamed_.push_back({bitmap, BytesOf(bitmap->Width(), bitmap->Height())});
  bytesInUse_ += unnamed_.back().bytes;
}

}  // namespace trailmark::host
