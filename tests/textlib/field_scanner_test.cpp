/*
 * Checks FieldScanner mainly through a table in which each row is one operation on a fresh
 * scanner. RunOperation turns a row into a call and hands back the destination, and the table test
 * compares result, ok flag, destination and remaining text. The separate tests cover what one
 * operation cannot show: the flag across several reads, a chain of reads, and reading up to the
 * very end of a block.
 */
#include "textlib/field_scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <variant>

namespace trailmark {
namespace {

// The scanner calls a row can choose. kReadUnsigned and kReadSingle pick the uint32_t overload of
// ReadInt and the float overload of ReadFloat. Failure labels print the enumerator's number,
// counted from 0, so kReadInt shows as 9.
enum class Op {
  kAdvance,
  kSkipSpaces,
  kExpect,
  kExpectSeparator,
  kReadChar,
  kReadUntil,
  kReadField,
  kSkipUntil,
  kSkipField,
  kReadInt,
  kReadUnsigned,
  kReadFloat,
  kReadSingle,
};

// What a read left in its destination. Destinations start out as these sentinels, so "untouched" is visible.
constexpr int32_t kIntSentinel = 77;
constexpr uint32_t kUnsignedSentinel = 77;
// 7.5 is exact in float as well as in double, so the cast for the single-precision destination
// keeps its value.
constexpr double kFloatSentinel = 7.5;
constexpr char kCharSentinel = '#';
using Value = std::variant<std::monostate, int32_t, uint32_t, double, float, char, std::string>;

// One row: the scanner's input and separator, one operation, and the state expected after it.
// Operations without a destination have the empty alternative, written {}, as their value.
struct Case {
  const char* input;
  char separator;
  Op op;
  int32_t argument;  // Advance count, ReadInt maximum, or the Expect/ReadUntil/SkipUntil character
  Value value;       // the destination afterwards
  bool result;
  const char* rest;  // what remains afterwards
};

// Runs the row's operation once, stores its return value in `result` and returns the destination
// as it was left, even when the operation failed. The type of the local destination decides both
// the overload called and the alternative of the returned Value.
Value RunOperation(FieldScanner& scanner, const Case& c, bool& result) {
  // Has a meaning just for the operations that take a character; for the others it is computed and
  // not used.
  const char argumentChar = static_cast<char>(c.argument);
  switch (c.op) {
    case Op::kAdvance:
      result = scanner.Advance(c.argument);
      return {};
    case Op::kSkipSpaces:
      result = scanner.SkipSpaces();
      return {};
    case Op::kExpect:
      result = scanner.Expect(argumentChar);
      return {};
    case Op::kExpectSeparator:
      result = scanner.ExpectSeparator();
      return {};
    case Op::kReadChar: {
      char out = kCharSentinel;
      result = scanner.ReadChar(out);
      return out;
    }
    case Op::kReadUntil:
    case Op::kReadField: {
      // Starts with content, so that reading an empty field has to be seen replacing it.
      TextString out("previous content");
      result = c.op == Op::kReadUntil ? scanner.ReadUntil(argumentChar, out) : scanner.ReadField(out);
      return std::string(out.Ptr());
    }
    case Op::kSkipUntil:
      result = scanner.SkipUntil(argumentChar);
      return {};
    case Op::kSkipField:
      result = scanner.SkipField();
      return {};
    case Op::kReadInt: {
      int32_t out = kIntSentinel;
      result = scanner.ReadInt(out, c.argument);
      return out;
    }
    case Op::kReadUnsigned: {
      uint32_t out = kUnsignedSentinel;
      // The same name as for kReadInt; the unsigned destination selects the other overload.
      result = scanner.ReadInt(out, c.argument);
      return out;
    }
    case Op::kReadFloat: {
      double out = kFloatSentinel;
      result = scanner.ReadFloat(out);
      return out;
    }
    case Op::kReadSingle: {
      float out = static_cast<float>(kFloatSentinel);
      result = scanner.ReadFloat(out);
      return out;
    }
  }
  // Each enumerator returns inside the switch; this return is for the compiler and for values
  // outside the enumeration.
  return {};
}

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// The type of a literal picks the Value alternative, so 49, 23u, 2.5 and 0.1f are not
// interchangeable. A numeric maximum of 0 means no limit, while 2 on "4916" reads 49 and leaves
// "16". Failed numbers come in two kinds: with nothing but blanks the destination keeps its
// sentinel, while other text such as "+5" sets it to 0 and stays unread. Wrapping keeps the low 32
// bits: 4294967297 is 2^32 + 1 and reads as 1.
const Case kCases[] = {
    // Advance
    {"abcdef", ',', Op::kAdvance, 2, {}, true, "cdef"},
    {"abc", ',', Op::kAdvance, 3, {}, true, ""},
    {"abc", ',', Op::kAdvance, 4, {}, false, ""},  // a failed Advance moves to the end
    {"abc", ',', Op::kAdvance, -1, {}, false, "abc"},
    {"", ',', Op::kAdvance, 0, {}, true, ""},
    // Blanks are 0x20 only
    {"   \tx", ',', Op::kSkipSpaces, 0, {}, true, "\tx"},
    // Expect and ExpectSeparator
    {"  ;x", ';', Op::kExpectSeparator, 0, {}, true, "x"},
    {"  ab;", ';', Op::kExpectSeparator, 0, {}, false, "ab;"},  // the blanks stay consumed, the field does
                                                                // not
    {"", ';', Op::kExpectSeparator, 0, {}, false, ""},
    {"   ", ';', Op::kExpectSeparator, 0, {}, false, ""},
    {" *6A", ',', Op::kExpect, '*', {}, true, "6A"},
    {"$GP", ',', Op::kExpect, '*', {}, false, "$GP"},
    // ReadChar takes blanks too
    {" a", ',', Op::kReadChar, 0, ' ', true, "a"},
    {"N,", ',', Op::kReadChar, 0, 'N', true, ","},
    {"", ',', Op::kReadChar, 0, kCharSentinel, false, ""},
    // Fields
    {"", ';', Op::kReadField, 0, std::string(), true, ""},
    {"Pulkovo CZ;-108", ';', Op::kReadField, 0, std::string("Pulkovo CZ"), true, ";-108"},
    {";x", ';', Op::kReadField, 0, std::string(), true, ";x"},
    {" lead; ", ';', Op::kReadField, 0, std::string(" lead"), true, "; "},
    {"GPRMC,1*6A", ',', Op::kReadUntil, '*', std::string("GPRMC,1"), true, "*6A"},
    {"no star", ',', Op::kReadUntil, '*', std::string("no star"), true, ""},
    {"abc;d", ';', Op::kSkipField, 0, {}, true, ";d"},
    {"abc", ';', Op::kSkipField, 0, {}, true, ""},
    {"ab*cd", ',', Op::kSkipUntil, '*', {}, true, "*cd"},
    // ReadInt
    {"4916", ',', Op::kReadInt, 2, 49, true, "16"},
    {"-5", ',', Op::kReadInt, 2, -5, true, ""},
    {"-5", ',', Op::kReadInt, 1, 0, false, "-5"},  // the sign counts towards the maximum
    {"-", ',', Op::kReadInt, 0, 0, false, "-"},
    {"", ',', Op::kReadInt, 0, kIntSentinel, false, ""},
    {"   ", ',', Op::kReadInt, 0, kIntSentinel, false, ""},
    {"  42,x", ',', Op::kReadInt, 0, 42, true, ",x"},
    {"123", ',', Op::kReadInt, 10, 123, true, ""},  // a maximum beyond the end stops at the end
    {"12abc", ',', Op::kReadInt, 0, 12, true, "abc"},
    {"+5", ',', Op::kReadInt, 0, 0, false, "+5"},
    {"\t5", ',', Op::kReadInt, 0, 0, false, "\t5"},
    {"--5", ',', Op::kReadInt, 0, 0, false, "--5"},
    {"007", ',', Op::kReadInt, 0, 7, true, ""},
    // Beyond 32 bits the value wraps modulo 2^32
    {"2147483647", ',', Op::kReadInt, 0, kMax, true, ""},
    {"2147483648", ',', Op::kReadInt, 0, kMin, true, ""},
    {"-2147483648", ',', Op::kReadInt, 0, kMin, true, ""},
    {"4294967297", ',', Op::kReadInt, 0, 1, true, ""},
    {"-4294967297", ',', Op::kReadInt, 0, -1, true, ""},
    {"99999999999999999999", ',', Op::kReadInt, 0, 1661992959, true, ""},
    {"-1", ',', Op::kReadUnsigned, 0, 4294967295u, true, ""},
    {"4294967295", ',', Op::kReadUnsigned, 0, 4294967295u, true, ""},
    {"230394,", ',', Op::kReadUnsigned, 2, 23u, true, "0394,"},
    {"x", ',', Op::kReadUnsigned, 0, 0u, false, "x"},
    {"", ',', Op::kReadUnsigned, 0, kUnsignedSentinel, false, ""},
    // ReadFloat
    {"0.0048076", ';', Op::kReadFloat, 0, 0.0048076, true, ""},
    {"5.", ';', Op::kReadFloat, 0, 5.0, true, ""},
    {".5", ';', Op::kReadFloat, 0, 0.0, false, ".5"},
    {"-.5", ';', Op::kReadFloat, 0, 0.0, false, "-.5"},
    {"-", ';', Op::kReadFloat, 0, 0.0, false, "-"},
    {"-108;0", ';', Op::kReadFloat, 0, -108.0, true, ";0"},
    {"3,25", ';', Op::kReadFloat, 0, 3.25, true, ""},
    {"12,N", ',', Op::kReadFloat, 0, 12.0, true, "N"},  // ',' is a decimal point too
    {"12.5,N", ',', Op::kReadFloat, 0, 12.5, true, ",N"},
    {" 4807.038,N", ',', Op::kReadFloat, 0, 4807.038, true, ",N"},
    {"1e5", ',', Op::kReadFloat, 0, 1.0, true, "e5"},
    {"7.25.3", ',', Op::kReadFloat, 0, 7.25, true, ".3"},
    {"", ',', Op::kReadFloat, 0, kFloatSentinel, false, ""},
    {"  ", ',', Op::kReadFloat, 0, kFloatSentinel, false, ""},
    {"0.1", ',', Op::kReadSingle, 0, 0.1f, true, ""},
    {"-2.5x", ',', Op::kReadSingle, 0, -2.5f, true, "x"},
    {"", ',', Op::kReadSingle, 0, static_cast<float>(kFloatSentinel), false, ""},
};

// Compares two destinations by the type they hold. It returns nothing because ASSERT_EQ needs a
// void function to return from.
void ExpectValue(const Value& actual, const Value& expected, const std::string& label) {
  // The alternatives must agree first, as std::get below would throw on a different one. The
  // assertion ends this helper, not the test that called it.
  ASSERT_EQ(actual.index(), expected.index()) << label;
  if (const auto* real = std::get_if<double>(&expected)) {
    // Allows the few units in the last place by which a number built from decimal digits may
    // differ from the compiler's literal.
    EXPECT_DOUBLE_EQ(std::get<double>(actual), *real) << label;
  } else if (const auto* single = std::get_if<float>(&expected)) {
    EXPECT_FLOAT_EQ(std::get<float>(actual), *single) << label;
  } else {
    // Integers, characters and strings must match exactly; two empty values are equal.
    EXPECT_EQ(actual, expected) << label;
  }
}

// Runs each row twice, once per constructor, and checks all that an operation can change. The
// label names the row, since a failure inside the loop would otherwise not tell which one it was.
TEST(FieldScannerTest, EachOperationReadsAndConsumesAsStated) {
  for (const Case& c : kCases) {
    const std::string label = std::string("input \"") + c.input + "\", operation " +
                              std::to_string(static_cast<int>(c.op)) + ", argument " +
                              std::to_string(c.argument);
    // Both construction forms scan the same characters.
    const TextString text(c.input);
    FieldScanner fromText(text, c.separator);
    FieldScanner fromC(c.input, c.separator);
    for (FieldScanner* scanner : {&fromText, &fromC}) {
      bool result = false;
      const Value value = RunOperation(*scanner, c, result);
      EXPECT_EQ(result, c.result) << label;
      // The scanner is new, so its flag reflects this single operation and must equal the result.
      EXPECT_EQ(scanner->IsOk(), c.result) << label;
      ExpectValue(value, c.value, label);
      EXPECT_STREQ(scanner->Cursor(), c.rest) << label;
      // The remaining count must agree with the distance from the cursor to the terminating NUL.
      EXPECT_EQ(scanner->Remaining(), static_cast<int32_t>(std::strlen(c.rest))) << label;
    }
  }
}

// The flag records whether anything has failed so far, not whether the last read worked. A failed
// read still leaves the scanner usable, so later reads can succeed while the flag stays false.
TEST(FieldScannerTest, OkFlagStaysClearedAfterAFailure) {
  FieldScanner scanner("x;12", ';');
  int32_t number = 0;
  // "x" is no digit, so nothing is consumed and the ReadField below can still take it.
  EXPECT_FALSE(scanner.ReadInt(number));
  EXPECT_FALSE(scanner.IsOk());
  TextString field;
  EXPECT_TRUE(scanner.ReadField(field));
  EXPECT_TRUE(scanner.ExpectSeparator());
  EXPECT_TRUE(scanner.ReadInt(number));
  EXPECT_EQ(number, 12);
  EXPECT_FALSE(scanner.IsOk());

  FieldScanner failing("abc", ';');
  // Fail returns false, clears the flag and consumes nothing: all three characters remain.
  EXPECT_FALSE(failing.Fail());
  EXPECT_FALSE(failing.IsOk());
  EXPECT_EQ(failing.Remaining(), 3);
}

// An empty field is valid content, whereas a character or a number needs at least one character.
TEST(FieldScannerTest, EmptyTextFailsEveryReadButFields) {
  const TextString empty;
  FieldScanner scanner(empty, ',');
  char c = 0;
  int32_t i = 0;
  uint32_t u = 0;
  double d = 0;
  float f = 0;
  TextString field("old");
  // The field is read before the others because a failure would clear the flag for good, and the
  // check of IsOk after it would fail.
  EXPECT_TRUE(scanner.ReadField(field));
  EXPECT_STREQ(field.Ptr(), "");
  EXPECT_TRUE(scanner.IsOk());
  EXPECT_FALSE(scanner.ReadChar(c));
  EXPECT_FALSE(scanner.ReadInt(i));
  EXPECT_FALSE(scanner.ReadInt(u));
  EXPECT_FALSE(scanner.ReadFloat(d));
  EXPECT_FALSE(scanner.ReadFloat(f));
  EXPECT_FALSE(scanner.IsOk());
}

// A datum definition read the way the definition parsers chain their reads.
TEST(FieldScannerTest, ReadsADefinitionTextInOneChain) {
  const TextString definition("Pulkovo CZ;-108;0.0048076;23;-124;-84");
  FieldScanner scanner(definition, ';');
  TextString name;
  int32_t ellipsoid = 0, dx = 0, dy = 0, dz = 0;
  double flattening = 0;
  // The return values are dropped on purpose: the flag remembers a failure anywhere in the chain.
  scanner.ReadField(name);
  scanner.ExpectSeparator();
  scanner.ReadInt(ellipsoid);
  scanner.ExpectSeparator();
  scanner.ReadFloat(flattening);
  scanner.ExpectSeparator();
  scanner.ReadInt(dx);
  scanner.ExpectSeparator();
  scanner.ReadInt(dy);
  scanner.ExpectSeparator();
  scanner.ReadInt(dz);
  // This one check covers the eleven calls above.
  EXPECT_TRUE(scanner.IsOk());
  EXPECT_STREQ(name.Ptr(), "Pulkovo CZ");
  EXPECT_EQ(ellipsoid, -108);
  EXPECT_DOUBLE_EQ(flattening, 0.0048076);
  EXPECT_EQ(dx, 23);
  EXPECT_EQ(dy, -124);
  EXPECT_EQ(dz, -84);
  EXPECT_EQ(scanner.Remaining(), 0);
  // At the end of the text there is no separator left to take.
  EXPECT_FALSE(scanner.ExpectSeparator());
}

// Reads with a maximum beyond the end stop at the NUL of an exactly sized block, which the address sanitizer
// checks byte for byte.
TEST(FieldScannerTest, NeverReadsPastTheTerminatingNul) {
  // The inputs end at different points of a number or field: after a digit, a decimal comma, a
  // lone sign, blanks and letters.
  for (const char* input : {"12", "-7", "3.5", "4,", "-", "  ", "ab"}) {
    // The block holds the text and its NUL and no more, so "12" takes 3 bytes and a read of a
    // fourth is outside it.
    const std::size_t size = std::strlen(input) + 1;
    const auto block = std::make_unique<char[]>(size);
    std::memcpy(block.get(), input, size);
    int32_t i = 0;
    uint32_t u = 0;
    double d = 0;
    TextString field;
    // Each kind of read gets its own scanner, so that it starts at the beginning of the block.
    FieldScanner ints(block.get(), ',');
    ints.ReadInt(i, 1000);
    FieldScanner unsignedInts(block.get(), ',');
    // The largest maximum there is also tries out arithmetic that combines it with a position.
    unsignedInts.ReadInt(u, std::numeric_limits<int32_t>::max());
    FieldScanner floats(block.get(), ',');
    floats.ReadFloat(d);
    FieldScanner fields(block.get(), ',');
    fields.ReadField(field);
    // Looking for NUL itself must stop at the terminator and not search beyond it.
    fields.ReadUntil('\0', field);
    fields.SkipSpaces();
    fields.Advance(1000);
    // Advancing by 1000 fails but moves to the end, so nothing remains whatever the input was.
    EXPECT_EQ(fields.Remaining(), 0) << input;
  }
}

}  // namespace
}  // namespace trailmark
