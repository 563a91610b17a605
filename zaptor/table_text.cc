// The text form of a macro table: parsing it into entries and printing entries as text.
#include "zaptor/table_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

#include "engine/syntax/syntax.h"
#include "zaptor/compiled.h"

namespace zaptor {

namespace {

// quoted lets callers refuse a quoted keyword or integer and an unquoted format. text already
// holds the unescaped bytes.
struct Token {
  bool quoted = false;
  std::string text;
};

// Thrown inside the parser only; parse_table_text turns it into a TextError.
struct Fault {
  // Carries only the message; parse_table_text attaches the line number.
  std::string message;
};

// The line ends at '\n'; a '\r' before it is white space, so CRLF files read
// like LF files.
bool is_blank(char c) { return c != '\n' && is_space(c); }

// Returns -1 for a byte that is not a hex digit, so the \x case can test both digits with one
// comparison.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Shows a piece of the user's text in a message without letting control
// bytes loose on the terminal.
std::string shown(std::string_view text) { return quote_text(text); }

// Parses the quoted string starting at line[pos] == '"'; pos ends after the
// closing quote.
std::string read_quoted(std::string_view line, std::size_t& pos) {
  // Collects the unescaped bytes. pos is written only on success; a Fault leaves it as it was.
  std::string out;
  std::size_t i = pos + 1;
  while (true) {
    // The text was already cut at '\n', so a string still open at the end of this slice lacks its
    // closing quote. That holds whether the line ended in a newline or the text ended.
    if (i >= line.size()) throw Fault{"quoted string not closed on its line"};
    const char c = line[i];
    if (c == '"') break;
    // A raw NUL is refused for the same reason as \x00 below.
    if (c == '\0') throw Fault{"a NUL byte cannot be stored in a field"};
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    // A backslash as the last byte leaves nothing to escape, and the closing quote is missing too.
    if (i + 1 >= line.size()) throw Fault{"quoted string not closed on its line"};
    const char e = line[i + 1];
    // Steps past the backslash and the escape letter; \x then reads its two digits from the new i.
    i += 2;
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      case '"': out.push_back('"'); break;
      case '\'': out.push_back('\''); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'v': out.push_back('\v'); break;
      case '?': out.push_back('?'); break;
      case 'x': {
        // Each digit is bounds-checked before it is read. A missing digit counts as not hex, so
        // "\x4", "\xG0" and a bare "\x" at the end give the same fault.
        const int hi = i < line.size() ? hex_value(line[i]) : -1;
        const int lo = i + 1 < line.size() ? hex_value(line[i + 1]) : -1;
        if (hi < 0 || lo < 0) throw Fault{"\\x needs two hex digits"};
        // Example: "\x7f" gives 7*16 + 15 = 127.
        const int value = hi * 16 + lo;
        // The fields end at their first NUL, so it could never load back.
        if (value == 0) throw Fault{"\\x00 cannot be stored in a field"};
        // The cast keeps the byte's bits for values from 128 to 255.
        out.push_back(static_cast<char>(value));
        i += 2;
        break;
      }
      default: {
        // A printable escape letter goes into the message as it stands ("\q"). Any other byte goes
        // through shown, as in "\x80".
        const auto u = static_cast<unsigned char>(e);
        if (u > 0x20 && u < 0x7F) throw Fault{std::string("unknown escape \\") + e};
        throw Fault{"unknown escape: a backslash before byte " + shown(std::string(1, e))};
      }
    }
  }
  // pos lands just past the closing quote. tokenize resumes there, so "A"B becomes two tokens.
  pos = i + 1;
  return out;
}

// Splits a line into its words up to a comment.
std::vector<Token> tokenize(std::string_view line) {
  // Returns the tokens up to an unquoted '#'. Bytes after the comment sign are never looked at, a
  // NUL among them included.
  std::vector<Token> tokens;
  std::size_t pos = 0;
  while (true) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] == '#') return tokens;
    if (line[pos] == '"') {
      tokens.push_back({true, read_quoted(line, pos)});
      continue;
    }
    const std::size_t start = pos;
    // A bare word ends at a blank, a '#' or a '"'. So "WinA#x" is the word WinA and then a
    // comment, and a quote right after a word starts a new quoted token.
    while (pos < line.size() && !is_blank(line[pos]) && line[pos] != '#' && line[pos] != '"') {
      // Only a NUL in a bare word is caught here; read_quoted catches one inside quotes.
      if (line[pos] == '\0') throw Fault{"a NUL byte cannot be stored in a field"};
      ++pos;
    }
    tokens.push_back({false, std::string(line.substr(start, pos - start))});
  }
}

