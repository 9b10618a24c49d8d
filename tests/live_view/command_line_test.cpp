// oplrun's --screen, --keys and --keys-file: what they print, and the mistakes that stop oplrun before the
// program starts.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/oplrun/live_view.h"
#include "platform/graphics/bitmap.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/run_oplrun.h"

namespace trailmark::oplrun {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using trailmark::testing::CommandResult;
using trailmark::testing::FixtureTree;
using trailmark::testing::RunOplrun;

// Every test gets its own FixtureTree holding one small program that prints "ran". That word on
// standard output is how the tests tell whether oplrun got as far as running the program: "ran\n"
// means it did, an empty output means it was stopped first.
class ScreenCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { program_ = Write("ran.opl", "PROC main:\n  PRINT \"ran\"\nENDP\n").string(); }

  fs::path Write(const std::string& name, const std::string& text) { return tree_.Write(name, text); }

  FixtureTree tree_;
  // A reference taken from tree_, so it must stay declared after tree_: members are initialised in
  // the order of their declaration.
  const fs::path& directory_ = tree_.Path();
  std::string program_;
};

TEST_F(ScreenCommandLineTest, HelpNamesTheOptions) {
  const CommandResult help = RunOplrun({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--screen [[ADDR:]PORT]"));
  EXPECT_THAT(help.out, HasSubstr("--keys TEXT"));
  EXPECT_THAT(help.out, HasSubstr("--keys-file FILE"));
}

TEST_F(ScreenCommandLineTest, MistakesStopOplrunBeforeTheProgram) {
  // The brace is character 4 because the newline counts as a character: o is 1, k is 2, the
  // newline 3.
  const std::string badScript = Write("bad.keys", "ok\n{Enter").string();
  const std::string missing = (directory_ / "missing.keys").string();
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  // Each message is only the start of what is expected. The entry for a directory stops after the
  // colon, which leaves the reason open, and the --screen entries may be followed by more text.
  const Case cases[] = {
      {{"--keys", "{Entr}"}, "oplrun: --keys: unknown key {Entr} at character 1\n"},
      {{"--keys=a\x01"}, "oplrun: --keys: U+0001 at character 2 is no key of the handheld\n"},
      {{"--keys-file", badScript}, "oplrun: --keys-file " + badScript + ": { without } at character 4\n"},
      {{"--keys-file", missing}, "oplrun: --keys-file " + missing + ": No such file or directory\n"},
      {{"--keys-file", directory_.string()}, "oplrun: --keys-file " + directory_.string() + ": "},
      {{"--screen=http"}, "oplrun: --screen http: the port is a number from 0 (any free port) to 65535"},
      {{"--screen", "::1:80"}, "oplrun: --screen ::1:80: an IPv6 address goes in brackets"},
      {{"--hold"}, "oplrun: --hold keeps the page of --screen: give --screen too"},
  };
  for (const Case& c : cases) {
    // The program goes last and is a good one, so the option in front of it is the only reason for
    // status 2 and for the empty output.
    std::vector<std::string> arguments = c.options;
    arguments.push_back(program_);
    const CommandResult run = RunOplrun(arguments);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_THAT(run.err, StartsWith(c.message));
    EXPECT_EQ(run.out, "") << c.message;
  }
}

TEST_F(ScreenCommandLineTest, TheScreensAddressComesBeforeTheProgramRuns) {
  // A bare --screen takes no value from the program's name.
  const CommandResult run = RunOplrun({"--screen", program_});
  EXPECT_EQ(run.status, 0) << run.err;
  // MatchesRegex has to match the whole text, so this also checks that nothing else was written to
  // standard error. The port is left open as a run of digits.
  EXPECT_THAT(run.err, MatchesRegex("oplrun: the screen is at http://127\\.0\\.0\\.1:[0-9]+/\n"));
  EXPECT_EQ(run.out, "ran\n");

  // Port 0 asks for any free port. With an address other than loopback the printed URL carries a
  // token of 32 hex digits, and its host is left open in the pattern.
  const CommandResult elsewhere = RunOplrun({"--screen", "0.0.0.0:0", program_});
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_THAT(elsewhere.err,
              MatchesRegex("oplrun: the screen is at http://[^/]+:[0-9]+/\\?token=[0-9a-f]{32}\n"));
}

TEST_F(ScreenCommandLineTest, APortInUseStopsOplrun) {
  // The feed and the queue are declared before the view that is built on them, so they are
  // destroyed after it.
  platform::FrameFeed feed;
  platform::EventQueue events;
  LiveView holder(feed, events);
  // The view listens inside the test process and holds its port until the test ends. Port() is
  // read after Start(), and oplrun is then told to use that same port.
  holder.Start();
  const std::string port = std::to_string(holder.Port());
  const CommandResult run = RunOplrun({"--screen", port, program_});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, StartsWith("oplrun: --screen: cannot listen on 127.0.0.1:" + port + ": "));
  EXPECT_EQ(run.out, "");
}

TEST_F(ScreenCommandLineTest, ScriptedKeysLetTheProgramRun) {
  // Both sources of keys are given in one run. The program reads no key, so the scripted ones go
  // unread, and that must neither change its output nor add a message.
  const std::string keys = Write("good.keys", "{Wait 10}\nabc{Enter}\n{Ctrl+S}").string();
  const CommandResult run = RunOplrun({"--keys-file", keys, "--keys", "{Down 3}{Wait 5}", program_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ran\n");
  EXPECT_EQ(run.err, "");
}

// A program steered end to end by scripted keys: GET with its codes and KMOD, PAUSE 0 leaving the key for
// GET, GET$, the key events of GETEVENT32 (GET passes over the other events before a key, so Esc's key-up
// is the first GETEVENT32 takes); the screen of --screen-size as MACHSTAT and the program see it,
// and its last picture in --screen-dump.
TEST_F(ScreenCommandLineTest, ScriptedKeysSteerAProgram) {
  const std::string program = Write("steer.opl",
                                    "INCLUDE \"machstat.oxh\"\n"
                                    "INCLUDE \"keys.oph\"\n"
                                    "PROC main:\n"
                                    "  LOCAL k%, w&, h&, pw&, ph&, tw&, th&, ev&(16)\n"
                                    "  SysScreenSizes:(w&, h&, pw&, ph&, tw&, th&)\n"
                                    "  PRINT \"screen\", w&, h&, tw&, th&, gWIDTH, gHEIGHT\n"
                                    "  PAUSE 0\n"
                                    "  PRINT \"after PAUSE\", GET$\n"
                                    "  DO\n"
                                    "    k% = GET\n"
                                    "    PRINT \"key\", k%, KMOD\n"
                                    "    IF k% = KKeyUpArrow%\n"
                                    "      gAT 10, 10\n"
                                    "      gFILL 20, 5, 0\n"
                                    "    ENDIF\n"
                                    "  UNTIL k% = KKeyEsc%\n"
                                    "  DO\n"
                                    "    GETEVENT32 ev&()\n"
                                    "    PRINT \"event\", HEX$(ev&(1)), ev&(3), ev&(4)\n"
                                    "  UNTIL ev&(1) = KEvKeyUp& AND ev&(3) = KKeyMenu%\n"
                                    "  PRINT GET\n"
                                    "ENDP\n")
                                  .string();
  const fs::path dump = directory_ / "screen.png";
  // The arguments pass through LibraryOptions because the program includes machstat.oxh and
  // keys.oph.
  const CommandResult run = RunOplrun(trailmark::testing::LibraryOptions(
      {"--keys", "x{Shift+B}{Ctrl+s}{Wait 20}{Up}{Esc}{Menu}", "--screen-size", "320x200", "--screen-dump",
       dump.string(), program}));
  // The program ends in the runtime error checked below, which gives status 1; mistakes on the
  // command line give 2.
  EXPECT_EQ(run.status, 1);
  // The screen is 320 by 200 pixels, and 4800 by 3000 is 15 units to the pixel. Ctrl+s arrives as
  // 19, the letter's place in the alphabet. HEX$ prints the event types in hex, so the key event
  // of Menu shows as 1036, which is its code 4150, between the key-down 406 and the key-up 407.
  EXPECT_EQ(run.out,
            "screen 320 200 4800 3000 320 200\n"
            "after PAUSE x\n"
            "key 66 2\n"
            "key 19 4\n"
            "key 4105 0\n"
            "key 27 0\n"
            "event 407 27 0\n"
            "event 406 4150 0\n"
            "event 1036 4150 0\n"
            "event 407 4150 0\n");
  // With the script played out, the last GET has no key to wait for.
  EXPECT_THAT(run.err,
              HasSubstr("steer.opl:21: main: Not ready: GET waits for a key, and there is no keyboard"));
  // The picture is written although the program ended with an error. The box starts at 10,10 and
  // is 20 wide and 5 high, so it covers x 10 to 29 and y 10 to 14: 15,12 lies inside it and 15,30
  // below.
  const std::shared_ptr<platform::Bitmap> picture = platform::Bitmap::LoadPng(dump);
  EXPECT_EQ(picture->Width(), 320);
  EXPECT_EQ(picture->Height(), 200);
  EXPECT_EQ(picture->PixelAt(15, 12), 0x000000u) << "the box the Up key drew";
  EXPECT_EQ(picture->PixelAt(15, 30), 0xFFFFFFu);
}

// oplrun as a child with pipes for its standard input and its standard error.
class Child {
 public:
  explicit Child(const std::vector<std::string>& arguments) {
    int input[2], errors[2];
    // O_CLOEXEC keeps the pipe ends themselves out of oplrun. The copies dup2 makes do not inherit
    // the flag, so only descriptors 0 and 2 survive the exec. If a pipe cannot be made, pid_ stays
    // -1 and no child is started.
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], STDIN_FILENO);
      dup2(errors[1], STDERR_FILENO);
      std::vector<char*> argv;
      const std::string oplrun = trailmark::testing::OplrunPath().string();
      argv.push_back(const_cast<char*>(oplrun.c_str()));
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit leaves without running the test process's exit
      // handlers or flushing its copied buffers a second time.
      _exit(127);
    }
    // The parent drops the child's ends. While it still held the write end of the error pipe,
    // ErrorsUntil could not see end of file after the child has ended.
    close(input[0]);
    close(errors[1]);
    input_ = input[1];
    errors_ = errors[0];
  }
  ~Child() {
    if (input_ >= 0) close(input_);
    if (errors_ >= 0) close(errors_);
    // Ended(0) collects a child that has already exited and sets pid_ to -1. One that is still
    // running is killed and then waited for, so no test leaves a process or a zombie behind.
    if (pid_ > 0 && !Ended(std::chrono::milliseconds(0))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Standard error until `text` has come, or everything read within 30 seconds.
  std::string ErrorsUntil(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The text collects in errorText_ across calls, so text that was read earlier is found again
    // without reading. The poll of 100 ms lets the loop check its deadline while the child is
    // silent.
    while (errorText_.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd ready{errors_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t got = read(errors_, buffer, sizeof buffer);
      // Zero is end of file: the child has closed its standard error. What came before it is still
      // returned.
      if (got <= 0) break;
      errorText_.append(buffer, static_cast<std::size_t>(got));
    }
    return errorText_;
  }
  void Type(const std::string& text) {
    // A failed ASSERT returns from Type only, not from the test that called it.
    ASSERT_EQ(write(input_, text.data(), text.size()), ssize_t(text.size()));
  }
  // Polls every 10 ms until the time is up. The body runs before the clock is checked, so a wait
  // of 0 still looks once. After the child has been collected, pid_ is -1 and further calls return
  // true as well.
  bool Ended(std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    do {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      if (pid_ < 0) return true;
      usleep(10000);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  // Means something only after Ended has returned true. A child killed by a signal gives 128 plus
  // its number, as in a shell: SIGKILL, 9, gives 137.
  int Status() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_); }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int errors_ = -1;
  int status_ = 0;
  std::string errorText_;
};

// --hold: after the program has ended the page still shows its screen, to viewers that come later too, until
// Enter arrives on standard input.
TEST_F(ScreenCommandLineTest, HoldKeepsThePageUntilEnter) {
  Child oplrun({"--screen", "--hold", program_});
  // Waiting for this message makes sure that the program has ended before the viewer connects.
  const std::string errors = oplrun.ErrorsUntil("stays on the page until you press Enter\n");
  ASSERT_THAT(errors, HasSubstr("oplrun: the program has ended; its last screen stays on the page until you "
                                "press Enter\n"));
  const std::size_t at = errors.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << errors;
  const int port = std::stoi(errors.substr(at + 17));
  httplib::Client viewer("127.0.0.1", port);
  const httplib::Result page = viewer.Get("/");
  ASSERT_TRUE(page) << "the page is not served after the program ended";
  EXPECT_EQ(page->status, 200);
  // The child's standard input is still an open pipe with nothing in it, so it sees neither Enter
  // nor end of file during these 300 ms.
  EXPECT_FALSE(oplrun.Ended(std::chrono::milliseconds(300))) << "oplrun ended without Enter";
  oplrun.Type("\n");
  ASSERT_TRUE(oplrun.Ended(std::chrono::seconds(10))) << "Enter did not end the hold";
  EXPECT_EQ(oplrun.Status(), 0);
}

TEST_F(ScreenCommandLineTest, ScreenSizeAndDumpMistakes) {
  // A zero side, a side one above the limit of 4096, a missing height or width, a third number, a
  // sign and a wrong separator.
  for (const char* size : {"0x10", "4097x10", "640", "640x", "x480", "640x480x2", "-640x480", "640*480"}) {
    const CommandResult run = RunOplrun({"--screen-size", size, program_});
    EXPECT_EQ(run.status, 2) << size;
    EXPECT_THAT(run.err, StartsWith("oplrun: --screen-size wants WIDTHxHEIGHT")) << size;
  }
  // The limit itself is accepted, on both sides at once.
  const CommandResult largest = RunOplrun({"--screen-size", "4096x4096", program_});
  EXPECT_EQ(largest.status, 0) << largest.err;
  EXPECT_EQ(largest.out, "ran\n");
  const CommandResult unwritable =
      RunOplrun({"--screen-dump", (directory_ / "no" / "such" / "dir.png").string(), program_});
  // A directory that does not exist gives status 1, not the 2 of a malformed option.
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_THAT(unwritable.err, HasSubstr("oplrun: --screen-dump "));
}

}  // namespace
}  // namespace trailmark::oplrun
