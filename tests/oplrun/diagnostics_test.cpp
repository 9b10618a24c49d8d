// Errors a user can act on: "Invalid arguments" from a library says which procedure refused what (the
// variable an address points into and the sizes, or where the declaration and the library disagree), a call
// of a procedure that is not there says where one of that name is to be had, and a statement that starts
// with an unknown word says so instead of asking for an '='. Compiled by the parser oplrun uses and run with
// the test library and the real declaration files.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/oplrun/machine.h"
#include "host/oplrun/parser.h"
#include "platform/storage/files.h"

namespace trailmark::oplrun {
namespace {

namespace fs = std::filesystem;

const fs::path kTestIncludes = fs::path(TRAILMARK_SOURCE_DIR) / "tests" / "oplrun" / "include";
const fs::path kLibraryIncludes = fs::path(TRAILMARK_SOURCE_DIR) / "examples" / "include";

struct RunOutcome {
  int32_t code = 0;
  std::string detail;
};

// Compiles `source` and runs it to its first unhandled error.
RunOutcome RunToError(const std::string& source, bool allowInclude = true) {
  ParseOptions parse;
  parse.includePath = {kTestIncludes, kLibraryIncludes};
  parse.allowInclude = allowInclude;
  std::unique_ptr<Program> program;
  try {
    program = ParseProgramText(source, "test.opl", parse);
  } catch (const SyntaxError& error) {
    ADD_FAILURE() << error.Describe();
    return {};
  }
  MachineOptions options;
  options.opxPath = {TRAILMARK_TEST_OPX_DIR};
  options.output = nullptr;
  options.messages = nullptr;
  platform::FileServer files;
  Machine machine(*program, files, options);
  try {
    machine.Run();
  } catch (const OplError& error) {
    return {error.Code(), error.Detail()};
  }
  return {};
}

struct DetailCase {
  const char* statement;  // in a procedure with the variables below
  const char* detail;
};

// Declarations of the test library's procedures that disagree with the library (one block each: a block
// gives a number once).
const char kWrongDeclarations[] =
    "DECLARE OPX TESTKIT, &1000AB00, $100\n  TkBadAdd%:(a, b%) : 1\n  TkBadRefs:(BYREF w%, l&, BYREF f) : 6\n"
    "END DECLARE\n"
    "DECLARE OPX TESTKIT, &1000AB00, $100\n  TkBadShort%:(a%) : 1\nEND DECLARE\n"
    "DECLARE OPX TESTKIT, &1000AB00, $100\n  TkBadLong%:(a%, b%, c%) : 1\nEND DECLARE\n";

class LibraryArgumentTest : public testing::TestWithParam<DetailCase> {};

TEST_P(LibraryArgumentTest, SaysWhatTheLibraryRefused) {
  const DetailCase& c = GetParam();
  const RunOutcome outcome = RunToError("INCLUDE \"testkit.oxh\"\n" + std::string(kWrongDeclarations) +
                                        "PROC main:\n"
                                        "  LOCAL w%, l&, f, ls&(4), s$(3), names$(3,5)\n"
                                        "  " +
                                        std::string(c.statement) + "\nENDP\n");
  EXPECT_EQ(outcome.code, -6) << c.statement;
  EXPECT_EQ(outcome.detail, c.detail) << c.statement;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, LibraryArgumentTest,
    testing::Values(
        // TkWriteText maps the capacity and the length byte, as every library writes a text.
        DetailCase{"TkWriteText:(ADDR(s$), \"abc\", 4)",
                   "TkWriteText: ADDR(s$) holds 3 characters, 4 needed"},
        DetailCase{"TkWriteText:(ADDR(names$(3)), \"abc\", 7)",
                   "TkWriteText: ADDR(names$(3)) holds 5 characters, 7 needed"},
        DetailCase{"TkFillLongs:(ADDR(ls&(2)), 4, 1)", "TkFillLongs: ADDR(ls&(2)) holds 3 longs, 4 needed"},
        DetailCase{"l& = TkReadLong&:(ADDR(w%))", "TkReadLong&: ADDR(w%) holds 2 bytes, 4 needed"},
        DetailCase{"l& = TkReadLong&:(ADDR(l&) + 2)", "TkReadLong&: ADDR(l&)+2 holds 2 bytes, 4 needed"},
        // A value that is no address, named by the argument that held it...
        DetailCase{"l& = TkReadLong&:(l&)", "TkReadLong&: addr& is 0, not the address of a variable"},
        // ... unless two arguments held it.
        DetailCase{"TkFillLongs:(0, 1, 0)", "TkFillLongs: address 0 is not the address of a variable"},
        // The library refused for reasons of its own.
        DetailCase{"TkLeave:(-6)", "TkLeave: the library refused the arguments"}));

INSTANTIATE_TEST_SUITE_P(
    Declarations, LibraryArgumentTest,
    testing::Values(
        DetailCase{"TkBadAdd%:(1.5, 2)",
                   "TkBadAdd%: argument 1 (a) is passed as a float, the library takes an integer: the "
                   "declaration does not match the library"},
        DetailCase{"TkBadShort%:(1)",
                   "TkBadShort%: the library takes more than the 1 argument declared: the declaration does "
                   "not match the library"},
        DetailCase{"TkBadLong%:(1, 2, 3)",
                   "TkBadLong%: the library left 2 values where its one result belongs: the declaration does "
                   "not match the library"},
        DetailCase{"TkBadRefs:(w%, l&, f)",
                   "TkBadRefs: argument 2 (l&) is passed as a long, the library takes a reference to a long: "
                   "the declaration does not match the library"}));

// A call that no file defines fails when it runs, as in OPL, saying where a procedure of that name is: a
// declaration file on the include path to INCLUDE, or a name that differs only in the suffix, which is part
// of the name.
struct MissingCase {
  const char* source;
  const char* detail;
};

class MissingProcedureTest : public testing::TestWithParam<MissingCase> {};

TEST_P(MissingProcedureTest, SaysWhereOneOfThatNameIs) {
  const MissingCase& c = GetParam();
  const RunOutcome outcome = RunToError(c.source);
  EXPECT_EQ(outcome.code, -1) << c.source;
  EXPECT_EQ(outcome.detail, c.detail) << c.source;
}

INSTANTIATE_TEST_SUITE_P(
    Hints, MissingProcedureTest,
    testing::Values(
        MissingCase{"PROC main:\n  MapReadDefinitionName%:(\"x\", 0)\nENDP\n",
                    "no procedure MapReadDefinitionName% (graph.oxh declares it: INCLUDE \"graph.oxh\")"},
        MissingCase{"PROC main:\n  PRINT GPSOPEN%:\nENDP\n",
                    "no procedure GPSOPEN% (gps.oxh declares it: INCLUDE \"gps.oxh\")"},
        MissingCase{"PROC main:\n  MapReadDefinitionName:(\"x\", 0)\nENDP\n",
                    "no procedure MapReadDefinitionName (graph.oxh declares MapReadDefinitionName%:, and the "
                    "suffix is part of the name: INCLUDE \"graph.oxh\")"},
        MissingCase{"INCLUDE \"graph.oxh\"\nPROC main:\n  MapReadDefinitionName:(\"x\", 0)\nENDP\n",
                    "no procedure MapReadDefinitionName (graph.oxh declares MapReadDefinitionName%:, and the "
                    "suffix is part of the name)"},
        MissingCase{
            "PROC main:\n  PRINT GpsClose%:\nENDP\nINCLUDE \"gps.oxh\"\n",
            "no procedure GpsClose% (gps.oxh declares it after the call: declarations come before the "
            "procedures that use them)"},
        MissingCase{"PROC main:\n  helper:\nENDP\nPROC helper%:\nENDP\n",
                    "no procedure helper (the program has helper%:, and the suffix is part of the name)"},
        MissingCase{"PROC main:\n  nowhere:\nENDP\n", "no procedure nowhere"}));

// Text compiled without file access (INCLUDE refused) reads no declaration files for a hint either.
TEST(MissingProcedureTest, TextWithoutFileAccessReadsNoDeclarationFiles) {
  const RunOutcome outcome = RunToError("PROC main:\n  MapReadDefinitionName%:(\"x\", 0)\nENDP\n", false);
  EXPECT_EQ(outcome.code, -1);
  EXPECT_EQ(outcome.detail, "no procedure MapReadDefinitionName%");
}

// A declaration file beside the program counts too; one that has procedures of its own calling what it does
// not define is read for its declarations like any other (and not searched for hints in turn).
TEST(MissingProcedureTest, FindsDeclarationFilesBesideTheProgram) {
  const fs::path directory = fs::temp_directory_path() / ("oplrun-hints-" + std::to_string(getpid()));
  fs::create_directories(directory);
  std::ofstream(directory / "Tools.OXH") << "DECLARE OPX TESTKIT, &1000AB00, $100\n"
                                            "  TkCallCount&: : 14\n"
                                            "END DECLARE\n"
                                            "PROC toolHelper:\n"
                                            "  notThere:\n"
                                            "ENDP\n";
  std::ofstream(directory / "main.opl") << "PROC main:\n  PRINT TkCallCount&:\nENDP\n";
  const std::unique_ptr<Program> program = ParseProgramFile(directory / "main.opl", ParseOptions{});
  MachineOptions options;
  options.output = nullptr;
  platform::FileServer files;
  Machine machine(*program, files, options);
  try {
    machine.Run();
    ADD_FAILURE() << "ran";
  } catch (const OplError& error) {
    EXPECT_EQ(error.Detail(), "no procedure TkCallCount& (Tools.OXH declares it: INCLUDE \"Tools.OXH\")");
  }
  fs::remove_all(directory);
}

// A statement that starts with a word that is neither a keyword, a procedure nor a variable, and is not
// assigned to, is said to be that, with the keywords it most likely misspells.
struct WordCase {
  const char* statement;  // in PROC main, which has LOCAL i%
  const char* message;    // the whole syntax error
};

class UnknownWordTest : public testing::TestWithParam<WordCase> {};

TEST_P(UnknownWordTest, IsNamedInsteadOfAskingForAnEqualsSign) {
  const WordCase& c = GetParam();
  const std::string source =
      "DECLARE OPX TESTKIT, &1000AB00, $100\n  TkCallCount&: : 14\nEND DECLARE\n"
      "PROC main:\n  LOCAL i%\n  WHILE i% < 1\n    " +
      std::string(c.statement) + "\n  ENDWH\nENDP\n";
  try {
    ParseProgramText(source, "w.opl", ParseOptions{});
    ADD_FAILURE() << "compiled: " << c.statement;
  } catch (const SyntaxError& error) {
    EXPECT_EQ(error.Describe(), c.message) << c.statement;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Words, UnknownWordTest,
    testing::Values(
        WordCase{"PRNT \"x\"",
                 "w.opl:7:5: PRNT is not a keyword, procedure or variable (did you mean PRINT?)"},
        WordCase{"PIRNT i%",
                 "w.opl:7:5: PIRNT is not a keyword, procedure or variable (did you mean PRINT?)"},
        WordCase{"ENDW", "w.opl:7:5: ENDW is not a keyword, procedure or variable (did you mean ENDWH?)"},
        WordCase{"EndWhile",
                 "w.opl:7:5: EndWhile is not a keyword, procedure or variable (did you mean ENDWH?)"},
        WordCase{"ELS",
                 "w.opl:7:5: ELS is not a keyword, procedure or variable (did you mean ELSE or ELSEIF?)"},
        WordCase{"TRAP RETRUN",
                 "w.opl:7:10: RETRUN is not a keyword, procedure or variable (did you mean RETURN?)"},
        WordCase{"total 5", "w.opl:7:5: total is not a keyword, procedure or variable"},
        WordCase{"a(1) 2", "w.opl:7:5: a is not a keyword, procedure or variable"},
        WordCase{"TkCallCount&", "w.opl:7:5: TkCallCount& is a procedure: a call is written TkCallCount&:"},
        // A variable of the procedure is a variable: its statement wants the '='.
        WordCase{"i% 1", "w.opl:7:8: expected '=', found number"}));

// Names the procedure does not declare are still assigned to, as externals: GLOBALs of a caller.
TEST(UnknownWordTest, AssignmentsToUndeclaredNamesStillCompile) {
  EXPECT_NO_THROW(
      ParseProgramText("PROC main:\n  GLOBAL g%, a&(2)\n  inner:\nENDP\n"
                       "PROC inner:\n  g% = 1\n  a&(g% + (1)) = 2\nENDP\n",
                       "w.opl", ParseOptions{}));
}

}  // namespace
}  // namespace trailmark::oplrun
