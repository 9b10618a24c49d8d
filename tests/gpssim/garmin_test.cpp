// gpssim in Garmin mode, driven over its pseudo-terminal by the test's own link code.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/gpssim/test_host.h"
#include "tests/support/gpssim_process.h"

namespace trailmark::gpssim_test {
namespace {

using testing::GpssimProcess;

// Plays the host side of the Garmin link against a running gpssim and checks what crosses the
// line, what is saved and what the statistics say. A test writes its input files, starts the
// simulator with them and then opens its device. Downloads go through one helper that acknowledges
// each step; uploads are built byte by byte and sent as records between a count and a transfer
// complete. Saved files are split into lines and fields for comparison. Positions are checked in
// degrees, converted from the signed 32-bit units of the protocol.
constexpr double kDegreesPerSemicircle = 180.0 / 2147483648.0;

// Each waypoint covers a case of its own. The first carries 0xD1, which stands for a comma inside
// a field. The second has a name longer than the six characters of the record and no comment. The
// third has blanks around its name and extra fields after the usual fifteen.
const char kWaypointFile[] =
    "OziExplorer Waypoint File Version 1.1\r\n"
    "WGS 84\r\n"
    "Reserved 2\r\n"
    "Reserved 3\r\n"
    "1,HOME,51.50000000,-0.12000000,36892.0000000,18,1,4,0,65535,Front door\xD1 blue,0,0,0,-777\r\n"
    "2,SUMMIT99,-33.85833333,151.20000000,0,7,1,4,0,65535,,0,2,0,-777\r\n"
    "3, CAMP ,0.00001000,179.99999000,25569.0000000,0,1,4,0,65535,Tent,0,1,0,-777,CACHE,7,120,340\r\n";

const char kTrackFile[] =
    "OziExplorer Track Point File Version 2.1\r\n"
    "WGS 84\r\n"
    "Altitude is in Feet\r\n"
    "Reserved 3\r\n"
    "0,2,255,test,0,0,2,8421376\r\n"
    "2\r\n"
    "48.11730000,11.51666667,1,1000.0,36892.0000000,01-Jan-01,00:00:00\r\n"
    "48.11800000,11.51700000,0,-777,36892.5000000,01-Jan-01,12:00:00\r\n";

// The R line carries the route's number and name, and each W line repeats that number before its
// place in the route.
const char kRouteFile[] =
    "OziExplorer Route File Version 1.0\r\n"
    "WGS 84\r\n"
    "Reserved 1\r\n"
    "Reserved 2\r\n"
    "R,3,TO THE LAKE,,255\r\n"
    "W,3,1,1,START,47.00000000,8.00000000,0,1,1,3,0,65535,first,0,0\r\n"
    "W,3,2,2,LAKE,47.10000000,8.10000000,0,2,1,3,0,65535,second,0,0\r\n";

// Builds a 60-byte waypoint record: name at 0, latitude at 6, longitude at 10, four zero bytes at
// 14, comment at 18, symbol at 58 and display at 59. Checks elsewhere read these same offsets.
std::vector<uint8_t> WaypointRecord(const std::string& name, double latitude, double longitude,
                                    const std::string& comment, uint8_t symbol, uint8_t display) {
  std::vector<uint8_t> data;
  auto text = [&data](const std::string& value, size_t width) {
    // Fills exactly the given width: short texts are padded with spaces and longer ones cut, so
    // the fields behind them keep their offsets.
    for (size_t i = 0; i < width; ++i)
      data.push_back(i < value.size() ? static_cast<uint8_t>(value[i]) : ' ');
  };
  auto s32 = [&data](int32_t value) {
    // Writes the low byte first. Going through the unsigned type makes the shift well defined for
    // negative coordinates too.
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
  };
  text(name, 6);
  // Truncates to whole units: 10.5 degrees is 125269879.47 units and becomes 125269879. One unit
  // is about 0.00000008 degrees, well inside the tolerance of 1e-6 used when comparing.
  s32(static_cast<int32_t>(latitude / kDegreesPerSemicircle));
  s32(static_cast<int32_t>(longitude / kDegreesPerSemicircle));
  s32(0);
  text(comment, 40);
  data.push_back(symbol);
  data.push_back(display);
  return data;
}

// Lines without their CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    // A last line without CR LF is still returned. A text that does end in CR LF gives no empty
    // line after it, since the loop stops at the end.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    // Empty fields are kept, so "a,,b" gives three and positions stay fixed. On the last field
    // there is no comma, and the huge length that results makes substr take the rest.
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// Runs a download as a host does: the command, the records packet, every record, transfer complete.
std::vector<Frame> Download(TestHost& host, unsigned command) {
  host.Command(command);
  const Frame records = host.Expect(kRecords);
  host.Ack(kRecords);
  std::vector<Frame> frames;
  // The count comes from the records packet and includes headers as well as points or waypoints.
  // Each record is acknowledged before the next is awaited.
  for (unsigned i = 0; i < U16At(records.data, 0); ++i) {
    auto frame = host.Receive();
    if (!frame) {
      // ASSERT macros need a void function, so a missing record is reported this way and the
      // frames so far are returned for the caller's size check to fail on.
      ADD_FAILURE() << "record " << i << " missing";
      return frames;
    }
    host.Ack(frame->id);
    frames.push_back(*frame);
  }
  const Frame complete = host.Expect(kComplete);
  // Transfer complete repeats the command that started the transfer, such as 7 for waypoints.
  EXPECT_EQ(U16At(complete.data, 0), command);
  host.Ack(kComplete);
  return frames;
}

TEST(GpssimGarminTest, ProductRequestGivesProductDataThenProtocolArray) {
  GpssimProcess sim({"--unpaced", "--product-id", "4112", "--software-version", "250", "--description",
                     "Trail GPS 12", "--description", "Extra text", "--protocols",
                     "P000 L001 A010 A100 D103 D5"});
  TestHost host(sim.DevicePath());
  host.SendAcked(kProductRequest, {0});
  const Frame product = host.Expect(kProductData);
  ASSERT_TRUE(product.checksumOk);
  EXPECT_EQ(U16At(product.data, 0), 4112);  // 0x1010: both bytes travel stuffed
  EXPECT_EQ(U16At(product.data, 2), 250);
  const std::string texts(product.data.begin() + 4, product.data.end());
  // The explicit length of 24 is 12 characters and 10 characters, each with its NUL. Without it
  // the string would end at the first NUL.
  EXPECT_EQ(texts, std::string("Trail GPS 12\0Extra text\0", 24));
  host.Ack(kProductData);
  const Frame array = host.Expect(kProtocolArray);
  ASSERT_EQ(array.data.size(), 18u);
  // Each tag is a letter and a 16-bit number, low byte first, so six tags make 18 bytes. D5 shows
  // that leading zeros may be left out.
  const std::vector<uint8_t> expected{'P', 0, 0, 'L', 1, 0, 'A', 10, 0, 'A', 100, 0, 'D', 103, 0, 'D', 5, 0};
  EXPECT_EQ(array.data, expected);
  host.Ack(kProtocolArray);
}

TEST(GpssimGarminTest, BadProtocolTagIsRefused) {
  // In turn: a sign, no letter, no number, a number too large for 16 bits, and a bad tag behind a
  // good one. The simulator does not start, which shows as an exception from the constructor.
  for (const char* tags : {"A-10", "100", "D", "D70000", "L001 A1x0"}) {
    EXPECT_THROW(GpssimProcess({"--protocols", tags}), std::runtime_error) << tags;
  }
}

TEST(GpssimGarminTest, WithoutProtocolArrayOnlyProductDataComes) {
  GpssimProcess sim({"--unpaced", "--no-protocol-array"});
  TestHost host(sim.DevicePath());
  host.SendAcked(kProductRequest, {0});
  host.Expect(kProductData);
  host.Ack(kProductData);
  // The wait shows that nothing follows even after the product data has been acknowledged.
  EXPECT_FALSE(host.Receive(1500ms).has_value());
}

TEST(GpssimGarminTest, DlesInDataAreStuffedOnTheWire) {
  GpssimProcess sim({"--unpaced", "--product-id", "4112", "--software-version", "250", "--description", "A"});
  TestHost host(sim.DevicePath());
  host.Send(kProductRequest, {0});
  // Sent without waiting for the ACK, so the ACK is still on the line: 7 bytes of it, then 14 of
  // product data.
  const auto raw = host.ReadRaw(7 + 14, 10s);
  const std::vector<uint8_t> ack{0x10, 0x06, 0x01, 0xFE, 0xFB, 0x10, 0x03};
  // The size byte says 6, the length before stuffing, although the two 0x10 bytes travel as four.
  // The checksum is the negated sum of id, size and data: they add up to 0x260, the low byte is
  // 0x60, and 0xA0 brings it to zero.
  const std::vector<uint8_t> product{0x10, 0xFF, 0x06, 0x10, 0x10, 0x10, 0x10,
                                     0xFA, 0x00, 0x41, 0x00, 0xA0, 0x10, 0x03};
  std::vector<uint8_t> expected = ack;
  expected.insert(expected.end(), product.begin(), product.end());
  EXPECT_EQ(raw, expected);
}

TEST(GpssimGarminTest, ReceivedFramesSurviveGarbageAndStuffingAndBadChecksumsAreNaked) {
  GpssimProcess sim({"--unpaced"});
  TestHost host(sim.DevicePath());
  // A DLE DLE pair, a frame cut short by DLE ETX and stray bytes: none of it is a packet.
  std::vector<uint8_t> noisy{0x00, 0xFF, 0x10, 0x10, 0x41, 0x10, 0x55, 0x10, 0x03, 0x55};
  // The data holds two DLEs and a 0x03, so a reader that does not undo the stuffing would see the
  // frame end too early.
  const auto frame = EncodeFrame(0x55, {0x10, 0x10, 0x03});
  noisy.insert(noisy.end(), frame.begin(), frame.end());
  host.SendRaw(noisy);
  const Frame ack = host.Expect(kAck);
  EXPECT_EQ(ack.data, std::vector<uint8_t>{0x55});
  // The count is still one: none of the noise was taken for a packet.
  EXPECT_EQ(sim.Stats()["packets-from-host"], "1");

  auto broken = EncodeFrame(kProductRequest, {0});
  // A frame ends in checksum, DLE, ETX, which puts the checksum third from the end. For this
  // request it is 0x01 and becomes 0x00.
  broken[broken.size() - 3] ^= 1;  // the checksum
  host.SendRaw(broken);
  const Frame nak = host.Expect(kNak);
  EXPECT_EQ(nak.data, std::vector<uint8_t>{kProductRequest});
  EXPECT_EQ(sim.Stats()["bad-checksums-from-host"], "1");
}

TEST(GpssimGarminTest, WaypointDownloadOfALoadedFile) {
  TempDir dir;
  dir.Write("in.wpt", kWaypointFile);
  GpssimProcess sim({"--unpaced", "--waypoints", dir.File("in.wpt")});
  TestHost host(sim.DevicePath());
  const auto frames = Download(host, 7);
  ASSERT_EQ(frames.size(), 3u);
  struct Want {
    const char* name;
    double latitude, longitude;
    const char* comment;
    uint8_t symbol, display;
  };
  // What the file should look like on the wire: 0xD1 turned back into a comma, SUMMIT99 cut to six
  // characters and the blanks around CAMP gone.
  const Want wants[] = {{"HOME", 51.5, -0.12, "Front door, blue", 18, 0},
                        {"SUMMIT", -33.85833333, 151.2, "", 7, 2},
                        {"CAMP", 0.00001, 179.99999, "Tent", 0, 1}};
  for (size_t i = 0; i < 3; ++i) {
    const Frame& f = frames[i];
    ASSERT_EQ(f.id, kWaypoint);
    ASSERT_TRUE(f.checksumOk);
    ASSERT_EQ(f.data.size(), 60u);
    EXPECT_EQ(TextAt(f.data, 0, 6), wants[i].name);
    EXPECT_NEAR(S32At(f.data, 6) * kDegreesPerSemicircle, wants[i].latitude, 1e-6);
    EXPECT_NEAR(S32At(f.data, 10) * kDegreesPerSemicircle, wants[i].longitude, 1e-6);
    EXPECT_EQ(TextAt(f.data, 18, 40), wants[i].comment);
    EXPECT_EQ(f.data[58], wants[i].symbol);
    EXPECT_EQ(f.data[59], wants[i].display);
  }
  // The statistic is waited for because the host's last ACK may not have been handled yet.
  EXPECT_EQ(sim.WaitForStat("downloads-completed", "1"), "1");
}

TEST(GpssimGarminTest, RouteAndTrackDownloadsOfLoadedFiles) {
  TempDir dir;
  dir.Write("in.rte", kRouteFile);
  dir.Write("in.plt", kTrackFile);
  // The protocol list decides the record formats: D201 gives the route header a name, and D301
  // gives track points an altitude.
  GpssimProcess sim({"--unpaced", "--routes", dir.File("in.rte"), "--track", dir.File("in.plt"),
                     "--protocols", "L001 A010 A100 D103 A200 D201 D103 A300 D301"});
  TestHost host(sim.DevicePath());
  const auto route = Download(host, 4);
  ASSERT_EQ(route.size(), 3u);
  EXPECT_EQ(route[0].id, kRouteHeader);
  // One byte for the route number and twenty for the padded name.
  ASSERT_EQ(route[0].data.size(), 21u);  // D201
  EXPECT_EQ(route[0].data[0], 3);
  EXPECT_EQ(TextAt(route[0].data, 1, 20), "TO THE LAKE");
  EXPECT_EQ(route[1].id, kRouteWaypoint);
  EXPECT_EQ(TextAt(route[1].data, 0, 6), "START");
  EXPECT_EQ(TextAt(route[2].data, 0, 6), "LAKE");
  EXPECT_EQ(TextAt(route[2].data, 18, 40), "second");

  const auto track = Download(host, 6);
  ASSERT_EQ(track.size(), 2u);
  ASSERT_EQ(track[0].data.size(), 21u);  // D301
  EXPECT_NEAR(S32At(track[0].data, 0) * kDegreesPerSemicircle, 48.1173, 1e-6);
  // Track times count seconds from 1989-12-31, so the Unix time of the point is reduced by that of
  // the epoch: 978307200 - 631065600 = 347241600.
  EXPECT_EQ(U32At(track[0].data, 8), 978307200u - 631065600u);  // 2001-01-01 00:00 UTC
  EXPECT_NEAR(F32At(track[0].data, 12), 304.8f, 0.01f);         // 1000 feet
  EXPECT_EQ(U32At(track[1].data, 12), 0x69045951u);             // no altitude
  // The last byte of the record is the flag for a new track, taken from the third field of each
  // line in the file.
  EXPECT_EQ(track[0].data[20], 1);
  EXPECT_EQ(track[1].data[20], 0);
  // The second point lies half a day later, 43200 seconds.
  EXPECT_EQ(U32At(track[1].data, 8), 978307200u + 43200u - 631065600u);
}

TEST(GpssimGarminTest, TrackLogWithAHeaderByDefault) {
  // The default array offers A301 D310 D301: a header with the track's name, then points with altitude.
  TempDir dir;
  dir.Write("in.plt", kTrackFile);
  GpssimProcess sim({"--unpaced", "--track", dir.File("in.plt")});
  TestHost host(sim.DevicePath());
  host.SendAcked(kProductRequest, {0});
  host.Expect(kProductData);
  host.Ack(kProductData);
  const Frame array = host.Expect(kProtocolArray);
  host.Ack(kProtocolArray);
  const std::vector<uint8_t> a301{'A', 45, 1, 'D', 54, 1, 'D', 45, 1};  // A301 D310 D301
  // The three tags must stand next to each other and in this order, because a data type belongs to
  // the protocol tag before it. As 301 is 256 + 45, it travels as 45, 1.
  EXPECT_NE(std::search(array.data.begin(), array.data.end(), a301.begin(), a301.end()), array.data.end());

  const auto track = Download(host, 6);
  // The header counts as a record, so two points give three frames.
  ASSERT_EQ(track.size(), 3u);
  EXPECT_EQ(track[0].id, kTrackHeader);
  // After two leading bytes comes the track's name from the file, ended by a NUL and not padded.
  EXPECT_EQ(track[0].data, (std::vector<uint8_t>{1, 255, 't', 'e', 's', 't', 0}));
  ASSERT_EQ(track[1].id, kTrackPoint);
  ASSERT_EQ(track[1].data.size(), 21u);
  EXPECT_NEAR(F32At(track[1].data, 12), 304.8f, 0.01f);
  EXPECT_EQ(track[1].data[20], 1);
  EXPECT_EQ(track[2].data[20], 0);

  // An empty log has no header either.
  GpssimProcess empty({"--unpaced"});
  TestHost emptyHost(empty.DevicePath());
  // The helper still goes through the whole exchange, with a count of zero followed by transfer
  // complete.
  EXPECT_TRUE(Download(emptyHost, 6).empty());
}

TEST(GpssimGarminTest, TrackUploadWithHeadersIsSavedWithItsName) {
  TempDir dir;
  GpssimProcess sim({"--unpaced", "--save-track", dir.File("out.plt")});
  TestHost host(sim.DevicePath());
  // Makes a 21-byte point: five 32-bit values, low byte first, and the new-track flag. The casts
  // go through the signed type because converting a negative double straight to unsigned is
  // undefined.
  auto point = [](double latitude, uint8_t newTrack) {
    std::vector<uint8_t> data;
    for (uint32_t value : {static_cast<uint32_t>(static_cast<int32_t>(latitude / kDegreesPerSemicircle)),
                           static_cast<uint32_t>(static_cast<int32_t>(8.0 / kDegreesPerSemicircle)),
                           347241600u, 0x43FA0000u /* 500.0f */, 0x69045951u}) {
      for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    data.push_back(newTrack);
    return data;
  };
  // The count covers two headers and two points.
  host.SendAcked(kRecords, U16(4));
  host.SendAcked(kTrackHeader, {1, 5, 'E', 'V', 'E', 'N', 'I', 'N', 'G', 0});
  host.SendAcked(kTrackPoint, point(47.0, 0));
  // This header has an empty name. The saved file has one name line, and it must keep EVENING from
  // the first header.
  host.SendAcked(kTrackHeader, {1, 5, 0});
  host.SendAcked(kTrackPoint, point(47.5, 0));
  host.SendAcked(kComplete, U16(6));
  const auto lines = Lines(ReadFile(dir.File("out.plt")));
  // Four fixed lines, the track's description, the number of points and the two points.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(Fields(lines[4])[3], "EVENING");
  EXPECT_EQ(lines[5], "2");
  for (std::size_t i : {6u, 7u}) {
    const auto fields = Fields(lines[i]);
    ASSERT_EQ(fields.size(), 7u) << lines[i];
    // Both points were sent with the flag at 0, so the 1 in the file comes from the header before
    // each.
    EXPECT_EQ(fields[2], "1") << "a header starts a new track";
    // Altitudes travel in metres and are saved in feet: 500 m is about 1640.4 ft.
    EXPECT_NEAR(std::stod(fields[3]), 500.0 / 0.3048, 0.1);
  }
}

TEST(GpssimGarminTest, D200AndD300WhenTheArraySaysSo) {
  TempDir dir;
  dir.Write("in.rte", kRouteFile);
  dir.Write("in.plt", kTrackFile);
  GpssimProcess sim({"--unpaced", "--routes", dir.File("in.rte"), "--track", dir.File("in.plt"),
                     "--protocols", "L001 A010 A200 D200 D103 A300 D300"});
  TestHost host(sim.DevicePath());
  const auto route = Download(host, 4);
  ASSERT_FALSE(route.empty());
  // A D200 header is the route number alone, without a name.
  EXPECT_EQ(route[0].data, std::vector<uint8_t>{3});
  const auto track = Download(host, 6);
  ASSERT_FALSE(track.empty());
  // Latitude, longitude and time take 12 bytes, which leaves the new-track flag at offset 12 and
  // no altitude.
  EXPECT_EQ(track[0].data.size(), 13u);
  EXPECT_EQ(track[0].data[12], 1);
}

TEST(GpssimGarminTest, EmptyDownloadAndUnlistedRequests) {
  GpssimProcess sim({"--unpaced", "--protocols", "L001 A010 A100 D103"});
  TestHost host(sim.DevicePath());
  // Nothing was loaded, but the list offers waypoints, so the answer is an empty transfer and not
  // silence.
  EXPECT_TRUE(Download(host, 7).empty());
  host.Command(5);  // no D600: acknowledged, nothing follows
  host.Command(49);
  EXPECT_FALSE(host.Receive(1500ms).has_value());
}

TEST(GpssimGarminTest, UploadIsKeptSavedAndDownloadedAgain) {
  TempDir dir;
  dir.Write("in.wpt", kWaypointFile);
  GpssimProcess sim(
      {"--unpaced", "--waypoints", dir.File("in.wpt"), "--save-waypoints", dir.File("out.wpt")});
  TestHost host(sim.DevicePath());
  host.SendAcked(kRecords, U16(2));
  // HOME is already loaded, so this replaces it and keeps its number and place. NEW matches
  // nothing and is added behind the others as number 4.
  host.SendAcked(kWaypoint, WaypointRecord("HOME", 10.5, 20.25, "moved", 3, 1));
  host.SendAcked(kWaypoint, WaypointRecord("NEW", -45.0, -100.5, "a, comma", 9, 2));
  host.SendAcked(kComplete, U16(7));
  const auto lines = Lines(ReadFile(dir.File("out.wpt")));
  // Four fixed lines and four waypoints: three loaded, one of them replaced, and one added.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "OziExplorer Waypoint File Version 1.1");
  EXPECT_EQ(lines[1], "WGS 84");
  const auto home = Fields(lines[4]);
  // Fifteen fields also show that no text has brought in a stray separator.
  ASSERT_EQ(home.size(), 15u) << lines[4];
  EXPECT_EQ(home[0], "1");
  EXPECT_EQ(home[1], "HOME");
  EXPECT_NEAR(std::stod(home[2]), 10.5, 1e-6);
  EXPECT_NEAR(std::stod(home[3]), 20.25, 1e-6);
  EXPECT_EQ(home[5], "3");
  EXPECT_EQ(home[10], "moved");
  EXPECT_EQ(home[12], "1");
  EXPECT_EQ(Fields(lines[5])[1], "SUMMIT99");  // loaded waypoints keep their full names
  const auto added = Fields(lines[7]);
  EXPECT_EQ(added[0], "4");
  EXPECT_EQ(added[1], "NEW");
  EXPECT_NEAR(std::stod(added[3]), -100.5, 1e-6);
  // The comma from the upload is saved as 0xD1, since a real one would split the field. The
  // download below turns it back.
  EXPECT_EQ(added[10], "a\xD1 comma");

  const auto frames = Download(host, 7);
  // The download follows the order of the saved file, so the replaced HOME is first and NEW last.
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_NEAR(S32At(frames[0].data, 6) * kDegreesPerSemicircle, 10.5, 1e-6);
  EXPECT_EQ(TextAt(frames[3].data, 0, 6), "NEW");
  EXPECT_EQ(TextAt(frames[3].data, 18, 40), "a, comma");
  EXPECT_EQ(sim.WaitForStat("uploads-completed", "1"), "1");
}

// Byte equality can hold only because the input already has the number formats used on saving,
// such as eight decimals for coordinates and seven for day numbers. Blank dates and trailing extra
// fields are there because reading and rewriting could easily lose them.
TEST(GpssimGarminTest, SavingWritesBackWhatItDoesNotUse) {
  // Lines already in the form gpssim writes, with fields it has no use for (altitudes, colours, the graph
  // library's cache fields, the track's name and colour): every byte comes back.
  const std::string waypoints =
      "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n"
      "1,HOME,51.50000000,-0.12000000,36892.0000000,18,1,4,255,12345,Front door,2,0,100,1234,"
      "CACHE,7,120,340\r\n"
      "2,NODATE,1.00000000,2.00000000,,0,1,4,0,65535,,0,1,0,-777\r\n";
  const std::string routes =
      "OziExplorer Route File Version 1.0\r\nWGS 84\r\nReserved 1\r\nReserved 2\r\n"
      "R,3,TO THE LAKE,by the river,16711680\r\n"
      "W,3,1,1,START,47.00000000,8.00000000,,1,1,3,0,65535,first,0,0,0,1500\r\n";
  const std::string track =
      "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n"
      "0,3,16711680,Morning walk,1,0,2,255\r\n"
      "2\r\n"
      "48.11730000,11.51666667,1,1000.0,36892.0000000,01-Jan-01,00:00:00\r\n"
      "48.11800000,11.51700000,0,-777.0,,,,CACHE,1,2,3\r\n";
  TempDir dir;
  dir.Write("in.wpt", waypoints);
  dir.Write("in.rte", routes);
  dir.Write("in.plt", track);
  GpssimProcess sim({"--unpaced", "--waypoints", dir.File("in.wpt"), "--routes", dir.File("in.rte"),
                     "--track", dir.File("in.plt"), "--save-waypoints", dir.File("out.wpt"), "--save-routes",
                     dir.File("out.rte"), "--save-track", dir.File("out.plt")});
  sim.Stop();  // saves everything on exit
  EXPECT_EQ(ReadFile(dir.File("out.wpt")), waypoints);
  EXPECT_EQ(ReadFile(dir.File("out.rte")), routes);
  EXPECT_EQ(ReadFile(dir.File("out.plt")), track);
}

TEST(GpssimGarminTest, UploadedTextsLoseTheirPaddingAndUndatedWaypointsTheirDate) {
  TempDir dir;
  GpssimProcess sim({"--unpaced", "--save-waypoints", dir.File("out.wpt")});
  TestHost host(sim.DevicePath());
  // Names are exactly six bytes, to fill the field. Strings holding NULs need an explicit length.
  // The cases show that text ends at the first NUL, whatever follows, and that trailing spaces
  // then go while leading ones stay.
  const struct {
    std::string name;  // 6 bytes on the wire
    std::string comment;
    const char* savedName;
    const char* savedComment;
  } cases[] = {
      {"AB    ", "spaces", "AB", "spaces"},
      {std::string("CD\0\0\0\0", 6), std::string("nuls\0\0", 7), "CD", "nuls"},
      {std::string("EF \0 \0", 6), std::string("mixed  \0 \0", 11), "EF", "mixed"},
      {std::string("GH\0XYZ", 6), std::string("end\0junk", 8), "GH", "end"},
      {std::string("  IJ  ", 6), "  lead", "  IJ", "  lead"},  // only the padding goes
  };
  host.SendAcked(kRecords, U16(static_cast<unsigned>(std::size(cases))));
  for (const auto& c : cases) {
    std::vector<uint8_t> record = WaypointRecord("", 1.0, 2.0, "", 0, 0);
    std::copy(c.name.begin(), c.name.end(), record.begin());
    // The comment starts at offset 18. What it does not cover keeps the spaces put there by
    // WaypointRecord.
    std::copy(c.comment.begin(), c.comment.end(), record.begin() + 18);
    host.SendAcked(kWaypoint, record);
  }
  host.SendAcked(kComplete, U16(7));
  const auto lines = Lines(ReadFile(dir.File("out.wpt")));
  // One line for each case after the four fixed lines, so no record was merged with another or
  // dropped.
  ASSERT_EQ(lines.size(), 4 + std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto fields = Fields(lines[4 + i]);
    ASSERT_EQ(fields.size(), 15u) << lines[4 + i];
    EXPECT_EQ(fields[1], cases[i].savedName);
    EXPECT_EQ(fields[10], cases[i].savedComment);
    EXPECT_EQ(fields[4], "") << "a waypoint without a date has a blank date";
  }
}

TEST(GpssimGarminTest, RouteAndTrackUploadsAreSaved) {
  TempDir dir;
  GpssimProcess sim({"--unpaced", "--save-routes", dir.File("out.rte"), "--save-track", dir.File("out.plt")});
  TestHost host(sim.DevicePath());
  host.SendAcked(kRecords, U16(3));
  // A D201 header: the route number 5, then the name padded to 20 characters.
  std::vector<uint8_t> header{5};
  for (char c : std::string("EVENING WALK        ")) header.push_back(static_cast<uint8_t>(c));
  host.SendAcked(kRouteHeader, header);
  host.SendAcked(kRouteWaypoint, WaypointRecord("A", 1, 2, "", 0, 0));
  host.SendAcked(kRouteWaypoint, WaypointRecord("B", 3, 4, "", 0, 0));
  host.SendAcked(kComplete, U16(4));
  const auto route = Lines(ReadFile(dir.File("out.rte")));
  ASSERT_EQ(route.size(), 7u);
  EXPECT_EQ(route[0], "OziExplorer Route File Version 1.0");
  EXPECT_TRUE(route[4].starts_with("R,5,EVENING WALK,")) << route[4];
  const auto b = Fields(route[6]);
  // The W line repeats the route number, then gives the waypoint's place in the route twice and
  // its name.
  EXPECT_EQ(std::vector<std::string>(b.begin(), b.begin() + 5),
            (std::vector<std::string>{"W", "5", "2", "2", "B"}));
  EXPECT_NEAR(std::stod(b[5]), 3.0, 1e-6);
  EXPECT_NEAR(std::stod(b[6]), 4.0, 1e-6);

  // A second transfer in the same session, which must not depend on anything left over from the
  // route.
  host.SendAcked(kRecords, U16(1));
  std::vector<uint8_t> point;
  for (uint32_t value :
       {static_cast<uint32_t>(static_cast<int32_t>(48.5 / kDegreesPerSemicircle)),
        static_cast<uint32_t>(static_cast<int32_t>(-2.25 / kDegreesPerSemicircle)), 347241600u}) {
    for (int i = 0; i < 4; ++i) point.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  // The new-track flag completes a 13-byte point. It has no altitude, which is why -777.0 is
  // expected in the file below.
  point.push_back(1);
  host.SendAcked(kTrackPoint, point);  // D300
  host.SendAcked(kComplete, U16(6));
  const auto track = Lines(ReadFile(dir.File("out.plt")));
  ASSERT_EQ(track.size(), 7u);
  EXPECT_EQ(track[5], "1");
  const auto p = Fields(track[6]);
  ASSERT_EQ(p.size(), 7u);
  EXPECT_NEAR(std::stod(p[0]), 48.5, 1e-6);
  EXPECT_NEAR(std::stod(p[1]), -2.25, 1e-6);
  EXPECT_EQ(p[2], "1");
  EXPECT_EQ(p[3], "-777.0");
  // 347241600 seconds are 4019 days. The epoch is day 32873 in this numbering, so the result is
  // 36892 exactly, midnight on 1 January 2001.
  EXPECT_EQ(p[4], "36892.0000000");
  EXPECT_EQ(p[5], "01-Jan-01");
  EXPECT_EQ(p[6], "00:00:00");
}

TEST(GpssimGarminTest, TimeAndPosition) {
  GpssimProcess sim({"--unpaced", "--time", "2001-02-03T04:05:06Z", "--start", "48.1173,-11.5"});
  TestHost host(sim.DevicePath());
  host.Command(5);
  const Frame time = host.Expect(kDateTime);
  host.Ack(kDateTime);
  ASSERT_EQ(time.data.size(), 8u);
  EXPECT_EQ(time.data[0], 2);
  EXPECT_EQ(time.data[1], 3);
  // Year and hour are 16-bit values while month, day, minute and second are single bytes, which
  // gives the uneven offsets.
  EXPECT_EQ(U16At(time.data, 2), 2001);
  EXPECT_EQ(U16At(time.data, 4), 4);
  EXPECT_EQ(time.data[6], 5);
  EXPECT_GE(time.data[7], 6);  // seconds pass while the test runs
  host.Command(2);
  const Frame position = host.Expect(kPosition);
  host.Ack(kPosition);
  ASSERT_EQ(position.data.size(), 16u);
  // Positions travel as doubles in radians, latitude first, unlike the integer units in the
  // waypoint records.
  EXPECT_NEAR(F64At(position.data, 0) * 180 / M_PI, 48.1173, 1e-9);
  EXPECT_NEAR(F64At(position.data, 8) * 180 / M_PI, -11.5, 1e-9);
}

TEST(GpssimGarminTest, PvtStreamsOnceAPeriodUntilStopped) {
  GpssimProcess sim({"--unpaced", "--time", "2001-01-01T00:00:00Z", "--start", "10,20", "--speed", "5",
                     "--course", "90", "--altitude", "100", "--period", "0.2", "--leap-seconds", "13"});
  TestHost host(sim.DevicePath());
  host.Command(49);
  std::vector<Frame> fixes;
  // Other packets may come between the fixes, so frames are filtered by id and not counted.
  while (fixes.size() < 3) {
    auto frame = host.Receive(10s);
    ASSERT_TRUE(frame.has_value());
    if (frame->id == kPvt) fixes.push_back(*frame);
  }
  for (const Frame& f : fixes) {
    ASSERT_EQ(f.data.size(), 64u);
    // The altitude is split over two floats in the packet, and only their sum gives the 100 from
    // the command line.
    EXPECT_NEAR(F32At(f.data, 0) + F32At(f.data, 54), 100.0f, 0.01f);
    EXPECT_EQ(U16At(f.data, 16), 3);
    EXPECT_NEAR(F64At(f.data, 26) * 180 / M_PI, 10.0, 1e-3);
    // The tolerance is wider than for latitude because the receiver moves due east while the fixes
    // are collected.
    EXPECT_NEAR(F64At(f.data, 34) * 180 / M_PI, 20.0, 1e-2);
    EXPECT_NEAR(F32At(f.data, 42), 5.0f, 1e-4f);  // east
    EXPECT_NEAR(F32At(f.data, 46), 0.0f, 1e-4f);  // north
    EXPECT_EQ(U16At(f.data, 58), 13);
    // Rebuilds UTC from the epoch, whole days, seconds beyond those days and the leap seconds,
    // which the packet's time runs ahead of UTC. The result must lie within two minutes of the
    // start time.
    const double time = 631065600.0 + U32At(f.data, 60) * 86400.0 + F64At(f.data, 18) - U16At(f.data, 58);
    EXPECT_GE(time, 978307200.0);
    EXPECT_LT(time, 978307200.0 + 120);
  }
  EXPECT_GT(F64At(fixes[2].data, 34), F64At(fixes[0].data, 34));  // moving east
  host.Command(50);
  // At most one packet was already on its way when the command arrived.
  std::this_thread::sleep_for(500ms);
  // Counts the fixes that still arrive after the stop command, until the line has been quiet for a
  // second.
  int late = 0;
  while (auto frame = host.Receive(1s)) late += frame->id == kPvt;
  EXPECT_LE(late, 1);
  EXPECT_EQ(sim.WaitForStat("pvt", "off"), "off");
}

// Fixes fall on the start time plus whole periods, as a real receiver's fall on whole seconds; a faster
// simulated clock keeps them one simulated period apart.
TEST(GpssimGarminTest, PvtTimesFallOnTheEpochGrid) {
  struct Case {
    const char* period;
    const char* timeScale;
    double step;
  };
  // With a period of 1 at ten times speed, fixes come about 0.1 s apart in real time; with 0.5 at
  // four times, about 0.125 s. The times in the packets must still step by 1 and 0.5.
  for (const Case& c : {Case{"1", "10", 1.0}, Case{"0.5", "4", 0.5}}) {
    GpssimProcess sim({"--unpaced", "--time", "2001-01-01T00:00:00Z", "--period", c.period, "--time-scale",
                       c.timeScale, "--leap-seconds", "13"});
    TestHost host(sim.DevicePath());
    host.Command(49);
    std::vector<double> times;
    while (times.size() < 4) {
      auto frame = host.Receive(10s);
      ASSERT_TRUE(frame.has_value()) << c.period;
      if (frame->id != kPvt) continue;
      times.push_back(631065600.0 + U32At(frame->data, 60) * 86400.0 + F64At(frame->data, 18) -
                      U16At(frame->data, 58));
    }
    for (std::size_t i = 0; i < times.size(); ++i) {
      const double periods = (times[i] - 978307200.0) / c.step;
      // Exact comparison is sound here, as whole and half seconds of this size have exact double
      // values. A fix stamped with the moment of sending would fail it.
      EXPECT_EQ(periods, std::round(periods)) << "period " << c.period << ", fix " << i;
      if (i > 0) {
        EXPECT_EQ(times[i] - times[i - 1], c.step) << "period " << c.period << ", fix " << i;
      }
    }
  }
}

TEST(GpssimGarminTest, TurnOffIsNotAcknowledgedAndSilencesTheReceiver) {
  GpssimProcess sim({"--unpaced"});
  TestHost host(sim.DevicePath());
  // Sent plainly, without the helper that waits for an ACK, because this command gets none.
  host.Send(kCommand, U16(8));
  EXPECT_FALSE(host.Receive(1s).has_value());
  host.Send(kProductRequest, {0});
  // Once off, the receiver leaves even a product request without an ACK.
  EXPECT_FALSE(host.Receive(1s).has_value());
  EXPECT_EQ(sim.WaitForStat("turned-off", "1"), "1");
}

TEST(GpssimGarminTest, UnacknowledgedPacketIsResentAfterTheTimeout) {
  // The short time-out keeps the test quick; the resend below depends on it running out.
  GpssimProcess sim({"--unpaced", "--ack-timeout", "0.3"});
  TestHost host(sim.DevicePath());
  host.SendAcked(kProductRequest, {0});
  const Frame first = host.Expect(kProductData);
  const Frame again = host.Expect(kProductData);  // no ACK from us: sent again
  EXPECT_EQ(first.data, again.data);
  host.Ack(kProductData);
  // The late ACK counts for the packet as a whole, so the transfer goes on to the next one.
  host.Expect(kProtocolArray);
}

TEST(GpssimGarminTest, NakedPacketIsResent) {
  GpssimProcess sim({"--unpaced"});
  TestHost host(sim.DevicePath());
  host.SendAcked(kProductRequest, {0});
  const Frame first = host.Expect(kProductData);
  host.Send(kNak, {kProductData});
  // The refusal alone brings the packet again. No short time-out is set in this test.
  const Frame again = host.Expect(kProductData);
  EXPECT_EQ(first.data, again.data);
  EXPECT_EQ(sim.WaitForStat("resent", "1"), "1");
}

TEST(GpssimGarminTest, CountsMatchWhatCrossedTheLine) {
  TempDir dir;
  dir.Write("in.wpt", kWaypointFile);
  GpssimProcess sim({"--unpaced", "--waypoints", dir.File("in.wpt")});
  TestHost host(sim.DevicePath());
  Download(host, 7);
  std::this_thread::sleep_for(200ms);  // the last ACK reaches the simulator
  const auto counts = sim.Counts();
  // Both ends count raw bytes, so ACKs, framing and stuffed bytes are included and a lost byte
  // would show on either side.
  EXPECT_EQ(counts.fromHost, host.BytesSent());
  EXPECT_EQ(counts.toHost, host.BytesReceived());
  sim.Stop();
  const auto final = sim.Counts();
  // The counts must still be there after the process has ended, with nothing lost on the way out.
  EXPECT_EQ(final.fromHost, host.BytesSent());
}

// The stats file as it stands, without asking for a snapshot.
std::map<std::string, std::string> StatsFile(const GpssimProcess& sim) {
  std::map<std::string, std::string> stats;
  std::istringstream lines(ReadFile(sim.StatsPath()));
  std::string line;
  while (std::getline(lines, line)) {
    // A line is a key, a space and a value. The split is at the first space, so a value may
    // contain more; a line without a space is passed over.
    const auto space = line.find(' ');
    if (space != std::string::npos) stats[line.substr(0, space)] = line.substr(space + 1);
  }
  return stats;
}

// Waits (bounded) until the stats file shows `value` for `key`.
bool StatsFileReaches(const GpssimProcess& sim, const std::string& key, const std::string& value) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    // The file is read again in each round. A key that is not there yet reads as an empty string
    // and simply does not match.
    if (StatsFile(sim)[key] == value) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(GpssimGarminTest, StatsFileFollowsEveryCounter) {
  GpssimProcess sim({"--unpaced", "--ack-timeout", "0.3"});
  TestHost host(sim.DevicePath());
  // Bytes that make no packet still count.
  host.SendRaw(std::vector<uint8_t>(25, 0x41));
  EXPECT_TRUE(StatsFileReaches(sim, "bytes-from-host", "25")) << ReadFile(sim.StatsPath());
  // Resends after the time-outs (three, then the transfer is given up), with no packet from the host to
  // prompt them.
  host.SendAcked(kProductRequest, {0});
  // Sends no ACK and reads until 1.5 s pass in silence. That is five times the time-out, so the
  // loop outlasts the gaps between resends.
  while (host.Receive(1500ms)) {
  }
  EXPECT_TRUE(StatsFileReaches(sim, "resent", "3")) << ReadFile(sim.StatsPath());
  EXPECT_TRUE(StatsFileReaches(sim, "transfers-abandoned", "1")) << ReadFile(sim.StatsPath());
  // The total takes in the ACK, the first product packet and its three repeats, so resends must be
  // counted like any other bytes.
  EXPECT_TRUE(StatsFileReaches(sim, "bytes-to-host", std::to_string(host.BytesReceived())))
      << ReadFile(sim.StatsPath());
}

TEST(GpssimGarminTest, PacingAtTheLineRate) {
  // 40 waypoints at 9600 bits per second: the download takes at least about the line time of its bytes.
  TempDir dir;
  std::string file = "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n";
  for (int i = 0; i < 40; ++i) {
    file +=
        std::to_string(i + 1) + ",WP" + std::to_string(i) + ",1.0,2.0,0,0,1,4,0,65535,comment,0,0,0,-777\r\n";
  }
  dir.Write("many.wpt", file);
  GpssimProcess sim({"--rate", "9600", "--waypoints", dir.File("many.wpt")});
  TestHost host(sim.DevicePath());
  const auto start = std::chrono::steady_clock::now();
  const auto frames = Download(host, 7);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(frames.size(), 40u);
  // A byte takes ten bits on the line, with its start and stop bit. Each waypoint frame has 60
  // data bytes and at least 6 of framing, so 40 of them need at least 2640 bytes, or 2.75 s.
  const double lineTime = static_cast<double>(host.BytesReceived()) * 10.0 / 9600.0;
  // The bound is 80 percent of the line time, which leaves room for bytes the pacing lets out
  // early. There is no upper bound, as a busy machine may be slower.
  EXPECT_GE(seconds, 0.8 * lineTime) << host.BytesReceived() << " bytes";
}

}  // namespace
}  // namespace trailmark::gpssim_test
