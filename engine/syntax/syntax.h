// The rules of the call syntax, each stated once: what a byte means in code,
// how literals and comments begin and end inside a call, what counts for
// depth and commas, what a word is. The walks' stop sets, the vector masks
// and the filters on "(" are derived from these tables, or checked against
// them at compile time; none restates them. Fixed tables, never the locale:
// a byte means the same whatever the environment says.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zaptor {

enum CharClass : std::uint8_t {
  kAlnum = 1,     // A-Z a-z 0-9; the underscore is not one
  kSpace = 2,     // space \t \n \v \f \r
  kOperator = 4,  // & * . [ ] - > < / + | ? ! % = ^ _ :
  kHigh = 8,      // 0x80-0xFF: passed over inside a parameter list
};

constexpr std::array<std::uint8_t, 256> make_char_classes() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] |= kAlnum;
  for (int c = 'a'; c <= 'z'; ++c) table[c] |= kAlnum;
  for (int c = '0'; c <= '9'; ++c) table[c] |= kAlnum;
  for (char c : std::string_view(" \t\n\v\f\r")) table[static_cast<unsigned char>(c)] |= kSpace;
  for (char c : std::string_view("&*.[]-></+|?!%=^_:")) table[static_cast<unsigned char>(c)] |= kOperator;
  for (int c = 0x80; c <= 0xFF; ++c) table[c] |= kHigh;
  return table;
}

inline constexpr std::array<std::uint8_t, 256> kCharClasses = make_char_classes();

constexpr bool has_class(char c, std::uint8_t classes) {
  return (kCharClasses[static_cast<unsigned char>(c)] & classes) != 0;
}
// A word, and so a name, is a maximal run of alphanumeric bytes; white
// space may stand between a name and its "(".
constexpr bool is_alnum(char c) { return has_class(c, kAlnum); }
constexpr bool is_space(char c) { return has_class(c, kSpace); }

// Where a walk is in the text inside a call's parentheses. Each byte moves
// it from one state to the next, so a walk can stop at any byte (the end of
// a piece of text, the end of what was read) and go on later exactly there.
enum class Lex : std::uint8_t {
  code,
  code_slash,   // code, just after a "/" whose next byte decides
  dq,           // inside "..."
  dq_escape,    // just after a backslash inside "..."
  sq,           // inside '...'
  sq_escape,
  block,        // inside /* ... */
  block_star,   // just after a "*" inside /* ... */
  line,         // inside // ...
  line_escape,  // just after a backslash inside // ...
};
inline constexpr int kLexStates = 10;

// What a byte of code begins: a literal at its quote, maybe a comment at a
// "/", or nothing (code).
constexpr Lex opened_by(char c) {
  switch (c) {
    case '"':
      return Lex::dq;
    case '\'':
      return Lex::sq;
    case '/':
      return Lex::code_slash;
    default:
      return Lex::code;
  }
}

// After a "/" of code, the comment that byte `c` begins; code when it
// begins none (the "/" was an operator and `c` is code).
constexpr Lex after_slash(char c) { return c == '*' ? Lex::block : c == '/' ? Lex::line : Lex::code; }

// The next state inside a literal or comment (not code or code_slash).
// Inside a literal a backslash takes the next byte, so \' and \\ do not end
// it. "/*" ends after the next "*/"; "//" ends at the newline of its
// physical line, unless a backslash stands right before that newline.
constexpr Lex skip_step(Lex state, char c) {
  switch (state) {
    case Lex::dq:
      return c == '\\' ? Lex::dq_escape : c == '"' ? Lex::code : Lex::dq;
    case Lex::sq:
      return c == '\\' ? Lex::sq_escape : c == '\'' ? Lex::code : Lex::sq;
    case Lex::dq_escape:
      return Lex::dq;
    case Lex::sq_escape:
      return Lex::sq;
    case Lex::block:
      return c == '*' ? Lex::block_star : Lex::block;
    case Lex::block_star:
      return c == '/' ? Lex::code : c == '*' ? Lex::block_star : Lex::block;
    case Lex::line:
      // The newline that ends the comment is code again, white space.
      return c == '\\' ? Lex::line_escape : c == '\n' ? Lex::code : Lex::line;
    case Lex::line_escape:
      return c == '\\' ? Lex::line_escape : Lex::line;
    default:
      return state;
  }
}

