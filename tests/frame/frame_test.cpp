// The extension frame as the host sees it: the four real libraries loaded from their .opx files.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "datums/datums_library.h"
#include "frame/extension.h"
#include "gps/gps_library.h"
#include "graph/graph_library.h"
#include "host/core/host_session.h"
#include "host/core/opx_loader.h"
#include "machstat/machstat_library.h"
#include "tests/support/leave_code.h"
#include "tests/support/run_command.h"
#include "tests/testkit/testkit_library.h"

namespace trailmark {
namespace {

// The runtime interface describes the screen itself; the platform's name for it is the same type, so code
// written against either keeps compiling.
static_assert(std::is_same_v<decltype(std::declval<GuiEnvironment&>().Screen()), ScreenInfo>);

struct LibraryCase {
  const char* file;
  uint32_t uid;
  uint16_t version;
  int32_t lastProcedure;
  std::size_t handlers;
  std::size_t staticHandlers;  // counted in the library's own table
};

const LibraryCase kLibraries[] = {
    {"gps", 0x100094A9, 0x100, 21, 21, gps::GpsLibrary::kProcedures.HandlerCount()},
    {"datums", 0x100094AA, 0x100, 36, 36, datums::DatumsLibrary::kProcedures.HandlerCount()},
    {"graph", 0x10000300, 0x100, 51, 51, graph::GraphLibrary::kProcedures.HandlerCount()},
    {"machstat", 0x10000B90, 0x500, 52, 41, machstat::MachstatLibrary::kProcedures.HandlerCount()},
};

std::string OpxFile(const char* name) {
  return std::string(TRAILMARK_OPX_DIR) + "/" + name + ".opx";
}

using trailmark::testing::LeaveCode;
using Testkit = ProcedureId<testkit::TestkitLibrary>;

class FrameTest : public ::testing::TestWithParam<LibraryCase> {
 protected:
  void SetUp() override { library_ = std::make_unique<host::OpxLibrary>(OpxFile(GetParam().file)); }