// Parses a whole bare word as a signed 32-bit decimal and raises a Fault on anything else.
std::int32_t to_int(const Token& token, std::string_view keyword) {
  if (token.quoted) throw Fault{std::string(keyword) + " takes integers, not a quoted string"};
  const std::string& t = token.text;
  std::int32_t value = 0;
  // Base 10 only: "007" reads as 7, while "0x10" stops at the x and then fails the whole-word test
  // below.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, 10);
  // from_chars accepts no '+' and no white space, and never looks at the
  // locale; it must use the whole word.
  if (ec == std::errc::result_out_of_range) {
    // The range fault is tested first, so "2147483648" gets its own message instead of "is not
    // one".
    throw Fault{shown(t) + " is out of range for a 32-bit integer"};
  }
  if (ec != std::errc() || end != t.data() + t.size()) {
    throw Fault{std::string(keyword) + " takes integers, " + shown(t) + " is not one"};
  }
  return value;
}

// The limit applies to the unescaped bytes: 255 "\n" escapes fit, while 256 "\t" escapes give 256
// bytes and fail. An empty text becomes no value, which is how "" means no name or no format.
std::optional<std::string> to_text(const Token& token, std::string_view keyword) {
  if (token.text.size() > kMaxTextLength) {
    throw Fault{std::string(keyword) + " is " + std::to_string(token.text.size()) +
                " bytes long, at most " + std::to_string(kMaxTextLength) + " fit its field"};
  }
  if (token.text.empty()) return std::nullopt;
  return token.text;
}

// kFieldCount also sizes kKeywords and seen_.
enum Field { kName, kCb, kParms, kOrder, kFormat, kWhen, kFieldCount };

struct Keyword {
  std::string_view word;
  Field field;
};
// Matching is exact and case-sensitive, so "Entry" and "names" are unknown. "entry" is not listed
// because Parser::line handles it before this lookup.
constexpr std::array<Keyword, kFieldCount> kKeywords{{
    {"name", kName}, {"cb", kCb}, {"parms", kParms}, {"order", kOrder}, {"format", kFormat}, {"when", kWhen}}};

