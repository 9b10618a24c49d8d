// The Garmin connection and transfers over a port held in memory: the handshake, capability tags and their
// preferences, uploads, downloads and single requests, and what a failure leaves behind.
#include <gtest/gtest.h>

#include "gps/garmin_protocol.h"
#include "gps/garmin_records.h"
#include "tests/gps/garmin_frames.h"
#include "tests/gps/scripted_port.h"
#include "tests/support/leave_code.h"

namespace trailmark::gps {
namespace {

using testing::Ack;
using testing::Bytes;
using testing::Concat;
using testing::Frame;
using testing::Number16;
using testing::ProductData;
using testing::ProtocolArray;
using testing::ScriptedPort;
using testing::Unframe;
using trailmark::testing::LeaveCode;

class GarminProtocolTest : public ::testing::Test {
 protected:
  // Puts the test behind a completed handshake with a receiver that announces `tags`. All three
  // answers are queued before Open because the port is held in memory and nothing else would
  // supply them during the call.
  void OpenWith(std::initializer_list<std::string_view> tags,
                std::string_view product = "eTrex Legend 3.70") {
    port.Queue(Concat({Ack(254), ProductData(169, 370, product), ProtocolArray(tags)}));
    garmin.Open("COMM::0", 0);
    // Drops the handshake's own frames, so that Sent() starts with what the test itself causes.
    port.written.clear();
  }

  // The ids and data of every frame written since the last clear.
  std::vector<std::pair<uint8_t, Bytes>> Sent() const {
    std::vector<std::pair<uint8_t, Bytes>> frames;
    for (const Bytes& frame : port.written) {
      auto unframed = Unframe(frame);
      // A malformed frame fails the test but is left out of the result. EXPECT is used because
      // ASSERT needs a function that returns void.
      EXPECT_TRUE(unframed.has_value());
      if (unframed) frames.push_back(*unframed);
    }
    return frames;
  }

