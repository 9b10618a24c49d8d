/*
 * Turns OPL source text into tokens one line at a time, so a caller need not hold the tokens of a
 * whole program. LineLexer carries the position and line number from call to call and builds a
 * short-lived Lexer for each line, which picks a scanner by the first character of each token.
 * Each scanner finds the token's end first, then records it through Emit, which also moves the
 * position on. A fault leaves by a thrown LexError carrying line and column. Tokenize repeats the
 * line calls until the end-of-file token and joins the results.
 */
#include "host/oplrun/lexer.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>

namespace trailmark::oplrun {

namespace {

// The underscore counts as a letter, so it may start a name, and a number directly followed by one
// is malformed.
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// Gives -1 for a character that is no hexadecimal digit, which Hex uses to find the end of the
// literal.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
// Changes ASCII letters only and ignores the locale, so keywords match the same way on every host;
// other bytes pass through unchanged.
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Lexes the line of `source` that starts at `position` into `tokens`.
class Lexer {
 public:
  Lexer(std::string_view source, std::size_t position, int32_t line, std::vector<Token>& tokens)
      : source_(source),
        position_(position),
        lineStart_(position == 0 ? 0 : position - 1),
        line_(line),
        tokens_(tokens) {}

  // Returns the position after the line's end (after its '\n', or the end of the source).
  std::size_t Run() {
    while (position_ < source_.size()) {
      const char c = source_[position_];
      if (c == '\n') {
        // The column is taken before the '\n' is consumed, and the position returned is the first
        // byte of the next line.
        Emit(TokenKind::kEndOfLine, 1);
        return position_;
      }
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++position_;
        continue;
      }
      if (IsLetter(c)) {
        Name();
      } else if (IsDigit(c) ||
                 (c == '.' && position_ + 1 < source_.size() && IsDigit(source_[position_ + 1]))) {
        Number();
      } else if (c == '"') {
        String();
      } else if (c == '$' || c == '&') {
        Hex(c == '$' ? Type::kWord : Type::kLong);
      } else {
        Punctuation(c);
      }
    }
    // Text ending in '\n' still has one more, empty line: "A\n" gives a name, an end of line, then
    // another end of line and the end of file.
    Emit(TokenKind::kEndOfLine, 0);
    Emit(TokenKind::kEndOfFile, 0);
    return position_;
  }

 private:
  // Columns count bytes from 1. On later lines the distance from the preceding '\n' is already 1
  // for the first byte; the first line has no such byte, so 1 is added there.
  int32_t Column() const { return static_cast<int32_t>(position_ - lineStart_) + (line_ == 1 ? 1 : 0); }

  [[noreturn]] void Error(std::string message) const { throw LexError{line_, Column(), std::move(message)}; }

  // Takes the column before moving the position, so it marks the token's first byte. The reference
  // returned is valid only until the next token is added to the vector.
  Token& Emit(TokenKind kind, std::size_t length) {
    Token& token = tokens_.emplace_back();
    token.kind = kind;
    token.line = line_;
    token.column = Column();
    position_ += length;
    return token;
  }

  void Name() {
    std::size_t end = position_;
    while (end < source_.size() && (IsLetter(source_[end]) || IsDigit(source_[end]))) ++end;
    // At most one type suffix belongs to the name, so "A%&" yields the name A% and then starts a
    // hexadecimal literal at '&'.
    if (end < source_.size() && (source_[end] == '%' || source_[end] == '&' || source_[end] == '$')) ++end;
    const std::string_view text = source_.substr(position_, end - position_);
    // The whole name is compared, suffix included, so REMARK and REM% are ordinary names and not
    // comments.
    if (SameName(text, "REM")) {
      // The comment runs to the end of the line; the line end itself stays.
      while (position_ < source_.size() && source_[position_] != '\n') ++position_;
      return;
    }
    Token& token = Emit(TokenKind::kName, text.size());
    token.text = std::string(text);
  }

