// oplrun: runs an OPL program with the extension libraries.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "frame/leave.h"
#include "host/core/opx_loader.h"
#include "host/oplrun/key_script.h"
#include "host/oplrun/live_view.h"
#include "host/oplrun/machine.h"
#include "host/oplrun/parser.h"
#include "host/oplrun/run_thread.h"
#include "platform/graphics/events.h"
#include "platform/graphics/frame_feed.h"
#include "platform/graphics/screen.h"
#include "platform/io/serial.h"
#include "platform/storage/files.h"
#include "platform/system/system_root.h"

namespace trailmark::oplrun {
namespace {

constexpr int kExitError = 1;
constexpr int kExitSyntax = 2;

// Filled by ParseArguments and AddKeys and constant from then on. An empty or absent member means
// the option was not given, except where a default path is filled in at the end of parsing.
struct Settings {
  std::vector<std::pair<char, std::filesystem::path>> drives;
  std::vector<std::pair<std::string, std::string>> ports;
  std::vector<std::filesystem::path> opxPath;
  std::vector<std::filesystem::path> includePath;
  std::filesystem::path systemRoot;
  bool listLibraries = false;
  bool verbose = false;
  std::filesystem::path program;
  std::optional<LiveViewOptions> screen;  // --screen
  std::vector<KeyScriptStep> keys;        // --keys and --keys-file, in their order
  // Kept apart from `keys`, because an empty list alone could not tell a script without steps from
  // no script at all, and giving one puts the screen in use.
  bool keysGiven = false;
  std::optional<platform::Size> screenSize;  // --screen-size
  std::filesystem::path screenDump;          // --screen-dump
  bool hold = false;                         // --hold
};

const char kUsage[] =
    "usage: oplrun [options] PROGRAM.opl\n"
    "Runs an OPL program with the extension libraries.\n"
    "\n"
    "options:\n"
    "  --drive C=DIR          map drive C: (any letter A-Z) to directory DIR\n"
    "  --port COMM::0=DEVICE  open DEVICE for port COMM::0 (also IrCOMM::n)\n"
    "  --opx-path DIR         look for extension libraries in DIR (repeatable; default: lib/trailmark/opx\n"
    "                         of the installation, or the build's opx directory; the current directory\n"
    "                         only when named, as --opx-path .)\n"
    "  --include-path DIR     look for INCLUDE files in DIR after the including file's directory\n"
    "                         (repeatable; default: share/trailmark/include of the installation, or\n"
    "                         examples/include of the source tree)\n"
    "  --system-root DIR      read the machine's /proc, /sys, /etc, /dev and /usr/share/zoneinfo below DIR\n"
    "                         (default /; a fixture tree describes another machine)\n"
    "  --screen [[ADDR:]PORT] serve the screen as a web page to watch and steer the program, on\n"
    "                         127.0.0.1 and a free port unless ADDR and PORT are given (another address\n"
    "                         than loopback needs the token in the printed page address)\n"
    "  --keys TEXT            type the keys of TEXT into the program: characters, {Enter}, {Up},\n"
    "                         {Ctrl+S}, {Wait 500} (milliseconds), ... (docs/screen.md)\n"
    "  --keys-file FILE       the same with the keys read from FILE\n"
    "  --screen-size WxH      the screen's size in pixels (default 640x240, at most 4096x4096)\n"
    "  --screen-dump FILE     write the screen as a PNG file when the program ends\n"
    "  --hold                 with --screen: when the program has ended, keep serving its last screen\n"
    "                         until Enter is pressed on standard input or in the page (or Ctrl+C)\n"
    "  --list-libraries       list the extension libraries on the opx path and exit\n"
    "  --verbose              say on standard error why a library's file operation failed\n"
    "  --help                 show this text and exit\n"
    "  --version              show the version and exit\n"
    "\n"
    "The screen is in use (window 1, PRINT into its text window as well as to standard output, keys) with\n"
    "--screen, --keys, --keys-file, --screen-size or --screen-dump, or when the program uses windows.\n"
    "\n"
    "Exit status: 0 at the program's end or STOP, 1 after an unhandled OPL error, 2 for a syntax error or a\n"
    "bad command line.\n";

// Empty when it cannot be known (no /proc): then there is no default path rather than one relative to the
// current directory.
std::filesystem::path ExecutableDirectory() {
  // The error_code overload keeps an unreadable link from throwing; the caller then goes without
  // default paths.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

// Exits on the spot, so the code after a call can count on the checked condition.
[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "oplrun: %s\n(oplrun --help lists the options)\n", message.c_str());
  std::exit(kExitSyntax);
}

// A key script's steps; a script that cannot be read ends oplrun before the program starts.
void AddKeys(Settings& settings, const std::string& source, std::string_view text) {
  try {
    std::vector<KeyScriptStep> steps = ParseKeyScript(text);
    // Appended, so several --keys and --keys-file options play one after another in command line
    // order.
    settings.keys.insert(settings.keys.end(), steps.begin(), steps.end());
    settings.keysGiven = true;
  } catch (const KeyScriptError& error) {
    std::fprintf(stderr, "oplrun: %s: %s\n", source.c_str(), error.what());
    std::exit(kExitSyntax);
  }
}

std::string ReadKeysFile(const std::string& file) {
  constexpr std::uintmax_t kMaxBytes = 1 << 20;
  std::error_code error;
  // The size is checked before anything is read, so an oversized file never gets into memory.
  // Exactly 1 MiB (1048576 bytes) is still accepted.
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) UsageError("--keys-file " + file + ": " + error.message());
  if (size > kMaxBytes) UsageError("--keys-file " + file + ": larger than 1 MiB");
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (stream == nullptr) UsageError("--keys-file " + file + ": " + std::strerror(errno));
  std::string text(static_cast<std::size_t>(size), '\0');
  const std::size_t read = std::fread(text.data(), 1, text.size(), stream);
  std::fclose(stream);
  // The file may have shrunk since its size was taken; cutting to the bytes read keeps the padding
  // zeros out of the script.
  text.resize(read);
  return text;
}

// The value of a bare --screen, when the next argument is one: PORT or ADDR:PORT.
bool LooksLikeScreenAddress(std::string_view text) {
  // The last colon separates the port, so the colons of an IPv6 address do no harm: "[::1]:8080"
  // yields "8080". A program name such as game.opl has no all-digit port and stays the next
  // argument.
  const std::size_t colon = text.rfind(':');
  const std::string_view port = colon == std::string_view::npos ? text : text.substr(colon + 1);
  return !port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos;
}

// Returns nothing when --help or --version has already given the answer; bad arguments do not
// return at all but exit through UsageError.
std::optional<Settings> ParseArguments(int argc, char** argv) {
  Settings settings;
  bool programGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Takes both "--drive=C=/tmp" and "--drive C=/tmp". The second form advances `i`, so each
    // option must call this just once.
    auto value = [&](const char* option) -> std::string {
      const std::string prefix = std::string(option) + "=";
      if (argument.rfind(prefix, 0) == 0) return argument.substr(prefix.size());
      if (i + 1 >= argc) UsageError(std::string(option) + " needs a value");
      return argv[++i];
    };
    // The exact match or the "=" keeps an option from matching a longer one: "--keys-file" is not
    // taken for "--keys".
    auto is = [&](const char* option) {
      return argument == option || argument.rfind(std::string(option) + "=", 0) == 0;
    };
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return std::nullopt;
    }
    if (argument == "--version") {
      std::printf("oplrun %s\n", TRAILMARK_VERSION);
      return std::nullopt;
    }
    if (argument == "--list-libraries") {
      settings.listLibraries = true;
    } else if (argument == "--verbose") {
      settings.verbose = true;
    } else if (argument == "--hold") {
      settings.hold = true;
    } else if (is("--screen")) {
      std::string address;
      // With "=", the text after it is the value even when empty, which means the defaults. A bare
      // --screen takes the next argument only when it looks like a port or address, so a program
      // name may follow directly.
      if (argument != "--screen") {
        address = value("--screen");
      } else if (i + 1 < argc && LooksLikeScreenAddress(argv[i + 1])) {
        address = argv[++i];
      }
      try {
        settings.screen = ParseScreenOption(address);
      } catch (const LiveViewError& error) {
        UsageError(error.what());
      }
    } else if (is("--screen-size")) {
      const std::string text = value("--screen-size");
      int width = 0, height = 0;
      char separator = 0, rest = 0;
      // Exactly three conversions must succeed: "640x480" gives three, while "640x480x" fills
      // `rest` as a fourth and is refused. The character check also shuts out the signs and spaces
      // that %d would accept.
      if (std::sscanf(text.c_str(), "%d%c%d%c", &width, &separator, &height, &rest) != 3 ||
          (separator != 'x' && separator != 'X') ||
          text.find_first_not_of("0123456789xX") != std::string::npos || width < 1 || height < 1 ||
          width > platform::Screen::kMaxSide || height > platform::Screen::kMaxSide) {
        UsageError("--screen-size wants WIDTHxHEIGHT, each 1 to 4096, as 640x480");
      }
      settings.screenSize = platform::Size{width, height};
    } else if (is("--screen-dump")) {
      settings.screenDump = value("--screen-dump");
      if (settings.screenDump.empty()) UsageError("--screen-dump needs a file name");
    } else if (is("--keys")) {
      AddKeys(settings, "--keys", value("--keys"));
    } else if (is("--keys-file")) {
      const std::string file = value("--keys-file");
      AddKeys(settings, "--keys-file " + file, ReadKeysFile(file));
    } else if (is("--drive")) {
      const std::string mapping = value("--drive");
      const std::size_t equals = mapping.find('=');
      // The "=" at index 1 means precisely one character before it. "C=/tmp/c" passes; "C=" fails,
      // because nothing follows the sign.
      const bool letter = equals == 1 && std::isalpha(static_cast<unsigned char>(mapping[0]));
      if (!letter || equals + 1 >= mapping.size()) UsageError("--drive wants LETTER=DIRECTORY, as C=/tmp/c");
      settings.drives.emplace_back(mapping[0], mapping.substr(equals + 1));
    } else if (is("--port")) {
      const std::string mapping = value("--port");
      // The first "=" splits, so a device path may contain more of them. Both sides must be
      // non-empty.
      const std::size_t equals = mapping.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 >= mapping.size()) {
        UsageError("--port wants PORT=DEVICE, as COMM::0=/dev/ttyUSB0");
      }
      settings.ports.emplace_back(mapping.substr(0, equals), mapping.substr(equals + 1));
    } else if (is("--opx-path")) {
      settings.opxPath.emplace_back(value("--opx-path"));
    } else if (is("--include-path")) {
      settings.includePath.emplace_back(value("--include-path"));
    } else if (is("--system-root")) {
      settings.systemRoot = value("--system-root");
      std::error_code error;
      // With the error_code overload a missing or unreadable path counts as not a directory and
      // gets the usage message instead of an exception.
      if (!std::filesystem::is_directory(settings.systemRoot, error)) {
        UsageError("--system-root " + settings.systemRoot.string() + " is not a directory");
      }
    } else if (argument.size() > 1 && argument[0] == '-') {
      UsageError("unknown option " + argument);
    } else if (programGiven) {
      UsageError("one program at a time (" + argument + ")");
    } else {
      settings.program = argument;
      programGiven = true;
    }
  }
  if (!programGiven && !settings.listLibraries) UsageError("no program given");
  if (settings.hold && !settings.screen) UsageError("--hold keeps the page of --screen: give --screen too");
  // The oplrun in the build tree (the build's bin directory) takes the libraries from build/opx and the
  // declaration files from the source tree it was built from; any other, an installed one, only from its
  // installation (lib/trailmark/opx and share/trailmark/include under its prefix), so that it never reads a
  // tree it was once built in. The current directory is never searched unless named.
  const std::filesystem::path self = ExecutableDirectory();
  if (self.empty()) return settings;
  std::error_code error;
  // Compares the directories themselves, not their spelling, so a symbolic link to the build tree
  // still matches. When the build directory no longer exists the result is false and the installed
  // paths apply.
  const bool inBuildTree = std::filesystem::equivalent(self, TRAILMARK_BUILD_BIN_DIR, error);
  if (settings.opxPath.empty()) {
    settings.opxPath.push_back(inBuildTree ? std::filesystem::path(TRAILMARK_BUILD_OPX_DIR)
                                           : (self / TRAILMARK_INSTALLED_OPX_DIR).lexically_normal());
  }
  if (settings.includePath.empty()) {
    settings.includePath.push_back(inBuildTree
                                       ? std::filesystem::path(TRAILMARK_SOURCE_DIR) / "examples" / "include"
                                       : (self / TRAILMARK_INSTALLED_INCLUDE_DIR).lexically_normal());
  }
  return settings;
}

