// Each declaration file names its library's UID and version, and declares every procedure number of the
// library's table exactly once.
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "datums/datums_library.h"
#include "gps/gps_library.h"
#include "graph/graph_library.h"
#include "host/oplrun/lexer.h"
#include "host/oplrun/parser.h"
#include "machstat/machstat_library.h"
#include "tests/testkit/testkit_library.h"

namespace trailmark::oplrun {
namespace {

namespace fs = std::filesystem;

struct LibraryTable {
  const char* file;  // relative to the source tree
  const char* name;  // as DECLARE OPX names it
  uint32_t uid;
  uint16_t version;
  int32_t procedureCount;
};

void PrintTo(const LibraryTable& table, std::ostream* out) {
  *out << table.file;
}

class DeclarationFileTest : public testing::TestWithParam<LibraryTable> {};

TEST_P(DeclarationFileTest, DeclaresTheWholeTable) {
  const LibraryTable& table = GetParam();
  std::unique_ptr<Program> program;
  try {
    program = ParseDeclarationFile(fs::path(TRAILMARK_SOURCE_DIR) / table.file, {});
  } catch (const SyntaxError& error) {
    FAIL() << error.Describe();
  }
  ASSERT_EQ(program->libraries.size(), 1u);
  EXPECT_TRUE(SameName(program->libraries[0].name, table.name)) << program->libraries[0].name;
  EXPECT_EQ(program->libraries[0].uid, table.uid);
  EXPECT_EQ(program->libraries[0].version, table.version);

  std::multiset<int32_t> numbers;
  for (const auto& procedure : program->opxProcedures) numbers.insert(procedure->number);
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(table.procedureCount));
  for (int32_t number = 1; number <= table.procedureCount; ++number) {
    EXPECT_EQ(numbers.count(number), 1u) << "procedure number " << number;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, DeclarationFileTest,
    testing::Values(LibraryTable{"examples/include/gps.oxh", "GPS", gps::GpsLibrary::kUid,
                                 gps::GpsLibrary::kVersion, gps::GpsLibrary::kProcedureCount},
                    LibraryTable{"examples/include/datums.oxh", "DATUMS", datums::DatumsLibrary::kUid,
                                 datums::DatumsLibrary::kVersion, datums::DatumsLibrary::kProcedureCount},
                    LibraryTable{"examples/include/graph.oxh", "GRAPH", graph::GraphLibrary::kUid,
                                 graph::GraphLibrary::kVersion, graph::GraphLibrary::kProcedureCount},
                    LibraryTable{"examples/include/machstat.oxh", "MACHSTAT", machstat::MachstatLibrary::kUid,
                                 machstat::MachstatLibrary::kVersion,
                                 machstat::MachstatLibrary::kProcedureCount},
                    LibraryTable{"tests/oplrun/include/testkit.oxh", "TESTKIT", testkit::TestkitLibrary::kUid,
                                 testkit::TestkitLibrary::kVersion,
                                 testkit::TestkitLibrary::kProcedureCount}),
    [](const testing::TestParamInfo<LibraryTable>& param) {
      return std::string(fs::path(param.param.file).stem().string());
    });

}  // namespace
}  // namespace trailmark::oplrun
