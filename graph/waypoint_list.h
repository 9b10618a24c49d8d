// Waypoints: named places, kept sorted by name, with their pixels on up to three maps; and the list's cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "graph/altitude.h"
#include "graph/fixed_text.h"
#include "graph/position_cache.h"

namespace trailmark::graph {

struct Waypoint {
  static constexpr std::size_t kNameLength = 14;
  static constexpr std::size_t kCommentLength = 40;

  PositionCache cache;
  // The list's key, unique; never change it while the waypoint is in a list.
  FixedText<kNameLength> name;
  FixedText<kCommentLength> comment;
  double latitude = 0.0;          // decimal degrees, WGS 84
  double longitude = 0.0;         // decimal degrees, WGS 84
  int32_t time = 0;               // seconds since 1970-01-01 00:00 UTC
  int32_t symbol = 0;             // symbol slot 0 to 63 used when drawing
  int32_t labelMode = 0;          // 0 label with the name, 2 with the comment, other values no label
  double altitude = kNoAltitude;  // feet, as the file keeps it; kNoAltitude for none
  bool selected = false;
};

// The waypoints in ascending order of their names, compared as byte strings (unsigned bytes, a proper prefix
// first, so case-sensitive), no two with the same name. A balanced tree keyed by the name keeps the order, so
// inserting, finding and deleting by name cost O(log n), and stepping to the next waypoint O(1). Each tree
// node holds its key beside the waypoint, so a search touches one node per level.
//
// The cursor is the current waypoint or none, and a filter. `Next` steps it as the OPL procedures do; when
// the current waypoint is deleted the cursor has no current waypoint, and the next `Next` goes on with the
// waypoint that followed the deleted one, so a walk that deletes as it goes visits every waypoint once.
class WaypointList {
  using Key = FixedText<Waypoint::kNameLength>;
  struct NameOrder {
    using is_transparent = void;
    static std::string_view View(const Key& key) noexcept { return key.View(); }
    static std::string_view View(std::string_view name) noexcept { return name; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return View(a) < View(b);  // std::char_traits<char> compares chars as unsigned char
    }
  };
  using Tree = std::map<Key, Waypoint, NameOrder>;

 public:
  // Iteration in name order over mutable waypoints (their caches reorder on `Lookup`).
  template <class TreeIterator, class Value>
  class BasicIterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Waypoint;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    BasicIterator() = default;
    explicit BasicIterator(TreeIterator it) : it_(it) {}
    reference operator*() const { return it_->second; }
    pointer operator->() const { return &it_->second; }
    BasicIterator& operator++() {
      ++it_;
      return *this;
    }
    BasicIterator operator++(int) {
      BasicIterator old = *this;
      ++it_;
      return old;
    }
    BasicIterator& operator--() {
      --it_;
      return *this;
    }
    BasicIterator operator--(int) {
      BasicIterator old = *this;
      --it_;
      return old;
    }
    bool operator==(const BasicIterator&) const = default;

   private:
    TreeIterator it_{};
  };
  using iterator = BasicIterator<Tree::iterator, Waypoint>;
  using const_iterator = BasicIterator<Tree::const_iterator, const Waypoint>;

  WaypointList() = default;
  WaypointList(const WaypointList&) = delete;
  WaypointList& operator=(const WaypointList&) = delete;

  // Inserts a copy of `waypoint` in name order: true, or false (the list unchanged) when a waypoint of the
  // same name is there.
  bool Add(const Waypoint& waypoint);
  // Adds every waypoint of `waypoints` (a file's, in any order), as `Add` one after the other would, but with
  // one sort instead of a tree search per waypoint: true, or false when two have the same name or one has the
  // name of a waypoint already there (then nothing is added, and `refused`, when given, receives the index of
  // the first waypoint that `Add` in the vector's order would refuse).
  bool AddAll(const std::vector<Waypoint>& waypoints, std::size_t* refused = nullptr);
  // Deletes the waypoint named exactly `name`: true, or false when there is none.
  bool Delete(std::string_view name);
  // Deletes every waypoint; the cursor has no current waypoint.
  void Clear() noexcept;
  // Exchanges the waypoints of the two lists (not their filters or changed flags); neither cursor has a
  // current waypoint afterwards.
  void Swap(WaypointList& other) noexcept;
  // The waypoint named exactly `name`, or null.
  Waypoint* Find(std::string_view name);

  std::size_t Size() const noexcept { return tree_.size(); }
  bool Empty() const noexcept { return tree_.empty(); }
  iterator begin() { return iterator(tree_.begin()); }
  iterator end() { return iterator(tree_.end()); }
  const_iterator begin() const { return const_iterator(tree_.begin()); }
  const_iterator end() const { return const_iterator(tree_.end()); }

  // The cursor. `Rewind` stores the filter and sets no current waypoint. `Next` steps to the next waypoint
  // that passes the filter (`mapKey` is the current map's key for filters 1 and 2): true when one became
  // current. False when the current waypoint is already the last one (nothing changes), or when the list
  // ends first (the last waypoint becomes current, none when the list is empty).
  void Rewind(int32_t filter) noexcept;
  bool Next(int32_t mapKey);
  Waypoint* Current() noexcept { return current_ == tree_.end() ? nullptr : &current_->second; }
  int32_t Filter() const noexcept { return filter_; }

  // The waypoints-changed flag.
  bool Changed() const noexcept { return changed_; }
  void SetChanged(bool changed) noexcept { changed_ = changed; }

 private:
  bool Passes(const Waypoint& waypoint, int32_t mapKey) const noexcept;

  Tree tree_;
  Tree::iterator current_ = tree_.end();
  // After the current waypoint was deleted: its name, where the next step goes on.
  std::optional<Key> resumeAfter_;
  int32_t filter_ = 0;
  bool changed_ = false;
};

}  // namespace trailmark::graph
