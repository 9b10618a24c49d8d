// One formatted line in a fixed buffer, without allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "graph/numbers.h"

namespace trailmark::graph {

// Texts that do not fit are cut; every line of the file formats fits with room to spare.
class LineBuilder {
 public:
  static constexpr std::size_t kCapacity = 512;

  void Clear() noexcept { size_ = 0; }
  std::size_t Size() const noexcept { return size_; }
  // Back to an earlier size.
  void Truncate(std::size_t size) noexcept {
    if (size < size_) size_ = size;
  }
  std::string_view View() const noexcept { return {chars_, size_}; }

  void Put(char c) noexcept {
    if (size_ < kCapacity) chars_[size_++] = c;
  }
  // A constant text: a copy of known size.
  template <std::size_t N>
  void Put(const char (&text)[N]) noexcept {
    if (kCapacity - size_ < N - 1) return;
    std::memcpy(chars_ + size_, text, N - 1);
    size_ += N - 1;
  }
  void Put(std::string_view text) noexcept {
    const std::size_t n = text.size() < kCapacity - size_ ? text.size() : kCapacity - size_;
    if (n != 0) std::memcpy(chars_ + size_, text.data(), n);
    size_ += n;
  }
  void Integer(int64_t value) noexcept {
    if (kCapacity - size_ < kMaxShortNumber) return;
    size_ = static_cast<std::size_t>(WriteInteger(chars_ + size_, value) - chars_);
  }
  // Fixed notation; false (nothing written) for values of 1e10 and more or more than 9 decimals.
  bool ShortFixed(double value, int decimals) noexcept {
    if (kCapacity - size_ < kMaxShortNumber) return false;
    char* end = WriteShortFixed(chars_ + size_, value, decimals);
    if (end == nullptr) return false;
    size_ = static_cast<std::size_t>(end - chars_);
    return true;
  }

 private:
  std::size_t size_ = 0;
  char chars_[kCapacity];
};

}  // namespace trailmark::graph
