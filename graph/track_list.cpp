/*
 * Stores the track in fixed blocks and steps its cursor by index. `Append` adds storage, `Rewind`
 * chooses the filter, and `Next` applies it through `Passes`.
 */
#include "graph/track_list.h"

#include <utility>

#include "graph/cursor_filter.h"

namespace trailmark::graph {

void TrackList::Append(const TrackPoint& point) {
  // Holds for an empty list and again at 1024 points, so the block exists before the point is
  // written into it.
  if (size_ == blocks_.size() * kBlockSize) blocks_.push_back(std::make_unique<TrackPoint[]>(kBlockSize));
  (*this)[size_] = point;
  ++size_;
}

void TrackList::Clear() noexcept {
  blocks_.clear();
  blocks_.shrink_to_fit();
  size_ = 0;
  current_ = kNone;
}

void TrackList::Swap(TrackList& other) noexcept {
  blocks_.swap(other.blocks_);
  std::swap(size_, other.size_);
  current_ = other.current_ = kNone;
}

void TrackList::Rewind(int32_t filter) noexcept {
  filter_ = filter;
  current_ = kNone;
}

bool TrackList::Passes(const TrackPoint& point, int32_t mapKey) const noexcept {
  switch (filter_) {
    case cursor_filter::kOnMap:
      return point.cache.Has(mapKey);
    case cursor_filter::kNotOnMap:
      return !point.cache.Has(mapKey);
    default:
      return true;
  }
}

bool TrackList::Next(int32_t mapKey) noexcept {
  std::size_t i = 0;
  if (current_ != kNone) {
    if (current_ + 1 >= size_) return false;
    i = current_ + 1;
  }
  for (; i < size_; ++i) {
    if (Passes((*this)[i], mapKey)) {
      current_ = i;
      return true;
    }
  }
  // Resting on the last point, even one the filter rejects, makes further calls return false until
  // points are appended or the cursor is rewound.
  current_ = size_ == 0 ? kNone : size_ - 1;
  return false;
}

}  // namespace trailmark::graph
