#include "gps/nmea_framer.h"

namespace trailmark::gps::nmea {

namespace {
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;

bool IsLineEnd(uint8_t byte) noexcept {
  return byte == kCarriageReturn || byte == kLineFeed;
}

// The value of a capital hexadecimal digit, or -1.
int HexValue(uint8_t digit) noexcept {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}
}  // namespace

void SentenceFramer::Reset() noexcept {
  state_ = State::kSearch;
  length_ = 0;
}

void SentenceFramer::Begin() noexcept {
  state_ = State::kBody;
  text_[0] = '$';
  length_ = 1;
  checksum_ = 0;
  checksummed_ = false;
}

SentenceFramer::Event SentenceFramer::Feed(uint8_t byte) noexcept {
  // A '$' starts a sentence wherever it comes, so one damaged line costs that line only.
  if (byte == '$') {
    const bool brokenOff = state_ != State::kSearch;
    Begin();
    return brokenOff ? Event::kDropped : Event::kNone;
  }
  switch (state_) {
    case State::kSearch:
      return Event::kNone;
    case State::kBody:
      if (byte == '*') {
        state_ = State::kChecksumHigh;
        return Event::kNone;
      }
      if (IsLineEnd(byte)) {
        state_ = State::kSearch;
        return Event::kSentence;  // a sentence without checksum is taken untested
      }
      if (length_ == kMaxSentenceBytes) {
        Reset();
        return Event::kDropped;
      }
      text_[length_++] = static_cast<char>(byte);
      checksum_ ^= byte;
      return Event::kNone;
    case State::kChecksumHigh:
      high_ = HexValue(byte);
      if (high_ < 0) {
        Reset();
        return Event::kBadChecksum;
      }
      state_ = State::kChecksumLow;
      return Event::kNone;
    case State::kChecksumLow: {
      const int low = HexValue(byte);
      if (low < 0 || high_ * 16 + low != checksum_) {
        Reset();
        return Event::kBadChecksum;
      }
      state_ = State::kTrailer;
      checksummed_ = true;
      return Event::kNone;
    }
    case State::kTrailer:
      // The line end completes the sentence at once: a missing line feed costs no wait.
      state_ = State::kSearch;
      if (IsLineEnd(byte)) return Event::kSentence;
      length_ = 0;
      return Event::kDropped;
  }
  return Event::kNone;
}

}  // namespace trailmark::gps::nmea