// Pads to `digits` but, unlike the helper of the same name in machine.cpp, does not cut a larger
// value: 0x12345 with 4 digits prints all five.
std::string Hex(uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
  return buffer;
}

// The number of procedures that <name>.oxh on the include path declares for a library of this UID.
std::optional<std::size_t> DeclaredProcedures(const std::string& name, uint32_t uid, const Settings& settings,
                                              std::string& declaredIn) {
  for (const std::filesystem::path& directory : settings.includePath) {
    std::error_code error;
    // A directory that cannot be opened yields an empty iteration, so the search goes on with the
    // next one.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      const std::string file = entry.path().filename().string();
      // The length check makes the two comparisons cover the whole file name, ignoring case: for
      // the library "date", "Date.oxh" has 4 + 4 characters and matches.
      if (file.size() != name.size() + 4 || strncasecmp(file.c_str(), name.c_str(), name.size()) != 0 ||
          strcasecmp(file.c_str() + name.size(), ".oxh") != 0) {
        continue;
      }
      try {
        ParseOptions options;
        options.includePath = settings.includePath;
        const std::unique_ptr<Program> declarations = ParseDeclarationFile(entry.path(), options);
        std::size_t count = 0;
        bool found = false;
        for (const auto& procedure : declarations->opxProcedures) {
          // A declaration file can declare procedures of several libraries, so only those of the
          // wanted UID are counted.
          if (declarations->libraries[procedure->library].uid != uid) continue;
          found = true;
          ++count;
        }
        // A file with the right name that declares another UID does not end the search; a later
        // directory may hold the matching one.
        if (!found) continue;
        declaredIn = file;
        return count;
      } catch (const SyntaxError&) {
        continue;
      }
    }
  }
  return std::nullopt;
}

