// A point's pixel positions on up to three maps, most recently used first.
#pragma once

#include <array>
#include <cstdint>

namespace trailmark::graph {

struct CacheEntry {
  int32_t key = 0;  // the map key; 0 marks an empty entry
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const CacheEntry&) const = default;
};

// Three entries in most-recently-used order: entry 0 is the one found last. Map key 0 marks an empty entry
// and is no map: it is never found, and storing under it changes nothing (so a program that has set no view
// yet cannot overwrite a real map's pixel).
class PositionCache {
 public:
  static constexpr int kEntries = 3;

  // The pixel stored for `key`: true with x and y set, after moving its entry to place 0 (the entries before
  // it move one place back); false with x and y untouched.
  bool Lookup(int32_t key, int32_t& x, int32_t& y) noexcept {
    if (key == 0) return false;
    for (int i = 0; i < kEntries; ++i) {
      if (entries_[i].key != key) continue;
      const CacheEntry found = entries_[i];
      for (int j = i; j > 0; --j) entries_[j] = entries_[j - 1];
      entries_[0] = found;
      x = found.x;
      y = found.y;
      return true;
    }
    return false;
  }

  // Replaces the pixel of `key` in place, or writes it to the highest-numbered empty entry, or to entry 2
  // when none is empty.
  void Store(int32_t key, int32_t x, int32_t y) noexcept {
    if (key == 0) return;
    for (CacheEntry& entry : entries_) {
      if (entry.key == key) {
        entry.x = x;
        entry.y = y;
        return;
      }
    }
    int place = kEntries - 1;
    for (int i = kEntries - 1; i >= 0; --i) {
      if (entries_[i].key == 0) {
        place = i;
        break;
      }
    }
    entries_[place] = {key, x, y};
  }

  // Whether an entry holds `key`; the order does not change.
  bool Has(int32_t key) const noexcept {
    if (key == 0) return false;
    for (const CacheEntry& entry : entries_) {
      if (entry.key == key) return true;
    }
    return false;
  }

  const std::array<CacheEntry, kEntries>& Entries() const noexcept { return entries_; }
  // Sets entry `i` exactly as given (the file reader's use).
  void SetEntry(int i, const CacheEntry& entry) noexcept { entries_[i] = entry; }
  void Clear() noexcept { entries_ = {}; }

  bool operator==(const PositionCache&) const = default;

 private:
  std::array<CacheEntry, kEntries> entries_{};
};

}  // namespace trailmark::graph
