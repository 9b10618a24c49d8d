/*
 * Compiles the text of an OPL program into a Program by recursive descent. Tokens come one line at
 * a time; the file level sorts out procedures, constants, includes and library declarations. Each
 * procedure's statements become a flat list of instructions whose jumps are filled in once their
 * targets are known, and its expressions become typed trees with the conversions already inserted.
 * Calls to the program's own procedures are only collected while reading, and Finish binds them,
 * so it has to run after the last source is parsed. The first error ends the work as a thrown
 * SyntaxError.
 */
#include "host/oplrun/parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "host/oplrun/lexer.h"
#include "host/oplrun/nodes.h"

namespace trailmark::oplrun {

// Joins the parts with colons, as in "prog.opl:3:7: expected '='". A file that could not be read
// at all is reported with line and column 0.
std::string SyntaxError::Describe() const {
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

namespace {

// Counted by NestingGuard. A parenthesis costs three levels (ParseUnary, ParsePrimary's own guard,
// the ParseExpression inside) and the innermost operand two more, so 199 nested parentheses reach
// 599 and pass, while 200 would need 602.
constexpr int kMaxNesting = 600;  // levels of one expression (about three per parenthesis)
// Binary operators of one expression. A chain like 1+1+1... is parsed in a loop but builds a tree as deep
// as it is long, which evaluation and destruction walk recursively: its length must be bounded too.
constexpr int kMaxOperators = 1000;
// Counts levels below the program's own file. A file that includes itself is stopped by MarkRead
// already; this bounds a long chain of different files, since each level is a nested ParseSource
// with its own lexer.
constexpr int kMaxIncludeDepth = 16;
// 16 MiB (16,777,216 bytes). ReadFile treats a larger file like one that cannot be read.
constexpr std::uintmax_t kMaxSourceBytes = 16u << 20;
// CheckElements spells this number out in its message, so the two change together.
constexpr int32_t kMaxElements = 32767;

// The last character of a name is its type: "n%" is a word, "n&" a long, "n$" a text, and "n" a
// float. The empty name is tested first because back() on an empty view is undefined; it counts as
// a float.
Type TypeOfName(std::string_view name) {
  switch (name.empty() ? '\0' : name.back()) {
    case '%':
      return Type::kWord;
    case '&':
      return Type::kLong;
    case '$':
      return Type::kText;
    default:
      return Type::kFloat;
  }
}

// Word, long and float convert into one another, text into none of them. Type checks therefore
// compare IsNumeric of both sides rather than the types themselves.
bool IsNumeric(Type type) {
  return type != Type::kText;
}

// A float that is a whole number from `low` to `high`, tested before any conversion (converting a float out
// of an integer type's range is undefined).
bool IsWholeIn(double value, double low, double high) {
  // A NaN fails the comparisons, so it is refused along with the fractions.
  return value >= low && value <= high && value == std::trunc(value);
}

// The wider of two numeric types. A text operand would fall through to kWord, so callers have to
// rule text out first, as ParseExpression and Combine do.
Type Promote(Type a, Type b) {
  if (a == Type::kFloat || b == Type::kFloat) return Type::kFloat;
  if (a == Type::kLong || b == Type::kLong) return Type::kLong;
  return Type::kWord;
}

// Names that cannot be variables.
const std::set<std::string>& Keywords() {
  // Built on first use and kept for the whole run. The entries written here are upper-case, so a
  // lookup has to pass its word through UpperName.
  static const std::set<std::string> keywords = [] {
    std::set<std::string> words = {"IF",      "ELSEIF",  "ELSE",     "ENDIF",   "WHILE", "ENDWH", "DO",
                                   "UNTIL",   "BREAK",   "CONTINUE", "RETURN",  "PRINT", "ONERR", "TRAP",
                                   "STOP",    "GOTO",    "LOCAL",    "GLOBAL",  "ENDP",  "PROC",  "CONST",
                                   "INCLUDE", "DECLARE", "END",      "AND",     "OR",    "NOT",   "ADDR",
                                   "GUSE",    "GCLOSE",  "GSAVEBIT", "EXTERNAL"};
    // The statements of drawing, windows, the text window and events.
    for (const std::string& name : ScreenKeywordNames()) words.insert(name);
    return words;
  }();
  return keywords;
}

// OPL's keywords (statements and functions) that oplrun does not run. A program that uses one is told so
// ("CLS is not supported by oplrun") instead of meeting a puzzling syntax error, and none of them can name a
// variable (in OPL they cannot either: `k% = GET` reads a key, it is no variable GET).
const char* UnsupportedKeyword(std::string_view name) {
  static const char* const kKeywords[] = {
      // statements
      "APP", "APPEND", "BACK", "BEEP", "BEGINTRANS", "BUSY", "CACHE", "CLOSE", "COMMITTRANS", "COMPRESS",
      "COPY", "CREATE", "CURSOR", "DBUTTONS", "DCHECKBOX", "DCHOICE", "DDATE", "DEDIT", "DEFAULTWIN",
      "DELETE", "DFILE", "DFLOAT", "DINIT", "DLONG", "DPOSITION", "DTEXT", "DTIME", "DXINPUT", "EDIT", "ENDA",
      "ENDV", "ERASE", "ESCAPE", "FIRST", "FREEALLOC", "gBUTTON", "gCLOCK", "gDRAWOBJECT", "gGREY", "gINFO",
      "gINFO32", "gIPRINT", "gPATT", "gPEEKLINE", "gPRINTCLIP", "gSCROLL", "gSETPENWIDTH", "gUNLOADFONT",
      "gXPRINT", "INPUT", "INSERT", "IOCLOSE", "IOOPEN", "IOREAD", "IOSEEK", "IOSIGNAL", "IOW", "IOWAIT",
      "IOWAITSTAT", "IOWAITSTAT32", "IOWRITE", "IOYIELD", "KEYA", "KEYC", "LAST", "LCLOSE", "LOADM", "LOPEN",
      "LPRINT", "MCARD", "MCASC", "MINIT", "MKDIR", "MODIFY", "NEXT", "OFF", "OPEN", "OPENR", "POKE$",
      "POKEB", "POKEF", "POKEL", "POKEW", "POSITION", "PUT", "RAISE", "RANDOMIZE", "RENAME", "RMDIR",
      "ROLLBACK", "SCREENINFO", "SETDOC", "SETPATH", "STATUSWIN", "UNLOADM", "UPDATE", "USE", "VECTOR",
      // functions
      "ADJUSTALLOC", "ALERT", "ALLOC", "BOOKMARK", "CMD$", "COUNT", "DATETOSECS", "DATIM$", "DAY", "DAYNAME$",
      "DAYS", "DAYSTODATE", "DEG", "DIALOG", "DIR$", "DOW", "EOF", "ERRX$", "EVAL", "EXIST", "GETCMD$",
      "GETDOC$", "GETEVENT", "GETEVENTA32", "gLOADFONT", "HOUR", "IOA", "IOC", "LENALLOC", "LOC", "MAX",
      "MEAN", "MENU", "MIN", "MINUTE", "MONTH", "MONTH$", "OS", "PARSE$", "PEEK$", "PEEKB", "PEEKF", "PEEKL",
      "PEEKW", "POS", "RAD", "REALLOC", "RECSIZE", "REPT$", "RND", "SCI$", "SECOND", "SECSTODATE", "SPACE",
      "STD", "SUM", "UADD", "USR", "USR$", "USUB", "VAR", "WEEK", "YEAR"};
  // Keyed by the upper-case name, with OPL's own spelling as the value: looking up "gbutton" gives
  // "gBUTTON", which is what the message then shows.
  static const std::unordered_map<std::string, const char*> kByName = [] {
    std::unordered_map<std::string, const char*> map;
    for (const char* keyword : kKeywords) map.emplace(UpperName(keyword), keyword);
    return map;
  }();
  // Spares longer names the upper-casing and the lookup. A keyword of more than 12 letters added
  // to the list above would never be found unless this grows with it.
  constexpr std::size_t kLongest = 12;  // DATETOSECS, GETEVENTA32, gSETPENWIDTH, ...
  if (name.size() > kLongest) return nullptr;
  const auto found = kByName.find(UpperName(name));
  return found == kByName.end() ? nullptr : found->second;
}

std::string NotSupportedMessage(const char* keyword) {
  return std::string(keyword) + " is not supported by oplrun";
}

// `type` says which of the other fields counts: `integer` for a word or a long, `real` for a
// float, `text` for a text. The others may hold leftovers from before ParseConst changed the type.
struct Constant {
  Type type = Type::kWord;
  int32_t integer = 0;
  double real = 0.0;
  std::string text;
};

// `file` is an index into Program::files. Being plain numbers, a Position outlives the tokens of
// the line it was taken from.
struct Position {
  int32_t file = 0;
  int32_t line = 0;
  int32_t column = 0;
};

// Gives nothing for a path that is missing, is no regular file, is too large or does not open; the
// caller words the error. The calls with an error code report such cases without throwing.
std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxSourceBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Read straight into the text: the program's text is held once.
  std::string content(static_cast<std::size_t>(size), '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // A file that shrank after its size was taken gives fewer bytes than asked for; the text is cut
  // to what was read, leaving no zero bytes at its end.
  content.resize(static_cast<std::size_t>(in.gcount()));
  return content;
}

// One Parser serves one program: MarkRead where there is a file, ParseSource, then Finish. It
// keeps references to the program and the options, which have to outlive it. A thrown error leaves
// its state midway, with `lexer_` pointing at a lexer that is gone, so a Parser is dropped after
// an error and never used again.
class Parser {
 public:
  Parser(Program& program, const ParseOptions& options) : program_(program), options_(options) {}

  // Reads one source to its end. ParseInclude calls it again from within, so everything that
  // belongs to the current file is put aside in locals here and put back afterwards, while the
  // constants, procedures and declarations found stay for the whole program.
  void ParseSource(std::string_view text, const std::string& displayName,
                   const std::filesystem::path& directory) {
    // The number is taken before the name is added, so the first source gets 0. Finish relies on
    // that to tell the program's own procedures from included ones.
    const int32_t file = static_cast<int32_t>(program_.files.size());
    program_.files.push_back(displayName);
    // A UTF-8 byte-order mark, as some editors write, is no part of the program.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // The including file's line and reader wait while the included file is read; swapping vectors keeps
    // the including line's tokens where they are.
    LineLexer lexer(text);
    std::vector<Token> tokens;
    // Leaves `tokens_` empty. Together with position 0 below, this makes the next Peek ask the new
    // lexer for its first line.
    std::swap(tokens_, tokens);
    LineLexer* const savedLexer = lexer_;
    const std::size_t savedPosition = position_;
    const int32_t savedFile = file_;
    const std::filesystem::path savedDirectory = directory_;
    lexer_ = &lexer;
    position_ = 0;
    file_ = file;
    directory_ = directory;
    // A LexError knows only line and column. Each nested call catches its own, so the name added
    // is that of the file the fault is in and not of the one that includes it.
    try {
      ParseFileItems();
    } catch (const LexError& error) {
      throw SyntaxError{displayName, error.line, error.column, error.message};
    }
    std::swap(tokens_, tokens);
    lexer_ = savedLexer;
    position_ = savedPosition;
    file_ = savedFile;
    directory_ = savedDirectory;
  }

  // Records that `file` is being read; false when it was read already. A file is known by its device and
  // inode, so every spelling of its name (case, links, "..") is the same file.
  bool MarkRead(const std::filesystem::path& file) {
    struct stat status {};
    // A file that cannot be examined counts as new: ParseInclude then goes on to ReadFile, which
    // fails, and the program gets an error instead of a silently skipped include.
    if (::stat(file.c_str(), &status) != 0) return true;
    return read_.insert({static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)}).second;
  }

  // Chooses the entry procedure and binds the collected calls. This has to wait until everything
  // is read, because a procedure may be called above its definition or from another file.
  // `needEntry` is false for declaration files, which may have no procedure at all.
  void Finish(bool needEntry = true) {
    if (needEntry) {
      // The program starts at the first procedure of its own file, not of a file it includes first.
      std::vector<std::unique_ptr<Procedure>>& procedures = program_.procedures;
      const auto entry =
          std::find_if(procedures.begin(), procedures.end(),
                       [](const std::unique_ptr<Procedure>& procedure) { return procedure->file == 0; });
      if (entry == procedures.end()) {
        throw SyntaxError{program_.files.empty() ? "" : program_.files[0], 1, 1,
                          "the program has no procedure"};
      }
      // Brings the entry to the front and keeps the order of the rest: included A and B followed
      // by own M and N become M, A, B, N. Only the owning pointers move, so the raw pointers in
      // `procedures_` still hold.
      std::rotate(procedures.begin(), entry, entry + 1);
      if (!procedures.front()->parameters.empty()) {
        throw SyntaxError{program_.files[0], procedures.front()->line, 1,
                          "the first procedure, where the program starts, cannot take parameters"};
      }
    }
    for (PendingCall& call : calls_) {
      // The lookup uses the whole upper-case name with its suffix, so "area%" and "area" are two
      // procedures.
      auto found = procedures_.find(UpperName(call.node->Name()));
      if (found == procedures_.end()) {
        // An error when it is called, as OPL reports it; a program's error says where such a procedure is
        // (a declaration file's calls are never run, and looking would read the declaration files again).
        if (needEntry) call.node->SetMissingHint(MissingProcedureHint(call.node->Name()));
        continue;
      }
      const Procedure& target = *found->second;
      // A reference to the node's own list, so that the conversions below replace the arguments in
      // place.
      std::vector<ExprPtr>& arguments = call.node->Arguments();
      if (arguments.size() != target.parameters.size()) {
        ErrorAtPosition(call.at, target.name + ": takes " + std::to_string(target.parameters.size()) +
                                     " argument" + (target.parameters.size() == 1 ? "" : "s") + ", given " +
                                     std::to_string(arguments.size()));
      }
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        const Type wanted = target.parameters[i].type;
        if (IsNumeric(wanted) != IsNumeric(arguments[i]->GetType())) {
          ErrorAtPosition(callArguments_[call.firstArgument + i],
                          "type mismatch: argument " + std::to_string(i + 1) + " of " + target.name +
                              ": must be " + TypeName(wanted) + ", not " + TypeName(arguments[i]->GetType()));
        }
        // ParseCall could not do this, not knowing the parameters yet. A word 1 passed for the
        // parameter "x" becomes a conversion to float here.
        arguments[i] = MakeConvert(std::move(arguments[i]), wanted);
      }
      // The Procedure is owned through a pointer in the program, so its address stays the same
      // however the list of procedures is rearranged.
      call.node->Bind(&target);
    }
  }

 private:
  // What a name means inside the current procedure. `slot` counts through the parameters, then the
  // LOCALs and GLOBALs, then the externals.
  struct VariableInfo {
    int32_t slot = 0;
    Type type = Type::kFloat;
    bool array = false;
  };

  // An IF, WHILE or DO that is still open, kept on the stack `blocks_`. It collects the indices of
  // jumps whose targets are not known yet; the closing statement patches them. The order of Kind
  // is also the order of FinishProcedure's messages.
  struct Block {
    enum Kind { kIf, kWhile, kDo } kind;
    Position at;
    int32_t pendingFalse = -1;  // IF: the jump to the next branch
    bool seenElse = false;
    // The index of the instruction that the loop jumps back to; an IF leaves it unused.
    int32_t loopStart = 0;
    std::vector<int32_t> exits;      // jumps to the end of the IF or out of the loop
    std::vector<int32_t> continues;  // DO: jumps to the UNTIL
  };

  // A jump or ONERR that names a label. Since the label may come further down, FinishProcedure
  // fills in the target once the whole procedure is read.
  struct LabelReference {
    int32_t instruction;
    std::string label;
    Position at;
  };

  // A call to bind once every procedure is known. Its arguments' positions (for messages) are in
  // `callArguments_` from `firstArgument` on, so that a call without arguments costs no allocation.
  struct PendingCall {
    // Borrowed: the node belongs to the expression tree it was parsed into, and this pointer
    // serves only until Finish has bound the call.
    OplCallExpr* node;
    Position at;
    uint32_t firstArgument;
  };

  // ---- procedures that are not there

  // A name without its type suffix, upper-case: procedures that differ only in the suffix share it.
  static std::string BaseName(std::string_view name) {
    // "Area%" and "area$" both give "AREA". Only one suffix character is taken off.
    if (!name.empty() && (name.back() == '%' || name.back() == '&' || name.back() == '$')) {
      name.remove_suffix(1);
    }
    return UpperName(name);
  }

  static std::string FileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
  }

