// build/bin/storetool as a user runs it: the stores it writes read back through the platform's reader, its
// listings and dumps, and its errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/storage/rich_text.h"
#include "platform/storage/settings_files.h"
#include "platform/storage/store.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/full_disk.h"
#include "tests/support/run_command.h"
#include "tests/support/store_reading.h"

namespace trailmark {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Runs the built storetool as a separate process in a tree of its own, which is both its HOME and
// its working directory. Relative names in the arguments therefore lie directly under tree_, and
// names on drive C under DefaultDrive unless --drive maps the letter elsewhere. The tests then
// look at exit status, output and the files left behind.
class StoreTool : public ::testing::Test {
 protected:
  // With HOME in the tree, so that the default drive C is the tree's too.
  testing::CommandResult Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {std::string(TRAILMARK_BIN_DIR) + "/storetool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = {"HOME=" + tree_.Path().string()};
    // The inherited HOME is left out, because a second entry of that name would make it unclear
    // which one the program sees.
    for (const std::string& entry : testing::BaseEnvironment()) {
      if (!entry.starts_with("HOME=")) environment.push_back(entry);
    }
    return testing::RunCommand(command, environment, tree_.Path());
  }

  fs::path DefaultDrive() const { return tree_ / ".local/share/trailmark/c"; }