int ListLibraries(const Settings& settings) {
  host::OpxLoader loader(settings.opxPath);
  const std::vector<std::filesystem::path> files = loader.Available();
  if (files.empty()) {
    // An answer, not a failure: the list is empty.
    std::printf("no extension libraries on the opx path:");
    for (const auto& directory : settings.opxPath) std::printf(" %s", directory.c_str());
    std::printf("\n");
    return 0;
  }
  for (const std::filesystem::path& file : files) {
    const std::string name = file.stem().string();
    // Each file has its own try, so one that cannot be loaded gets a line saying why and the list
    // goes on; the exit status stays 0.
    try {
      // The UIDs are read and the library opened before the first printf, so a failure in either
      // leaves no half-printed line.
      const std::array<uint32_t, 3> uids = host::ReadOpxUids(file);
      host::OpxLibrary library(file);
      std::printf("%-10s UID %s  version %s", name.c_str(), Hex(uids[2], 8).c_str(),
                  Hex(library.Version(), 4).c_str());
      std::string declaredIn;
      if (std::optional<std::size_t> count = DeclaredProcedures(name, uids[2], settings, declaredIn)) {
        std::printf("  %zu procedures (%s)", *count, declaredIn.c_str());
      }
      std::printf("  %s\n", file.c_str());
    } catch (const Leave& leave) {
      std::printf("%-10s not a loadable extension library: %s (%d)  %s\n", name.c_str(),
                  ErrorMessage(leave.Code()).c_str(), leave.Code(), file.c_str());
    }
  }
  return 0;
}

