// gpssim's simulated clock: held for the host with --wait-for-host, and epochs the line cannot carry in time
// skipped rather than queued.
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gpssim/test_host.h"
#include "tests/support/gpssim_process.h"
#include "tests/support/run_command.h"

namespace trailmark::gpssim_test {
namespace {

using testing::GpssimProcess;

constexpr double kGarminEpoch = 631065600.0;  // 1989-12-31 00:00 UTC
constexpr double k2001 = 978307200.0;         // 2001-01-01 00:00 UTC

// UTC of a D800 packet sent with --leap-seconds 13.
double PvtTime(const Frame& pvt) {
  return kGarminEpoch + U32At(pvt.data, 60) * 86400.0 + F64At(pvt.data, 18) - U16At(pvt.data, 58);
}

// The seconds of day of an RMC line ("$GPRMC,hhmmss.ss,..."), or -1 for another line.
int RmcSecond(const std::string& line) {
  if (!line.starts_with("$GPRMC,") || line.size() < 13) return -1;
  const int hhmmss = std::stoi(line.substr(7, 6));
  return hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100;
}

TEST(GpssimClockTest, GarminDriveStartsWhenPvtIsTurnedOn) {
  GpssimProcess sim({"--unpaced", "--wait-for-host", "--time", "2001-01-01T00:00:00Z", "--time-scale", "20",
                     "--start", "10,20", "--speed", "100", "--course", "90", "--leap-seconds", "13"});
  TestHost host(sim.DevicePath());
  // Six simulated seconds, were the clock running: time and position stay at the start.
  std::this_thread::sleep_for(300ms);
  host.Command(5);
  const Frame time = host.Expect(kDateTime);
  host.Ack(kDateTime);
  EXPECT_EQ(time.data[6], 0);
  EXPECT_EQ(time.data[7], 0);
  host.Command(2);
  const Frame position = host.Expect(kPosition);
  host.Ack(kPosition);
  EXPECT_NEAR(F64At(position.data, 8) * 180 / std::numbers::pi, 20.0, 1e-9);
  EXPECT_EQ(sim.Stats()["clock-held"], "1");

  // The first fix is the start, the next ones follow a period apart.
  host.Command(49);
  std::vector<Frame> fixes;
  while (fixes.size() < 3) {
    auto frame = host.Receive(10s);
    ASSERT_TRUE(frame.has_value());
    if (frame->id == kPvt) fixes.push_back(*frame);
  }
  for (std::size_t i = 0; i < fixes.size(); ++i) EXPECT_EQ(PvtTime(fixes[i]), k2001 + i) << "fix " << i;
  EXPECT_NEAR(F64At(fixes[0].data, 34) * 180 / std::numbers::pi, 20.0, 1e-9);
  EXPECT_EQ(sim.Stats()["clock-held"], "0");
}

// A talker cannot see the host open the line, only the host take what was sent. Whether the host reads from
// the start or drops what waited before it opened the line (as serial port code does), its first fix is the
// start: what waited was the greeting, no fix.
TEST(GpssimClockTest, NmeaDriveStartsWhenTheHostTakesTheGreeting) {
  const std::string greeting = "$GPTXT,01,01,02,gpssim simulated receiver*3D\r\n";
  struct Case {
    const char* what;
    bool late;          // opens once the greeting has waited a while
    bool dropsWaiting;  // drops what waits as it opens
  };
  const std::vector<Case> cases{{"reads from the start", false, false},
                                {"opens late and reads all", true, false},
                                {"opens late and drops what waited", true, true}};
  for (const Case& c : cases) {
    GpssimProcess sim({"--mode", "nmea", "--unpaced", "--wait-for-host", "--time", "1994-03-23T12:35:00Z",
                       "--time-scale", "20", "--sentences", "RMC"});
    if (c.late) {
      // Six simulated seconds, were the clock running: nobody reads, so only the greeting has gone out.
      std::this_thread::sleep_for(300ms);
      auto stats = sim.Stats();
      EXPECT_EQ(stats["epochs"], "0") << c.what;
      EXPECT_EQ(stats["clock-held"], "1") << c.what;
      EXPECT_EQ(stats["bytes-to-host"], std::to_string(greeting.size())) << c.what;
    }
    TestHost host(sim.DevicePath());
    if (c.dropsWaiting) {
      int waiting = 0;
      ASSERT_EQ(host.Line().BytesWaiting(waiting), 0);
      EXPECT_EQ(host.ReadRaw(static_cast<size_t>(waiting), 1s).size(), greeting.size()) << c.what;
    } else {
      EXPECT_EQ(host.ReadLine(), greeting) << c.what;
    }
    const int start = 12 * 3600 + 35 * 60;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(RmcSecond(host.ReadLine()), start + i) << c.what << ", epoch " << i;
    EXPECT_EQ(sim.Stats()["clock-held"], "0") << c.what;
  }
}

// Three sentences take about 0.22 s at 9600 bit/s, so twenty epochs a second cannot all go out: the host gets
// current fixes with gaps between them, never a backlog that grows with every second.
TEST(GpssimClockTest, EpochsTheLineCannotCarryAreSkipped) {
  GpssimProcess sim({"--mode", "nmea", "--time", "1994-03-23T12:00:00Z", "--time-scale", "20"});
  TestHost host(sim.DevicePath());
  std::vector<int> seconds;
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < until) {
    const std::string line = host.ReadLine(2s);
    ASSERT_FALSE(line.empty());
    if (const int second = RmcSecond(line); second >= 0) seconds.push_back(second - 12 * 3600);
  }
  const long next = std::stol(sim.Stats()["epochs"]);
  ASSERT_GE(seconds.size(), 5u);
  bool gap = false;
  for (std::size_t i = 1; i < seconds.size(); ++i) {
    EXPECT_GT(seconds[i], seconds[i - 1]) << "fix " << i;
    gap = gap || seconds[i] > seconds[i - 1] + 1;
  }
  EXPECT_TRUE(gap) << "every epoch was sent";
  // Half a second of lateness and a group on the line: some 15 epochs; a queued backlog would be 45 by now.
  EXPECT_LE(next - seconds.back(), 30) << "the fixes lag behind the clock";
}

// A replay waits for the host as the drive does: its first line follows the greeting, to a host that has the
// line open, whenever the host comes.
TEST(GpssimClockTest, AReplayStartsWhenTheHostTakesTheGreeting) {
  TempDir dir;
  const std::string capture = dir.File("capture.log");
  const std::vector<std::string> lines{"$GPRMC,120000.00,A,5000.0000,N,01400.0000,E,0.0,0.0,230394,,,A*60",
                                       "$GPRMC,120001.00,A,5000.0000,N,01400.0000,E,0.0,0.0,230394,,,A*61",
                                       "$GPRMC,120002.00,A,5000.0000,N,01400.0000,E,0.0,0.0,230394,,,A*62"};
  {
    std::ofstream file(capture);
    for (const std::string& line : lines) file << line << "\n";
  }
  GpssimProcess sim({"--replay", capture, "--wait-for-host", "--period", "0.05", "--unpaced"});
  // Were the replay running, it would have ended by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sim.Stats()["replay-lines-sent"], "0");
  TestHost host(sim.DevicePath());
  int waiting = 0;
  ASSERT_EQ(host.Line().BytesWaiting(waiting), 0);
  const std::vector<uint8_t> greeting = host.ReadRaw(static_cast<size_t>(waiting), 1s);
  EXPECT_TRUE(std::string(greeting.begin(), greeting.end()).starts_with("$GPTXT,")) << "the greeting";
  for (const std::string& line : lines) EXPECT_EQ(host.ReadLine(), line + "\r\n");
}

TEST(GpssimClockTest, ARawReplayOrABabbleCannotWaitForTheHost) {
  TempDir dir;
  const std::string capture = dir.File("capture.log");
  { std::ofstream(capture) << "$GPRMC,120000.00,A,5000.0000,N,01400.0000,E,0.0,0.0,230394,,,A*60\n"; }
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--replay-raw", capture}, {"--babble", "bytes"}}) {
    std::vector<std::string> command{GpssimProcess::BinaryPath(), "--wait-for-host"};
    command.insert(command.end(), options.begin(), options.end());
    const auto run = testing::RunCommand(command);
    EXPECT_EQ(run.status, 2) << options[0];
    EXPECT_NE(run.err.find("--wait-for-host"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace trailmark::gpssim_test
