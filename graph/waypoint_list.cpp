/*
 * Keeps waypoints in a tree ordered by name and walks them with a filtered cursor. The cursor is a
 * tree iterator, so whatever removes its node or exchanges the trees must also reset it, as
 * `Delete`, `Clear` and `Swap` do. `Delete` leaves the name of a removed current waypoint in
 * `resumeAfter_`, which the following `Next` uses once to find its place; `Rewind` drops it and
 * starts over.
 */
#include "graph/waypoint_list.h"

#include <algorithm>
#include <iterator>

#include "graph/cursor_filter.h"

namespace trailmark::graph {

bool WaypointList::Add(const Waypoint& waypoint) {
  const Key key(waypoint.name.View());
  // Files are mostly in name order: a name after the last one is appended without a search.
  if (!tree_.empty() && std::prev(tree_.end())->first.View() < key.View()) {
    tree_.emplace_hint(tree_.end(), key, waypoint);
    return true;
  }
  return tree_.emplace(key, waypoint).second;
}

bool WaypointList::AddAll(const std::vector<Waypoint>& waypoints, std::size_t* refused) {
  std::vector<uint32_t> order(waypoints.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto name = [&](uint32_t i) { return waypoints[i].name.View(); };
  // Equal names in the order they come.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const int compared = name(a).compare(name(b));
    return compared < 0 || (compared == 0 && a < b);
  });
  bool clash = false;
  std::size_t first = waypoints.size();
  for (std::size_t i = 0; i < order.size(); ++i) {
    // After sorting, equal names are neighbours, so comparing with the one before finds each
    // duplicate. Example: B, A, B gives the order 1, 0, 2, and index 2 is refused, the later B.
    if ((i > 0 && name(order[i - 1]) == name(order[i])) || tree_.contains(name(order[i]))) {
      clash = true;
      if (refused == nullptr) break;
      first = std::min<std::size_t>(first, order[i]);
    }
  }
  if (clash) {
    if (refused != nullptr) *refused = first;
    return false;
  }
  // Taken before the first insertion, which makes the tree non-empty. Into an empty tree the
  // sorted names each belong at the end, so no search is needed.
  const bool wasEmpty = tree_.empty();
  for (const uint32_t i : order) {
    tree_.emplace_hint(wasEmpty ? tree_.end() : tree_.lower_bound(name(i)), Key(name(i)), waypoints[i]);
  }
  return true;
}

bool WaypointList::Delete(std::string_view name) {
  const auto found = tree_.find(name);
  if (found == tree_.end()) return false;
  if (found == current_) {
    // The name is copied before `erase` destroys the node that holds it.
    resumeAfter_.emplace(found->first);
    current_ = tree_.end();
  }
  tree_.erase(found);
  return true;
}

void WaypointList::Clear() noexcept {
  tree_.clear();
  current_ = tree_.end();
  resumeAfter_.reset();
}

void WaypointList::Swap(WaypointList& other) noexcept {
  tree_.swap(other.tree_);
  current_ = tree_.end();
  other.current_ = other.tree_.end();
  resumeAfter_.reset();
  other.resumeAfter_.reset();
}

Waypoint* WaypointList::Find(std::string_view name) {
  const auto found = tree_.find(name);
  return found == tree_.end() ? nullptr : &found->second;
}

void WaypointList::Rewind(int32_t filter) noexcept {
  filter_ = filter;
  current_ = tree_.end();
  resumeAfter_.reset();
}

bool WaypointList::Passes(const Waypoint& waypoint, int32_t mapKey) const noexcept {
  switch (filter_) {
    case cursor_filter::kOnMap:
      return waypoint.cache.Has(mapKey);
    case cursor_filter::kNotOnMap:
      return !waypoint.cache.Has(mapKey);
    case cursor_filter::kSelected:
      return waypoint.selected;
    case cursor_filter::kNotSelected:
      return !waypoint.selected;
    default:
      return true;
  }
}

bool WaypointList::Next(int32_t mapKey) {
  Tree::iterator it;
  if (current_ != tree_.end()) {
    it = std::next(current_);
    if (it == tree_.end()) return false;
  } else if (resumeAfter_) {
    // The first name after the deleted one: with B deleted from A, B, C the walk goes on at C,
    // also when a new B was added meanwhile.
    it = tree_.upper_bound(resumeAfter_->View());
  } else {
    it = tree_.begin();
  }
  resumeAfter_.reset();
  for (; it != tree_.end(); ++it) {
    if (Passes(it->second, mapKey)) {
      current_ = it;
      return true;
    }
  }
  current_ = tree_.empty() ? tree_.end() : std::prev(tree_.end());
  return false;
}

}  // namespace trailmark::graph
