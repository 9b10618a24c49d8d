// One library procedure call through the host: four float arguments pushed and popped, one float result.
#include <benchmark/benchmark.h>

#include "host/core/host_session.h"
#include "tests/testkit/testkit_library.h"

namespace {

constexpr int32_t kTkMulAdd = trailmark::ProcedureId<trailmark::testkit::TestkitLibrary>("TkMulAdd").Number();

void BM_CallThroughHost(benchmark::State& state) {
  trailmark::host::HostSession session({TRAILMARK_OPX_DIR "/../test-opx"});
  trailmark::host::HostRuntime& runtime = session.Runtime();
  trailmark::ExtensionBase& extension = session.Loader().Load("testkit").Extension(runtime);
  trailmark::host::ArgumentStack& stack = runtime.Stack();
  double x = 1.0;
  for (auto _ : state) {
    stack.PushFloat(x);
    stack.PushFloat(2.0);
    stack.PushFloat(3.0);
    stack.PushFloat(4.0);
    x = runtime.Call(extension, kTkMulAdd, 0).real * 1e-9;
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_CallThroughHost);

// The peer: the same arithmetic as a plain function call that the compiler cannot inline.
[[gnu::noinline]] double MulAdd(double a, double b, double c, double d) {
  return a * b + c * d;
}

void BM_DirectCall(benchmark::State& state) {
  double x = 1.0;
  for (auto _ : state) {
    x = MulAdd(x, 2.0, 3.0, 4.0) * 1e-9;
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_DirectCall);

}  // namespace

BENCHMARK_MAIN();
