// What compiling a program costs: the heap the parser holds at its peak, per byte of source text, for the
// shapes of program that cost the most (many short statements, long lines, many procedures, blank lines),
// and the time per MiB. The peer in each run is the cost of merely holding the same text as a vector of its
// lines. The heap is counted by replacing the global operator new and delete in this program.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "host/oplrun/parser.h"

namespace {

// Live heap bytes, counted at the size malloc really gave each block, which can exceed the size
// asked for.
std::atomic<std::size_t> heapNow{0};
// Highest value heapNow has reached since a benchmark last stored a new starting level here.
std::atomic<std::size_t> heapPeak{0};

// fetch_add returns the total before the addition, so the block's size is added once more to get
// the new one. A failed exchange reloads peak, so the loop ends once this total is stored or
// another thread has recorded one at least as high.
void Counted(void* block) {
  const std::size_t now = heapNow.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
  std::size_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  // malloc(0) may return null, which the next line would take for exhausted memory.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  Counted(block);
  return block;
}
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  // The size has to be read while the block is still allocated. Asking malloc for it on both sides
  // keeps the count balanced without a header on each block.
  heapNow.fetch_sub(malloc_usable_size(block));
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}

namespace trailmark::oplrun {
namespace {

constexpr std::size_t kSourceBytes = std::size_t{4} << 20;

// A program of about kSourceBytes: `head`, then `line` repeated, then `tail`.
std::string Repeat(const std::string& head, const std::string& line, const std::string& tail) {
  std::string text = head;
  while (text.size() + line.size() + tail.size() <= kSourceBytes) text += line;
  return text + tail;
}

// Fills each line with items while it stays under lineBytes. With start "a=1", item "+1" and 2000,
// a line takes 998 additions and is 1999 bytes before its newline.
std::string LongLines(const std::string& head, const std::string& start, const std::string& item,
                      std::size_t lineBytes) {
  std::string text = head;
  while (text.size() + lineBytes < kSourceBytes) {
    std::string line = start;
    while (line.size() + item.size() < lineBytes) line += item;
    text += line + "\n";
  }
  return text + "ENDP\n";
}

// The number makes each procedure name distinct. The loop stops at the first size that reaches
// kSourceBytes, so the text can run slightly over.
std::string ManyProcedures() {
  std::string text = "PROC main:\nENDP\n";
  for (int i = 0; text.size() < kSourceBytes; ++i) {
    text += "PROC p";
    text += std::to_string(i);
    text += ":\nENDP\n";
  }
  return text;
}

std::string ManyCalls() {
  return Repeat("PROC main:\n", "p:\n", "ENDP\nPROC p:\nENDP\n");
}

// The source is a function, so a 4 MiB text is built only for the shape being run.
struct Shape {
  const char* name;
  std::function<std::string()> source;
};

// A shape's position in this list is the benchmark argument that selects it.
const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"blank lines", [] { return Repeat("PROC main:\n", "\n", "ENDP\n"); }},
      {"comments", [] { return Repeat("PROC main:\n", "REM x\n", "ENDP\n"); }},
      {"a=1 (float from integer)", [] { return Repeat("PROC main:\n  LOCAL a\n", "a=1\n", "ENDP\n"); }},
      {"a%=b% (integers)", [] { return Repeat("PROC main:\n  LOCAL a%, b%\n", "a%=b%\n", "ENDP\n"); }},
      {"calls p:", ManyCalls},
      {"IF/ENDIF", [] { return Repeat("PROC main:\n  LOCAL a%\n", "IF a%\nENDIF\n", "ENDP\n"); }},
      {"labels and GOTO",
       [] {
         std::string text = "PROC main:\n";
         for (int i = 0; text.size() < kSourceBytes; ++i) {
           // One number serves both lines, so each GOTO names the label just above it: "l0::",
           // then "GOTO l0".
           const std::string label = std::to_string(i);
           text += "l";
           text += label;
           text += "::\nGOTO l";
           text += label;
           text += "\n";
         }
         return text + "ENDP\n";
       }},
      {"PRINT 1,2,...,9", [] { return Repeat("PROC main:\n", "PRINT 1,2,3,4,5,6,7,8,9\n", "ENDP\n"); }},
      {"long PRINT lines", [] { return LongLines("PROC main:\n", "PRINT 1", ",1", 60000); }},
      {"long sums (1000 operators)", [] { return LongLines("PROC main:\n  LOCAL a\n", "a=1", "+1", 2000); }},
      {"strings",
       [] {
         std::string line = "PRINT \"";
         line.append(200, 'x');
         line += "\"\n";
         return Repeat("PROC main:\n", line, "ENDP\n");
       }},
      {"procedures", ManyProcedures},
      {"LOCAL lists",
       [] {
         std::string text = "PROC main:\n";
         for (int i = 0; text.size() < kSourceBytes; ++i) {
           // Starts a new LOCAL line every 1000 names: v0 to v999 share the first, v1000 opens the
           // second.
           text += i % 1000 == 0 ? (i == 0 ? "LOCAL v" : "\nLOCAL v") : ",v";
           text += std::to_string(i);
         }
         return text + "\nENDP\n";
       }},
      {"calls p:(1)", [] { return Repeat("PROC main:\n", "p:(1)\n", "ENDP\nPROC p:(a%)\nENDP\n"); }},
      {"DECLARE OPX lines",
       [] {
         std::string text = "DECLARE OPX LIB,&10000001,$0100\n";
         for (int i = 1; text.size() < kSourceBytes; ++i) {
           text += "P";
           text += std::to_string(i);
           text += ": : ";
           text += std::to_string(i);
           text += "\n";
         }
         return text + "END DECLARE\nPROC main:\nENDP\n";
       }},
      {"empty texts in PRINT", [] { return LongLines("PROC main:\n", "PRINT \"\"", ",\"\"", 60000); }},
  };
  return shapes;
}

