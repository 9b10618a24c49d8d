// Drawable ids: the lowest free one for each new drawable, as the handheld gives them, so that opening and
// closing drawables never runs out of ids.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/core/bitmap_registry.h"
#include "platform/graphics/bitmap.h"
#include "tests/support/leave_code.h"

namespace trailmark::host {
namespace {

using trailmark::testing::LeaveCode;

std::shared_ptr<platform::Bitmap> Small() {
  return platform::Bitmap::Create(1, 1);
}

TEST(BitmapIds, EachNewDrawableGetsTheLowestFreeId) {
  // A step opens a drawable (0) or closes the drawable with that id; `expected` are the ids the opens give.
  const struct {
    const char* what;
    std::vector<int32_t> steps;
    std::vector<int32_t> expected;
  } cases[] = {
      {"counting up from 1", {0, 0, 0}, {1, 2, 3}},
      {"the lowest closed id first", {0, 0, 0, 0, 3, 1, 0, 0, 0}, {1, 2, 3, 4, 1, 3, 5}},
      {"the highest closed with the free ones below it",
       {0, 0, 0, 0, 2, 3, 4, 0, 0, 0},
       {1, 2, 3, 4, 2, 3, 4}},
      {"everything closed", {0, 0, 2, 1, 0}, {1, 2, 1}},
  };
  for (const auto& c : cases) {
    BitmapRegistry registry;
    std::vector<int32_t> given;
    for (int32_t step : c.steps) {
      if (step == 0) {
        given.push_back(registry.Add(Small()));
      } else {
        registry.Remove(step);
      }
    }
    EXPECT_EQ(given, c.expected) << c.what;
  }
}

// A library's share of a closed drawable keeps its pixels, not its id: the id names the next drawable, and
// the library still holds its own bitmap.
TEST(BitmapIds, AClosedDrawableThatALibrarySharesGivesItsIdBack) {
  BitmapRegistry registry;
  const int32_t id = registry.Add(platform::Bitmap::Create(3, 2));
  const std::shared_ptr<platform::Bitmap> shared = registry.Get(id);
  registry.Remove(id);
  EXPECT_EQ(registry.Add(platform::Bitmap::Create(5, 4)), id);
  EXPECT_EQ(registry.Get(id)->Width(), 5);
  EXPECT_EQ(shared->Width(), 3);
  EXPECT_EQ(registry.BytesInUse(), (3 * 2 + 5 * 4) * BitmapRegistry::kBytesPerPixel);
}

// A map viewer that loads and drops tiles for an afternoon, beside a drawable it keeps open.
TEST(BitmapIds, NeverRunOutAfterAnyNumberOfOpensAndCloses) {
  BitmapRegistry registry;
  const int32_t kept = registry.Add(Small());
  for (int pair = 0; pair < 100000; ++pair) {
    const int32_t id = registry.Add(Small());
    ASSERT_EQ(id, kept + 1) << "after " << pair << " pairs";
    registry.Remove(id);
  }
  EXPECT_EQ(registry.Count(), 1u);
  EXPECT_EQ(registry.BytesInUse(), BitmapRegistry::kBytesPerPixel);
}

// Ids are 16-bit: with every one of them open a new drawable is refused, and closing any makes room again.
TEST(BitmapIds, AllIdsOpenRefusesTheNextUntilOneCloses) {
  BitmapRegistry registry;
  for (int32_t id = 1; id <= BitmapRegistry::kMaxId; ++id) ASSERT_EQ(registry.Add(Small()), id);
  EXPECT_EQ(LeaveCode([&] { registry.Add(Small()); }), error::kNoMemory);
  registry.Remove(12345);
  EXPECT_EQ(registry.Add(Small()), 12345);
  EXPECT_EQ(LeaveCode([&] { registry.Add(Small()); }), error::kNoMemory);
  registry.Remove(BitmapRegistry::kMaxId);
  EXPECT_EQ(registry.Add(Small()), BitmapRegistry::kMaxId);
}

}  // namespace
}  // namespace trailmark::host