  testing::FixtureTree tree_;
};

TEST_F(StoreTool, HelpListsTheCommands) {
  const testing::CommandResult result = Run({"--help"});
  EXPECT_EQ(result.status, 0);
  for (const char* command : {"shell", "system-text", "create", "list", "dump", "--drive"}) {
    EXPECT_THAT(result.out, HasSubstr(command));
  }
}

TEST_F(StoreTool, ShellSettingsOnTheDefaultDrive) {
  const testing::CommandResult result = Run({"shell", "--flags", "0x30", "--text1", "one", "--text2", "two"});
  ASSERT_EQ(result.status, 0) << result.err;
  const fs::path file = DefaultDrive() / "system/apps/shell/shell.ini";
  EXPECT_THAT(result.out, HasSubstr(file.string()));
  const platform::DictionaryStore store = testing::StoreFile(file, platform::shell_settings::kStoreUid);
  platform::StoreStream stream = store.OpenRead(platform::shell_settings::kStreamUid);
  // The stream carries bare values without names or types, so the reads must follow the order of
  // writing: flags, first text, second text.
  EXPECT_EQ(testing::ReadInt32(stream), 0x30);
  EXPECT_EQ(testing::ReadText(stream), "one");
  EXPECT_EQ(testing::ReadText(stream), "two");
  EXPECT_TRUE(stream.AtEnd());

  // --drive comes before the command here and moves drive C to another folder; --older puts the
  // settings under a different stream UID, in place of the usual one.
  ASSERT_EQ(Run({"--drive", "C=" + (tree_ / "other").string(), "shell", "--older"}).status, 0);
  const platform::DictionaryStore older = testing::StoreFile(tree_ / "other/system/apps/shell/shell.ini");
  EXPECT_TRUE(older.Contains(platform::shell_settings::kOlderStreamUid));
  EXPECT_FALSE(older.Contains(platform::shell_settings::kStreamUid));
}

TEST_F(StoreTool, SystemTextIsARichTextInAnEmbeddedStore) {
  ASSERT_EQ(Run({"system-text", "--file", "sys.ini", "First paragraph", "Second"}).status, 0);
  const platform::DictionaryStore store =
      testing::StoreFile(tree_ / "sys.ini", platform::system_store::kStoreUid);
  // The text sits two levels deep: a stream of the system store holds a whole store, whose root
  // stream is the rich text.
  const platform::DictionaryStore embedded =
      testing::EmbeddedStore(store, platform::system_store::kTextStreamUid);
  EXPECT_EQ(testing::Restored(embedded.OpenRead(embedded.RootUid())).Text(), "First paragraph\x06Second");
  const testing::CommandResult dump = Run({"dump", "sys.ini"});
  EXPECT_EQ(dump.status, 0);
  // The dump writes the delimiter 0x06 as a backslash and p, and puts the text in quotes.
  EXPECT_THAT(dump.out, HasSubstr("\"First paragraph\\pSecond\""));
}

TEST_F(StoreTool, CreateListAndDump) {
  tree_.Write("blob", std::string("\x01\x02", 2));
  // The items after each --stream are joined in order into that stream. The path goes to drive C,
  // whose stores folder no step here has made, so the command has to make it.
  const testing::CommandResult created =
      Run({"create", "c:\\stores\\test.store", "--uid", "0x10000123", "--root", "0x20", "--stream", "0x20",
           "long:-2", "text:abc", "hex:00ff06", "--stream", "0x10", "file:blob"});
  ASSERT_EQ(created.status, 0) << created.err;
  const fs::path file = DefaultDrive() / "stores/test.store";
  const platform::DictionaryStore store = testing::StoreFile(file, 0x10000123);
  EXPECT_EQ(store.RootUid(), 0x20u);
  platform::StoreStream stream = store.OpenRead(0x20);
  EXPECT_EQ(testing::ReadInt32(stream), -2);
  EXPECT_EQ(testing::ReadText(stream), "abc");
  EXPECT_EQ(testing::ReadBytes(stream, 3), std::string("\0\xFF\x06", 3));
  EXPECT_EQ(store.OpenRead(0x10).Bytes(), std::string("\x01\x02", 2));

  const testing::CommandResult list = Run({"list", file.string()});
  EXPECT_EQ(list.status, 0);
  // Sorted by UID, though 0x20 was given first. Its 14 bytes are 4 for the number, 4 + 3 for the
  // length and letters of abc, and 3 for the hex bytes.
  EXPECT_EQ(list.out,
            "store 0x10000123, root 0x00000020, 2 streams\n  0x00000010  2 bytes\n  0x00000020  14 bytes\n");
  const testing::CommandResult dump = Run({"dump", file.string(), "0x10"});
  EXPECT_EQ(dump.status, 0);
  EXPECT_THAT(dump.out, HasSubstr("01 02"));
  // The size of 14 bytes belongs to stream 0x20, so its absence shows that a UID limits the dump
  // to one stream.
  EXPECT_THAT(dump.out, ::testing::Not(HasSubstr("14 bytes")));
  EXPECT_EQ(Run({"dump", file.string(), "0x99"}).status, 1) << "a stream that is not there";
}

TEST_F(StoreTool, Errors) {
  tree_.Write("not-a-store", "plain text\n");
  // Status 2 stands for a command line that is wrong in itself, 1 for a sound one that fails on a
  // file or drive. That is why a file: item that is missing gives 1 while an odd number of hex
  // digits gives 2. The 256 letters are one over the limit of 255.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  } kCases[] = {
      {{}, 2, "no command"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"list"}, 2, "list wants one FILE"},
      {{"list", "missing.store"}, 1, "not found (-1)"},
      {{"list", "not-a-store"}, 1, "not a store, or damaged (-20)"},
      {{"shell", "--flags", "lots"}, 2, "--flags wants"},
      {{"shell", "--text1", std::string(256, 'x')}, 2, "at most 255"},
      {{"create", "x.store"}, 2, "--uid"},
      {{"create", "x.store", "--uid", "0"}, 2, "other than 0"},
      {{"create", "x.store", "--uid", "1", "long:5"}, 2, "before the first --stream"},
      {{"create", "x.store", "--uid", "1", "--stream", "2", "long:x"}, 2, "32-bit number"},
      {{"create", "x.store", "--uid", "1", "--stream", "2", "hex:abc"}, 2, "pairs"},
      {{"create", "x.store", "--uid", "1", "--stream", "2", "--stream", "2"}, 2, "twice"},
      {{"create", "x.store", "--uid", "1", "--root", "3", "--stream", "2"}, 2, "none of the streams"},
      {{"create", "x.store", "--uid", "1", "--stream", "2", "file:missing"}, 1, "cannot be read"},
      {{"create", "not-a-store/x.store", "--uid", "1"}, 1, "not-a-store"},
      {{"--drive", "CC=/tmp", "list", "x"}, 2, "LETTER=DIRECTORY"},
      {{"list", "q:\\x.store"}, 1, "drive not mapped (-18)"},
      {{"system-text"}, 2, "at least one TEXT"},
  };
  for (const auto& c : kCases) {
    const testing::CommandResult result = Run(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.message;
    EXPECT_THAT(result.err, HasSubstr(c.message));
  }
  EXPECT_FALSE(fs::exists(tree_ / "x.store")) << "nothing is written on a bad command line";
}

