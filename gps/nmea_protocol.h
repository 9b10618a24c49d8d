// Receivers that stream NMEA 0183 sentences: position, speed, course, altitude and fix type from RMC, GGA
// and GSA. The protocol only listens; it never writes to the port.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

#include "gps/nmea_framer.h"
#include "gps/receiver_protocol.h"
#include "textlib/field_scanner.h"
#include "textlib/text_string.h"

namespace trailmark::gps {

namespace nmea {
// No time of day in the sentence.
inline constexpr int32_t kNoTimeOfDay = -1;

// What RMC, GGA and GSA carry, each parsed as a whole: a sentence that fails to parse changes nothing.
// A receiver without a fix sends RMC with status V and GGA with quality 0 with empty position fields; such
// sentences parse too, without a position.
struct RmcData {
  bool hasPosition = false;
  bool hasTime = false;  // time and date were both there
  double latitude = 0.0;
  double longitude = 0.0;
  int32_t time = 0;                  // seconds since 1970, when hasTime
  int32_t timeOfDay = kNoTimeOfDay;  // milliseconds since midnight UTC
  float speed = 0.0f;                // an empty field is 0
  float course = 0.0f;               // an empty field is 0
};
struct GgaData {
  bool hasPosition = false;
  bool hasAltitude = false;  // receivers leave the altitude empty without a 3-D fix
  double latitude = 0.0;
  double longitude = 0.0;
  float altitude = 0.0f;
  int32_t quality = 0;
  int32_t timeOfDay = kNoTimeOfDay;
};

bool MatchSentence(FieldScanner& scanner, std::string_view name);
bool ParseRmcPosition(const TextString& text, double& latitude, double& longitude);
bool ParseGgaPosition(const TextString& text, double& latitude, double& longitude);
bool ParseRmc(const TextString& text, RmcData& rmc);
bool ParseGga(const TextString& text, GgaData& gga);
bool ParseGsa(const TextString& text, int32_t& mode);
// The fix type of a GGA quality and a GSA mode.
int32_t FixTypeOf(int32_t quality, int32_t mode) noexcept;

// The sentences a fix is assembled from, as bits of a set.
enum SentenceKind : unsigned { kRmc = 1, kGga = 2, kGsa = 4 };
inline constexpr unsigned kAllKinds = kRmc | kGga | kGsa;

// One RMC, GGA or GSA sentence, parsed.
struct Sentence {
  unsigned kind = 0;
  RmcData rmc;
  GgaData gga;
  int32_t mode = 0;

  bool HasPosition() const noexcept {
    return (kind == kRmc && rmc.hasPosition) || (kind == kGga && gga.hasPosition);
  }
  int32_t TimeOfDay() const noexcept {
    return kind == kRmc ? rmc.timeOfDay : kind == kGga ? gga.timeOfDay : kNoTimeOfDay;
  }
};
// False for any other sentence and for one that is not well formed.
bool ParseSentence(const TextString& text, Sentence& sentence);
}  // namespace nmea

class NmeaProtocol final : public ReceiverProtocol {
 public:
  // RMC, GGA and GSA sentences read by one GetPosition, or by ReadPvt for one second's fix, before it gives
  // up. Until the receiver has sent an RMC or GGA, every sentence counts.
  static constexpr int kSentenceLimit = 32;
  // Other sentences in a row allowed once the receiver has sent RMC or GGA: multi-constellation receivers
  // send some 30 satellite sentences a second, and some a 100 Hz sensor stream beside their fixes.
  static constexpr int kOtherSentenceRun = 512;
  // Bytes read while waiting for a '$' before the sentence counts as unusable.
  static constexpr int32_t kStartSearchLimit = 4096;
  // Longer sentences are dropped as malformed.
  static constexpr int32_t kMaxSentenceBytes = nmea::SentenceFramer::kMaxSentenceBytes;
  // The bytes of one sentence at most: the search for its '$', its text, '*', two digits and CR.
  static constexpr int64_t kLongestSentenceBytes = int64_t{kStartSearchLimit} + kMaxSentenceBytes + 4;
  // Bytes one GetPosition or ReadPvt reads at most: 64 sentences of the longest kind.
  static constexpr int64_t kCallByteLimit = 2 * kSentenceLimit * kLongestSentenceBytes;
  // GSA sentences in a row that one second may have (one per satellite system).
  static constexpr int kMaxGsaPerSecond = 8;

  NmeaProtocol(SerialPort& port, bool expectGgaGsa) noexcept
      : ReceiverProtocol(port), expected_(expectGgaGsa ? nmea::kAllKinds : nmea::kRmc) {}
  ~NmeaProtocol() override;

