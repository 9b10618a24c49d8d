// storetool: creates, lists and dumps dictionary store files, so that a user can set up the shell settings
// and the system store that the machstat library reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/leave.h"
#include "platform/storage/files.h"
#include "platform/storage/rich_text.h"
#include "platform/storage/settings_files.h"
#include "platform/storage/store.h"

namespace {

namespace fs = std::filesystem;
using namespace trailmark;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] = R"(usage: storetool COMMAND [ARGUMENT]...
Creates, lists and dumps the dictionary store files that the machstat library reads.

Commands:
  shell [--flags N] [--text1 TEXT] [--text2 TEXT] [--older] [FILE]
        write the shell settings file (default c:\system\apps\shell\shell.ini): the flags word
        (bit 0x20 answers SysShellBit5, bit 0x10 SysShellBit4) and the two texts (SysShellText1 gives
        the first, SysShellText2 the second), in the stream 0x10000296, or 0x10003EE0 with --older
  system-text [--file FILE] TEXT...
        write the system store (default c:\system\system.ini) holding a rich text with one paragraph per
        TEXT (SysStoredText reads it)
  create FILE --uid UID [--root UID] [--stream UID ITEM...]...
        write a store of UID with the streams given; the items of a stream, in order:
          long:N      a signed 32-bit integer (decimal, or hexadecimal after 0x)
          text:TEXT   a text (its length as 32 bits, then its characters)
          hex:BYTES   bytes in hexadecimal (0a1b2c)
          file:PATH   the bytes of a regular file (another store, to embed it); a store
                      holds at most 16 MiB in all
  list FILE
        the store's UID and root stream, and each stream's UID and length
  dump FILE [UID]...
        every stream (or those named) in hexadecimal, and the shell settings and the system store's text
        decoded

FILE is a Linux path, or a handheld name with a drive letter (c:\system\apps\shell\shell.ini) resolved as
oplrun resolves it: C: is $HOME/.local/share/trailmark/c unless --drive says otherwise. Folders that do not
exist are created; a store is written whole, replacing the old file only when the new one is complete.

Options (before the command):
  --drive C=DIR   map drive C: (any letter A-Z) to directory DIR for handheld names
  --help          show this text and exit

Exit status: 0 on success, 1 when a file cannot be read or written or is no store, 2 for a bad command line.
)";

// Carries a finished message up to main, which prints it and returns status 1. Bad command lines
// do not come this way: UsageError ends the process itself.
struct Failure {
  std::string message;
};

// Leaves through std::exit, so it also works from inside main's try block and from the value
// lambdas, and callers may rely on it not returning.
[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "storetool: %s\n(storetool --help lists the commands)\n", message.c_str());
  std::exit(kExitUsage);
}

std::string CodeText(int32_t code) {
  switch (code) {
    case error::kNotFound:
      return "not found";
    case error::kPathNotFound:
      return "folder not found";
    case error::kCorrupt:
      return "not a store, or damaged";
    case error::kAccessDenied:
      return "access denied";
    case error::kNotReady:
      return "drive not mapped";
    case error::kBadName:
      return "bad name";
    case error::kDiskFull:
      return "disk full";
    case error::kEof:
      return "stream ends early";
    case error::kOverflow:
      return "too large";
    case error::kAlreadyExists:
      return "a file is in the way";
    default:
      return "error";
  }
}

// Adds the number to the words, so a code that CodeText merely calls "error" can still be told
// apart.
std::string Describe(const std::string& what, int32_t code) {
  return what + ": " + CodeText(code) + " (" + std::to_string(code) + ")";
}

// Goes on after 0; any other code ends the command with a message about `what`.
void Check(int32_t code, const std::string& what) {
  if (code != error::kNone) throw Failure{Describe(what, code)};
}

