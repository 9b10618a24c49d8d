// Receivers that gpsd serves ("GPSD::host:port"), against Debian's gpsd on a gpssim pseudo-terminal: fixes
// read through gpsd equal those read from the receiver itself, while another gpsd client reads too; gpsd
// stopping gives a receive error and then an open error, a silent one a receive timeout; a port where nothing
// listens, a peer that never greets and a peer that is not gpsd fail to open within the time-out; the Garmin
// protocol refuses gpsd.
// A small gpsd stand-in on a real socket shows what is written to gpsd and that its own lines are dropped.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame/leave.h"
#include "platform/io/gpsd_line.h"
#include "tests/gps/gps_session.h"
#include "tests/support/gpsd_process.h"
#include "tests/support/gpssim_process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/run_command.h"

namespace trailmark::gps {
namespace {

using namespace std::chrono_literals;
using testing::GpsSession;
using trailmark::testing::GpsdProcess;
using trailmark::testing::GpssimProcess;
using Clock = std::chrono::steady_clock;

const std::string kCapture = std::string(TRAILMARK_CAPTURES_DIR) + "/bu353s4.log";

TEST(GpsdPortNameTest, AddressesOfGpsdNames) {
  struct Case {
    const char* name;
    std::optional<std::pair<std::string, std::string>> address;
  };
  const Case cases[] = {
      {"GPSD::", std::pair{"127.0.0.1", "2947"}},
      {"GPSD::localhost", std::pair{"localhost", "2947"}},
      {"GPSD::192.168.1.20:3000", std::pair{"192.168.1.20", "3000"}},
      {"GPSD::gps-server.example.org:2947", std::pair{"gps-server.example.org", "2947"}},
      {"GPSD::[::1]:2948", std::pair{"::1", "2948"}},
      {"GPSD::[fe80::1]", std::pair{"fe80::1", "2947"}},
      {"GPSD::host:", std::nullopt},
      {"GPSD::host:0", std::nullopt},
      {"GPSD::host:65536", std::nullopt},
      {"GPSD::host:29x", std::nullopt},
      {"GPSD:::2947", std::nullopt},
      {"GPSD::[::1", std::nullopt},
      {"GPSD::[]:2947", std::nullopt},
      {"GPSD::[::1]x", std::nullopt},
      {"GPSD::a b", std::nullopt},
      {"GPSD::host;touch x", std::nullopt},
      {"GPSD:", std::nullopt},
      {"COMM::1", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto address = platform::GpsdAddressOf(c.name);
    ASSERT_EQ(address.has_value(), c.address.has_value()) << c.name;
    if (!address) continue;
    EXPECT_EQ(address->host, c.address->first) << c.name;
    EXPECT_EQ(address->port, c.address->second) << c.name;
  }
}

// A listening socket on a free local port, for peers played by the test.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("Listener: cannot listen");
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string PortName() const { return "GPSD::127.0.0.1:" + std::to_string(port_); }
  // The next connection within `timeout`, or -1.
  int Accept(std::chrono::milliseconds timeout) const {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// What arrives on `fd` until it is quiet for `quiet`.
std::string ReceiveUntilQuiet(int fd, std::chrono::milliseconds quiet) {
  std::string bytes;
  char chunk[512];
  pollfd entry{fd, POLLIN, 0};
  while (::poll(&entry, 1, static_cast<int>(quiet.count())) > 0) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

void SendText(int fd, std::string_view text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

class GpsdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GpsdProcess::Available()) GTEST_FAIL() << GpsdProcess::BinaryPath() << " is missing (make deps)";
  }

  // Fixes read with GpsReadPvt after GpsOpen, until `count` or a failure.
  static std::vector<GpsSession::Fix> ReadFixes(GpsSession& gps, int count) {
    std::vector<GpsSession::Fix> fixes;
    for (int i = 0; i < count; ++i) {
      GpsSession::Fix fix{};
      if (!gps.CallFix("GpsReadPvt%", fix)) break;
      fixes.push_back(fix);
    }
    return fixes;
  }
};

bool SameFix(const GpsSession::Fix& a, const GpsSession::Fix& b) {
  return a.latitude == b.latitude && a.longitude == b.longitude && a.time == b.time &&
         a.altitude == b.altitude && a.speed == b.speed && a.course == b.course && a.fixName == b.fixName;
}

TEST_F(GpsdTest, FixesThroughGpsdEqualTheReceiversOwn) {
  // The receiver's own fixes: the capture's lines, written to a pseudo-terminal once the port is open.
  std::vector<GpsSession::Fix> own;
  {
    std::string lines;
    std::ifstream file(kCapture);
    for (std::string line; std::getline(file, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] != '#') lines += line + "\r\n";
    }
    trailmark::testing::PseudoTerminal pty;
    GpsSession gps;
    gps.Setup(2, pty.PortName());
    ASSERT_TRUE(gps.Succeeds("GpsOpen%")) << gps.LastError();
    std::thread receiver([&] { pty.Write(lines, 30s); });
    own = ReadFixes(gps, 1000);
    receiver.join();
    ASSERT_EQ(gps.LastError(), "Receive timeout");  // the end of the capture
    ASSERT_GE(own.size(), 20u);
  }
  // The same capture through gpsd, at five seconds of it a second, going round.
  GpssimProcess sim({"--unpaced", "--quiet", "--period", "0.2", "--replay-loop", "--replay", kCapture});
  GpsdProcess gpsd(sim.DevicePath());
  // Another program reads from gpsd at the same time.
  std::future<trailmark::testing::CommandResult> otherClient = std::async(std::launch::async, [&] {
    return trailmark::testing::RunCommand(
        {"timeout", "120", "/usr/bin/gpspipe", "-r", "-n", "40", "127.0.0.1:" + std::to_string(gpsd.Port())});
  });

  GpsSession gps;
  gps.Setup(2, gpsd.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%")) << gps.LastError();
  const auto relayed = ReadFixes(gps, 10);
  EXPECT_EQ(gps.MessageCount(), 0u) << gps.LastError();
  ASSERT_EQ(relayed.size(), 10u);
  for (const GpsSession::Fix& fix : relayed) {
    EXPECT_TRUE(
        std::any_of(own.begin(), own.end(), [&](const GpsSession::Fix& o) { return SameFix(o, fix); }))
        << fix.latitude << "," << fix.longitude << " at " << fix.time << " altitude " << fix.altitude;
    EXPECT_EQ(fix.fixName, "3D");
  }
  // Seconds follow one another (the capture's own gaps aside, and its wrap-around).
  for (std::size_t i = 1; i < relayed.size(); ++i) EXPECT_NE(relayed[i].time, relayed[i - 1].time);
  EXPECT_TRUE(gps.Succeeds("GpsClose%"));

  const trailmark::testing::CommandResult other = otherClient.get();
  EXPECT_EQ(other.status, 0) << other.out << other.err;
  EXPECT_NE(other.out.find("$GPRMC,"), std::string::npos) << other.out << other.err;
}

TEST_F(GpsdTest, GpsdStoppingIsAReceiveErrorThenAnOpenError) {
  GpssimProcess sim({"--mode", "nmea", "--unpaced", "--quiet", "--period", "0.2"});
  GpsdProcess gpsd(sim.DevicePath());
  GpsSession gps;
  gps.Setup(2, gpsd.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%")) << gps.LastError();
  ASSERT_EQ(ReadFixes(gps, 2).size(), 2u) << gps.LastError();
  gpsd.Stop();
  // What arrived before gpsd went may still be read; then the lost connection is a receive error.
  const auto left = ReadFixes(gps, 50);
  EXPECT_LT(left.size(), 50u);
  EXPECT_EQ(gps.LastError(), "Receive error");
  GpsSession::Fix fix{};
  EXPECT_FALSE(gps.CallFix("GpsReadPvt%", fix));  // opens by itself: nothing listens any more
  EXPECT_EQ(gps.LastError(), "Error opening port");
}

TEST_F(GpsdTest, PeersThatAreNoGpsdFailToOpenWithinTheTimeOut) {
  // Nothing listens.
  {
    GpsSession gps;
    gps.Setup(2, "GPSD::127.0.0.1:" + std::to_string(GpsdProcess::FreePort()));
    const auto start = Clock::now();
    EXPECT_FALSE(gps.Succeeds("GpsOpen%"));
    EXPECT_EQ(gps.LastError(), "Error opening port");
    EXPECT_LT(Clock::now() - start, 10s);
  }
  // A peer that accepts and never says a word: the open gives up after its two seconds.
  {
    Listener silent;
    GpsSession gps;
    gps.Setup(2, silent.PortName());
    const auto start = Clock::now();
    EXPECT_FALSE(gps.Succeeds("GpsOpen%"));
    const auto took = Clock::now() - start;
    EXPECT_EQ(gps.LastError(), "Error opening port");
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 10s);
  }
  // A peer that greets as something else hears nothing from us.
  {
    Listener other;
    std::string heard = "<not connected>";
    std::thread peer([&] {
      const int fd = other.Accept(10s);
      if (fd < 0) return;
      SendText(fd, "220 mail.example.org ESMTP\r\n");
      heard = ReceiveUntilQuiet(fd, 500ms);
      ::close(fd);
    });
    GpsSession gps;
    gps.Setup(2, other.PortName());
    EXPECT_FALSE(gps.Succeeds("GpsOpen%"));
    EXPECT_EQ(gps.LastError(), "Error opening port");
    peer.join();
    EXPECT_EQ(heard, "");
  }
}

// A gpsd whose receiver says nothing: two seconds without a byte, as on a serial line.
TEST_F(GpsdTest, SilenceIsAReceiveTimeout) {
  Listener standIn;
  std::thread peer([&] {
    const int fd = standIn.Accept(10s);
    if (fd < 0) return;
    SendText(fd, "{\"class\":\"VERSION\",\"release\":\"3.22\",\"proto_major\":3,\"proto_minor\":14}\r\n");
    ReceiveUntilQuiet(fd, 5s);  // until the reader hangs up
    ::close(fd);
  });
  GpsSession gps;
  gps.Setup(2, standIn.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%")) << gps.LastError();
  const auto start = Clock::now();
  GpsSession::Fix fix{};
  EXPECT_FALSE(gps.CallFix("GpsReadPvt%", fix));
  EXPECT_EQ(gps.LastError(), "Receive timeout");
  EXPECT_GE(Clock::now() - start, 1900ms);
  peer.join();
}

// A gpsd that sends its own reports without a pause and no sentence: the read still ends after its two
// seconds, while the flood goes on.
TEST_F(GpsdTest, AFloodOfGpsdsOwnReportsIsAReceiveTimeout) {
  Listener standIn;
  std::atomic<bool> readerHungUp = false;
  std::thread peer([&] {
    const int fd = standIn.Accept(10s);
    if (fd < 0) return;
    SendText(fd, "{\"class\":\"VERSION\",\"release\":\"3.22\",\"proto_major\":3,\"proto_minor\":14}\r\n");
    // A send buffer that holds far more than a read takes at once, refilled in large pieces, keeps the
    // reader's socket from running dry.
    const int sendBuffer = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    std::string reports;
    while (reports.size() < 1024 * 1024)
      reports += "{\"class\":\"SKY\",\"device\":\"/dev/ttyACM0\",\"hdop\":0.64,\"nSat\":24,\"uSat\":12}\r\n";
    // Without pause until the reader hangs up, for at most 30 seconds.
    for (const auto end = Clock::now() + 30s; Clock::now() < end;) {
      if (::send(fd, reports.data(), reports.size(), MSG_NOSIGNAL) < 0) {
        readerHungUp = true;
        break;
      }
    }
    ::close(fd);
  });
  GpsSession gps;
  gps.Setup(2, standIn.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%")) << gps.LastError();
  const auto start = Clock::now();
  GpsSession::Fix fix{};
  EXPECT_FALSE(gps.CallFix("GpsReadPvt%", fix));
  const auto took = Clock::now() - start;
  EXPECT_EQ(gps.LastError(), "Receive timeout");
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 5s);
  peer.join();
  EXPECT_TRUE(readerHungUp) << "the read ended only with the flood";
}

// However much gpsd has sent of its own, a read whose time is up reads no further: not even to a sentence
// that waits behind gpsd's reports.
TEST(GpsdLineTest, AReadWhoseTimeIsUpStopsInGpsdsReports) {
  Listener standIn;
  std::promise<void> sent;
  std::thread peer([&] {
    const int fd = standIn.Accept(10s);
    if (fd < 0) return;
    SendText(fd, "{\"class\":\"VERSION\",\"release\":\"3.22\",\"proto_major\":3,\"proto_minor\":14}\r\n");
    ReceiveUntilQuiet(fd, 300ms);  // the watch request
    std::string backlog;
    while (backlog.size() < 32 * 1024)
      backlog += "{\"class\":\"SKY\",\"hdop\":0.64,\"nSat\":24,\"uSat\":12}\r\n";
    SendText(fd, backlog + "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1\r\n");
    sent.set_value();
    ReceiveUntilQuiet(fd, 5s);  // until the reader hangs up
    ::close(fd);
  });
  platform::GpsdLine line;
  ASSERT_EQ(line.Open(*platform::GpsdAddressOf(standIn.PortName()), 2s), 0);
  sent.get_future().wait();
  std::this_thread::sleep_for(200ms);  // the whole backlog has arrived on this side
  uint8_t byte = 0;
  int received = -1;
  EXPECT_EQ(line.Read(&byte, 1, 0us, received), error::kTimedOut);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(line.Read(&byte, 1, 2s, received), 0);
  EXPECT_EQ(byte, '$');
  line.Close();
  peer.join();
}

TEST_F(GpsdTest, GarminNeedsTheDeviceItself) {
  GpssimProcess sim({"--mode", "nmea", "--unpaced", "--quiet", "--period", "0.2"});
  GpsdProcess gpsd(sim.DevicePath());
  GpsSession gps;
  gps.Setup(1, gpsd.PortName());
  EXPECT_FALSE(gps.Succeeds("GpsOpen%"));
  EXPECT_EQ(gps.LastError(), "Error opening port");
  EXPECT_EQ(gps.ProductName(), "<failed>");
  EXPECT_EQ(gps.LastError(), "Error opening port");
}

// A stand-in for gpsd: only the watch request is ever written to it, and its own lines never reach the
// NMEA reader, even one that quotes a sentence.
TEST_F(GpsdTest, OnlyTheWatchRequestIsWrittenAndGpsdsLinesAreDropped) {
  Listener standIn;
  std::string heard;
  std::thread peer([&] {
    const int fd = standIn.Accept(10s);
    if (fd < 0) return;
    SendText(fd, "{\"class\":\"VERSION\",\"release\":\"3.22\",\"proto_major\":3,\"proto_minor\":14}\r\n");
    heard = ReceiveUntilQuiet(fd, 300ms);
    SendText(
        fd,
        "{\"class\":\"DEVICES\",\"devices\":[]}\r\n"
        "{\"class\":\"ERROR\",\"message\":\"$GPRMC,000000,A,1000.000,N,01000.000,E,1.0,0.0,010100,,*hh\"}\r\n"
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W\r\n"
        "{\"class\":\"WATCH\",\"enable\":true}\r\n"
        "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\r\n"
        "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1\r\n");
    heard += ReceiveUntilQuiet(fd, 1500ms);
    ::close(fd);
  });
  GpsSession gps;
  gps.Setup(2, standIn.PortName());
  ASSERT_TRUE(gps.Succeeds("GpsOpen%")) << gps.LastError();
  GpsSession::Fix fix{};
  ASSERT_TRUE(gps.CallFix("GpsReadPvt%", fix)) << gps.LastError();
  EXPECT_NEAR(fix.latitude, 48.1173, 1e-9);
  EXPECT_EQ(fix.time, 764426119);
  EXPECT_EQ(fix.fixName, "3D");
  peer.join();
  EXPECT_EQ(heard, platform::GpsdLine::kWatchRequest);
}

}  // namespace
}  // namespace trailmark::gps
