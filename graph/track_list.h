// The track: positions in the order they were recorded, with their pixels on up to three maps; and the
// track's cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "graph/altitude.h"
#include "graph/position_cache.h"

namespace trailmark::graph {

// 80 bytes: a long track is mostly these records (docs/performance.md).
struct TrackPoint {
  double latitude = 0.0;          // decimal degrees, WGS 84
  double longitude = 0.0;         // decimal degrees, WGS 84
  double labelValue = 0.0;        // a number the program attaches to the point (one label format shows it)
  double altitude = kNoAltitude;  // feet, as the file keeps it; kNoAltitude for none
  PositionCache cache;
  int32_t time = 0;        // seconds since 1970-01-01 00:00 UTC
  int32_t newSegment = 0;  // non-zero: the track is broken before this point
};

// The four doubles first, then the 36-byte cache with the two 32-bit fields packed behind it: the only
// padding is 4 bytes at the end. A 32-bit field between the doubles, or a cache that grows, costs 8 bytes a
// point.
static_assert(sizeof(PositionCache) == 36 && alignof(PositionCache) == 4);
static_assert(offsetof(TrackPoint, altitude) == 24 && offsetof(TrackPoint, cache) == 32);
static_assert(offsetof(TrackPoint, time) == 68 && offsetof(TrackPoint, newSegment) == 72);
static_assert(sizeof(TrackPoint) == 80);

// The points in order of insertion. They are kept in blocks of 1024, so appending never moves a point, a
// long track costs its points and a few bytes more (no doubling reserve), and clearing gives the memory
// back.
//
// The cursor is the current point or none, and a filter, stepped as the OPL procedures do.
class TrackList {
 public:
  static constexpr std::size_t kBlockShift = 10;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockShift;

  template <class List, class Value>
  class BasicIterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = TrackPoint;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    BasicIterator() = default;
    BasicIterator(List* list, std::size_t index) : list_(list), index_(index) {}
    reference operator*() const { return (*list_)[index_]; }
    pointer operator->() const { return &(*list_)[index_]; }
    BasicIterator& operator++() {
      ++index_;
      return *this;
    }
    BasicIterator operator++(int) {
      BasicIterator old = *this;
      ++index_;
      return old;
    }
    BasicIterator& operator--() {
      --index_;
      return *this;
    }
    BasicIterator operator--(int) {
      BasicIterator old = *this;
      --index_;
      return old;
    }
    BasicIterator& operator+=(difference_type n) {
      index_ += static_cast<std::size_t>(n);
      return *this;
    }
    BasicIterator& operator-=(difference_type n) {
      index_ -= static_cast<std::size_t>(n);
      return *this;
    }
    friend BasicIterator operator+(BasicIterator it, difference_type n) { return it += n; }
    friend BasicIterator operator+(difference_type n, BasicIterator it) { return it += n; }
    friend BasicIterator operator-(BasicIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const BasicIterator& a, const BasicIterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    reference operator[](difference_type n) const { return (*list_)[index_ + static_cast<std::size_t>(n)]; }
    bool operator==(const BasicIterator& other) const { return index_ == other.index_; }
    auto operator<=>(const BasicIterator& other) const { return index_ <=> other.index_; }

   private:
    List* list_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = BasicIterator<TrackList, TrackPoint>;
  using const_iterator = BasicIterator<const TrackList, const TrackPoint>;

  TrackList() = default;
  TrackList(const TrackList&) = delete;
  TrackList& operator=(const TrackList&) = delete;

  void Append(const TrackPoint& point);
  // Deletes every point and gives their memory back; the cursor has no current point.
  void Clear() noexcept;
  // Exchanges the points of the two lists (not their filters or changed flags); neither cursor has a current
  // point afterwards.
  void Swap(TrackList& other) noexcept;

  std::size_t Size() const noexcept { return size_; }
  bool Empty() const noexcept { return size_ == 0; }
  TrackPoint& operator[](std::size_t i) noexcept { return blocks_[i >> kBlockShift][i & (kBlockSize - 1)]; }
  const TrackPoint& operator[](std::size_t i) const noexcept {
    return blocks_[i >> kBlockShift][i & (kBlockSize - 1)];
  }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  // The cursor. `Rewind` stores the filter and sets no current point. `Next` steps to the next point that
  // passes the filter (`mapKey` is the current map's key for filters 1 and 2; filters 3 and 4 let every point
  // pass): true when one became current. False when the current point is already the last one (nothing
  // changes), or when the track ends first (the last point becomes current, none when the track is empty).
  void Rewind(int32_t filter) noexcept;
  bool Next(int32_t mapKey) noexcept;
  TrackPoint* Current() noexcept { return current_ == kNone ? nullptr : &(*this)[current_]; }
  int32_t Filter() const noexcept { return filter_; }

  // The track-changed flag.
  bool Changed() const noexcept { return changed_; }
  void SetChanged(bool changed) noexcept { changed_ = changed; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  bool Passes(const TrackPoint& point, int32_t mapKey) const noexcept;

  std::vector<std::unique_ptr<TrackPoint[]>> blocks_;
  std::size_t size_ = 0;
  std::size_t current_ = kNone;
  int32_t filter_ = 0;
  bool changed_ = false;
};

}  // namespace trailmark::graph
