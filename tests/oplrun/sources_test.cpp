// How oplrun reads a program's text: OPL keywords it does not run, INCLUDE names matched case-insensitively
// component by component, the UTF-8 byte-order mark, and every file read once (the program's own file too).
// Real files in a temporary directory, compiled by the parser oplrun uses.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/oplrun/parser.h"

namespace trailmark::oplrun {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct KeywordCase {
  const char* source;
  const char* message;  // the whole syntax error, file:line:column: message
};

class UnsupportedKeywordTest : public testing::TestWithParam<KeywordCase> {};

TEST_P(UnsupportedKeywordTest, IsReportedAsNotSupported) {
  const KeywordCase& c = GetParam();
  try {
    ParseProgramText(c.source, "k.opl", ParseOptions{});
    ADD_FAILURE() << "compiled: " << c.source;
  } catch (const SyntaxError& error) {
    EXPECT_EQ(error.Describe(), c.message) << c.source;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keywords, UnsupportedKeywordTest,
    testing::Values(
        KeywordCase{"PROC main:\n  CURSOR ON\nENDP\n", "k.opl:2:3: CURSOR is not supported by oplrun"},
        KeywordCase{"PROC main:\n  beep 5, 300\nENDP\n", "k.opl:2:3: BEEP is not supported by oplrun"},
        KeywordCase{"PROC main:\n  LOCAL x%\n  INPUT x%\nENDP\n",
                    "k.opl:3:3: INPUT is not supported by oplrun"},
        // MENU is a function that shows a menu, not a variable.
        KeywordCase{"PROC main:\n  LOCAL k%\n  k% = MENU\nENDP\n",
                    "k.opl:3:8: MENU is not supported by oplrun"},
        KeywordCase{"PROC main:\n  PRINT 1 + MENU\nENDP\n", "k.opl:2:13: MENU is not supported by oplrun"},
        KeywordCase{"PROC main:\n  PRINT CMD$\nENDP\n", "k.opl:2:9: CMD$ is not supported by oplrun"},
        KeywordCase{"PROC main:\n  GETEVENT\nENDP\n", "k.opl:2:3: GETEVENT is not supported by oplrun"},
        KeywordCase{"PROC main:\n  TRAP CLOSE\nENDP\n", "k.opl:2:8: CLOSE is not supported by oplrun"},
        KeywordCase{"PROC main:\n  gxprint \"x\", 0\nENDP\n",
                    "k.opl:2:3: gXPRINT is not supported by oplrun"},
        KeywordCase{"APP Navigator\nENDA\nPROC main:\nENDP\n", "k.opl:1:1: APP is not supported by oplrun"},
        // Keywords cannot name variables, as in OPL.
        KeywordCase{"PROC main:\n  LOCAL get\nENDP\n",
                    "k.opl:2:9: 'get' is a keyword and cannot name a variable"},
        KeywordCase{"PROC main:(max)\nENDP\n", "k.opl:1:12: 'max' is a keyword and cannot name a variable"}));

// A built-in function takes its arguments, of which only gCREATEBIT's last (the display mode) may be left
// out.
TEST(BuiltinArgumentsTest, CountsAreCheckedWithTheOptionalOnesNamed) {
  const struct {
    const char* call;
    const char* message;  // empty when it compiles
  } cases[] = {
      {"gCREATEBIT(4, 3)", ""},
      {"gCREATEBIT(4, 3, 1)", ""},
      {"gCREATEBIT(4)", "b.opl:3:21: GCREATEBIT takes 2 to 3 arguments"},
      {"gCREATEBIT(4, 3, 1, 0)", "b.opl:3:27: GCREATEBIT takes 2 to 3 arguments"},
      {"LEFT$(\"ab\")", "b.opl:3:19: LEFT$ takes 2 arguments"},
  };
  for (const auto& c : cases) {
    const std::string source = "PROC main:\n  LOCAL x\n  PRINT " + std::string(c.call) + "\nENDP\n";
    try {
      ParseProgramText(source, "b.opl", ParseOptions{});
      EXPECT_STREQ(c.message, "") << c.call;
    } catch (const SyntaxError& error) {
      EXPECT_EQ(error.Describe(), c.message) << c.call;
    }
  }
}

// Names that only resemble keywords stay names: another suffix, or a procedure of the program's own.
TEST(UnsupportedKeywordTest, SimilarNamesAreNotKeywords) {
  EXPECT_NO_THROW(
      ParseProgramText("PROC main:\n  LOCAL get%, key&, cls$(3)\n  get% = 1\n  PRINT cls:\nENDP\n"
                       "PROC cls:\n  RETURN 2\nENDP\n",
                       "k.opl", ParseOptions{}));
}

// A line holds at most 65535 bytes (its line end not counted): that bounds the tokens compiling holds.
TEST(LineLengthTest, ALineBeyondTheLongestIsRefused) {
  const auto program = [](std::size_t lineBytes) {
    std::string line = "  REM ";
    line.resize(lineBytes, 'x');
    return "PROC main:\n" + line + "\r\nENDP\n";
  };
  EXPECT_NO_THROW(ParseProgramText(program(65534), "l.opl", ParseOptions{}));  // and its CR
  try {
    ParseProgramText(program(65535), "l.opl", ParseOptions{});
    ADD_FAILURE() << "a line of 65536 bytes compiled";
  } catch (const SyntaxError& error) {
    EXPECT_EQ(error.Describe(), "l.opl:2:65536: line longer than 65535 characters");
  }
}

class SourceFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("oplrun-sources-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Write(const fs::path& relative, const std::string& text) {
    const fs::path file = root_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  // The names of the procedures the program compiled to, in order.
  static std::vector<std::string> Procedures(const Program& program) {
    std::vector<std::string> names;
    for (const auto& procedure : program.procedures) names.push_back(procedure->name);
    return names;
  }

  fs::path root_;
};

TEST_F(SourceFilesTest, IncludeMatchesEveryComponentCaseInsensitively) {
  Write("Lib/Decl/Shared.OXH", "CONST KShared% = 7\n");
  Write("lib/other.oxh", "CONST KOther% = 8\n");  // a second directory that differs from Lib only in case
  const std::vector<std::string> spellings = {"lib/decl/shared.oxh", "LIB/DECL/SHARED.OXH",
                                              "Lib\\Decl\\shared.oxh", "./lib/./Decl/Shared.oxh"};
  for (const std::string& name : spellings) {
    const fs::path program =
        Write("main.opl", "INCLUDE \"" + name + "\"\nPROC main:\n  PRINT KShared%\nENDP\n");
    EXPECT_NO_THROW(ParseProgramFile(program, ParseOptions{})) << name;
  }
  // The exact spelling wins where it exists; the include path is searched the same way.
  EXPECT_NO_THROW(ParseProgramFile(
      Write("main.opl", "INCLUDE \"lib/other.oxh\"\nPROC main:\n  PRINT KOther%\nENDP\n"), ParseOptions{}));
  ParseOptions options;
  options.includePath = {root_ / "Lib"};
  EXPECT_NO_THROW(
      ParseProgramFile(Write("sub/main.opl", "INCLUDE \"DECL/SHARED.oxh\"\nPROC main:\nENDP\n"), options));
  try {
    ParseProgramFile(Write("main.opl", "INCLUDE \"lib/decl/missing.oxh\"\nPROC main:\nENDP\n"),
                     ParseOptions{});
    ADD_FAILURE() << "a missing include was found";
  } catch (const SyntaxError& error) {
    EXPECT_THAT(error.message, HasSubstr("cannot find include file \"lib/decl/missing.oxh\""));
  }
}

TEST_F(SourceFilesTest, AByteOrderMarkIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  Write("decl.oxh", bom + "CONST KDecl% = 1\n");
  const fs::path program =
      Write("main.opl", bom + "INCLUDE \"decl.oxh\"\nPROC main:\n  PRINT KDecl%\nENDP\n");
  EXPECT_NO_THROW(ParseProgramFile(program, ParseOptions{}));
  // Columns of the first line count from after the mark.
  try {
    ParseProgramText(bom + "PROC main:\n  x = \nENDP\n", "b.opl", ParseOptions{});
    ADD_FAILURE();
  } catch (const SyntaxError& error) {
    EXPECT_EQ(error.line, 2);
  }
  try {
    ParseProgramText(bom + "?", "b.opl", ParseOptions{});
    ADD_FAILURE();
  } catch (const SyntaxError& error) {
    EXPECT_EQ(error.Describe(), "b.opl:1:1: unexpected character '?'");
  }
  // Only at the very start: elsewhere the bytes are no OPL.
  EXPECT_THROW(ParseProgramText("PROC main:\n" + bom + "ENDP\n", "b.opl", ParseOptions{}), SyntaxError);
}

TEST_F(SourceFilesTest, AProgramThatIncludesItselfIsReadOnce) {
  // Directly, through another file, and under other spellings of its name (case, a link, "..").
  fs::create_directories(root_ / "sub");
  fs::create_symlink(root_ / "self.opl", root_ / "link.opl");
  const std::vector<std::string> includes = {"self.opl", "SELF.OPL", "link.opl", "sub/../self.opl",
                                             "other.oph"};
  Write("other.oph", "INCLUDE \"self.opl\"\nPROC other:\n  RETURN 1\nENDP\n");
  for (const std::string& name : includes) {
    const fs::path program = Write("self.opl", "INCLUDE \"" + name + "\"\nPROC main:\n  PRINT 1\nENDP\n");
    std::unique_ptr<Program> compiled;
    ASSERT_NO_THROW(compiled = ParseProgramFile(program, ParseOptions{})) << name;
    const std::vector<std::string> expected =
        name == "other.oph" ? std::vector<std::string>{"main", "other"} : std::vector<std::string>{"main"};
    EXPECT_EQ(Procedures(*compiled), expected) << name;
    EXPECT_EQ(compiled->files.size(), name == "other.oph" ? 2u : 1u) << name;
  }
}

}  // namespace
}  // namespace trailmark::oplrun