  // Opens the port for listening: besides serial lines, a port whose other end only sends (gpsd).
  void Open(std::string_view portName, int32_t rate) override;
  void Close() override;
  void GetPosition(GpsFix& fix) override;
  // The time of the last RMC sentence read, or 0 before any; nothing is read from the receiver.
  void GetTime(int32_t& time) override;
  void StartPvt() override {}
  // One second's fix: the RMC, GGA and GSA sentences of one cycle of the receiver.
  void ReadPvt(GpsFix& fix) override;
  void StopPvt() override {}

  // Reads the next sentence, from '$' up to '*' or the line end, into `text`. False for a sentence that is
  // unusable (no '$' within the search limit, longer than the maximum, broken off); leaves with
  // GpsInvalidChecksum for a wrong checksum and passes serial failures on.
  bool ReadSentence(TextString& text);

  // The receiver sends GGA and GSA as well as RMC each second (assumed until it shows otherwise).
  bool ExpectsGgaGsa() const noexcept {
    return (expected_ & (nmea::kGga | nmea::kGsa)) == (nmea::kGga | nmea::kGsa);
  }
  // The sentences the receiver is known to send each second (nmea::SentenceKind bits).
  unsigned ExpectedSentences() const noexcept { return expected_; }
  int GsaPerSecond() const noexcept { return gsaPerSecond_; }
  // The receiver has sent RMC or GGA sentences (and has not stopped sending them since).
  bool SendsFixSentences() const noexcept { return sendsFixSentences_; }

 private:
  // The sentences of one second gathered so far. A GSA carries no time: it belongs to the second of the RMC
  // or GGA before it, as receivers send them.
  struct Epoch {
    unsigned kinds = 0;
    int gsaCount = 0;
    int32_t timeOfDay = nmea::kNoTimeOfDay;
    bool begunAtBoundary = false;  // its first sentence is known to start the receiver's cycle
    nmea::RmcData rmc;
    nmea::GgaData gga;
    int32_t mode = 0;  // the best of its GSA sentences

    bool HasRmcOrGga() const noexcept { return (kinds & (nmea::kRmc | nmea::kGga)) != 0; }
    void Add(const nmea::Sentence& sentence);
    // An RMC or GGA that this second already has, or one with another time.
    bool StartsNewSecond(const nmea::Sentence& sentence) const;
    GpsFix Fix() const;
  };
  // The second the last read returned before the receiver had sent all of it, for its late sentences.
  struct EndedEpoch {
    unsigned kinds = 0;
    int gsaCount = 0;
    int32_t timeOfDay = nmea::kNoTimeOfDay;
    bool gsaRunOpen = false;  // only GSA sentences came since its last GSA
  };

  // What one GetPosition or ReadPvt has read.
  struct Budget {
    int64_t firstByte = 0;
    int sentences = 0;     // for the second being gathered
    int fixSentences = 0;  // RMC, GGA and GSA among them
    int othersInRow = 0;   // other sentences since the last RMC, GGA or GSA
  };

  uint8_t ReadByte();
  Budget StartBudget() const noexcept { return Budget{bytesRead_}; }
  // Leaves with GpsUnsupportedProtocol once the call has read what it may.
  void CheckBudget(const Budget& budget);
  // The next sentence, counted in `budget`; true when it is an RMC, GGA or GSA, parsed into `sentence`.
  bool ReadFixSentence(TextString& text, nmea::Sentence& sentence, Budget& budget);
  bool Complete(const Epoch& epoch) const noexcept;
  // True when the RMC or GGA `sentence` belongs to the second the last read returned; it teaches the reader
  // to wait for such a sentence from now on.
  bool BelongsToEndedEpoch(const nmea::Sentence& sentence);
  // A GSA before the RMC and GGA of the second being read belongs to the second before.
  void NoteLateGsa(bool previousWasGsa);
  void Learn(const Epoch& epoch) noexcept;
  void ForgetStream() noexcept;

  unsigned expected_;
  int gsaPerSecond_ = 1;
  int32_t lastRmcTime_ = 0;
  bool sendsFixSentences_ = false;
  int64_t bytesRead_ = 0;
  nmea::SentenceFramer framer_;
  // The stream's place in the receiver's cycle, kept while the port stays open.
  std::optional<nmea::Sentence> pending_;  // read by the last ReadPvt, it begins the next second
  std::optional<EndedEpoch> ended_;
  bool synchronized_ = false;  // the next sentence read begins a second
};

}  // namespace trailmark::gps