// Takes decimal digits, or hexadecimal after 0x, and accepts the text only if the number uses all
// of it. "12a", "-1", a bare "0x" and values above 0xFFFFFFFF give nullopt.
std::optional<uint32_t> ParseUnsigned(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  uint32_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Hexadecimal names a bit pattern and decimal a signed value: 0xFFFFFFFF gives -1, while
// 4294967295 does not fit and is refused. A minus sign works in decimal alone, since "-0x10" stops
// at the x.
std::optional<int32_t> ParseLong(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    const auto value = ParseUnsigned(text);
    return value ? std::optional<int32_t>(static_cast<int32_t>(*value)) : std::nullopt;
  }
  int32_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Zero is refused because a root UID of 0 stands for "no root" in this tool.
uint32_t UidArgument(std::string_view option, std::string_view text) {
  const auto value = ParseUnsigned(text);
  if (!value || *value == 0) UsageError(std::string(option) + " wants a UID other than 0, as 0x10000076");
  return *value;
}

// Holds the drive mappings, which main fills in before it runs a command. The commands pass their
// store names through Write and Open, so both resolve a name in the same way.
class Tool {
 public:
  [[nodiscard]] int32_t MapDrive(char letter, const fs::path& directory) {
    return files_.MapDrive(letter, directory);
  }

  // A handheld name has a drive letter; anything else is a Linux path.
  fs::path HostPath(const std::string& name) const {
    // A letter and a colon are enough, so "a:b" counts as a handheld name. A Linux file of that
    // name can be given as "./a:b".
    const bool handheld =
        name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
    if (!handheld) return fs::path(name);
    fs::path path;
    if (const int32_t code = files_.Resolve(name, path); code != error::kNone)
      throw Failure{Describe(name, code)};
    return path;
  }

  // Creates the folders first, then hands the whole store to WriteFile. Commands call this last,
  // so a bad argument found earlier leaves the old file as it was.
  void Write(const platform::StoreWriter& store, const std::string& name) const {
    const fs::path path = HostPath(name);
    std::error_code ec;
    // A bare name such as "x.ini" has no parent folder to create. Folders that already exist are
    // no error.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec)
      throw Failure{
          // The system's errno is turned into one of the library's codes, so that Describe can put
          // it into words like the others.
          Describe(path.parent_path().string(), platform::FileErrorCode(path.parent_path(), ec.value()))};
    Check(store.WriteFile(path), path.string());
    std::printf("wrote %s\n", path.c_str());
  }

  // Gives back a loaded store or throws Failure, so callers need no check of their own.
  platform::DictionaryStore Open(const std::string& name) const {
    const fs::path path = HostPath(name);
    platform::DictionaryStore store;
    Check(platform::DictionaryStore::OpenFile(path, 0, store), path.string());
    return store;
  }

 private:
  platform::FileServer files_;
};

// Eight digits with leading zeros keep the UIDs aligned in lists: 0x76 prints as 0x00000076.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Makes a text printable on one line. A backslash in the text is doubled, so a typed \p cannot be
// mistaken for the paragraph mark. Bytes from 0x80 up pass through unchanged.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte == platform::RichText::kParagraphDelimiter) {
      // Tested before the control characters, so that the delimiter gets its own mark rather than
      // a hexadecimal escape.
      out += "\\p";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// Prints sixteen bytes a row: the offset, the bytes with a gap after the eighth, and the printable
// ASCII characters, with a dot for the rest. Twenty bytes give rows 00000000 and 00000010; an
// empty stream prints nothing.
void HexDump(std::string_view bytes) {
  for (std::size_t row = 0; row < bytes.size(); row += 16) {
    std::printf("  %08zx ", row);
    std::string characters;
    for (std::size_t i = row; i < row + 16; ++i) {
      if (i == row + 8) std::printf(" ");
      if (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        std::printf(" %02x", byte);
        characters.push_back(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.');
      } else {
        // Blanks as wide as one printed byte keep the character column in line on a short last
        // row.
        std::printf("   ");
      }
    }
    std::printf("  |%s|\n", characters.c_str());
  }
}

// Builds the settings store from defaults that the options override: flags 0, two empty texts, the
// newer stream and the standard file name. The old file is not read, so options left out do not
// keep their former values.
int ShellCommand(Tool& tool, const std::vector<std::string>& args) {
  int32_t flags = 0;
  std::string first, second;
  uint32_t streamUid = platform::shell_settings::kStreamUid;
  std::string file(platform::shell_settings::kFileName);
  bool fileGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Steps i on to the value, so the loop does not take it for an option or a file. A value may
    // therefore begin with a dash, as in --flags -1.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) UsageError(args[i] + " needs a value");
      return args[++i];
    };
    if (args[i] == "--flags") {
      const auto parsed = ParseLong(value());
      if (!parsed) UsageError("--flags wants a 32-bit number, as 0x30 or 48");
      flags = *parsed;
    } else if (args[i] == "--text1") {
      first = value();
    } else if (args[i] == "--text2") {
      second = value();
    } else if (args[i] == "--older") {
      streamUid = platform::shell_settings::kOlderStreamUid;
    } else if (!args[i].empty() && args[i][0] == '-') {
      UsageError("shell: unknown option " + args[i]);
    } else if (fileGiven) {
      UsageError("shell: one file at a time");
    } else {
      file = args[i];
      fileGiven = true;
    }
  }
  for (const std::string* text : {&first, &second}) {
    // The same limit of 255 that DecodeShellSettings passes when it reads the texts back. The size
    // counts bytes, so a character that takes two bytes in the argument counts twice.
    if (text->size() > 255) UsageError("shell: the texts hold at most 255 characters");
  }
  platform::StoreWriter store(platform::shell_settings::kStoreUid);
  platform::StreamWriter& stream = store.Stream(streamUid);
  // The stream has no field names: flags, first text and second text are known by their order
  // alone, and DecodeShellSettings reads them in this order.
  stream.WriteInt32(flags);
  Check(stream.WriteText(first), "--text1");
  Check(stream.WriteText(second), "--text2");
  tool.Write(store, file);
  return 0;
}