  // Declared before `garmin`, which is constructed from it.
  ScriptedPort port;
  GarminProtocol garmin{port};
};

TEST_F(GarminProtocolTest, OpenLearnsProductAndProtocols) {
  EXPECT_EQ(garmin.ProductName(), "");
  // "D5" travels as the letter and the number 5 and comes back as "D005", since tags are held with
  // three digits.
  port.Queue(Concat({Ack(254), ProductData(169, 370, "eTrex Legend Software Version 3.70"),
                     ProtocolArray({"P000", "L001", "A010", "D103", "D5"})}));
  garmin.Open("COMM::0", 0);
  EXPECT_TRUE(garmin.IsOpen());
  // A rate of 0 selects 9600; the next test shows that another rate is passed on as given.
  EXPECT_EQ(port.lastRate, 9600);
  EXPECT_EQ(garmin.ProductName(), "eTrex Legend Software Version 3.70");
  EXPECT_TRUE(garmin.HasProtocol("D103"));
  EXPECT_TRUE(garmin.HasProtocol("D005"));
  EXPECT_FALSE(garmin.HasProtocol("D600"));
  const auto sent = Sent();
  // The product request, then one acknowledgement each for the product data and the protocol
  // array.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].first, 254);  // product request
  EXPECT_EQ(sent[0].second.size(), 1u);
  EXPECT_EQ(sent[1], std::make_pair(uint8_t{6}, Bytes{255}));
  EXPECT_EQ(sent[2], std::make_pair(uint8_t{6}, Bytes{253}));
}

TEST_F(GarminProtocolTest, ReceiverWithoutProtocolArrayOpensWithoutCapabilities) {
  // The queue ends after the product data. The silence where the array would come must not count
  // as a failed handshake.
  port.Queue(Concat({Ack(254), ProductData(1, 1, "Old unit")}));
  garmin.Open("COMM::0", 4800);
  EXPECT_TRUE(garmin.IsOpen());
  EXPECT_EQ(port.lastRate, 4800);
  // An empty tag list makes every request that needs a tag fail, as GetTime does below.
  EXPECT_TRUE(garmin.Protocols().empty());
  int32_t time = 0;
  port.written.clear();
  EXPECT_EQ(LeaveCode([&] { garmin.GetTime(time); }), GpsUnsupportedProtocol);
  EXPECT_TRUE(port.written.empty());  // nothing sent before the tag check
}

TEST_F(GarminProtocolTest, ProtocolArraySurvivesAnUnrelatedPacketOrADamagedFrame) {
  Bytes damaged = ProtocolArray({"D103", "D800"});
  // Index 5 is the high byte of the first entry's number, after DLE, id, size, 'D' and 103.
  // Changing 0 to 1 leaves a complete frame whose checksum no longer fits.
  damaged[5] ^= 0x01;
  const std::pair<const char*, Bytes> before[] = {
      {"a PVT packet of a receiver left streaming", Frame(51, Bytes(64, 0))},
      {"a satellite packet", Frame(114, Bytes(84, 0))},
      {"a damaged copy, answered with a NAK", damaged},
  };
  for (const auto& [name, packet] : before) {
    port.incoming.clear();
    // The packet stands where the array is expected, with an intact array behind it. Open has to
    // get past the one to reach the other.
    port.Queue(Concat({Ack(254), ProductData(1, 1, "Unit"), packet, ProtocolArray({"D103", "D800"})}));
    garmin.Open("COMM::0", 0);
    EXPECT_TRUE(garmin.HasProtocol("D800")) << name;
  }
  // Without any array the receiver still opens, after one silent wait.
  port.incoming.clear();
  port.Queue(Concat({Ack(254), ProductData(1, 1, "Unit")}));
  const int timeoutsBefore = port.timeouts;
  garmin.Open("COMM::0", 0);
  EXPECT_TRUE(garmin.IsOpen());
  // The count runs on over the whole life of the port, so only the difference matters. Exactly one
  // more means that the missing array is not waited for again and again, which would delay every
  // connection to a receiver without one.
  EXPECT_EQ(port.timeouts, timeoutsBefore + 1);
}

TEST_F(GarminProtocolTest, FailedHandshakeClosesAndKeepsTheOldProduct) {
  // A successful connection comes first, so that there is an old name and an old tag list to keep
  // or to lose.
  OpenWith({"D103"}, "First");
  // The request is acknowledged but no product data follows, so the handshake breaks off half way.
  port.Queue(Ack(254));  // and then silence
  EXPECT_EQ(LeaveCode([&] { garmin.Open("COMM::0", 0); }), SerialReceiveTimeout);
  EXPECT_FALSE(garmin.IsOpen());
  EXPECT_EQ(garmin.ProductName(), "First");
  // The name outlives the failure but the tags do not: a closed connection must not go on claiming
  // what the earlier receiver could do.
  EXPECT_TRUE(garmin.Protocols().empty());

  // From here the port itself refuses to open, which is a failure before any byte is exchanged.
  // Its own code has to reach the caller.
  port.openFailure = SerialOpenFailed;
  EXPECT_EQ(LeaveCode([&] { garmin.Open("COMM::0", 0); }), SerialOpenFailed);
  EXPECT_FALSE(garmin.IsOpen());
}

TEST_F(GarminProtocolTest, ProductTextEndsAtNulOrData) {
  // The first four bytes are product and version, each low byte first. Text may be absent, may run
  // to the end of the data without a NUL, or may end at a NUL with more bytes behind it. Frame is
  // used directly because ProductData would add a NUL to each.
  const std::pair<Bytes, std::string> cases[] = {
      {{1, 0, 2, 0}, ""},
      {{1, 0, 2, 0, 'A', 'B'}, "AB"},
      {{1, 0, 2, 0, 'A', 0, 'B', 0}, "A"},
  };
  for (const auto& [data, text] : cases) {
    port.incoming.clear();
    port.Queue(Concat({Ack(254), Frame(255, data)}));
    garmin.Open("COMM::0", 0);
    EXPECT_EQ(garmin.ProductName(), text);
  }
}

TEST_F(GarminProtocolTest, WaypointDownload) {
  OpenWith({"L001", "A010", "A100", "D103"});
  // The layout used here is the identifier at 0, padded with spaces, latitude at 6, longitude at
  // 10, symbol at 58 and display at 59. The bytes left as spaces are not examined below.
  Bytes waypoint(60, ' ');
  waypoint[0] = 'H';
  waypoint[1] = 'O';
  garmin::Put32(&waypoint[6], static_cast<uint32_t>(garmin::DegreesToSemicircles(50.5)));
  garmin::Put32(&waypoint[10], static_cast<uint32_t>(garmin::DegreesToSemicircles(-3.25)));
  waypoint[58] = 18;
  waypoint[59] = 1;
  // The receiver's whole side of the download, in order: acknowledgement of the command, a count
  // of two, the two waypoints, and the completion packet carrying the number of the command it
  // ends.
  port.Queue(Concat({Ack(10), Number16(27, 2), Frame(35, waypoint), Frame(35, waypoint), Number16(12, 7)}));
  int32_t count = -1;
  garmin.BeginDownload(kTransferWaypoints, count);
  EXPECT_EQ(count, 2);
  GpsWaypoint received;
  for (int i = 0; i < 2; ++i) garmin.ReceiveWaypoint(received);
  garmin.EndDownload(kTransferWaypoints);
  // The padding spaces after "HO" are not part of the identifier.
  EXPECT_EQ(received.identifier.View(), "HO");
  // A semicircle is 180 / 2^31 degrees, about 8.4e-8, so rounding to whole semicircles stays well
  // inside the tolerance.
  EXPECT_NEAR(received.latitude, 50.5, 1e-6);
  EXPECT_NEAR(received.longitude, -3.25, 1e-6);
  EXPECT_EQ(received.symbol, 18);
  EXPECT_EQ(received.display, 1);
  const auto sent = Sent();
  // One command and four acknowledgements: for the count, for each waypoint and for the
  // completion.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], std::make_pair(uint8_t{10}, Bytes{7, 0}));  // command: send the waypoints
  for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(sent[i].first, 6);

  int32_t time = 0;
  // D600 is not among the tags given to OpenWith.
  EXPECT_EQ(LeaveCode([&] { garmin.GetTime(time); }), GpsUnsupportedProtocol);
}

TEST_F(GarminProtocolTest, DownloadCountsAreUnsigned16Bit) {
  OpenWith({"D103"});
  // 40000 does not fit a signed 16-bit number; read as one it would come out as -25536.
  port.Queue(Concat({Ack(10), Number16(27, 40000)}));
  int32_t count = 0;
  garmin.BeginDownload(kTransferWaypoints, count);
  EXPECT_EQ(count, 40000);
  port.Queue(Concat({Ack(10), Number16(27, 0), Number16(12, 7)}));
  // The first download was never ended, and a new one may begin all the same. A count of 0 is an
  // ordinary result, and the transfer still has its completion packet to collect.
  garmin.BeginDownload(kTransferWaypoints, count);
  EXPECT_EQ(count, 0);
  garmin.EndDownload(kTransferWaypoints);
}

TEST_F(GarminProtocolTest, DownloadsNeedTheirRecordFormatsBeforeAnythingIsSent) {
  struct Case {
    std::initializer_list<std::string_view> tags;
    int32_t type;
    int32_t code;  // 0: the command goes out
  };
  // A route needs two formats, one for its header (D200 or D201) and one for its waypoints (D103).
  // A track log needs a point format (D300 or D301); a header format such as D310 does not replace
  // it.
  const Case cases[] = {
      {{"L001", "A010"}, kTransferWaypoints, GpsUnsupportedProtocol},
      {{"D103"}, kTransferWaypoints, 0},
      {{"D103"}, kTransferRoutes, GpsUnsupportedProtocol},  // no route header format
      {{"D201"}, kTransferRoutes, GpsUnsupportedProtocol},  // no route waypoint format
      {{"D103", "D201"}, kTransferRoutes, 0},
      {{"D103", "D200"}, kTransferRoutes, 0},
      {{"D103", "D201"}, kTransferTracks, GpsUnsupportedProtocol},
      {{"A301", "D310"}, kTransferTracks, GpsUnsupportedProtocol},
      {{"D300"}, kTransferTracks, 0},
      {{"D301"}, kTransferTracks, 0},
      {{}, 4, GpsInvalidParameter},  // the type is checked first
  };
  for (const auto& c : cases) {
    OpenWith(c.tags);
    // Clears whatever is still queued after the handshake, so that the two replies queued next are
    // the first that the command meets.
    port.incoming.clear();
    port.Queue(Concat({Ack(10), Number16(27, 0)}));
    int32_t count = -1;
    EXPECT_EQ(LeaveCode([&] { garmin.BeginDownload(c.type, count); }), c.code) << c.type;
    // A refused download must not leave a command on the wire, since the receiver would start
    // sending records nobody reads. An accepted one must have written something.
    EXPECT_EQ(port.written.empty(), c.code != 0) << c.type;
  }
}

// A track point of D301 at `latitude` (whole degrees suffice here) with its new-track byte.
Bytes TrackPointData(double latitude, uint8_t newTrack) {
  // The longitude at 4 stays zero, and the two fields at 12 and 16 are marked as having no value.
  Bytes data(21, 0);
  garmin::Put32(&data[0], static_cast<uint32_t>(garmin::DegreesToSemicircles(latitude)));
  garmin::Put32(&data[8], 347241600u);
  garmin::Put32(&data[12], garmin::kNoValueBits);
  garmin::Put32(&data[16], garmin::kNoValueBits);
  data[20] = newTrack;
  return data;
}

// D310: display flag, colour, a NUL-terminated name.
Bytes TrackHeader(std::string_view name) {
  Bytes data{1, 255};
  data.insert(data.end(), name.begin(), name.end());
  data.push_back(0);
  return Frame(99, data);
}

TEST_F(GarminProtocolTest, TrackLogWithHeadersGivesEveryPointAndEndsCleanly) {
  OpenWith({"L001", "A010", "A301", "D310", "D301"});
  // Two tracks: the records count includes their headers.
  port.Queue(Concat({Ack(10), Number16(27, 5), TrackHeader("ACTIVE LOG"), Frame(34, TrackPointData(10, 0)),
                     Frame(34, TrackPointData(11, 0)), TrackHeader("SAVED"), Frame(34, TrackPointData(12, 0)),
                     Number16(12, 6)}));
  int32_t count = 0;
  garmin.BeginDownload(kTransferTracks, count);
  // The count is passed on as received, so it is no count of points: five records here are two
  // headers and three points. The loop below therefore ends on the false result that the
  // completion packet gives; its bound of 5 only keeps a failure from looping for ever.
  EXPECT_EQ(count, 5);
  std::vector<GpsTrackPoint> points;
  GpsTrackPoint point;
  while (points.size() < 5 && garmin.ReceiveTrackPoint(point)) points.push_back(point);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[0].latitude, 10, 1e-6);
  EXPECT_NEAR(points[2].latitude, 12, 1e-6);
  // A header starts a new track, whatever the point's own byte says.
  EXPECT_EQ(points[0].newTrack, 1);
  EXPECT_EQ(points[1].newTrack, 0);
  EXPECT_EQ(points[2].newTrack, 1);
  // The end was met: later calls read nothing, and ending the download waits for nothing.
  EXPECT_FALSE(garmin.ReceiveTrackPoint(point));
  garmin.EndDownload(kTransferTracks);
  // Neither the extra call nor EndDownload may wait for a second completion packet, because the
  // only one was already read by the loop.
  EXPECT_EQ(port.timeouts, 0);
  const auto sent = Sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0], std::make_pair(uint8_t{10}, Bytes{6, 0}));  // command: send the track log
  std::vector<uint8_t> acknowledged;
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].first, 6);
    if (sent[i].second.size() == 1) acknowledged.push_back(sent[i].second[0]);
  }
  // One acknowledgement per packet, in the order of arrival. Headers (99) are acknowledged too,
  // though the caller never sees them.
  EXPECT_EQ(acknowledged, (std::vector<uint8_t>{27, 99, 34, 34, 99, 34, 12}));

  // The next download starts afresh.
  port.written.clear();
  port.Queue(Concat({Ack(10), Number16(27, 1), Frame(34, TrackPointData(13, 0)), Number16(12, 6)}));
  garmin.BeginDownload(kTransferTracks, count);
  ASSERT_TRUE(garmin.ReceiveTrackPoint(point));
  // No header came before this point, so its own 0 stands: nothing remembered from the first log
  // may mark it as a new track.
  EXPECT_EQ(point.newTrack, 0);
  garmin.EndDownload(kTransferTracks);
  // This time the caller stopped before the end, so EndDownload has to read the completion packet
  // itself. An empty queue shows that it did.
  EXPECT_TRUE(port.incoming.empty());
}

