// The uses of tabled names in a whole C file, read as C reads it: which are
// calls of the function C would call, and why each other one is not taken.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/syntax/syntax.h"
#include "engine/table/table.h"

namespace zaptor {

// Why a use of a tabled name is left as written; `none`: a call to rewrite.
enum class LeftBecause {
  none,
  arguments,    // a count of arguments other than its entry's parms
  declaration,  // the name declared or defined as a function
  definition,   // #define NAME(
  member,       // after ".", "->" or "Class::"
  use,          // no call: a callback, a pointer
  directive,    // a preprocessor directive between its parentheses
  value,        // a deletion of a call whose value is used
  later_line,   // its "(" opens a later line
  parenthesized,  // (NAME)(...)
  comment,      // a comment between the name and its "(" on one line
  unbalanced,   // its brackets do not pair, or a literal in it is never closed on its line
  unmapped,     // no entry of its name applies to it (their conditions do not hold)
  not_code,     // a name in a comment or literal, or a part of a longer C identifier: never told
};

// Whether a byte goes on a C word: an identifier's, or one above 0x7F (as
// compilers take them).
constexpr bool in_c_word(char c) { return is_identifier(c) || static_cast<unsigned char>(c) >= 0x80; }

// The length of the line splice (a backslash right before a newline) at
// `i`; 0 where none begins.
std::size_t splice_at(std::string_view text, std::size_t i);

// The word the summary and the JSON count a reason by.
std::string_view reason_key(LeftBecause why);

struct CallSite {
  int entry = -1;
  std::size_t name = 0;   // offset of the name in the text
  std::size_t name_length = 0;
  std::uint64_t line = 1;  // 1-based
  std::size_t column = 0;
  std::size_t arguments = 0;  // of a call that closes
  bool closes = false;        // its ")" is in the text
  bool paren_later = false;   // its "(" opens a later line
  // (NAME)(...): where the "(" and ")" around the name stand; only where
  // that "(" groups (not a call's, a cast's or the head of if or while).
  std::optional<std::pair<std::size_t, std::size_t>> wrapped;
  bool grouped = false;  // its name follows a "(" that groups
  // A whole statement, NAME(...); whose ";" stands at `semicolon`; and
  // whether C needs a statement there (the body of if, else, a loop, after a label).
  bool statement = false, needs_statement = false;
  std::size_t semicolon = 0;
  // Of a call that closes: its "(", the commas between its arguments and its ")".
  std::vector<std::size_t> bounds;
  LeftBecause kind = LeftBecause::none;  // what the syntax around it says
};

// Hands `found` the uses of the names of `index` in the code of `text`: not in comments or literals, and only
// whole C identifiers (letters, digits and "_"); and, as not_code, the
// tabled words in comments, literals and longer identifiers, where the
// engine's words (letters and digits) may find them. A use is handed on once its
// syntax is known, so a call comes after the calls inside it. One pass, in
// memory that grows with the nesting, not with the text.
// A run stopped by `stop` (when set) ends within a few thousand tokens.
void find_call_sites(std::string_view text, const ApiIndex& index, const std::function<void(CallSite&&)>& found,
                     const std::atomic<bool>* stop = nullptr);

// The same for the whole C words to which `name_of` gives a number (0 or
// more; the site's entry), with no engine's words to look into.
void find_named_uses(std::string_view text, const std::function<int(std::string_view)>& name_of,
                     const std::function<void(CallSite&&)>& found);

// The stretch of `text` that deleting the whole statement `site` takes
// out: the call with its ";", and its lines when nothing else stands on them.
std::pair<std::size_t, std::size_t> statement_stretch(std::string_view text, const CallSite& site);

// An argument as a message: its comments taken out, white space around it
// trimmed, every inner run of it (newlines and comments too) one blank.
std::string message_text(std::string_view text);
void append_message(std::string& out, std::string_view text);

// A text in which every line ends in CRLF gives the lines a rewrite wrote
// CRLF too; any other text is returned as it is.
void line_endings_as_in(std::string_view source, std::string& converted);

}  // namespace zaptor