// Writes a store within a store: the rich text goes into an embedded store, whose serialized bytes
// become a single stream of the outer one. DecodeSystemText undoes the two layers in reverse.
int SystemTextCommand(Tool& tool, const std::vector<std::string>& args) {
  std::string file(platform::system_store::kFileName);
  std::vector<std::string> paragraphs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--file") {
      if (i + 1 >= args.size()) UsageError("--file needs a value");
      file = args[++i];
    } else {
      // Every word other than --file and its value is a paragraph, even an empty one or one that
      // begins with a dash.
      paragraphs.push_back(args[i]);
    }
  }
  if (paragraphs.empty()) UsageError("system-text wants at least one TEXT");
  platform::RichText text;
  // A text that is too long counts as a bad command line and ends with status 2, before anything
  // is written.
  if (platform::RichText::FromParagraphs(paragraphs, text) != error::kNone)
    UsageError("system-text: the text is longer than a rich text holds");
  platform::StoreWriter embedded(0);
  Check(text.Store(embedded.Stream(platform::system_store::kEmbeddedRootUid)), "system-text");
  // The reader finds the rich text through the embedded store's root, so the root must name the
  // stream just filled, and must be set before Serialize.
  embedded.SetRoot(platform::system_store::kEmbeddedRootUid);
  std::string embeddedBytes;
  Check(embedded.Serialize(embeddedBytes), "system-text");
  platform::StoreWriter store(platform::system_store::kStoreUid);
  store.Stream(platform::system_store::kTextStreamUid).WriteBytes(embeddedBytes);
  tool.Write(store, file);
  return 0;
}

// The bytes of the regular file at `path`, at most `limit` of them: a FIFO could block for ever and a device
// such as /dev/zero never ends, so only regular files are read, and never more than a store can still hold.
std::string ReadFileBytes(const std::string& path, std::size_t limit) {
  // O_NONBLOCK matters for the open itself: without it, opening a FIFO that has no writer would
  // wait here, before fstat could turn it down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw Failure{path + ": cannot be read (" + std::strerror(errno) + ")"};
  // The check looks at the open descriptor rather than the path, so it concerns the very file that
  // is read below.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw Failure{path + ": not a regular file (a folder, a FIFO or a device is not stored)"};
  }
  std::string bytes;
  std::array<char, 64 * 1024> buffer;
  int failure = 0;
  // One byte more than the limit tells a file that does not fit from one that fills the store exactly.
  while (bytes.size() <= limit) {
    // With a limit of 10, a file of 10 bytes is read in full and the next read, asking for 1 byte,
    // returns 0. A file of 11 bytes reaches 11, ends the loop and is refused below.
    const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), limit + 1 - bytes.size()));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept aside because close may change errno before the message is made.
      failure = errno;
      break;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (failure != 0) throw Failure{path + ": cannot be read (" + std::strerror(failure) + ")"};
  if (bytes.size() > limit) {
    throw Failure{path + ": too large, a store holds at most " +
                  std::to_string(platform::store_format::kMaxFileBytes >> 20) + " MiB"};
  }
  return bytes;
}

