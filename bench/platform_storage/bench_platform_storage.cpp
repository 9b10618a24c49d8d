// The safe writer on a status file of some 300 bytes, as gpssim rewrites its stats: replaced whole without
// the disk flushes (Durability::kReplaced), with them (kFlushed, what every file a user keeps gets), and the
// peer, the plain way of writing a temporary file with std::ofstream and renaming it (what gpssim did
// before). The folder is a temporary one on the disk of TMPDIR (or /tmp).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/storage/files.h"
#include "tests/support/fixture_tree.h"

namespace {

namespace fs = std::filesystem;

std::string StatsText() {
  std::string text;
  for (int i = 0; text.size() < 300; ++i)
    text += "counter-" + std::to_string(i) + " " + std::to_string(i * 977) + "\n";
  return text;
}

void WriteSafely(benchmark::State& state, trailmark::platform::Durability durability) {
  const trailmark::testing::FixtureTree tree;
  const fs::path file = tree / "stats";
  const std::string text = StatsText();
  for (auto _ : state) {
    if (trailmark::platform::WriteFileSafely(file, text, durability) != 0) {
      state.SkipWithError("the write failed");
      break;
    }
  }
}

void BM_StatsReplaced(benchmark::State& state) {
  WriteSafely(state, trailmark::platform::Durability::kReplaced);
}
BENCHMARK(BM_StatsReplaced);

void BM_StatsFlushed(benchmark::State& state) {
  WriteSafely(state, trailmark::platform::Durability::kFlushed);
}
BENCHMARK(BM_StatsFlushed);

void BM_StatsOfstreamRename(benchmark::State& state) {
  const trailmark::testing::FixtureTree tree;
  const fs::path file = tree / "stats";
  const fs::path temporary = tree / "stats.tmp";
  const std::string text = StatsText();
  for (auto _ : state) {
    {
      std::ofstream out(temporary, std::ios::trunc);
      out << text;
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
      state.SkipWithError("the rename failed");
      break;
    }
  }
}
BENCHMARK(BM_StatsOfstreamRename);

}  // namespace

BENCHMARK_MAIN();