TEST_F(GarminProtocolTest, TrackHeadersInARowAreBounded) {
  OpenWith({"A301", "D310", "D301"});
  // More headers than one call may skip, and no point behind them. Without a bound a receiver
  // sending only headers could hold the call for ever.
  for (int i = 0; i < 8; ++i) port.Queue(TrackHeader("EMPTY"));
  GpsTrackPoint point;
  EXPECT_EQ(LeaveCode([&] { garmin.ReceiveTrackPoint(point); }), GpsUnexpectedPacket);
  // Each skipped header is acknowledged, so the number of frames written is the number of headers
  // read before giving up.
  EXPECT_EQ(port.written.size(), static_cast<std::size_t>(GarminLink::kAttempts));
}

TEST_F(GarminProtocolTest, RouteHeadersPreferD200AndTrackPointsD301) {
  struct Case {
    std::initializer_list<std::string_view> tags;
    std::size_t headerSize;
    std::size_t pointSize;
  };
  // With several formats on offer D200 wins over D201 and D301 over D300, whatever their order in
  // the array. The sizes tell which was chosen: a D200 header is the number alone, a D201 header
  // adds 20 characters of name, and the points take 21 or 13 bytes.
  const Case cases[] = {
      {{"D103", "D200", "D201", "D300", "D301"}, 1, 21},
      {{"D103", "D201", "D300"}, 21, 13},
  };
  for (const auto& c : cases) {
    OpenWith(c.tags);
    GpsRouteHeader header;
    header.number = 3;
    header.name.Assign("Coast");
    // The acknowledgement is queued before the send, because the send itself waits for it.
    port.Queue(Ack(29));
    garmin.SendRouteHeader(header);
    GpsTrackPoint point{1.0, 2.0, 978307200, 1};
    port.Queue(Ack(34));
    garmin.SendTrackPoint(point);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, 29);
    EXPECT_EQ(sent[0].second.size(), c.headerSize);
    EXPECT_EQ(sent[1].first, 34);
    EXPECT_EQ(sent[1].second.size(), c.pointSize);

    // The same choice has to hold for receiving: a frame filled with 'x' gives the number 'x', and
    // with D201 also a name of 20 characters.
    port.Queue(Frame(29, Bytes(c.headerSize, 'x')));
    port.Queue(Frame(34, Bytes(c.pointSize, 0)));
    garmin.ReceiveRouteHeader(header);
    garmin.ReceiveTrackPoint(point);
    EXPECT_EQ(header.number, 'x');
    // `header` still holds "Coast" from the send. D200 carries no name, so receiving must empty it
    // and not leave the old one.
    EXPECT_EQ(header.name.View(), c.headerSize == 1 ? "" : "xxxxxxxxxxxxxxxxxxxx");
  }
}