// The bytes a store of `streams` can still take, its header, directory and checksum counted.
std::size_t StoreRoom(const std::vector<std::pair<uint32_t, platform::StreamWriter>>& streams) {
  using namespace platform::store_format;
  // The stream being filled is already in the list, so its directory entry is counted even while
  // it holds no bytes.
  std::size_t used = kHeaderBytes + kChecksumBytes + streams.size() * kEntryBytes;
  for (const auto& [uid, writer] : streams) used += writer.Bytes().size();
  // The sizes are unsigned, so a plain subtraction would wrap to a huge room once the streams
  // exceed the limit. Zero still lets an empty file through.
  return used < kMaxFileBytes ? kMaxFileBytes - used : 0;
}

// Gathers the streams in a list of its own and builds the store after the last argument, so --uid
// and --root may stand before or after the streams. Items go to the latest --stream, in the order
// given.
int CreateCommand(Tool& tool, const std::vector<std::string>& args) {
  if (args.empty() || args[0].starts_with("--")) UsageError("create wants FILE first");
  const std::string file = args[0];
  std::optional<uint32_t> uid;
  uint32_t root = 0;
  std::vector<std::pair<uint32_t, platform::StreamWriter>> streams;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) UsageError(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--uid") {
      uid = UidArgument("--uid", value());
    } else if (arg == "--root") {
      root = UidArgument("--root", value());
    } else if (arg == "--stream") {
      const uint32_t streamUid = UidArgument("--stream", value());
      // A repeated UID is refused, since the streams are later written by UID and two of them
      // would claim the same one.
      for (const auto& [existing, writer] : streams) {
        if (existing == streamUid) UsageError("create: stream " + Hex(streamUid) + " given twice");
      }
      streams.emplace_back(streamUid, platform::StreamWriter());
    } else {
      if (streams.empty()) UsageError("create: " + arg + " before the first --stream");
      // Good for this turn of the loop: the next --stream may make the list grow and move its
      // writers.
      platform::StreamWriter& stream = streams.back().second;
      // The first colon parts kind from item, so text:a:b stores "a:b". An item may be empty:
      // text: stores an empty text and hex: adds no bytes.
      const std::size_t colon = arg.find(':');
      const std::string kind = arg.substr(0, colon);
      const std::string item = colon == std::string::npos ? std::string() : arg.substr(colon + 1);
      if (colon == std::string::npos)
        UsageError("create: " + arg + " is no item (long:N, text:T, hex:B, file:P)");
      if (kind == "long") {
        const auto number = ParseLong(item);
        if (!number) UsageError("create: " + arg + " wants a 32-bit number");
        stream.WriteInt32(*number);
      } else if (kind == "text") {
        Check(stream.WriteText(item), arg);
      } else if (kind == "hex") {
        if (item.size() % 2 != 0) UsageError("create: " + arg + " wants pairs of hexadecimal digits");
        std::string bytes;
        for (std::size_t k = 0; k < item.size(); k += 2) {
          unsigned byte = 0;
          // Both digits must be used up: "1g" stops after the first and "0x" after the zero, so
          // each is refused. hex:0a1b2c gives the three bytes 0a, 1b and 2c.
          if (std::from_chars(item.data() + k, item.data() + k + 2, byte, 16).ptr != item.data() + k + 2) {
            UsageError("create: " + arg + " wants hexadecimal digits");
          }
          bytes.push_back(static_cast<char>(byte));
        }
        stream.WriteBytes(bytes);
      } else if (kind == "file") {
        // The path is opened as it stands, with no drive letters resolved. The room is worked out
        // afresh for each item, so what earlier items added is already taken off.
        stream.WriteBytes(ReadFileBytes(item, StoreRoom(streams)));
      } else {
        UsageError("create: unknown item kind " + kind);
      }
    }
  }
  if (!uid) UsageError("create wants --uid UID");
  platform::StoreWriter store(*uid);
  for (auto& [streamUid, writer] : streams) store.Stream(streamUid).WriteBytes(writer.Bytes());
  // A root of 0 means none was asked for and needs no match. Any other root must be one of the
  // streams, which can be judged only once all arguments are read.
  bool rootListed = root == 0;
  for (const auto& [streamUid, writer] : streams) rootListed = rootListed || streamUid == root;
  if (!rootListed) UsageError("create: the root " + Hex(root) + " is none of the streams");
  store.SetRoot(root);
  tool.Write(store, file);
  return 0;
}

