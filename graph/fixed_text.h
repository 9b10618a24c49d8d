// A short 8-bit text kept inside its record: a length and at most N characters, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace trailmark::graph {

template <std::size_t N>
class FixedText {
  static_assert(N < 256, "the length is one byte");

 public:
  static constexpr std::size_t kCapacity = N;

  FixedText() = default;
  // The first N characters of `text`.
  explicit FixedText(std::string_view text) noexcept { Assign(text); }

  void Assign(std::string_view text) noexcept {
    length_ = static_cast<uint8_t>(text.size() < N ? text.size() : N);
    if (length_ != 0) std::memcpy(chars_, text.data(), length_);
  }

  std::string_view View() const noexcept { return {chars_, length_}; }
  std::size_t Size() const noexcept { return length_; }
  bool Empty() const noexcept { return length_ == 0; }

 private:
  uint8_t length_ = 0;
  char chars_[N] = {};
};

}  // namespace trailmark::graph
