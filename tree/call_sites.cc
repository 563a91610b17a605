// Finds the uses of tabled names in a whole C file by its tokens: calls,
// declarations, members, macros, and the statements a deletion may take.
#include "tree/call_sites.h"

#include <algorithm>
#include <array>

#include "engine/syntax/syntax.h"

namespace zaptor {

namespace {

struct Token {
  std::size_t at, length;
  char kind;                // 'i' identifier, '0' number, '"' literal, else the punctuation's first byte
  std::uint32_t directive;  // which preprocessor line it stands on (0: none)
};

bool is_word_byte(char c) { return is_alnum(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

// A backslash right before a newline splices two lines into one.
std::size_t splice_at(std::string_view text, std::size_t i) {
  if (text[i] != '\\') return 0;
  if (i + 1 < text.size() && text[i + 1] == '\n') return 2;
  if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') return 3;
  return 0;
}

// The end of a comment that begins at i ("/*" or "//").
std::size_t comment_end(std::string_view text, std::size_t i) {
  if (text[i + 1] == '*') {
    const std::size_t end = text.find("*/", i + 2);
    return end == std::string_view::npos ? text.size() : end + 2;
  }
  for (std::size_t j = i + 2; j < text.size(); ++j) {
    if (const std::size_t splice = splice_at(text, j)) {
      j += splice - 1;
    } else if (text[j] == '\n') {
      return j;
    }
  }
  return text.size();
}

// The end of a literal that begins at i; one left open ends with its line.
std::size_t literal_end(std::string_view text, std::size_t i) {
  const char quote = text[i];
  for (std::size_t j = i + 1; j < text.size(); ++j) {
    if (text[j] == '\\') {
      ++j;
    } else if (text[j] == quote) {
      return j + 1;
    } else if (text[j] == '\n') {
      return j;
    }
  }
  return text.size();
}

std::vector<Token> tokens_of(std::string_view text) {
  std::vector<Token> tokens;
  std::uint32_t directives = 0, directive = 0;
  bool line_start = true;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (const std::size_t splice = splice_at(text, i)) {
      i += splice;
      continue;
    }
    if (c == '\n') {
      line_start = true;
      directive = 0;
      ++i;
      continue;
    }
    if (is_space(c)) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && (text[i + 1] == '*' || text[i + 1] == '/')) {
      i = comment_end(text, i);
      continue;
    }
    if (c == '#' && line_start) directive = ++directives;
    line_start = false;
    std::size_t end = i + 1;
    char kind = c;
    if (c == '"' || c == '\'') {
      end = literal_end(text, i);
      kind = '"';
    } else if (is_word_byte(c)) {
      kind = (c >= '0' && c <= '9') ? '0' : 'i';
      while (end < text.size() && (is_word_byte(text[end]) || (kind == '0' && text[end] == '.'))) ++end;
    } else if (end < text.size() && ((c == '-' && text[end] == '>') || (c == ':' && text[end] == ':'))) {
      ++end;
    }
    tokens.push_back({i, end - i, kind, directive});
    i = end;
  }
  return tokens;
}

// Words before "(" or a name that are no type.
bool is_keyword(std::string_view word) {
  static constexpr std::array<std::string_view, 18> kWords = {
      "return", "else",     "case",   "goto",     "sizeof",   "do",         "throw",    "new",    "delete",
      "typeof", "__typeof__", "alignof", "_Alignof", "defined", "co_return", "co_await", "co_yield", "not"};
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

class Sites {
 public:
  Sites(std::string_view text, std::vector<Token> tokens) : text_(text), t_(std::move(tokens)) { match(); }

  CallSite site(std::size_t i, int entry) const;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::string_view word(std::size_t i) const { return text_.substr(t_[i].at, t_[i].length); }
  bool is(std::size_t i, std::string_view what) const { return i != kNone && word(i) == what && t_[i].kind != '"'; }
  bool is_name(std::size_t i) const { return i != kNone && t_[i].kind == 'i' && !is_keyword(word(i)); }
  // The tokens before and after i on the same footing: in code, or in i's own directive.
  std::size_t before(std::size_t i) const {
    while (i-- > 0) {
      if (t_[i].directive == d_) return i;
    }
    return kNone;
  }
  std::size_t after(std::size_t i) const {
    while (++i < t_.size()) {
      if (t_[i].directive == d_) return i;
      if (d_ != 0) return kNone;
    }
    return kNone;
  }
  void match();
  bool starts_statement(std::size_t prev) const;
  bool needs_statement(std::size_t prev) const;
  bool declares(std::size_t prev) const;
  void walk_call(std::size_t open, CallSite& site) const;

  std::string_view text_;
  std::vector<Token> t_;
  std::vector<std::size_t> opener_;  // of each ")": its "(" (or kNone)
  mutable std::uint32_t d_ = 0;      // the directive of the name in hand
};

void Sites::match() {
  opener_.assign(t_.size(), kNone);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < t_.size(); ++i) {
    if (is(i, "(")) open.push_back(i);
    if (is(i, ")") && !open.empty()) {
      opener_[i] = open.back();
      open.pop_back();
    }
  }
}

bool Sites::starts_statement(std::size_t prev) const {
  return prev == kNone || is(prev, ";") || is(prev, "{") || is(prev, "}");
}

// After the head of if, while, for, switch, after else or do, or after a
// label: C needs a statement there.
bool Sites::needs_statement(std::size_t prev) const {
  if (is(prev, "else") || is(prev, "do")) return true;
  if (is(prev, ")") && opener_[prev] != kNone) {
    const std::size_t head = before(opener_[prev]);
    return is(head, "if") || is(head, "while") || is(head, "for") || is(head, "switch");
  }
  if (!is(prev, ":")) return false;
  // "case X:", "default:", "label:", never the ":" of "?:".
  std::size_t first = prev;
  for (std::size_t j = before(prev); j != kNone && !starts_statement(j) && !is(j, ":"); j = before(j)) {
    if (is(j, "?")) return false;
    first = j;
  }
  return is(first, "case") || is(first, "default") || (before(prev) == first && t_[first].kind == 'i');
}

// The name follows a type: words and "*" or "&" back to the start of a
// statement, none of the words a keyword.
bool Sites::declares(std::size_t prev) const {
  bool word_seen = false;
  for (std::size_t j = prev; j != kNone; j = before(j)) {
    if (t_[j].kind == 'i') {
      if (is_keyword(word(j))) return false;
      word_seen = true;
    } else if (!is(j, "*") && !is(j, "&")) {
      return word_seen && starts_statement(j);
    }
  }
  return word_seen;
}

void Sites::walk_call(std::size_t open, CallSite& site) const {
  std::vector<char> closers{')'};
  std::size_t parens = 1, commas = 0, inner = 0;
  std::vector<std::size_t> bounds{t_[open].at};
  for (std::size_t j = open + 1; j < t_.size(); ++j) {
    if (t_[j].directive != d_) {
      if (d_ != 0) return;  // a macro's body ends with its line
      site.kind = LeftBecause::directive;
      continue;
    }
    const char c = t_[j].kind;
    if (c == '(' || c == '[' || c == '{') {
      closers.push_back(c == '(' ? ')' : c == '[' ? ']' : '}');
      parens += c == '(';
    } else if (c == ')' || c == ']' || c == '}') {
      if (closers.back() != c) {
        site.kind = LeftBecause::unbalanced;
        return;
      }
      closers.pop_back();
      parens -= c == ')';
      if (closers.empty()) {
        site.closes = true;
        bounds.push_back(t_[j].at);
        site.bounds = std::move(bounds);
        site.arguments = inner == 0 ? 0 : commas + 1;
        const std::size_t next = after(j);
        site.statement = is(next, ";");
        if (site.statement) site.semicolon = t_[next].at;
        return;
      }
    } else if (c == ',' && parens == 1) {
      if (closers.size() == 1) {
        ++commas;
        bounds.push_back(t_[j].at);
      } else if (site.kind == LeftBecause::none) {
        site.kind = LeftBecause::braces;
      }
    }
    ++inner;
  }
}

CallSite Sites::site(std::size_t i, int entry) const {
  CallSite site;
  site.entry = entry;
  site.name = t_[i].at;
  d_ = t_[i].directive;
  const std::size_t prev = before(i), next = after(i);
  const bool qualified = is(prev, "::") && (is_name(before(prev)) || is(before(prev), ">"));
  if (is(prev, ".") || is(prev, "->") || qualified) {
    site.kind = LeftBecause::member;
  } else if (is(next, "(")) {
    if (d_ != 0 && is(prev, "define") && is(before(prev), "#")) {
      site.kind = LeftBecause::definition;
    } else if (prev != kNone && !is(prev, "::") && declares(prev)) {
      site.kind = LeftBecause::declaration;
    } else {
      walk_call(next, site);
      if (text_.substr(t_[i].at, t_[next].at - t_[i].at).find('\n') != std::string_view::npos &&
          site.kind == LeftBecause::none) {
        site.kind = LeftBecause::later_line;
      }
      const bool starts = starts_statement(prev) || is(prev, "::");
      site.needs_statement = !starts && needs_statement(prev);
      site.statement = site.statement && (starts || site.needs_statement);
    }
  } else if (is(prev, "(") && is(next, ")") && is(after(next), "(")) {
    site.kind = LeftBecause::parenthesized;
  } else {
    site.kind = LeftBecause::use;
  }
  return site;
}

}  // namespace

std::string_view reason_key(LeftBecause why) {
  switch (why) {
    case LeftBecause::none: return "none";
    case LeftBecause::arguments: return "arguments";
    case LeftBecause::declaration: return "declaration";
    case LeftBecause::definition: return "definition";
    case LeftBecause::member: return "member";
    case LeftBecause::use: return "use";
    case LeftBecause::directive: return "directive";
    case LeftBecause::value: return "value";
    case LeftBecause::braces: return "braces";
    case LeftBecause::later_line: return "later_line";
    case LeftBecause::parenthesized: return "parenthesized";
    case LeftBecause::unbalanced: return "unbalanced";
  }
  return "none";
}

std::vector<CallSite> find_call_sites(std::string_view text,
                                      const std::function<std::optional<int>(std::string_view)>& entry_of) {
  std::vector<Token> tokens = tokens_of(text);
  std::vector<std::pair<std::size_t, int>> named;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != 'i') continue;
    if (const auto entry = entry_of(text.substr(tokens[i].at, tokens[i].length))) named.emplace_back(i, *entry);
  }
  std::vector<CallSite> sites;
  if (named.empty()) return sites;
  const Sites all(text, std::move(tokens));
  std::uint64_t line = 1;
  std::size_t counted_to = 0, line_start = 0;
  for (const auto& [i, entry] : named) {
    CallSite site = all.site(i, entry);
    for (; counted_to < site.name; ++counted_to) {
      if (text[counted_to] == '\n') {
        ++line;
        line_start = counted_to + 1;
      }
    }
    site.line = line;
    site.column = site.name - line_start;
    sites.push_back(site);
  }
  return sites;
}

