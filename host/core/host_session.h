// Everything a host needs in one object: memory, argument stack, bitmaps, messages, files and the library
// loader. Tests use it to declare variables, push arguments, call library procedures and read results.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "frame/procedure_table.h"
#include "host/core/host_runtime.h"
#include "host/core/opx_loader.h"
#include "platform/storage/files.h"

namespace trailmark::host {

class HostSession {
 public:
  // `opxPath` defaults to the build's opx directory when empty.
  explicit HostSession(std::vector<std::filesystem::path> opxPath = {}, std::FILE* messageEcho = nullptr);

  OplMemory& Memory() noexcept { return memory_; }
  HostRuntime& Runtime() noexcept { return runtime_; }
  ArgumentStack& Stack() noexcept { return runtime_.Stack(); }
  BitmapRegistry& Bitmaps() noexcept { return bitmaps_; }
  MessageSink& Gui() noexcept { return gui_; }
  platform::FileServer& Files() noexcept { return files_; }
  OpxLoader& Loader() noexcept { return loader_; }

  // Variables.
  uint32_t DeclareWord(int16_t initial = 0);
  uint32_t DeclareLong(int32_t initial = 0);
  uint32_t DeclareFloat(double initial = 0.0);
  uint32_t DeclareText(int32_t maxLength, std::string_view initial = {});
  uint32_t DeclareArray(ValueKind kind, int32_t elements, int32_t maxLength = 0);
  int16_t Word(uint32_t address) const;
  int32_t Long(uint32_t address) const;
  double Float(uint32_t address) const;
  std::string Text(uint32_t address) const;

  // Arguments, in the order the OPL program writes them.
  HostSession& Push(int16_t value);
  HostSession& Push(int32_t value);
  HostSession& Push(double value);
  HostSession& Push(std::string_view value);
  HostSession& PushRef(ValueKind kind, uint32_t address);

  // Calls procedure `number` of library `library` (loaded by name on first use) with the arguments pushed
  // since the last call (the stack holds nothing else between calls), and returns its result. Leaves pass out
  // unchanged (the stack is cleared first).
  StackEntry Call(std::string_view library, int32_t number);
  // The same, for a procedure named as its library's table names it.
  template <class Library>
  StackEntry Call(ProcedureId<Library> procedure) {
    return Call(procedure.LibraryName(), procedure.Number());
  }

  const std::vector<InfoMessage>& Messages() const noexcept { return gui_.Messages(); }
  const std::deque<std::string>& Diagnostics() const noexcept { return gui_.Diagnostics(); }

 private:
  platform::FileServer files_;
  OplMemory memory_;
  BitmapRegistry bitmaps_;
  MessageSink gui_;
  HostRuntime runtime_;
  OpxLoader loader_;
};

}  // namespace trailmark::host
