// The Garmin link layer over a port held in memory: frame bytes, stuffing, the frame decoder's
// resynchronising, acknowledgement and retry rules, and the bounds that keep a babbling receiver from holding
// a call for ever.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gps/garmin_link.h"
#include "gps/garmin_protocol.h"
#include "tests/gps/garmin_frames.h"
#include "tests/gps/scripted_port.h"
#include "tests/support/leave_code.h"

namespace trailmark::gps {
namespace {

using testing::Ack;
using testing::Bytes;
using testing::Concat;
using testing::Frame;
using testing::Nak;
using testing::ScriptedPort;
using trailmark::testing::LeaveCode;

class GarminLinkTest : public ::testing::Test {
 protected:
  GarminLinkTest() { port.ForceOpen(); }
  // Declared before `link`, which is constructed from it: members are initialised in the order of
  // their declaration.
  ScriptedPort port;
  GarminLink link{port};
};

// `wire` is spelled out by hand, so the expected bytes come neither from the library nor from the
// Frame helper.
struct SentFrameCase {
  const char* name;
  uint8_t id;
  Bytes data;
  Bytes wire;
};

TEST_F(GarminLinkTest, FramesGoOutWithStuffingAndChecksum) {
  // The checksum is the negated sum of id, size and data. For command 49 that is 0x0A + 0x02 +
  // 0x31 + 0x00 = 0x3D, hence 0xC3. With id 6 and data 0xE9 the sum is 0xF0 and the checksum
  // itself becomes 0x10, which has to be doubled like a data byte.
  const SentFrameCase cases[] = {
      {"command 49", 10, {0x31, 0x00}, {0x10, 0x0A, 0x02, 0x31, 0x00, 0xC3, 0x10, 0x03}},
      {"ack of id 0x10", 6, {0x10}, {0x10, 0x06, 0x01, 0x10, 0x10, 0xE9, 0x10, 0x03}},
      {"checksum 0x10 doubled", 6, {0xE9}, {0x10, 0x06, 0x01, 0xE9, 0x10, 0x10, 0x10, 0x03}},
      {"id and size 0x10", 0x10, Bytes(16, 0),
       [] {
         // The opening DLE stands alone, then the id and the size follow as doubled pairs. They
         // add up to 0x20, so the checksum is 0xE0.
         Bytes wire{0x10, 0x10, 0x10, 0x10, 0x10};
         wire.insert(wire.end(), 16, 0);
         wire.insert(wire.end(), {0xE0, 0x10, 0x03});
         return wire;
       }()},
      {"empty", 12, {}, {0x10, 0x0C, 0x00, 0xF4, 0x10, 0x03}},
  };
  for (const auto& c : cases) {
    port.written.clear();
    GarminPacket packet;
    packet.Set(c.id, c.data.data(), static_cast<int32_t>(c.data.size()));
    link.SendPacket(packet);
    // A frame has to reach the port in a single write; the other tests count the entries of
    // `written` as frames.
    ASSERT_EQ(port.written.size(), 1u) << c.name;
    EXPECT_EQ(port.written[0], c.wire) << c.name;
  }
}

TEST_F(GarminLinkTest, CommandAndAckRecordsMatchTheirWireForm) {
  // The same bytes as the first two cases above, this time from the functions that build the
  // packets.
  link.SendPacket(CommandPacket(49));
  link.SendPacket(AckPacket(0x10));
  ASSERT_EQ(port.written.size(), 2u);
  EXPECT_EQ(port.written[0], (Bytes{0x10, 0x0A, 0x02, 0x31, 0x00, 0xC3, 0x10, 0x03}));
  EXPECT_EQ(port.written[1], (Bytes{0x10, 0x06, 0x01, 0x10, 0x10, 0xE9, 0x10, 0x03}));
}

TEST_F(GarminLinkTest, ReceivesStuffedFramesWhole) {
  Bytes large(200);
  // The pattern runs through the byte values modulo 256 and meets 0x10 by itself at index 112 (784
  // = 3 * 256 + 16). The next line puts another 0x10 near the start.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7);
  large[3] = 0x10;
  // A size of 200 would turn negative if its byte were read as signed. 255 is the largest size one
  // byte can state, and with every data byte doubled that case also has the longest data on the
  // wire, 510 bytes.
  const std::pair<const char*, Bytes> cases[] = {
      {"plain", {1, 2, 3}},
      {"data bytes 0x10", {0x10, 0x10, 0x00}},
      {"200 bytes, size above 127", large},
      {"255 bytes of 0x10", Bytes(255, 0x10)},
  };
  for (const auto& [name, data] : cases) {
    port.Queue(Frame(34, data));
    GarminPacket packet;
    link.ReceivePacket(packet);
    EXPECT_EQ(packet.Id(), 34) << name;
    EXPECT_EQ(Bytes(packet.Data(), packet.Data() + packet.Size()), data) << name;
    // The trailer must be consumed along with the frame, or its bytes would be left in front of
    // the next one.
    EXPECT_TRUE(port.incoming.empty()) << name;
  }
}

TEST_F(GarminLinkTest, DleDlePairBeforeAFrameDoesNotStartOne) {
  // The pair has to be skipped as a whole. If its second DLE opened a frame, 0x22 would be the id
  // and 5 the size, and the real frame would be taken for data.
  port.Queue(Concat({{0x10, 0x10, 0x22, 0x05}, Frame(17, {9})}));
  GarminPacket packet;
  link.ReceivePacket(packet);
  EXPECT_EQ(packet.Id(), 17);
  EXPECT_EQ(packet.Size(), 1);
}

// What the decoder makes of a byte stream: "17" for an intact packet of id 17, "bad" for a bad frame,
// "checksum" for a wrong checksum, in order.
std::string Decode(const Bytes& stream) {
  // The decoder keeps its state from byte to byte, so each stream gets a fresh one.
  GarminFrameDecoder decoder;
  std::string events;
  for (uint8_t byte : stream) {
    const auto event = decoder.Feed(byte);
    if (event == GarminFrameDecoder::Event::kNone) continue;
    if (!events.empty()) events += ' ';
    if (event == GarminFrameDecoder::Event::kPacket) events += std::to_string(decoder.Id());
    if (event == GarminFrameDecoder::Event::kBadFrame) events += "bad";
    if (event == GarminFrameDecoder::Event::kBadChecksum) events += "checksum";
  }
  return events;
}

TEST(GarminFrameDecoderTest, DamagedFramesCostOnlyThemselves) {
  const Bytes good17 = Frame(17, {1, 2});
  const Bytes good18 = Frame(18, {3});
  Bytes wrongSum = Frame(17, {1, 2});
  // Without stuffing, index 5 is the checksum: DLE, id, size and two data bytes come before it. It
  // changes from 0xEA to 0xEB, so no DLE appears.
  wrongSum[5] ^= 0x01;
  Bytes badTrailer = good17;
  badTrailer[badTrailer.size() - 2] = 0x55;
  // Both trailer bytes are replaced, which leaves no DLE there that could open another frame.
  badTrailer.back() = 0x66;
  Bytes trailerDleDle = good17;
  trailerDleDle.back() = 0x10;
  Bytes trailerDleGarbage = good17;
  trailerDleGarbage.back() = 0x66;
  // The trailer's DLE is the start of the next frame: its ETX never came.
  Bytes sharedDle(good17.begin(), good17.end() - 1);
  sharedDle.insert(sharedDle.end(), good18.begin() + 1, good18.end());
  // A size of 1 for two data bytes: the frame runs past its size.
  const Bytes runsLong{0x10, 17, 1, 1, 2, static_cast<uint8_t>(-(17 + 1 + 1 + 2)), 0x10, 0x03};
  // The expected events show where the search resumes. In the truncated case the DLE of `good17`
  // is followed by 17 instead of a second DLE; that ends the broken frame and opens the good one,
  // so nothing is lost. In `runsLong` the second data byte is read as the checksum and the real
  // checksum stands where the trailer should begin. The event is "bad" and not "checksum",
  // although the sum is wrong as well.
  const struct {
    const char* name;
    Bytes stream;
    const char* events;
  } cases[] = {
      {"intact frames", Concat({good17, good18}), "17 18"},
      {"a truncated frame does not swallow the next ones", Concat({{0x10, 22, 5, 1, 2}, good17, good18}),
       "bad 17 18"},
      {"cut short by DLE ETX", Concat({{0x10, 22, 5, 1, 0x10, 0x03}, good17}), "bad 17"},
      {"wrong checksum", Concat({wrongSum, good18}), "checksum 18"},
      {"trailer not DLE ETX", Concat({badTrailer, good18}), "bad 18"},
      {"trailer DLE DLE", Concat({trailerDleDle, good18}), "bad 18"},
      // The byte after the trailer's DLE starts a frame of its own, which the next frame's DLE breaks.
      {"trailer DLE then another byte", Concat({trailerDleGarbage, good18}), "bad bad 18"},
      {"the next search starts at the trailer's DLE", sharedDle, "bad 18"},
      {"frame longer than its size", Concat({runsLong, good18}), "bad 18"},
      {"DLE DLE and DLE ETX outside frames start nothing", Concat({{0x10, 0x10, 0x10, 0x03, 0x22}, good17}),
       "17"},
      {"stuffed size, data and checksum", Frame(34, Bytes(16, 0x10)), "34"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.stream), c.events) << c.name;
}

TEST_F(GarminLinkTest, TruncatedFrameIsNegativelyAcknowledgedAndTheNextOneTaken) {
  // The receiver's first copy breaks off; it resends when refused.
  port.Queue(Concat({{0x10, 35, 60, 'A', 'B'}, Frame(27, {2, 0})}));
  GarminPacket packet;
  // The first frame announces 60 data bytes but has only two when DLE 27 arrives. That cut is
  // refused once, and the same call goes on to take and acknowledge the frame behind it.
  link.ReceiveExpected(packet, 27);
  EXPECT_EQ(packet.Id(), 27);
  EXPECT_EQ(port.written, (std::vector<Bytes>{Nak(), Ack(27)}));
}

TEST_F(GarminLinkTest, SilenceInsideAFrameDropsIt) {
  port.Queue({0x10, 35, 60, 'A', 'B'});
  GarminPacket packet;
  // The port runs dry with 58 of the 60 announced bytes still to come, so the call ends with the
  // port's time-out.
  EXPECT_EQ(LeaveCode([&] { link.ReceivePacket(packet); }), SerialReceiveTimeout);
  port.Queue(Frame(27, {2, 0}));  // the receiver starts again after its pause
  // The half frame must be forgotten between the calls. If it were still open, the DLE of this
  // frame would be reported as a break in the old one.
  link.ReceivePacket(packet);
  EXPECT_EQ(packet.Id(), 27);
}

TEST_F(GarminLinkTest, BadChecksumLeaves) {
  Bytes frame = Frame(17, {1, 2});
  // Index 5 is the checksum here; id, size and trailer stay intact, so the checksum is the one
  // thing wrong.
  frame[5] ^= 0x01;
  port.Queue(frame);
  GarminPacket packet;
  EXPECT_EQ(LeaveCode([&] { link.ReceivePacket(packet); }), GpsInvalidChecksum);
}

TEST_F(GarminLinkTest, FrameSearchGivesUpAfterItsLimit) {
  // The second stream is full of DLEs yet never starts a frame, because they pair off. The limit
  // must therefore count bytes read, not only the bytes that are no DLE.
  const std::pair<const char*, Bytes> streams[] = {
      {"no DLE at all", Bytes(20000, 0x55)},
      {"only DLE DLE pairs", Bytes(20000, 0x10)},
  };
  for (const auto& [name, stream] : streams) {
    port.incoming.clear();
    // The bound below is an absolute count, so the count starts again for each stream.
    port.bytesRead = 0;
    port.Queue(stream);
    GarminPacket packet;
    EXPECT_EQ(LeaveCode([&] { link.ReceivePacket(packet); }), GpsUnexpectedPacket) << name;
    // Reaching the end of the 20000 bytes would show up as a time-out; the code and the count
    // together show that the search stopped by itself.
    EXPECT_LE(port.bytesRead, GarminLink::kFrameSearchLimit + 1) << name;
  }
}

TEST_F(GarminLinkTest, SendAckedRetriesUntilAcknowledged) {
  struct Case {
    const char* name;
    std::vector<Bytes> replies;  // one reply per frame sent; an empty reply is silence (a time-out)
    int32_t expectedCode;
    std::size_t expectedSends;
  };
  // 24 refusals and then an acknowledgement: every intact reply that is no acknowledgement causes
  // one more send, so the 25th send succeeds.
  std::vector<Bytes> nakThenUnrelated24(24, Nak());
  nakThenUnrelated24.push_back(Ack(10));
  // Two limits apply. Time-outs and damaged replies share one of five attempts: the bad checksum
  // case has one damaged reply (6 + 1 + 10 + 0 is not 0) and four silences, which makes five
  // sends. Intact replies of another kind count towards a separate limit of 25. That case queues
  // 30 replies, so it ends at the limit and not because the replies run out.
  const Case cases[] = {
      {"acknowledged at once", {Ack(10)}, 0, 1},
      {"ack data byte is not examined", {Ack(99)}, 0, 1},
      {"nak, then ack", {Nak(), Ack(10)}, 0, 2},
      {"four time-outs, then ack", {{}, {}, {}, {}, Ack(10)}, 0, 5},
      {"five time-outs", {{}, {}, {}, {}, {}}, SerialReceiveTimeout, 5},
      {"bad checksums count as attempts",
       {{0x10, 6, 1, 10, 0, 0x10, 3}, {}, {}, {}, {}},
       SerialReceiveTimeout,
       5},
      {"24 intact non-acks do not use up attempts", nakThenUnrelated24, 0, 25},
      {"25 intact non-acks give up", std::vector<Bytes>(30, Frame(51, Bytes(64, 0))), GpsUnexpectedPacket,
       25},
  };
  for (const auto& c : cases) {
    port.incoming.clear();
    port.written.clear();
    std::size_t next = 0;
    // Each write releases the next reply, so a reply cannot arrive before its frame is sent. Once
    // the list is used up the port stays silent. The function is set anew for each case because it
    // refers to that case's `c` and `next`.
    port.onWrite = [&](const Bytes&) {
      if (next < c.replies.size()) port.Queue(c.replies[next++]);
    };
    EXPECT_EQ(LeaveCode([&] { link.SendAcked(CommandPacket(49)); }), c.expectedCode) << c.name;
    EXPECT_EQ(port.written.size(), c.expectedSends) << c.name;
  }
}

TEST_F(GarminLinkTest, ReceiveExpectedAcknowledgesDropsAndCounts) {
  // Waiting for a records packet (27): a PVT packet is dropped without an acknowledgement, an unrelated
  // packet is acknowledged and dropped, a bad frame is answered with a negative acknowledgement.
  Bytes badFrame = Frame(35, {1});
  // Index 4 is the checksum of a frame with one data byte.
  badFrame[4] ^= 0xFF;
  // Four packets stay within the five attempts of one call, so the records packet is still
  // reached.
  port.Queue(Concat({Frame(51, Bytes(64, 0)), Frame(14, Bytes(8, 0)), badFrame, Frame(27, {3, 0})}));
  GarminPacket packet;
  link.ReceiveExpected(packet, 27);
  EXPECT_EQ(packet.Id(), 27);
  // Three answers to four frames: the dropped PVT packet leaves no trace in `written`.
  ASSERT_EQ(port.written.size(), 3u);
  EXPECT_EQ(port.written[0], Ack(14));
  EXPECT_EQ(port.written[1], Nak());
  EXPECT_EQ(port.written[2], Ack(27));
}

TEST_F(GarminLinkTest, ReceiveExpectedGivesUpAfterFiveAttempts) {
  {
    for (int i = 0; i < 5; ++i) port.Queue(Frame(51, Bytes(64, 0)));
    // The awaited packet stands sixth. The five PVT packets use up the attempts, so it is not
    // read.
    port.Queue(Frame(27, {3, 0}));
    GarminPacket packet;
    EXPECT_EQ(LeaveCode([&] { link.ReceiveExpected(packet, 27); }), GpsUnexpectedPacket);
    EXPECT_TRUE(port.written.empty());  // PVT packets are never acknowledged
  }
  {
    // This drops the records packet left unread above; otherwise the wait would succeed instead of
    // meeting silence.
    port.incoming.clear();
    port.written.clear();
    GarminPacket packet;
    EXPECT_EQ(LeaveCode([&] { link.ReceiveExpected(packet, 27); }), SerialReceiveTimeout);
    // Five attempts but four refusals: after the last time-out nobody waits for a repeat, so none
    // is asked for.
    EXPECT_EQ(port.written, std::vector<Bytes>(4, Nak()));
  }
}

TEST_F(GarminLinkTest, ReceiveExpectedEndsWithinBoundedBytesOnBabble) {
  port.Queue(Bytes(100000, 0x41));
  GarminPacket packet;
  EXPECT_EQ(LeaveCode([&] { link.ReceiveExpected(packet, 27); }), GpsUnexpectedPacket);
  // Each attempt is one frame search with its own limit, so the whole call is bounded by their
  // product.
  EXPECT_LE(port.bytesRead, GarminLink::kAttempts * (GarminLink::kFrameSearchLimit + 1));
}

Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// A receiver set to NMEA: its first whole sentence with a checksum ends the exchange at once, without the
// retries that would only wait for more sentences.
TEST_F(GarminLinkTest, AnNmeaSentenceBetweenFramesEndsTheExchangeAtOnce) {
  const Bytes stream = Text(
      "0.9,545.4,M,46.9,M,,*47\r\n"
      "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n"
      "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n");
  // The stream begins in the middle of a sentence, which does not count because its '$' is
  // missing. Reading must stop at the CR of the GSA sentence, with its LF and the whole RMC
  // sentence still unread.
  const std::size_t throughFirstSentence =
      std::string_view("0.9,545.4,M,46.9,M,,*47\r\n").size() +
      std::string_view("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r").size();
  const std::pair<const char*, std::function<void()>> exchanges[] = {
      {"receive",
       [&] {
         GarminPacket packet;
         link.ReceivePacket(packet);
       }},
      {"send acknowledged", [&] { link.SendAcked(ProductRequestPacket()); }},
      {"receive expected",
       [&] {
         GarminPacket packet;
         link.ReceiveExpected(packet, 255);
       }},
  };
  for (const auto& [name, exchange] : exchanges) {
    port.incoming.clear();
    port.written.clear();
    port.bytesRead = 0;
    port.Queue(stream);
    EXPECT_EQ(LeaveCode(exchange), GpsUnexpectedPacket) << name;
    // The code alone would also fit a stream of noise; this flag tells a receiver set to NMEA from
    // that.
    EXPECT_TRUE(link.HeardNmea()) << name;
    EXPECT_EQ(port.bytesRead, static_cast<int64_t>(throughFirstSentence)) << name;
    EXPECT_LE(port.written.size(), 1u) << name;  // the request, sent once; no negative acknowledgement
  }
}

// Text between frames that is no whole NMEA sentence with its checksum leaves the frame after it alone, and
// so does a sentence inside a frame's data.
TEST_F(GarminLinkTest, OnlyWholeSentencesBetweenFramesCount) {
  const Bytes records = Frame(27, {2, 0});
  // Each text breaks one rule and keeps the others. In "$,A*6D" the checksum is right (0x2C ^ 0x41
  // = 0x6D), so only the empty address can disqualify it; 6F is likewise right for the line with
  // the control character. The last stream holds a valid sentence, but as data of a frame.
  const std::pair<const char*, Bytes> streams[] = {
      {"no checksum", Concat({Text("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1\r\n"), records})},
      {"wrong checksum", Concat({Text("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*38\r\n"), records})},
      {"no address field", Concat({Text("$,A*6D\r\n"), records})},
      {"not printable", Concat({Text("$GPGSA,\x01*6F\r\n"), records})},
      {"in a frame's data", Frame(27, Text("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n"))},
  };
  for (const auto& [name, stream] : streams) {
    port.incoming.clear();
    port.Queue(stream);
    GarminPacket packet;
    // 0 means that the call returned without leaving.
    EXPECT_EQ(LeaveCode([&] { link.ReceivePacket(packet); }), 0) << name;
    EXPECT_EQ(packet.Id(), 27) << name;
    EXPECT_FALSE(link.HeardNmea()) << name;
  }
}

TEST(GarminRecordTest, FixedSizeReadFromRules) {
  const auto packet = [](uint8_t id, Bytes data) {
    GarminPacket p;
    p.Set(id, data.data(), static_cast<int32_t>(data.size()));
    return p;
  };
  NumberPacket records = RecordsPacket();
  // No data at all and too little data are different errors: an empty packet is incompatible,
  // while one byte where two are needed is a bad length.
  EXPECT_EQ(LeaveCode([&] { records.ReadFrom(packet(27, {})); }), GpsIncompatiblePacket);
  EXPECT_EQ(LeaveCode([&] { records.ReadFrom(packet(27, {1})); }), GpsBadPacketLength);
  EXPECT_EQ(LeaveCode([&] { records.ReadFrom(packet(12, {1, 0})); }), GpsBadPacketId);
  EXPECT_EQ(LeaveCode([&] { records.ReadFrom(packet(27, {0x40, 0x9C, 0xFF})); }), 0);  // extra bytes ignored
  // The number is unsigned and low byte first: 0x40 + 0x9C * 256 = 40000. The third byte, 0xFF,
  // has no part in it.
  EXPECT_EQ(records.Number(), 40000);

  ProductDataRecord product;
  EXPECT_EQ(LeaveCode([&] { product.ReadFrom(packet(255, {})); }), GpsIncompatiblePacket);
  // This packet is also too short for product data, so the id is checked before the length.
  EXPECT_EQ(LeaveCode([&] { product.ReadFrom(packet(253, {1})); }), GpsBadPacketId);
  EXPECT_EQ(LeaveCode([&] { product.ReadFrom(packet(255, {1, 0, 2, 0, 'G', 'P', 0, 'x'})); }), 0);
  // The record keeps its full size of eight bytes, although the text ends at the NUL and leaves
  // out the 'x'.
  EXPECT_EQ(product.Size(), 8);
  EXPECT_EQ(product.Description(), "GP");
}

TEST_F(GarminLinkTest, TryReceiveRecordReportsInsteadOfLeaving) {
  ProtocolArrayRecord protocols;
  port.Queue(testing::ProtocolArray({"L001", "D103"}));
  EXPECT_TRUE(link.TryReceiveRecord(protocols));
  // A record that is taken is acknowledged as in any other exchange; the absent one and the wrong
  // one below only make the result false.
  EXPECT_EQ(port.written, std::vector<Bytes>{Ack(253)});
  EXPECT_FALSE(link.TryReceiveRecord(protocols));  // silence
  port.Queue(Frame(255, {1, 2, 3}));
  EXPECT_FALSE(link.TryReceiveRecord(protocols));  // another id
}

}  // namespace
}  // namespace trailmark::gps
