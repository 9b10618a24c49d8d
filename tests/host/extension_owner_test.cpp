// Who owns a library's extension object: one owner for each library and thread, whatever the sessions do.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "host/core/host_session.h"
#include "tests/support/leave_code.h"
#include "tests/testkit/testkit_library.h"

namespace trailmark::host {
namespace {

constexpr ProcedureId<testkit::TestkitLibrary> kTkAddWords{"TkAddWords%"}, kTkCallCount{"TkCallCount&"};

using trailmark::testing::LeaveCode;

int32_t CallCount(HostSession& session) {
  return session.Call(kTkCallCount).integer;
}

// A second session on the thread is refused the library that the first one holds, rather than being handed
// the first one's object (whose results go to the first one's stack) and destroying it a second time at its
// end.
TEST(ExtensionOwner, ASecondSessionOnTheThreadIsRefusedTheLibraryUntilTheFirstEnds) {
  std::optional<HostSession> first(std::in_place, std::vector<std::filesystem::path>{TRAILMARK_TEST_OPX_DIR});
  HostSession second({TRAILMARK_TEST_OPX_DIR});
  first->Push(int16_t{1}).Push(int16_t{2});
  EXPECT_EQ(first->Call(kTkAddWords).integer, 3);

  second.Push(int16_t{20}).Push(int16_t{22});
  EXPECT_EQ(LeaveCode([&] { second.Call(kTkAddWords); }), error::kInUse);
  EXPECT_EQ(second.Stack().Depth(), 0u);
  EXPECT_EQ(first->Stack().Depth(), 0u);
  EXPECT_EQ(CallCount(*first), 2) << "the first session's object is untouched";

  first.reset();
  EXPECT_EQ(CallCount(second), 1) << "a new object, answering to the second session";
  second.Push(int16_t{20}).Push(int16_t{22});
  EXPECT_EQ(second.Call(kTkAddWords).integer, 42);
}

// A session used on one thread and ended on another: the thread it was used on gets a new object later, and
// the thread it ended on keeps its own.
TEST(ExtensionOwner, ASessionEndedOnAnotherThreadLeavesBothThreadsSound) {
  auto handedOver = std::make_unique<HostSession>(std::vector<std::filesystem::path>{TRAILMARK_TEST_OPX_DIR});
  EXPECT_EQ(CallCount(*handedOver), 1);
  std::thread([&] {
    HostSession worker({TRAILMARK_TEST_OPX_DIR});
    EXPECT_EQ(CallCount(worker), 1);
    handedOver.reset();
    EXPECT_EQ(CallCount(worker), 2);
    HostSession another({TRAILMARK_TEST_OPX_DIR});
    EXPECT_EQ(LeaveCode([&] { CallCount(another); }), error::kInUse) << "the worker still holds its object";
  }).join();
  HostSession next({TRAILMARK_TEST_OPX_DIR});
  EXPECT_EQ(CallCount(next), 1);
  EXPECT_EQ(CallCount(next), 2);
}

// The rule holds for the library files themselves, not only for sessions: two loaded copies of one file on
// one thread have one owner, and an object that the library made for another runtime is never taken over.
TEST(ExtensionOwner, OneOwnerForEachLibraryFileAndThread) {
  const std::filesystem::path file = std::filesystem::path(TRAILMARK_TEST_OPX_DIR) / "testkit.opx";
  HostSession session({TRAILMARK_TEST_OPX_DIR});
  HostSession outsider({TRAILMARK_TEST_OPX_DIR});
  OpxLibrary holder(file);
  OpxLibrary other(file);
  ExtensionBase& held = holder.Extension(session.Runtime());
  EXPECT_EQ(&holder.Extension(session.Runtime()), &held);
  EXPECT_EQ(LeaveCode([&] { other.Extension(session.Runtime()); }), error::kInUse);
  EXPECT_FALSE(other.HasExtension());
  holder.DestroyExtension();
  EXPECT_EQ(&other.Extension(session.Runtime()).Runtime(), &session.Runtime());
  other.DestroyExtension();

  // Made through the raw export, outside any owner, for another runtime.
  const std::unique_ptr<ExtensionBase> unowned(holder.NewExtension()(outsider.Runtime()));
  EXPECT_EQ(LeaveCode([&] { holder.Extension(session.Runtime()); }), error::kInUse);
  EXPECT_FALSE(holder.HasExtension());
}

}  // namespace
}  // namespace trailmark::host
