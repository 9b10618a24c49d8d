// Interpreter speed: a loop of simple statements, and a loop calling an extension library procedure with four
// arguments; each beside its peer in C++ (the native loop, and the same calls made through HostSession).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/core/host_session.h"
#include "host/oplrun/machine.h"
#include "host/oplrun/parser.h"
#include "platform/storage/files.h"
#include "tests/testkit/testkit_library.h"

namespace trailmark::oplrun {
namespace {

constexpr int64_t kIterations = 1000000;
// Statements counted per pass of the statement loop: the WHILE test and the three assignments.
constexpr int64_t kStatementsPerPass = 4;

const std::filesystem::path kTestOpx = std::filesystem::path(TRAILMARK_OPX_DIR) / ".." / "test-opx";
const std::filesystem::path kIncludes =
    std::filesystem::path(TRAILMARK_SOURCE_DIR) / "tests" / "oplrun" / "include";

std::unique_ptr<Program> Compile(const std::string& source) {
  ParseOptions options;
  options.includePath = {kIncludes};
  try {
    return ParseProgramText(source, "bench.opl", options);
  } catch (const SyntaxError& error) {
    std::fprintf(stderr, "%s\n", error.Describe().c_str());
    std::abort();
  }
}

void RunProgram(benchmark::State& state, const Program& program) {
  platform::FileServer files;
  MachineOptions options;
  options.opxPath = {kTestOpx};
  options.output = nullptr;
  for (auto _ : state) {
    Machine machine(program, files, options);
    try {
      machine.Run();
    } catch (const OplError& error) {
      state.SkipWithError(("OPL error " + std::to_string(error.Code()) + " " + error.Detail()).c_str());
      return;
    }
  }
}

void BM_StatementLoop(benchmark::State& state) {
  const std::unique_ptr<Program> program = Compile(
      "PROC main:\n"
      "  LOCAL i&, n&, a&, b&\n"
      "  n& = " +
      std::to_string(kIterations) +
      "\n"
      "  WHILE i& < n&\n"
      "    a& = i& + 1\n"
      "    b& = a& - 3\n"
      "    i& = i& + 1\n"
      "  ENDWH\n"
      "ENDP\n");
  RunProgram(state, *program);
  state.SetItemsProcessed(state.iterations() * kIterations * kStatementsPerPass);
  state.SetLabel("items: statements");
}
BENCHMARK(BM_StatementLoop)->Unit(benchmark::kMillisecond);

// The same loop in C++, with the overflow checks the interpreter makes.
void BM_StatementLoopNative(benchmark::State& state) {
  for (auto _ : state) {
    int32_t i = 0;
    int32_t n = static_cast<int32_t>(kIterations);
    int32_t a = 0;
    int32_t b = 0;
    benchmark::DoNotOptimize(n);
    while (i < n) {
      if (__builtin_add_overflow(i, 1, &a)) a = 0;
      if (__builtin_sub_overflow(a, 3, &b)) b = 0;
      benchmark::DoNotOptimize(b);
      ++i;
    }
  }
  state.SetItemsProcessed(state.iterations() * kIterations * kStatementsPerPass);
  state.SetLabel("items: statements");
}
BENCHMARK(BM_StatementLoopNative)->Unit(benchmark::kMillisecond);

void BM_OpxCallLoop(benchmark::State& state) {
  const std::unique_ptr<Program> program = Compile(
      "INCLUDE \"testkit.oxh\"\n"
      "PROC main:\n"
      "  LOCAL i&, n&, x\n"
      "  n& = " +
      std::to_string(kIterations) +
      "\n"
      "  WHILE i& < n&\n"
      "    x = TkMulAdd:(0.5, x, 2.5, 0.5)\n"
      "    i& = i& + 1\n"
      "  ENDWH\n"
      "ENDP\n");
  RunProgram(state, *program);
  state.SetItemsProcessed(state.iterations() * kIterations);
  state.SetLabel("items: calls, with the loop around them");
}
BENCHMARK(BM_OpxCallLoop)->Unit(benchmark::kMillisecond);

// The same calls from C++ through HostSession (which finds the library by name on each call).
void BM_OpxCallHostSession(benchmark::State& state) {
  host::HostSession session({kTestOpx}, nullptr);
  double x = 0.0;
  for (auto _ : state) {
    for (int64_t i = 0; i < kIterations; ++i) {
      session.Push(0.5).Push(x).Push(2.5).Push(0.5);
      x = session.Call(ProcedureId<testkit::TestkitLibrary>("TkMulAdd")).real;
    }
  }
  benchmark::DoNotOptimize(x);
  state.SetItemsProcessed(state.iterations() * kIterations);
  state.SetLabel("items: calls");
}
BENCHMARK(BM_OpxCallHostSession)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trailmark::oplrun

BENCHMARK_MAIN();
