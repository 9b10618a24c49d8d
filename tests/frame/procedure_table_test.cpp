// A procedure table is checked when it is compiled: entries out of order, without a handler, with a name
// twice or a malformed argument list do not compile, and neither does a procedure named in a test that the
// table lacks. Each case compiles a small source with the build's compiler and looks for the check's own
// diagnostic, so that a case failing for another reason is noticed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/fixture_tree.h"
#include "tests/support/run_command.h"

namespace trailmark {
namespace {

struct CompileCase {
  const char* what;
  const char* entries;       // the table's three entries
  const char* use;           // a statement in main
  const char* diagnostic;    // the check that refuses it; null: it compiles
  const char* flag = "-O0";  // a further compiler flag
};

void PrintTo(const CompileCase& c, std::ostream* out) {
  *out << c.what;
}

constexpr const char* kGoodEntries = R"(
    {1, "TwoWords%", "% %", &Library::Plain},
    {2, "Shared&", "@f & $", &Library::Numbered},
    {3, "SharedToo", "", &Library::Numbered},)";

const CompileCase kCases[] = {
    {"a sound table and a procedure it names", kGoodEntries,
     "static_assert(Id(\"Shared&\").Number() == 2 && Id(\"SharedToo\").Number() == 3);", nullptr},
    // The sanitizers' null checks turn some pointer tests into no constant expressions.
    {"a sound table and a procedure it names, in a sanitized build", kGoodEntries,
     "static_assert(Id(\"Shared&\").Number() == 2 && Id(\"SharedToo\").Number() == 3);", nullptr,
     "-fsanitize=address,undefined"},
    {"a name the table lacks", kGoodEntries, "return Id(\"Missing%\").Number();", "NoProcedureOfThatName"},
    {"a name without its result suffix", kGoodEntries, "return Id(\"TwoWords\").Number();",
     "NoProcedureOfThatName"},
    {"numbers out of order",
     R"({1, "A", "", &Library::Plain}, {3, "B", "", &Library::Plain}, {2, "C", "", &Library::Plain},)",
     "return 0;", "TableEntryOutOfOrder"},
    {"a name twice, in another case",
     R"({1, "A%", "", &Library::Plain}, {2, "B", "", &Library::Plain}, {3, "a%", "", &Library::Plain},)",
     "return 0;", "TableNameTwice"},
    {"a name that is no OPL name",
     R"({1, "A", "", &Library::Plain}, {2, "2B", "", &Library::Plain}, {3, "C", "", &Library::Plain},)",
     "return 0;", "TableNameNoOplName"},
    {"arguments parted by commas",
     R"({1, "A", "%,&", &Library::Plain}, {2, "B", "", &Library::Plain}, {3, "C", "", &Library::Plain},)",
     "return 0;", "TableArgumentsNoList"},
    {"an unknown argument type",
     R"({1, "A", "% x", &Library::Plain}, {2, "B", "", &Library::Plain}, {3, "C", "", &Library::Plain},)",
     "return 0;", "TableArgumentsNoList"},
    {"a BYREF string",
     R"({1, "A", "@$", &Library::Plain}, {2, "B", "", &Library::Plain}, {3, "C", "", &Library::Plain},)",
     "return 0;", "TableArgumentsNoList"},
    {"no handler", R"({1, "A", "", &Library::Plain}, {2, "B", "", nullptr}, {3, "C", "", &Library::Plain},)",
     "return 0;", "deleted"},
};

std::string Source(const CompileCase& c) {
  return std::string(R"(#include "frame/procedure_table.h"
struct Library {
  static constexpr std::string_view kName = "LIBRARY";
  void Plain() {}
  void Numbered(int32_t) {}
  static const trailmark::ProcedureTable<Library, 3> kProcedures;
};
constexpr trailmark::ProcedureTable<Library, 3> Library::kProcedures{{{)") +
         c.entries + R"(
}}};
using Id = trailmark::ProcedureId<Library>;
int main() {
  )" + c.use +
         R"(
}
)";
}

class ProcedureTableCompileTest : public ::testing::TestWithParam<CompileCase> {};

TEST_P(ProcedureTableCompileTest, CompilesOnlyWhenSound) {
  const CompileCase& c = GetParam();
  const trailmark::testing::FixtureTree folder;
  const std::filesystem::path source = folder.Path() / "table.cpp";
  std::ofstream(source) << Source(c);
  const trailmark::testing::CommandResult compiled =
      trailmark::testing::RunCommand({TRAILMARK_CXX_COMPILER, "-std=c++20", "-fsyntax-only", c.flag, "-I",
                                      TRAILMARK_SOURCE_DIR, source.string()});
  if (c.diagnostic == nullptr) {
    EXPECT_EQ(compiled.status, 0) << compiled.err;
    return;
  }
  EXPECT_NE(compiled.status, 0) << "compiled";
  EXPECT_NE(compiled.err.find(c.diagnostic), std::string::npos) << compiled.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcedureTableCompileTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

}  // namespace
}  // namespace trailmark