// Takes one tokenized line at a time. entries_, lines_ and conditions_ each grow by one at every
// "entry" line, so index i of each describes the same entry. The last entry's default cb is filled
// only by take().
class Parser {
 public:
  void line(std::vector<Token> tokens, std::size_t number) {
    // Blank lines and lines that are only a comment give no tokens.
    if (tokens.empty()) return;
    const Token& head = tokens.front();
    if (head.quoted) throw Fault{"a line starts with a keyword, not a quoted string"};
    const std::vector<Token> values(std::make_move_iterator(tokens.begin() + 1),
                                    std::make_move_iterator(tokens.end()));
    // Tested before the keyword table, so "entry" is never a field and never marks seen_.
    if (head.text == "entry") {
      if (!values.empty()) throw Fault{"entry takes no values"};
      // Closes the previous entry first: finish works on entries_.back(), which the next line
      // replaces.
      finish();
      entries_.emplace_back();
      conditions_.emplace_back();
      lines_.emplace_back().entry = number;
      open_ = true;
      // Lets each keyword appear once per entry and again in the next one.
      seen_.fill(false);
      return;
    }
    const Keyword* keyword = nullptr;
    for (const Keyword& k : kKeywords) {
      // The keyword words are distinct, so at most one matches even without a break.
      if (k.word == head.text) keyword = &k;
    }
    if (keyword == nullptr) throw Fault{"unknown keyword " + shown(head.text)};
    const std::string word(keyword->word);
    // The faults are tested in this order: an unknown word, a field before the first entry, a
    // repeated field, then a missing value.
    if (!open_) throw Fault{word + " before the first entry"};
    if (seen_[keyword->field]) throw Fault{word + " given twice in one entry"};
    seen_[keyword->field] = true;
    if (values.empty()) throw Fault{word + " needs a value"};
    _apitype& entry = entries_.back();
    EntryLines& lines = lines_.back();
    switch (keyword->field) {
      case kName:
        one_value(values, word);
        // An empty quoted name is stored as no name, and cb then defaults to 0.
        entry.pchName = to_text(values[0], word);
        lines.name = number;
        break;
      case kCb:
        one_value(values, word);
        entry.cb = to_int(values[0], word);
        lines.cb = number;
        break;
      case kParms: {
        one_value(values, word);
        // A copy, because take_plus strips the '+' in place.
        Token count = values[0];
        // Example: "3+" gives bAtLeast true and cParms 3. A lone "+" is too short to be taken and
        // then fails in to_int.
        entry.bAtLeast = take_plus(count);
        entry.cParms = to_int(count, word);
        // "-1+" reads as an integer but is not a count.
        if (entry.bAtLeast && entry.cParms < 0) throw Fault{"parms " + std::to_string(entry.cParms) + "+ is no count"};
        lines.parms = number;
        break;
      }
      case kOrder:
        // The slot count is checked before any value is read, so nine values give this message and
        // not a range fault.
        if (values.size() > entry.iOrder.size()) {
          throw Fault{"order takes at most 8 values, " + std::to_string(values.size()) + " given"};
        }
        for (std::size_t k = 0; k < values.size(); ++k) {
          Token value = values[k];
          const bool rest = take_plus(value);
          // Slots past the values given keep their defaults, -1 as DefaultsOfAnEmptyEntry shows.
          const std::int32_t v = to_int(value, word);
          // Anything else would load as -1 and not survive a round trip.
          if (v < -1 || v >= kOrderSlots) {
            throw Fault{"order value " + std::to_string(v) + " is neither -1 nor 0 to 7"};
          }
          // A K+ must be 0 or more, and only one is allowed; iRest >= 0 means this line already
          // gave one.
          if (rest && (v < 0 || entry.iRest >= 0)) throw Fault{"order takes one value K+ at most, K from 0 to 7"};
          if (rest) entry.iRest = v;
          entry.iOrder[k] = v;
        }
        // Runs after every value is read. "2 1+" has two values of 1 or more, 2 and the 1+, and
        // fails; "1+ 0" passes.
        check_rest(entry);
        lines.order = number;
        // Counts every written value, -1 included; check_table compares this count with the
        // format's conversions.
        lines.order_values = values.size();
        break;
      case kFormat:
        one_value(values, word);
        // Unlike name, format must be quoted.
        if (!values[0].quoted) throw Fault{"format takes a quoted string"};
        entry.pchformat = to_text(values[0], word);
        lines.format = number;
        break;
      case kWhen:
        // Kept apart from the entry, since _apitype has no field for it.
        conditions_.back() = condition(values);
        lines.when = number;
        break;
      // No keyword maps to kFieldCount; the case only completes the switch.
      case kFieldCount:
        break;
    }
  }

  // finish() runs first, so the last entry gets its default cb before the vector is moved out.
  std::vector<_apitype> take() {
    finish();
    return std::move(entries_);
  }
  std::vector<EntryLines> take_lines() { return std::move(lines_); }
  std::vector<std::optional<Condition>> take_conditions() { return std::move(conditions_); }

 private:
  // "when K = TEXT": K counts the arguments from 1.
  static Condition condition(const std::vector<Token>& values) {
    // Exactly three tokens with an unquoted "=" in the middle; "when 2 X" fails here.
    if (values.size() != 3 || values[1].quoted || values[1].text != "=") {
      throw Fault{"when takes ARGUMENT = TEXT, as in: when 2 = LM_INSERTITEM"};
    }
    const std::int32_t argument = to_int(values[0], "when");
    if (argument < 1) throw Fault{"when counts the arguments from 1, not " + std::to_string(argument)};
    if (values[2].text.empty()) throw Fault{"when needs a text to compare the argument with"};
    // argument was checked to be at least 1 before this cast.
    return {static_cast<std::size_t>(argument), values[2].text};
  }

  // "N+" (a bare word): N and more; the "+" is taken off.
  static bool take_plus(Token& token) {
    // Needs at least a digit before the '+'. A quoted "3+" is left alone and then fails as a
    // quoted integer.
    if (token.quoted || token.text.size() < 2 || token.text.back() != '+') return false;
    token.text.pop_back();
    return true;
  }

  // "K+" takes the parameters from K on: no other value can be one of them.
  static void check_rest(const _apitype& entry) {
    if (entry.iRest < 0) return;
    // Counts every value at or past iRest, the K+ itself included, so a count above 1 means
    // another value falls inside its range.
    const auto later = std::count_if(entry.iOrder.begin(), entry.iOrder.end(),
                                     [&](std::int32_t v) { return v >= entry.iRest; });
    if (later > 1) {
      throw Fault{"order " + std::to_string(entry.iRest) + "+ takes the parameters from " +
                  std::to_string(entry.iRest) + " on: no other value can be " + std::to_string(entry.iRest) +
                  " or more"};
    }
  }