int ListCommand(Tool& tool, const std::vector<std::string>& args) {
  if (args.size() != 1) UsageError("list wants one FILE");
  const platform::DictionaryStore store = tool.Open(args[0]);
  // The strings made by Hex live until the whole printf call is over, so their c_str pointers stay
  // good for it.
  std::printf("store %s, root %s, %zu stream%s\n", Hex(store.Uid()).c_str(),
              store.RootUid() == 0 ? "none" : Hex(store.RootUid()).c_str(), store.Entries().size(),
              store.Entries().size() == 1 ? "" : "s");
  for (const auto& entry : store.Entries())
    std::printf("  %s  %zu bytes\n", Hex(entry.uid).c_str(), entry.length);
  return 0;
}

// The shell settings of stream `uid`: 0 and the decoded line, or the code of the failed read.
int32_t DecodeShellSettings(const platform::DictionaryStore& store, uint32_t uid, std::string& decoded) {
  // Reads the fields in the order ShellCommand writes them and stops at the first failure. The
  // decoded line is set once all three are read, so a damaged stream yields a code and no partial
  // text.
  platform::StoreStream stream = store.OpenRead(uid);
  int32_t flags = 0;
  std::string first, second;
  if (const int32_t code = stream.ReadInt32(flags); code != error::kNone) return code;
  if (const int32_t code = stream.ReadText(255, first); code != error::kNone) return code;
  if (const int32_t code = stream.ReadText(255, second); code != error::kNone) return code;
  decoded = "shell settings: flags " + Hex(static_cast<uint32_t>(flags)) + ", first text " + Quoted(first) +
            ", second text " + Quoted(second);
  return error::kNone;
}

// The rich text of the system store's stream `uid`: 0 and the decoded line, or the code of the failure.
int32_t DecodeSystemText(const platform::DictionaryStore& store, uint32_t uid, std::string& decoded) {
  // Opens the stream's bytes as a store of their own, then restores the rich text from the stream
  // that store names as its root.
  platform::DictionaryStore embedded;
  if (const int32_t code = store.OpenEmbedded(uid, embedded); code != error::kNone) return code;
  platform::RichText text;
  if (const int32_t code = platform::RichText::Restore(embedded.OpenRead(embedded.RootUid()), text);
      code != error::kNone) {
    return code;
  }
  decoded = "rich text of " + std::to_string(text.Text().size()) +
            " characters (\\p parts paragraphs): " + Quoted(text.Text());
  return error::kNone;
}

// Picks a decoder by store UID and stream UID together, as a stream UID alone does not tell what a
// store of another kind holds. Other streams print nothing more than their hexadecimal dump.
void DecodeKnown(const platform::DictionaryStore& store, uint32_t uid) {
  namespace shell = platform::shell_settings;
  namespace system = platform::system_store;
  std::string decoded;
  int32_t code = error::kNone;
  if (store.Uid() == shell::kStoreUid && (uid == shell::kStreamUid || uid == shell::kOlderStreamUid)) {
    code = DecodeShellSettings(store, uid, decoded);
  } else if (store.Uid() == system::kStoreUid && uid == system::kTextStreamUid) {
    code = DecodeSystemText(store, uid, decoded);
  } else {
    return;
  }
  if (code == error::kNone) {
    std::printf("  %s\n", decoded.c_str());
  } else {
    // A failed decoding is reported in the output but leaves the exit status alone, as the bytes
    // themselves were already dumped.
    std::printf("  (cannot be decoded: %s)\n", Describe("stream", code).c_str());
  }
}

