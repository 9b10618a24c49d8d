/*
 * Checks TextString's content together with the size of its block, which follows a fixed rule in
 * steps of 16 bytes. The program replaces the global array allocation functions, and
 * FailingAllocation switches them to failure for one scope. The last test uses this to show that a
 * failed change leaves the old text in place.
 */
#include "textlib/text_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "frame/leave.h"
#include "tests/support/leave_code.h"

// Array allocations fail on request, so that the out-of-memory path can be driven. Every array block of this
// test program then comes from malloc and goes back to free, which keeps the sanitizers' bookkeeping
// consistent.
namespace {
// Read by each array allocation of the program, so it should be set just around the call under
// test.
bool failArrayAllocation = false;
}  // namespace

void* operator new[](std::size_t size) {
  if (failArrayAllocation) throw std::bad_alloc();
  // malloc may return null for size 0, which would be taken for a failure, so one byte is asked
  // for.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
// A delete expression may call the sized form, so it is replaced too and frees the same malloc
// blocks.
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

namespace trailmark {
namespace {

using trailmark::testing::LeaveCode;

// Makes array allocations fail for as long as it lives. The destructor ends this however the scope
// is left, so that the checks after it can allocate again.
class FailingAllocation {
 public:
  FailingAllocation() { failArrayAllocation = true; }
  ~FailingAllocation() { failArrayAllocation = false; }
};

TEST(TextStringTest, EmptyTextOwnsASixteenByteBlock) {
  const TextString text;
  EXPECT_EQ(text.Length(), 0);
  EXPECT_EQ(text.Capacity(), 15);
  EXPECT_STREQ(text.Ptr(), "");
}

// The block is the length plus one for the NUL, rounded up to a multiple of 16, and the capacity
// is one less. Length 15 needs 16 bytes and gives 15; length 16 needs 17, takes 32 and gives 31.
TEST(TextStringTest, CapacityFollowsTheSixteenByteRule) {
  const struct {
    int length;
    int32_t capacity;
  } cases[] = {{0, 15}, {1, 15}, {15, 15}, {16, 31}, {31, 31}, {32, 47}, {47, 47}, {48, 63}};
  for (const auto& c : cases) {
    const std::string content(static_cast<std::size_t>(c.length), 'k');
    const TextString constructed(content.c_str());
    EXPECT_EQ(constructed.Capacity(), c.capacity) << "constructed, length " << c.length;
    EXPECT_EQ(constructed.Length(), c.length);
    EXPECT_EQ(constructed.Ptr(), content);

    TextString assigned;
    assigned.Assign(content.c_str());
    EXPECT_EQ(assigned.Capacity(), c.capacity) << "assigned, length " << c.length;
    EXPECT_EQ(assigned.Ptr(), content);
  }
}

// A changed address shows that the text moved to a new block. In 50 appends this has to happen
// three times, at 16, 32 and 48 characters.
TEST(TextStringTest, AppendGrowsOnlyWhenFullAndKeepsTheContent) {
  TextString text;
  std::string expected;
  const char* block = text.Ptr();
  for (int i = 0; i < 50; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    text.Append(c);
    expected.push_back(c);
    // The 16th character and its NUL need 17 bytes, one more than the block has.
    const bool crossedBoundary = expected.size() % 16 == 0;
    EXPECT_EQ(text.Ptr() != block, crossedBoundary) << "after " << expected.size() << " characters";
    block = text.Ptr();
    EXPECT_EQ(text.Capacity(), TextString::BlockSize(text.Length()) - 1);
    EXPECT_EQ(text.Length(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::string(text.Ptr()), expected);  // NUL in place after every move
  }
}

// Assign sizes the block by the new text alone, so it shrinks as well as grows: from capacity 47
// down to 15 for "short".
TEST(TextStringTest, AssignReallocatesByTheRule) {
  const struct {
    const char* before;
    const char* after;
    int32_t capacity;
  } cases[] = {
      {"0123456789012345678901234567890123456789012345", "", 15},  // 46 characters, capacity 47
      {"0123456789012345678901234567890123456789012345", "short", 15},
      {"", "01234567890123456789", 31},
      {"abc", "xyz", 15},
  };
  for (const auto& c : cases) {
    TextString text(c.before);
    text.Assign(c.after);
    EXPECT_EQ(text.Capacity(), c.capacity) << c.before << " -> " << c.after;
    EXPECT_STREQ(text.Ptr(), c.after);
    EXPECT_EQ(text.Length(), static_cast<int32_t>(std::strlen(c.after)));
  }
  TextString text("first");
  text = "second";
  EXPECT_STREQ(text.Ptr(), "second");
}

TEST(TextStringTest, AssignFromItsOwnCharacters) {
  TextString text("hello wide world");
  // The source lies in the text's own block, past "hello ", so its characters must be copied
  // before that block is given up.
  text.Assign(text.Ptr() + 6);
  EXPECT_STREQ(text.Ptr(), "wide world");
  text.Assign(text.Ptr());
  EXPECT_STREQ(text.Ptr(), "wide world");
}

TEST(TextStringTest, CTextsEndAtTheirFirstNul) {
  // The view is five characters long, but the text stops at the NUL after "ab".
  const TextString viewed(std::string_view("ab\0cd", 5));
  EXPECT_EQ(viewed.Length(), 2);
  TextString assigned;
  assigned.Assign(std::string_view("xyz\0", 4));
  EXPECT_EQ(assigned.View(), "xyz");
}

// Builds equal texts by different routes, through Append, Assign and the constructor, so that a
// comparison of anything but the characters would show.
TEST(TextStringTest, DifferenceComparesCharactersNotCapacities) {
  TextString grown;
  for (const char c : std::string("same")) grown.Append(c);
  TextString wide("0123456789012345678901234567890123456789");
  wide.Assign("same");
  TextString large("01234567890123456789");
  for (int i = 0; i < 20; ++i) large.Append('x');
  // The reference members keep the temporaries in the braces alive as long as the array itself.
  const struct {
    const TextString& a;
    const TextString& b;
    bool differ;
  } cases[] = {
      {grown, TextString("same"), false},
      {wide, grown, false},
      {TextString(""), TextString(), false},
      {TextString("same"), TextString("Same"), true},
      {TextString("same"), TextString("sam"), true},
      {TextString(""), TextString("a"), true},
      {large, TextString("01234567890123456789xxxxxxxxxxxxxxxxxxxx"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a != c.b, c.differ) << c.a.Ptr() << " / " << c.b.Ptr();
    // The answer must not depend on which side a text stands.
    EXPECT_EQ(c.b != c.a, c.differ);
  }
}

TEST(TextStringTest, MovedFromTextIsEmptyAndUsable) {
  TextString source("moving text");
  TextString target(std::move(source));
  EXPECT_STREQ(target.Ptr(), "moving text");
  EXPECT_STREQ(source.Ptr(), "");  // NOLINT(bugprone-use-after-move): the moved-from state is specified
  EXPECT_EQ(source.Length(), 0);
  // The moved-from text must be able to grow again, and it follows the same block rule.
  source.Append('a');
  EXPECT_STREQ(source.Ptr(), "a");
  EXPECT_EQ(source.Capacity(), 15);
  TextString other;
  other = std::move(target);
  EXPECT_STREQ(other.Ptr(), "moving text");
  target.Assign("again");
  EXPECT_STREQ(target.Ptr(), "again");
}

TEST(TextStringTest, AllocationFailureLeavesWithNoMemoryAndKeepsTheText) {
  EXPECT_EQ(LeaveCode([] {
              // Declared before the text, so that the text's constructor already meets the
              // failure.
              FailingAllocation failing;
              TextString text;
            }),
            error::kNoMemory);

  TextString text("kept");
  EXPECT_EQ(LeaveCode([&] {
              FailingAllocation failing;
              // "replacement" would fit the 15 characters of the present block; the expected
              // failure shows that Assign takes a new one all the same.
              text.Assign("replacement");
            }),
            error::kNoMemory);
  EXPECT_STREQ(text.Ptr(), "kept");

  // Made while allocation still works. Its 15 characters fill the block, so the next Append has to
  // allocate.
  TextString full("012345678901234");  // capacity used up
  EXPECT_EQ(LeaveCode([&] {
              FailingAllocation failing;
              full.Append('5');
            }),
            error::kNoMemory);
  EXPECT_STREQ(full.Ptr(), "012345678901234");
  EXPECT_EQ(full.Length(), 15);
}

}  // namespace
}  // namespace trailmark