  // Finds the extent of the literal by hand and leaves its value to strtod. The forms "1.", ".5"
  // and "1.5E-3" are all accepted; a sign in front is a token of its own.
  void Number() {
    std::size_t end = position_;
    bool isFloat = false;
    while (end < source_.size() && IsDigit(source_[end])) ++end;
    if (end < source_.size() && source_[end] == '.') {
      isFloat = true;
      ++end;
      while (end < source_.size() && IsDigit(source_[end])) ++end;
    }
    if (end < source_.size() && (source_[end] == 'E' || source_[end] == 'e')) {
      // The exponent is taken only if a digit follows the E and its optional sign. Otherwise the
      // end stays at the E, and the check below rejects text such as "1E+" as malformed.
      std::size_t exponent = end + 1;
      if (exponent < source_.size() && (source_[exponent] == '+' || source_[exponent] == '-')) ++exponent;
      if (exponent < source_.size() && IsDigit(source_[exponent])) {
        isFloat = true;
        end = exponent;
        while (end < source_.size() && IsDigit(source_[end])) ++end;
      }
    }
    if (end < source_.size() && (IsLetter(source_[end]) || source_[end] == '.')) {
      // Moves to the offending character so that the error's column points at it: for "1.2.3" that
      // is the second point.
      position_ = end;
      Error("malformed number");
    }
    // strtod needs a terminated string, which a view into the source is not.
    const std::string text(source_.substr(position_, end - position_));
    Token& token = Emit(TokenKind::kFloat, text.size());
    errno = 0;
    token.real = std::strtod(text.c_str(), nullptr);
    // ERANGE also reports underflow; a value that small is accepted as strtod returns it, and only
    // overflow is an error.
    if (errno == ERANGE && (token.real > 1.0 || token.real < -1.0)) {
      // Emit has already moved past the literal, so step back to report the column where it
      // starts.
      position_ -= text.size();
      Error("number out of range");
    }
    if (!isFloat) {
      // A decimal integer is a word if it fits 16 bits, a long if it fits 32, else a float.
      if (token.real <= 32767.0) {
        token.kind = TokenKind::kInteger;
        token.type = Type::kWord;
        token.integer = static_cast<int32_t>(token.real);
      } else if (token.real <= 2147483647.0) {
        token.kind = TokenKind::kInteger;
        token.type = Type::kLong;
        token.integer = static_cast<int32_t>(token.real);
      }
    }
  }

  // Reads the digits after '$' or '&'; the caller picks the type by that prefix, so $FFFF is the
  // word -1 while &FFFF is the long 65535.
  void Hex(Type type) {
    std::size_t end = position_ + 1;
    uint64_t value = 0;
    while (end < source_.size() && HexDigit(source_[end]) >= 0) {
      value = value * 16 + static_cast<uint64_t>(HexDigit(source_[end]));
      // Checked after each digit, so the 64-bit value cannot wrap however many digits follow;
      // leading zeros do no harm.
      if (value > 0xFFFFFFFFull) Error("hexadecimal number out of range");
      ++end;
    }
    if (end == position_ + 1)
      Error(std::string("'") + source_[position_] + "' must start a hexadecimal number");
    // Digits have all been consumed here, so this catches a letter beyond F, as in $12G, and
    // reports its column.
    if (end < source_.size() && (IsLetter(source_[end]) || IsDigit(source_[end]))) {
      position_ = end;
      Error("malformed hexadecimal number");
    }
    if (type == Type::kWord && value > 0xFFFF) Error("hexadecimal integer out of range (at most $FFFF)");
    Token& token = Emit(TokenKind::kInteger, end - position_);
    token.type = type;
    // Hexadecimal literals are two's complement: $FFFF is -1, &FFFFFFFF is -1.
    token.integer = type == Type::kWord ? static_cast<int16_t>(static_cast<uint16_t>(value))
                                        : static_cast<int32_t>(static_cast<uint32_t>(value));
  }

  // Collects the characters between the quotes, turning each doubled quote into one: "a""b" gives
  // a"b. The position stays on the opening quote until Emit, so both errors here point to it.
  void String() {
    std::string text;
    std::size_t end = position_ + 1;
    for (;;) {
      if (end >= source_.size() || source_[end] == '\n') Error("string without closing quote");
      if (source_[end] == '"') {
        if (end + 1 < source_.size() && source_[end + 1] == '"') {
          text.push_back('"');
          end += 2;
          continue;
        }
        ++end;
        break;
      }
      text.push_back(source_[end++]);
    }
    // The limit applies to the characters after doubled quotes are joined, not to the length in
    // the source.
    if (text.size() > static_cast<std::size_t>(kMaxTextLength)) Error("string longer than 255 characters");
    Token& token = Emit(TokenKind::kString, end - position_);
    token.text = std::move(text);
  }