// Opens the store before it parses the UIDs, so an unreadable file ends with status 1 even if a
// UID is malformed too.
int DumpCommand(Tool& tool, const std::vector<std::string>& args) {
  if (args.empty()) UsageError("dump wants FILE");
  const platform::DictionaryStore store = tool.Open(args[0]);
  std::vector<uint32_t> wanted;
  for (std::size_t i = 1; i < args.size(); ++i) wanted.push_back(UidArgument("dump", args[i]));
  std::printf("store %s, root %s\n", Hex(store.Uid()).c_str(),
              store.RootUid() == 0 ? "none" : Hex(store.RootUid()).c_str());
  int status = 0;
  // Missing streams are reported first and set the status to 1, yet those that do exist are still
  // dumped.
  for (const uint32_t uid : wanted) {
    if (!store.Contains(uid)) {
      std::fprintf(stderr, "storetool: %s holds no stream %s\n", args[0].c_str(), Hex(uid).c_str());
      status = kExitFailure;
    }
  }
  for (const auto& entry : store.Entries()) {
    // Walks the store rather than the request, so streams come out in the store's order, and a UID
    // named twice is dumped once. With no UIDs given, nothing is skipped.
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), entry.uid) == wanted.end()) continue;
    std::printf("stream %s, %zu bytes\n", Hex(entry.uid).c_str(), entry.length);
    HexDump(store.OpenRead(entry.uid).Bytes());
    DecodeKnown(store, entry.uid);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Beyond a file size limit a write fails with "disk full" (and the old file stays) instead of ending the
  // tool.
  std::signal(SIGXFSZ, SIG_IGN);
  Tool tool;
  // Options are read up to the first word that is not one of them, and that word is the command.
  // An unknown option therefore ends up reported as an unknown command.
  int first = 1;
  for (; first < argc; ++first) {
    const std::string arg = argv[first];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--drive" || arg.starts_with("--drive=")) {
      // "--drive=" is eight characters long, so "--drive=C=/tmp/c" leaves "C=/tmp/c". The bare
      // "--drive" has seven and takes the next argument instead.
      std::string mapping = arg.size() > 7 ? arg.substr(8) : "";
      if (arg == "--drive") {
        if (first + 1 >= argc) UsageError("--drive needs a value");
        mapping = argv[++first];
      }
      const std::size_t equals = mapping.find('=');
      // An equals sign at index 1 means exactly one character before it, so mapping[0] exists when
      // it is tested. "C=/tmp/c" passes and maps /tmp/c, while "C=" has no directory and is
      // refused.
      if (equals != 1 || !std::isalpha(static_cast<unsigned char>(mapping[0])) ||
          equals + 1 >= mapping.size()) {
        UsageError("--drive wants LETTER=DIRECTORY, as C=/tmp/c");
      }
      if (const int32_t code = tool.MapDrive(mapping[0], mapping.substr(2)); code != error::kNone)
        UsageError(Describe("--drive", code));
      continue;
    }
    break;
  }
  if (first >= argc) UsageError("no command given");
  const std::string command = argv[first];
  const std::vector<std::string> args(argv + first + 1, argv + argc);
  // Failures from files and stores end up here as status 1. A command name that matches none falls
  // through to the usage error below, with status 2.
  try {
    if (command == "shell") return ShellCommand(tool, args);
    if (command == "system-text") return SystemTextCommand(tool, args);
    if (command == "create") return CreateCommand(tool, args);
    if (command == "list") return ListCommand(tool, args);
    if (command == "dump") return DumpCommand(tool, args);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "storetool: %s\n", failure.message.c_str());
    return kExitFailure;
  }
  UsageError("unknown command " + command);
}