TEST_F(GarminProtocolTest, MissingTagsFailBeforeAnythingIsSent) {
  OpenWith({"L001"});
  GpsRouteHeader header;
  GpsTrackPoint point;
  GpsFix fix;
  EXPECT_EQ(LeaveCode([&] { garmin.SendRouteHeader(header); }), GpsUnsupportedProtocol);
  EXPECT_EQ(LeaveCode([&] { garmin.SendTrackPoint(point); }), GpsUnsupportedProtocol);
  EXPECT_EQ(LeaveCode([&] { garmin.GetPosition(fix); }), GpsUnsupportedProtocol);
  EXPECT_EQ(LeaveCode([&] { garmin.StartPvt(); }), GpsUnsupportedProtocol);
  EXPECT_EQ(LeaveCode([&] { garmin.ReadPvt(fix); }), GpsUnsupportedProtocol);
  EXPECT_EQ(LeaveCode([&] { garmin.StopPvt(); }), GpsUnsupportedProtocol);
  // Six refusals without a byte sent, StopPvt included.
  EXPECT_TRUE(port.written.empty());
}

TEST_F(GarminProtocolTest, WaypointsOnlyInsideWaypointOrRouteTransfers) {
  OpenWith({"D103"});
  GpsWaypoint waypoint;
  // D103 is present, so the refusal is about the missing transfer and not about a tag.
  EXPECT_EQ(LeaveCode([&] { garmin.SendWaypoint(waypoint); }), GpsInvalidCall);  // no transfer yet
  port.Queue(Ack(27));
  garmin.BeginUpload(kTransferTracks, 1);
  // A track transfer is open but does not admit waypoints, in either direction.
  EXPECT_EQ(LeaveCode([&] { garmin.SendWaypoint(waypoint); }), GpsInvalidCall);
  EXPECT_EQ(LeaveCode([&] { garmin.ReceiveWaypoint(waypoint); }), GpsInvalidCall);
  port.Queue(Ack(27));
  garmin.BeginUpload(kTransferRoutes, 1);
  port.Queue(Ack(30));
  garmin.SendWaypoint(waypoint);
  // The kind of transfer decides the packet id: 30 inside a route, while the waypoint download
  // above uses 35.
  EXPECT_EQ(Sent().back().first, 30);  // a route waypoint
  int32_t count = 0;
  EXPECT_EQ(LeaveCode([&] { garmin.BeginDownload(4, count); }), GpsInvalidParameter);
  // Types outside the known range are refused on both sides of it, 4 above and 0 here.
  EXPECT_EQ(LeaveCode([&] { garmin.EndUpload(0); }), GpsInvalidParameter);
}