void BM_CompileMemory(benchmark::State& state) {
  const Shape& shape = Shapes()[static_cast<std::size_t>(state.range(0))];
  const std::string source = shape.source();
  double parserPeak = 0.0;
  double linesPeak = 0.0;
  for (auto _ : state) {
    // The source text is already allocated, so it falls below this baseline and is not charged to
    // the parser.
    const std::size_t before = heapNow.load();
    heapPeak.store(before);
    std::unique_ptr<Program> program = ParseProgramText(source, "bench.opl", ParseOptions{});
    // The program is still alive here, so the peak covers the finished result as well as the
    // parser's working memory.
    parserPeak = static_cast<double>(heapPeak.load() - before);
    benchmark::DoNotOptimize(program.get());
    state.PauseTiming();
    // Freed before the peer's baseline is read; otherwise the program's memory would be part of
    // that baseline.
    program.reset();
    // The peer: the same text held as a vector of its lines.
    const std::size_t peerBefore = heapNow.load();
    heapPeak.store(peerBefore);
    {
      std::vector<std::string> lines;
      // The stream holds its own copy of the source, which counts towards the peer's peak.
      std::istringstream in(source);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      benchmark::DoNotOptimize(lines.data());
    }
    // The lines are gone by now, but heapPeak still holds the highest level they reached.
    linesPeak = static_cast<double>(heapPeak.load() - peerBefore);
    state.ResumeTiming();
  }
  const double size = static_cast<double>(source.size());
  state.counters["heap/source"] = parserPeak / size;
  state.counters["lines/source"] = linesPeak / size;
  state.counters["MiB"] = size / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.SetLabel(shape.name);
}
// The range includes both ends and must match the sixteen entries of Shapes(), which is indexed
// without a bounds check.
BENCHMARK(BM_CompileMemory)->DenseRange(0, 15)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace trailmark::oplrun

BENCHMARK_MAIN();
