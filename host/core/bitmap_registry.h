// OPL drawable ids and the shared bitmaps behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/graphics/bitmap.h"

namespace trailmark::host {

// The drawables of one program, and the memory their pixels take. Bitmaps count against the program's
// memory: the bitmaps alive at one time hold at most the budget of pixel bytes (4 a pixel), so a program
// cannot take the machine's memory with bitmaps; beyond it a new bitmap is refused with -4 (no memory)
// before any memory is spent on it. A bitmap counts for as long as it lives: an open drawable, a closed one
// that a library still shares (a drawing target, a symbol), and the bitmaps libraries make for their own
// use (`Retain`).
class BitmapRegistry {
 public:
  // The error of an id that names no drawable.
  static constexpr int32_t kNoSuchDrawable = -6;
  static constexpr std::size_t kBytesPerPixel = 4;
  // Two bitmaps of the largest size (8192 x 8192), or many map pieces.
  static constexpr std::size_t kDefaultBudgetBytes = std::size_t{512} << 20;
  // OPL drawable ids are 16-bit.
  static constexpr int32_t kMaxId = 32767;

  explicit BitmapRegistry(std::size_t budgetBytes = kDefaultBudgetBytes) : budget_(budgetBytes) {}

  // Leaves with -4 unless a bitmap of width x height pixels fits in what the budget has left.
  void CheckRoom(int64_t width, int64_t height) const;
  // The new id: the lowest that no open drawable has, as the handheld gives them, so closed ids are reused
  // and a program that opens and closes drawables all day never runs out. Leaves with -4 when the bitmap does
  // not fit the budget or kMaxId drawables are open.
  int32_t Add(std::shared_ptr<platform::Bitmap> bitmap);
  std::shared_ptr<platform::Bitmap> Get(int32_t id) const;  // leaves with kNoSuchDrawable
  // Closes drawable `id`; its pixels count until the last share of the bitmap is gone. Leaves with
  // kNoSuchDrawable.
  void Remove(int32_t id);
  // Drawable `id` shows `bitmap` from now on (a window that changed its size); the old bitmap counts as a
  // closed one. Leaves with kNoSuchDrawable, or with -4 when `bitmap` does not fit the budget.
  void Replace(int32_t id, std::shared_ptr<platform::Bitmap> bitmap);
  bool Contains(int32_t id) const { return bitmaps_.count(id) != 0; }
  std::size_t Count() const noexcept { return bitmaps_.size(); }
  // Counts `bitmap`, which has no id, for as long as it lives; leaves with -4 when it does not fit the
  // budget.
  void Retain(const std::shared_ptr<platform::Bitmap>& bitmap);

  std::size_t BudgetBytes() const noexcept { return budget_; }
  // The pixel bytes of the bitmaps alive: the open drawables and the shared or retained ones.
  std::size_t BytesInUse() const noexcept;

 private:
  static std::size_t BytesOf(int64_t width, int64_t height) noexcept;
  // Gives back the bytes of the bitmaps without an id that are gone.
  void ForgetFreed() const noexcept;

  struct Unnamed {
    std::weak_ptr<platform::Bitmap> bitmap;
    std::size_t bytes;
  };

  std::map<int32_t, std::shared_ptr<platform::Bitmap>> bitmaps_;
  // Closed drawables still shared, and retained bitmaps: counted until they are freed.
  mutable std::vector<Unnamed> unnamed_;
  // Ids below nextId_ that are free again, lowest first.
  std::set<int32_t> freeIds_;
  int32_t nextId_ = 1;
  std::size_t budget_;
  mutable std::size_t bytesInUse_ = 0;
};

}  // namespace trailmark::host
