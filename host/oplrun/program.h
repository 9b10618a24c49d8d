// The compiled program: procedures as flat instruction lists over typed expression trees with resolved
// variable slots, the extension library declarations, and the source files they came from.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/oplrun/values.h"

namespace trailmark::oplrun {

class Machine;

// An expression of a static type. Word and long expressions evaluate with `Int` (a word expression always
// gives a value in the 16-bit range), floats with `Real`, texts with `Text`.
class Expr {
 public:
  explicit Expr(Type type) noexcept : type_(type) {}
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;
  virtual ~Expr() = default;

  Type GetType() const noexcept { return type_; }
  bool IsInteger() const noexcept { return type_ == Type::kWord || type_ == Type::kLong; }

  virtual int32_t Int(Machine& machine) const;
  virtual double Real(Machine& machine) const;
  virtual void Text(Machine& machine, TextValue& out) const;
  // Non-zero, for conditions.
  virtual bool Truth(Machine& machine) const;

 private:
  Type type_;
};

using ExprPtr = std::unique_ptr<Expr>;

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  virtual ~Statement() = default;
  virtual void Exec(Machine& machine) const = 0;
};

enum class Op : uint8_t {
  kExec,         // run `statement`
  kEvaluate,     // evaluate `expr` for its effects (a procedure call as a statement)
  kJump,         // go to `target`
  kJumpIfFalse,  // go to `target` unless `expr` is non-zero
  kReturn,       // return `expr` (converted to the result type) or the default value
  kOnErr,        // errors from here on go to `target`
  kOnErrOff,
  kTrap,  // run `statement`, recording its error in ERR instead of stopping
  kStop,
};

// 24 bytes: a program of many short statements is mostly instructions. A procedure holds fewer than
// kMaxInstructions (the parser refuses more), so a target fits 24 bits.
struct Instruction {
  static constexpr int32_t kMaxInstructions = 1 << 23;

  int32_t target : 24 = -1;
  Op op : 8 = Op::kExec;
  int32_t line = 0;
  ExprPtr expr;
  std::unique_ptr<Statement> statement;
};

// A variable of a procedure: parameter, LOCAL, GLOBAL, or an external name found among the callers' GLOBALs.
struct VariableDecl {
  std::string name;  // as written
  Type type = Type::kFloat;
  bool array = false;
  int32_t elements = 1;
  int32_t maxLength = 0;  // texts: declared maximum (externals: taken from the GLOBAL at run time)
  bool global = false;
  int32_t nameId = -1;  // GLOBALs and externals: the program-wide name number
};

struct Procedure {
  std::string name;  // as written after PROC, with its suffix
  Type result = Type::kFloat;
  int32_t file = 0;
  int32_t line = 0;
  // Slot order: parameters, then LOCALs and GLOBALs in declaration order, then externals.
  std::vector<VariableDecl> parameters;
  std::vector<VariableDecl> variables;
  std::vector<VariableDecl> externals;
  std::vector<Instruction> code;

  std::size_t SlotCount() const noexcept { return parameters.size() + variables.size() + externals.size(); }
};

struct OpxArgument {
  std::string name;
  Type type = Type::kFloat;
  bool byReference = false;
};

struct OpxLibraryDecl {
  std::string name;
  uint32_t uid = 0;
  uint16_t version = 0;
  int32_t file = 0;
  int32_t line = 0;
};

struct OpxProcedure {
  std::string name;  // with its suffix
  Type result = Type::kFloat;
  std::vector<OpxArgument> arguments;
  int32_t number = 0;
  int32_t library = 0;  // index into Program::libraries
  int32_t file = 0;
  int32_t line = 0;
};

struct Program {
  std::vector<std::string> files;                      // as shown in messages
  std::vector<std::unique_ptr<Procedure>> procedures;  // the first is where the program starts
  std::vector<OpxLibraryDecl> libraries;
  std::vector<std::unique_ptr<OpxProcedure>> opxProcedures;
  std::vector<std::string> globalNames;  // upper-case, by name number
  std::set<std::string> calledNames;     // the names of OPL procedure calls as written, each once
  // For a called name that no file defines (upper-case): where such a procedure is to be had, for the
  // error when it is called ("graph.oxh declares it: INCLUDE \"graph.oxh\"").
  std::map<std::string, std::string> missingProcedureHints;
  // The program uses a keyword of windows (gCREATE, gSETWIN, gVISIBLE, gORDER, gRANK, gORIGINX, gORIGINY):
  // it runs with the screen in use.
  bool usesWindows = false;
};

}  // namespace trailmark::oplrun
