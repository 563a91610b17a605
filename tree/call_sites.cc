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
  char kind;  // 'i' identifier, '0' number, '"' literal, else the punctuation's first byte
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

// Words before "(" or a name that are no type.
bool is_keyword(std::string_view word) {
  static constexpr std::array<std::string_view, 18> kWords = {
      "return", "else",     "case",   "goto",     "sizeof",   "do",         "throw",    "new",    "delete",
      "typeof", "__typeof__", "alignof", "_Alignof", "defined", "co_return", "co_await", "co_yield", "not"};
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Reads the tokens of the text once, front to back, keeping only what the
// names in hand need: the last tokens, what the statement so far has been,
// and the brackets open; the code and each preprocessor line apart.
class SiteScanner {
 public:
  using EntryOf = std::function<std::optional<int>(std::string_view)>;
  using Found = std::function<void(CallSite&&)>;
  SiteScanner(std::string_view text, const EntryOf& entry_of, const Found& found)
      : text_(text), entry_of_(entry_of), found_(found) {}
  void run();

 private:
  struct Seen {  // a token as the name after it needs it
    std::size_t at = kNone;
    char kind = 0;
    bool head_close = false;  // the ")" of if, while, for or switch
  };
  struct Bracket {
    char closer;
    bool head;         // "(" of if, while, for, switch
    std::size_t call;  // the call it opens, or holds at paren depth 1 (in pending), or kNone
    bool own;          // it opens that call
  };
  struct Pending {
    CallSite site;
    std::size_t directives;  // preprocessor lines seen before its "("
  };
  // The code, or one preprocessor line.
  struct Context {
    Seen prev, prev2;
    // Since the statement began: its first token, how many, whether all are type words.
    Seen first;
    std::size_t count = 0;
    bool type_words = true, word_seen = false, question = false;
    std::vector<Bracket> brackets;
    std::vector<Pending> pending;          // calls being walked
    std::optional<CallSite> candidate;     // a name waiting for the token after it
    bool candidate_paren = false;          // ... after "(NAME)"
    std::optional<CallSite> closed;        // a call waiting for the token after its ")"
  };

  std::string_view word(const Seen& t) const;
  bool is(const Seen& t, std::string_view what) const { return t.at != kNone && t.kind != '"' && word(t) == what; }
  static bool starts_statement(const Seen& t) { return t.at == kNone || t.kind == ';' || t.kind == '{' || t.kind == '}'; }
  bool needs_statement(const Context& c) const;
  void feed(Context& c, const Token& t);
  void name(Context& c, const Token& t, int entry);
  void resolve(Context& c, const Token& t);
  void bracket(Context& c, const Token& t);
  void end(Context& c);
  void emit(CallSite&& site) { found_(std::move(site)); }
  void hidden_names(std::size_t from, std::size_t to);

  std::string_view text_;
  const EntryOf& entry_of_;
  const Found& found_;
  std::uint64_t line_ = 1;
  std::size_t line_start_ = 0;
  std::size_t directives_ = 0;
};

std::string_view SiteScanner::word(const Seen& t) const {
  std::size_t end = t.at + 1;
  if (t.kind == 'i' || t.kind == '0') {
    while (end < text_.size() && is_word_byte(text_[end])) ++end;
  }
  return text_.substr(t.at, end - t.at);
}

// After the head of if, while, for, switch, after else or do, or after a
// label: C needs a statement there.
bool SiteScanner::needs_statement(const Context& c) const {
  if (is(c.prev, "else") || is(c.prev, "do") || c.prev.head_close) return true;
  if (c.prev.kind != ':' || c.question) return false;
  // "case X:", "default:", "label:", never the ":" of "?:" or "::".
  if (text_.substr(c.prev.at, 2) == "::") return false;
  return is(c.first, "case") || is(c.first, "default") || (c.count == 2 && c.first.kind == 'i');
}

void SiteScanner::name(Context& c, const Token& t, int entry) {
  CallSite site;
  site.entry = entry;
  site.name = t.at;
  site.line = line_;
  site.column = t.at - line_start_;
  const bool qualified = c.prev.kind == ':' && text_.substr(c.prev.at, 2) == "::" &&
                         (c.prev2.kind == 'i' || c.prev2.kind == '>');
  if (c.prev.kind == '.' || (c.prev.kind == '-' && text_.substr(c.prev.at, 2) == "->") || qualified) {
    site.kind = LeftBecause::member;
  } else if (is(c.prev, "define") && is(c.prev2, "#")) {
    site.kind = LeftBecause::definition;
  } else if (c.word_seen && c.type_words) {
    site.kind = LeftBecause::declaration;
  }
  const bool global = c.prev.kind == ':' && text_.substr(c.prev.at, 2) == "::" && starts_statement(c.prev2);
  site.needs_statement = !starts_statement(c.prev) && !global && needs_statement(c);
  site.statement = starts_statement(c.prev) || global || site.needs_statement;  // so far: its ";" is still to come
  c.candidate = site;
}

// The token after a name, or after a call's ")", tells what it was.
void SiteScanner::resolve(Context& c, const Token& t) {
  if (c.closed) {
    CallSite site = std::move(*c.closed);
    c.closed.reset();
    site.statement = site.statement && t.kind == ';';
    if (site.statement) site.semicolon = t.at;
    emit(std::move(site));
  }
  if (c.candidate_paren) {
    c.candidate_paren = false;
    CallSite site = std::move(*c.candidate);
    c.candidate.reset();
    if (site.kind == LeftBecause::none) site.kind = t.kind == '(' ? LeftBecause::parenthesized : LeftBecause::use;
    emit(std::move(site));
    return;
  }
  if (!c.candidate) return;
  if (t.kind == ')' && c.prev2.kind == '(') {
    c.candidate_paren = true;  // (NAME): the token after ")" tells
    return;
  }
  CallSite site = std::move(*c.candidate);
  c.candidate.reset();
  if (t.kind != '(' || site.kind != LeftBecause::none) {
    if (site.kind == LeftBecause::none) site.kind = LeftBecause::use;
    emit(std::move(site));
    return;
  }
  if (text_.substr(site.name, t.at - site.name).find('\n') != std::string_view::npos) {
    site.kind = LeftBecause::later_line;
  }
  site.bounds.push_back(t.at);
  c.pending.push_back({std::move(site), directives_});
}

void SiteScanner::bracket(Context& c, const Token& t) {
  const char k = t.kind;
  // The engine counts parentheses only: a comma in "{...}" or "[...]" right
  // inside a call's "(" would split its arguments.
  const std::size_t inherited = c.brackets.empty() ? kNone : c.brackets.back().call;
  if (k == '(' || k == '[' || k == '{') {
    // A "(" that a name made a call opens that call; what any other "(" holds is deeper than depth 1.
    const bool opens = k == '(' && !c.pending.empty() && c.pending.back().site.bounds.size() == 1 &&
                       c.pending.back().site.bounds[0] == t.at;
    const std::size_t call = opens ? c.pending.size() - 1 : k == '(' ? kNone : inherited;
    c.brackets.push_back({k == '(' ? ')' : k == '[' ? ']' : '}', k == '(' && (is(c.prev, "if") || is(c.prev, "while") ||
                                                                               is(c.prev, "for") || is(c.prev, "switch")),
                          call, opens});
    return;
  }
  if (k == ')' || k == ']' || k == '}') {
    if (c.brackets.empty() || c.brackets.back().closer != k) {
      // Brackets that do not pair: the calls in hand are left.
      for (Pending& p : c.pending) {
        p.site.kind = LeftBecause::unbalanced;
        emit(std::move(p.site));
      }
      c.pending.clear();
      c.brackets.clear();
      return;
    }
    const Bracket b = c.brackets.back();
    c.brackets.pop_back();
    if (!b.own) return;
    Pending p = std::move(c.pending.back());
    c.pending.pop_back();
    CallSite& site = p.site;
    site.closes = true;
    site.arguments = c.prev.at == site.bounds.back() && site.bounds.size() == 1 ? 0 : site.bounds.size();
    site.bounds.push_back(t.at);
    if (p.directives != directives_ && site.kind == LeftBecause::none) site.kind = LeftBecause::directive;
    c.closed = std::move(site);
    return;
  }
  if (k == ',' && !c.brackets.empty() && c.brackets.back().call != kNone) {
    CallSite& site = c.pending[c.brackets.back().call].site;
    if (c.brackets.back().own) {
      site.bounds.push_back(t.at);
    } else if (site.kind == LeftBecause::none) {
      site.kind = LeftBecause::braces;
    }
  }
}

void SiteScanner::feed(Context& c, const Token& t) {
  resolve(c, t);
  Seen seen{t.at, t.kind, false};
  if (t.kind == ')' && !c.brackets.empty() && c.brackets.back().closer == ')') seen.head_close = c.brackets.back().head;
  bracket(c, t);
  if (t.kind == 'i') {
    if (const auto entry = entry_of_(text_.substr(t.at, t.length))) name(c, t, *entry);
  }
  // What the statement has been so far.
  if (t.kind == ';' || t.kind == '{' || t.kind == '}') {
    c.count = 0;
    c.type_words = true;
    c.word_seen = false;
    c.question = false;
  } else {
    if (c.count++ == 0) c.first = seen;
    const bool keyword = t.kind == 'i' && is_keyword(text_.substr(t.at, t.length));
    c.word_seen = c.word_seen || (t.kind == 'i' && !keyword);
    c.type_words = c.type_words && ((t.kind == 'i' && !keyword) || t.kind == '*' || t.kind == '&');
    c.question = c.question || t.kind == '?';
  }
  c.prev2 = c.prev;
  c.prev = seen;
}

void SiteScanner::end(Context& c) {
  if (c.closed) {
    c.closed->statement = false;
    emit(std::move(*c.closed));
  }
  if (c.candidate) {
    if (c.candidate->kind == LeftBecause::none) c.candidate->kind = LeftBecause::use;
    emit(std::move(*c.candidate));
  }
  for (Pending& p : c.pending) emit(std::move(p.site));  // never closed
  c = Context{};
}

// The tabled words of a comment, a literal or a word with "_" in it: the
// engine, whose words are letters and digits, may find them.
void SiteScanner::hidden_names(std::size_t from, std::size_t to) {
  const std::string_view token = text_.substr(from, to - from);
  const bool whole_word = is_word_byte(token[0]) && std::all_of(token.begin(), token.end(), [](char c) { return is_alnum(c); });
  if (whole_word || (token.size() < 2 && !is_word_byte(token[0]))) return;
  std::uint64_t line = line_;
  std::size_t line_start = line_start_;
  for (std::size_t i = from; i < to;) {
    if (!is_alnum(text_[i])) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < to && is_alnum(text_[i])) ++i;
    if (const auto entry = entry_of_(text_.substr(start, i - start))) {
      CallSite site;
      site.entry = *entry;
      site.name = start;
      site.line = line;
      site.column = start - line_start;
      site.kind = LeftBecause::not_code;
      emit(std::move(site));
    }
  }
}