TEST_F(GarminProtocolTest, UploadSequence) {
  OpenWith({"D103", "D301"});
  // Plays a receiver that acknowledges every well-formed frame by its id; a malformed one meets
  // silence and the send fails. It is set only after OpenWith, so that the handshake's frames do
  // not queue acknowledgements of their own.
  port.onWrite = [&](const Bytes& frame) {
    if (auto unframed = Unframe(frame)) port.Queue(Ack(unframed->first));
  };
  garmin.BeginUpload(kTransferTracks, 2);
  garmin.SendTrackPoint({1.0, 2.0, 978307200, 1});
  garmin.SendTrackPoint({1.5, 2.5, 978307260, 0});
  garmin.EndUpload(kTransferTracks);
  const auto sent = Sent();
  // The record count, two points and the completion, with no frame sent twice.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], std::make_pair(uint8_t{27}, Bytes{2, 0}));
  EXPECT_EQ(sent[1].first, 34);
  EXPECT_EQ(sent[3], std::make_pair(uint8_t{12}, Bytes{6, 0}));  // transfer complete of the track log
}

TEST_F(GarminProtocolTest, SingleRequests) {
  OpenWith({"D600", "D700", "D800"});
  // The data are month 9, day 9, year 0x07D1 = 2001 and the time 01:46:40, which is 1000000000
  // seconds after the start of 1970 in UTC.
  port.Queue(Concat({Ack(10), Frame(14, {9, 9, 0xD1, 0x07, 1, 0, 46, 40})}));
  int32_t time = 0;
  garmin.GetTime(time);
  EXPECT_EQ(time, 1000000000);
  EXPECT_EQ(Sent()[0], std::make_pair(uint8_t{10}, Bytes{5, 0}));

  Bytes position(16);
  // Angles arrive in radians here, not in semicircles: 0.25 becomes about 14.324 degrees. The
  // longitude after it stays 0.
  garmin::PutDouble(&position[0], 0.25);
  port.Queue(Concat({Ack(10), Frame(17, position)}));
  GpsFix fix;
  garmin.GetPosition(fix);
  // The position packet holds two doubles and no fix type, so the 1 comes from GetPosition.
  EXPECT_EQ(fix.fixType, 1);
  EXPECT_DOUBLE_EQ(fix.latitude, 0.25 * 57.29577951308232);

  Bytes pvt(64);
  garmin::Put16(&pvt[16], 3);
  port.written.clear();
  // The second acknowledgement is for the command that stops the stream; GetPvt starts it, takes
  // one packet and stops it again.
  port.Queue(Concat({Ack(10), Frame(51, pvt), Ack(10)}));
  garmin.GetPvt(fix);
  EXPECT_EQ(fix.fixType, 3);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);  // start, stop; the PVT packet is not acknowledged
  EXPECT_EQ(sent[0], std::make_pair(uint8_t{10}, Bytes{49, 0}));
  EXPECT_EQ(sent[1], std::make_pair(uint8_t{10}, Bytes{50, 0}));

  port.written.clear();
  // Nothing is queued, so waiting for an answer would end in a time-out and make this call leave.
  garmin.TurnOff();  // no acknowledgement awaited
  EXPECT_EQ(Sent(), (std::vector<std::pair<uint8_t, Bytes>>{{10, {8, 0}}}));
}