  static void one_value(const std::vector<Token>& values, const std::string& word) {
    if (values.size() != 1) {
      throw Fault{word + " takes one value, " + std::to_string(values.size()) + " given"};
    }
  }

  // cb defaults to the name's length, which is known only at the entry's end.
  void finish() {
    // Only an open entry without its own cb gets the default, so "name Ab / cb 0" keeps 0.
    if (!open_ || seen_[kCb]) return;
    _apitype& entry = entries_.back();
    // The name's length, or 0 without a name. to_text caps a name at 255 bytes, so the length fits
    // in int32.
    entry.cb = entry.pchName ? static_cast<std::int32_t>(entry.pchName->size()) : 0;
  }

  std::vector<_apitype> entries_;
  std::vector<EntryLines> lines_;
  std::vector<std::optional<Condition>> conditions_;
  bool open_ = false;
  std::array<bool, kFieldCount> seen_{};
};

}  // namespace

// A non-empty text in which each byte passes is_identifier; the tests accept "_" and refuse "-"
// and byte 0xE9.
bool is_bare_word(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_identifier);
}

std::string quote_text(std::string_view bytes) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // Only \n and \t get short escapes; '\r' falls to the \xHH branch and prints as \x0D.
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (u < 0x20 || u >= 0x7F) {
      out += "\\x";
      // High nibble, then low nibble: 0x7F gives "7" then "F".
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

ParsedTable parse_table_text(std::string_view text) {
  ParsedTable result;
  Parser parser;
  std::size_t line_number = 0;
  std::size_t start = 0;
  // An empty text runs no iteration and gives an empty table. A last line without '\n' is still
  // read, and a final '\n' adds no extra line.
  while (start < text.size()) {
    ++line_number;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    try {
      // Each line is tokenized and parsed before the next one is read, so a fault stops the parse
      // at its own line.
      parser.line(tokenize(text.substr(start, end - start)), line_number);
    } catch (Fault& fault) {
      // Returns at the first fault without taking anything from the parser, so the result holds no
      // entries.
      result.error = TextError{line_number, std::move(fault.message)};
      return result;
    }
    // Skips the '\n'. On the last line end equals text.size(), so start moves past it and the loop
    // ends.
    start = end + 1;
  }
  result.entries = parser.take();
  result.lines = parser.take_lines();
  result.conditions = parser.take_conditions();
  return result;
}

// Writes, for each entry, the lines that parse_table_text reads back into the same values.
std::string format_table_text(const std::vector<_apitype>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const _apitype& entry = entries[i];
    if (i > 0) out += '\n';
    out += "entry\n";
    // An empty name is treated like no name and gets no name line.
    const bool named = entry.pchName && !entry.pchName->empty();
    const std::size_t name_length = named ? entry.pchName->size() : 0;
    if (named) {
      out += "name   ";
      out += is_bare_word(*entry.pchName) ? *entry.pchName : quote_text(*entry.pchName);
      out += '\n';
    }
    // The sign is tested first, so a negative cb is never compared as a huge size_t. Name "Ab"
    // with cb -2 is written; an unnamed entry with cb 0 is not.
    if (entry.cb < 0 || static_cast<std::size_t>(entry.cb) != name_length) {
      out += "cb     " + std::to_string(entry.cb) + '\n';
    }
    // parms is always written, even 0, with "+" for an at-least count.
    out += "parms  " + std::to_string(entry.cParms) + (entry.bAtLeast ? "+" : "") + '\n';
    std::size_t used = entry.iOrder.size();
    while (used > 0 && entry.iOrder[used - 1] == -1) --used;
    if (used > 0) {
      out += "order ";
      for (std::size_t k = 0; k < used; ++k) {
        // The space before each value lines order up with the other keywords. "+" marks the value
        // equal to iRest; the parser allows only one value of iRest or more, so at most one gets
        // it.
        out += ' ' + std::to_string(entry.iOrder[k]) + (entry.iRest >= 0 && entry.iOrder[k] == entry.iRest ? "+" : "");
      }
      out += '\n';
    }
    // The format is always quoted, so a '#' or a blank in it survives the next parse.
    if (entry.pchformat && !entry.pchformat->empty()) {
      out += "format " + quote_text(*entry.pchformat) + '\n';
    }
  }
  return out;
}

}  // namespace zaptor
