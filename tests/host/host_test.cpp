// The host core: OPL memory, the typed argument stack, the runtime operations and the loader, exercised
// through the test-only extension library.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "host/core/host_session.h"
#include "platform/graphics/bitmap.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/leave_code.h"
#include "tests/testkit/testkit_library.h"

namespace trailmark::host {
namespace {

using Testkit = ProcedureId<testkit::TestkitLibrary>;
// Exercises the host from the program's side: values and references are pushed on a session's
// typed stack, a procedure of the test library pops them, and one result comes back. When a call
// is refused, the runtime drops what belonged to that call and keeps an ArgumentFault saying what
// went wrong, which the tests read right after the leave. Memory, bitmap budget and library lookup
// are also tested without a session, on objects built by hand with small limits. The ids below
// name the test library's procedures for those calls.
constexpr Testkit kTkAddWords{"TkAddWords%"}, kTkAddLongs{"TkAddLongs&"}, kTkMulAdd{"TkMulAdd"},
    kTkConcat{"TkConcat$"}, kTkLength{"TkLength%"}, kTkStoreRefs{"TkStoreRefs"}, kTkWriteText{"TkWriteText"},
    kTkReadLong{"TkReadLong&"}, kTkFillLongs{"TkFillLongs"}, kTkInfo{"TkInfo"},
    kTkBitmapSize{"TkBitmapSize&"};

using trailmark::testing::LeaveCode;

class HostTest : public ::testing::Test {
 protected:
  // Each test has its own session. A library has one owner on a thread, so this session has to end
  // with its test before the next one can use the test library.
  HostSession session_{{TRAILMARK_TEST_OPX_DIR}};
};

TEST_F(HostTest, ValuesOfEveryKindCrossTheStack) {
  // 30000 + 2767 = 32767 is the largest word. The next pair adds up to 32768, which must leave
  // with an overflow instead of wrapping to a negative word.
  session_.Push(int16_t{30000}).Push(int16_t{2767});
  EXPECT_EQ(session_.Call(kTkAddWords).integer, 32767);
  session_.Push(int16_t{30000}).Push(int16_t{2768});
  EXPECT_EQ(LeaveCode([&] { session_.Call(kTkAddWords); }), error::kOverflow);

  session_.Push(int32_t{2000000000}).Push(int32_t{147483647});
  StackEntry sum = session_.Call(kTkAddLongs);
  EXPECT_EQ(sum.kind, ValueKind::kLong);
  EXPECT_EQ(sum.integer, 2147483647);

  session_.Push(1.5).Push(2.0).Push(0.25).Push(-4.0);
  // 1.5 * 2.0 + 0.25 * -4.0 = 3.0 - 1.0 = 2.0; with four different values, arguments popped in the
  // wrong order would show.
  EXPECT_DOUBLE_EQ(session_.Call(kTkMulAdd).real, 2.0);

  session_.Push(std::string_view("Trail")).Push(std::string_view("mark"));
  StackEntry joined = session_.Call(kTkConcat);
  EXPECT_EQ(joined.kind, ValueKind::kText);
  EXPECT_EQ(joined.text, "Trailmark");

  session_.Push(std::string(200, 'a')).Push(std::string(56, 'b'));
  // 200 + 56 = 256 characters, one more than a text may have. Both pushes are fine and the joined
  // result is refused; on the next line a 256-character text is refused by the push itself.
  EXPECT_EQ(LeaveCode([&] { session_.Call(kTkConcat); }), error::kStringTooLong);
  EXPECT_EQ(LeaveCode([&] { session_.Push(std::string(256, 'x')); }), error::kStringTooLong);
  session_.Stack().Clear();

  session_.Push(std::string_view(""));
  EXPECT_EQ(session_.Call(kTkLength).integer, 0);
}

// Each refusal is also noted for the interpreter's message: which argument (1 for the first pushed), what
// the library asked for and what was there.
TEST_F(HostTest, PoppingTheWrongKindIsAnErrorNotAReinterpretation) {
  using Kind = ArgumentFault::Kind;
  // One refusal and the fault it must leave. `found` is false when the stack ran out before the
  // procedure had its arguments, and `foundKind` is then not compared.
  struct Case {
    const char* what;
    std::function<void(HostSession&)> push;
    Testkit procedure;
    Kind fault;
    std::size_t argument;
    bool found;
    ValueKind foundKind;
  };
  // Both variables hold 5 so that the end of the test can show that no refused call stored
  // anything.
  const uint32_t word = session_.DeclareWord(5);
  const uint32_t number = session_.DeclareLong(5);
  // Arguments are popped from the last pushed to the first, so the wrong value at the top is met
  // at once: in the first row the word 2 is argument 2, and the long below it is not reached.
  const Case cases[] = {
      {"word where a long is expected", [](HostSession& s) { s.Push(int32_t{1}).Push(int16_t{2}); },
       kTkAddLongs, Kind::kPop, 2, true, ValueKind::kWord},
      {"float where a word is expected", [](HostSession& s) { s.Push(int16_t{1}).Push(2.0); }, kTkAddWords,
       Kind::kPop, 2, true, ValueKind::kFloat},
      {"text where a float is expected",
       [](HostSession& s) { s.Push(1.0).Push(1.0).Push(1.0).Push(std::string_view("1")); }, kTkMulAdd,
       Kind::kPop, 4, true, ValueKind::kText},
      {"too few arguments", [](HostSession& s) { s.Push(int16_t{1}); }, kTkAddWords, Kind::kPop, 0, false,
       ValueKind::kFloat},
      {"value where a reference is expected",
       [&](HostSession& s) { s.PushRef(ValueKind::kWord, word).PushRef(ValueKind::kLong, number).Push(1.0); },
       kTkStoreRefs, Kind::kPop, 3, true, ValueKind::kFloat},
      // A reference says the kind of its variable; the variable is only 4 bytes where 8 are taken.
      {"reference of the wrong kind",
       [&](HostSession& s) {
         s.PushRef(ValueKind::kWord, word).PushRef(ValueKind::kWord, word).PushRef(ValueKind::kFloat, number);
       },
       kTkStoreRefs, Kind::kRange, 0, false, ValueKind::kFloat},
  };
  for (const Case& c : cases) {
    c.push(session_);
    EXPECT_EQ(LeaveCode([&] { session_.Call(c.procedure); }), error::kArgument) << c.what;
    // A refusal has to empty the stack, otherwise the arguments of one row would be popped by the
    // next.
    EXPECT_EQ(session_.Stack().Depth(), 0u) << c.what;
    const ArgumentFault& fault = session_.Runtime().LastFault();
    EXPECT_EQ(fault.kind, c.fault) << c.what;
    if (c.fault != Kind::kPop) continue;
    EXPECT_EQ(fault.argument, c.argument) << c.what;
    EXPECT_EQ(fault.found, c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(fault.foundKind, c.foundKind) << c.what;
    }
  }
  // Two rows passed a valid reference to the word variable along with a bad argument. It still
  // holds 5, so the procedure takes all its references before it stores through them.
  EXPECT_EQ(session_.Word(word), 5);
  EXPECT_EQ(session_.Long(number), 5);
}

TEST_F(HostTest, ByReferenceArgumentsWriteTheCallersVariables) {
  const uint32_t w = session_.DeclareWord(-1);
  const uint32_t l = session_.DeclareLong(0x40000000);
  const uint32_t f = session_.DeclareFloat(3.0);
  session_.PushRef(ValueKind::kWord, w).PushRef(ValueKind::kLong, l).PushRef(ValueKind::kFloat, f);
  EXPECT_EQ(session_.Call(kTkStoreRefs).real, 0.0);
  EXPECT_EQ(session_.Word(w), 0);
  // The long goes from 0x40000000 to 0x80000000, the most negative value, so all 32 bits have to
  // survive the way through the reference. The other results, -1 to 0 and 3.0 to 1.5, likewise
  // depend on what the variables held before.
  EXPECT_EQ(session_.Long(l), static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(session_.Float(f), 1.5);
}

// Guard variables on both sides of the target show that nothing beyond it changes.
class MapAddressTest : public HostTest {
 protected:
  void SetUp() override {
    // Declaration order matters here: variables are laid out one after the other, so the two
    // guards enclose the text and the array only while they are declared first and last.
    before_ = session_.DeclareLong(0x11111111);
    text_ = session_.DeclareText(10, "old");
    longs_ = session_.DeclareArray(ValueKind::kLong, 4);
    after_ = session_.DeclareLong(0x22222222);
  }
  void ExpectGuardsIntact() {
    EXPECT_EQ(session_.Long(before_), 0x11111111);
    EXPECT_EQ(session_.Long(after_), 0x22222222);
  }
  uint32_t before_ = 0, text_ = 0, longs_ = 0, after_ = 0;
};

TEST_F(MapAddressTest, TextFitsOnlyAVariableDeclaredLargeEnough) {
  // The third argument is the capacity the procedure is told. A text needs a length byte before
  // its characters, so capacity 10 takes 11 bytes, exactly what the variable has.
  session_.Push(static_cast<int32_t>(text_)).Push(std::string_view("0123456789")).Push(int16_t{10});
  session_.Call(kTkWriteText);
  EXPECT_EQ(session_.Text(text_), "0123456789");

  // Capacity 11 needs 12 bytes: one more than the variable has.
  session_.Push(static_cast<int32_t>(text_)).Push(std::string_view("abc")).Push(int16_t{11});
  EXPECT_EQ(LeaveCode([&] { session_.Call(kTkWriteText); }), error::kArgument);
  EXPECT_EQ(session_.Text(text_), "0123456789");
  ExpectGuardsIntact();

  // A longer text is cut to the capacity.
  session_.Push(static_cast<int32_t>(text_)).Push(std::string_view("abcdefghijkl")).Push(int16_t{4});
  session_.Call(kTkWriteText);
  EXPECT_EQ(session_.Text(text_), "abcd");
}

TEST_F(MapAddressTest, RangesMustLieInsideOneVariable) {
  struct Case {
    const char* what;
    // Wider than an OPL address, so that positions before the array and negative ones can be
    // written as plain arithmetic; the push narrows them to 32 bits.
    int64_t address;
    int16_t count;
    bool accepted;
  };
  const int64_t longs = longs_;
  // The array has 4 longs, 16 bytes. Offset 12 with one element ends at 16 and fits; offset 8 with
  // three elements would end at 20 and is refused although it starts inside.
  const Case cases[] = {
      {"the whole array", longs, 4, true},
      {"the last element", longs + 12, 1, true},
      {"one element past the end", longs, 5, false},
      {"from the middle across the end", longs + 8, 3, false},
      {"from before the array", longs - 4, 2, false},
      {"address zero", 0, 1, false},
      {"far above every variable", 0x7FFFFFF0, 1, false},
      {"negative address", -4, 1, false},
  };
  for (const Case& c : cases) {
    session_.Push(static_cast<int32_t>(c.address)).Push(c.count).Push(int32_t{-7});
    const int32_t code = LeaveCode([&] { session_.Call(kTkFillLongs); });
    EXPECT_EQ(code, c.accepted ? 0 : error::kArgument) << c.what;
    ExpectGuardsIntact();
    if (c.accepted) continue;
    // The refusal is noted with the range, the variable the address lies in, and the argument that held it.
    const ArgumentFault& fault = session_.Runtime().LastFault();
    EXPECT_EQ(fault.kind, ArgumentFault::Kind::kRange) << c.what;
    EXPECT_EQ(fault.address, static_cast<int32_t>(c.address)) << c.what;
    // The fault counts bytes while the procedure was given elements, hence the factor of 4.
    EXPECT_EQ(fault.count, c.count * 4) << c.what;
    EXPECT_EQ(fault.argument, 1u) << c.what;
    // The fault names a variable when the address lies in one, as it does for a range that starts
    // in the array and runs over its end. For address zero there is none to name.
    EXPECT_EQ(fault.block.has_value(), session_.Memory().Find(static_cast<uint32_t>(c.address)) != nullptr)
        << c.what;
  }
  session_.Push(static_cast<int32_t>(longs_ + 12));
  // Offset 12 is the last element. It holds the -7 that the accepted fills wrote.
  EXPECT_EQ(session_.Call(kTkReadLong).integer, -7);
}

// A refused range is told in the program's words: the variable as ADDR would name it, and what it holds
// against what was needed, in characters, elements or bytes.
TEST(OplMemoryTest, DescribesARefusedRangeByTheVariableItPointsInto) {
  OplMemory memory(1 << 20);
  const uint32_t name = memory.Allocate(ValueKind::kText, 1, 10, {"name$"});
  // Three elements of capacity 5 take 6 bytes each with their length byte, so element 3 starts at
  // offset 2 * 6 = 12.
  const uint32_t names = memory.Allocate(ValueKind::kText, 3, 5, {"names$", true});
  const uint32_t longs = memory.Allocate(ValueKind::kLong, 4, 0, {"ls&", true});
  const uint32_t word = memory.Allocate(ValueKind::kWord, 1, 0, {"w%"});
  const uint32_t unnamed = memory.Allocate(ValueKind::kFloat);
  struct Case {
    uint32_t address;
    int32_t count;
    std::string expected;
  };
  // The unit follows the range. 15 bytes for a text are a length byte and 14 characters. From the
  // second long 12 bytes remain, so 16 bytes read as 3 longs against 4, but 18 is no multiple of 4
  // and is told in bytes. Offset 14 lies 2 bytes into the fourth long, which gives "+2" and 2
  // bytes left. Addresses outside the variables are printed as signed numbers, so 0xFFFFFFFC
  // appears as -4.
  const Case cases[] = {
      {name, 15, "ADDR(name$) holds 10 characters, 14 needed"},
      {names + 2 * 6, 8, "ADDR(names$(3)) holds 5 characters, 7 needed"},
      {longs + 4, 16, "ADDR(ls&(2)) holds 3 longs, 4 needed"},
      {longs, 18, "ADDR(ls&(1)) holds 16 bytes, 18 needed"},
      {longs + 14, 4, "ADDR(ls&(4))+2 holds 2 bytes, 4 needed"},
      {word, 4, "ADDR(w%) holds 2 bytes, 4 needed"},
      {word, -1, "ADDR(w%) cannot hold -1 bytes"},
      {unnamed, 16, "address " + std::to_string(unnamed) + " holds 8 bytes, 16 needed"},
      {0, 1, "address 0 is not the address of a variable"},
      {word + 2, 1, "address " + std::to_string(word + 2) + " is not the address of a variable"},
      {0xFFFFFFFCu, 4, "address -4 is not the address of a variable"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeRange(memory.Find(c.address), c.address, c.count), c.expected);
  }
}

TEST(OplMemoryTest, FramesReleaseInStackOrderAndAddressesAreReused) {
  OplMemory memory(1 << 20);
  const uint32_t global = memory.Allocate(ValueKind::kFloat);
  // Remembers how far the memory is filled; releasing to this mark drops what was allocated after
  // it and keeps the variable before it.
  const uint32_t mark = memory.Mark();
  // Takes 3 * (20 + 1) = 63 bytes, the length that the check for zeroed memory compares further
  // down.
  const uint32_t local = memory.Allocate(ValueKind::kText, 3, 20);
  // An address in the middle of a variable finds it too, not just the address where it starts.
  EXPECT_NE(memory.Find(local + 5), nullptr);
  memory.ReleaseTo(mark);
  EXPECT_EQ(memory.Find(local), nullptr);
  EXPECT_EQ(LeaveCode([&] { memory.Map(static_cast<int32_t>(local), 1); }), error::kArgument);
  EXPECT_EQ(memory.Allocate(ValueKind::kText, 3, 20), local);
  EXPECT_NE(memory.Find(global), nullptr);
  // Variables come zeroed, also where a released one was.
  EXPECT_EQ(std::memcmp(memory.Pointer(local), std::string(63, '\0').data(), 63), 0);
  // A full arena refuses the next variable and keeps the ones it has.
  int32_t code = 0;
  // One such array takes 32767 * 8 = 262136 bytes and the arena has 1048576, so five can't fit and
  // a refusal must come within the loop, which stops at the first one.
  for (int i = 0; i < 5 && code == 0; ++i)
    code = LeaveCode([&] { memory.Allocate(ValueKind::kFloat, 32767); });
  EXPECT_EQ(code, error::kNoMemory);
  EXPECT_NE(memory.Find(global), nullptr);
  // A text capacity above 255 or a count of 0 is a wrong argument, told apart from a lack of
  // memory by its code.
  EXPECT_EQ(LeaveCode([&] { memory.Allocate(ValueKind::kText, 1, 256); }), error::kArgument);
  EXPECT_EQ(LeaveCode([&] { memory.Allocate(ValueKind::kWord, 0); }), error::kArgument);
}

TEST_F(HostTest, InformationMessagesAreRecorded) {
  session_.Push(std::string_view("GPS Error")).Push(std::string_view("Receive timeout"));
  session_.Call(kTkInfo);
  ASSERT_EQ(session_.Messages().size(), 1u);
  EXPECT_EQ(session_.Messages()[0], (InfoMessage{"GPS Error", "Receive timeout"}));
}

TEST_F(HostTest, BitmapHandlesAreSharedByDrawableId) {
  const int32_t id = session_.Bitmaps().Add(platform::Bitmap::Create(320, 240));
  session_.Push(static_cast<int16_t>(id));
  // The procedure packs both sides into one long, width in the upper 16 bits and height in the
  // lower: 320 * 65536 + 240 = 20971760.
  EXPECT_EQ(session_.Call(kTkBitmapSize).integer, 320 * 65536 + 240);
  session_.Bitmaps().Remove(id);
  session_.Push(static_cast<int16_t>(id));
  EXPECT_EQ(LeaveCode([&] { session_.Call(kTkBitmapSize); }), BitmapRegistry::kNoSuchDrawable);
}

// The budget counts a bitmap for as long as it lives: closing a drawable that a library still shares does not
// give its pixels back until the library lets go, and a bitmap a library makes for itself counts too.
TEST(BitmapBudget, CountsEveryBitmapAliveUntilItsLastShareGoes) {
  constexpr std::size_t kQuarter = 256 * 256 * BitmapRegistry::kBytesPerPixel;
  // The budget is four bitmaps of 256 x 256, so the steps below can be followed in quarters.
  BitmapRegistry registry(4 * kQuarter);
  const int32_t kept = registry.Add(platform::Bitmap::Create(256, 256));
  const int32_t dropped = registry.Add(platform::Bitmap::Create(256, 256));
  std::shared_ptr<platform::Bitmap> shared = registry.Get(kept);  // a library's share
  registry.Remove(kept);
  registry.Remove(dropped);
  // Both drawables are closed, but `shared` keeps the first bitmap alive, so one quarter is still
  // in use.
  EXPECT_EQ(registry.BytesInUse(), kQuarter);
  std::shared_ptr<platform::Bitmap> own = platform::Bitmap::Create(512, 256);
  // Makes the registry count a bitmap that has no drawable id. Its 512 x 256 pixels are two
  // quarters, three with `shared`. The registry takes no share of its own: resetting `own` later
  // frees the bitmap.
  registry.Retain(own);
  EXPECT_EQ(registry.BytesInUse(), 3 * kQuarter);
  // One quarter is free, and 256 x 257 is one row more than that. The refused bitmap must not stay
  // counted, as the next total shows.
  EXPECT_EQ(LeaveCode([&] { registry.Add(platform::Bitmap::Create(256, 257)); }), error::kNoMemory);
  shared.reset();
  EXPECT_EQ(registry.BytesInUse(), 2 * kQuarter);
  own.reset();
  EXPECT_EQ(registry.BytesInUse(), 0u);
  // Four quarters exactly: a bitmap that uses up the whole budget is still accepted.
  registry.Add(platform::Bitmap::Create(512, 512));
  EXPECT_EQ(registry.BytesInUse(), 4 * kQuarter);
}

TEST(BitmapBudget, LibrariesBitmapsAreMadeInTheirModeWithinTheBudget) {
  platform::FileServer files;
  OplMemory memory;
  // Built by hand instead of through a session so that the budget can be just one bitmap of 64 x
  // 64.
  BitmapRegistry registry(64 * 64 * BitmapRegistry::kBytesPerPixel);
  MessageSink gui(files, nullptr);
  HostRuntime runtime(memory, registry, gui, files);
  // 64 x 65 is a valid size that exceeds the budget and leaves for want of memory. A side below 1
  // or above kMaxSide leaves with kArgument, whatever the budget.
  const struct {
    int32_t width, height;
    int32_t error;
  } cases[] = {{64, 64, 0},
               {64, 65, error::kNoMemory},
               {0, 10, error::kArgument},
               {10, -1, error::kArgument},
               {platform::Bitmap::kMaxSide + 1, 1, error::kArgument}};
  for (const auto& c : cases) {
    // Declared inside the loop so that the bitmap dies with its row. The first row uses the whole
    // budget and has to give it back, or the later rows would be refused for the wrong reason.
    std::shared_ptr<platform::Bitmap> made;
    EXPECT_EQ(LeaveCode([&] {
                made = platform::Bitmap::From(runtime.NewBitmap(c.width, c.height, DisplayMode::kGray4));
              }),
              c.error)
        << c.width << " x " << c.height;
    if (c.error != 0) continue;
    EXPECT_EQ(made->Mode(), DisplayMode::kGray4);
    EXPECT_EQ(made->PixelAt(0, 0), platform::kWhite.Packed());
    EXPECT_EQ(registry.BytesInUse(), registry.BudgetBytes());
  }
  EXPECT_EQ(registry.BytesInUse(), 0u);
}

// A procedure that breaks the one-result rule.
class UnrulyLibrary {
 public:
  explicit UnrulyLibrary(ExtensionBase& base) : base_(base) {}
  void PushesNothing() {}
  void PushesTwo() {
    base_.PushWord(1);
    base_.PushWord(2);
  }
  // Pushes one result, as it should, but pops nothing, so an argument waiting for it is still on
  // the stack when it returns.
  void LeavesArgumentsBehind() { base_.PushWord(3); }
  static constexpr uint16_t kVersion = 0x100;
  // Plain const here and constexpr at the definition: a constexpr static member would need its
  // initialiser inside the class, before the class is complete.
  static const ProcedureTable<UnrulyLibrary, 3> kProcedures;

 private:
  ExtensionBase& base_;
};
constexpr ProcedureTable<UnrulyLibrary, 3> UnrulyLibrary::kProcedures{{{
    {1, "PushesNothing", "", &UnrulyLibrary::PushesNothing},
    {2, "PushesTwo", "", &UnrulyLibrary::PushesTwo},
    {3, "LeavesArgumentsBehind", "", &UnrulyLibrary::LeavesArgumentsBehind},
}}};
using Unruly = ProcedureId<UnrulyLibrary>;

TEST_F(HostTest, EveryProcedureMustPushExactlyOneResult) {
  // Wraps the class as an extension object directly on the session's runtime, without a library
  // file or the loader.
  ExtensionObject<UnrulyLibrary> extension(session_.Runtime());
  HostRuntime& runtime = session_.Runtime();
  EXPECT_EQ(LeaveCode([&] { runtime.Call(extension, Unruly("PushesNothing").Number(), 0); }),
            error::kArgument);
  EXPECT_EQ(runtime.LastFault().kind, ArgumentFault::Kind::kResults);
  EXPECT_EQ(runtime.LastFault().values, 0u);
  EXPECT_EQ(LeaveCode([&] { runtime.Call(extension, Unruly("PushesTwo").Number(), 0); }), error::kArgument);
  EXPECT_EQ(runtime.LastFault().values, 2u);
  // The procedure leaves this 9 where it was and adds its 3. The last argument of Call is the
  // stack depth at which the call's own values begin; with 0, both count as results, which makes
  // two.
  runtime.Stack().PushLong(9);
  EXPECT_EQ(LeaveCode([&] { runtime.Call(extension, Unruly("LeavesArgumentsBehind").Number(), 0); }),
            error::kArgument);
  EXPECT_EQ(runtime.LastFault().values, 2u);
  EXPECT_EQ(runtime.Stack().Depth(), 0u);
}

// A procedure declared with fewer arguments than it pops must not take its caller's: an outer call's
// arguments, pushed before this call's, stay where they are.
TEST_F(HostTest, AProcedurePopsOnlyItsOwnArguments) {
  HostRuntime& runtime = session_.Runtime();
  ExtensionBase& testkit = session_.Loader().Load("testkit").Extension(runtime);
  runtime.Stack().PushWord(7);  // the outer call's
  runtime.Stack().PushWord(1);  // this call's one argument of the two it pops
  // Depth 1 marks the 7 as belonging to the outer call. The procedure gets the 1, and its second
  // pop would reach below that mark, so it is refused as if the stack were empty.
  EXPECT_EQ(LeaveCode([&] { runtime.Call(testkit, kTkAddWords.Number(), 1); }), error::kArgument);
  EXPECT_EQ(runtime.LastFault().kind, ArgumentFault::Kind::kPop);
  EXPECT_FALSE(runtime.LastFault().found);
  // The clean-up goes down to the call's own depth and no further, so the 7 is still there for its
  // owner.
  ASSERT_EQ(runtime.Stack().Depth(), 1u);
  EXPECT_EQ(runtime.Stack().PopWord(), 7);
}

class LoaderTest : public ::testing::Test {
 protected:
  // Prepares three files with the library extension: the test library under a name in mixed case,
  // a text that is no binary at all, and a real program that is not an extension library.
  void SetUp() override {
    std::filesystem::copy_file(std::string(TRAILMARK_TEST_OPX_DIR) + "/testkit.opx",
                               directory_ / "TestKit.OPX", std::filesystem::copy_options::overwrite_existing);
    std::ofstream(directory_ / "garbage.opx") << "not a library";
    std::filesystem::copy_file("/bin/true", directory_ / "plain.opx",
                               std::filesystem::copy_options::overwrite_existing);
  }
  const trailmark::testing::FixtureTree folder_;
  const std::filesystem::path directory_ = folder_.Path();
};

TEST_F(LoaderTest, FindsLibrariesCaseInsensitivelyAndChecksWhatItLoads) {
  // The first directory does not exist; the search has to pass over it and go on to the second.
  OpxLoader loader({directory_ / "missing", directory_});
  EXPECT_EQ(loader.Find("testkit"), directory_ / "TestKit.OPX");
  // Comparing addresses shows that two spellings of a name give the same loaded library, not two
  // copies.
  EXPECT_EQ(&loader.Load("TESTKIT"), &loader.Load("testKit"));
  EXPECT_EQ(loader.Load("testkit").Uid(), 0x1000AB00u);
  EXPECT_EQ(loader.Load("testkit").Version(), 0x100);
  EXPECT_EQ(LeaveCode([&] { loader.Load("nothing"); }), error::kNotFound);
  EXPECT_EQ(LeaveCode([&] { loader.Load("garbage"); }), error::kNotSupported);
  EXPECT_EQ(LeaveCode([&] { loader.Load("plain"); }), error::kNotSupported);
  // The list goes by file name without loading anything, so the two files that were refused above
  // are counted as well.
  EXPECT_EQ(loader.Available().size(), 3u);
}

}  // namespace
}  // namespace trailmark::host
