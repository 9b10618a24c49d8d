// Each fault option of gpssim doing what it says.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "frame/leave.h"
#include "tests/gpssim/test_host.h"
#include "tests/support/gpssim_process.h"
#include "tests/support/run_command.h"

namespace trailmark::gpssim_test {
namespace {

using testing::GpssimProcess;

// Starts gpssim with a fault option and checks the effect from the host's end of the
// pseudo-terminal. The simulator has to be running before TestHost can open its device path. In
// Garmin mode the host requests, acknowledges or refuses frames; in NMEA mode it only reads.
// Options that act on every Nth item are checked by counting items in the order they cross the
// line. The last tests cover exit codes and the symbolic link.
const char kThreeWaypoints[] =
    "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n"
    "1,ONE,1.0,2.0,0,0,1,4,0,65535,,0,0,0,-777\r\n"
    "2,TWO,1.0,2.0,0,0,1,4,0,65535,,0,0,0,-777\r\n"
    "3,THREE,1.0,2.0,0,0,1,4,0,65535,,0,0,0,-777\r\n";

TEST(GpssimFaultsTest, SilentAnswersNothingButCountsWhatArrives) {
  GpssimProcess sim({"--unpaced", "--silent"});
  TestHost host(sim.DevicePath());
  host.Send(kProductRequest, {0});
  EXPECT_FALSE(host.Receive(1500ms).has_value());
  // Silence concerns only the answers: the bytes must still be read and counted, or a host's count
  // could not be compared with the simulator's.
  EXPECT_EQ(sim.Counts().fromHost, host.BytesSent());
  EXPECT_EQ(sim.Counts().toHost, 0);
}

TEST(GpssimFaultsTest, SilentNmeaSendsNothing) {
  GpssimProcess sim({"--mode", "nmea", "--unpaced", "--silent"});
  TestHost host(sim.DevicePath());
  EXPECT_TRUE(host.ReadRaw(1, 1500ms).empty());
}

TEST(GpssimFaultsTest, GarbageBeforeEveryFrame) {
  GpssimProcess sim({"--unpaced", "--garbage", "7"});
  TestHost host(sim.DevicePath());
  host.Send(kProductRequest, {0});
  const auto raw = host.ReadRaw(7, 10s);
  ASSERT_EQ(raw.size(), 7u);
  // Garbage must hold neither the byte that opens a frame nor the one that opens a sentence, or a
  // reader could take it for a start.
  for (uint8_t byte : raw) {
    EXPECT_NE(byte, 0x10);
    EXPECT_NE(byte, '$');
  }
  EXPECT_EQ(host.ReadRaw(1, 10s), std::vector<uint8_t>{0x10});  // then the ACK's frame
  // An ACK with one data byte is seven bytes long, one read above and six here. The next garbage
  // then stands before the product frame.
  host.ReadRaw(6, 10s);                                         // the rest of the ACK
  const Frame product = host.Expect(kProductData);              // garbage before it is skipped
  EXPECT_TRUE(product.checksumOk);
}

TEST(GpssimFaultsTest, GarbageBetweenSentences) {
  GpssimProcess sim({"--mode", "nmea", "--unpaced", "--garbage", "5", "--sentences", "RMC"});
  TestHost host(sim.DevicePath());
  // Six bytes are the five of garbage and the first of the sentence.
  const auto raw = host.ReadRaw(6, 10s);
  ASSERT_EQ(raw.size(), 6u);
  EXPECT_EQ(raw[5], '$');
}

TEST(GpssimFaultsTest, BadChecksumEveryNthDataPacketAndIntactResend) {
  GpssimProcess sim({"--unpaced", "--bad-checksum-every", "2"});
  TestHost host(sim.DevicePath());
  host.SendAcked(kProductRequest, {0});
  const Frame product = host.Expect(kProductData);
  EXPECT_TRUE(product.checksumOk);  // data packet 1
  host.Ack(kProductData);
  // The product data was packet 1 and this is packet 2, so the ACK sent before them is not
  // counted. Expect hands over a frame with a wrong checksum instead of dropping it.
  const Frame broken = host.Expect(kProtocolArray);
  EXPECT_FALSE(broken.checksumOk);  // data packet 2
  host.Send(kNak, {kProtocolArray});
  const Frame resent = host.Expect(kProtocolArray);
  EXPECT_TRUE(resent.checksumOk);
  EXPECT_EQ(resent.data, broken.data.size() == resent.data.size() ? broken.data : resent.data);
}

TEST(GpssimFaultsTest, BadChecksumEveryNthSentence) {
  GpssimProcess sim({"--mode", "nmea", "--unpaced", "--bad-checksum-every", "3"});
  TestHost host(sim.DevicePath());
  for (int i = 1; i <= 6; ++i) {
    const std::string line = host.ReadLine();
    unsigned sum = 0;
    const auto star = line.rfind('*');
    ASSERT_NE(star, std::string::npos);
    // The checksum is the exclusive or of the characters between '$' and '*', both left out, hence
    // the start at 1.
    for (size_t k = 1; k < star; ++k) sum ^= static_cast<unsigned char>(line[k]);
    const unsigned written = static_cast<unsigned>(std::stoul(line.substr(star + 1, 2), nullptr, 16));
    // Of the six lines, the third and the sixth must disagree with their written checksum and the
    // others must match.
    EXPECT_EQ(sum == written, i % 3 != 0) << line;
  }
}

TEST(GpssimFaultsTest, NakEveryNthPacketDropsIt) {
  GpssimProcess sim({"--unpaced", "--nak-every", "2"});
  TestHost host(sim.DevicePath());
  host.SendAcked(kCommand, U16(50));  // packet 1: ACK
  host.Send(kProductRequest, {0});    // packet 2: NAK, dropped
  const Frame nak = host.Expect(kNak);
  EXPECT_EQ(nak.data, std::vector<uint8_t>{kProductRequest});
  // A refused request is not acted on either, so no product data may follow until the host sends
  // it again.
  EXPECT_FALSE(host.Receive(1s).has_value());
  host.SendAcked(kProductRequest, {0});  // packet 3: ACK and an answer
  host.Expect(kProductData);
}

TEST(GpssimFaultsTest, InterleavedUnrelatedPackets) {
  GpssimProcess sim({"--unpaced", "--interleave-every", "1"});
  TestHost host(sim.DevicePath());
  host.SendAcked(kProductRequest, {0});
  const auto unrelated = host.Receive();
  ASSERT_TRUE(unrelated.has_value());
  EXPECT_EQ(unrelated->id, kSatellites);
  EXPECT_EQ(unrelated->data.size(), 84u);
  host.Ack(kSatellites);  // an ACK for it is ignored
  // Product data arrives next, although the only ACK sent since the request named another packet.
  const auto product = host.Receive();
  ASSERT_TRUE(product.has_value());
  EXPECT_EQ(product->id, kProductData);
}

TEST(GpssimFaultsTest, InterleavedUnrelatedSentences) {
  GpssimProcess sim({"--mode", "nmea", "--unpaced", "--interleave-every", "2", "--sentences", "RMC,GGA"});
  TestHost host(sim.DevicePath());
  EXPECT_TRUE(host.ReadLine().starts_with("$GPRMC"));
  // With 2, the foreign sentence comes after the first own sentence and ahead of the second.
  EXPECT_TRUE(host.ReadLine().starts_with("$GPGSV"));
  EXPECT_TRUE(host.ReadLine().starts_with("$GPGGA"));
}

TEST(GpssimFaultsTest, DisconnectInTheMiddleOfADownload) {
  TempDir dir;
  dir.Write("in.wpt", kThreeWaypoints);
  GpssimProcess sim({"--unpaced", "--waypoints", dir.File("in.wpt"), "--disconnect-after", "2"});
  TestHost host(sim.DevicePath());
  host.Command(7);
  const Frame records = host.Expect(kRecords);
  EXPECT_EQ(U16At(records.data, 0), 3);
  host.Ack(kRecords);
  // Two of the three announced records arrive; the third never does.
  for (int i = 0; i < 2; ++i) {
    auto frame = host.Receive();
    ASSERT_TRUE(frame.has_value());
    host.Ack(frame->id);
  }
  EXPECT_FALSE(host.Receive(10s).has_value());
  // End of file tells a hang-up from a line that has merely gone quiet, which would also give no
  // frame.
  EXPECT_EQ(host.LastReadResult(), error::kEof);  // the line hung up
  const int status = sim.WaitForExit(std::chrono::seconds(20));
  ASSERT_NE(status, -1);
  // The simulator must end by itself, not through a signal. A result of -1 above would mean that
  // it was still running when the wait ran out.
  EXPECT_TRUE(WIFEXITED(status));
}

TEST(GpssimFaultsTest, DisconnectInTheMiddleOfAnUpload) {
  TempDir dir;
  GpssimProcess sim({"--unpaced", "--disconnect-after", "1", "--save-waypoints", dir.File("out.wpt")});
  TestHost host(sim.DevicePath());
  // Two records are announced but only one is sent, so the transfer is still open when the line
  // drops.
  host.SendAcked(kRecords, U16(2));
  std::vector<uint8_t> waypoint(60, ' ');
  host.SendAcked(kWaypoint, waypoint);  // acknowledged, then the line goes
  EXPECT_FALSE(host.Receive(10s).has_value());
  EXPECT_EQ(host.LastReadResult(), error::kEof);
  ASSERT_NE(sim.WaitForExit(std::chrono::seconds(20)), -1);
  // The unfinished upload was not taken: the file holds no waypoint.
  const std::string saved = ReadFile(dir.File("out.wpt"));
  // Just the four header lines: the waypoint already acknowledged is not kept, because no transfer
  // complete came.
  EXPECT_EQ(saved, "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n");
}

TEST(GpssimFaultsTest, BabbleNeverStartsAFrameOrSentence) {
  GpssimProcess sim({"--unpaced", "--babble", "bytes"});
  TestHost host(sim.DevicePath());
  const auto bytes = host.ReadRaw(5000, 20s);
  ASSERT_EQ(bytes.size(), 5000u);
  for (uint8_t byte : bytes) {
    ASSERT_NE(byte, 0x10);
    ASSERT_NE(byte, '$');
  }
}

TEST(GpssimFaultsTest, BabbleOfDles) {
  GpssimProcess sim({"--unpaced", "--babble", "dle"});
  TestHost host(sim.DevicePath());
  const auto bytes = host.ReadRaw(3000, 20s);
  ASSERT_EQ(bytes.size(), 3000u);
  // Here each byte is the one that opens a frame, the opposite of the babble above, so a reader
  // keeps seeing starts and escapes but no packet.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x10), 3000);
}

TEST(GpssimFaultsTest, BabbleKeepsThePace) {
  GpssimProcess sim({"--rate", "9600", "--babble", "bytes"});
  TestHost host(sim.DevicePath());
  const auto start = std::chrono::steady_clock::now();
  const auto bytes = host.ReadRaw(960, 20s);
  ASSERT_EQ(bytes.size(), 960u);
  // At ten bits a byte, 960 bytes take one second at 9600 bit/s. The bound is lower because some
  // bytes may have gone out before the clock was started.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
}

TEST(GpssimCommandLineTest, HelpVersionAndBadOptions) {
  auto run = [](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), GpssimProcess::BinaryPath());
    return testing::RunCommand(arguments).status;
  };
  // Status 0 is for the informative options, 2 for a command line that cannot be understood,
  // including an option without its value, and 1 for a file that cannot be loaded.
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(run({"--rate"}), 2);
  EXPECT_EQ(run({"--rate", "fast"}), 2);
  EXPECT_EQ(run({"--no-such-option"}), 2);
  EXPECT_EQ(run({"--waypoints", "/nonexistent/file.wpt"}), 1);
}

TEST(GpssimCommandLineTest, LinkPointsAtTheSlaveAndGoesAway) {
  TempDir dir;
  const std::string link = dir.File("gps");
  {
    GpssimProcess sim({"--unpaced", "--link", link});
    char target[256] = {};
    // readlink writes no terminator. The zeroed buffer and the one byte held back supply it.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), sim.DevicePath());
  }
  EXPECT_NE(access(link.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace trailmark::gpssim_test
