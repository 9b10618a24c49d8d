#include "graph/waypoint_list.h"

#include <iterator>

#include "graph/cursor_filter.h"

namespace trailmark::graph {

bool WaypointList::Add(const Waypoint& waypoint) {
  auto record = std::make_unique<Waypoint>(waypoint);
  const std::string_view name = record->name.View();
  // Files are mostly in name order: a name after the last one is appended without a search.
  if (!tree_.empty() && (*std::prev(tree_.end()))->name.View() < name) {
    tree_.insert(tree_.end(), std::move(record));
    return true;
  }
  return tree_.insert(std::move(record)).second;
}

bool WaypointList::Delete(std::string_view name) {
  const auto found = tree_.find(name);
  if (found == tree_.end()) return false;
  if (found == current_) {
    resumeAfter_.emplace((*found)->name.View());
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

Waypoint* WaypointList::Find(std::string_view name) {
  const auto found = tree_.find(name);
  return found == tree_.end() ? nullptr : found->get();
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
    it = tree_.upper_bound(resumeAfter_->View());
  } else {
    it = tree_.begin();
  }
  resumeAfter_.reset();
  for (; it != tree_.end(); ++it) {
    if (Passes(**it, mapKey)) {
      current_ = it;
      return true;
    }
  }
  current_ = tree_.empty() ? tree_.end() : std::prev(tree_.end());
  return false;
}

}  // namespace trailmark::graph
