/*
 * Checks the mapping of port names to devices, the table of rates, and a serial line run over a
 * pseudo terminal. The line holds the slave side while the test acts as the far device on the
 * master, so bytes, settings and hang-ups can be seen from both ends without hardware. The fixture
 * opens the line first, and tests that depend on raw transfer call Configure before they read or
 * write. Outcomes are error codes, and Read also reports a byte count when it fails.
 */
#include "platform/io/serial.h"

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "frame/leave.h"
#include "platform/io/serial_termios2.h"
#include "tests/support/pseudo_terminal.h"

namespace trailmark::platform {
namespace {

using namespace std::chrono_literals;
using testing::PseudoTerminal;

// A number after the prefix selects a device of that family, and text starting with a slash is
// taken as the device path itself. Prefixes match by exact case, and a number must be digits
// throughout, so "1x" and "-1" map to nothing.
TEST(PortTableTest, MapsPortNames) {
  struct Case {
    const char* name;
    std::optional<std::string> device;
  };
  const Case cases[] = {
      {"COMM::0", "/dev/ttyS0"},
      {"COMM::3", "/dev/ttyS3"},
      {"IrCOMM::0", "/dev/ircomm0"},
      {"COMM::/dev/pts/4", "/dev/pts/4"},
      {"IrCOMM::/dev/ttyUSB1", "/dev/ttyUSB1"},
      {"COMM::", std::nullopt},
      {"COMM::x", std::nullopt},
      {"COMM::1x", std::nullopt},
      {"COMM::-1", std::nullopt},
      {"IRCOMM::0", std::nullopt},
      {"comm::0", std::nullopt},
      {"LPT::0", std::nullopt},
      {"", std::nullopt},
  };
  PortTable table;
  for (const Case& c : cases) EXPECT_EQ(table.DevicePath(c.name), c.device) << c.name;
}

TEST(PortTableTest, OverrideWinsForThatNameOnly) {
  PortTable table;
  table.Override("COMM::0", "/dev/ttyUSB0");
  EXPECT_EQ(table.DevicePath("COMM::0"), "/dev/ttyUSB0");
  EXPECT_EQ(table.DevicePath("COMM::1"), "/dev/ttyS1");
  // A second override of the same name replaces the first.
  table.Override("COMM::0", "/dev/ttyUSB2");
  EXPECT_EQ(table.DevicePath("COMM::0"), "/dev/ttyUSB2");
}

TEST(SerialRateTest, TableRates) {
  for (int rate : {50, 75, 110, 134, 150, 300, 600, 1200, 1800, 2000, 2400, 3600, 4800, 7200, 9600, 19200,
                   38400, 57600, 115200}) {
    EXPECT_TRUE(IsTableRate(rate)) << rate;
  }
  // 14400 and 230400 are real line speeds, yet the table lacks them. The match is exact, so 4801
  // is not rounded to 4800.
  for (int rate : {0, -9600, 4801, 14400, 230400}) EXPECT_FALSE(IsTableRate(rate)) << rate;
}

class SerialLineTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running on a closed line.
  void SetUp() override { ASSERT_EQ(line_.Open(pty_.SlavePath()), error::kNone); }

