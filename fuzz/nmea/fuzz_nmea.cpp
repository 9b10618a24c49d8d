// NMEA sentence reading and parsing from arbitrary bytes, served by a port that times out once the input is
// used up: every read ends with a fix or a leave, within bounded reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gps/nmea_protocol.h"
#include "tests/gps/scripted_port.h"

using trailmark::Leave;
using trailmark::TextString;
using trailmark::gps::GpsFix;
using trailmark::gps::NmeaProtocol;
using trailmark::gps::testing::ScriptedPort;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parsers straight on the input as one sentence.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TextString sentence(text.c_str());
  trailmark::gps::nmea::RmcData rmc;
  trailmark::gps::nmea::GgaData gga;
  int32_t mode = 0;
  double latitude = 0, longitude = 0;
  trailmark::gps::nmea::ParseRmc(sentence, rmc);
  trailmark::gps::nmea::ParseGga(sentence, gga);
  trailmark::gps::nmea::ParseGsa(sentence, mode);
  trailmark::gps::nmea::ParseRmcPosition(sentence, latitude, longitude);
  trailmark::gps::nmea::ParseGgaPosition(sentence, latitude, longitude);
  trailmark::gps::nmea::Sentence parsed;
  trailmark::gps::nmea::ParseSentence(sentence, parsed);

  // The framer on the input: every sentence it gives starts with '$' and fits its bound.
  trailmark::gps::nmea::SentenceFramer framer;
  for (size_t i = 0; i < size; ++i) {
    if (framer.Feed(data[i]) == trailmark::gps::nmea::SentenceFramer::Event::kSentence) {
      const std::string_view framed = framer.Text();
      if (framed.empty() || framed.front() != '$' ||
          framed.size() > static_cast<size_t>(trailmark::gps::nmea::SentenceFramer::kMaxSentenceBytes))
        __builtin_trap();
    }
  }

  // The reader on the input as a stream from the receiver.
  ScriptedPort port;
  port.Queue(ScriptedPort::Bytes(data, data + size));
  port.ForceOpen();
  NmeaProtocol nmea(port, size % 2 == 0);
  for (int call = 0; call < 64; ++call) {
    try {
      GpsFix fix;
      if (call % 2 == 0) {
        nmea.ReadPvt(fix);
      } else {
        nmea.GetPosition(fix);
      }
    } catch (const Leave&) {
      if (port.incoming.empty()) break;
    }
  }
  return 0;
}
