// Each declaration file names its library, UID and version as the library does, and declares every procedure
// of the library's procedure table exactly once: the same number, the same name with its result suffix, the
// same argument types (BYREF included) and the same result type. A procedure added to one and not the other,
// renumbered, renamed or retyped fails here.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "datums/datums_library.h"
#include "frame/procedure_table.h"
#include "gps/gps_library.h"
#include "graph/graph_library.h"
#include "host/oplrun/lexer.h"
#include "host/oplrun/parser.h"
#include "machstat/machstat_library.h"
#include "tests/testkit/testkit_library.h"

namespace trailmark::oplrun {
namespace {

namespace fs = std::filesystem;

// A procedure as either side describes it, in the declaration's notation.
struct Signature {
  int32_t number = 0;
  std::string name;       // with its suffix
  std::string arguments;  // "(a%, BYREF b)" written as "% @f"
  char result = 'f';
  bool operator==(const Signature&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Signature& s) {
  return out << s.number << " " << s.name << " (" << s.arguments << ") result " << s.result;
}

char TypeLetter(Type type) {
  switch (type) {
    case Type::kWord:
      return '%';
    case Type::kLong:
      return '&';
    case Type::kText:
      return '$';
    case Type::kFloat:
      break;
  }
  return 'f';
}

struct Library {
  const char* file;  // relative to the source tree
  std::string_view name;
  uint32_t uid;
  uint16_t version;
  std::vector<Signature> procedures;  // from the library's table
};

void PrintTo(const Library& library, std::ostream* out) {
  *out << library.file;
}

template <class Table>
Library FromTable(const char* file, std::string_view name, uint32_t uid, uint16_t version,
                  const Table& table) {
  Library library{file, name, uid, version, {}};
  for (const auto& entry : table) {
    std::ostringstream arguments;
    const bool wellFormed = ForEachArgument(entry.arguments, [&](OplArgumentType argument) {
      if (arguments.tellp() != 0) arguments << ' ';
      if (argument.byReference) arguments << '@';
      arguments << argument.type;
    });
    EXPECT_TRUE(wellFormed) << entry.name;
    library.procedures.push_back({entry.number, std::string(entry.name), arguments.str(), entry.Result()});
  }
  return library;
}

template <class L>
Library FromLibrary(const char* file) {
  return FromTable(file, L::kName, L::kUid, L::kVersion, L::kProcedures);
}

class DeclarationFileTest : public testing::TestWithParam<Library> {};

TEST_P(DeclarationFileTest, AgreesWithTheProcedureTable) {
  const Library& library = GetParam();
  std::unique_ptr<Program> program;
  try {
    program = ParseDeclarationFile(fs::path(TRAILMARK_SOURCE_DIR) / library.file, {});
  } catch (const SyntaxError& error) {
    FAIL() << error.Describe();
  }
  ASSERT_EQ(program->libraries.size(), 1u);
  EXPECT_EQ(program->libraries[0].name, library.name);
  EXPECT_EQ(program->libraries[0].uid, library.uid);
  EXPECT_EQ(program->libraries[0].version, library.version);

  std::map<int32_t, Signature> declared;
  for (const auto& procedure : program->opxProcedures) {
    Signature signature{procedure->number, procedure->name, "", TypeLetter(procedure->result)};
    for (const OpxArgument& argument : procedure->arguments) {
      if (!signature.arguments.empty()) signature.arguments += ' ';
      if (argument.byReference) signature.arguments += '@';
      signature.arguments += TypeLetter(argument.type);
    }
    EXPECT_TRUE(declared.emplace(procedure->number, signature).second)
        << "number " << procedure->number << " is declared twice";
  }
  for (const Signature& inTable : library.procedures) {
    const auto found = declared.find(inTable.number);
    if (found == declared.end()) {
      ADD_FAILURE() << "not declared: " << inTable;
      continue;
    }
    EXPECT_EQ(found->second, inTable) << "declared as the first, in the table as the second";
    declared.erase(found);
  }
  for (const auto& [number, extra] : declared) ADD_FAILURE() << "declared, not in the table: " << extra;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, DeclarationFileTest,
    testing::Values(FromLibrary<gps::GpsLibrary>("examples/include/gps.oxh"),
                    FromLibrary<datums::DatumsLibrary>("examples/include/datums.oxh"),
                    FromLibrary<graph::GraphLibrary>("examples/include/graph.oxh"),
                    FromLibrary<machstat::MachstatLibrary>("examples/include/machstat.oxh"),
                    FromLibrary<testkit::TestkitLibrary>("tests/oplrun/include/testkit.oxh")),
    [](const testing::TestParamInfo<Library>& param) {
      return std::string(fs::path(param.param.file).stem().string());
    });

}  // namespace
}  // namespace trailmark::oplrun
