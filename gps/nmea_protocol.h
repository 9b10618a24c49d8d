// Receivers that stream NMEA 0183 sentences: position, speed, course, altitude and fix type from RMC, GGA
// and GSA. The protocol only listens; it never writes to the port.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "gps/receiver_protocol.h"
#include "textlib/field_scanner.h"
#include "textlib/text_string.h"

namespace trailmark::gps {

namespace nmea {
// What RMC, GGA and GSA carry, each parsed as a whole: a sentence that fails to parse changes nothing.
struct RmcData {
  double latitude = 0.0;
  double longitude = 0.0;
  int32_t time = 0;
  float speed = 0.0f;
  float course = 0.0f;
};
struct GgaData {
  double latitude = 0.0;
  double longitude = 0.0;
  float altitude = 0.0f;
  int32_t quality = 0;
};

bool MatchSentence(FieldScanner& scanner, std::string_view name);
bool ParseRmcPosition(const TextString& text, double& latitude, double& longitude);
bool ParseGgaPosition(const TextString& text, double& latitude, double& longitude);
bool ParseRmc(const TextString& text, RmcData& rmc);
bool ParseGga(const TextString& text, GgaData& gga);
bool ParseGsa(const TextString& text, int32_t& mode);
// The fix type of a GGA quality and a GSA mode.
int32_t FixTypeOf(int32_t quality, int32_t mode) noexcept;
}  // namespace nmea

class NmeaProtocol final : public ReceiverProtocol {
 public:
  // Sentences read by one GetPosition or ReadPvt before it gives up.
  static constexpr int kSentenceLimit = 32;
  // Bytes read while waiting for a '$' before the sentence counts as unusable.
  static constexpr int32_t kStartSearchLimit = 4096;
  // Longer sentences are dropped as malformed.
  static constexpr int32_t kMaxSentenceBytes = 1024;

  NmeaProtocol(SerialPort& port, bool expectGgaGsa) noexcept
      : ReceiverProtocol(port), expectGgaGsa_(expectGgaGsa) {}
  ~NmeaProtocol() override;

  void Open(std::string_view portName, int32_t rate) override;
  void Close() override;
  void GetPosition(GpsFix& fix) override;
  // The time of the last RMC sentence read, or 0 before any; nothing is read from the receiver.
  void GetTime(int32_t& time) override;
  void StartPvt() override {}
  void ReadPvt(GpsFix& fix) override;
  void StopPvt() override {}

  // Reads the next sentence, from '$' up to '*' or carriage return, into `text`. False for a sentence that is
  // unusable (no '$' within the search limit, or longer than the maximum); leaves with GpsInvalidChecksum
  // for a wrong checksum and passes serial failures on.
  bool ReadSentence(TextString& text);

  bool ExpectsGgaGsa() const noexcept { return expectGgaGsa_; }

 private:
  uint8_t ReadByte();
  void NoteTime(const TextString& text);

  bool expectGgaGsa_;
  int32_t lastRmcTime_ = 0;
};

}  // namespace trailmark::gps
