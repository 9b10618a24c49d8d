// The serial port over real pseudo-terminals: names, states, exclusive open, rates, time-outs, hang-ups and
// the codes of each failure.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "gps/comm_serial_port.h"
#include "gps/receiver_protocol.h"
#include "platform/io/serial.h"
#include "tests/support/leave_code.h"
#include "tests/support/pseudo_terminal.h"

namespace trailmark::gps {
namespace {

using trailmark::testing::LeaveCode;
using trailmark::testing::PseudoTerminal;

// Checks the serial layer from its lookup functions up to a live port. The plain tests compare
// error codes, rates and name prefixes with fixed tables. The fixture tests give CommSerialPort
// the slave side of a pseudo-terminal while the test writes, reads or hangs up on the master side.
// A failing call leaves with a code, which LeaveCode catches and returns, with 0 meaning that
// nothing was left. Opening is exclusive, so a test must release the slave before another holder
// can take it.
TEST(SerialErrorTextTest, KnowsExactlyTheSerialCodes) {
  EXPECT_EQ(SerialErrorText(0x8A5D0000u), nullptr);
  EXPECT_EQ(SerialErrorText(0x8A5D000Bu), nullptr);
  EXPECT_EQ(SerialErrorText(0xB8D30001u), nullptr);
  EXPECT_STREQ(SerialErrorText(0x8A5D0001u), "Serial Library not found");
  EXPECT_STREQ(SerialErrorText(0x8A5D0002u), "Error opening port");
  EXPECT_STREQ(SerialErrorText(0x8A5D0006u), "Receive timeout");
  EXPECT_STREQ(SerialErrorText(0x8A5D000Au), "Line error");
  // The codes are also handled as signed 32-bit values: 0x8A5D0002 is 2321350658 unsigned, and
  // less 2^32 that is -1973616638.
  EXPECT_EQ(SerialOpenFailed, -1973616638);
}

TEST(RateCodeTest, MapsTheRateTable) {
  // The codes run from 0 to 18 without a gap, in order of rising rate. The last four rows are
  // zero, a near miss, a negative rate and one above the table, and none of them may be rounded to
  // a neighbour.
  const std::pair<int32_t, int32_t> table[] = {{50, 0},
                                               {75, 1},
                                               {110, 2},
                                               {134, 3},
                                               {150, 4},
                                               {300, 5},
                                               {600, 6},
                                               {1200, 7},
                                               {1800, 8},
                                               {2000, 9},
                                               {2400, 10},
                                               {3600, 11},
                                               {4800, 12},
                                               {7200, 13},
                                               {9600, 14},
                                               {19200, 15},
                                               {38400, 16},
                                               {57600, 17},
                                               {115200, 18},
                                               {0, kUnsupportedRate},
                                               {4801, kUnsupportedRate},
                                               {-9600, kUnsupportedRate},
                                               {230400, kUnsupportedRate}};
  for (const auto& [rate, code] : table) EXPECT_EQ(RateCode(rate), code) << rate;
}

// The match is case-sensitive and covers the whole prefix, so IrCOMM is known while IRCOMM is not.
// A bare device path has no prefix and gives null.
TEST(CommsModuleTest, ChoosesTheModuleByPrefix) {
  EXPECT_STREQ(CommsModule("COMM::0"), "ECUART");
  EXPECT_STREQ(CommsModule("COMM::/dev/ttyUSB0"), "ECUART");
  EXPECT_STREQ(CommsModule("IrCOMM::0"), "IRCOMM");
  EXPECT_EQ(CommsModule("IRCOMM::0"), nullptr);
  EXPECT_EQ(CommsModule("comm::0"), nullptr);
  EXPECT_EQ(CommsModule("/dev/ttyS0"), nullptr);
}

// Each test gets a fresh pair. Members are destroyed in reverse order, so the port goes before the
// terminal it is attached to.
class CommSerialPortTest : public ::testing::Test {
 protected:
  PseudoTerminal pty;
  CommSerialPort port;
};

TEST_F(CommSerialPortTest, OpensReadsWritesAndCloses) {
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Timeout(), 2'000'000);
  port.Open(pty.PortName(), 9600);
  EXPECT_TRUE(port.IsOpen());
  // The 0x10 and the zero byte show that control characters cross the line unchanged and that the
  // length, not a terminator, ends the write.
  const uint8_t hello[] = {'h', 'i', 0x10, 0x00};
  port.Write(hello, 4);
  EXPECT_EQ(pty.Read(4, std::chrono::seconds(10)), std::vector<uint8_t>(hello, hello + 4));
  pty.Write("abc");
  uint8_t byte = 0;
  // One write of three bytes is taken in two reads, so what the first read leaves behind must stay
  // readable and show up in DataWaiting.
  port.Read(&byte, 1);
  EXPECT_EQ(byte, 'a');
  EXPECT_TRUE(port.DataWaiting());
  uint8_t two[2];
  port.Read(two, 2);
  EXPECT_EQ(two[0], 'b');
  EXPECT_EQ(two[1], 'c');
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  port.Close();  // harmless
  EXPECT_EQ(LeaveCode([&] { port.Read(&byte, 1); }), SerialNotOpen);
  EXPECT_EQ(LeaveCode([&] { port.Write(hello, 1); }), SerialNotOpen);
  EXPECT_EQ(LeaveCode([&] { port.DataWaiting(); }), SerialNotOpen);
}

TEST_F(CommSerialPortTest, NumberedNamesGoThroughThePortTable) {
  // Open is given only the numbered name below, so it can reach this terminal only through the
  // table entry.
  platform::PortTable::Shared().Override("COMM::7", pty.SlavePath());
  port.Open("COMM::7", 4800);
  EXPECT_TRUE(port.IsOpen());
}

TEST_F(CommSerialPortTest, RefusedOpensLeaveThePortClosed) {
  // Two names fail on their prefix, one on a missing device, and the last two pair a good name
  // with a rate outside the table. The first would reach a real device if its prefix were ignored.
  const std::pair<std::string, int32_t> refused[] = {
      {"IRCOMM::" + pty.SlavePath(), 9600},  // neither prefix
      {"LPT::1", 9600},
      {"COMM::/dev/no-such-device", 9600},
      {pty.PortName(), 0},
      {pty.PortName(), 4801},
  };
  for (const auto& [name, rate] : refused) {
    // Starting each round from an open port makes the check below meaningful: a refused Open must
    // also give up the opening held before it.
    port.Open(pty.PortName(), 9600);
    EXPECT_EQ(LeaveCode([&] { port.Open(name, rate); }), SerialOpenFailed) << name << " " << rate;
    EXPECT_FALSE(port.IsOpen()) << name;
    // No port is held: another holder gets it.
    platform::SerialLine other;
    // This succeeds only if the slave is free. The line goes out of scope at the end of the round,
    // before the next round opens the same slave.
    EXPECT_EQ(other.Open(pty.SlavePath()), 0) << name;
  }
}

TEST_F(CommSerialPortTest, OpenIsExclusiveAndReopenNeverReportsAlreadyOpen) {
  port.Open(pty.PortName(), 9600);
  CommSerialPort second;
  EXPECT_EQ(LeaveCode([&] { second.Open(pty.PortName(), 9600); }), SerialOpenFailed);
  EXPECT_FALSE(second.IsOpen());
  port.Open(pty.PortName(), 19200);  // closes the first opening before the second
  EXPECT_TRUE(port.IsOpen());
  port.Close();
  // The same object that was refused above now succeeds, so the refusal came from the other holder
  // and not from its own state.
  second.Open(pty.PortName(), 9600);
  EXPECT_TRUE(second.IsOpen());
}

TEST_F(CommSerialPortTest, OpensAtEveryTableRate) {
  for (int32_t rate : {50, 75, 110, 134, 150, 300, 600, 1200, 1800, 2000, 2400, 3600, 4800, 7200, 9600, 19200,
                       38400, 57600, 115200}) {
    // Each pass reopens a port still open from the pass before. Rates such as 2000, 3600 and 7200
    // have no termios speed constant of their own, yet opening at them must not fail.
    EXPECT_EQ(LeaveCode([&] { port.Open(pty.PortName(), rate); }), 0) << rate;
    EXPECT_TRUE(port.IsOpen()) << rate;
  }
}

TEST_F(CommSerialPortTest, SilenceTimesOutAfterTwoSeconds) {
  port.Open(pty.PortName(), 9600);
  uint8_t byte = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LeaveCode([&] { port.Read(&byte, 1); }), SerialReceiveTimeout);
  // Only a lower bound is checked, with 100 ms of slack, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_TRUE(port.IsOpen());  // the caller decides whether to close
  pty.Write("z");
  port.Read(&byte, 1);
  EXPECT_EQ(byte, 'z');
}