  // The procedures that the declaration files (.oxh) on the include path and beside the program declare,
  // by base name: the file's name and the name as declared. Read once, when a call finds no procedure.
  const std::multimap<std::string, std::pair<std::string, std::string>>& AvailableDeclarations() {
    // Once set, the result is reused, even when it is empty. It is created before the directories
    // are looked at, so with includes forbidden an empty map is what remains.
    if (available_) return *available_;
    available_.emplace();
    if (!options_.allowInclude) return *available_;
    std::vector<std::filesystem::path> directories;
    if (!program_.files.empty()) {
      // A program named without a directory, as "prog.opl", has an empty parent path, which stands
      // for the current directory.
      const std::filesystem::path own = std::filesystem::path(program_.files[0]).parent_path();
      directories.push_back(own.empty() ? std::filesystem::path(".") : own);
    }
    directories.insert(directories.end(), options_.includePath.begin(), options_.includePath.end());
    std::set<std::string> seenFiles;
    for (const std::filesystem::path& directory : directories) {
      std::vector<std::filesystem::path> files;
      std::error_code error;
      // With the error code, a directory that does not exist or cannot be opened gives no entries
      // instead of an exception.
      for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string extension = UpperName(entry.path().extension().string());
        if (extension == ".OXH" && entry.is_regular_file(error)) files.push_back(entry.path());
      }
      // A directory lists its entries in no fixed order. Sorting makes the hint come out the same
      // each time, as entries with equal keys keep the order in which they are inserted.
      std::sort(files.begin(), files.end());
      for (const std::filesystem::path& file : files) {
        const std::string name = file.filename().string();
        if (!seenFiles.insert(UpperName(name)).second)
          continue;  // an earlier directory's wins, as for INCLUDE
        try {
          // Uses a Parser of its own and finishes it without hints, so it does not come back into
          // this function. Procedures from files that the declaration file includes are listed
          // under its name too.
          const std::unique_ptr<Program> declarations = ParseDeclarationFile(file, options_);
          for (const auto& procedure : declarations->opxProcedures) {
            available_->emplace(BaseName(procedure->name), std::make_pair(name, procedure->name));
          }
        } catch (const SyntaxError&) {
          // A file that does not read as declarations declares nothing.
        }
      }
    }
    return *available_;
  }

  // Where a procedure that no file defines is to be had: one of the program's own whose name differs only in
  // the suffix, or a declaration file to INCLUDE. Null when there is nothing to say.
  const std::string* MissingProcedureHint(const std::string& called) {
    // Looks in three places, the nearest first: the program's procedures, the library procedures
    // it declared, and the declaration files on disk. A hint found is kept in the program by
    // upper-case name. When none is found the search is repeated for the next such call, but the
    // files are not read again.
    const std::string key = UpperName(called);
    auto known = program_.missingProcedureHints.find(key);
    if (known != program_.missingProcedureHints.end()) return &known->second;
    const std::string base = BaseName(called);
    std::string hint;
    for (const auto& [name, procedure] : procedures_) {
      // The exact name is known to be missing from `procedures_`, so a match here can differ only
      // in its suffix: a call of "area:" meets "area%" and is told so.
      if (BaseName(name) == base) {
        hint = "the program has " + procedure->name + ":, and the suffix is part of the name";
        break;
      }
    }
    for (const auto& [name, procedure] : opxProcedures_) {
      if (!hint.empty()) break;
      // Possible although the call found nothing: ParseCall looks only at what is declared so far,
      // and this declaration came later.
      if (name == key) {
        hint = FileNameOf(program_.files[procedure->file]) +
               " declares it after the call: declarations come before the procedures that use them";
      } else if (BaseName(name) == base) {
        hint = FileNameOf(program_.files[procedure->file]) + " declares " + procedure->name +
               ":, and the suffix is part of the name";
      }
    }
    if (hint.empty()) {
      const auto& available = AvailableDeclarations();
      const auto [first, last] = available.equal_range(base);
      // `last` stands for "none yet". The first entry with the same base name is kept as a
      // fallback while the loop goes on looking for one that matches with its suffix.
      auto chosen = last;
      for (auto entry = first; entry != last; ++entry) {
        if (UpperName(entry->second.second) == key) {
          chosen = entry;
          break;
        }
        if (chosen == last) chosen = entry;
      }
      if (chosen != last) {
        const auto& [file, declared] = chosen->second;
        // Reads as "dates.oxh declares it: INCLUDE "dates.oxh"" for the exact name. For another
        // suffix the declared name and the remark on suffixes take the place of "it".
        hint = file + " declares " +
               (UpperName(declared) == key ? std::string("it")
                                           : declared + ":, and the suffix is part of the name") +
               ": INCLUDE \"" + file + "\"";
      }
    }
    if (hint.empty()) return nullptr;
    return &program_.missingProcedureHints.emplace(key, std::move(hint)).first->second;
  }

  // ---- tokens

  // Only the current line's tokens are held. Once its end of line is consumed, the next line is read when
  // a token is next asked for, so a token of the line stays valid until then (and never beyond: keep a
  // Position, not a Token, across lines).
  void LoadLineIfNeeded() {
    if (position_ < tokens_.size()) return;
    lexer_->NextLine(tokens_);
    position_ = 0;
  }
  const Token& Peek(std::size_t ahead = 0) {
    LoadLineIfNeeded();
    // Looking ahead stops at the last token of the line: past the end the same end-of-line token
    // comes back, and the next line is never touched. The subtraction counts on NextLine leaving
    // at least one token.
    const std::size_t index = std::min(position_ + ahead, tokens_.size() - 1);
    return tokens_[index];
  }
  // Consumes a token. The one at the end of the file stays, so loops that look for it can ask as
  // often as they like.
  const Token& Next() {
    LoadLineIfNeeded();
    const Token& token = tokens_[position_];
    if (token.kind != TokenKind::kEndOfFile) ++position_;
    return token;
  }
  bool PeekIs(TokenKind kind, std::size_t ahead = 0) { return Peek(ahead).kind == kind; }
  bool PeekIsWord(std::string_view word, std::size_t ahead = 0) {
    return Peek(ahead).kind == TokenKind::kName && SameName(Peek(ahead).text, word);
  }
  Position At(const Token& token) const { return {file_, token.line, token.column}; }

  [[noreturn]] void ErrorAtPosition(const Position& at, std::string message) const {
    throw SyntaxError{program_.files[at.file], at.line, at.column, std::move(message)};
  }
  [[noreturn]] void ErrorAt(const Token& token, std::string message) const {
    ErrorAtPosition(At(token), std::move(message));
  }
  static std::string Describe(const Token& token) {
    if (token.kind == TokenKind::kName) return "'" + token.text + "'";
    if (token.kind == TokenKind::kString) return "a string";
    return TokenKindName(token.kind);
  }

  // `what` is worded to follow "expected", as in "expected ')', found a string". Gives back the
  // token it consumed.
  const Token& Expect(TokenKind kind, const char* what) {
    if (!PeekIs(kind)) ErrorAt(Peek(), std::string("expected ") + what + ", found " + Describe(Peek()));
    return Next();
  }
  void ExpectEndOfLine() {
    if (!PeekIs(TokenKind::kEndOfLine)) ErrorAt(Peek(), "expected end of line, found " + Describe(Peek()));
    Next();
  }
  const Token& ExpectName(const char* what) { return Expect(TokenKind::kName, what); }
  void SkipBlankLines() {
    while (PeekIs(TokenKind::kEndOfLine)) Next();
  }

  // ---- file level

  void ParseFileItems() {
    // Takes one item per turn until the file ends. INCLUDE runs this loop again for the other file
    // and then resumes here on the line after it.
    for (;;) {
      SkipBlankLines();
      if (PeekIs(TokenKind::kEndOfFile)) return;
      const Token& token = Peek();
      if (PeekIsWord("PROC")) {
        ParseProcedure();
      } else if (PeekIsWord("CONST")) {
        ParseConst();
      } else if (PeekIsWord("INCLUDE")) {
        ParseInclude();
      } else if (PeekIsWord("DECLARE")) {
        ParseDeclare();
      } else if (const char* keyword =
                     token.kind == TokenKind::kName ? UnsupportedKeyword(token.text) : nullptr) {
        ErrorAt(token, NotSupportedMessage(keyword));
      } else {
        ErrorAt(token, "expected PROC, CONST, INCLUDE or DECLARE OPX, found " + Describe(token));
      }
    }
  }

  void ParseInclude() {
    const Token& keyword = Next();
    const Token& name = Expect(TokenKind::kString, "the name of the file to include");
    // The end of the line is consumed before the file is looked for, yet `keyword` and `name` can
    // still be used below: no new line is read until a token is next asked for, and ParseSource
    // sets this line's vector aside.
    ExpectEndOfLine();
    if (!options_.allowInclude) ErrorAt(keyword, "INCLUDE is not allowed here");
    if (includeDepth_ >= kMaxIncludeDepth) ErrorAt(keyword, "INCLUDE nested too deeply");
    const std::optional<std::filesystem::path> found = FindInclude(name.text);
    if (!found) ErrorAt(name, "cannot find include file \"" + name.text + "\"");
    // Each file is read once, however often and under whatever spelling it is included, the program's own
    // file too (a program that includes itself).
    if (!MarkRead(*found)) return;
    // Held here until ParseSource returns, since the lexer there works on a view of this text.
    const std::optional<std::string> text = ReadFile(*found);
    if (!text) ErrorAt(name, "cannot read include file \"" + found->string() + "\"");
    ++includeDepth_;
    ParseSource(*text, found->string(), found->parent_path());
    --includeDepth_;
  }

  // An absolute path is taken exactly as written. Any other name is looked for first beside the
  // file that contains the INCLUDE, which need not be the program's own, and then along the
  // include path in its order.
  std::optional<std::filesystem::path> FindInclude(const std::string& name) const {
    const std::filesystem::path wanted(name);
    std::error_code error;
    if (wanted.is_absolute()) {
      if (std::filesystem::is_regular_file(wanted, error)) return wanted;
      return std::nullopt;
    }
    std::vector<std::filesystem::path> directories;
    directories.push_back(directory_.empty() ? std::filesystem::path(".") : directory_);
    directories.insert(directories.end(), options_.includePath.begin(), options_.includePath.end());
    for (const std::filesystem::path& directory : directories) {
      if (std::optional<std::filesystem::path> found = FindCaseInsensitive(directory, name)) return found;
    }
    return std::nullopt;
  }

  // The file `name` (components separated by '/' or '\\') under `directory`. As on the handheld's drives, a
  // component matches the entries whose names differ from it only in case: the exact one first, then the
  // others in name order (so the result does not depend on the directory's order), each tried until the rest
  // of the name is found beneath one.
  static std::optional<std::filesystem::path> FindCaseInsensitive(const std::filesystem::path& directory,
                                                                  std::string_view name) {
    // Empty and "." components fall away: "lib\./sub//a.oph" gives "lib", "sub" and "a.oph". The
    // loop also runs with `start` at the very end, where the component after a closing separator
    // is empty and is skipped.
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= name.size()) {
      std::size_t end = name.find_first_of("/\\", start);
      if (end == std::string_view::npos) end = name.size();
      const std::string_view component = name.substr(start, end - start);
      if (!component.empty() && component != ".") components.emplace_back(component);
      start = end + 1;
    }
    if (components.empty()) return std::nullopt;
    return FindComponents(directory, components, 0);
  }

  // Matches the component at `index` and goes on beneath it; a null result sends the caller to its
  // next candidate. With directories INC and inc of which only inc holds a.oph, "INC/a.oph" tries
  // INC, finds nothing there, and ends at inc/a.oph.
  static std::optional<std::filesystem::path> FindComponents(const std::filesystem::path& current,
                                                             const std::vector<std::string>& components,
                                                             std::size_t index) {
    std::error_code error;
    if (index == components.size()) {
      // The whole name matched, but a directory of that name is no include file, so the search
      // goes on elsewhere.
      if (std::filesystem::is_regular_file(current, error)) return current;
      return std::nullopt;
    }
    const std::string& component = components[index];
    // Goes up without a listing, as directory iteration does not return "..".
    if (component == "..") return FindComponents(current / "..", components, index + 1);
    std::vector<std::filesystem::path> candidates;
    const std::filesystem::path exact = current / component;
    if (std::filesystem::exists(exact, error)) candidates.push_back(exact);
    std::vector<std::filesystem::path> others;
    // If `current` is a plain file or cannot be read, the iterator with its error code yields
    // nothing and this branch of the search ends.
    for (const auto& entry : std::filesystem::directory_iterator(current, error)) {
      const std::filesystem::path candidate = entry.path();
      if (candidate.filename() != component && SameName(candidate.filename().string(), component)) {
        others.push_back(candidate);
      }
    }
    std::sort(others.begin(), others.end());
    candidates.insert(candidates.end(), others.begin(), others.end());
    for (const std::filesystem::path& candidate : candidates) {
      if (std::optional<std::filesystem::path> found = FindComponents(candidate, components, index + 1)) {
        return found;
      }
    }
    return std::nullopt;
  }

  // The type comes from the suffix of the constant's name and not from the value: "K%" given 3.0
  // holds the word 3, "K" given 3 holds the float 3.0, and "K%" given 40000 is out of range.
  void ParseConst() {
    Next();
    const Token& name = ExpectName("the constant's name");
    const std::string key = UpperName(name.text);
    // ParsePrimary looks for functions and keywords before it looks for constants, so a constant
    // with such a name could never be read.
    if (Keywords().count(key) != 0 || FindBuiltin(name.text) != nullptr || UnsupportedKeyword(name.text)) {
      ErrorAt(name, "'" + name.text + "' is a keyword");
    }
    if (constants_.count(key) != 0) ErrorAt(name, "constant " + name.text + " defined twice");
    Expect(TokenKind::kEqual, "'='");
    const Token& valueToken = Peek();
    Constant value = ParseConstantValue();
    const Type type = TypeOfName(name.text);
    if (IsNumeric(type) != IsNumeric(value.type)) {
      ErrorAt(valueToken, std::string("type mismatch: constant ") + name.text + " must be " + TypeName(type));
    }
    if (type == Type::kWord || type == Type::kLong) {
      const double number = value.type == Type::kFloat ? value.real : value.integer;
      const double low = type == Type::kWord ? -32768.0 : -2147483648.0;
      const double high = type == Type::kWord ? 32767.0 : 2147483647.0;
      // The range is tested on the double, which holds each 32-bit integer exactly, before the
      // conversion below.
      if (!IsWholeIn(number, low, high)) {
        ErrorAt(valueToken, std::string("constant out of range for ") + TypeName(type));
      }
      value.integer = static_cast<int32_t>(number);
    } else if (type == Type::kFloat && value.type != Type::kFloat) {
      value.real = value.integer;
    }
    // Comes last because the tests above need the type that the value was written with.
    value.type = type;
    ExpectEndOfLine();
    constants_[key] = std::move(value);
  }

  // A literal with an optional minus sign, or a constant already defined.
  Constant ParseConstantValue() {
    // The sign is remembered and applied at the end, so that it also works in front of a named
    // constant.
    bool negative = false;
    if (PeekIs(TokenKind::kMinus)) {
      Next();
      negative = true;
    }
    const Token& token = Next();
    Constant value;
    switch (token.kind) {
      case TokenKind::kInteger:
        value.type = token.type;
        value.integer = token.integer;
        break;
      case TokenKind::kFloat:
        value.type = Type::kFloat;
        value.real = token.real;
        break;
      case TokenKind::kString:
        if (negative) ErrorAt(token, "a string cannot be negative");
        value.type = Type::kText;
        value.text = token.text;
        // A text leaves here, and a named text with a minus is refused below, so the negation
        // meets numbers only.
        return value;
      case TokenKind::kName: {
        auto found = constants_.find(UpperName(token.text));
        if (found == constants_.end()) ErrorAt(token, "expected a constant value, found " + Describe(token));
        value = found->second;
        if (negative && value.type == Type::kText) ErrorAt(token, "a string cannot be negative");
        break;
      }
      default:
        ErrorAt(token, "expected a constant value, found " + Describe(token));
    }
    if (negative) {
      if (value.type == Type::kFloat) {
        value.real = -value.real;
      } else {
        // -32768 and -2147483648 are written as the negation of a literal one type wider.
        const int64_t negated = -static_cast<int64_t>(value.integer);
        // Happens when the smallest long is negated: minus a constant that holds -2147483648 is
        // 2147483648, which no long can hold, so the result becomes a float. The 64-bit step keeps
        // the negation itself from overflowing.
        if (negated > 2147483647) {
          value.type = Type::kFloat;
          value.real = static_cast<double>(negated);
        } else {
          value.integer = static_cast<int32_t>(negated);
        }
      }
    }
    return value;
  }

  // Takes whole floats too, since a literal beyond the range of a long, such as 4294967295,
  // arrives as one. The bounds here only keep the conversion defined; each caller applies its own
  // range.
  int64_t ParseIntegerValue(const char* what) {
    const Token& token = Peek();
    const Constant value = ParseConstantValue();
    if (value.type == Type::kText) ErrorAt(token, std::string("expected ") + what + ", found a string");
    if (value.type == Type::kFloat) {
      if (!IsWholeIn(value.real, -4294967296.0, 4294967295.0)) {
        ErrorAt(token, std::string("expected ") + what + ", found a float");
      }
      return static_cast<int64_t>(value.real);
    }
    return value.integer;
  }

  void ParseDeclare() {
    const Token& keyword = Next();
    if (PeekIsWord("EXTERNAL")) {
      // DECLARE EXTERNAL asks the translator to check procedure names; here they are always checked.
      Next();
      ExpectEndOfLine();
      return;
    }
    // What follows is DECLARE OPX name, UID, version, and then one procedure per line up to END
    // DECLARE.
    if (!PeekIsWord("OPX")) ErrorAt(Peek(), "expected OPX after DECLARE, found " + Describe(Peek()));
    Next();
    const Token& name = ExpectName("the library's name");
    OpxLibraryDecl library;
    library.name = name.text;
    library.file = file_;
    library.line = keyword.line;
    const Position declareAt = At(keyword);  // the block's later lines replace this line's tokens
    Expect(TokenKind::kComma, "','");
    const Token& uidToken = Peek();
    const int64_t uid = ParseIntegerValue("the library's UID");
    if (uid < -2147483648LL || uid > 4294967295LL) ErrorAt(uidToken, "UID out of range");
    // The UID may be written signed or unsigned: -1 and 4294967295 both give the same 32 bits.
    library.uid = static_cast<uint32_t>(uid);
    Expect(TokenKind::kComma, "','");
    const Token& versionToken = Peek();
    const int64_t version = ParseIntegerValue("the library's version");
    if (version < -32768 || version > 65535) ErrorAt(versionToken, "version out of range");
    // The same for 16 bits: -1 and 65535 are one version.
    library.version = static_cast<uint16_t>(version);
    ExpectEndOfLine();
    // The procedures refer to their library by this index rather than by address, because the
    // vector may move its elements as it grows.
    const int32_t libraryIndex = static_cast<int32_t>(program_.libraries.size());
    program_.libraries.push_back(library);
    // Numbers have to be unique within one library only, so each block starts with an empty set.
    std::set<int32_t> numbers;
    for (;;) {
      SkipBlankLines();
      // A PROC also ends the search for END DECLARE. The error then points at the DECLARE that was
      // left open, and not at the first procedure after it.
      if (PeekIs(TokenKind::kEndOfFile) || PeekIsWord("PROC"))
        ErrorAtPosition(declareAt, "DECLARE OPX without END DECLARE");
      if (PeekIsWord("END")) {
        Next();
        if (!PeekIsWord("DECLARE")) ErrorAt(Peek(), "expected END DECLARE");
        Next();
        ExpectEndOfLine();
        return;
      }
      ParseOpxProcedure(libraryIndex, numbers);
    }
  }

  // Reads one line such as "Name%:(a%, BYREF b&): 3": the name, whose suffix gives the result's
  // type, the arguments in parentheses if there are any, and the number in the library.
  void ParseOpxProcedure(int32_t library, std::set<int32_t>& numbers) {
    const Token& name = ExpectName("a procedure declaration or END DECLARE");
    auto procedure = std::make_unique<OpxProcedure>();
    procedure->name = name.text;
    procedure->result = TypeOfName(name.text);
    procedure->library = library;
    procedure->file = file_;
    procedure->line = name.line;
    const std::string key = UpperName(name.text);
    if (opxProcedures_.count(key) != 0) ErrorAt(name, "procedure " + name.text + ": declared twice");
    // Without arguments the colon after the name and the colon before the number stand side by
    // side, and the lexer gives the pair as one token.
    if (PeekIs(TokenKind::kDoubleColon)) {
      Next();
    } else {
      Expect(TokenKind::kColon, "':' after the procedure's name");
      if (PeekIs(TokenKind::kOpen)) {
        Next();
        std::set<std::string> argumentNames;
        while (!PeekIs(TokenKind::kClose)) {
          OpxArgument argument;
          if (PeekIsWord("BYREF")) {
            Next();
            argument.byReference = true;
          }
          const Token& argumentName = ExpectName("an argument");
          argument.name = argumentName.text;
          argument.type = TypeOfName(argumentName.text);
          if (!argumentNames.insert(UpperName(argumentName.text)).second) {
            ErrorAt(argumentName, "argument " + argumentName.text + " named twice");
          }
          procedure->arguments.push_back(std::move(argument));
          if (PeekIs(TokenKind::kComma)) {
            Next();
            continue;
          }
          if (!PeekIs(TokenKind::kClose)) ErrorAt(Peek(), "expected ',' or ')', found " + Describe(Peek()));
        }
        Next();
      }
      Expect(TokenKind::kColon, "':' before the procedure's number");
    }
    const Token& number = Expect(TokenKind::kInteger, "the procedure's number");
    if (number.integer < 1) ErrorAt(number, "procedure numbers start at 1");
    if (!numbers.insert(number.integer).second) {
      ErrorAt(number, "procedure number " + std::to_string(number.integer) + " declared twice");
    }
    procedure->number = number.integer;
    ExpectEndOfLine();
    // The raw pointer is taken before the next line hands over ownership. The object itself does
    // not move, so the map entry stays good for as long as the program lives.
    opxProcedures_[key] = procedure.get();
    program_.opxProcedures.push_back(std::move(procedure));
  }

  // ---- procedures

  void ParseProcedure() {
    // Reads the header and then the lines up to ENDP, adding to the fields that describe the
    // procedure being compiled. They are cleared first, so no variable, label or open block
    // carries over from the procedure before.
    const Token& keyword = Next();
    const Token& name = ExpectName("the procedure's name");
    if (!PeekIs(TokenKind::kColon)) ErrorAt(Peek(), "expected ':' after the procedure's name");
    Next();
    const std::string key = UpperName(name.text);
    if (procedures_.count(key) != 0) ErrorAt(name, "procedure " + name.text + ": defined twice");
    // Own and library procedures share one set of names: ParseCall tries the library ones first,
    // so an own procedure of the same name could never be called.
    if (opxProcedures_.count(key) != 0)
      ErrorAt(name, name.text + ": already declared by an extension library");
    auto procedure = std::make_unique<Procedure>();
    procedure->name = name.text;
    procedure->result = TypeOfName(name.text);
    procedure->file = file_;
    procedure->line = keyword.line;
    const Position procedureAt = At(keyword);  // the tokens of this line are gone by the ENDP
    const std::string procedureName = name.text;
    // Set before the parameters are read, because AddVariable takes their slot numbers from it.
    procedure_ = procedure.get();
    variables_.clear();
    code_.clear();
    blocks_.clear();
    labels_.clear();
    labelReferences_.clear();
    statementsStarted_ = false;
    if (PeekIs(TokenKind::kOpen)) {
      Next();
      while (!PeekIs(TokenKind::kClose)) {
        const Token& parameter = ExpectName("a parameter");
        CheckNewVariable(parameter);
        VariableDecl decl;
        decl.name = parameter.text;
        decl.type = TypeOfName(parameter.text);
        // A text parameter is written without a length, so it gets the greatest one.
        decl.maxLength = decl.type == Type::kText ? kMaxTextLength : 0;
        AddVariable(parameter, decl, procedure->parameters);
        if (PeekIs(TokenKind::kComma)) {
          Next();
          continue;
        }
        if (!PeekIs(TokenKind::kClose)) ErrorAt(Peek(), "expected ',' or ')', found " + Describe(Peek()));
      }
      Next();
    }
    ExpectEndOfLine();
    // Entered in the map before ownership moves on the next line; from then on `procedure` is
    // empty and the body is compiled through `procedure_`.
    procedures_[key] = procedure.get();
    program_.procedures.push_back(std::move(procedure));

    for (;;) {
      SkipBlankLines();
      if (PeekIs(TokenKind::kEndOfFile))
        ErrorAtPosition(procedureAt, "PROC " + procedureName + ": without ENDP");
      if (PeekIsWord("ENDP")) {
        Next();
        ExpectEndOfLine();
        FinishProcedure();
        return;
      }
      ParseLine();
    }
  }

  void FinishProcedure() {
    // Only the innermost open block is reported, at the line where it began. Its Kind is the index
    // into the messages.
    if (!blocks_.empty()) {
      const Block& open = blocks_.back();
      static const char* const kMessages[] = {"IF without ENDIF", "WHILE without ENDWH", "DO without UNTIL"};
      ErrorAtPosition(open.at, kMessages[open.kind]);
    }
    // All labels are known now, so jumps forward and backward are filled in alike. A label just
    // before ENDP gives the index one past the last instruction.
    for (const LabelReference& reference : labelReferences_) {
      auto found = labels_.find(reference.label);
      if (found == labels_.end())
        ErrorAtPosition(reference.at, "no label " + reference.label + ":: in this procedure");
      code_[reference.instruction].target = found->second;
    }
    // Built in a deque (growing it never holds two copies), kept as a vector of exactly its size; the deque
    // gives up its blocks as they are moved.
    procedure_->code.reserve(code_.size());
    while (!code_.empty()) {
      procedure_->code.push_back(std::move(code_.front()));
      code_.pop_front();
    }
    procedure_ = nullptr;
  }

  // A constant of the same name is no obstacle: inside the procedure the variable hides it, as
  // ParsePrimary and the assignment both look at variables first.
  void CheckNewVariable(const Token& name) const {
    const std::string key = UpperName(name.text);
    if (Keywords().count(key) != 0 || FindBuiltin(name.text) != nullptr || UnsupportedKeyword(name.text)) {
      ErrorAt(name, "'" + name.text + "' is a keyword and cannot name a variable");
    }
    if (variables_.count(key) != 0) ErrorAt(name, "variable " + name.text + " declared twice");
  }

  void AddVariable(const Token& name, VariableDecl decl, std::vector<VariableDecl>& into) {
    VariableInfo info;
    // The number of slots so far is the new variable's number, so it is read before the variable
    // is added. `into` has to be one of the current procedure's own lists. For a parameter a%, a
    // LOCAL b% and an external c% the slots are 0, 1 and 2.
    info.slot = static_cast<int32_t>(procedure_->SlotCount());
    info.type = decl.type;
    info.array = decl.array;
    variables_[UpperName(name.text)] = info;
    into.push_back(std::move(decl));
  }

  // Gives each name one number for the whole program. A GLOBAL in one procedure and an external in
  // another carry the same id when their names agree but for case.
  int32_t InternGlobalName(const std::string& upperName) {
    auto found = globalNames_.find(upperName);
    if (found != globalNames_.end()) return found->second;
    const int32_t id = static_cast<int32_t>(program_.globalNames.size());
    program_.globalNames.push_back(upperName);
    globalNames_[upperName] = id;
    return id;
  }

  // A line is an optional label followed by a declaration or a statement. Declarations are taken
  // only while no statement and no label has been seen in the procedure.
  void ParseLine() {
    const Token& first = Peek();
    if (first.kind != TokenKind::kName) ErrorAt(first, "expected a statement, found " + Describe(first));
    if (PeekIs(TokenKind::kDoubleColon, 1)) {
      Next();
      Next();
      const std::string label = UpperName(first.text);
      if (labels_.count(label) != 0) ErrorAt(first, "label " + first.text + ":: defined twice");
      // The label stands for the next instruction to be emitted, whether that comes on this line
      // or a later one.
      labels_[label] = Here();
      statementsStarted_ = true;
      if (PeekIs(TokenKind::kEndOfLine)) {
        Next();
        return;
      }
      if (Peek().kind != TokenKind::kName) ErrorAt(Peek(), "expected a statement, found " + Describe(Peek()));
    }
    const Token& token = Peek();
    const std::string word = UpperName(token.text);
    if (word == "EXTERNAL") {
      if (statementsStarted_) ErrorAt(token, "EXTERNAL must come before the procedure's statements");
      Next();
      ParseExternals();
      return;
    }
    if (word == "LOCAL" || word == "GLOBAL") {
      if (statementsStarted_) ErrorAt(token, word + " must come before the procedure's statements");
      // Slots are laid out parameters, LOCALs and GLOBALs, then externals.
      if (!procedure_->externals.empty()) ErrorAt(token, word + " must come before EXTERNAL");
      Next();
      ParseDeclarations(word == "GLOBAL");
      return;
    }
    // From here on no LOCAL or GLOBAL can follow. A statement may add an external through
    // UseVariable, and that external's slot has to come after theirs.
    statementsStarted_ = true;
    ParseStatement();
  }

  // The meaning of the sizes depends on the type: "a%(10)" is an array of 10 words, "s$(20)" a
  // single text of up to 20 characters, and "s$(5,20)" an array of 5 such texts.
  void ParseDeclarations(bool global) {
    for (;;) {
      const Token& name = ExpectName("a variable name");
      CheckNewVariable(name);
      VariableDecl decl;
      decl.name = name.text;
      decl.type = TypeOfName(name.text);
      decl.global = global;
      if (PeekIs(TokenKind::kOpen)) {
        Next();
        const Token& firstToken = Peek();
        const int64_t first = ParseIntegerValue("a size");
        std::optional<int64_t> second;
        Position secondAt{};
        if (PeekIs(TokenKind::kComma)) {
          Next();
          secondAt = At(Peek());
          second = ParseIntegerValue("a size");
        }
        Expect(TokenKind::kClose, "')'");
        if (decl.type == Type::kText) {
          if (second) {
            decl.array = true;
            decl.elements = CheckElements(first, At(firstToken));
            decl.maxLength = CheckMaxLength(*second, secondAt);
          } else {
            decl.maxLength = CheckMaxLength(first, At(firstToken));
          }
        } else {
          if (second) ErrorAtPosition(secondAt, "only string arrays have a second size");
          decl.array = true;
          decl.elements = CheckElements(first, At(firstToken));
        }
      } else if (decl.type == Type::kText) {
        ErrorAt(Peek(),
                "string variable " + name.text + " needs its maximum length, as " + name.text + "(20)");
      }
      // Only a GLOBAL gets an id by name, as other procedures refer to it; a LOCAL is reached by
      // its slot alone.
      if (global) decl.nameId = InternGlobalName(UpperName(name.text));
      AddVariable(name, decl, procedure_->variables);
      if (PeekIs(TokenKind::kComma)) {
        Next();
        continue;
      }
      ExpectEndOfLine();
      return;
    }
  }

  // EXTERNAL x%, a&(): names this procedure takes from its callers' GLOBALs.
  void ParseExternals() {
    for (;;) {
      const Token& name = ExpectName("a variable name");
      CheckNewVariable(name);
      VariableDecl decl;
      decl.name = name.text;
      decl.type = TypeOfName(name.text);
      if (PeekIs(TokenKind::kOpen)) {
        Next();
        // No size may be given here, nor a length for a text, so those fields of the declaration
        // keep their defaults.
        Expect(TokenKind::kClose, "')' (an external array is written a())");
        decl.array = true;
      }
      decl.nameId = InternGlobalName(UpperName(name.text));
      AddVariable(name, decl, procedure_->externals);
      if (PeekIs(TokenKind::kComma)) {
        Next();
        continue;
      }
      ExpectEndOfLine();
      return;
    }
  }

  int32_t CheckElements(int64_t value, const Position& at) const {
    if (value < 1 || value > kMaxElements) ErrorAtPosition(at, "array size must be 1 to 32767");
    return static_cast<int32_t>(value);
  }
  int32_t CheckMaxLength(int64_t value, const Position& at) const {
    if (value < 1 || value > kMaxTextLength) ErrorAtPosition(at, "string length must be 1 to 255");
    return static_cast<int32_t>(value);
  }

  // ---- statements

  int32_t Emit(Op op, int32_t line, ExprPtr expr = nullptr, std::unique_ptr<Statement> statement = nullptr) {
    // Emit appends an instruction and returns its index, for Patch to fill in later. The limit
    // leaves one place free, so that even a target just past the last instruction stays below
    // kMaxInstructions.
    if (code_.size() >= static_cast<std::size_t>(Instruction::kMaxInstructions) - 1) {
      ErrorAtPosition({file_, line, 1}, "procedure " + procedure_->name + ": too long");
    }
    Instruction& instruction = code_.emplace_back();
    instruction.op = op;
    instruction.line = line;
    instruction.expr = std::move(expr);
    instruction.statement = std::move(statement);
    return static_cast<int32_t>(code_.size() - 1);
  }
  // The index that the next emitted instruction will have, and so the target for "continue after
  // this point".
  int32_t Here() const { return static_cast<int32_t>(code_.size()); }
  void Patch(int32_t instruction, int32_t target) { code_[instruction].target = target; }

  // Passes over open IFs, so that a BREAK within an IF leaves the loop around it. The pointer
  // holds only until `blocks_` changes.
  Block* InnermostLoop() {
    for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
      if (block->kind != Block::kIf) return &*block;
    }
    return nullptr;
  }

  ExprPtr ParseCondition() {
    const Token& at = Peek();
    ExprPtr condition = ParseExpression();
    if (!IsNumeric(condition->GetType()))
      ErrorAt(at, "type mismatch: a condition must be a number, not a string");
    return condition;
  }

  void ParseStatement() {
    // Compiles one statement, turning the control statements into jumps. `token` may be used
    // throughout because a statement never leaves its line. The branches meet at the check for the
    // end of the line, except TRAP, which makes that check itself.
    const Token& token = Peek();
    const std::string word = UpperName(token.text);
    const int32_t line = token.line;
    if (word == "IF") {
      Next();
      Block block{Block::kIf, At(token)};
      // IF, one statement, ELSE, one statement, ENDIF becomes: 0 jump to 3 if false, 1 the first
      // statement, 2 jump to 4, 3 the second statement. The condition is parsed before its
      // instruction is added, and the target stays open until the next branch or ENDIF.
      block.pendingFalse = Emit(Op::kJumpIfFalse, line, ParseCondition());
      blocks_.push_back(std::move(block));
    } else if (word == "ELSEIF" || word == "ELSE") {
      Next();
      if (blocks_.empty() || blocks_.back().kind != Block::kIf) ErrorAt(token, word + " without IF");
      Block& block = blocks_.back();
      if (block.seenElse) ErrorAt(token, word + " after ELSE");
      // This jump ends the branch above, taking it past the ENDIF. It has to be emitted before the
      // patch below, so that a false condition lands behind it.
      block.exits.push_back(Emit(Op::kJump, line));
      Patch(block.pendingFalse, Here());
      // Marks the false jump as settled. After an ELSE it stays so, and ENDIF has nothing left to
      // patch for it.
      block.pendingFalse = -1;
      if (word == "ELSE") {
        block.seenElse = true;
      } else {
        block.pendingFalse = Emit(Op::kJumpIfFalse, line, ParseCondition());
      }
    } else if (word == "ENDIF") {
      Next();
      if (blocks_.empty() || blocks_.back().kind != Block::kIf) ErrorAt(token, "ENDIF without IF");
      Block& block = blocks_.back();
      // Without an ELSE the last false condition has no branch to go to, so it continues after the
      // ENDIF.
      if (block.pendingFalse >= 0) Patch(block.pendingFalse, Here());
      for (int32_t exit : block.exits) Patch(exit, Here());
      blocks_.pop_back();
    } else if (word == "WHILE") {
      Next();
      Block block{Block::kWhile, At(token)};
      // Taken before the condition is emitted, so the jump back tests it again each time round.
      block.loopStart = Here();
      block.exits.push_back(Emit(Op::kJumpIfFalse, line, ParseCondition()));
      blocks_.push_back(std::move(block));
    } else if (word == "ENDWH") {
      Next();
      if (blocks_.empty() || blocks_.back().kind != Block::kWhile) ErrorAt(token, "ENDWH without WHILE");
      Block& block = blocks_.back();
      // Emitted first, so that Here() below lies behind the loop. With one statement in the body:
      // 0 jump to 3 if false, 1 the statement, 2 jump to 0.
      const int32_t back = Emit(Op::kJump, line);
      Patch(back, block.loopStart);
      for (int32_t exit : block.exits) Patch(exit, Here());
      blocks_.pop_back();
    } else if (word == "DO") {
      Next();
      Block block{Block::kDo, At(token)};
      // DO emits nothing itself; the loop starts at the first instruction of its body.
      block.loopStart = Here();
      blocks_.push_back(std::move(block));
    } else if (word == "UNTIL") {
      Next();
      if (blocks_.empty() || blocks_.back().kind != Block::kDo) ErrorAt(token, "UNTIL without DO");
      Block& block = blocks_.back();
      // Done before the test is emitted, so a CONTINUE lands on the test and not behind it.
      for (int32_t jump : block.continues) Patch(jump, Here());
      const int32_t test = Emit(Op::kJumpIfFalse, line, ParseCondition());
      // A false condition goes back to the start of the body; a true one simply runs on past the
      // loop.
      Patch(test, block.loopStart);
      for (int32_t exit : block.exits) Patch(exit, Here());
      blocks_.pop_back();
    } else if (word == "BREAK" || word == "CONTINUE") {
      Next();
      Block* loop = InnermostLoop();
      if (loop == nullptr) ErrorAt(token, word + " outside a loop");
      const int32_t jump = Emit(Op::kJump, line);
      if (word == "BREAK") {
        loop->exits.push_back(jump);
      } else if (loop->kind == Block::kWhile) {
        Patch(jump, loop->loopStart);
      } else {
        loop->continues.push_back(jump);
      }
    } else if (word == "RETURN") {
      Next();
      ExprPtr value;
      if (!PeekIs(TokenKind::kEndOfLine)) {
        const Token& at = Peek();
        value = ParseExpression();
        // The result's type comes from the suffix of the procedure's name. A bare RETURN passes on
        // no expression.
        value = Convert(std::move(value), procedure_->result, at, "the procedure's result");
      }
      Emit(Op::kReturn, line, std::move(value));
    } else if (word == "ONERR") {
      Next();
      // OFF is tested before a label is read, so ONERR cannot name a label called OFF.
      if (PeekIsWord("OFF")) {
        Next();
        Emit(Op::kOnErrOff, line);
      } else {
        // The braces evaluate from left to right: the instruction is emitted first and the label
        // read after it. Its target stays open until FinishProcedure.
        labelReferences_.push_back({Emit(Op::kOnErr, line), ParseLabelName(), At(token)});
      }
    } else if (word == "GOTO") {
      Next();
      labelReferences_.push_back({Emit(Op::kJump, line), ParseLabelName(), At(token)});
    } else if (word == "STOP") {
      Next();
      Emit(Op::kStop, line);
    } else if (word == "TRAP") {
      Next();
      if (PeekIs(TokenKind::kName)) {
        std::unique_ptr<Statement> statement = ParseSimpleStatement();
        // For a control word such as IF, null comes back with nothing consumed, so the error below
        // still points at that word.
        if (statement != nullptr) {
          Emit(Op::kTrap, line, nullptr, std::move(statement));
          ExpectEndOfLine();
          return;
        }
      }
      ErrorAt(Peek(), "TRAP needs an assignment, a call, PRINT or a graphics statement after it");
    } else if (PeekIs(TokenKind::kColon, 1) || FindBuiltin(token.text) != nullptr) {
      // A call as a statement: the instruction evaluates it itself (no statement node around it).
      Emit(Op::kEvaluate, line, ParseExpression());
    } else {
      std::unique_ptr<Statement> statement = ParseSimpleStatement();
      // Null means a keyword that begins no statement at this place, such as AND or PROC.
      if (statement == nullptr) ErrorAt(token, "unexpected " + Describe(token));
      Emit(Op::kExec, line, nullptr, std::move(statement));
    }
    ExpectEndOfLine();
  }

  // The "::" may follow the label or be left out. The upper-case form is the key under which
  // ParseLine stored it.
  std::string ParseLabelName() {
    const Token& name = ExpectName("a label");
    if (PeekIs(TokenKind::kDoubleColon)) Next();
    return UpperName(name.text);
  }

  // Assignment, call, PRINT or a graphics statement; null for anything else.
  std::unique_ptr<Statement> ParseSimpleStatement() {
    // The order of the tests matters. PRINT, gUSE and the others handled here are keywords too, so
    // they have to be recognised before the test that returns null for the remaining keywords.
    const Token& token = Peek();
    const std::string word = UpperName(token.text);
    if (word == "PRINT") {
      Next();
      return ParsePrint();
    }
    if (word == "GUSE" || word == "GCLOSE") {
      Next();
      const Token& at = Peek();
      ExprPtr id = Convert(ParseExpression(), Type::kWord, at, "a drawable id");
      return word == "GUSE" ? MakeUseDrawable(std::move(id)) : MakeCloseDrawable(std::move(id));
    }
    if (word == "GSAVEBIT") {
      Next();
      const Token& at = Peek();
      return MakeSaveBitmap(Convert(ParseExpression(), Type::kText, at, "a file name"));
    }
    if (const ScreenStatementInfo* info = FindScreenStatement(token.text)) {
      Next();
      return ParseScreenStatement(token, *info);
    }
    if (word == "GPRINT") {
      Next();
      std::vector<PrintItem> items = ParsePrintItems();
      if (items.empty()) ErrorAt(Peek(), "gPRINT needs something to print");
      return MakeGraphicsPrint(std::move(items));
    }
    if (word == "GPOLY" || word == "GETEVENT32") {
      Next();
      const Token& name = ExpectName("an array, as a%()");
      Expect(TokenKind::kOpen, "'(' and ')' after the array's name");
      Expect(TokenKind::kClose, "')': the whole array is passed, as a%()");
      // The whole array is passed, so only its slot goes into the statement. A name not declared
      // in the procedure becomes an external array here.
      const VariableInfo& info = UseVariable(name, true);
      const Type wanted = word == "GPOLY" ? Type::kWord : Type::kLong;
      if (info.type != wanted) {
        ErrorAt(name,
                std::string("type mismatch: ") + token.text + " takes an array of type " + TypeName(wanted));
      }
      return word == "GPOLY" ? MakePoly(info.slot) : MakeGetEvent(info.slot);
    }
    // Reached for the statement after TRAP only: without TRAP, ParseStatement compiles calls and
    // functions itself.
    if (PeekIs(TokenKind::kColon, 1)) return MakeEvaluate(ParseExpression());
    if (FindBuiltin(token.text) != nullptr) return MakeEvaluate(ParseExpression());
    if (Keywords().count(word) != 0) return nullptr;
    if (const char* keyword = UnsupportedKeyword(token.text)) ErrorAt(token, NotSupportedMessage(keyword));
    // Assignment, unless the word is unknown and no '=' follows (a misspelt keyword, a call without its
    // colon): then the message says what the word is not, instead of asking for an '='.
    {
      const std::string key = UpperName(token.text);
      if (variables_.count(key) == 0 && constants_.count(key) == 0 && !AssignmentFollows()) {
        ErrorAt(token, UnknownWordMessage(token.text));
      }
    }
    const Token& name = Next();
    // An assignment to a constant is refused only when no variable of that name hides it.
    if (constants_.count(UpperName(name.text)) != 0 && variables_.count(UpperName(name.text)) == 0) {
      ErrorAt(name, name.text + " is a constant");
    }
    VariableRef target = ParseVariableReference(name);
    Expect(TokenKind::kEqual, "'='");
    const Token& at = Peek();
    ExprPtr value = ParseExpression();
    value = Convert(std::move(value), target.type, at, name.text);
    return MakeAssign(std::move(target), std::move(value));
  }

  // Whether the name at the start of this statement is followed by '=', or by a subscript in parentheses and
  // then '=' (the line's tokens are all at hand).
  bool AssignmentFollows() {
    // For "a%(i%(2)) = 1" the depth goes 1, 2, 1, 0 and the search stops at the outer ")", with
    // '=' the token after it.
    std::size_t ahead = 1;
    if (PeekIs(TokenKind::kOpen, ahead)) {
      int depth = 0;
      for (;; ++ahead) {
        const TokenKind kind = Peek(ahead).kind;
        // Needed to end the loop: past the last token Peek keeps returning that token, so an
        // unclosed parenthesis would otherwise be followed forever.
        if (kind == TokenKind::kEndOfLine || kind == TokenKind::kEndOfFile) return false;
        if (kind == TokenKind::kOpen) ++depth;
        if (kind == TokenKind::kClose && --depth == 0) break;
      }
      ++ahead;
    }
    return PeekIs(TokenKind::kEqual, ahead);
  }

  // "PRNT is not a keyword, procedure or variable (did you mean PRINT?)".
  std::string UnknownWordMessage(const std::string& word) const {
    const std::string key = UpperName(word);
    // Knows only the procedures read so far; one defined further down gets the general message.
    if (procedures_.count(key) != 0 || opxProcedures_.count(key) != 0) {
      return word + " is a procedure: a call is written " + word + ":";
    }
    std::string message = word + " is not a keyword, procedure or variable";
    const std::vector<std::string> near = NearKeywords(key);
    if (!near.empty()) {
      // Three suggestions A, B and C read "A, B or C".
      message += " (did you mean " + near[0];
      for (std::size_t i = 1; i < near.size(); ++i)
        message += (i + 1 == near.size() ? " or " : ", ") + near[i];
      message += "?)";
    }
    return message;
  }

  // The statement keywords that `word` (upper-case) most likely misspells: those it begins or that begin it
  // (three letters at least), else those one edit away (a letter added, dropped, changed or two swapped).
  static std::vector<std::string> NearKeywords(const std::string& word) {
    static const char* const kStatements[] = {"IF",    "ELSE",     "ELSEIF", "ENDIF",    "WHILE",   "ENDWH",
                                              "DO",    "UNTIL",    "BREAK",  "CONTINUE", "RETURN",  "PRINT",
                                              "ONERR", "TRAP",     "STOP",   "GOTO",     "LOCAL",   "GLOBAL",
                                              "ENDP",  "EXTERNAL", "gUSE",   "gCLOSE",   "gSAVEBIT"};
    std::vector<std::string> prefixes;
    std::vector<std::string> edits;
    for (const char* keyword : kStatements) {
      const std::string upper = UpperName(keyword);
      const std::size_t shorter = std::min(upper.size(), word.size());
      // "PRIN" matches PRINT, and "ELS" both ELSE and ELSEIF. The minimum of three letters keeps
      // IF and DO out of this test; they can only be found as one edit away.
      if (shorter >= 3 && upper.compare(0, shorter, word, 0, shorter) == 0) {
        prefixes.emplace_back(keyword);
      } else if (OneEditApart(upper, word)) {
        edits.emplace_back(keyword);
      }
    }
    // A shared beginning is taken as the stronger sign: edits are suggested only when there is
    // none.
    return prefixes.empty() ? edits : prefixes;
  }

  static bool OneEditApart(const std::string& a, const std::string& b) {
    // Needed by the scan below, which has no bound of its own: two different texts of equal length
    // are sure to have a first difference.
    if (a == b) return false;
    if (a.size() == b.size()) {
      std::size_t first = 0;
      while (a[first] == b[first]) ++first;
      if (a.compare(first + 1, std::string::npos, b, first + 1, std::string::npos) == 0)
        return true;  // changed
      // "PIRNT" and "PRINT" first differ at index 1; the letters at 1 and 2 are crosswise equal
      // and the rest "NT" agrees. The size test covers a difference in the last letter, which has
      // no neighbour to swap with.
      return first + 1 < a.size() && a[first] == b[first + 1] && a[first + 1] == b[first] &&
             a.compare(first + 2, std::string::npos, b, first + 2, std::string::npos) == 0;  // swapped
    }
    const std::string& longer = a.size() > b.size() ? a : b;
    const std::string& shorter = a.size() > b.size() ? b : a;
    if (longer.size() != shorter.size() + 1) return false;
    // For "PRINT" and "PRNT" the scan stops at index 2; the longer without its "I" continues with
    // "NT", just as the shorter does. If the extra letter is the last one, both remainders are
    // empty.
    std::size_t first = 0;
    while (first < shorter.size() && longer[first] == shorter[first]) ++first;
    return longer.compare(first + 1, std::string::npos, shorter, first, std::string::npos) == 0;  // one more
  }

  // A screen statement's values, separated by commas (or ON and OFF for gUPDATE and gVISIBLE).
  std::unique_ptr<Statement> ParseScreenStatement(const Token& keyword, const ScreenStatementInfo& info) {
    // `info.counts` is a set of bits: bit n is set when n arguments are allowed, so 12 (bits 2 and
    // 3) means two or three.
    if (info.windows) program_.usesWindows = true;
    std::vector<ExprPtr> arguments;
    if (info.onOff) {
      if (PeekIsWord("ON") || PeekIsWord("OFF")) {
        // ON is passed as the word -1 and OFF as 0. With bit 0 of the counts set, the statement
        // may also stand alone, and then the list stays empty.
        arguments.push_back(MakeWord(PeekIsWord("ON") ? -1 : 0));
        Next();
      } else if ((info.counts & 1u) == 0 || !PeekIs(TokenKind::kEndOfLine)) {
        ErrorAt(Peek(), std::string(info.name) +
                            ((info.counts & 1u) != 0 ? " takes ON, OFF or nothing" : " takes ON or OFF"));
      }
      return MakeScreenStatement(info.id, std::move(arguments));
    }
    while (!PeekIs(TokenKind::kEndOfLine)) {
      if (!arguments.empty()) Expect(TokenKind::kComma, "','");
      // Tested before the next value is parsed, so that `info.arguments` is never indexed past its
      // end.
      if (arguments.size() == info.arguments.size()) ErrorAt(Peek(), ScreenCountMessage(info));
      const Token& at = Peek();
      arguments.push_back(Convert(ParseExpression(), info.arguments[arguments.size()], at,
                                  "argument " + std::to_string(arguments.size() + 1) + " of " + info.name));
    }
    if ((info.counts & (1u << arguments.size())) == 0) ErrorAt(keyword, ScreenCountMessage(info));
    return MakeScreenStatement(info.id, std::move(arguments));
  }

  // Lists the allowed counts, so that 12 gives "takes 2 or 3 arguments". The singular is used only
  // when exactly one argument is the sole choice.
  static std::string ScreenCountMessage(const ScreenStatementInfo& info) {
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= info.arguments.size(); ++n) {
      if ((info.counts & (1u << n)) != 0) counts.push_back(n);
    }
    std::string message = std::string(info.name) + " takes ";
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (i > 0) message += i + 1 == counts.size() ? " or " : ", ";
      message += std::to_string(counts[i]);
    }
    return message + (counts.size() == 1 && counts[0] == 1 ? " argument" : " arguments");
  }

  // PRINT's items: values separated by ',' (a space) or ';' (nothing).
  std::vector<PrintItem> ParsePrintItems() {
    // The list for gPRINT. Unlike in ParsePrint, a separator at the end decides nothing about a
    // new line; a comma there only asks for a space after the last item.
    std::vector<PrintItem> items;
    while (!PeekIs(TokenKind::kEndOfLine)) {
      PrintItem item;
      item.value = ParseExpression();
      if (PeekIs(TokenKind::kComma) || PeekIs(TokenKind::kSemicolon)) {
        item.spaceAfter = PeekIs(TokenKind::kComma);
        Next();
      } else if (!PeekIs(TokenKind::kEndOfLine)) {
        ErrorAt(Peek(), "expected ',', ';' or end of line, found " + Describe(Peek()));
      }
      items.push_back(std::move(item));
    }
    return items;
  }

  std::unique_ptr<Statement> ParsePrint() {
    std::vector<PrintItem> items;
    // Cleared only when the statement ends in a separator: "PRINT a%;" leaves the line open,
    // "PRINT a%; b%" ends it, and PRINT alone prints just the new line.
    bool newline = true;
    while (!PeekIs(TokenKind::kEndOfLine)) {
      PrintItem item;
      item.value = ParseExpression();
      if (PeekIs(TokenKind::kComma)) {
        Next();
        item.spaceAfter = true;
        items.push_back(std::move(item));
        newline = !PeekIs(TokenKind::kEndOfLine);
      } else if (PeekIs(TokenKind::kSemicolon)) {
        Next();
        items.push_back(std::move(item));
        newline = !PeekIs(TokenKind::kEndOfLine);
      } else {
        items.push_back(std::move(item));
        if (!PeekIs(TokenKind::kEndOfLine)) {
          ErrorAt(Peek(), "expected ',', ';' or end of line, found " + Describe(Peek()));
        }
      }
    }
    return MakePrint(std::move(items), newline);
  }

  // ---- variables

  // The variable `name` of this procedure, an external name when it is not declared here.
  const VariableInfo& UseVariable(const Token& name, bool subscripted) {
    // A name that is not declared is no error here: it is added as an external of this procedure.
    // Its type comes from the suffix, and whether it is an array from this first use, so after
    // "a%(1)" a plain "a%" in the same procedure is refused.
    const std::string key = UpperName(name.text);
    auto found = variables_.find(key);
    if (found == variables_.end()) {
      if (Keywords().count(key) != 0) ErrorAt(name, "unexpected " + Describe(name));
      if (const char* keyword = UnsupportedKeyword(name.text)) ErrorAt(name, NotSupportedMessage(keyword));
      VariableDecl decl;
      decl.name = name.text;
      decl.type = TypeOfName(name.text);
      decl.array = subscripted;
      decl.nameId = InternGlobalName(key);
      AddVariable(name, decl, procedure_->externals);
      found = variables_.find(key);
    }
    const VariableInfo& info = found->second;
    if (info.array && !subscripted)
      ErrorAt(name, name.text + " is an array: give an element, as " + name.text + "(1)");
    if (!info.array && subscripted) ErrorAt(name, name.text + " is not an array");
    return info;
  }

  ExprPtr ParseIndex() {
    const Token& at = Peek();
    ExprPtr index = ParseExpression();
    return Convert(std::move(index), Type::kWord, at, "a subscript");
  }

  VariableRef ParseVariableReference(const Token& name) {
    // Whether a "(" follows decides if an array is meant. For a plain variable `index` stays null,
    // and that is how ParsePrimary tells the two apart.
    const bool subscripted = PeekIs(TokenKind::kOpen);
    const VariableInfo& info = UseVariable(name, subscripted);
    VariableRef reference;
    reference.slot = info.slot;
    reference.type = info.type;
    if (subscripted) {
      Next();
      reference.index = ParseIndex();
      Expect(TokenKind::kClose, "')'");
    }
    return reference;
  }

  // ---- expressions

  ExprPtr Convert(ExprPtr value, Type to, const Token& at, const std::string& what) {
    const Type from = value->GetType();
    if (IsNumeric(from) != IsNumeric(to)) {
      ErrorAt(at, "type mismatch: " + what + " must be " + TypeName(to) + ", not " + TypeName(from));
    }
    return MakeConvert(std::move(value), to);
  }

  // Held as a local by the recursive steps of an expression, so that the level drops again on the
  // way out by whichever path. It limits how deep the parser's own recursion and the finished tree
  // can go.
  class NestingGuard {
   public:
    NestingGuard(Parser& parser, const Token& at) : parser_(parser) {
      if (++parser_.nesting_ > kMaxNesting) parser_.ErrorAt(at, "expression nested too deeply");
    }
    ~NestingGuard() { --parser_.nesting_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

   private:
    Parser& parser_;
  };

  // Counts the two-operand operators of a whole expression, those in its parentheses, subscripts
  // and arguments included.
  void CountOperator(const Token& at) {
    if (++operators_ > kMaxOperators) {
      ErrorAt(at, "expression too long (more than " + std::to_string(kMaxOperators) + " operators)");
    }
  }

  ExprPtr ParseExpression() {
    NestingGuard guard(*this, Peek());
    // Only the outermost expression starts the count afresh; one inside it adds to the same count,
    // so a long expression cannot be split among parentheses to get past the limit.
    if (nesting_ == 1) operators_ = 0;
    ExprPtr left = ParseComparison();
    // AND and OR have the same rank and group from the left: "a OR b AND c" is read as "(a OR b)
    // AND c".
    while (PeekIsWord("AND") || PeekIsWord("OR")) {
      const Token& op = Next();
      CountOperator(op);
      ExprPtr right = ParseComparison();
      if (!IsNumeric(left->GetType()) || !IsNumeric(right->GetType())) {
        ErrorAt(op, "type mismatch: " + UpperName(op.text) + " needs numbers");
      }
      const Type type = Promote(left->GetType(), right->GetType());
      left = MakeBinary(SameName(op.text, "AND") ? BinaryOp::kAnd : BinaryOp::kOr,
                        MakeConvert(std::move(left), type), MakeConvert(std::move(right), type));
    }
    return left;
  }

  // '=' compares wherever an expression is being read. In "a% = b% = 3" the assignment has
  // consumed the first one already, so a% gets the result of comparing b% with 3.
  static std::optional<BinaryOp> ComparisonOf(TokenKind kind) {
    switch (kind) {
      case TokenKind::kEqual:
        return BinaryOp::kEqual;
      case TokenKind::kNotEqual:
        return BinaryOp::kNotEqual;
      case TokenKind::kLess:
        return BinaryOp::kLess;
      case TokenKind::kGreater:
        return BinaryOp::kGreater;
      case TokenKind::kLessEqual:
        return BinaryOp::kLessEqual;
      case TokenKind::kGreaterEqual:
        return BinaryOp::kGreaterEqual;
      default:
        return std::nullopt;
    }
  }

  // Builds a node from two operands after bringing numbers to their common type: 7 / 2 goes on as
  // two words, 7 / 2.0 as two floats. Two texts can be joined or compared, and a text with a
  // number is refused.
  ExprPtr Combine(BinaryOp op, ExprPtr left, ExprPtr right, const Token& at) {
    CountOperator(at);
    const Type a = left->GetType();
    const Type b = right->GetType();
    if (a == Type::kText || b == Type::kText) {
      if (a != b) ErrorAt(at, "type mismatch: cannot combine a string and a number");
      if (op == BinaryOp::kSubtract || op == BinaryOp::kMultiply || op == BinaryOp::kDivide ||
          op == BinaryOp::kPower) {
        ErrorAt(at, "type mismatch: strings can only be joined with + and compared");
      }
      return MakeBinary(op, std::move(left), std::move(right));
    }
    const Type type = Promote(a, b);
    return MakeBinary(op, MakeConvert(std::move(left), type), MakeConvert(std::move(right), type));
  }

  ExprPtr ParseComparison() {
    ExprPtr left = ParseAdditive();
    // Groups from the left as well: "a < b < c" compares the result of "a < b" with c.
    while (std::optional<BinaryOp> op = ComparisonOf(Peek().kind)) {
      const Token& at = Next();
      left = Combine(*op, std::move(left), ParseAdditive(), at);
    }
    return left;
  }

  ExprPtr ParseAdditive() {
    ExprPtr left = ParseMultiplicative();
    // Each turn takes what is built so far as the left operand, so 10 - 4 - 3 is 3 and not 9.
    while (PeekIs(TokenKind::kPlus) || PeekIs(TokenKind::kMinus)) {
      const Token& at = Next();
      const BinaryOp op = at.kind == TokenKind::kPlus ? BinaryOp::kAdd : BinaryOp::kSubtract;
      left = Combine(op, std::move(left), ParseMultiplicative(), at);
    }
    return left;
  }

  ExprPtr ParseMultiplicative() {
    ExprPtr left = ParseUnary();
    // The operands are unary expressions, so "2 * -3" needs no parentheses.
    while (PeekIs(TokenKind::kStar) || PeekIs(TokenKind::kSlash)) {
      const Token& at = Next();
      const BinaryOp op = at.kind == TokenKind::kStar ? BinaryOp::kMultiply : BinaryOp::kDivide;
      left = Combine(op, std::move(left), ParseUnary(), at);
    }
    return left;
  }

  ExprPtr ParseUnary() {
    // A row of signs or NOTs recurses here without passing through ParseExpression, so this step
    // needs a guard of its own.
    NestingGuard guard(*this, Peek());
    if (PeekIs(TokenKind::kMinus)) {
      const Token& at = Next();
      ExprPtr value = ParseUnary();
      if (!IsNumeric(value->GetType())) ErrorAt(at, "type mismatch: cannot negate a string");
      return MakeNegate(std::move(value));
    }
    // NOT binds as tightly as the minus sign: "NOT a = b" is read as "(NOT a) = b".
    if (PeekIsWord("NOT")) {
      const Token& at = Next();
      ExprPtr value = ParseUnary();
      if (!IsNumeric(value->GetType())) ErrorAt(at, "type mismatch: NOT needs a number");
      return MakeNot(std::move(value));
    }
    return ParsePower();
  }

  ExprPtr ParsePower() {
    ExprPtr base = ParsePrimary();
    if (PeekIs(TokenKind::kPower)) {
      const Token& at = Next();
      // The exponent is a unary expression, which allows a sign there and groups from the right: 2
      // to the 3 to the 2 is 2 to the 9, or 512. A minus in front of the base applies to the whole
      // power, so -2 squared is -4.
      return Combine(BinaryOp::kPower, std::move(base), ParseUnary(), at);
    }
    return base;
  }

  ExprPtr ParsePrimary() {
    const Token& token = Next();
    switch (token.kind) {
      case TokenKind::kInteger:
        return token.type == Type::kWord ? MakeWord(token.integer) : MakeLong(token.integer);
      case TokenKind::kFloat:
        return MakeFloat(token.real);
      case TokenKind::kString:
        return MakeText(token.text);
      case TokenKind::kOpen: {
        NestingGuard guard(*this, token);
        ExprPtr value = ParseExpression();
        Expect(TokenKind::kClose, "')'");
        return value;
      }
      case TokenKind::kName:
        break;
      default:
        ErrorAt(token, "expected an expression, found " + Describe(token));
    }
    // The colon is looked at first, so a name followed by one is a call even if it is also the
    // name of a function.
    if (PeekIs(TokenKind::kColon)) return ParseCall(token);
    const std::string key = UpperName(token.text);
    // ADDR is in the keyword list, so it has to be taken before the test that refuses keywords.
    if (key == "ADDR") return ParseAddress(token);
    if (const BuiltinInfo* builtin = FindBuiltin(token.text)) return ParseBuiltin(token, *builtin);
    if (Keywords().count(key) != 0) ErrorAt(token, "unexpected " + Describe(token));
    if (const char* keyword = UnsupportedKeyword(token.text)) ErrorAt(token, NotSupportedMessage(keyword));
    // A variable of the procedure hides a constant of the same name. Otherwise the constant's
    // value goes into the tree as a literal; a name that is neither goes on to UseVariable, which
    // makes it an external.
    if (variables_.count(key) == 0) {
      auto constant = constants_.find(key);
      if (constant != constants_.end()) {
        const Constant& value = constant->second;
        switch (value.type) {
          case Type::kWord:
            return MakeWord(value.integer);
          case Type::kLong:
            return MakeLong(value.integer);
          case Type::kFloat:
            return MakeFloat(value.real);
          case Type::kText:
            return MakeText(value.text);
        }
      }
    }
    VariableRef reference = ParseVariableReference(token);
    if (reference.index == nullptr) return MakeVariable(reference.slot, reference.type);
    return MakeElement(reference.slot, reference.type, std::move(reference.index));
  }

  ExprPtr ParseAddress(const Token& keyword) {
    Expect(TokenKind::kOpen, "'(' after ADDR");
    const Token& name = ExpectName("a variable");
    // A constant is put into the tree as a value and occupies no slot, so there is nothing to take
    // the address of.
    if (variables_.count(UpperName(name.text)) == 0 && constants_.count(UpperName(name.text)) != 0) {
      ErrorAt(name, name.text + " is a constant and has no address");
    }
    ExprPtr address;
    if (PeekIs(TokenKind::kOpen) && PeekIs(TokenKind::kClose, 1)) {
      // ADDR(a&()): the array's first element.
      Next();
      Next();
      address = MakeAddress(UseVariable(name, true).slot, nullptr);
    } else {
      VariableRef reference = ParseVariableReference(name);
      address = MakeAddress(reference.slot, std::move(reference.index));
    }
    Expect(TokenKind::kClose, "')'");
    (void)keyword;
    return address;
  }

  ExprPtr ParseBuiltin(const Token& name, const BuiltinInfo& builtin) {
    std::vector<ExprPtr> arguments;
    if (builtin.arguments.empty()) {
      // A function without arguments may be written with or without "()". Anything else in
      // parentheses is left alone and stops the caller.
      if (PeekIs(TokenKind::kOpen) && PeekIs(TokenKind::kClose, 1)) {
        Next();
        Next();
      }
      if (IsWindowBuiltin(builtin.id)) program_.usesWindows = true;
      return MakeBuiltin(builtin.id, builtin.result, {});
    }
    Expect(TokenKind::kOpen, "'(' after the function's name");
    // The optional arguments are the last ones: of three with one optional, two are required, and
    // a ")" after the second ends the loop.
    const std::size_t required = builtin.arguments.size() - builtin.optional;
    for (std::size_t i = 0; i < builtin.arguments.size(); ++i) {
      if (i > 0) {
        if (PeekIs(TokenKind::kClose)) {
          if (i >= required) break;
          ErrorAt(Peek(), ArgumentCountMessage(builtin));
        }
        Expect(TokenKind::kComma, "','");
      }
      const Token& at = Peek();
      arguments.push_back(Convert(ParseExpression(), builtin.arguments[i], at,
                                  "argument " + std::to_string(i + 1) + " of " + builtin.name));
    }
    // A comma here means one argument too many, so the message gives the count instead of asking
    // for a ')'.
    if (!PeekIs(TokenKind::kClose)) ErrorAt(Peek(), ArgumentCountMessage(builtin));
    Next();
    (void)name;
    if (IsWindowBuiltin(builtin.id)) program_.usesWindows = true;
    return MakeBuiltin(builtin.id, builtin.result, std::move(arguments));
  }

  static std::string ArgumentCountMessage(const BuiltinInfo& builtin) {
    const std::size_t count = builtin.arguments.size();
    const std::string most = std::to_string(count) + " argument" + (count == 1 ? "" : "s");
    // Three arguments with one optional read "takes 2 to 3 arguments".
    if (builtin.optional == 0) return std::string(builtin.name) + " takes " + most;
    return std::string(builtin.name) + " takes " + std::to_string(count - builtin.optional) + " to " + most;
  }

  ExprPtr ParseCall(const Token& name) {
    Next();  // ':'
    const std::string key = UpperName(name.text);
    auto opx = opxProcedures_.find(key);
    // A declared library procedure is complete, so its call is checked on the spot. Other calls
    // wait in `calls_` for Finish.
    if (opx != opxProcedures_.end()) return ParseOpxCall(name, *opx->second);
    PendingCall pending{nullptr, At(name), static_cast<uint32_t>(callArguments_.size())};
    std::vector<ExprPtr> arguments;
    if (PeekIs(TokenKind::kOpen)) {
      Next();
      while (!PeekIs(TokenKind::kClose)) {
        callArguments_.push_back(At(Peek()));
        arguments.push_back(ParseExpression());
        if (PeekIs(TokenKind::kComma)) {
          Next();
          continue;
        }
        if (!PeekIs(TokenKind::kClose)) ErrorAt(Peek(), "expected ',' or ')', found " + Describe(Peek()));
      }
      Next();
    }
    // The set returns the entry it already has, so calls with the same spelling share one string.
    const std::string& calledName = *program_.calledNames.insert(name.text).first;
    // The result's type can be told from the name alone, before the procedure is known: Finish
    // looks the target up by the name with its suffix, so the two types agree.
    auto call = std::make_unique<OplCallExpr>(calledName, TypeOfName(name.text), std::move(arguments));
    // The plain pointer has to be taken before the node is handed to the caller's tree.
    pending.node = call.get();
    calls_.push_back(std::move(pending));
    return call;
  }

  ExprPtr ParseOpxCall(const Token& name, const OpxProcedure& procedure) {
    const std::size_t count = procedure.arguments.size();
    // Two lists of equal length, with one place for each argument: a BYREF argument fills its
    // place in `references`, any other its place in `values`, and the place in the other list
    // stays empty.
    std::vector<ExprPtr> values(count);
    std::vector<VariableRef> references(count);
    const std::string countMessage =
        procedure.name + ": takes " + std::to_string(count) + " argument" + (count == 1 ? "" : "s");
    // The parentheses may be left out only when the procedure takes nothing.
    if (!PeekIs(TokenKind::kOpen)) {
      if (count != 0) ErrorAt(name, countMessage);
      return MakeOpxCall(procedure, std::move(values), std::move(references));
    }
    Next();
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) {
        if (PeekIs(TokenKind::kClose)) ErrorAt(Peek(), countMessage);
        Expect(TokenKind::kComma, "','");
      } else if (PeekIs(TokenKind::kClose)) {
        ErrorAt(Peek(), countMessage);
      }
      const OpxArgument& argument = procedure.arguments[i];
      const Token& at = Peek();
      const std::string what =
          "argument " + std::to_string(i + 1) + " (" + argument.name + ") of " + procedure.name;
      if (argument.byReference) {
        // Rules out a call, a function, a keyword and a constant that no variable hides. A name
        // not declared yet passes and becomes an external.
        const bool isVariable =
            at.kind == TokenKind::kName && !PeekIs(TokenKind::kColon, 1) && FindBuiltin(at.text) == nullptr &&
            Keywords().count(UpperName(at.text)) == 0 &&
            (variables_.count(UpperName(at.text)) != 0 || constants_.count(UpperName(at.text)) == 0);
        if (!isVariable) ErrorAt(at, what + " is passed by reference: it must be a variable");
        Next();
        VariableRef reference = ParseVariableReference(at);
        // The types have to be equal: the variable itself is handed over, so there is no value
        // that could be converted on the way.
        if (reference.type != argument.type) {
          ErrorAt(at, "type mismatch: " + what + " must be a variable of type " + TypeName(argument.type) +
                          ", not " + TypeName(reference.type));
        }
        // Catches an expression that merely begins with a variable, such as "a% + 1".
        if (!PeekIs(TokenKind::kComma) && !PeekIs(TokenKind::kClose)) {
          ErrorAt(Peek(), what + " is passed by reference: it must be a variable");
        }
        references[i] = std::move(reference);
      } else {
        values[i] = Convert(ParseExpression(), argument.type, at, what);
      }
    }
    if (!PeekIs(TokenKind::kClose)) {
      if (PeekIs(TokenKind::kComma)) ErrorAt(Peek(), countMessage);
      ErrorAt(Peek(), "expected ')', found " + Describe(Peek()));
    }
    Next();
    return MakeOpxCall(procedure, std::move(values), std::move(references));
  }

  Program& program_;
  const ParseOptions& options_;
  // Points at a local of the running ParseSource and has no use once that returns.
  LineLexer* lexer_ = nullptr;
  std::vector<Token> tokens_;  // the current line's
  // The next token to consume; when it equals the size of `tokens_`, the line is used up.
  std::size_t position_ = 0;
  // Index in Program::files of the file being read; each Position taken from a token carries it.
  int32_t file_ = 0;
  // The directory of the file being read, where its own INCLUDEs are looked for first.
  std::filesystem::path directory_;
  int includeDepth_ = 0;
  int nesting_ = 0;
  int operators_ = 0;                             // in the outermost expression being parsed
  std::set<std::pair<uint64_t, uint64_t>> read_;  // device and inode of every file read

  // This map and the ones for procedures and global names are keyed by upper-case name and are
  // filled across all files of the program.
  std::map<std::string, Constant> constants_;
  std::map<std::string, OpxProcedure*> opxProcedures_;
  std::map<std::string, Procedure*> procedures_;
  // Empty until a call first needs a hint from the declaration files.
  std::optional<std::multimap<std::string, std::pair<std::string, std::string>>> available_;
  std::map<std::string, int32_t> globalNames_;
  std::deque<PendingCall> calls_;  // a deque: no reallocation that holds two copies at once
  std::vector<Position> callArguments_;

  // Null outside a procedure. Not the owner: the program holds the procedure.
  Procedure* procedure_ = nullptr;
  std::deque<Instruction> code_;  // of `procedure_`, while it is compiled
  std::map<std::string, VariableInfo> variables_;
  // The innermost open block is the last one.
  std::vector<Block> blocks_;
  // Maps an upper-case label to the index of the instruction it stands before.
  std::map<std::string, int32_t> labels_;
  std::vector<LabelReference> labelReferences_;
  bool statementsStarted_ = false;
};

}  // namespace