// volatile sig_atomic_t is the type a signal handler may portably write while the interrupted code
// reads it.
volatile std::sig_atomic_t holdInterrupted = 0;

extern "C" void OnHoldInterrupt(int) {
  holdInterrupted = 1;
}

// --hold: the page keeps showing the program's last screen (new viewers get it too) until a line (Enter) or
// the end arrives on standard input, Enter or Esc is typed in the page, or Ctrl+C is pressed, which ends the
// hold and not oplrun's caller's work.
void HoldTheScreen(platform::EventQueue& events) {
  std::fprintf(stderr,
               "oplrun: the program has ended; its last screen stays on the page until you press Enter\n");
  std::fflush(stderr);
  // Keys left over from the program are thrown away, or an Enter typed before it ended would end
  // the hold at once.
  events.Clear();
  struct sigaction interrupt {};
  struct sigaction previous {};
  interrupt.sa_handler = OnHoldInterrupt;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, &previous);
  holdInterrupted = 0;
  // Empties the queue without waiting; events other than Enter and Esc are dropped, as no program
  // is left to take them.
  const auto keyEnds = [&events] {
    while (const std::optional<platform::Event> event = events.Take(std::chrono::milliseconds(0))) {
      if (event->kind == platform::EventKind::kKey &&
          (event->code == platform::key::kEnter || event->code == platform::key::kEscape)) {
        return true;
      }
    }
    return false;
  };
  // The 100 ms poll also paces the loop that calls this, so a key from the page is noticed within
  // about that time without spinning.
  const auto lineEnds = [] {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, 100);
    // An interrupted poll is no reason to end here: the loop looks at holdInterrupted next. Any
    // other poll error ends the hold, since waiting on that input would only fail again.
    if (ready < 0) return errno != EINTR;
    if (ready == 0) return false;
    char buffer[256];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    // End of input (0) and a read error (-1) end the hold, and testing them first keeps -1 from
    // becoming a huge length for memchr. Text without a newline is consumed and the wait
    // continues.
    return got <= 0 || std::memchr(buffer, '\n', static_cast<std::size_t>(got)) != nullptr;
  };
  // The conditions do all the work: each round looks for Ctrl+C, then the page's keys, then waits
  // on standard input.
  while (holdInterrupted == 0 && !keyEnds() && !lineEnds()) {
  }
  // Puts back the former handling, so a Ctrl+C during the shutdown that follows acts as it did
  // before the hold.
  sigaction(SIGINT, &previous, nullptr);
}