void SiteScanner::run() {
  Context code, directive;
  bool in_directive = false, line_start = true;
  for (std::size_t i = 0; i < text_.size();) {
    const char ch = text_[i];
    if (const std::size_t splice = splice_at(text_, i)) {
      i += splice;
      ++line_;
      line_start_ = i;
      continue;
    }
    if (ch == '\n') {
      if (in_directive) end(directive);
      in_directive = false;
      line_start = true;
      ++line_;
      line_start_ = ++i;
      continue;
    }
    if (is_space(ch)) {
      ++i;
      continue;
    }
    std::size_t end_at = i + 1;
    if (ch == '/' && i + 1 < text_.size() && (text_[i + 1] == '*' || text_[i + 1] == '/')) {
      end_at = comment_end(text_, i);
    } else {
      if (ch == '#' && line_start) {
        in_directive = true;
        ++directives_;
      }
      line_start = false;
      char kind = ch;
      if (ch == '"' || ch == '\'') {
        end_at = literal_end(text_, i);
        kind = '"';
      } else if (is_word_byte(ch)) {
        kind = (ch >= '0' && ch <= '9') ? '0' : 'i';
        while (end_at < text_.size() && (is_word_byte(text_[end_at]) || (kind == '0' && text_[end_at] == '.'))) ++end_at;
      } else if (end_at < text_.size() && ((ch == '-' && text_[end_at] == '>') || (ch == ':' && text_[end_at] == ':'))) {
        ++end_at;
      }
      feed(in_directive ? directive : code, Token{i, end_at - i, kind});
    }
    hidden_names(i, end_at);
    // Comments and literals may hold newlines.
    for (std::size_t j = text_.find('\n', i); j < end_at; j = text_.find('\n', j + 1)) {
      ++line_;
      line_start_ = j + 1;
    }
    i = end_at;
  }
  end(directive);
  end(code);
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
    case LeftBecause::not_code: return "not_code";
  }
  return "none";
}

void find_call_sites(std::string_view text, const std::function<std::optional<int>(std::string_view)>& entry_of,
                     const std::function<void(CallSite&&)>& found) {
  SiteScanner(text, entry_of, found).run();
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
