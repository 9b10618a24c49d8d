// The stack one level of OPL recursion takes, for the shapes that take the most: the basis of the reserve
// that the interpreter keeps free below its last call (machine.cpp) and of its stack's size (run_thread.h).
// Each program recurses kLevels deep on a thread whose stack is painted with a pattern first; the bytes no
// longer holding the pattern afterwards are what the run used. The peer, in the same run, is plain C++
// recursion through a 256-byte text buffer per nesting level, as deep as the worst shape nests.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "host/oplrun/machine.h"
#include "host/oplrun/parser.h"
#include "platform/storage/files.h"

namespace trailmark::oplrun {
namespace {

constexpr int kLevels = 50;
constexpr std::size_t kStackBytes = std::size_t{32} << 20;
constexpr unsigned char kPaint = 0xA5;
// The deepest nesting the parser allows for each shape.
constexpr int kTextNesting = 298;
constexpr int kNumberNesting = 190;

void* RunWork(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return nullptr;
}

// The stack bytes `work` used on a painted stack of its own.
std::size_t StackUsed(std::function<void()> work) {
  void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) std::abort();
  std::memset(stack, kPaint, kStackBytes);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, kStackBytes);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, RunWork, &work) != 0) std::abort();
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  const auto* bytes = static_cast<const unsigned char*>(stack);
  std::size_t untouched = 0;
  while (untouched < kStackBytes && bytes[untouched] == kPaint) ++untouched;
  munmap(stack, kStackBytes);
  return kStackBytes - untouched;
}

std::string Program(int shape) {
  const std::string stop = "  IF n& >= " + std::to_string(kLevels) + "\n    RETURN ";
  if (shape == 3) {  // comparisons of numbers, as deep as they nest
    std::string nested = "r%:(n& + 1)";
    for (int i = 0; i < kNumberNesting; ++i) nested = "(1 < " + nested + ")";
    return "PROC main:\n  PRINT r%:(1)\nENDP\nPROC r%:(n&)\n" + stop + "1\n  ENDIF\n  RETURN " + nested +
           "\nENDP\n";
  }
  std::string nested = "r$:(n& + 1)";
  if (shape == 1) {  // string functions and joins, as deep as they nest
    for (int i = 0; i < kTextNesting; ++i) nested = "LEFT$(\"a\" + " + nested + ", 1)";
  } else if (shape == 2) {  // two string functions a level
    for (int i = 0; i < kTextNesting / 2; ++i) nested = "UPPER$(MID$(\"a\" + " + nested + ", 1, 1))";
  }  // shape 0: a call and nothing else
  return "PROC main:\n  PRINT r$:(1)\nENDP\nPROC r$:(n&)\n" + stop + "\"x\"\n  ENDIF\n  RETURN " + nested +
         "\nENDP\n";
}

void BM_StackPerLevel(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  std::unique_ptr<oplrun::Program> program;
  try {
    program = ParseProgramText(Program(shape), "stack.opl", ParseOptions{});
  } catch (const SyntaxError& error) {
    state.SkipWithError(error.Describe().c_str());
    return;
  }
  platform::FileServer files;
  MachineOptions options;
  options.output = nullptr;
  std::size_t used = 0;
  for (auto _ : state) {
    used = StackUsed([&] {
      Machine machine(*program, files, options);
      machine.Run();
    });
  }
  state.counters["bytes_per_level"] = static_cast<double>(used) / kLevels;
}
BENCHMARK(BM_StackPerLevel)->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kMillisecond);

// The peer: C++ recursion that nests kTextNesting times a level, each nesting holding a 256-byte text as
// a string expression's value does.
__attribute__((noinline)) int Nest(int nesting, int level);

__attribute__((noinline)) int Level(int level) {
  return level >= kLevels ? 1 : Nest(kTextNesting, level + 1);
}

__attribute__((noinline)) int Nest(int nesting, int level) {
  char text[256];
  std::snprintf(text, sizeof text, "%d", nesting);
  benchmark::DoNotOptimize(text);
  return (nesting == 0 ? Level(level) : Nest(nesting - 1, level)) + text[0];
}

void BM_StackPerLevelNative(benchmark::State& state) {
  std::size_t used = 0;
  for (auto _ : state) {
    used = StackUsed([] { benchmark::DoNotOptimize(Level(0)); });
  }
  state.counters["bytes_per_level"] = static_cast<double>(used) / kLevels;
}
BENCHMARK(BM_StackPerLevelNative)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trailmark::oplrun

BENCHMARK_MAIN();