  // Members are destroyed in reverse order, so the line goes before the terminal it is open on.
  PseudoTerminal pty_;
  SerialLine line_;
};

TEST(SerialLineOpenTest, OpenFailures) {
  SerialLine line;
  EXPECT_EQ(line.Open("/dev/no-such-serial-device"), error::kNotFound);
  EXPECT_FALSE(line.IsOpen());
  // The device itself opens without trouble, so the refusal comes from the terminal check, and the
  // line must not stay open after it.
  EXPECT_EQ(line.Open("/dev/null"), error::kNotSupported);  // not a terminal
  EXPECT_FALSE(line.IsOpen());
}

TEST(SerialLineOpenTest, OperationsOnAClosedLine) {
  SerialLine line;
  uint8_t byte = 0;
  // Starts at 7 to show that Read sets the count to 0 even when it fails.
  int received = 7;
  int waiting = 0;
  EXPECT_EQ(line.Read(&byte, 1, 10ms, received), error::kBadHandle);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(line.Write(&byte, 1, 10ms), error::kBadHandle);
  EXPECT_EQ(line.BytesWaiting(waiting), error::kBadHandle);
  EXPECT_EQ(line.Configure(9600), error::kBadHandle);
  // Closing a line that was never opened is allowed.
  line.Close();
  EXPECT_FALSE(line.IsOpen());
}

TEST_F(SerialLineTest, SecondHolderInTheSameProcessIsRefused) {
  SerialLine second;
  // The hold must work between two objects of one process. A lock owned by the process, such as an
  // fcntl record lock, would let the second one in.
  EXPECT_EQ(second.Open(pty_.SlavePath()), error::kInUse);
  EXPECT_FALSE(second.IsOpen());
  line_.Close();
  EXPECT_EQ(second.Open(pty_.SlavePath()), error::kNone);
}

TEST_F(SerialLineTest, SecondHolderInAnotherProcessIsRefused) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SerialLine other;
    // The child reports through its exit status, since a failed expectation there would not reach
    // the parent. _exit also skips the destructors and exit handlers copied by fork.
    _exit(other.Open(pty_.SlavePath()) == error::kInUse ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Tells a child that ended by itself from one killed by a signal, whose exit status would mean
  // nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SerialLineTest, ReopenAfterCloseAndOpenOnOpenLine) {
  // If the line kept its old hold while opening again, it would be refused as in use, like any
  // second holder.
  ASSERT_EQ(line_.Open(pty_.SlavePath()), error::kNone);  // closes its own first
  EXPECT_TRUE(line_.IsOpen());
  line_.Close();
  EXPECT_FALSE(line_.IsOpen());
  EXPECT_EQ(line_.Open(pty_.SlavePath()), error::kNone);
}

TEST_F(SerialLineTest, EveryTableRateConfiguresRaw8N1) {
  for (int rate : {50, 75, 110, 134, 150, 300, 600, 1200, 1800, 2000, 2400, 3600, 4800, 7200, 9600, 19200,
                   38400, 57600, 115200}) {
    EXPECT_EQ(line_.Configure(rate), error::kNone) << rate;
    // On Linux the master reports the slave's settings. The rate is compared as a number because
    // some, such as 3600 and 7200, have no B constant.
    EXPECT_EQ(detail::CurrentOutputRate(pty_.MasterFd()), rate);
  }
  EXPECT_EQ(line_.Configure(9600), error::kNone);
  termios settings{};
  ASSERT_EQ(tcgetattr(pty_.MasterFd(), &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
  // Eight data bits, no parity, one stop bit and no hardware flow control. CLOCAL ignores the
  // modem lines and CREAD turns the receiver on.
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
  EXPECT_NE(settings.c_cflag & CREAD, 0u);
  // IXON would swallow 0x11 and 0x13 as flow control, and ICRNL would turn a carriage return into
  // a newline. ICANON would hold bytes back until a line ends, and OPOST could add bytes on
  // output.
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
}

TEST_F(SerialLineTest, RatesOutsideTheTableAreRefused) {
  for (int rate : {0, 4801, 230400}) EXPECT_EQ(line_.Configure(rate), error::kNotSupported) << rate;
}

TEST_F(SerialLineTest, ReadsWhatTheOtherEndWrote) {
  ASSERT_EQ(line_.Configure(9600), error::kNone);
  const std::array<uint8_t, 6> sent{0x10, 0x0D, 0x0A, 0x00, 0xFF, 0x11};  // no translation of any byte
  pty_.Write(sent);
  std::array<uint8_t, 6> got{};
  int received = 0;
  ASSERT_EQ(line_.Read(got.data(), 6, 2s, received), error::kNone);
  EXPECT_EQ(received, 6);
  EXPECT_EQ(got, sent);
}

TEST_F(SerialLineTest, ReadWaitsForBytesArrivingLater) {
  // Configured as in use: VMIN and VTIME 0, where a read of an empty line returns 0 bytes.
  ASSERT_EQ(line_.Configure(9600), error::kNone);
  std::thread writer([this] {
    std::this_thread::sleep_for(50ms);
    pty_.Write("ab");
    std::this_thread::sleep_for(50ms);
    pty_.Write("c");
  });
  std::array<uint8_t, 3> got{};
  int received = 0;
  // The first arrival brings two of the three bytes, so Read has to keep waiting for the rest. The
  // long limit keeps a slow machine from timing out.
  EXPECT_EQ(line_.Read(got.data(), 3, 20s, received), error::kNone);
  writer.join();
  EXPECT_EQ(received, 3);
  EXPECT_EQ(std::string(got.begin(), got.end()), "abc");
}

TEST_F(SerialLineTest, ReadTimeoutReportsThePartialCount) {
  // Configured as in use: VMIN and VTIME 0, where a read of an empty line returns 0 bytes.
  ASSERT_EQ(line_.Configure(9600), error::kNone);
  pty_.Write("xy");
  std::array<uint8_t, 5> got{};
  int received = 0;
  // Bytes that came before the time ran out stay in the buffer and are counted, so a caller can
  // use them or ask for the remaining three.
  EXPECT_EQ(line_.Read(got.data(), 5, 100ms, received), error::kTimedOut);
  EXPECT_EQ(received, 2);
  EXPECT_EQ(got[0], 'x');
  EXPECT_EQ(got[1], 'y');
}

TEST_F(SerialLineTest, ReadOfNothingTimesOut) {
  // Configured as in use: VMIN and VTIME 0, where a read of an empty line returns 0 bytes.
  ASSERT_EQ(line_.Configure(9600), error::kNone);
  uint8_t byte = 0;
  int received = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(line_.Read(&byte, 1, 200ms, received), error::kTimedOut);
  // With VMIN and VTIME 0 the system call returns at once on an empty line, so Read has to do the
  // waiting itself. Only the lower bound is checked, as a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(received, 0);
}

TEST_F(SerialLineTest, HangUpReadsAsEndOfStream) {
  pty_.Write("z");
  pty_.CloseMaster();
  uint8_t got[2] = {};
  int received = 0;
  const int result = line_.Read(got, 2, 2s, received);
  EXPECT_EQ(result, error::kEof);
  // The byte sent just before the hang-up may or may not still be delivered; both are accepted.
  // The result is end of stream either way, and a further Read repeats it.
  EXPECT_LE(received, 1);
  EXPECT_EQ(line_.Read(got, 1, 2s, received), error::kEof);
}

TEST_F(SerialLineTest, HangUpWhileWaiting) {
  // Configured as in use: VMIN and VTIME 0, where a read of an empty line returns 0 bytes.
  ASSERT_EQ(line_.Configure(9600), error::kNone);
  std::thread closer([this] {
    std::this_thread::sleep_for(50ms);
    pty_.CloseMaster();
  });
  uint8_t byte = 0;
  int received = 0;
  // A hang-up and an empty line can both make the system call return 0 bytes. Read must tell them
  // apart, giving end of stream here and a time-out when the line is merely quiet.
  EXPECT_EQ(line_.Read(&byte, 1, 20s, received), error::kEof);
  closer.join();
}

TEST_F(SerialLineTest, WriteReachesTheOtherEnd) {
  ASSERT_EQ(line_.Configure(9600), error::kNone);
  // The frame holds 0x0A and 0x00. With output processing on, the newline could gain a carriage
  // return and the frame would arrive changed.
  const std::array<uint8_t, 8> frame{0x10, 0x0A, 0x02, 0x31, 0x00, 0xC3, 0x10, 0x03};
  ASSERT_EQ(line_.Write(frame.data(), static_cast<int>(frame.size()), 2s), error::kNone);
  const auto got = pty_.Read(frame.size(), 5s);
  EXPECT_EQ(got, std::vector<uint8_t>(frame.begin(), frame.end()));
}

TEST_F(SerialLineTest, WriteTimesOutWhenTheOtherEndDoesNotRead) {
  ASSERT_EQ(line_.Configure(9600), error::kNone);
  std::vector<uint8_t> block(1 << 16, 0x55);
  int result = error::kNone;
  // Up to 64 blocks of 65536 bytes, 4 MiB in all, far more than the terminal buffers. Early writes
  // may succeed; the loop stops at the first that does not.
  for (int i = 0; i < 64 && result == error::kNone; ++i) {
    result = line_.Write(block.data(), static_cast<int>(block.size()), 200ms);
  }
  EXPECT_EQ(result, error::kTimedOut);
}

TEST_F(SerialLineTest, WriteAfterHangUpFails) {
  pty_.CloseMaster();
  const uint8_t byte = 1;
  const int result = line_.Write(&byte, 1, 1s);
  // Error codes are negative. The exact one is left open, but it must differ from a time-out so
  // that a caller can tell a dead line from a slow one.
  EXPECT_LT(result, 0);
  EXPECT_NE(result, error::kTimedOut);
}

TEST_F(SerialLineTest, BytesWaiting) {
  int waiting = -1;
  ASSERT_EQ(line_.BytesWaiting(waiting), error::kNone);
  EXPECT_EQ(waiting, 0);
  pty_.Write("12345");
  // Bytes written to the master may take a moment to reach the slave, so the count is polled for
  // about two seconds at least before the test gives up.
  for (int i = 0; i < 2000 && waiting < 5; ++i) {
    ASSERT_EQ(line_.BytesWaiting(waiting), error::kNone);
    if (waiting < 5) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(waiting, 5);
  EXPECT_EQ(line_.SetReceiveBuffer(1024), error::kNone);
}

}  // namespace
}  // namespace trailmark::platform
