#include "host/core/bitmap_registry.h"

#include "frame/leave.h"

namespace trailmark::host {

int32_t BitmapRegistry::Add(std::shared_ptr<platform::Bitmap> bitmap) {
  if (!bitmap) LeaveWith(error::kArgument);
  if (nextId_ > 32767) LeaveWith(error::kNoMemory);  // OPL drawable ids are 16-bit
  const int32_t id = nextId_++;
  bitmaps_.emplace(id, std::move(bitmap));
  return id;
}

std::shared_ptr<platform::Bitmap> BitmapRegistry::Get(int32_t id) const {
  auto found = bitmaps_.find(id);
  if (found == bitmaps_.end()) LeaveWith(kNoSuchDrawable);
  return found->second;
}

void BitmapRegistry::Remove(int32_t id) {
  if (bitmaps_.erase(id) == 0) LeaveWith(kNoSuchDrawable);
}

}  // namespace trailmark::host