TEST_F(GarminProtocolTest, DroppedPvtPacketsAreRetried) {
  OpenWith({"D800"});
  Bytes pvt(64);
  garmin::Put16(&pvt[16], 4);
  Bytes broken = Frame(51, pvt);
  // Index 10 is the eighth data byte. It changes from 0 to 0x5A, which spoils the checksum without
  // putting a DLE into the frame.
  broken[10] ^= 0x5A;
  // A damaged packet and a satellite packet are dropped; the next PVT packet is taken.
  port.Queue(Concat({broken, Frame(114, Bytes(84, 0)), Frame(51, pvt)}));
  GpsFix fix;
  garmin.ReadPvt(fix);
  EXPECT_EQ(fix.fixType, 4);
  const auto sent = Sent();
  // The PVT packet that is finally taken causes no frame of its own.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, 21);  // negative acknowledgement of the damaged packet
  EXPECT_EQ(sent[1], std::make_pair(uint8_t{6}, Bytes{114}));
}

TEST_F(GarminProtocolTest, ShortRecordsAreIncompatible) {
  OpenWith({"D103", "D800"});
  // One byte short of the 64 a PVT record needs. If the packet were dropped and the wait went on,
  // the silence behind it would end in a time-out instead of this code.
  port.Queue(Frame(51, Bytes(63, 0)));
  GpsFix fix;
  EXPECT_EQ(LeaveCode([&] { garmin.ReadPvt(fix); }), GpsBadPacketLength);
  EXPECT_TRUE(garmin.IsOpen());  // closing after a failure is the caller's decision
}

TEST(TransferCommandTest, MapsTypes) {
  // These numbers go out in the command that starts a download and again in the completion packet
  // of an upload, so a wrong entry would spoil both. In the tests above waypoints use 7 and the
  // track log 6.
  EXPECT_EQ(TransferCommand(1), 7);
  EXPECT_EQ(TransferCommand(2), 6);
  EXPECT_EQ(TransferCommand(3), 4);
  EXPECT_EQ(LeaveCode([] { TransferCommand(0); }), GpsInvalidParameter);
}

}  // namespace
}  // namespace trailmark::gps