  // Tries the two-character operators before the single ones, so "<=" is not split into '<' and
  // '='. At the end of the source `next` is '\0', which matches none of them.
  void Punctuation(char c) {
    const char next = position_ + 1 < source_.size() ? source_[position_ + 1] : '\0';
    switch (c) {
      case '+':
        Emit(TokenKind::kPlus, 1);
        return;
      case '-':
        Emit(TokenKind::kMinus, 1);
        return;
      case '*':
        if (next == '*') {
          Emit(TokenKind::kPower, 2);
        } else {
          Emit(TokenKind::kStar, 1);
        }
        return;
      case '/':
        Emit(TokenKind::kSlash, 1);
        return;
      case '=':
        Emit(TokenKind::kEqual, 1);
        return;
      case '<':
        if (next == '>') {
          Emit(TokenKind::kNotEqual, 2);
        } else if (next == '=') {
          Emit(TokenKind::kLessEqual, 2);
        } else {
          Emit(TokenKind::kLess, 1);
        }
        return;
      case '>':
        if (next == '=') {
          Emit(TokenKind::kGreaterEqual, 2);
        } else {
          Emit(TokenKind::kGreater, 1);
        }
        return;
      case '(':
        Emit(TokenKind::kOpen, 1);
        return;
      case ')':
        Emit(TokenKind::kClose, 1);
        return;
      case ',':
        Emit(TokenKind::kComma, 1);
        return;
      case ';':
        Emit(TokenKind::kSemicolon, 1);
        return;
      case ':':
        if (next == ':') {
          Emit(TokenKind::kDoubleColon, 2);
        } else {
          Emit(TokenKind::kColon, 1);
        }
        return;
      case '#':
        Emit(TokenKind::kHash, 1);
        return;
      default:
        break;
    }
    const unsigned char byte = static_cast<unsigned char>(c);
    // Printable ASCII is shown as itself; control bytes and bytes from 0x7F up are shown by code,
    // such as 0xE9, to keep the message readable.
    if (byte >= 0x20 && byte < 0x7F) Error(std::string("unexpected character '") + c + "'");
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", byte);
    Error(std::string("unexpected character ") + code);
  }

  std::string_view source_;
  std::size_t position_;
  std::size_t lineStart_;  // position of the '\n' before the line (0 on the first line)
  int32_t line_;
  std::vector<Token>& tokens_;
};

}  // namespace

void LineLexer::NextLine(std::vector<Token>& tokens) {
  tokens.clear();
  if (ended_) {
    Token& end = tokens.emplace_back();
    end.kind = TokenKind::kEndOfFile;
    end.line = line_;
    return;
  }
  // The length is measured before any token is made, so an overlong line costs no token memory.
  // Without a '\n' the line runs to the end of the source.
  const std::size_t end = source_.find('\n', position_);
  const std::size_t length = (end == std::string_view::npos ? source_.size() : end) - position_;
  if (length > kMaxLineBytes) {
    throw LexError{line_, static_cast<int32_t>(kMaxLineBytes) + 1,
                   "line longer than " + std::to_string(kMaxLineBytes) + " characters"};
  }
  // The position changes only when the line succeeds: after a LexError another call reads the same
  // line again and fails the same way.
  position_ = Lexer(source_, position_, line_, tokens).Run();
  if (tokens.back().kind == TokenKind::kEndOfFile) {
    ended_ = true;
  } else {
    ++line_;
  }
}

std::vector<Token> Tokenize(std::string_view source) {
  LineLexer lexer(source);
  std::vector<Token> all;
  std::vector<Token> line;
  // Each call yields at least one token, so back() is valid; the tokens are moved out and `line`
  // is cleared by the next call.
  do {
    lexer.NextLine(line);
    all.insert(all.end(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
  } while (all.back().kind != TokenKind::kEndOfFile);
  return all;
}

// Bytes outside ASCII must match exactly, as Upper leaves them alone.
bool SameName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

std::string UpperName(std::string_view name) {
  std::string result(name);
  for (char& c : result) c = Upper(c);
  return result;
}

// Wording for messages: integers and floats both read "number", and the fallback covers a value
// outside the enumeration.
const char* TokenKindName(TokenKind kind) noexcept {
  switch (kind) {
    case TokenKind::kName:
      return "name";
    case TokenKind::kInteger:
    case TokenKind::kFloat:
      return "number";
    case TokenKind::kString:
      return "string";
    case TokenKind::kPlus:
      return "'+'";
    case TokenKind::kMinus:
      return "'-'";
    case TokenKind::kStar:
      return "'*'";
    case TokenKind::kSlash:
      return "'/'";
    case TokenKind::kPower:
      return "'**'";
    case TokenKind::kEqual:
      return "'='";
    case TokenKind::kNotEqual:
      return "'<>'";
    case TokenKind::kLess:
      return "'<'";
    case TokenKind::kGreater:
      return "'>'";
    case TokenKind::kLessEqual:
      return "'<='";
    case TokenKind::kGreaterEqual:
      return "'>='";
    case TokenKind::kOpen:
      return "'('";
    case TokenKind::kClose:
      return "')'";
    case TokenKind::kComma:
      return "','";
    case TokenKind::kSemicolon:
      return "';'";
    case TokenKind::kColon:
      return "':'";
    case TokenKind::kDoubleColon:
      return "'::'";
    case TokenKind::kHash:
      return "'#'";
    case TokenKind::kEndOfLine:
      return "end of line";
    case TokenKind::kEndOfFile:
      return "end of file";
  }
  return "?";
}

}  // namespace trailmark::oplrun
