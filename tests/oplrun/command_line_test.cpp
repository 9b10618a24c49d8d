// oplrun's command line: listing the libraries, refusing bad options, and --port reaching a real (simulated)
// receiver through the gps library.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fixture_tree.h"
#include "tests/support/gpssim_process.h"
#include "tests/support/run_oplrun.h"
#include "tests/support/sanitizer.h"

namespace trailmark::oplrun {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using trailmark::testing::CommandResult;
using trailmark::testing::FixtureTree;
using trailmark::testing::RunOplrun;
using trailmark::testing::TestEnvironment;

const std::string kTestIncludes = (fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "oplrun" / "include").string();
const std::string kIncludes = (fs::path(TRAILMARK_SOURCE_DIR) / "examples" / "include").string();

class CommandLineTest : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& text) { return tree_.Write(name, text); }

  FixtureTree tree_;
  const fs::path& directory_ = tree_.Path();
};

TEST_F(CommandLineTest, ListsTheLibrariesWithTheirDeclaredProcedures) {
  const CommandResult outcome =
      RunOplrun({"--list-libraries", "--opx-path", TRAILMARK_TEST_OPX_DIR, "--include-path", kTestIncludes},
                directory_);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("testkit"));
  EXPECT_THAT(outcome.out, HasSubstr("UID 0x1000AB00  version 0x0100  16 procedures (testkit.oxh)"));
}

TEST_F(CommandLineTest, ListsTheRealLibraries) {
  const CommandResult outcome = RunOplrun(
      {"--list-libraries", "--opx-path", TRAILMARK_OPX_DIR, "--include-path", kIncludes}, directory_);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("UID 0x100094A9  version 0x0100  21 procedures (gps.oxh)"));
  EXPECT_THAT(outcome.out, HasSubstr("UID 0x100094AA  version 0x0100  36 procedures (datums.oxh)"));
  EXPECT_THAT(outcome.out, HasSubstr("UID 0x10000300  version 0x0100  51 procedures (graph.oxh)"));
  EXPECT_THAT(outcome.out, HasSubstr("UID 0x10000B90  version 0x0500  52 procedures (machstat.oxh)"));
}

TEST_F(CommandLineTest, AnEmptyOpxPathIsListedAsEmpty) {
  const CommandResult outcome =
      RunOplrun({"--list-libraries", "--opx-path", directory_.string()}, directory_);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, HasSubstr("no extension libraries on the opx path: " + directory_.string()));
  EXPECT_EQ(outcome.err, "");
}

// A file on the opx path that is no extension library is listed with its error's text, not a bare number.
TEST_F(CommandLineTest, AnUnloadableLibraryIsListedWithItsErrorText) {
  Write("broken.opx", "not a shared object");
  const CommandResult outcome =
      RunOplrun({"--list-libraries", "--opx-path", directory_.string()}, directory_);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out,
              MatchesRegex("broken +not a loadable extension library: [A-Z][a-z ]+ \\(-[0-9]+\\)  .*"
                           "broken\\.opx\n"));
}

TEST_F(CommandLineTest, RefusesBadCommandLines) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", "x.opl"},
      {"--drive", "C", "x.opl"},
      {"--drive", "CC=/tmp", "x.opl"},
      {"--port", "COMM::0", "x.opl"},
      {"--opx-path"},
      {"a.opl", "b.opl"},
      {"missing.opl"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const CommandResult outcome = RunOplrun(arguments, directory_);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr("oplrun: "));
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(CommandLineTest, AProgramTooBigForTheMemoryIsRefusedWithAMessage) {
  if (trailmark::testing::UnderAddressSanitizer()) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  }
  // Within the 16 MiB a source file may have: five million calls, each of which is compiled to an
  // instruction, a call node and a pending binding (about 40 bytes of memory for each byte of text).
  std::string calls = "PROC main:\n";
  while (calls.size() < (std::size_t{15} << 20)) calls += "p:\n";
  const fs::path program = Write("big.opl", calls + "ENDP\nPROC p:\nENDP\n");
  const CommandResult outcome =
      RunOplrun({program.string()}, directory_, TestEnvironment(), std::size_t{256} << 20);
  EXPECT_EQ(outcome.status, 2) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("big.opl: not enough memory to compile the program"));
  EXPECT_EQ(outcome.out, "");
}

