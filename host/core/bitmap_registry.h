// OPL drawable ids and the shared bitmaps behind them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/bitmap.h"

namespace trailmark::host {

class BitmapRegistry {
 public:
  // The error of an id that names no drawable.
  static constexpr int32_t kNoSuchDrawable = -6;

  int32_t Add(std::shared_ptr<platform::Bitmap> bitmap);    // the new id, 1 or more
  std::shared_ptr<platform::Bitmap> Get(int32_t id) const;  // leaves with kNoSuchDrawable
  void Remove(int32_t id);                                  // leaves with kNoSuchDrawable
  bool Contains(int32_t id) const { return bitmaps_.count(id) != 0; }
  std::size_t Count() const noexcept { return bitmaps_.size(); }

 private:
  std::map<int32_t, std::shared_ptr<platform::Bitmap>> bitmaps_;
  int32_t nextId_ = 1;
};

}  // namespace trailmark::host
