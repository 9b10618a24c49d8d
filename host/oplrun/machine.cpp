/*
 * Interprets the instruction lists of a compiled program. Run invokes the first procedure; Invoke
 * builds a frame, stores the arguments, links the GLOBALs and hands over to Execute, which sends
 * RunFrom back in at the ONERR handler after an error. The expression and statement nodes call
 * back into the Machine for variables, nested calls and libraries. A frame's slots lie in the
 * order parameters, variables, externals, and `slots` points at the first slot of the running
 * frame. An error gets its file, line and procedure at the innermost catch that can locate it, and
 * keeps them on the way out.
 */
#include "host/oplrun/machine.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "frame/leave.h"
#include "host/core/error_text.h"
#include "host/oplrun/nodes.h"
#include "host/oplrun/run_thread.h"

namespace trailmark::oplrun {

const char* TypeName(Type type) noexcept {
  switch (type) {
    case Type::kWord:
      return "integer";
    case Type::kLong:
      return "long";
    case Type::kFloat:
      return "float";
    case Type::kText:
      return "string";
  }
  return "?";
}

void Fail(int32_t code) {
  throw OplError(code);
}
void Fail(int32_t code, std::string detail) {
  throw OplError(code, std::move(detail));
}

std::string ErrorMessage(int32_t code) {
  return std::string(host::ErrorText(code));
}

namespace {

// What one procedure level may take of the stack between two calls, at the most: a statement nested as deep
// as the parser allows, a library procedure, and throwing the error (docs/performance.md has the measure).
constexpr uintptr_t kStackReserve = uintptr_t{kUnderAddressSanitizer ? 4 : 1} << 20;

char HexDigitOf(unsigned value) {
  return "0123456789ABCDEF"[value & 15];
}

// Emits exactly `digits` digits from the top nibble down and drops anything above them: 4 digits
// shift by 12, 8, 4 and 0, so 0x110 becomes "0x0110".
std::string Hex(uint32_t value, int digits) {
  std::string text = "0x";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text.push_back(HexDigitOf(value >> shift));
  return text;
}

}  // namespace

// Everything a procedure call sets up, undone in reverse on every way out.
class Machine::Frame {
 public:
  // Records where everything stood before the call. The caller's position is kept as an index
  // because the slot stack can be reallocated while this frame lives, which would leave a saved
  // pointer dangling.
  Frame(Machine& machine, const Procedure& procedure)
      : machine_(machine),
        procedure_(procedure),
        mark_(machine.memory_.Mark()),
        callerBase_(static_cast<std::size_t>(machine.slots - machine.slotStack_.data())),
        base_(machine.slotStack_.size()) {
    ++machine_.depth_;
  }
  ~Frame() {
    // The GLOBALs were made visible in declaration order; the first `globalsPushed_` of them are undone.
    std::size_t left = globalsPushed_;
    // Counts down pushes rather than walking the whole list, so a frame that failed halfway is
    // undone exactly. With GLOBAL a, LOCAL b, GLOBAL c and one push done, only a is popped.
    for (auto variable = procedure_.variables.begin(); left != 0; ++variable) {
      if (!variable->global) continue;
      machine_.globals_[variable->nameId].pop_back();
      --left;
    }
    machine_.slotStack_.resize(base_);
    // Recomputed from the index, since a deeper call may have moved the vector's storage since
    // this frame was made.
    machine_.slots = machine_.slotStack_.data() + callerBase_;
    machine_.memory_.ReleaseTo(mark_);
    --machine_.depth_;
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  std::size_t Base() const noexcept { return base_; }
  std::size_t CallerBase() const noexcept { return callerBase_; }
  void PushedGlobal() noexcept { ++globalsPushed_; }

 private:
  Machine& machine_;
  const Procedure& procedure_;
  uint32_t mark_;
  std::size_t callerBase_;
  std::size_t base_;
  std::size_t globalsPushed_ = 0;
};

// `options` is moved into options_ first, so the later members read options_ and not the
// parameter. The program and the file server are held by reference and must outlive the machine.
Machine::Machine(const Program& program, platform::FileServer& files, MachineOptions options)
    : program_(program),
      options_(std::move(options)),
      files_(files),
      memory_(options_.memoryBytes),
      bitmaps_(options_.bitmapBytes),
      graphics_(bitmaps_, options_.screen, options_.maxBitmapSide),
      gui_(files, options_.messages),
      runtime_(memory_, bitmaps_, gui_, files),
      loader_(options_.opxPath),
      libraries_(program.libraries.size()),
      globals_(program.globalNames.size()) {
  slotStack_.reserve(256);
  slots = slotStack_.data();
  gui_.SetDiagnosticEcho(options_.diagnostics);
  graphics_.SetPausesWait(options_.allowPauses);
  if (options_.screen != nullptr) {
    const platform::Size size = options_.screen->SizeInPixels();
    gui_.SetScreen({size.width, size.height, size.width * kTwipsPerPixel, size.height * kTwipsPerPixel});
  }
}

Machine::~Machine() = default;

void Machine::Print(std::string_view text) {
  if (options_.output != nullptr) std::fwrite(text.data(), 1, text.size(), options_.output);
  graphics_.TextPrint(text);
}

void Machine::Run() {
  // Recursion stops with "No memory" while the stack still has room for one more procedure's statement and
  // whatever library procedure it calls.
  const uintptr_t end = StackEnd();
  // With no known stack end the floor is 0, which no stack position is below; then maxCallDepth
  // alone limits recursion.
  stackFloor_ = end == 0 ? 0 : end + kStackReserve;
  const Procedure& entry = *program_.procedures.front();
  const std::vector<ExprPtr> none;
  Value result;
  // The screen shows the program's last picture, however it ended.
  struct LastPicture {
    OplGraphics& graphics;
    // An exception leaving a destructor during unwinding would terminate the process, so a failure
    // to show the last picture is dropped and the program's own outcome stands.
    ~LastPicture() {
      try {
        graphics.Finish();
      } catch (...) {
      }
    }
  } lastPicture{graphics_};
  // Only STOP ends here as a normal finish; errors and StepLimitReached pass on to the caller of
  // Run.
  try {
    Invoke(entry, none, result);
  } catch (const StopRequest&) {
  }
}

Slot Machine::NewSlot(const VariableDecl& decl) {
  Slot slot;
  slot.address =
      memory_.Allocate(KindOf(decl.type), decl.elements, decl.type == Type::kText ? decl.maxLength : 0,
                       host::VariableName{decl.name, decl.array});
  slot.data = memory_.Pointer(slot.address);
  slot.elements = decl.elements;
  slot.maxLength = decl.maxLength;
  slot.array = decl.array;
  switch (decl.type) {
    case Type::kWord:
      slot.elementSize = 2;
      break;
    case Type::kLong:
      slot.elementSize = 4;
      break;
    case Type::kFloat:
      slot.elementSize = 8;
      break;
    case Type::kText:
      // A text element is a length byte followed by room for maxLength characters: a maxLength of
      // 10 takes 11 bytes.
      slot.elementSize = 1 + static_cast<uint32_t>(decl.maxLength);
      break;
  }
  return slot;
}

// An error that already has a place keeps it, so the frames it passes through on its way out do
// not replace the line where it arose.
void Machine::Locate(OplError& error, const Procedure& procedure, int32_t line) const {
  if (!error.Located()) error.Locate(&program_.files[procedure.file], line, &procedure.name);
}

// The limits are checked before the Frame exists, so their error is located by the caller's
// Execute, at the calling line. `result` is written only by a RETURN with an expression; otherwise
// it keeps what the caller put in it.
void Machine::Invoke(const Procedure& procedure, const std::vector<ExprPtr>& arguments, Value& result) {
  CountStep();
  if (depth_ >= options_.maxCallDepth) {
    Fail(error::kNoMemory,
         "procedures nested deeper than " + std::to_string(options_.maxCallDepth) + " calls");
  }
  if (StackPosition() < stackFloor_) {
    Fail(error::kNoMemory, "procedures nested deeper than the interpreter's stack allows (" +
                               std::to_string(depth_) + " calls)");
  }
  Frame frame(*this, procedure);
  const std::size_t base = frame.Base();
  try {
    // Every slot first (the slot stack may move), then the arguments.
    slotStack_.resize(base + procedure.SlotCount());
    // The resize may have moved the storage. `slots` must go on meaning the caller's frame until
    // the arguments are evaluated, so it is pointed there again.
    slots = slotStack_.data() + frame.CallerBase();
    std::size_t index = base;
    for (const VariableDecl& decl : procedure.parameters) slotStack_[index++] = NewSlot(decl);
    for (const VariableDecl& decl : procedure.variables) slotStack_[index++] = NewSlot(decl);
  } catch (OplError& error) {
    Locate(error, procedure, procedure.line);
    throw;
  } catch (const Leave& leave) {
    OplError error(leave.Code());
    Locate(error, procedure, procedure.line);
    throw error;
  }
  // The arguments are evaluated in the caller's frame; their errors are the caller's.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Expr& argument = *arguments[i];
    // Taken out before the evaluation, because an argument that calls a procedure can grow
    // slotStack_ and move its slots. The pointer itself leads into the OPL memory, not into the
    // vector.
    std::byte* data = slotStack_[base + i].data;
    // The number of bytes stored follows the argument's type, not the parameter's, so the two must
    // already agree when the call gets here.
    switch (argument.GetType()) {
      case Type::kWord: {
        const int16_t value = static_cast<int16_t>(argument.Int(*this));
        std::memcpy(data, &value, 2);
        break;
      }
      case Type::kLong: {
        const int32_t value = argument.Int(*this);
        std::memcpy(data, &value, 4);
        break;
      }
      case Type::kFloat: {
        const double value = argument.Real(*this);
        std::memcpy(data, &value, 8);
        break;
      }
      case Type::kText: {
        TextValue value;
        argument.Text(*this, value);
        // Length byte first, characters after it, the layout NewSlot makes room for. An empty text
        // stores just the 0.
        data[0] = static_cast<std::byte>(value.length);
        if (value.length != 0) std::memcpy(data + 1, value.chars, value.length);
        break;
      }
    }
  }
  // This comes after the arguments on purpose: a procedure called from an argument must still find
  // the GLOBALs as the caller sees them.
  try {
    // The GLOBALs become visible to the procedures this one calls, hiding any of the same name further out.
    for (std::size_t i = 0; i < procedure.variables.size(); ++i) {
      const VariableDecl& decl = procedure.variables[i];
      if (!decl.global) continue;
      // Locals have slots too, so the index counts every variable: with 2 parameters, variables[1]
      // is at base + 3.
      globals_[decl.nameId].push_back(slotStack_[base + procedure.parameters.size() + i]);
      // Counted straight after its push, so that the Frame's destructor pops exactly what was
      // pushed if a later push throws.
      frame.PushedGlobal();
    }
    const std::size_t firstExternal = base + procedure.parameters.size() + procedure.variables.size();
    for (std::size_t i = 0; i < procedure.externals.size(); ++i) {
      const VariableDecl& decl = procedure.externals[i];
      const std::vector<Slot>& visible = globals_[decl.nameId];
      if (visible.empty()) Fail(error::kNotFound, "undefined variable " + decl.name);
      const Slot& global = visible.back();
      if (global.array != decl.array) {
        Fail(error::kArgument, decl.name + (global.array ? " is a GLOBAL array" : " is not a GLOBAL array"));
      }
      // The slot is copied but its data pointer is the GLOBAL's own, so an assignment here changes
      // the variable in the frame that declared it. That frame is further out and lives longer
      // than the copy.
      slotStack_[firstExternal + i] = global;
    }
  } catch (OplError& error) {
    Locate(error, procedure, procedure.line);
    throw;
  }
  // From here on nodes see this procedure's variables; the Frame's destructor points `slots` back
  // at the caller.
  slots = slotStack_.data() + base;
  Execute(procedure, result);
}

// `pc` and `onError` live outside the try and go to RunFrom by reference, so after a throw they
// still tell which instruction failed and which handler was set. STOP and the step limit match
// none of the catches and leave the procedure whatever ONERR says.
void Machine::Execute(const Procedure& procedure, Value& result) {
  std::size_t pc = 0;
  int32_t onError = -1;
  for (;;) {
    try {
      RunFrom(procedure, pc, onError, result);
      return;
    } catch (OplError& error) {
      Locate(error, procedure, procedure.code[pc].line);
      if (onError < 0) throw;
      lastError = error.Code();
    } catch (const Leave& leave) {
      OplError error(leave.Code());
      Locate(error, procedure, procedure.code[pc].line);
      if (onError < 0) throw error;
      lastError = error.Code();
    } catch (const std::bad_alloc&) {
      OplError error(error::kNoMemory);
      Locate(error, procedure, procedure.code[pc].line);
      if (onError < 0) throw error;
      lastError = error.Code();
    }
    // A handler that fails again jumps back to itself: a loop like any other.
    CountStep();
    // The handler stays set after the jump, until ONERR OFF or another ONERR changes it.
    pc = static_cast<std::size_t>(onError);
  }
}

// `pc` moves on only after an instruction has succeeded, which Execute relies on to find the
// failing line. Running past the last instruction returns with `result` untouched.
void Machine::RunFrom(const Procedure& procedure, std::size_t& pc, int32_t& onError, Value& result) {
  const std::vector<Instruction>& code = procedure.code;
  const std::size_t size = code.size();
  while (pc < size) {
    const Instruction& instruction = code[pc];
    switch (instruction.op) {
      case Op::kExec:
        instruction.statement->Exec(*this);
        ++pc;
        break;
      case Op::kEvaluate:
        EvaluateAndDiscard(*instruction.expr, *this);
        ++pc;
        break;
      case Op::kJump:
        // Only a jump to itself or backward can form a loop, so forward jumps are not counted
        // against the step limit.
        if (static_cast<std::size_t>(instruction.target) <= pc) CountStep();
        pc = static_cast<std::size_t>(instruction.target);
        break;
      case Op::kJumpIfFalse:
        if (instruction.expr->Truth(*this)) {
          ++pc;
        } else {
          if (static_cast<std::size_t>(instruction.target) <= pc) CountStep();
          pc = static_cast<std::size_t>(instruction.target);
        }
        break;
      case Op::kReturn:
        if (instruction.expr != nullptr) {
          // The procedure's declared result type picks the field to fill; integer and long share
          // result.integer.
          switch (procedure.result) {
            case Type::kWord:
            case Type::kLong:
              result.integer = instruction.expr->Int(*this);
              break;
            case Type::kFloat:
              result.real = instruction.expr->Real(*this);
              break;
            case Type::kText:
              instruction.expr->Text(*this, result.text);
              break;
          }
        }
        return;
      case Op::kOnErr:
        onError = instruction.target;
        ++pc;
        break;
      case Op::kOnErrOff:
        onError = -1;
        ++pc;
        break;
      // The error ends here and does not reach the ONERR handler: ERR gets its code, or 0 on
      // success, and execution continues with the next instruction either way.
      case Op::kTrap:
        try {
          instruction.statement->Exec(*this);
          lastError = 0;
        } catch (const OplError& error) {
          lastError = error.Code();
        } catch (const Leave& leave) {
          lastError = leave.Code();
        } catch (const std::bad_alloc&) {
          lastError = error::kNoMemory;
        }
        ++pc;
        break;
      case Op::kStop:
        throw StopRequest{};
    }
  }
}

// The pointer is cached only after every check has passed, so a library that was refused is
// checked again at the next call.
ExtensionBase& Machine::Extension(const OpxProcedure& procedure) {
  LoadedLibrary& loaded = libraries_[procedure.library];
  if (loaded.extension != nullptr) return *loaded.extension;
  const OpxLibraryDecl& decl = program_.libraries[procedure.library];
  host::OpxLibrary* library = nullptr;
  try {
    library = &loader_.Load(decl.name);
  } catch (const Leave& leave) {
    if (leave.Code() == error::kNotFound) {
      Fail(error::kNotFound, "extension library " + decl.name + " not found on the opx path");
    }
    Fail(leave.Code(), "extension library " + decl.name + " cannot be loaded");
  }
  if (library->Uid() != decl.uid) {
    Fail(error::kNotFound, library->File().string() + " has UID " + Hex(library->Uid(), 8) +
                               ", not the declared " + Hex(decl.uid, 8));
  }
  const uint16_t version = library->Version();
  // Only the high byte of the declared version sets the minimum. Declared 0x0150 counts as 0x0100
  // and accepts a library of 0x0110; declared 0x0200 refuses it.
  if ((decl.version & 0xFF00) > version) {
    Fail(error::kNotSupported, "extension library " + decl.name + " is version " + Hex(version, 4) +
                                   ", older than the declared " + Hex(decl.version, 4));
  }
  ExtensionBase* made = nullptr;
  try {
    made = &library->Extension(runtime_);
  } catch (const Leave& leave) {
    if (leave.Code() != error::kInUse) throw;
    Fail(error::kInUse, "extension library " + decl.name + " is in use by another program on this thread");
  }
  ExtensionBase& extension = *made;
  // The number check above is not the last word: the extension itself may still turn down the
  // declared version.
  if (extension.AcceptsVersion(decl.version) == 0) {
    Fail(error::kNotSupported, "extension library " + decl.name + " refuses version " + Hex(decl.version, 4));
  }
  loaded.extension = &extension;
  return extension;
}

}  // namespace trailmark::oplrun
