// Cuts the receiver's byte stream into NMEA 0183 sentences, one byte at a time and apart from the field
// parsers. It trusts nothing in the stream: a sentence starts at every '$' (also one inside another sentence,
// which is then dropped), ends at '*', carriage return or line feed, has at most a fixed number of bytes, and
// a checksum, when there is one, must be two capital hexadecimal digits followed by the line end.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace trailmark::gps::nmea {

class SentenceFramer {
 public:
  // Bytes from '$' up to the checksum or the line end; a longer sentence is dropped.
  static constexpr int32_t kMaxSentenceBytes = 1024;

  enum class Event {
    kNone,         // the byte was taken; nothing is complete yet
    kSentence,     // a sentence is complete: Text() until the next Feed
    kBadChecksum,  // a sentence whose checksum digits differ from its bytes, or are no capital hex digits
    kDropped,      // a sentence broken off: too long, cut short by a '$', or a checksum without line end
  };

  Event Feed(uint8_t byte) noexcept;
  // Starts again as if no byte had been seen.
  void Reset() noexcept;

  // From '$' up to but not including '*' or the line end.
  std::string_view Text() const noexcept { return {text_.data(), static_cast<std::size_t>(length_)}; }
  // True while no sentence has begun: the bytes fed are noise between sentences.
  bool Searching() const noexcept { return state_ == State::kSearch; }
  // The sentence of the last kSentence carried a checksum, and it was right.
  bool Checksummed() const noexcept { return checksummed_; }

 private:
  enum class State { kSearch, kBody, kChecksumHigh, kChecksumLow, kTrailer };

  void Begin() noexcept;

  State state_ = State::kSearch;
  std::array<char, kMaxSentenceBytes> text_{};
  int32_t length_ = 0;
  uint8_t checksum_ = 0;  // exclusive-or of the bytes after '$'
  bool checksummed_ = false;
  int high_ = 0;  // the first checksum digit's value
};

}  // namespace trailmark::gps::nmea
