// The text value of the text library: 8-bit characters in an owned heap block that is always NUL-terminated.
//
// Blocks come in multiples of 16 bytes: a text of n characters gets a block of 16 * floor((n + 16) / 16)
// bytes, the smallest multiple of 16 above n, and its capacity is one less (room for the NUL). Appending
// grows the block only when the capacity is used up, so building a text one character at a time reallocates
// once per 16 characters; `Assign` always reallocates by the same rule, which is how a long text gives its
// memory back.
//
// Allocation failure leaves with -4 (no memory); the text is then unchanged. C texts are measured up to their
// first NUL.
//
// A `TextString` is move-only: nothing copies one, and an accidental copy of a large text would go unnoticed.
// A moved-from text is empty (length 0, capacity 0, `Ptr()` an empty C text) and can be assigned or appended
// to.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace trailmark {

class TextString {
 public:
  // An empty text in a 16-byte block.
  TextString();
  // A copy of the C text `text` (not null).
  explicit TextString(const char* text);
  // A copy of `text` up to its first NUL or its end.
  explicit TextString(std::string_view text);

  TextString(TextString&& other) noexcept;
  TextString& operator=(TextString&& other) noexcept;
  TextString(const TextString&) = delete;
  TextString& operator=(const TextString&) = delete;
  ~TextString() = default;

  // Replaces the content with a copy of `text` in a new block sized for it. `text` may point into this text's
  // own characters: the old block is released only after the copy.
  void Assign(const char* text);
  void Assign(std::string_view text);
  TextString& operator=(const char* text) {
    Assign(text);
    return *this;
  }

  // Adds one character at the end, growing the block when the capacity is used up.
  void Append(char c);

  // True when the two C texts differ byte for byte (whatever the capacities).
  bool operator!=(const TextString& other) const;

  // The NUL-terminated characters; valid until the text is changed or destroyed.
  const char* Ptr() const { return buffer_ ? buffer_.get() : ""; }
  std::string_view View() const { return {Ptr(), static_cast<std::size_t>(length_)}; }
  int32_t Length() const { return length_; }
  // Characters the block holds without growing (its size minus the NUL).
  int32_t Capacity() const { return capacity_; }

  // The block size for a text of `length` characters.
  static int64_t BlockSize(int64_t length) { return kBlockStep * ((length + kBlockStep) / kBlockStep); }

 private:
  static constexpr int64_t kBlockStep = 16;

  // A block with room for `length` characters; sets `capacity` accordingly.
  static std::unique_ptr<char[]> AllocateFor(int64_t length, int32_t& capacity);
  void Grow(int64_t needed);

  int32_t length_ = 0;
  int32_t capacity_ = 0;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace trailmark