// `displayName` appears in messages, and its directory is where INCLUDE looks first; it need not
// name a file that exists. No file is marked as read for the text itself.
std::unique_ptr<Program> ParseProgramText(std::string_view text, const std::string& displayName,
                                          const ParseOptions& options) {
  auto program = std::make_unique<Program>();
  Parser parser(*program, options);
  parser.ParseSource(text, displayName, std::filesystem::path(displayName).parent_path());
  parser.Finish();
  return program;
}

std::unique_ptr<Program> ParseProgramFile(const std::filesystem::path& file, const ParseOptions& options) {
  const std::optional<std::string> text = ReadFile(file);
  if (!text) throw SyntaxError{file.string(), 0, 0, "cannot read the program file"};
  auto program = std::make_unique<Program>();
  Parser parser(*program, options);
  // Marked before parsing, so that a program which includes itself, directly or through another
  // file, skips that INCLUDE.
  parser.MarkRead(file);
  parser.ParseSource(*text, file.string(), file.parent_path());
  parser.Finish();
  return program;
}

// Reads a file for its declarations, with no need for a procedure to start at. Calls in it that
// find no procedure stay unbound and get no hint, which also keeps the search for hints from
// calling itself.
std::unique_ptr<Program> ParseDeclarationFile(const std::filesystem::path& file,
                                              const ParseOptions& options) {
  const std::optional<std::string> text = ReadFile(file);
  if (!text) throw SyntaxError{file.string(), 0, 0, "cannot read the file"};
  auto program = std::make_unique<Program>();
  Parser parser(*program, options);
  parser.MarkRead(file);
  parser.ParseSource(*text, file.string(), file.parent_path());
  parser.Finish(false);
  return program;
}

}  // namespace trailmark::oplrun
