// The host's side of the OPL runtime interface, served from an argument stack and the program's memory.
#pragma once

#include <memory>

#include "frame/extension.h"
#include "host/core/argument_stack.h"
#include "host/core/bitmap_registry.h"
#include "host/core/message_sink.h"
#include "host/core/opl_memory.h"

namespace trailmark::host {

class HostRuntime final : public OplRuntime {
 public:
  HostRuntime(OplMemory& memory, BitmapRegistry& bitmaps, MessageSink& gui, platform::FileServer& files)
      : memory_(memory), bitmaps_(bitmaps), gui_(gui), files_(files) {}

  ArgumentStack& Stack() noexcept { return stack_; }
  OplMemory& Memory() noexcept { return memory_; }

  // Runs procedure `number` of `extension` on the arguments pushed since `argumentsFrom` (the stack depth
  // before the caller pushed them) and pops its one result. A leave from the procedure passes out unchanged;
  // a procedure that leaves arguments behind or pushes no result or more than one leaves with -6.
  StackEntry Call(ExtensionBase& extension, int32_t number, std::size_t argumentsFrom);

  int16_t PopWord() override { return stack_.PopWord(); }
  int32_t PopLong() override { return stack_.PopLong(); }
  double PopFloat() override { return stack_.PopFloat(); }
  std::string_view PopText() override { return stack_.PopText(); }
  int16_t* PopWordRef() override;
  std::byte* PopLongRef() override;
  std::byte* PopFloatRef() override;
  void PushWord(int16_t value) override { stack_.PushWord(value); }
  void PushLong(int32_t value) override { stack_.PushLong(value); }
  void PushFloat(double value) override { stack_.PushFloat(value); }
  void PushText(std::string_view value) override { stack_.PushText(value); }
  std::byte* MapAddress(int32_t address, int32_t count) override { return memory_.Map(address, count); }
  GuiEnvironment& Gui() override { return gui_; }
  platform::FileServer& RuntimeFileServer() override { return files_; }
  std::shared_ptr<platform::Bitmap> BitmapHandle(int32_t id) override { return bitmaps_.Get(id); }
  std::shared_ptr<platform::Bitmap> NewBitmap(int32_t width, int32_t height,
                                              platform::DisplayMode mode) override;
  void Diagnostic(std::string_view text) override { gui_.Diagnostic(text); }

 private:
  OplMemory& memory_;
  BitmapRegistry& bitmaps_;
  MessageSink& gui_;
  platform::FileServer& files_;
  ArgumentStack stack_;
};

}  // namespace trailmark::host