constexpr bool in_code(Lex state) { return state == Lex::code || state == Lex::code_slash; }

constexpr bool in_comment(Lex state) {
  return state == Lex::block || state == Lex::block_star || state == Lex::line || state == Lex::line_escape;
}

// The state after byte `c` in any state: how text is read where no call's
// structure counts (a message's comments, the calls left in a file).
constexpr Lex lex_step(Lex state, char c) {
  if (state == Lex::code_slash) {
    const Lex comment = after_slash(c);
    return comment != Lex::code ? comment : opened_by(c);
  }
  return state == Lex::code ? opened_by(c) : skip_step(state, c);
}

// Whether `state` is a literal that only the byte which opened it (`quote`)
// and a backslash leave, and whose escape state takes any one byte back to
// it: then a search for those two bytes passes the rest of the literal.
constexpr bool ends_at_quote_or_backslash(Lex state, char quote) {
  // (code is no literal: said first, which also keeps the table of all
  // bytes within a compiler's steps for constant evaluation)
  if (in_code(state) || opened_by(quote) != state) return false;
  Lex escape = state;
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<char>(c);
    const Lex next = skip_step(state, byte);
    if (byte == '\\') {
      escape = next;
    } else if (next != (byte == quote ? Lex::code : state)) {
      return false;
    }
  }
  if (escape == state) return false;
  for (int c = 0; c < 256; ++c) {
    if (skip_step(escape, static_cast<char>(c)) != state) return false;
  }
  return true;
}

// How calls are read: zaptor's way, its words letters and digits and only
// parentheses nesting; or C's (zaptor-tree's), its words identifiers,
// which take "_" too, and brackets and braces nesting as parentheses do.
enum class Syntax : std::uint8_t { zaptor, c };

// A byte of a C identifier, as zaptor-tree reads names: letters, digits and "_".
constexpr bool is_identifier(char c) { return is_alnum(c) || c == '_'; }

// A byte of a word that may name a call, read in `syntax`.
constexpr bool is_word_byte(char c, Syntax syntax) { return syntax == Syntax::c ? is_identifier(c) : is_alnum(c); }

// What a byte of code means to the call's structure.
enum class Walk : std::uint8_t { pass, opens, open, close, comma, invalid };

// The bytes that a parameter list passes over without a report.
inline constexpr std::uint8_t kPassed = kAlnum | kSpace | kOperator | kHigh;

using WalkTable = std::array<Walk, 256>;

constexpr WalkTable make_walk_table(Syntax syntax) {
  WalkTable table{};
  const bool c_brackets = syntax == Syntax::c;
  for (std::size_t c = 0; c < table.size(); ++c) {
    const auto byte = static_cast<char>(c);
    table[c] = opened_by(byte) != Lex::code                                ? Walk::opens
               : byte == '(' || (c_brackets && (byte == '[' || byte == '{')) ? Walk::open
               : byte == ')' || (c_brackets && (byte == ']' || byte == '}')) ? Walk::close
               : byte == ','                                              ? Walk::comma
               : has_class(byte, kPassed)                                 ? Walk::pass
                                                                          : Walk::invalid;
  }
  return table;
}

inline constexpr WalkTable kZaptorWalk = make_walk_table(Syntax::zaptor);
inline constexpr WalkTable kCWalk = make_walk_table(Syntax::c);

constexpr const WalkTable& walk_table(Syntax syntax) { return syntax == Syntax::c ? kCWalk : kZaptorWalk; }

constexpr Walk walk_of(char c, const WalkTable& table) { return table[static_cast<unsigned char>(c)]; }

// The split reports a byte that cannot stand in a parameter list every time
// one of its passes stops on it: twice when a pass ran up to it over bytes
// it passes (or a comment), once when it follows "(", ")", ",", a closing
// quote or another such byte.
constexpr std::uint8_t report_times(char before) { return has_class(before, kPassed) ? 2 : 1; }

}  // namespace zaptor
