// Arbitrary text as an OPL program: it must parse or be refused with a syntax error, and what parses runs
// under a step limit (no libraries, no files, small memory) to an end, an OPL error or the limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/oplrun/machine.h"
#include "host/oplrun/parser.h"
#include "host/oplrun/run_thread.h"
#include "platform/storage/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace trailmark::oplrun;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseOptions parseOptions;
  parseOptions.allowInclude = false;
  std::unique_ptr<Program> program;
  try {
    program = ParseProgramText(text, "fuzz.opl", parseOptions);
  } catch (const SyntaxError&) {
    return 0;
  }
  RunWithLargeStack(
      [&] {
        trailmark::platform::FileServer files;
        MachineOptions options;
        options.output = nullptr;
        options.messages = nullptr;
        options.memoryBytes = std::size_t{1} << 20;
        options.maxCallDepth = 200;
        options.stepLimit = 20000;
        options.allowFiles = false;
        options.allowPauses = false;
        options.maxBitmapSide = 64;
        try {
          Machine machine(*program, files, options);
          machine.Run();
        } catch (const OplError&) {
        } catch (const trailmark::Leave&) {
        } catch (const StepLimitReached&) {
        }
      },
      std::size_t{64} << 20);
  return 0;
}
