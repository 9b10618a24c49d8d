/*
 * Evaluates a parsed program as a tree of expression and statement nodes, each run against a
 * Machine that holds the variable slots, graphics, files and library runtime. The Make functions
 * pick a node class by value type and operator, so those choices are made once, when the tree is
 * built. Running a statement pulls values up through Int, Real or Text, whichever matches the
 * node's type, and the operands must already have been converted to agree. Failures leave through
 * Fail with an error code, so a node returns only usable values. Built-in functions share one node
 * class driven by a table, while calls into extension libraries pass their arguments over the
 * runtime's stack.
 */
#include "host/oplrun/nodes.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "frame/leave.h"
#include "host/oplrun/format.h"
#include "host/oplrun/lexer.h"
#include "host/oplrun/machine.h"
#include "host/oplrun/opl_graphics.h"
#include "platform/graphics/bitmap.h"

namespace trailmark::oplrun {

// Unreachable through the parser: every node is asked only for its own type.
int32_t Expr::Int(Machine&) const {
  Fail(error::kArgument, "internal: integer asked of a non-integer");
}
double Expr::Real(Machine&) const {
  Fail(error::kArgument, "internal: float asked of a non-float");
}
void Expr::Text(Machine&, TextValue&) const {
  Fail(error::kArgument, "internal: text asked of a number");
}
// A float is tested as it stands, not rounded first, so 0.4 counts as true. Any other type goes
// through Int, which means a text node ends in the base Int and fails.
bool Expr::Truth(Machine& machine) const {
  if (type_ == Type::kFloat) return Real(machine) != 0.0;
  return Int(machine) != 0;
}

namespace {

// Width and height from a PNG file's header (the signature, then the IHDR chunk's two big-endian words), or
// nothing when the file has none; the decoder itself judges the rest.
std::optional<std::pair<uint32_t, uint32_t>> PngSize(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The 24 bytes cover the 8-byte signature, the chunk's 4-byte length, its 4-byte name at offset
  // 12, then width at 16 and height at 20. A file that cannot be opened or is shorter than this
  // fails the read and gives nothing.
  unsigned char header[24] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  if (std::memcmp(header, "\x89PNG\r\n\x1A\n", 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  // Each byte is widened to uint32_t before shifting, so a top byte of 0x80 or more does not shift
  // into a sign bit. The bytes 00 00 01 40 give 256 + 64 = 320.
  const auto word = [&](int at) {
    return (uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) | (uint32_t{header[at + 2]} << 8) |
           uint32_t{header[at + 3]};
  };
  return std::pair<uint32_t, uint32_t>{word(16), word(20)};
}

constexpr int32_t kWordMin = -32768;
constexpr int32_t kWordMax = 32767;
// The long limits are held as 64-bit values because they are compared with 64-bit intermediate
// results.
constexpr int64_t kLongMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kLongMax = std::numeric_limits<int32_t>::max();

// Callers compute in 64 bits and pass the result here, so an overflow is seen as a plain
// out-of-range number instead of having wrapped already. For a word, 32767 passes and 32768 fails;
// any other T gets the 32-bit range.
template <Type T>
int32_t CheckedInteger(int64_t value) {
  if constexpr (T == Type::kWord) {
    if (value < kWordMin || value > kWordMax) Fail(error::kOverflow);
  } else {
    if (value < kLongMin || value > kLongMax) Fail(error::kOverflow);
  }
  return static_cast<int32_t>(value);
}

// Separates the two ways a float result can be unusable: NaN means the operation had no answer for
// its arguments, infinity means the answer was too large. Nodes pass results through here so that
// neither value travels on into a variable or a comparison.
double CheckedReal(double value) {
  if (!std::isfinite(value)) Fail(std::isnan(value) ? error::kArgument : error::kOverflow);
  return value;
}

// Rounds to nearest (halves away from zero) for assignment to an integer variable.
template <Type T>
int32_t RoundToInteger(double value) {
  const double rounded = std::round(value);
  // Both ranges are exactly representable as doubles, so the comparison below is exact. The test
  // is made after rounding: for a word 32767.4 becomes 32767 and passes, while 32767.5 becomes
  // 32768 and fails.
  constexpr double low = T == Type::kWord ? kWordMin : static_cast<double>(kLongMin);
  constexpr double high = T == Type::kWord ? kWordMax : static_cast<double>(kLongMax);
  // Written as a negated "in range" test so that NaN, for which every comparison is false, also
  // fails here and never reaches the cast, which would be undefined for it.
  if (!(rounded >= low && rounded <= high)) Fail(error::kOverflow);
  return static_cast<int32_t>(rounded);
}

// Variables are raw bytes, so the loads copy with memcpy, which is valid at any alignment; casting
// the pointer to int16_t would not be. The value is in the host's own byte order, matching how the
// assignment nodes store it.
int16_t LoadWord(const std::byte* data) {
  int16_t value;
  std::memcpy(&value, data, 2);
  return value;
}
int32_t LoadLong(const std::byte* data) {
  int32_t value;
  std::memcpy(&value, data, 4);
  return value;
}
double LoadFloat(const std::byte* data) {
  double value;
  std::memcpy(&value, data, 8);
  return value;
}
// A text variable's length byte is trusted only up to the variable's maximum: a library may have written
// anything into the byte through an address.
void LoadText(const std::byte* data, int32_t maxLength, TextValue& out) {
  const int32_t stored = static_cast<uint8_t>(data[0]);
  out.length = static_cast<uint8_t>(stored < maxLength ? stored : maxLength);
  if (out.length != 0) std::memcpy(out.chars, data + 1, out.length);
}
// A text variable is one length byte followed by its characters. The length is checked before
// anything is written, so an assignment that is too long leaves the old text intact. Characters
// beyond the new length keep their former contents.
void StoreText(std::byte* data, int32_t maxLength, const TextValue& value) {
  if (value.length > maxLength) Fail(error::kStringTooLong);
  data[0] = static_cast<std::byte>(value.length);
  if (value.length != 0) std::memcpy(data + 1, value.chars, value.length);
}

// The element `index` (1-based) of the array in `slot`, after the index has been evaluated.
std::byte* ElementData(Machine& machine, int32_t slot, int32_t index) {
  const Slot& variable = machine.slots[slot];
  if (index < 1 || index > variable.elements) Fail(error::kArgument, "subscript out of range");
  // Subscripts start at 1, so element 3 of 8-byte floats lies (3 - 1) * 8 = 16 bytes in. Widening
  // to size_t first keeps the product out of 32-bit arithmetic.
  return variable.data + static_cast<std::size_t>(index - 1) * variable.elementSize;
}

// Gives the address a program or library sees for a variable, as opposed to ElementData, which
// gives the host pointer. A null index means the start of the variable itself.
uint32_t TargetAddress(Machine& machine, int32_t slot, const Expr* index) {
  if (index == nullptr) return machine.slots[slot].address;
  // The index runs before the slot is looked up, because an index expression may call a procedure
  // through the machine. No reference into machine.slots is held across that call.
  const int32_t element = index->Int(machine);
  const Slot& variable = machine.slots[slot];
  if (element < 1 || element > variable.elements) Fail(error::kArgument, "subscript out of range");
  return variable.address + static_cast<uint32_t>(element - 1) * variable.elementSize;
}

// ---- constants and conversions

class WordOrLongConstant final : public Expr {
 public:
  // One class serves both integer types, since values travel as int32_t either way. The caller
  // must pass a value that fits the given type; nothing is checked here.
  WordOrLongConstant(Type type, int32_t value) : Expr(type), value_(value) {}
  int32_t Int(Machine&) const override { return value_; }
  // Lets MakeConvert read the constant without a Machine, while the tree is still being built.
  int32_t Value() const noexcept { return value_; }

 private:
  int32_t value_;
};

class FloatConstant final : public Expr {
 public:
  explicit FloatConstant(double value) : Expr(Type::kFloat), value_(value) {}
  double Real(Machine&) const override { return value_; }

 private:
  double value_;
};

// Kept as its characters only (not a 255-character buffer): a program of many short texts stays small.
class TextConstant final : public Expr {
 public:
  explicit TextConstant(std::string_view value) : Expr(Type::kText), value_(value) {}
  void Text(Machine&, TextValue& out) const override { out.Assign(value_); }

 private:
  std::string value_;
};

// Changes only the declared type: a word already arrives as an int32_t, so widening needs no
// arithmetic and cannot fail.
class WordToLong final : public Expr {
 public:
  explicit WordToLong(ExprPtr value) : Expr(Type::kLong), value_(std::move(value)) {}
  int32_t Int(Machine& machine) const override { return value_->Int(machine); }

 private:
  ExprPtr value_;
};

class LongToWord final : public Expr {
 public:
  explicit LongToWord(ExprPtr value) : Expr(Type::kWord), value_(std::move(value)) {}
  // Narrowing fails instead of dropping the high bits: a long of 40000 raises an overflow and does
  // not become -25536.
  int32_t Int(Machine& machine) const override { return CheckedInteger<Type::kWord>(value_->Int(machine)); }

 private:
  ExprPtr value_;
};

// Exact for both integer types, because a double holds every 32-bit integer without rounding.
class IntegerToFloat final : public Expr {
 public:
  explicit IntegerToFloat(ExprPtr value) : Expr(Type::kFloat), value_(std::move(value)) {}
  double Real(Machine& machine) const override { return value_->Int(machine); }

 private:
  ExprPtr value_;
};

template <Type T>
class FloatToInteger final : public Expr {
 public:
  explicit FloatToInteger(ExprPtr value) : Expr(T), value_(std::move(value)) {}
  int32_t Int(Machine& machine) const override { return RoundToInteger<T>(value_->Real(machine)); }

 private:
  ExprPtr value_;
};

// ---- variables

template <Type T>
class ScalarVariable final : public Expr {
 public:
  // Keeps the slot's number and not its address, so each evaluation finds the variable through the
  // machine's slots as they are at that moment.
  explicit ScalarVariable(int32_t slot) : Expr(T), slot_(slot) {}
  // Meaningful only for the word and long instances. The float and text instances compile it too,
  // but are asked through Real and Text instead.
  int32_t Int(Machine& machine) const override {
    if constexpr (T == Type::kWord) return LoadWord(machine.slots[slot_].data);
    return LoadLong(machine.slots[slot_].data);
  }
  double Real(Machine& machine) const override { return LoadFloat(machine.slots[slot_].data); }
  void Text(Machine& machine, TextValue& out) const override {
    const Slot& variable = machine.slots[slot_];
    LoadText(variable.data, variable.maxLength, out);
  }

 private:
  int32_t slot_;
};

template <Type T>
class ArrayElement final : public Expr {
 public:
  ArrayElement(int32_t slot, ExprPtr index) : Expr(T), slot_(slot), index_(std::move(index)) {}
  int32_t Int(Machine& machine) const override {
    // The index is evaluated as an argument, before ElementData looks up the slot, so a procedure
    // called in the subscript has finished by the time the pointer is formed.
    const std::byte* data = ElementData(machine, slot_, index_->Int(machine));
    if constexpr (T == Type::kWord) return LoadWord(data);
    return LoadLong(data);
  }
  double Real(Machine& machine) const override {
    return LoadFloat(ElementData(machine, slot_, index_->Int(machine)));
  }
  void Text(Machine& machine, TextValue& out) const override {
    const std::byte* data = ElementData(machine, slot_, index_->Int(machine));
    // The limit belongs to the whole array and is read from its slot; each element carries only
    // its own length byte.
    LoadText(data, machine.slots[slot_].maxLength, out);
  }

 private:
  int32_t slot_;
  ExprPtr index_;
};

class AddressOf final : public Expr {
 public:
  AddressOf(int32_t slot, ExprPtr index) : Expr(Type::kLong), slot_(slot), index_(std::move(index)) {}
  int32_t Int(Machine& machine) const override {
    // The address keeps its 32 bits but is seen by the program as a signed long, so one at or
    // above 2^31 appears negative.
    return static_cast<int32_t>(TargetAddress(machine, slot_, index_.get()));
  }

 private:
  int32_t slot_;
  ExprPtr index_;
};

// ---- operators

template <Type T, BinaryOp Operation>
class IntegerBinary final : public Expr {
 public:
  // The comparison test relies on the enumerators from kEqual to kGreaterEqual being adjacent in
  // BinaryOp; inserting another operator between them would give it a word result.
  IntegerBinary(ExprPtr left, ExprPtr right)
      : Expr(Operation >= BinaryOp::kEqual && Operation <= BinaryOp::kGreaterEqual ? Type::kWord : T),
        left_(std::move(left)),
        right_(std::move(right)) {}

  int32_t Int(Machine& machine) const override {
    // Left runs before right, which matters when both have side effects such as procedure calls.
    // With 64-bit operands even the product of two longs, at most 2^62 in size, cannot overflow
    // before it is checked.
    const int64_t a = left_->Int(machine);
    const int64_t b = right_->Int(machine);
    switch (Operation) {
      case BinaryOp::kAdd:
        return CheckedInteger<T>(a + b);
      case BinaryOp::kSubtract:
        return CheckedInteger<T>(a - b);
      case BinaryOp::kMultiply:
        return CheckedInteger<T>(a * b);
      case BinaryOp::kDivide:
        if (b == 0) Fail(error::kDivideByZero);
        // The quotient truncates toward zero, so -7 / 2 gives -3. The check is still needed for
        // one case: the lowest value divided by -1, where the word -32768 would give 32768 and
        // fails.
        return CheckedInteger<T>(a / b);
      case BinaryOp::kPower:
        return Power(a, b);
      case BinaryOp::kEqual:
        // True is -1, all bits set, so that the bitwise AND, OR and NOT act as logical operators
        // on comparison results: NOT of -1 is 0.
        return a == b ? -1 : 0;
      case BinaryOp::kNotEqual:
        return a != b ? -1 : 0;
      case BinaryOp::kLess:
        return a < b ? -1 : 0;
      case BinaryOp::kGreater:
        return a > b ? -1 : 0;
      case BinaryOp::kLessEqual:
        return a <= b ? -1 : 0;
      case BinaryOp::kGreaterEqual:
        return a >= b ? -1 : 0;
      case BinaryOp::kAnd:
        // Bitwise, so two true numbers can give false: 5 AND 2 is 0. Operands within T cannot
        // produce a result outside it, hence no check.
        return static_cast<int32_t>(a & b);
      case BinaryOp::kOr:
        return static_cast<int32_t>(a | b);
    }
    return 0;
  }

  bool Truth(Machine& machine) const override { return Int(machine) != 0; }

 private:
  // Multiplies step by step and checks after each step, so the running result is always within T
  // and the next product fits 64 bits. For a word, 2 to the 14th gives 16384, and the 15th power
  // fails at 32768. A zero exponent skips the loop and gives 1, for base 0 as well.
  static int32_t Power(int64_t base, int64_t exponent) {
    if (exponent < 0) {
      // Truncated toward zero, as integer division is.
      if (base == 0) Fail(error::kDivideByZero);
      // The bases 1 and -1 are the only ones whose negative powers are whole numbers. Any other
      // base has a reciprocal below 1 in size, which truncates to 0: 2 to the -1 is 0.5, so 0.
      if (base == 1) return 1;
      if (base == -1) return (exponent & 1) != 0 ? -1 : 1;
      return 0;
    }
    int64_t result = 1;
    for (int64_t i = 0; i < exponent; ++i) {
      result *= base;
      CheckedInteger<T>(result);
      // Results 0 and 1 do not change with further factors of the bases that produce them, so the
      // loop can stop. Without this a huge exponent on base 0 or 1 would run its full count;
      // larger bases soon overflow and end that way.
      if (result == 0 || result == 1) break;
      // Only base -1 gets here, on the first pass, and the parity of the factors still to come
      // decides the sign. For exponent 5 four remain, giving -1; for exponent 4 three remain,
      // giving 1.
      if (result == -1) return (exponent - i - 1) % 2 == 0 ? -1 : 1;
    }
    return static_cast<int32_t>(result);
  }

  ExprPtr left_;
  ExprPtr right_;
};

// Arithmetic operators answer through Real and have type float; the comparisons and logical
// operators answer through Truth and have type word. Int is just Truth turned into -1 or 0.
template <BinaryOp Operation>
class FloatBinary final : public Expr {
 public:
  FloatBinary(ExprPtr left, ExprPtr right)
      : Expr(Operation >= BinaryOp::kEqual ? Type::kWord : Type::kFloat),
        left_(std::move(left)),
        right_(std::move(right)) {}

  double Real(Machine& machine) const override {
    const double a = left_->Real(machine);
    const double b = right_->Real(machine);
    switch (Operation) {
      case BinaryOp::kAdd:
        return CheckedReal(a + b);
      case BinaryOp::kSubtract:
        return CheckedReal(a - b);
      case BinaryOp::kMultiply:
        return CheckedReal(a * b);
      case BinaryOp::kDivide:
        // Tested before dividing so that a zero divisor reports its own error; otherwise 1 / 0
        // would surface as an overflow and 0 / 0 as a bad argument.
        if (b == 0.0) Fail(error::kDivideByZero);
        return CheckedReal(a / b);
      case BinaryOp::kPower:
        // Zero to a negative power is a division by zero and is reported as one. A negative base
        // with a fractional exponent gives NaN from pow, which CheckedReal reports as a bad
        // argument.
        if (a == 0.0 && b < 0.0) Fail(error::kDivideByZero);
        return CheckedReal(std::pow(a, b));
      default:
        return 0.0;
    }
  }

  int32_t Int(Machine& machine) const override { return Truth(machine) ? -1 : 0; }

  bool Truth(Machine& machine) const override {
    if constexpr (Operation < BinaryOp::kEqual) {
      return Real(machine) != 0.0;
    } else {
      const double a = left_->Real(machine);
      switch (Operation) {
        case BinaryOp::kAnd:
          // Logical on floats: non-zero is true.
          return a != 0.0 && right_->Real(machine) != 0.0;
        case BinaryOp::kOr: {
          const bool left = a != 0.0;
          // The right side stands first so that it is evaluated even when the left is already
          // true; in the other order the operator would skip it, along with any side effects or
          // errors it has.
          return right_->Real(machine) != 0.0 || left;
        }
        default:
          break;
      }
      const double b = right_->Real(machine);
      switch (Operation) {
        case BinaryOp::kEqual:
          return a == b;
        case BinaryOp::kNotEqual:
          return a != b;
        case BinaryOp::kLess:
          return a < b;
        case BinaryOp::kGreater:
          return a > b;
        case BinaryOp::kLessEqual:
          return a <= b;
        case BinaryOp::kGreaterEqual:
          return a >= b;
        default:
          return false;
      }
    }
  }

 private:
  ExprPtr left_;
  ExprPtr right_;
};

// Builds the left text directly in the caller's buffer and appends the right one, so only the
// right side needs a buffer of its own.
class TextJoin final : public Expr {
 public:
  TextJoin(ExprPtr left, ExprPtr right)
      : Expr(Type::kText), left_(std::move(left)), right_(std::move(right)) {}
  void Text(Machine& machine, TextValue& out) const override {
    left_->Text(machine, out);
    TextValue right;
    right_->Text(machine, right);
    // Both lengths are promoted to int before adding, so the sum is compared at its true size and
    // cannot wrap in the 8-bit length. The check must precede the copy, which would otherwise run
    // past the buffer.
    if (out.length + right.length > kMaxTextLength) Fail(error::kStringTooLong);
    std::memcpy(out.chars + out.length, right.chars, right.length);
    out.length = static_cast<uint8_t>(out.length + right.length);
  }

 private:
  ExprPtr left_;
  ExprPtr right_;
};

// Compares whole texts without regard to language or case. "Z" (90) sorts before "a" (97), and a
// text sorts before any longer one it begins, as "AB" before "ABC".
template <BinaryOp Operation>
class TextCompare final : public Expr {
 public:
  TextCompare(ExprPtr left, ExprPtr right)
      : Expr(Type::kWord), left_(std::move(left)), right_(std::move(right)) {}
  int32_t Int(Machine& machine) const override { return Truth(machine) ? -1 : 0; }
  bool Truth(Machine& machine) const override {
    TextValue a;
    TextValue b;
    left_->Text(machine, a);
    right_->Text(machine, b);
    // char_traits<char> compares as unsigned char: byte by byte.
    const int order = a.View().compare(b.View());
    switch (Operation) {
      case BinaryOp::kEqual:
        return order == 0;
      case BinaryOp::kNotEqual:
        return order != 0;
      case BinaryOp::kLess:
        return order < 0;
      case BinaryOp::kGreater:
        return order > 0;
      case BinaryOp::kLessEqual:
        return order <= 0;
      case BinaryOp::kGreaterEqual:
        return order >= 0;
      default:
        return false;
    }
  }

 private:
  ExprPtr left_;
  ExprPtr right_;
};

template <Type T>
class Negate final : public Expr {
 public:
  explicit Negate(ExprPtr value) : Expr(T), value_(std::move(value)) {}
  int32_t Int(Machine& machine) const override {
    // Widened first because negating the lowest long does not fit 32 bits. The check then reports
    // it: for a word, -(-32768) is 32768 and fails.
    return CheckedInteger<T>(-static_cast<int64_t>(value_->Int(machine)));
  }
  double Real(Machine& machine) const override { return -value_->Real(machine); }

 private:
  ExprPtr value_;
};

template <Type T>
class Not final : public Expr {
 public:
  // NOT of a float is a logical test and gives a word; NOT of an integer flips its bits and keeps
  // the type.
  explicit Not(ExprPtr value) : Expr(T == Type::kFloat ? Type::kWord : T), value_(std::move(value)) {}
  int32_t Int(Machine& machine) const override {
    if constexpr (T == Type::kFloat) return value_->Real(machine) == 0.0 ? -1 : 0;
    // Inverts truth only for 0 and -1. NOT 5 is -6, which is still true. Flipping the bits of a
    // value in word range stays in word range, so no check is needed.
    return ~value_->Int(machine);
  }

 private:
  ExprPtr value_;
};

// Turns an operator known only at run time into a template argument, so the node itself carries no
// operator field. Returns null for an operator that is not a comparison.
template <template <BinaryOp> class Node>
ExprPtr MakeComparison(BinaryOp op, ExprPtr left, ExprPtr right) {
  switch (op) {
    case BinaryOp::kEqual:
      return std::make_unique<Node<BinaryOp::kEqual>>(std::move(left), std::move(right));
    case BinaryOp::kNotEqual:
      return std::make_unique<Node<BinaryOp::kNotEqual>>(std::move(left), std::move(right));
    case BinaryOp::kLess:
      return std::make_unique<Node<BinaryOp::kLess>>(std::move(left), std::move(right));
    case BinaryOp::kGreater:
      return std::make_unique<Node<BinaryOp::kGreater>>(std::move(left), std::move(right));
    case BinaryOp::kLessEqual:
      return std::make_unique<Node<BinaryOp::kLessEqual>>(std::move(left), std::move(right));
    case BinaryOp::kGreaterEqual:
      return std::make_unique<Node<BinaryOp::kGreaterEqual>>(std::move(left), std::move(right));
    default:
      return nullptr;
  }
}

// Fix the integer type so that IntegerBinary takes an operator alone, the shape MakeArithmetic and
// MakeComparison expect and which FloatBinary has by itself.
template <BinaryOp Operation>
using WordBinary = IntegerBinary<Type::kWord, Operation>;
template <BinaryOp Operation>
using LongBinary = IntegerBinary<Type::kLong, Operation>;

template <template <BinaryOp> class Node>
ExprPtr MakeArithmetic(BinaryOp op, ExprPtr left, ExprPtr right) {
  switch (op) {
    case BinaryOp::kAdd:
      return std::make_unique<Node<BinaryOp::kAdd>>(std::move(left), std::move(right));
    case BinaryOp::kSubtract:
      return std::make_unique<Node<BinaryOp::kSubtract>>(std::move(left), std::move(right));
    case BinaryOp::kMultiply:
      return std::make_unique<Node<BinaryOp::kMultiply>>(std::move(left), std::move(right));
    case BinaryOp::kDivide:
      return std::make_unique<Node<BinaryOp::kDivide>>(std::move(left), std::move(right));
    case BinaryOp::kPower:
      return std::make_unique<Node<BinaryOp::kPower>>(std::move(left), std::move(right));
    case BinaryOp::kAnd:
      return std::make_unique<Node<BinaryOp::kAnd>>(std::move(left), std::move(right));
    case BinaryOp::kOr:
      return std::make_unique<Node<BinaryOp::kOr>>(std::move(left), std::move(right));
    default:
      // Everything but arithmetic, AND and OR goes on to the comparisons, which give null if the
      // operator is not theirs either.
      return MakeComparison<Node>(op, std::move(left), std::move(right));
  }
}

// ---- built-in functions

int32_t CheckedWidth(int32_t width) {
  // Negative widths are accepted as far as positive ones and handed to the formatting functions
  // with their sign.
  if (width < -kMaxTextLength || width > kMaxTextLength) Fail(error::kArgument);
  return width;
}

// For text made by the host, whose length is not bounded by the language: a result that is too
// long fails here and is not cut short.
void AssignChecked(TextValue& out, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(kMaxTextLength)) Fail(error::kStringTooLong);
  out.Assign(text);
}

// One class covers the built-in functions, with the id choosing the case. Arguments are read by
// position without checks, so the builder must supply the number and types given in the Builtins
// table.
class BuiltinCall final : public Expr {
 public:
  BuiltinCall(Builtin id, Type result, std::vector<ExprPtr> arguments)
      : Expr(result), id_(id), arguments_(std::move(arguments)) {}

  // Holds the cases whose result type in the table is word or long. An id of another type falls to
  // the default and yields 0, so a new function's case must sit in the method matching its
  // declared result.
  int32_t Int(Machine& machine) const override {
    switch (id_) {
      case Builtin::kLen: {
        TextValue text;
        arguments_[0]->Text(machine, text);
        return text.length;
      }
      case Builtin::kAsc: {
        TextValue text;
        arguments_[0]->Text(machine, text);
        // The cast to uint8_t gives codes 0 to 255 where char is signed: byte 0xE9 is 233, not
        // -23. An empty text gives 0.
        return text.length == 0 ? 0 : static_cast<uint8_t>(text.chars[0]);
      }
      case Builtin::kInt: {
        const double value = std::trunc(arguments_[0]->Real(machine));
        // Truncation comes before the range test, so 2147483647.9 becomes 2147483647 and passes.
        // As in RoundToInteger, the negated form makes NaN fail.
        if (!(value >= static_cast<double>(kLongMin) && value <= static_cast<double>(kLongMax))) {
          Fail(error::kOverflow);
        }
        return static_cast<int32_t>(value);
      }
      case Builtin::kIabs: {
        const int64_t value = arguments_[0]->Int(machine);
        // Negation is done in 64 bits, so the lowest long gives 2147483648 and is reported as an
        // overflow.
        return CheckedInteger<Type::kLong>(value < 0 ? -value : value);
      }
      case Builtin::kErr:
        return machine.lastError;
      case Builtin::kCreateBitmap: {
        const int32_t width = arguments_[0]->Int(machine);
        const int32_t height = arguments_[1]->Int(machine);
        const DisplayMode mode =
            arguments_.size() > 2 ? DisplayModeOf(arguments_[2]->Int(machine), "bitmaps") : DisplayMode::kColor16M;
        if (width > machine.MaxBitmapSide() || height > machine.MaxBitmapSide()) Fail(error::kArgument);
        // The memory budget is asked before the pixels are allocated. A side below 1 has no room
        // to ask for and goes straight on to Create.
        if (width >= 1 && height >= 1) machine.Bitmaps().CheckRoom(width, height);
        return MakeCurrent(machine, platform::Bitmap::Create(width, height, mode));
      }
      case Builtin::kLoadBitmap: {
        TextValue name;
        arguments_[0]->Text(machine, name);
        // The name is evaluated before the permission is looked at, so errors and side effects in
        // the argument come first. No path is resolved unless files are allowed.
        if (!machine.FilesAllowed()) Fail(error::kAccessDenied);
        std::filesystem::path file;
        if (const int32_t code = machine.Files().Resolve(name.View(), file); code != error::kNone) Fail(code);
        // The size the file declares is checked before the image is decoded: a side beyond the largest
        // bitmap is a corrupt file, as the decoder would find, and the pixels must fit the budget.
        if (const std::optional<std::pair<uint32_t, uint32_t>> size = PngSize(file)) {
          const uint32_t largest = static_cast<uint32_t>(platform::Bitmap::kMaxSide);
          if (size->first > largest || size->second > largest) Fail(error::kCorrupt);
          machine.Bitmaps().CheckRoom(size->first, size->second);
        }
        return MakeCurrent(machine, platform::Bitmap::LoadPng(file));
      }
      case Builtin::kWidth:
        return machine.Graphics().CurrentBitmap()->Width();
      case Builtin::kHeight:
        return machine.Graphics().CurrentBitmap()->Height();
      case Builtin::kCreateWindow: {
        // Arguments left out at the end keep the values set here, so a missing sixth one is 7. The
        // array has as many places as the table allows arguments, and a longer list would write
        // beyond it.
        int32_t values[6] = {0, 0, 0, 0, 0, 7};
        for (std::size_t i = 0; i < arguments_.size(); ++i) values[i] = arguments_[i]->Int(machine);
        return machine.Graphics().CreateWindow(values[0], values[1], values[2], values[3], values[4] != 0,
                                               values[5]);
      }
      case Builtin::kIdentity:
        // The bitmap returned is dropped. The call stands here for its own effect, and the
        // identity is read only if it returns normally.
        machine.Graphics().CurrentBitmap();
        return machine.Graphics().Current();
      case Builtin::kRank:
        return machine.Graphics().Rank();
      case Builtin::kX:
        return machine.Graphics().X();
      case Builtin::kY:
        return machine.Graphics().Y();
      case Builtin::kOriginX:
        return machine.Graphics().OriginX();
      case Builtin::kOriginY:
        return machine.Graphics().OriginY();
      case Builtin::kTextWidth: {
        TextValue text;
        arguments_[0]->Text(machine, text);
        return machine.Graphics().TextWidth(text.View());
      }
      case Builtin::kGet:
        // Key codes come back wider than the declared word result, so they are checked, not merely
        // cast.
        return CheckedInteger<Type::kWord>(machine.Graphics().Get());
      case Builtin::kKey:
        return CheckedInteger<Type::kWord>(machine.Graphics().Key());
      case Builtin::kKeyModifiers:
        return machine.Graphics().KeyModifiers();
      case Builtin::kTestEvent:
        return machine.Graphics().TestEvent() ? -1 : 0;
      default:
        return 0;
    }
  }

  double Real(Machine& machine) const override {
    switch (id_) {
      case Builtin::kVal: {
        TextValue text;
        arguments_[0]->Text(machine, text);
        const std::optional<double> value = ReadNumber(text.View());
        // Text that cannot be read as a number is an error, not 0. A number that reads as infinite
        // is then caught by CheckedReal.
        if (!value) Fail(error::kArgument, "VAL of a text that is no number");
        return CheckedReal(*value);
      }
      case Builtin::kIntf:
        // Truncates like INT but stays a float, so values beyond the range of a long do not fail:
        // INTF of 3000000000.5 gives 3000000000.
        return std::trunc(arguments_[0]->Real(machine));
      case Builtin::kFlt:
        return arguments_[0]->Int(machine);
      case Builtin::kAbs:
        return std::fabs(arguments_[0]->Real(machine));
      case Builtin::kSqr: {
        const double value = arguments_[0]->Real(machine);
        // The domain is tested first because sqrt would return NaN, and that must not get into the
        // program's values. The arcsine, arccosine and logarithm cases do the same.
        if (value < 0.0) Fail(error::kArgument);
        return std::sqrt(value);
      }
      case Builtin::kSin:
        return CheckedReal(std::sin(arguments_[0]->Real(machine)));
      case Builtin::kCos:
        return CheckedReal(std::cos(arguments_[0]->Real(machine)));
      case Builtin::kTan:
        return CheckedReal(std::tan(arguments_[0]->Real(machine)));
      case Builtin::kAtan:
        return std::atan(arguments_[0]->Real(machine));
      case Builtin::kAsin:
      case Builtin::kAcos: {
        const double value = arguments_[0]->Real(machine);
        if (value < -1.0 || value > 1.0) Fail(error::kArgument);
        return id_ == Builtin::kAsin ? std::asin(value) : std::acos(value);
      }
      case Builtin::kExp:
        // The exponential of a large argument becomes infinite, and CheckedReal turns that into an
        // overflow error; EXP of 1000 is such a case.
        return CheckedReal(std::exp(arguments_[0]->Real(machine)));
      case Builtin::kLn:
      case Builtin::kLog: {
        const double value = arguments_[0]->Real(machine);
        if (value <= 0.0) Fail(error::kArgument);
        return id_ == Builtin::kLn ? std::log(value) : std::log10(value);
      }
      case Builtin::kPi:
        return 3.14159265358979323846;
      default:
        return 0.0;
    }
  }

  void Text(Machine& machine, TextValue& out) const override {
    switch (id_) {
      case Builtin::kLeft:
      case Builtin::kRight: {
        // The source text is evaluated straight into the result buffer and then cut down in place,
        // so no second buffer is needed.
        arguments_[0]->Text(machine, out);
        const int32_t count = arguments_[1]->Int(machine);
        if (count < 0) Fail(error::kArgument);
        if (count < out.length) {
          // The ranges can overlap, so memmove is required. RIGHT$ of "HELLO" with 4 moves "ELLO"
          // down by one character. A count at or beyond the length skips this and returns the
          // whole text.
          if (id_ == Builtin::kRight) std::memmove(out.chars, out.chars + out.length - count, count);
          out.length = static_cast<uint8_t>(count);
        }
        return;
      }
      case Builtin::kMid: {
        arguments_[0]->Text(machine, out);
        const int32_t start = arguments_[1]->Int(machine);
        const int32_t count = arguments_[2]->Int(machine);
        if (start < 1 || count < 0) Fail(error::kArgument);
        // Starting beyond the end is allowed and gives an empty text; only a start below 1 or a
        // negative count is an error.
        if (start > out.length) {
          out.length = 0;
          return;
        }
        // The count is compared with what remains, instead of adding it to the start, which could
        // overflow. For "HELLO" with start 2 and count 3, 4 remain and "ELL" is taken; with start
        // 4 and count 10, 2 remain and "LO" is taken.
        const int32_t available = out.length - (start - 1);
        const int32_t taken = count < available ? count : available;
        std::memmove(out.chars, out.chars + start - 1, taken);
        out.length = static_cast<uint8_t>(taken);
        return;
      }
      case Builtin::kUpper:
      case Builtin::kLower:
        arguments_[0]->Text(machine, out);
        for (int i = 0; i < out.length; ++i) {
          char& c = out.chars[i];
          // Only the letters A to Z change. Accented characters and other bytes pass through as
          // they are, and the result does not depend on the host's locale.
          if (id_ == Builtin::kUpper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
          if (id_ == Builtin::kLower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return;
      case Builtin::kChr: {
        const int32_t code = arguments_[0]->Int(machine);
        if (code < 0 || code > 255) Fail(error::kArgument);
        out.length = 1;
        out.chars[0] = static_cast<char>(code);
        return;
      }
      case Builtin::kNum: {
        // The value is taken into a variable first so that the arguments run from left to right,
        // ahead of the width.
        const double value = arguments_[0]->Real(machine);
        AssignChecked(out, FormatNum(value, CheckedWidth(arguments_[1]->Int(machine))));
        return;
      }
      case Builtin::kFix: {
        const double value = arguments_[0]->Real(machine);
        const int32_t decimals = arguments_[1]->Int(machine);
        // The number of decimals is checked before the width is even evaluated, and before
        // FormatFix is given a count larger than a text could hold.
        if (decimals < 0 || decimals > kMaxTextLength) Fail(error::kArgument);
        AssignChecked(out, FormatFix(value, decimals, CheckedWidth(arguments_[2]->Int(machine))));
        return;
      }
      case Builtin::kGen: {
        const double value = arguments_[0]->Real(machine);
        AssignChecked(out, FormatGen(value, CheckedWidth(arguments_[1]->Int(machine))));
        return;
      }
      case Builtin::kHex: {
        char buffer[16];
        const int length =
            std::snprintf(buffer, sizeof buffer, "%X", static_cast<uint32_t>(arguments_[0]->Int(machine)));
        out.Assign(std::string_view(buffer, static_cast<std::size_t>(length)));
        return;
      }
      case Builtin::kErrText:
        AssignChecked(out, ErrorMessage(arguments_[0]->Int(machine)));
        return;
      case Builtin::kGetText:
      case Builtin::kKeyText: {
        // The key's character; a key without one (the arrows, Menu: codes above 255) gives "".
        const int32_t code = id_ == Builtin::kGetText ? machine.Graphics().Get() : machine.Graphics().Key();
        out.length = 0;
        if (code > 0 && code <= 255) {
          out.length = 1;
          out.chars[0] = static_cast<char>(code);
        }
        return;
      }
      default:
        out.length = 0;
        return;
    }
  }

 private:
  // Passes ownership to the graphics and returns the number AddBitmap gives, which is the value
  // the program receives from both bitmap functions.
  static int32_t MakeCurrent(Machine& machine, std::shared_ptr<platform::Bitmap> bitmap) {
    return machine.Graphics().AddBitmap(std::move(bitmap));
  }

  Builtin id_;
  std::vector<ExprPtr> arguments_;
};

// ---- extension procedure calls

class OpxCall final : public Expr {
 public:
  // The two vectors are parallel to the declared arguments: position i uses references[i] if that
  // argument is by reference and values[i] otherwise. Both must therefore be indexable at each
  // position that uses them, with values as long as the argument list.
  OpxCall(const OpxProcedure& procedure, std::vector<ExprPtr> values, std::vector<VariableRef> references)
      : Expr(procedure.result),
        procedure_(procedure),
        values_(std::move(values)),
        references_(std::move(references)) {}

  int32_t Int(Machine& machine) const override { return Call(machine).integer; }
  double Real(Machine& machine) const override { return Call(machine).real; }
  void Text(Machine& machine, TextValue& out) const override {
    // The entry is kept in a local so that its text outlives the copy into the result.
    const host::StackEntry result = Call(machine);
    AssignChecked(out, result.text);
  }

 private:
  // Pushes the arguments in declared order, runs the library procedure and checks the one entry it
  // gives back. The three typed methods share this and differ only in the field they read.
  host::StackEntry Call(Machine& machine) const {
    ExtensionBase& extension = machine.Extension(procedure_);
    host::HostRuntime& runtime = machine.Runtime();
    host::ArgumentStack& stack = runtime.Stack();
    // Marks where this call's arguments begin. An argument may itself contain a library call,
    // which then starts from a higher mark and, if it fails, removes only its own entries.
    const std::size_t from = stack.Depth();
    host::StackEntry result;
    try {
      for (std::size_t i = 0; i < values_.size(); ++i) {
        const OpxArgument& argument = procedure_.arguments[i];
        if (argument.byReference) {
          const VariableRef& reference = references_[i];
          // A reference travels as the address of the variable or element, so the library can
          // write to it. Its subscript is evaluated here, in turn with the other arguments.
          stack.PushReference(KindOf(argument.type),
                              TargetAddress(machine, reference.slot, reference.index.get()));
          continue;
        }
        const Expr& value = *values_[i];
        switch (argument.type) {
          case Type::kWord:
            // The cast loses nothing, because the expression in a word position must already be of
            // type word.
            stack.PushWord(static_cast<int16_t>(value.Int(machine)));
            break;
          case Type::kLong:
            stack.PushLong(value.Int(machine));
            break;
          case Type::kFloat:
            stack.PushFloat(value.Real(machine));
            break;
          case Type::kText: {
            TextValue text;
            value.Text(machine, text);
            stack.PushText(text.View());
            break;
          }
        }
      }
      // Comes after the last argument, since evaluating arguments can itself reach the graphics,
      // and directly before the library gets control.
      machine.Graphics().BeforeLibraryCall();
      try {
        result = runtime.Call(extension, procedure_.number, from);
      } catch (const Leave& leave) {
        // Only the bad-argument code is given a fuller message, built from what the runtime
        // recorded. Other leaves pass on with the code the library chose. Either way the error is
        // raised inside the outer try, so the stack is still cut back.
        if (leave.Code() != error::kArgument) throw;
        Fail(error::kArgument, DescribeFault(runtime.LastFault()));
      }
    } catch (...) {
      // Removes whatever this call had pushed when it failed, perhaps only some of its arguments.
      // Without it a program that traps the error would go on with stale entries on the stack.
      stack.TruncateTo(from);
      throw;
    }
    // The declaration is the program's word for what the library returns, so the entry is checked
    // against it. Otherwise Int, Real or Text would read a field the library never filled in.
    if (result.byReference || result.kind != KindOf(procedure_.result)) {
      Fail(error::kArgument, procedure_.name + " returned " + (result.byReference ? "a reference" : "a ") +
                                 (result.byReference ? "" : host::ValueKindName(result.kind)) +
                                 ", declared as " + TypeName(procedure_.result));
    }
    return result;
  }

  static std::string KindText(host::ValueKind kind, bool byReference) {
    const char* name = host::ValueKindName(kind);
    if (byReference)
      return std::string("a reference to ") + (kind == host::ValueKind::kWord ? "an " : "a ") + name;
    return std::string(kind == host::ValueKind::kWord ? "an " : "a ") + name;
  }

  // What the program can act on: the procedure, and what the host saw of the refusal.
  std::string DescribeFault(const host::ArgumentFault& fault) const {
    using Kind = host::ArgumentFault::Kind;
    static const char kMismatch[] = ": the declaration does not match the library";
    const std::string& name = procedure_.name;
    switch (fault.kind) {
      case Kind::kRange: {
        // Argument positions count from 1, and 0 means that none is known. When a memory block is
        // known, or no declared argument fits, the message describes the range; otherwise it names
        // the argument whose value was no variable's address.
        if (fault.block || fault.argument == 0 || fault.argument > procedure_.arguments.size()) {
          return name + ": " +
                 host::DescribeRange(fault.block ? &*fault.block : nullptr,
                                     static_cast<uint32_t>(fault.address), fault.count);
        }
        return name + ": " + procedure_.arguments[fault.argument - 1].name + " is " +
               std::to_string(fault.address) + ", not the address of a variable";
      }
      case Kind::kPop: {
        const std::size_t declared = procedure_.arguments.size();
        // The library asked for an entry that was not there, or one beyond the declared list, so
        // it expects more arguments than were declared. The failures below concern an entry that
        // was found but has the wrong kind.
        if (!fault.found || fault.argument == 0 || fault.argument > declared) {
          return name + ": the library takes more than the " + std::to_string(declared) + " argument" +
                 (declared == 1 ? "" : "s") + " declared" + kMismatch;
        }
        return name + ": argument " + std::to_string(fault.argument) + " (" +
               procedure_.arguments[fault.argument - 1].name + ") is passed as " +
               KindText(fault.foundKind, fault.foundReference) + ", the library takes " +
               KindText(fault.wanted, fault.wantedReference) + kMismatch;
      }
      // Every library call must end with exactly one result, and the count tells the reader
      // whether too few or too many were left.
      case Kind::kResults:
        return name + ": the library left " + std::to_string(fault.values) + " value" +
               (fault.values == 1 ? "" : "s") + " where its one result belongs" + kMismatch;
      case Kind::kNone:
        break;
    }
    return name + ": the library refused the arguments";
  }

  // Held by reference, so the procedure's declaration must outlive every call node built from it.
  const OpxProcedure& procedure_;
  std::vector<ExprPtr> values_;
  std::vector<VariableRef> references_;
};

// ---- statements

template <Type T>
class AssignVariable final : public Statement {
 public:
  AssignVariable(int32_t slot, ExprPtr value) : slot_(slot), value_(std::move(value)) {}
  void Exec(Machine& machine) const override {
    if constexpr (T == Type::kWord) {
      const int16_t value = static_cast<int16_t>(value_->Int(machine));
      std::memcpy(machine.slots[slot_].data, &value, 2);
    } else if constexpr (T == Type::kLong) {
      const int32_t value = value_->Int(machine);
      std::memcpy(machine.slots[slot_].data, &value, 4);
    } else if constexpr (T == Type::kFloat) {
      const double value = value_->Real(machine);
      std::memcpy(machine.slots[slot_].data, &value, 8);
    } else {
      TextValue value;
      value_->Text(machine, value);
      const Slot& variable = machine.slots[slot_];
      StoreText(variable.data, variable.maxLength, value);
    }
  }

 private:
  int32_t slot_;
  ExprPtr value_;
};

template <Type T>
class AssignElement final : public Statement {
 public:
  AssignElement(int32_t slot, ExprPtr index, ExprPtr value)
      : slot_(slot), index_(std::move(index)), value_(std::move(value)) {}
  void Exec(Machine& machine) const override {
    // The subscript runs first and the value second, but the range is checked only in ElementData,
    // after both. A bad subscript therefore fails with the value's side effects already done and
    // nothing stored.
    const int32_t index = index_->Int(machine);
    if constexpr (T == Type::kWord) {
      const int16_t value = static_cast<int16_t>(value_->Int(machine));
      std::memcpy(ElementData(machine, slot_, index), &value, 2);
    } else if constexpr (T == Type::kLong) {
      const int32_t value = value_->Int(machine);
      std::memcpy(ElementData(machine, slot_, index), &value, 4);
    } else if constexpr (T == Type::kFloat) {
      const double value = value_->Real(machine);
      std::memcpy(ElementData(machine, slot_, index), &value, 8);
    } else {
      TextValue value;
      value_->Text(machine, value);
      std::byte* data = ElementData(machine, slot_, index);
      StoreText(data, machine.slots[slot_].maxLength, value);
    }
  }

 private:
  int32_t slot_;
  ExprPtr index_;
  ExprPtr value_;
};

// Each item is printed before the next is evaluated, so whatever precedes a failing item has
// already been put out when the error is raised.
class Print final : public Statement {
 public:
  Print(std::vector<PrintItem> items, bool newline) : items_(std::move(items)), newline_(newline) {}
  void Exec(Machine& machine) const override {
    for (const PrintItem& item : items_) {
      const Expr& value = *item.value;
      switch (value.GetType()) {
        case Type::kWord:
        case Type::kLong: {
          // The longest long, -2147483648, takes 11 characters and the terminator, so the buffer
          // cannot be too short.
          char buffer[16];
          const int length = std::snprintf(buffer, sizeof buffer, "%d", value.Int(machine));
          machine.Print(std::string_view(buffer, static_cast<std::size_t>(length)));
          break;
        }
        case Type::kFloat:
          machine.Print(FormatGeneral(value.Real(machine)));
          break;
        case Type::kText: {
          TextValue text;
          value.Text(machine, text);
          machine.Print(text.View());
          break;
        }
      }
      if (item.spaceAfter) machine.Print(" ");
    }
    if (newline_) machine.Print("\n");
  }

 private:
  std::vector<PrintItem> items_;
  bool newline_;
};

class Evaluate final : public Statement {
 public:
  explicit Evaluate(ExprPtr value) : value_(std::move(value)) {}
  void Exec(Machine& machine) const override { EvaluateAndDiscard(*value_, machine); }

 private:
  ExprPtr value_;
};

class UseDrawable final : public Statement {
 public:
  explicit UseDrawable(ExprPtr id) : id_(std::move(id)) {}
  void Exec(Machine& machine) const override { machine.Graphics().Use(id_->Int(machine)); }

 private:
  ExprPtr id_;
};

class CloseDrawable final : public Statement {
 public:
  explicit CloseDrawable(ExprPtr id) : id_(std::move(id)) {}
  void Exec(Machine& machine) const override { machine.Graphics().Close(id_->Int(machine)); }

 private:
  ExprPtr id_;
};

class SaveBitmap final : public Statement {
 public:
  explicit SaveBitmap(ExprPtr file) : file_(std::move(file)) {}
  void Exec(Machine& machine) const override {
    TextValue name;
    file_->Text(machine, name);
    // The bitmap is fetched before the file checks, so an error from the current drawable is
    // reported ahead of a refused or unusable path. The shared pointer keeps the bitmap alive
    // while it is saved.
    const std::shared_ptr<platform::Bitmap> bitmap = machine.Graphics().CurrentBitmap();
    if (!machine.FilesAllowed()) Fail(error::kAccessDenied);
    std::filesystem::path file;
    if (const int32_t code = machine.Files().Resolve(name.View(), file); code != error::kNone) Fail(code);
    bitmap->SavePng(file);
  }

 private:
  ExprPtr file_;
};

// Each row ties a name to its id, result type and argument types. The result type decides which
// BuiltinCall method is asked, so a new row needs its case there. The closing 1 stands on the two
// functions whose last argument BuiltinCall can do without.
const std::vector<BuiltinInfo>& Builtins() {
  // Built once and never changed afterwards, because FindBuiltin hands out pointers to its rows.
  static const std::vector<BuiltinInfo> table = {
      {"LEN", Builtin::kLen, Type::kWord, {Type::kText}},
      {"LEFT$", Builtin::kLeft, Type::kText, {Type::kText, Type::kWord}},
      {"RIGHT$", Builtin::kRight, Type::kText, {Type::kText, Type::kWord}},
      {"MID$", Builtin::kMid, Type::kText, {Type::kText, Type::kWord, Type::kWord}},
      {"UPPER$", Builtin::kUpper, Type::kText, {Type::kText}},
      {"LOWER$", Builtin::kLower, Type::kText, {Type::kText}},
      {"CHR$", Builtin::kChr, Type::kText, {Type::kWord}},
      {"ASC", Builtin::kAsc, Type::kWord, {Type::kText}},
      {"VAL", Builtin::kVal, Type::kFloat, {Type::kText}},
      {"NUM$", Builtin::kNum, Type::kText, {Type::kFloat, Type::kWord}},
      {"FIX$", Builtin::kFix, Type::kText, {Type::kFloat, Type::kWord, Type::kWord}},
      {"GEN$", Builtin::kGen, Type::kText, {Type::kFloat, Type::kWord}},
      {"HEX$", Builtin::kHex, Type::kText, {Type::kLong}},
      {"INT", Builtin::kInt, Type::kLong, {Type::kFloat}},
      {"INTF", Builtin::kIntf, Type::kFloat, {Type::kFloat}},
      {"FLT", Builtin::kFlt, Type::kFloat, {Type::kLong}},
      {"ABS", Builtin::kAbs, Type::kFloat, {Type::kFloat}},
      {"IABS", Builtin::kIabs, Type::kLong, {Type::kLong}},
      {"SQR", Builtin::kSqr, Type::kFloat, {Type::kFloat}},
      {"SIN", Builtin::kSin, Type::kFloat, {Type::kFloat}},
      {"COS", Builtin::kCos, Type::kFloat, {Type::kFloat}},
      {"TAN", Builtin::kTan, Type::kFloat, {Type::kFloat}},
      {"ATAN", Builtin::kAtan, Type::kFloat, {Type::kFloat}},
      {"ASIN", Builtin::kAsin, Type::kFloat, {Type::kFloat}},
      {"ACOS", Builtin::kAcos, Type::kFloat, {Type::kFloat}},
      {"EXP", Builtin::kExp, Type::kFloat, {Type::kFloat}},
      {"LN", Builtin::kLn, Type::kFloat, {Type::kFloat}},
      {"LOG", Builtin::kLog, Type::kFloat, {Type::kFloat}},
      {"PI", Builtin::kPi, Type::kFloat, {}},
      // A long: the code of a library's leave need not fit 16 bits.
      {"ERR", Builtin::kErr, Type::kLong, {}},
      {"ERR$", Builtin::kErrText, Type::kText, {Type::kLong}},
      {"GCREATEBIT", Builtin::kCreateBitmap, Type::kWord, {Type::kWord, Type::kWord, Type::kWord}, 1},
      {"GLOADBIT", Builtin::kLoadBitmap, Type::kWord, {Type::kText}},
      {"GWIDTH", Builtin::kWidth, Type::kWord, {}},
      {"GHEIGHT", Builtin::kHeight, Type::kWord, {}},
      {"gCREATE",
       Builtin::kCreateWindow,
       Type::kWord,
       {Type::kWord, Type::kWord, Type::kWord, Type::kWord, Type::kWord, Type::kWord},
       1},
      {"gIDENTITY", Builtin::kIdentity, Type::kWord, {}},
      {"gRANK", Builtin::kRank, Type::kWord, {}},
      {"gX", Builtin::kX, Type::kWord, {}},
      {"gY", Builtin::kY, Type::kWord, {}},
      {"gORIGINX", Builtin::kOriginX, Type::kWord, {}},
      {"gORIGINY", Builtin::kOriginY, Type::kWord, {}},
      {"gTWIDTH", Builtin::kTextWidth, Type::kWord, {Type::kText}},
      {"GET", Builtin::kGet, Type::kWord, {}},
      {"GET$", Builtin::kGetText, Type::kText, {}},
      {"KEY", Builtin::kKey, Type::kWord, {}},
      {"KEY$", Builtin::kKeyText, Type::kText, {}},
      {"KMOD", Builtin::kKeyModifiers, Type::kWord, {}},
      {"TESTEVENT", Builtin::kTestEvent, Type::kWord, {}},
  };
  return table;
}

}  // namespace

const BuiltinInfo* FindBuiltin(std::string_view name) {
  // Names are put in upper case on both sides, so the mixed spelling in the table does not matter
  // and gCREATE is found as GCREATE. The map is filled on the first call and then only read.
  static const std::unordered_map<std::string, const BuiltinInfo*> kByName = [] {
    std::unordered_map<std::string, const BuiltinInfo*> map;
    for (const BuiltinInfo& info : Builtins()) map.emplace(UpperName(info.name), &info);
    return map;
  }();
  // Spares long identifiers the copy and the lookup. A built-in with a name of more than 16
  // characters would need this limit raised, or it would never be found.
  if (name.size() > 16) return nullptr;  // longer than every built-in's name
  const auto found = kByName.find(UpperName(name));
  return found == kByName.end() ? nullptr : found->second;
}

ExprPtr MakeWord(int32_t value) {
  return std::make_unique<WordOrLongConstant>(Type::kWord, value);
}
ExprPtr MakeLong(int32_t value) {
  return std::make_unique<WordOrLongConstant>(Type::kLong, value);
}
ExprPtr MakeFloat(double value) {
  return std::make_unique<FloatConstant>(value);
}
ExprPtr MakeText(std::string_view value) {
  return std::make_unique<TextConstant>(value);
}

// Wraps a numeric expression so that it yields the wanted type, and returns it untouched if it
// already does. Text is not handled, so callers must keep it out on both sides.
ExprPtr MakeConvert(ExprPtr value, Type to) {
  const Type from = value->GetType();
  if (from == to) return value;
  // A widening conversion of a constant cannot fail: the constant of the wider type takes its place.
  if (const auto* constant = dynamic_cast<const WordOrLongConstant*>(value.get())) {
    if (to == Type::kFloat) return MakeFloat(constant->Value());
    // Narrowing is not done here: a long constant of 40000 used as a word still gets a LongToWord
    // node, and its overflow is raised when the program reaches it, not while the tree is built.
    if (to == Type::kLong) return MakeLong(constant->Value());
  }
  if (to == Type::kFloat) return std::make_unique<IntegerToFloat>(std::move(value));
  if (from == Type::kWord && to == Type::kLong) return std::make_unique<WordToLong>(std::move(value));
  if (from == Type::kLong && to == Type::kWord) return std::make_unique<LongToWord>(std::move(value));
  // From here on the source can only be a float, as the integer sources have all been dealt with
  // above.
  if (to == Type::kWord) return std::make_unique<FloatToInteger<Type::kWord>>(std::move(value));
  return std::make_unique<FloatToInteger<Type::kLong>>(std::move(value));
}

ExprPtr MakeVariable(int32_t slot, Type type) {
  switch (type) {
    case Type::kWord:
      return std::make_unique<ScalarVariable<Type::kWord>>(slot);
    case Type::kLong:
      return std::make_unique<ScalarVariable<Type::kLong>>(slot);
    case Type::kFloat:
      return std::make_unique<ScalarVariable<Type::kFloat>>(slot);
    case Type::kText:
      return std::make_unique<ScalarVariable<Type::kText>>(slot);
  }
  return nullptr;
}

ExprPtr MakeElement(int32_t slot, Type type, ExprPtr index) {
  switch (type) {
    case Type::kWord:
      return std::make_unique<ArrayElement<Type::kWord>>(slot, std::move(index));
    case Type::kLong:
      return std::make_unique<ArrayElement<Type::kLong>>(slot, std::move(index));
    case Type::kFloat:
      return std::make_unique<ArrayElement<Type::kFloat>>(slot, std::move(index));
    case Type::kText:
      return std::make_unique<ArrayElement<Type::kText>>(slot, std::move(index));
  }
  return nullptr;
}

// A null index is allowed and asks for the address of the variable itself.
ExprPtr MakeAddress(int32_t slot, ExprPtr index) {
  return std::make_unique<AddressOf>(slot, std::move(index));
}

// Chooses by the left operand alone, so both sides must have been converted to one type
// beforehand. A float node with an integer on its right would fail as soon as it asked that side
// for Real.
ExprPtr MakeBinary(BinaryOp op, ExprPtr left, ExprPtr right) {
  switch (left->GetType()) {
    case Type::kWord:
      return MakeArithmetic<WordBinary>(op, std::move(left), std::move(right));
    case Type::kLong:
      return MakeArithmetic<LongBinary>(op, std::move(left), std::move(right));
    case Type::kFloat:
      return MakeArithmetic<FloatBinary>(op, std::move(left), std::move(right));
    case Type::kText:
      if (op == BinaryOp::kAdd) return std::make_unique<TextJoin>(std::move(left), std::move(right));
      // Texts can be joined and compared but nothing else, so any other operator returns null and
      // the caller has to be ready for that.
      return MakeComparison<TextCompare>(op, std::move(left), std::move(right));
  }
  return nullptr;
}

ExprPtr MakeNegate(ExprPtr value) {
  switch (value->GetType()) {
    case Type::kWord:
      return std::make_unique<Negate<Type::kWord>>(std::move(value));
    case Type::kLong:
      return std::make_unique<Negate<Type::kLong>>(std::move(value));
    default:
      return std::make_unique<Negate<Type::kFloat>>(std::move(value));
  }
}

ExprPtr MakeNot(ExprPtr value) {
  switch (value->GetType()) {
    case Type::kWord:
      return std::make_unique<Not<Type::kWord>>(std::move(value));
    case Type::kLong:
      return std::make_unique<Not<Type::kLong>>(std::move(value));
    default:
      return std::make_unique<Not<Type::kFloat>>(std::move(value));
  }
}

ExprPtr MakeBuiltin(Builtin id, Type result, std::vector<ExprPtr> arguments) {
  return std::make_unique<BuiltinCall>(id, result, std::move(arguments));
}

ExprPtr MakeOpxCall(const OpxProcedure& procedure, std::vector<ExprPtr> values,
                    std::vector<VariableRef> references) {
  return std::make_unique<OpxCall>(procedure, std::move(values), std::move(references));
}

void OplCallExpr::Call(Machine& machine, Value& result) const {
  // A missing procedure is an error only when the call is reached, so a program with an unresolved
  // name runs normally until then. The hint is added to the message when there is one.
  if (target_ == nullptr) {
    Fail(error::kNotFound, "no procedure " + *name_ + (hint_ != nullptr ? " (" + *hint_ + ")" : ""));
  }
  machine.Invoke(*target_, arguments_, result);
}

int32_t OplCallExpr::Int(Machine& machine) const {
  // A fresh Value for each call keeps nested and recursive calls apart. The caller picks the field
  // that matches the procedure's type.
  Value result;
  Call(machine, result);
  return result.integer;
}

double OplCallExpr::Real(Machine& machine) const {
  Value result;
  Call(machine, result);
  return result.real;
}

void OplCallExpr::Text(Machine& machine, TextValue& out) const {
  Value result;
  Call(machine, result);
  out = result.text;
}

// A null index selects the scalar node, any other the element node. The value must already have
// the target's type, because it is asked through that type's method.
std::unique_ptr<Statement> MakeAssign(VariableRef target, ExprPtr value) {
  if (target.index == nullptr) {
    switch (target.type) {
      case Type::kWord:
        return std::make_unique<AssignVariable<Type::kWord>>(target.slot, std::move(value));
      case Type::kLong:
        return std::make_unique<AssignVariable<Type::kLong>>(target.slot, std::move(value));
      case Type::kFloat:
        return std::make_unique<AssignVariable<Type::kFloat>>(target.slot, std::move(value));
      case Type::kText:
        return std::make_unique<AssignVariable<Type::kText>>(target.slot, std::move(value));
    }
  }
  switch (target.type) {
    case Type::kWord:
      return std::make_unique<AssignElement<Type::kWord>>(target.slot, std::move(target.index),
                                                          std::move(value));
    case Type::kLong:
      return std::make_unique<AssignElement<Type::kLong>>(target.slot, std::move(target.index),
                                                          std::move(value));
    case Type::kFloat:
      return std::make_unique<AssignElement<Type::kFloat>>(target.slot, std::move(target.index),
                                                           std::move(value));
    case Type::kText:
      return std::make_unique<AssignElement<Type::kText>>(target.slot, std::move(target.index),
                                                          std::move(value));
  }
  return nullptr;
}

std::unique_ptr<Statement> MakePrint(std::vector<PrintItem> items, bool newline) {
  // Print nodes last as long as the program's tree, so the spare capacity left from collecting the
  // items is given back.
  items.shrink_to_fit();
  return std::make_unique<Print>(std::move(items), newline);
}
// Runs an expression for its side effects. It has to go through the method of the node's own type,
// because the others may fail, and a text still needs a buffer to be written into. Errors raised
// on the way are not swallowed.
void EvaluateAndDiscard(const Expr& value, Machine& machine) {
  switch (value.GetType()) {
    case Type::kWord:
    case Type::kLong:
      value.Int(machine);
      break;
    case Type::kFloat:
      value.Real(machine);
      break;
    case Type::kText: {
      TextValue ignored;
      value.Text(machine, ignored);
      break;
    }
  }
}

std::unique_ptr<Statement> MakeEvaluate(ExprPtr value) {
  return std::make_unique<Evaluate>(std::move(value));
}
std::unique_ptr<Statement> MakeUseDrawable(ExprPtr id) {
  return std::make_unique<UseDrawable>(std::move(id));
}
std::unique_ptr<Statement> MakeCloseDrawable(ExprPtr id) {
  return std::make_unique<CloseDrawable>(std::move(id));
}
std::unique_ptr<Statement> MakeSaveBitmap(ExprPtr file) {
  return std::make_unique<SaveBitmap>(std::move(file));
}

}  // namespace trailmark::oplrun