TEST_F(CommSerialPortTest, HangUpIsAReceiveError) {
  port.Open(pty.PortName(), 9600);
  pty.CloseMaster();
  uint8_t byte = 0;
  // A closed master must be told apart from silence: the read leaves with the receive failure, not
  // the time-out, and the write has a code of its own.
  EXPECT_EQ(LeaveCode([&] { port.Read(&byte, 1); }), SerialReceiveFailed);
  EXPECT_EQ(LeaveCode([&] { port.Write(&byte, 1); }), SerialSendFailed);
}

TEST_F(CommSerialPortTest, BytesFromBeforeTheOpeningAreDiscarded) {
  pty.Write("stale");
  {
    // A pseudo-terminal hands written bytes over asynchronously: wait until they have arrived.
    platform::SerialLine probe;
    ASSERT_EQ(probe.Open(pty.SlavePath()), 0);
    int waiting = 0;
    // Polls for at most about 10 seconds (1000 rounds of 10 ms) until all five bytes of "stale"
    // are there. Opening the port earlier could let some arrive after the discard. The block then
    // ends the probe, since the port needs the slave to itself.
    for (int i = 0; i < 1000 && waiting < 5; ++i) {
      probe.BytesWaiting(waiting);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(waiting, 5);
  }
  port.Open(pty.PortName(), 9600);
  EXPECT_FALSE(port.DataWaiting());
  pty.Write("x");
  uint8_t byte = 0;
  port.Read(&byte, 1);
  // Had any old byte survived the opening, this would read 's' instead.
  EXPECT_EQ(byte, 'x');
}

// The serial texts are tried first, then the GPS ones. The codes ending in 0000 and 000A lie just
// outside the GPS range and get the general text, as does a small negative number from neither
// range.
TEST(ErrorTextTest, FallsBackFromSerialToGpsToUnknown) {
  EXPECT_STREQ(ErrorText(static_cast<int32_t>(0x8A5D0006u)), "Receive timeout");
  EXPECT_STREQ(ErrorText(static_cast<int32_t>(0xB8D30004u)), "Unexpected packet");
  EXPECT_STREQ(ErrorText(static_cast<int32_t>(0xB8D30009u)), "Unsupported function");
  EXPECT_STREQ(ErrorText(static_cast<int32_t>(0xB8D3000Au)), "Unknown error");
  EXPECT_STREQ(ErrorText(static_cast<int32_t>(0xB8D30000u)), "Unknown error");
  EXPECT_STREQ(ErrorText(-4), "Unknown error");
  EXPECT_EQ(GpsUnsupportedFunction, -1194131447);
}

TEST(FixTypeNameTest, NamesEachFixType) {
  // Only 0 to 5 have names. The values next to both ends, 6 and -1, must give "?" and not read
  // outside a table.
  const std::pair<int32_t, const char*> names[] = {{0, "Inv"},  {1, "Pos"}, {2, "2D"}, {3, "3D"}, {4, "2Dif"},
                                                   {5, "3Dif"}, {6, "?"},   {7, "?"},  {-1, "?"}};
  for (const auto& [type, name] : names) EXPECT_STREQ(FixTypeName(type), name) << type;
}

}  // namespace
}  // namespace trailmark::gps
