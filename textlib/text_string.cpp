/*
 * Keeps one text in an owned block, with length and capacity in step with it. Assign and Grow fill
 * a new block from AllocateFor before they replace the old one, so a failed allocation leaves the
 * text as it was. Text passed in is cut at its first NUL before it is measured.
 */
#include "textlib/text_string.h"

#include <cstring>
#include <limits>
#include <new>

#include "frame/leave.h"

namespace trailmark {
namespace {

// The longest text whose block size still fits the signed 32-bit capacity.
constexpr int64_t kMaxLength = std::numeric_limits<int32_t>::max() - 16;

std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace

// The block comes back uninitialised, so the caller must write both characters and NUL. A length
// of 15 gets 16 bytes and capacity 15; a length of 16 gets 32 bytes and capacity 31.
std::unique_ptr<char[]> TextString::AllocateFor(int64_t length, int32_t& capacity) {
  if (length < 0 || length > kMaxLength) LeaveWith(error::kNoMemory);
  const int64_t size = BlockSize(length);
  std::unique_ptr<char[]> block;
  try {
    block = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    LeaveWith(error::kNoMemory);
  }
  capacity = static_cast<int32_t>(size - 1);
  return block;
}

TextString::TextString() {
  buffer_ = AllocateFor(0, capacity_);
  buffer_[0] = '\0';
}

TextString::TextString(const char* text) : TextString(std::string_view(text)) {}

TextString::TextString(std::string_view text) {
  text = UpToNul(text);
  buffer_ = AllocateFor(static_cast<int64_t>(text.size()), capacity_);
  std::memcpy(buffer_.get(), text.data(), text.size());
  length_ = static_cast<int32_t>(text.size());
  buffer_[length_] = '\0';
}

TextString::TextString(TextString&& other) noexcept
    : length_(other.length_), capacity_(other.capacity_), buffer_(std::move(other.buffer_)) {
  // The source has lost its block, so its length and capacity must drop to 0; its next Append then
  // allocates afresh.
  other.length_ = 0;
  other.capacity_ = 0;
}

TextString& TextString::operator=(TextString&& other) noexcept {
  if (this != &other) {
    buffer_ = std::move(other.buffer_);
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.length_ = 0;
    other.capacity_ = 0;
  }
  return *this;
}

void TextString::Assign(const char* text) {
  Assign(std::string_view(text));
}

void TextString::Assign(std::string_view text) {
  text = UpToNul(text);
  int32_t capacity = 0;
  std::unique_ptr<char[]> block = AllocateFor(static_cast<int64_t>(text.size()), capacity);
  std::memcpy(block.get(), text.data(), text.size());
  block[text.size()] = '\0';
  buffer_ = std::move(block);  // only now may `text`, if it pointed into the old block, go
  capacity_ = capacity;
  length_ = static_cast<int32_t>(text.size());
}

void TextString::Grow(int64_t needed) {
  if (buffer_ && needed <= capacity_) return;
  int32_t capacity = 0;
  std::unique_ptr<char[]> block = AllocateFor(needed, capacity);
  // A moved-from text has length 0 and no block, so the test keeps a null source away from memcpy.
  if (length_ > 0) std::memcpy(block.get(), buffer_.get(), static_cast<std::size_t>(length_));
  block[length_] = '\0';
  buffer_ = std::move(block);
  capacity_ = capacity;
}

void TextString::Append(char c) {
  // Growing comes first, as the character and the new NUL both need room. The sum is taken in 64
  // bits so that AllocateFor can check it before it is narrowed.
  Grow(static_cast<int64_t>(length_) + 1);
  buffer_[length_] = c;
  ++length_;
  buffer_[length_] = '\0';
}

bool TextString::operator!=(const TextString& other) const {
  return std::strcmp(Ptr(), other.Ptr()) != 0;
}

}  // namespace trailmark