  host::HostSession session_;
  host::HostSession otherSession_;
  std::unique_ptr<host::OpxLibrary> library_;
};

TEST_P(FrameTest, ExportsExactlyTheTwoEntryPoints) {
  const testing::CommandResult nm =
      testing::RunCommand({"nm", "-D", "--defined-only", OpxFile(GetParam().file)});
  ASSERT_EQ(nm.status, 0) << nm.err;
  std::set<std::string> exports;
  std::istringstream lines(nm.out);
  for (std::string text; std::getline(lines, text);) exports.insert(text.substr(text.find_last_of(' ') + 1));
  EXPECT_EQ(exports, (std::set<std::string>{"NewExtension", "ExtensionVersion"}));
}

TEST_P(FrameTest, CarriesItsUidsAndVersion) {
  const auto uids = host::ReadOpxUids(OpxFile(GetParam().file));
  EXPECT_EQ(uids[0], 0x10000079u);
  EXPECT_EQ(uids[1], 0x1000005Du);
  EXPECT_EQ(uids[2], GetParam().uid);
  EXPECT_EQ(library_->Version(), GetParam().version);
  EXPECT_EQ(GetParam().staticHandlers, GetParam().handlers);
}

TEST_P(FrameTest, NewExtensionKeepsOneObjectPerThread) {
  ExtensionBase* first = library_->NewExtension()(session_.Runtime());
  // The second call returns the same object; the host argument is not used.
  ExtensionBase* second = library_->NewExtension()(otherSession_.Runtime());
  EXPECT_EQ(first, second);
  EXPECT_EQ(&second->Runtime(), &session_.Runtime());

  ExtensionBase* onOtherThread = nullptr;
  std::thread([&] {
    onOtherThread = library_->NewExtension()(otherSession_.Runtime());
    EXPECT_EQ(library_->NewExtension()(session_.Runtime()), onOtherThread);
    delete onOtherThread;
  }).join();
  EXPECT_NE(onOtherThread, first);
  EXPECT_EQ(library_->NewExtension()(otherSession_.Runtime()), first)
      << "the other thread's object is its own";

  delete first;
  // After destruction the slot is empty: the next call builds a new object on the new host reference.
  std::unique_ptr<ExtensionBase> fresh(library_->NewExtension()(otherSession_.Runtime()));
  EXPECT_EQ(&fresh->Runtime(), &otherSession_.Runtime());
}

// A host may end a session on another thread than the one that used it: the object's destructor then runs
// there. The thread that made the object must not get it back (freed), nor a new object that happens to sit
// at its address, and the destroying thread keeps its own object.
TEST_P(FrameTest, AnObjectDestroyedOnAnotherThreadLeavesNoStaleSlot) {
  const auto newExtension = library_->NewExtension();
  ExtensionBase* mine = newExtension(session_.Runtime());
  std::thread([&] {
    ExtensionBase* own = newExtension(otherSession_.Runtime());
    delete mine;
    EXPECT_EQ(newExtension(session_.Runtime()), own) << "the destroying thread keeps its own object";
    delete own;
  }).join();
  std::unique_ptr<ExtensionBase> fresh(newExtension(otherSession_.Runtime()));
  EXPECT_EQ(&fresh->Runtime(), &otherSession_.Runtime()) << "a new object on the new host reference";
  EXPECT_EQ(newExtension(session_.Runtime()), fresh.get());

  // The freed object's memory is most likely reused by the next object of the thread that freed it.
  ExtensionBase* reused = nullptr;
  std::thread([&] {
    fresh.reset();
    reused = newExtension(session_.Runtime());
  }).join();
  std::unique_ptr<ExtensionBase> another(newExtension(otherSession_.Runtime()));
  EXPECT_NE(another.get(), reused) << "another thread's object, reached through a stale slot";
  EXPECT_EQ(&another->Runtime(), &otherSession_.Runtime());
  delete reused;
}

TEST_P(FrameTest, ProcedureNumbersOutsideTheTableLeave) {
  ExtensionBase& extension = library_->Extension(session_.Runtime());
  const int32_t last = GetParam().lastProcedure;
  for (int32_t number :
       {0, -1, std::numeric_limits<int32_t>::min(), last + 1, std::numeric_limits<int32_t>::max()}) {
    EXPECT_EQ(LeaveCode([&] { extension.RunProcedure(number); }), error::kProcedureNumber) << number;
  }
  // The last number reaches its procedure, whatever that procedure then makes of an empty argument stack.
  session_.Gui().SetEcho(nullptr);
  EXPECT_NE(LeaveCode([&] { extension.RunProcedure(last); }), error::kProcedureNumber);
  EXPECT_NE(LeaveCode([&] { extension.RunProcedure(1); }), error::kProcedureNumber);
}

TEST_P(FrameTest, AcceptsVersionLooksOnlyAtBits8To15) {
  ExtensionBase& extension = library_->Extension(session_.Runtime());
  const bool machstat = GetParam().version == 0x500;
  struct {
    int32_t version;
    int32_t accepted;
  } cases[] = {
      {0x1FF, 1},      {0x200, machstat ? 1 : 0},
      {0x10100, 1},    {0x5FF, machstat ? 1 : 0},
      {0x600, 0},      {0x0, 1},
      {-1, 0},         {static_cast<int32_t>(0xFFFF00FF), 1},
      {0x7FFF0100, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(extension.AcceptsVersion(c.version), c.accepted) << std::hex << c.version;
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, FrameTest, ::testing::ValuesIn(kLibraries),
                         [](const auto& param) { return std::string(param.param.file); });

TEST(LeaveAcrossLibraries, ReachesTheHostWithItsCode) {
  host::HostSession session({TRAILMARK_TEST_OPX_DIR});
  for (int32_t code : {-1, -33, static_cast<int32_t>(0x8A5D0006u), static_cast<int32_t>(0xB8D30001u), 7}) {
    session.Push(code);
    EXPECT_EQ(LeaveCode([&] { session.Call(Testkit("TkLeave")); }), code);
  }
  // A failed allocation inside a library arrives as the out-of-memory leave.
  EXPECT_EQ(LeaveCode([&] { session.Call(Testkit("TkOutOfMemory")); }), error::kNoMemory);
  // The object survives its leaves.
  EXPECT_EQ(session.Call(Testkit("TkCallCount&")).integer, 7);
}

TEST(LeaveAcrossLibraries, StandardExceptionsBecomeTheGeneralError) {
  // Out of range, length, system, invalid argument and a plain runtime error: none may cross into the host
  // as anything but a leave.
  host::HostSession session({TRAILMARK_TEST_OPX_DIR});
  for (int16_t kind = 0; kind <= 4; ++kind) {
    session.Push(kind);
    EXPECT_EQ(LeaveCode([&] { session.Call(Testkit("TkThrowStandard")); }), error::kGeneral)
        << "kind " << kind;
  }
  EXPECT_EQ(session.Call(Testkit("TkCallCount&")).integer, 6);
}

}  // namespace
}  // namespace trailmark