void ReportError(const OplError& error) {
  // What the program printed goes out before the message, which keeps the two in order when both
  // streams end in one terminal or file.
  std::fflush(stdout);
  std::string message = ErrorMessage(error.Code());
  if (!error.Detail().empty()) message += ": " + error.Detail();
  if (error.Located()) {
    std::fprintf(stderr, "%s:%d: %s: %s (%d)\n", error.File()->c_str(), error.Line(),
                 error.Procedure()->c_str(), message.c_str(), error.Code());
  } else {
    std::fprintf(stderr, "oplrun: %s (%d)\n", message.c_str(), error.Code());
  }
}

// Compiles first, then sets up drives, ports and system root, then the screen with its viewers and
// keys, and only then runs the program. Whatever fails before the run returns the syntax status 2;
// errors of the run return 1.
int RunProgram(const Settings& settings) {
  std::unique_ptr<Program> program;
  try {
    ParseOptions options;
    options.includePath = settings.includePath;
    program = ParseProgramFile(settings.program, options);
  } catch (const SyntaxError& error) {
    if (error.line == 0) {
      std::fprintf(stderr, "oplrun: %s: %s\n", error.file.c_str(), error.message.c_str());
    } else {
      std::fprintf(stderr, "%s\n", error.Describe().c_str());
    }
    return kExitSyntax;
  } catch (const std::bad_alloc&) {
    // The tokens and trees of a program near the 16 MiB limit take far more memory than its text.
    std::fprintf(stderr, "oplrun: %s: not enough memory to compile the program\n", settings.program.c_str());
    return kExitSyntax;
  }
  platform::FileServer files;
  for (const auto& [letter, directory] : settings.drives) {
    if (const int32_t code = files.MapDrive(letter, directory); code != error::kNone) {
      std::fprintf(stderr, "oplrun: cannot map the drives: %s (%d)\n", ErrorMessage(code).c_str(), code);
      return kExitSyntax;
    }
  }
  for (const auto& [port, device] : settings.ports) platform::PortTable::Shared().Override(port, device);
  if (!settings.systemRoot.empty()) platform::SystemRoot::Shared().Set(settings.systemRoot);

  // The screen, when it is in use, and its viewers: the live view and the scripted keys, ready before the
  // program starts.
  std::optional<platform::Screen> screen;
  // The compiled program has a say through usesWindows, which is one reason the screen is set up
  // after parsing.
  const bool screenInUse = settings.screen || settings.keysGiven || settings.screenSize ||
                           !settings.screenDump.empty() || program->usesWindows;
  if (screenInUse) {
    // Someone watches the program as it runs: what it prints is passed on line by line, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    // The screen is declared before the live view and the key player, so it is destroyed after
    // them on every return; both work on its event queue.
    screen.emplace(settings.screenSize.value_or(platform::Screen::kDefaultSize));
    screen->StartFrameClock();
  }
  std::optional<LiveView> liveView;
  if (settings.screen) {
    liveView.emplace(screen->Feed(), screen->Events(), *settings.screen);
    try {
      liveView->Start();
    } catch (const LiveViewError& error) {
      std::fprintf(stderr, "oplrun: --screen: %s\n", error.what());
      return kExitSyntax;
    }
    std::fprintf(stderr, "oplrun: the screen is at %s\n", liveView->PageAddress().c_str());
    std::fflush(stderr);
  }
  std::optional<KeyScriptPlayer> keys;
  if (settings.keysGiven) {
    // The screen surely exists here, because keysGiven is among the conditions that create it.
    keys.emplace(settings.keys, screen->Events());
    keys->Start();
  }

  int status = 0;
  // The exceptions listed are caught inside the lambda, on the stack the program ran on, and the
  // outcome comes back through `status`.
  RunWithLargeStack([&] {
    try {
      // stepLimit keeps its default of 0, so StepLimitReached, which no handler here catches, is
      // never thrown.
      MachineOptions options;
      options.opxPath = settings.opxPath;
      if (settings.verbose) options.diagnostics = stderr;
      if (screen) options.screen = &*screen;
      // The machine lives only inside this try. It is gone before the hold and the dump, which use
      // the screen owned by RunProgram.
      Machine machine(*program, files, options);
      machine.Run();
    } catch (const OplError& error) {
      ReportError(error);
      status = kExitError;
    } catch (const Leave& leave) {
      ReportError(OplError(leave.Code()));
      status = kExitError;
    } catch (const std::exception& exception) {
      std::fflush(stdout);
      std::fprintf(stderr, "oplrun: %s\n", exception.what());
      status = kExitError;
    }
  });
  std::fflush(stdout);
  // The key player goes before the hold begins, because the hold would take a scripted Enter for
  // the user's and end.
  keys.reset();
  if (liveView && settings.hold) HoldTheScreen(screen->Events());
  if (liveView) liveView->Stop();
  // The picture is written whether the program succeeded or failed, so a dump also shows the
  // screen as an error left it.
  if (screen && !settings.screenDump.empty()) {
    try {
      screen->Composed().SavePng(settings.screenDump);
    } catch (const Leave& leave) {
      std::fprintf(stderr, "oplrun: --screen-dump %s: %s (%d)\n", settings.screenDump.c_str(),
                   ErrorMessage(leave.Code()).c_str(), leave.Code());
      // A dump that cannot be written turns an otherwise successful run into exit status 1.
      if (status == 0) status = kExitError;
    }
  }
  return status;
}

}  // namespace
}  // namespace trailmark::oplrun

int main(int argc, char** argv) {
  using namespace trailmark::oplrun;
  // A write beyond the file size limit fails with "Disk full" instead of killing the process, so that a save
  // removes its temporary file and the program hears of it.
  std::signal(SIGXFSZ, SIG_IGN);
  // A bad command line has already exited inside ParseArguments; an empty result means the request
  // was answered, which counts as success.
  const std::optional<Settings> settings = ParseArguments(argc, argv);
  if (!settings) return 0;
  if (settings->listLibraries) return ListLibraries(*settings);
  // Compiling recurses as deeply as the program's expressions nest: it runs on the interpreter's stack too.
  int status = 0;
  RunWithLargeStack([&] { status = RunProgram(*settings); });
  return status;
}