TEST_F(StoreTool, CreateReadsOnlyRegularFilesAndOnlyWhatAStoreHolds) {
  using platform::store_format::kMaxFileBytes;
  ASSERT_EQ(::mkfifo((tree_ / "fifo").c_str(), 0600), 0);
  tree_.Folder("folder");
  // The room for one stream's bytes in a store of one stream: 16 MiB less header, directory and checksum.
  const std::size_t room = kMaxFileBytes - 24 - 8;
  auto sparse = [&](const char* name, std::size_t size) {
    const fs::path path = tree_.Write(name, "");
    fs::resize_file(path, size);
  };
  sparse("fits", room);
  sparse("one-too-many", room + 1);
  // One file of 9 MiB fits, but two in one stream make 18 MiB, so the limit has to count the items
  // together.
  sparse("half", 9 << 20);

  // /dev/zero has no end and a FIFO without a writer blocks, so the type must be checked before
  // reading. These are failures on files, hence status 1.
  const struct {
    std::vector<std::string> items;
    const char* message;
  } kRefused[] = {
      {{"file:/dev/zero"}, "/dev/zero: not a regular file"},
      {{"file:fifo"}, "fifo: not a regular file"},
      {{"file:folder"}, "folder: not a regular file"},
      {{"file:one-too-many"}, "one-too-many: too large, a store holds at most 16 MiB"},
      {{"file:half", "file:half"}, "half: too large"},
  };
  for (const auto& c : kRefused) {
    std::vector<std::string> arguments = {"create", "x.store", "--uid", "1", "--stream", "2"};
    arguments.insert(arguments.end(), c.items.begin(), c.items.end());
    const testing::CommandResult result = Run(arguments);
    EXPECT_EQ(result.status, 1) << c.message;
    EXPECT_THAT(result.err, HasSubstr(c.message));
  }
  EXPECT_FALSE(fs::exists(tree_ / "x.store"));

  ASSERT_EQ(Run({"create", "full.store", "--uid", "1", "--stream", "2", "file:fits"}).status, 0);
  EXPECT_EQ(fs::file_size(tree_ / "full.store"), kMaxFileBytes) << "a store of exactly the limit";
  EXPECT_EQ(testing::StoreFile(tree_ / "full.store", 1).OpenRead(2).Remaining(), room);
}

TEST_F(StoreTool, AFifoOrADeviceIsNotReplacedByTheStore) {
  ASSERT_EQ(::mkfifo((tree_ / "fifo").c_str(), 0600), 0);
  // A store without streams is valid, so the refusal comes from the target alone. A rename over a
  // FIFO would succeed and put a plain file in its place, so the tool has to look at the target's
  // type first.
  const testing::CommandResult result = Run({"create", "fifo", "--uid", "1"});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr("access denied (-21)"));
  EXPECT_TRUE(fs::is_fifo(tree_ / "fifo"));
  EXPECT_EQ(std::distance(fs::directory_iterator(tree_.Path()), fs::directory_iterator()), 1)
      << "no temporary file is left";
}

TEST_F(StoreTool, AStoreBeyondTheFileSizeLimitKeepsTheOldFile) {
  ASSERT_EQ(Run({"shell", "--flags", "0x30", "s.ini"}).status, 0);
  const std::string old = testing::ReadFile(tree_ / "s.ini");
  tree_.Write("blob", std::string(64 * 1024, 'x'));
  testing::CommandResult result;
  {
    // storetool inherits the limit and must ignore the signal by itself.
    testing::FileSizeLimit limit(16 * 1024, false);
    if (!limit.Active()) GTEST_SKIP() << "cannot set a file size limit (setrlimit RLIMIT_FSIZE failed)";
    // The store needs more than 64 KiB but a file may grow to only 16 KiB. Going over the limit
    // raises SIGXFSZ, which ends a process by default; ignored, it turns into a write error, and
    // the tool reports that as disk full.
    result = Run({"create", "s.ini", "--uid", "1", "--stream", "2", "file:blob"});
  }
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr("disk full (-26)"));
  EXPECT_EQ(testing::ReadFile(tree_ / "s.ini"), old) << "the old store, byte for byte";
  // The exact listing also shows that no half-written temporary file stays.
  EXPECT_EQ(testing::FolderEntries(tree_.Path()), (std::vector<std::string>{"blob", "s.ini"}));
}

TEST_F(StoreTool, AReplacedStoreKeepsItsLinkAndPermissions) {
  ASSERT_EQ(Run({"shell", "--flags", "0x10", "real.ini"}).status, 0);
  fs::permissions(tree_ / "real.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  tree_.Link("link.ini", "real.ini");
  // Writing through the link must reach real.ini. A rename onto link.ini itself would replace the
  // link with a plain file and leave real.ini at 0x10.
  ASSERT_EQ(Run({"shell", "--flags", "0x20", "link.ini"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(tree_ / "link.ini"));
  const platform::DictionaryStore store = testing::StoreFile(tree_ / "real.ini");
  platform::StoreStream stream = store.OpenRead(platform::shell_settings::kStreamUid);
  EXPECT_EQ(testing::ReadInt32(stream), 0x20);
  EXPECT_EQ(fs::status(tree_ / "real.ini").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace trailmark