namespace {

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return is_space(c); });
}

}  // namespace

std::pair<std::size_t, std::size_t> statement_stretch(std::string_view text, const CallSite& site) {
  std::size_t from = site.name, to = site.semicolon + 1;
  const std::size_t newline = from == 0 ? std::string_view::npos : text.rfind('\n', from - 1);
  const std::size_t line_begin = newline == std::string_view::npos ? 0 : newline + 1;
  std::size_t line_end = text.find('\n', to);
  line_end = line_end == std::string_view::npos ? text.size() : line_end + 1;
  const std::string_view head = text.substr(line_begin, from - line_begin), tail = text.substr(to, line_end - to);
  if (blank(head) && blank(tail)) return {line_begin, line_end};  // nothing else stands on its lines
  if (blank(tail)) {
    while (from > line_begin && (text[from - 1] == ' ' || text[from - 1] == '\t')) --from;
  } else {
    while (to < text.size() && (text[to] == ' ' || text[to] == '\t')) ++to;
  }
  return {from, to};
}

void line_endings_as_in(std::string_view source, std::string& converted) {
  std::size_t lines = 0;
  for (std::size_t i = source.find('\n'); i != std::string_view::npos; i = source.find('\n', i + 1), ++lines) {
    if (i == 0 || source[i - 1] != '\r') return;
  }
  if (lines == 0) return;
  std::string out;
  out.reserve(converted.size() + converted.size() / 32);
  for (std::size_t i = 0; i < converted.size(); ++i) {
    if (converted[i] == '\n' && (i == 0 || converted[i - 1] != '\r')) out.push_back('\r');
    out.push_back(converted[i]);
  }
  converted = std::move(out);
}

}  // namespace zaptor
