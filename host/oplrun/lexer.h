// Splits OPL source text into tokens, line by line. Keywords are not told apart from names here: the parser
// compares names case-insensitively.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/oplrun/values.h"

namespace trailmark::oplrun {

enum class TokenKind : uint8_t {
  kName,     // letters, digits, '_', with an optional type suffix % & $
  kInteger,  // decimal or hexadecimal integer literal; `type` is word or long
  kFloat,    // literal with a point or an exponent, or a decimal too large for a long
  kString,   // "text", with "" for one quote
  kPlus,
  kMinus,
  kStar,
  kSlash,
  kPower,  // **
  kEqual,
  kNotEqual,  // <>
  kLess,
  kGreater,
  kLessEqual,
  kGreaterEqual,
  kOpen,
  kClose,
  kComma,
  kSemicolon,
  kColon,
  kDoubleColon,  // ::
  kHash,
  kEndOfLine,
  kEndOfFile,
};

struct Token {
  TokenKind kind = TokenKind::kEndOfFile;
  int32_t line = 0;
  int32_t column = 0;
  std::string text;          // kName: as written; kString: the characters
  Type type = Type::kFloat;  // kInteger: kWord or kLong
  int32_t integer = 0;
  double real = 0.0;
};

// A lexical fault, reported with its position.
struct LexError {
  int32_t line;
  int32_t column;
  std::string message;
};

// Reads `source` one line at a time, so that compiling holds the tokens of one line, not of the whole file.
// Comments (REM to the end of the line) are dropped.
class LineLexer {
 public:
  // The longest line, in bytes without its line end; a longer one is a lexical fault. It bounds the tokens
  // held at once.
  static constexpr std::size_t kMaxLineBytes = 65535;

  explicit LineLexer(std::string_view source) noexcept : source_(source) {}

  // Replaces `tokens` with those of the next line, ended with kEndOfLine; the last line is followed by
  // kEndOfFile, and every call after it gives kEndOfFile alone. Throws LexError.
  void NextLine(std::vector<Token>& tokens);

 private:
  std::string_view source_;
  std::size_t position_ = 0;
  int32_t line_ = 1;
  bool ended_ = false;
};

// Tokens of the whole of `source`, each line ending with kEndOfLine and the whole with kEndOfFile. Throws
// LexError.
std::vector<Token> Tokenize(std::string_view source);

const char* TokenKindName(TokenKind kind) noexcept;

// ASCII case-insensitive equality, for keywords and names.
bool SameName(std::string_view a, std::string_view b) noexcept;
std::string UpperName(std::string_view name);

}  // namespace trailmark::oplrun