// Compiling holds one line's tokens at a time: 15 MiB of blank lines (which once took 2 GB) compile and run
// in the same 256 MiB that refuses the program above.
TEST_F(CommandLineTest, BlankLinesCostNoMemoryToCompile) {
  if (trailmark::testing::UnderAddressSanitizer()) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  }
  const fs::path program = Write(
      "blank.opl", "PROC main:\n" + std::string(std::size_t{15} << 20, '\n') + "  PRINT \"ran\"\nENDP\n");
  const CommandResult outcome =
      RunOplrun({program.string()}, directory_, TestEnvironment(), std::size_t{256} << 20);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "ran\n");
}

// Deep recursion ends with "No memory" whatever the process limits: when the interpreter's large stack
// cannot be reserved under a tight address-space limit, the recursion limit follows the stack there is, and a
// small stack limit of the main thread (which once ran the program when the large stack could not be had,
// and always compiled it) does not matter. A "heavy" level nests its statement as deep as the parser allows,
// so that the stack ends before the call depth limit.
TEST_F(CommandLineTest, DeepRecursionIsNoMemoryWhateverTheProcessLimits) {
  if (trailmark::testing::UnderAddressSanitizer()) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  }
  const fs::path light =
      Write("light.opl", "PROC main:\n  down:(1)\nENDP\nPROC down:(n&)\n  down:(n& + 1)\nENDP\n");
  std::string nested = "r$:(n& + 1)";
  for (int i = 0; i < 298; ++i) nested = "LEFT$(\"a\" + " + nested + ", 1)";
  const fs::path heavy =
      Write("heavy.opl", "PROC main:\n  PRINT r$:(1)\nENDP\nPROC r$:(n&)\n  RETURN " + nested + "\nENDP\n");
  const std::string addressSpace = "--as=" + std::to_string(std::size_t{256} << 20);
  struct Case {
    std::vector<std::string> limits;
    fs::path program;
    const char* message;
  };
  const Case cases[] = {
      {{addressSpace}, light, "light.opl:5: down: No memory: procedures nested deeper than 2000 calls (-4)"},
      {{addressSpace},
       heavy,
       "heavy.opl:5: r$: No memory: procedures nested deeper than the interpreter's stack"},
      {{addressSpace, "--stack=1048576"},
       light,
       "light.opl:5: down: No memory: procedures nested deeper than"},
      {{addressSpace, "--stack=131072"}, heavy, "heavy.opl:5: r$: No memory: procedures nested deeper than"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command = {"prlimit"};
    command.insert(command.end(), c.limits.begin(), c.limits.end());
    command.insert(command.end(), {"--", trailmark::testing::OplrunPath().string(), c.program.string()});
    const CommandResult outcome = trailmark::testing::RunCommand(command, TestEnvironment(), directory_);
    EXPECT_EQ(outcome.status, 1) << c.program << " " << c.limits.back() << "\n" << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(c.message)) << c.limits.back();
  }
}

TEST_F(CommandLineTest, HelpAndVersion) {
  const CommandResult help = RunOplrun({"--help"}, directory_);
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: oplrun [options] PROGRAM.opl"));
  const CommandResult version = RunOplrun({"--version"}, directory_);
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, MatchesRegex("oplrun [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

// A port name of the program is mapped by --port to the simulator's pseudo-terminal.
TEST_F(CommandLineTest, PortOptionMapsAPortNameToADevice) {
  trailmark::testing::GpssimProcess simulator({"--unpaced"});
  const fs::path program = Write("product.opl",
                                 "INCLUDE \"gps.oxh\"\n"
                                 "PROC main:\n"
                                 "  LOCAL name$(64)\n"
                                 "  GpsSetup:(KGpsProtocolGarmin%, \"COMM::5\")\n"
                                 "  PRINT GpsProductName%:(ADDR(name$)), LEN(name$) > 0\n"
                                 "ENDP\n");
  const CommandResult outcome = RunOplrun({"--port", "COMM::5=" + simulator.DevicePath(), "--opx-path",
                                           TRAILMARK_OPX_DIR, "--include-path", kIncludes, program.string()},
                                          directory_);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "-1 -1\n") << outcome.err;
}

}  // namespace
}  // namespace trailmark::oplrun
