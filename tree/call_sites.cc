// Finds the uses of tabled names in a whole C file by its tokens: calls,
// declarations, members, macros, and the statements a deletion may take.
#include "tree/call_sites.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include "engine/syntax/syntax.h"
#include "engine/table/table.h"

namespace zaptor {

namespace {

struct Token {
  std::size_t at, length;
  char kind;  // 'i' identifier, '0' number, '"' literal, else the punctuation's first byte
  bool plain = true;  // a word of the engine's too (see SiteScanner::not_engines_)
};

// What a byte begins, for the tokenizer.
enum Begins : std::uint8_t { kPunct, kBlank, kNewline, kWord, kDigit, kQuote, kSlash, kBackslash, kHash };

constexpr std::array<std::uint8_t, 256> make_begins() {
  std::array<std::uint8_t, 256> begins{};
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<char>(c);
    begins[static_cast<std::size_t>(c)] = b == '\n'                ? kNewline
                                          : is_space(b)              ? kBlank
                                          : b >= '0' && b <= '9'     ? kDigit
                                          : in_c_word(b)             ? kWord
                                          : b == '"' || b == '\''    ? kQuote
                                          : b == '/'                 ? kSlash
                                          : b == '\\'               ? kBackslash
                                          : b == '#'                 ? kHash
                                                                     : kPunct;
  }
  return begins;
}
constexpr std::array<std::uint8_t, 256> kBegins = make_begins();

// Bytes that go on a word: bit 0; of those, "_": bit 1, and the bytes above 0x7F: bit 2.
constexpr std::uint8_t kUnderscoreBit = 2, kHighBit = 4;
constexpr std::array<std::uint8_t, 256> make_word_bytes() {
  std::array<std::uint8_t, 256> bytes{};
  for (int c = 0; c < 256; ++c) {
    const std::uint8_t b = kBegins[static_cast<std::size_t>(c)];
    if (b != kWord && b != kDigit) continue;
    bytes[static_cast<std::size_t>(c)] = 1 | (c == '_' ? kUnderscoreBit : 0) | (c >= 0x80 ? kHighBit : 0);
  }
  return bytes;
}
constexpr std::array<std::uint8_t, 256> kWordBytes = make_word_bytes();


// The end of the literal or comment that opens at i (a quote, "/*" or
// "//"), by the lexer's own steps (engine/syntax/syntax.h), and whether it
// closes there: a line comment ends before its newline, and a literal its
// line does not close ends with the line here (the engine's walk would
// read on).
std::pair<std::size_t, bool> unit_end(std::string_view text, std::size_t i) {
  Lex state = opened_by(text[i]);
  std::size_t j = i + 1;
  if (state == Lex::code_slash) state = after_slash(text[j++]);
  if (state == Lex::block) {
    // The first "*/" after the opener ends it; a "/" is rarer in a comment than a "*".
    for (std::size_t slash = text.find('/', j + 1); slash != std::string_view::npos; slash = text.find('/', slash + 1)) {
      if (text[slash - 1] == '*') return {slash + 1, true};
    }
    return {text.size(), true};
  }
  const bool comment = state == Lex::line;
  for (; j < text.size(); ++j) {
    // (a backslash before the newline: an escape state, which goes on)
    if (text[j] == '\n' && (state == Lex::dq || state == Lex::sq || state == Lex::line)) return {j, comment};
    state = skip_step(state, text[j]);
    if (state == Lex::code) return {j + 1, true};
  }
  return {text.size(), comment};
}

// Words before "(" or a name that are no type.
bool is_keyword(std::string_view word) {
  if (word.size() < 2 || word.size() > 10) return false;
  static constexpr std::array<std::string_view, 18> kWords = {
      "return", "else",     "case",   "goto",     "sizeof",   "do",         "throw",    "new",    "delete",
      "typeof", "__typeof__", "alignof", "_Alignof", "defined", "co_return", "co_await", "co_yield", "not"};
  // Most words begin with a letter none of these begins with.
  static constexpr auto kFirst = [] {
    std::array<bool, 256> first{};
    for (const std::string_view w : kWords) first[static_cast<unsigned char>(w[0])] = true;
    return first;
  }();
  if (!kFirst[static_cast<unsigned char>(word[0])]) return false;
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Reads the tokens of the text once, front to back, keeping only what the
// names in hand need: the last tokens, what the statement so far has been,
// and the brackets open; the code and each preprocessor line apart.
class SiteScanner {
 public:
  using Found = std::function<void(CallSite&&)>;
  using NameOf = std::function<int(std::string_view)>;
  // The engine's names (and its words), or whole C words that `name_of` knows.
  SiteScanner(std::string_view text, const ApiIndex* index, const NameOf* name_of, const Found& found,
              const std::atomic<bool>* stop)
      : text_(text),
        index_(index),
        not_engines_(index != nullptr && index->is_word('_') ? kHighBit : kHighBit | kUnderscoreBit),
        name_of_(name_of),
        found_(found),
        stop_(stop) {}
  void run();

 private:
  struct Seen {  // a token as the name after it needs it
    std::size_t at = kNone;
    std::uint32_t length = 0;  // (longer words are no keyword, and no name's neighbour that counts)
    char kind = 0;
    bool head_close = false;  // the ")" of if, while, for or switch
    bool macro_head = false;  // a #define's name, or the ")" of its parameters: its body follows
  };
  struct Bracket {
    char closer;
    bool head;         // "(" of if, while, for, switch
    bool parameters;   // "(" of a #define's parameters
    std::size_t call;  // the call it opens (in pending), or kNone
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
    std::optional<CallSite> closed;        // a call waiting for the token after its ")"
  };

  bool is(const Seen& t, std::string_view what) const {
    return t.length == what.size() && t.kind != '"' && text_.substr(t.at, t.length) == what;
  }
  int entry_of(std::string_view word) const;
  static bool starts_statement(const Seen& t) { return t.at == kNone || t.kind == ';' || t.kind == '{' || t.kind == '}'; }
  bool needs_statement(const Context& c) const;
  bool paren_groups(const Seen& before, const Seen& open) const;
  void feed(Context& c, const Token& t);
  void name(Context& c, const Token& t, int entry);
  void resolve(Context& c, const Token& t);
  void bracket(Context& c, const Token& t);
  void unbalance(Context& c);
  void end(Context& c);
  void emit(CallSite&& site) { found_(std::move(site)); }
  void hidden_name(std::size_t from, std::size_t to, std::uint64_t line, std::size_t line_start);
  void hidden_names(std::size_t from, std::size_t to);
  void count_lines(std::size_t from, std::size_t to);

  std::string_view text_;
  const ApiIndex* index_;
  // The word bytes that are no part of the engine's words (letters and
  // digits, and "_" when its words are C's identifiers).
  const std::uint8_t not_engines_;
  const NameOf* name_of_;
  const Found& found_;
  const std::atomic<bool>* stop_;
  std::uint64_t line_ = 1;
  std::size_t line_start_ = 0;
  std::size_t directives_ = 0;
  std::size_t tokens_ = 0;
};

// The entry a whole word names: the index's own lookup, after the looks
// that reject most words.
int SiteScanner::entry_of(std::string_view w) const {
  if (index_ == nullptr) return (*name_of_)(w);
  const std::size_t n = w.size();
  if (!index_->is_first_letter(w[0]) || !index_->may_end_name_at(w, n, 0)) {
    return -1;
  }
  return index_->find(w);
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

// Whether the "(" `open` after `before` groups an expression. After a word,
// ")", "]" or ">" it may open a call's arguments (f(NAME), g()(NAME),
// a[i](NAME), f<T>(NAME)) or the head of if or while, or follow a cast:
// what follows (NAME) is then no call of NAME. It groups after the head of
// if or while, after the keywords that take an expression, and where a
// #define's body begins.
bool SiteScanner::paren_groups(const Seen& before, const Seen& open) const {
  if (before.at == kNone) return true;
  switch (before.kind) {
    case 'i':
      if (before.macro_head) return open.at > before.at + before.length;  // (else its parameters)
      return is(before, "return") || is(before, "case") || is(before, "else") || is(before, "do") ||
             is(before, "sizeof");
    case ')':
      return before.head_close || before.macro_head;
    case '0': case '"': case ']': case '>':
      return false;
    default:
      return true;
  }
}

void SiteScanner::name(Context& c, const Token& t, int entry) {
  CallSite site;
  site.entry = entry;
  site.name = t.at;
  site.name_length = t.length;
  site.line = line_;
  site.column = t.at - line_start_;
  site.grouped = c.prev.kind == '(' && paren_groups(c.prev2, c.prev);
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
  if (!c.candidate) return;
  if (t.kind == ')' && c.candidate->grouped && !c.candidate->wrapped) {
    c.candidate->wrapped.emplace(c.prev2.at, t.at);  // (NAME): the token after ")" tells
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
    site.paren_later = true;  // (told only when nothing else is)
  }
  site.bounds.push_back(t.at);
  c.pending.push_back({std::move(site), directives_});
}

void SiteScanner::bracket(Context& c, const Token& t) {
  const char k = t.kind;
  if (k == '(' || k == '[' || k == '{') {
    // A "(" that a name made a call opens that call; what any other "(" holds is deeper than depth 1.
    const bool opens = k == '(' && !c.pending.empty() && c.pending.back().site.bounds.size() == 1 &&
                       c.pending.back().site.bounds[0] == t.at;
    const std::size_t call = opens ? c.pending.size() - 1 : kNone;
    const bool head = k == '(' && (is(c.prev, "if") || is(c.prev, "while") || is(c.prev, "for") || is(c.prev, "switch"));
    // (a "(" right after a #define's name, with no blank between)
    const bool parameters = k == '(' && c.prev.macro_head && c.prev.kind == 'i' && c.prev.at + c.prev.length == t.at;
    c.brackets.push_back({k == '(' ? ')' : k == '[' ? ']' : '}', head, parameters, call, opens});
    return;
  }
  if (k == ')' || k == ']' || k == '}') {
    if (c.brackets.empty() || c.brackets.back().closer != k) {
      unbalance(c);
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
    if (site.paren_later && site.kind == LeftBecause::none) site.kind = LeftBecause::later_line;
    if (site.wrapped && site.kind == LeftBecause::none) site.kind = LeftBecause::parenthesized;
    c.closed = std::move(site);
    return;
  }
  if (k == ',' && !c.brackets.empty() && c.brackets.back().own) {
    c.pending[c.brackets.back().call].site.bounds.push_back(t.at);
  }
}

// Brackets that do not pair, or a literal never closed: the calls in hand
// are left.
void SiteScanner::unbalance(Context& c) {
  for (Pending& p : c.pending) {
    p.site.kind = LeftBecause::unbalanced;
    emit(std::move(p.site));
  }
  c.pending.clear();
  c.brackets.clear();
}

void SiteScanner::feed(Context& c, const Token& t) {
  if (c.closed || c.candidate) resolve(c, t);
  Seen seen{t.at, static_cast<std::uint32_t>(std::min<std::size_t>(t.length, UINT32_MAX)), t.kind, false};
  switch (t.kind) {
    case ')':
      if (!c.brackets.empty() && c.brackets.back().closer == ')') {
        seen.head_close = c.brackets.back().head;
        seen.macro_head = c.brackets.back().parameters;
      }
      [[fallthrough]];
    case '(': case '[': case '{': case ']': case '}': case ',':
      bracket(c, t);
      break;
    case 'i': {
      seen.macro_head = is(c.prev, "define") && is(c.prev2, "#");
      if (!t.plain && index_ != nullptr) break;  // no engine's name: its words were looked at already
      const std::string_view w = text_.substr(t.at, t.length);
      if (const int entry = entry_of(w); entry >= 0) {
        name(c, t, entry);
      } else if (index_ != nullptr && t.length > 1 && index_->is_first_letter(w[1]) && index_->is_first_letter(w[0])) {
        hidden_names(t.at, t.at + t.length);  // a tail of the word may be a name to the engine
      }
      break;
    }
    default:
      break;
  }
  // What the statement has been so far.
  if (t.kind == ';' || t.kind == '{' || t.kind == '}') {
    c.count = 0;
    c.type_words = true;
    c.word_seen = false;
    c.question = false;
  } else {
    if (c.count++ == 0) c.first = seen;
    if (t.kind == 'i') {
      if (c.type_words || !c.word_seen) {
        const bool keyword = is_keyword(text_.substr(t.at, t.length));
        c.word_seen = c.word_seen || !keyword;
        c.type_words = c.type_words && !keyword;
      }
    } else {
      c.type_words = c.type_words && (t.kind == '*' || t.kind == '&');
      c.question = c.question || t.kind == '?';
    }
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

// A word of the engine's (letters and digits, and "_" when its words are
// C's identifiers) in which it may find a name where C has none.
void SiteScanner::hidden_name(std::size_t from, std::size_t to, std::uint64_t line, std::size_t line_start) {
  const std::string_view run = text_.substr(from, to - from);
  const std::size_t n = run.size();
  if (!index_->is_first_letter(run[0]) ||
      !index_->may_end_name_at(run, n, 0)) {
    return;
  }
  const auto match = index_->match_word(run);
  if (!match) return;
  CallSite site;
  site.entry = match->entry;
  site.name = from + match->start;
  site.name_length = n - match->start;
  site.line = line;
  site.column = site.name - line_start;
  site.kind = LeftBecause::not_code;
  emit(std::move(site));
}

// The engine's words in a comment, a literal or a C word that begin with a
// name's first letter.
void SiteScanner::hidden_names(std::size_t from, std::size_t to) {
  if (index_ == nullptr) return;  // whole words only
  std::uint64_t line = line_;
  std::size_t line_start = line_start_;
  std::size_t counted = from;
  for (std::size_t i = from; i < to; ++i) {
    if (!index_->is_first_letter(text_[i])) continue;
    const std::size_t start = i;
    while (i < to && index_->is_word(text_[i])) ++i;
    if (start > from && index_->is_word(text_[start - 1])) continue;  // inside a word
    const auto newlines = std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted),
                                     text_.begin() + static_cast<std::ptrdiff_t>(start), '\n');
    if (newlines > 0) {
      line += static_cast<std::uint64_t>(newlines);
      line_start = text_.rfind('\n', start) + 1;
    }
    counted = start;
    hidden_name(start, i, line, line_start);
  }
}

void SiteScanner::run() {
  Context code, directive;
  bool in_directive = false, line_start = true;
  const std::size_t size = text_.size();
  for (std::size_t i = 0; i < size;) {
    const char ch = text_[i];
    std::size_t end = i + 1;
    char kind = ch;
    bool plain = true;
    switch (kBegins[static_cast<unsigned char>(ch)]) {
      case kBlank:
        for (++i; i < size && kBegins[static_cast<unsigned char>(text_[i])] == kBlank;) ++i;
        continue;
      case kNewline:
        if (in_directive) this->end(directive);
        in_directive = false;
        line_start = true;
        ++line_;
        line_start_ = ++i;
        continue;
      case kBackslash:
        if (const std::size_t splice = splice_at(text_, i)) {
          i += splice;
          ++line_;
          line_start_ = i;
          continue;
        }
        break;
      case kSlash:
        if (i + 1 < size && (text_[i + 1] == '*' || text_[i + 1] == '/')) {
          end = unit_end(text_, i).first;
          hidden_names(i, end);
          count_lines(i, end);
          i = end;
          continue;
        }
        break;
      case kQuote: {
        bool closed = false;
        std::tie(end, closed) = unit_end(text_, i);
        kind = '"';
        hidden_names(i, end);
        // The engine's walk would take the lines after it into the calls it is in.
        if (!closed) unbalance(in_directive ? directive : code);
        break;
      }
      case kWord:
      case kDigit: {
        std::uint8_t seen = kWordBytes[static_cast<unsigned char>(ch)];
        kind = ch >= '0' && ch <= '9' ? '0' : 'i';
        for (std::uint8_t b; end < size && ((b = kWordBytes[static_cast<unsigned char>(text_[end])]) != 0 ||
                                            (kind == '0' && text_[end] == '.'));
             ++end) {
          seen |= b;
        }
        plain = (seen & not_engines_) == 0;
        // A C word (or number: "2x.WinA") that the engine reads as several.
        if (!plain || kind == '0') hidden_names(i, end);
        break;
      }
      case kHash:
        if (line_start) {
          in_directive = true;
          ++directives_;
        }
        break;
      default:
        if (end < size && ((ch == '-' && text_[end] == '>') || (ch == ':' && text_[end] == ':'))) ++end;
        break;
    }
    line_start = false;
    feed(in_directive ? directive : code, Token{i, end - i, kind, plain});
    // A run cut short looks at its flag once in a while.
    if (stop_ != nullptr && (++tokens_ & 0xFFFF) == 0 && stop_->load(std::memory_order_relaxed)) return;
    if (kind == '"') count_lines(i, end);
    // Most tokens are followed by a blank or two.
    for (i = end; i < size && kBegins[static_cast<unsigned char>(text_[i])] == kBlank;) ++i;
  }
  this->end(directive);
  this->end(code);
}

// Comments and literals may hold newlines.
void SiteScanner::count_lines(std::size_t from, std::size_t to) {
  const auto newlines = std::count(text_.begin() + static_cast<std::ptrdiff_t>(from),
                                   text_.begin() + static_cast<std::ptrdiff_t>(to), '\n');
  if (newlines == 0) return;
  line_ += static_cast<std::uint64_t>(newlines);
  line_start_ = text_.rfind('\n', to - 1) + 1;
}

}  // namespace

// A backslash right before a newline splices two lines into one.
std::size_t splice_at(std::string_view text, std::size_t i) {
  if (text[i] != '\\') return 0;
  if (i + 1 < text.size() && text[i + 1] == '\n') return 2;
  if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') return 3;
  return 0;
}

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
    case LeftBecause::later_line: return "later_line";
    case LeftBecause::parenthesized: return "parenthesized";
    case LeftBecause::comment: return "comment";
    case LeftBecause::unbalanced: return "unbalanced";
    case LeftBecause::unmapped: return "unmapped";
    case LeftBecause::not_code: return "not_code";
  }
  return "none";
}

void find_call_sites(std::string_view text, const ApiIndex& index, const std::function<void(CallSite&&)>& found,
                     const std::atomic<bool>* stop) {
  SiteScanner(text, &index, nullptr, found, stop).run();
}

void find_named_uses(std::string_view text, const std::function<int(std::string_view)>& name_of,
                     const std::function<void(CallSite&&)>& found) {
  SiteScanner(text, nullptr, &name_of, found, nullptr).run();
}

namespace {

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return is_space(c); });
}

}  // namespace

namespace {

// `text` with each comment a blank: a message written with a comment beside
// it is the same message. Literals are kept whole.
std::string without_comments(std::string_view text) {
  std::string out;
  Lex state = Lex::code;
  for (const char c : text) {
    const Lex next = lex_step(state, c);
    if (state == Lex::code_slash && in_comment(next)) {
      out.back() = ' ';  // the "/" that opened it
    } else if (!in_comment(state)) {
      out.push_back(c);
    }
    state = next;
  }
  return out;
}

void append_squeezed(std::string& out, std::string_view text) {
  bool first = true;
  for (std::size_t i = 0; i < text.size();) {
    if (is_space(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && !is_space(text[end])) ++end;
    if (!first) out.push_back(' ');
    out.append(text.substr(i, end - i));
    first = false;
    i = end;
  }
}

}  // namespace

void append_message(std::string& out, std::string_view text) {
  if (text.find('/') == std::string_view::npos) {
    append_squeezed(out, text);  // most messages hold no comment
    return;
  }
  append_squeezed(out, without_comments(text));
}

std::string message_text(std::string_view text) {
  std::string out;
  append_message(out, text);
  return out;
}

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
