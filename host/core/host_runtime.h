// The host's side of the OPL runtime interface, served from an argument stack and the program's memory.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "frame/extension.h"
#include "host/core/argument_stack.h"
#include "host/core/bitmap_registry.h"
#include "host/core/message_sink.h"
#include "host/core/opl_memory.h"
#include "platform/storage/files.h"

namespace trailmark::host {

// What the host saw of why it refused a procedure's arguments (-6), so that the interpreter can say more
// than the code: the first refusal of one call.
struct ArgumentFault {
  enum class Kind : uint8_t {
    kNone,
    kPop,      // an argument popped as another kind than was pushed, or one more than were pushed
    kRange,    // an address range that does not lie inside one variable
    kResults,  // not exactly one value left where the arguments were
  };
  Kind kind = Kind::kNone;
  // kPop: the argument asked for, 1 for the first pushed (0: none was left); kRange: the popped long
  // argument that held the address, when exactly one did (0: none did).
  std::size_t argument = 0;
  // kPop: what was asked for; `found` says whether an argument was there, and what it was.
  ValueKind wanted = ValueKind::kFloat;
  bool wantedReference = false;
  bool found = false;
  ValueKind foundKind = ValueKind::kFloat;
  bool foundReference = false;
  // kRange: the range, and the variable the address lies in as it was then (none: in no variable).
  int32_t address = 0;
  int32_t count = 0;
  std::optional<VariableBlock> block;
  // kResults: the values left.
  std::size_t values = 0;
};

class HostRuntime final : public OplRuntime {
 public:
  HostRuntime(OplMemory& memory, BitmapRegistry& bitmaps, MessageSink& gui, platform::FileServer& files)
      : memory_(memory), bitmaps_(bitmaps), gui_(gui), files_(files) {}

  ArgumentStack& Stack() noexcept { return stack_; }
  OplMemory& Memory() noexcept { return memory_; }

  // Runs procedure `number` of `extension` on the arguments pushed since `argumentsFrom` (the stack depth
  // before the caller pushed them) and pops its one result. A leave from the procedure passes out unchanged;
  // a procedure that leaves arguments behind or pushes no result or more than one leaves with -6. The
  // procedure pops only the arguments pushed since `argumentsFrom`.
  StackEntry Call(ExtensionBase& extension, int32_t number, std::size_t argumentsFrom);
  // Why the last `Call` that left with -6 was refused, as far as the host knows.
  const ArgumentFault& LastFault() const noexcept { return fault_; }

  int16_t PopWord() override;
  int32_t PopLong() override;
  double PopFloat() override;
  std::string_view PopText() override;
  int16_t* PopWordRef() override;
  std::byte* PopLongRef() override;
  std::byte* PopFloatRef() override;
  void PushWord(int16_t value) override { stack_.PushWord(value); }
  void PushLong(int32_t value) override { stack_.PushLong(value); }
  void PushFloat(double value) override { stack_.PushFloat(value); }
  void PushText(std::string_view value) override { stack_.PushText(value); }
  std::byte* MapAddress(int32_t address, int32_t count) override;
  GuiEnvironment& Gui() override { return gui_; }
  FileSession& RuntimeFileServer() override { return files_; }
  std::shared_ptr<SharedBitmap> BitmapHandle(int32_t id) override { return bitmaps_.Get(id); }
  std::shared_ptr<SharedBitmap> NewBitmap(int32_t width, int32_t height, DisplayMode mode) override;
  void Diagnostic(std::string_view text) override { gui_.Diagnostic(text); }

 private:
  OplMemory& memory_;
  BitmapRegistry& bitmaps_;
  MessageSink& gui_;
  // Records the first refusal of the running call.
  void NotePop(ValueKind wanted, bool byReference);
  void NoteRange(int32_t address, int32_t count);

  platform::FileServer& files_;
  ArgumentStack stack_;
  ArgumentFault fault_;
  std::size_t argumentsFrom_ = 0;
  // The running call's popped long arguments (position, value), to tell which one held a bad address.
  std::vector<std::pair<std::size_t, int32_t>> poppedLongs_;
};

}  // namespace trailmark::host
