// The expression and statement nodes the parser builds. Operands reach the factories already converted to
// the types the node needs; type checking is the parser's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/oplrun/program.h"

namespace trailmark::oplrun {

// A variable, or one element of an array variable, as an assignment target or a by-reference argument.
struct VariableRef {
  int32_t slot = 0;
  Type type = Type::kFloat;
  ExprPtr index;  // word expression; null for a plain variable
};

enum class BinaryOp : uint8_t {
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kPower,
  kEqual,
  kNotEqual,
  kLess,
  kGreater,
  kLessEqual,
  kGreaterEqual,
  kAnd,
  kOr,
};

enum class Builtin : uint8_t {
  kLen,
  kLeft,
  kRight,
  kMid,
  kUpper,
  kLower,
  kChr,
  kAsc,
  kVal,
  kNum,
  kFix,
  kGen,
  kHex,
  kInt,
  kIntf,
  kFlt,
  kAbs,
  kIabs,
  kSqr,
  kSin,
  kCos,
  kTan,
  kAtan,
  kAsin,
  kAcos,
  kExp,
  kLn,
  kLog,
  kPi,
  kErr,
  kErrText,
  kCreateBitmap,
  kLoadBitmap,
  kWidth,
  kHeight,
  kCreateWindow,
  kIdentity,
  kRank,
  kX,
  kY,
  kOriginX,
  kOriginY,
  kTextWidth,
  kGet,
  kGetText,
  kKey,
  kKeyText,
  kKeyModifiers,
  kTestEvent,
};

struct BuiltinInfo {
  const char* name;
  Builtin id;
  Type result;
  std::vector<Type> arguments;  // each argument is converted to its type
  std::size_t optional = 0;     // how many of the last arguments may be left out
};

// The built-in function of that name (case-insensitive), or null.
const BuiltinInfo* FindBuiltin(std::string_view name);

ExprPtr MakeWord(int32_t value);
ExprPtr MakeLong(int32_t value);
ExprPtr MakeFloat(double value);
ExprPtr MakeText(std::string_view value);
// Numeric to numeric: word to long, either to float, and the narrowing ones (rounding, "Overflow").
ExprPtr MakeConvert(ExprPtr value, Type to);
ExprPtr MakeVariable(int32_t slot, Type type);
ExprPtr MakeElement(int32_t slot, Type type, ExprPtr index);
// The variable's OPL address; with an index, that element's.
ExprPtr MakeAddress(int32_t slot, ExprPtr index);
// Arithmetic on two operands of one numeric type (or + on texts); comparisons on two operands of one type;
// AND/OR bitwise on two integers of one type or logical on two floats.
ExprPtr MakeBinary(BinaryOp op, ExprPtr left, ExprPtr right);
ExprPtr MakeNegate(ExprPtr value);
ExprPtr MakeNot(ExprPtr value);
ExprPtr MakeBuiltin(Builtin id, Type result, std::vector<ExprPtr> arguments);

// A call of an OPL procedure; the parser binds the target once every procedure is known. `name` is the
// program's one copy of the name as written (Program::calledNames).
class OplCallExpr final : public Expr {
 public:
  OplCallExpr(const std::string& name, Type result, std::vector<ExprPtr> arguments)
      : Expr(result), name_(&name), arguments_(std::move(arguments)) {
    arguments_.shrink_to_fit();
  }

  int32_t Int(Machine& machine) const override;
  double Real(Machine& machine) const override;
  void Text(Machine& machine, TextValue& out) const override;

  const std::string& Name() const noexcept { return *name_; }
  std::vector<ExprPtr>& Arguments() noexcept { return arguments_; }
  void Bind(const Procedure* target) noexcept { target_ = target; }
  // Unbound: where a procedure of this name is to be had, said in the error (the program's own text).
  void SetMissingHint(const std::string* hint) noexcept { hint_ = hint; }

 private:
  void Call(Machine& machine, Value& result) const;

  const std::string* name_;
  std::vector<ExprPtr> arguments_;
  const Procedure* target_ = nullptr;  // null: no such procedure, an error when called
  const std::string* hint_ = nullptr;
};

// A call of an extension library procedure. `values[i]` is the converted value of argument i, or null when
// argument i is by reference and `references[i]` names the variable.
ExprPtr MakeOpxCall(const OpxProcedure& procedure, std::vector<ExprPtr> values,
                    std::vector<VariableRef> references);

struct PrintItem {
  ExprPtr value;
  bool spaceAfter = false;  // followed by ','
};

std::unique_ptr<Statement> MakeAssign(VariableRef target, ExprPtr value);
std::unique_ptr<Statement> MakePrint(std::vector<PrintItem> items, bool newline);
std::unique_ptr<Statement> MakeEvaluate(ExprPtr value);
// Evaluates `value` for its effects, its result discarded.
void EvaluateAndDiscard(const Expr& value, Machine& machine);
std::unique_ptr<Statement> MakeUseDrawable(ExprPtr id);
std::unique_ptr<Statement> MakeCloseDrawable(ExprPtr id);
std::unique_ptr<Statement> MakeSaveBitmap(ExprPtr file);

// The statements of drawing, windows, the text window and events that take a list of values.
enum class ScreenKeyword : uint8_t {
  kAt,
  kMove,
  kLineTo,
  kLineBy,
  kBox,
  kFill,
  kCls,
  kCircle,
  kEllipse,
  kInvert,
  kCopy,
  kGraphicsMode,
  kTextMode,
  kColor,
  kColorBackground,
  kFont,
  kStyle,
  kPrintBox,
  kBorder,
  kExtendedBorder,
  kSetWindow,
  kOrder,
  kVisible,  // one argument: ON (-1) or OFF (0)
  kUpdate,   // none: update now; one: ON (-1) or OFF (0)
  kTextAt,
  kTextCls,
  kTextScreen,
  kTextFont,
  kTextStyle,
  kPause,
  kPointerFilter,
};

struct ScreenStatementInfo {
  const char* name;
  ScreenKeyword id;
  std::vector<Type> arguments;  // each argument is converted to its type
  uint32_t counts;              // bit n set: n arguments may be given
  bool onOff = false;           // takes ON or OFF instead of values
  bool windows = false;         // a keyword of windows: the program uses the screen
};

// The screen statement of that name (case-insensitive), or null.
const ScreenStatementInfo* FindScreenStatement(std::string_view name);
// The upper-case names of every screen statement and built-in function, and of gPRINT, gPOLY and GETEVENT32.
const std::vector<std::string>& ScreenKeywordNames();
std::unique_ptr<Statement> MakeScreenStatement(ScreenKeyword id, std::vector<ExprPtr> arguments);
// gPRINT: the items as PRINT takes them, drawn at the current position.
std::unique_ptr<Statement> MakeGraphicsPrint(std::vector<PrintItem> items);
// gPOLY a%() and GETEVENT32 ev&(): the array in `slot`.
std::unique_ptr<Statement> MakePoly(int32_t slot);
std::unique_ptr<Statement> MakeGetEvent(int32_t slot);
// Whether a built-in function is one of windows (gCREATE, gRANK, gORIGINX, gORIGINY).
bool IsWindowBuiltin(Builtin id);

}  // namespace trailmark::oplrun
