// Runs a compiled program: procedure frames in the host's OPL memory, GLOBALs with dynamic scope, the
// extension libraries through the host runtime, bitmaps through the host's registry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "host/core/bitmap_registry.h"
#include "host/core/host_runtime.h"
#include "host/core/message_sink.h"
#include "host/core/opl_memory.h"
#include "host/core/opx_loader.h"
#include "host/oplrun/opl_graphics.h"
#include "host/oplrun/program.h"
#include "platform/storage/files.h"

namespace trailmark::oplrun {

// One variable of the running frame, resolved once when the procedure is entered.
struct Slot {
  std::byte* data = nullptr;  // the first element in the arena
  uint32_t address = 0;       // its OPL address
  int32_t elements = 1;
  uint32_t elementSize = 0;
  int32_t maxLength = 0;  // texts
  bool array = false;
};

struct MachineOptions {
  std::vector<std::filesystem::path> opxPath;
  std::FILE* output = stdout;    // PRINT
  std::FILE* messages = stderr;  // information messages of the libraries; null records only
  // The libraries' diagnostics (why an operation failed); null records only.
  std::FILE* diagnostics = nullptr;
  std::size_t memoryBytes = host::OplMemory::kDefaultCapacity;
  int32_t maxCallDepth = 2000;
  // Backward jumps and procedure calls allowed before the run is cut off (0: no limit).
  uint64_t stepLimit = 0;
  // Off: bitmap files are neither read nor written (for running untrusted text).
  bool allowFiles = true;
  // Off: PAUSE with a time does not wait (for running untrusted text under a step limit).
  bool allowPauses = true;
  // The largest side of a bitmap gCREATEBIT makes.
  int32_t maxBitmapSide = 8192;
  // The pixel memory the program's open drawables may take together (gCREATEBIT and gLOADBIT fail with -4
  // beyond it).
  std::size_t bitmapBytes = host::BitmapRegistry::kDefaultBudgetBytes;
  // The emulated screen, when it is in use: window 1 covers it, PRINT writes into its text window as well as
  // to `output`, and the keys come from its event queue. Null: bitmaps only, and no keyboard.
  platform::Screen* screen = nullptr;
};

// STOP ends the program: not an error, and neither TRAP nor ONERR sees it.
struct StopRequest {};
// The step limit ran out.
struct StepLimitReached {};

class Machine {
 public:
  Machine(const Program& program, platform::FileServer& files, MachineOptions options);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs the first procedure. Returns at its end or at STOP; an unhandled error passes out as a located
  // OplError.
  void Run();

  // For the expression and statement nodes.
  Slot* slots = nullptr;  // the running frame's variables
  int32_t lastError = 0;  // ERR

  void Invoke(const Procedure& procedure, const std::vector<ExprPtr>& arguments, Value& result);
  // The extension object of the procedure's library, loaded and checked on first use.
  ExtensionBase& Extension(const OpxProcedure& procedure);
  host::HostRuntime& Runtime() noexcept { return runtime_; }
  host::OplMemory& Memory() noexcept { return memory_; }
  host::BitmapRegistry& Bitmaps() noexcept { return bitmaps_; }
  host::MessageSink& Gui() noexcept { return gui_; }
  OplGraphics& Graphics() noexcept { return graphics_; }
  platform::FileServer& Files() noexcept { return files_; }
  const Program& GetProgram() const noexcept { return program_; }
  bool FilesAllowed() const noexcept { return options_.allowFiles; }
  int32_t MaxBitmapSide() const noexcept { return options_.maxBitmapSide; }
  void Print(std::string_view text);
  void CountStep() {
    if (options_.stepLimit != 0 && ++steps_ > options_.stepLimit) throw StepLimitReached{};
    graphics_.Tick();
  }

 private:
  class Frame;
  struct LoadedLibrary {
    ExtensionBase* extension = nullptr;
  };

  void Execute(const Procedure& procedure, Value& result);
  void RunFrom(const Procedure& procedure, std::size_t& pc, int32_t& onError, Value& result);
  Slot NewSlot(const VariableDecl& decl);
  void Locate(OplError& error, const Procedure& procedure, int32_t line) const;

  const Program& program_;
  MachineOptions options_;
  platform::FileServer& files_;
  host::OplMemory memory_;
  host::BitmapRegistry bitmaps_;
  OplGraphics graphics_;
  host::MessageSink gui_;
  host::HostRuntime runtime_;
  host::OpxLoader loader_;
  std::vector<LoadedLibrary> libraries_;
  std::vector<Slot> slotStack_;
  std::vector<std::vector<Slot>> globals_;  // by name number: the GLOBALs of that name, innermost last
  int32_t depth_ = 0;
  uint64_t steps_ = 0;
  uintptr_t stackFloor_ = 0;  // a call with the stack below this is "No memory"
};

}  // namespace trailmark::oplrun
