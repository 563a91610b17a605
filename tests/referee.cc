// The reference rewriter: the line scan, the capture and split of a call and
// the format, each written once in the plainest way, for the tests to hold
// the engine against.
#include "tests/referee.h"

#include <array>
#include <climits>
#include <optional>

namespace zaptor_referee {

namespace {

using zaptor::_apitype;

constexpr std::size_t kNone = std::string_view::npos;

// ---------------------------------------------------------------- bytes

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_operator(char c) { return c != '\0' && std::string_view("&*.[]-></+|?!%=^_:").find(c) != kNone; }
bool is_high(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool is_delimiter(char c) { return c != '\0' && std::string_view("\"'(),").find(c) != kNone; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What a pass of the parameter split advances over; bytes above 0x7F count
// as such characters.
bool advances_over(char c) { return is_alnum(c) || is_space(c) || is_operator(c) || is_high(c); }

// ---------------------------------------------------------------- input

// The source, handed out a physical line at a time (each ends after its
// newline; the last may have none), every line echoed as it is read.
class Source {
 public:
  Source(std::string_view text, std::string& echo) : text_(text), echo_(echo) {}

  // Appends the next line to `buffer`; false at the end of the input.
  bool read_line(std::string& buffer) {
    if (at_ == text_.size()) return false;
    const std::size_t newline = text_.find('\n', at_);
    const std::size_t end = newline == kNone ? text_.size() : newline + 1;
    const std::string_view line = text_.substr(at_, end - at_);
    buffer += line;
    echo_ += line;
    at_ = end;
    ++lines_;
    return true;
  }
  std::uint64_t lines() const { return lines_; }
  std::size_t offset() const { return at_; }

 private:
  std::string_view text_;
  std::string& echo_;
  std::size_t at_ = 0;
  std::uint64_t lines_ = 0;
};

// ---------------------------------------------------------------- the call

struct Report {
  char c;
  int times;
};

// A call walked from its "(" to the matching ")".
struct Call {
  std::size_t open = 0, close = 0;
  std::vector<std::size_t> commas;  // at depth 1
  std::vector<Report> reports;
};

// Walks the call whose "(" stands at `open`, reading further lines onto the
// buffer while it is open; nullopt when the input ends first (no call).
//
// In code, "(" and ")" count the depth and commas of depth 1 split the
// parameters; in C's syntax "[", "{" and "]", "}" count it as well. A double or single quote opens a literal that the same quote
// ends; a backslash in it takes the next byte, whatever it is. "/*" opens a
// comment that the next "*/" ends; "//" one that its line's newline ends,
// unless a backslash stands right before the newline. A byte of code that
// is neither a character the split advances over nor a delimiter is
// reported: twice when the byte before it is one the split advances over
// (the split's pass stops at it, and the next pass starts on it), else once.
std::optional<Call> walk_call(std::string& buffer, std::size_t open, Source& source, zaptor::Syntax syntax) {
  const bool c_brackets = syntax == zaptor::Syntax::c;
  enum class State { code, after_slash, dq, dq_escape, sq, sq_escape, block, block_star, line, line_escape };
  State state = State::code;
  Call call;
  call.open = open;
  int depth = 1;
  char before = '(';
  for (std::size_t p = open + 1;; ++p) {
    if (p == buffer.size() && !source.read_line(buffer)) return std::nullopt;
    const char c = buffer[p];
    if (state == State::after_slash) {
      state = State::code;
      if (c == '*' || c == '/') {
        state = c == '*' ? State::block : State::line;
        before = c;
        continue;
      }
    }
    if (state != State::code) {
      switch (state) {
        case State::dq: state = c == '\\' ? State::dq_escape : c == '"' ? State::code : State::dq; break;
        case State::sq: state = c == '\\' ? State::sq_escape : c == '\'' ? State::code : State::sq; break;
        case State::dq_escape: state = State::dq; break;
        case State::sq_escape: state = State::sq; break;
        case State::block: state = c == '*' ? State::block_star : State::block; break;
        case State::block_star: state = c == '/' ? State::code : c == '*' ? State::block_star : State::block; break;
        case State::line: state = c == '\\' ? State::line_escape : c == '\n' ? State::code : State::line; break;
        case State::line_escape: state = c == '\\' ? State::line_escape : State::line; break;
        default: break;
      }
      before = c;
      continue;
    }
    if (c == '/') {
      state = State::after_slash;
    } else if (c == '"') {
      state = State::dq;
    } else if (c == '\'') {
      state = State::sq;
    } else if (c == '(' || (c_brackets && (c == '[' || c == '{'))) {
      ++depth;
    } else if (c == ')' || (c_brackets && (c == ']' || c == '}'))) {
      if (--depth == 0) {
        call.close = p;
        return call;
      }
    } else if (c == ',') {
      if (depth == 1) call.commas.push_back(p);
    } else if (!advances_over(c) && !is_delimiter(c)) {
      call.reports.push_back({c, advances_over(before) ? 2 : 1});
    }
    before = c;
  }
}

// The call's parameters: split at its commas of depth 1, the eighth and
// later commas left in the last of them (no format takes more than eight),
// and those from the entry's iRest on left in that one.
std::vector<std::string> parameters(const std::string& buffer, const Call& call, const _apitype& entry) {
  std::vector<std::size_t> bounds{call.open};
  for (std::size_t i = 0; i < call.commas.size() && i < 8; ++i) {
    if (entry.iRest >= 0 && i >= static_cast<std::size_t>(entry.iRest)) break;
    bounds.push_back(call.commas[i]);
  }
  bounds.push_back(call.close);
  std::vector<std::string> params;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    params.push_back(buffer.substr(bounds[k] + 1, bounds[k + 1] - bounds[k] - 1));
  }
  return params;
}

// ---------------------------------------------------------------- the format

// "%" flags width [. precision] "s": a parameter, padded and cut.
struct StringConversion {
  bool left = false;
  std::size_t width = 0;
  std::optional<std::size_t> precision;
};

// Digits at `i` as a printf field; nullopt when the value does not fit an int.
std::optional<std::size_t> read_number(std::string_view text, std::size_t& i) {
  std::size_t value = 0;
  bool fits = true;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (fits) value = value * 10 + static_cast<std::size_t>(text[i] - '0');
    if (value > static_cast<std::size_t>(INT_MAX)) fits = false;
  }
  if (!fits) return std::nullopt;
  return value;
}

// `text` is one conversion, "%" through its conversion character.
std::optional<StringConversion> string_conversion(std::string_view text) {
  StringConversion s;
  std::size_t i = 1;
  for (; i < text.size() && std::string_view("-+ #0").find(text[i]) != kNone; ++i) s.left = s.left || text[i] == '-';
  const std::optional<std::size_t> width = read_number(text, i);
  if (!width) return std::nullopt;
  s.width = *width;
  if (i < text.size() && text[i] == '.') {
    ++i;
    s.precision = read_number(text, i);
    if (!s.precision) return std::nullopt;
  }
  if (i + 1 != text.size() || text[i] != 's') return std::nullopt;
  return s;
}

// What a format makes of one call: its text, and how many of its bytes the
// rewrite wrote itself (the format's own text and padding, and every copy of
// a parameter but the first whole one).
struct Formatted {
  std::string text;
  std::size_t written = 0;
};

// Formats `format` with the eight slots of `entry`: slot k is parameter
// iOrder[k] (the empty text past the last one), or a null argument, which
// formats as the empty text, as does a "%s" past the eighth. "%%" is a
// percent sign; any other conversion is copied as it stands.
Formatted apply_format(std::string_view format, const _apitype& entry, const std::vector<std::string>& params) {
  Formatted out;
  const auto text = [&](std::string_view bytes) {
    out.text += bytes;
    out.written += bytes.size();
  };
  std::array<bool, 8> used{};
  std::size_t slot = 0;
  for (std::size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      text(format.substr(i, 1));
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < format.size() && (is_digit(format[end]) || std::string_view("-+ #.*$'hlLqjzt").find(format[end]) != kNone)) {
      ++end;
    }
    if (end < format.size()) ++end;
    const std::string_view conversion = format.substr(i, end - i);
    i = end;
    if (conversion == "%%") {
      text("%");
      continue;
    }
    const std::optional<StringConversion> s = string_conversion(conversion);
    if (!s) {
      text(conversion);
      continue;
    }
    std::string_view arg;
    int param = -1;
    if (slot < 8 && entry.iOrder[slot] >= 0 && entry.iOrder[slot] < 8) {
      param = entry.iOrder[slot];
      if (static_cast<std::size_t>(param) < params.size()) arg = params[static_cast<std::size_t>(param)];
    }
    ++slot;
    const std::string_view shown = arg.substr(0, s->precision.value_or(arg.size()));
    const std::string padding(s->width > shown.size() ? s->width - shown.size() : 0, ' ');
    if (!s->left) text(padding);
    if (!shown.empty()) {
      const auto p = static_cast<std::size_t>(param);
      if (used[p] || shown.size() < arg.size()) out.written += shown.size();
      used[p] = true;
      out.text += shown;
    }
    if (s->left) text(padding);
  }
  return out;
}

// ---------------------------------------------------------------- the scan

struct Scan {
  const Table& table;
  const Options& options;
  Source& source;
  Result& result;
  std::size_t buffer_start = 0;  // where the line buffer begins in the source
  std::size_t written = 0;       // what the line's rewrites wrote
};

// Letters and digits, and "_" in C's identifiers.
bool is_word(const Table& table, char c) {
  return is_alnum(c) || (table.syntax == zaptor::Syntax::c && c == '_');
}

bool is_first_letter(const Table& table, char c) { return is_word(table, c) && table.chFirstBuf.find(c) != kNone; }

std::size_t word_length(const Table& table, const std::string& buffer, std::size_t at) {
  std::size_t end = at;
  while (end < buffer.size() && is_word(table, buffer[end])) ++end;
  return end - at;
}

// The next word at or after `at` that begins with a first letter: its start
// (kNone when there is none). A word that begins otherwise is skipped whole.
std::size_t get_token(const Table& table, const std::string& buffer, std::size_t at) {
  while (at < buffer.size()) {
    if (is_word(table, buffer[at])) {
      if (is_first_letter(table, buffer[at])) return at;
      at += word_length(table, buffer, at);
    }
    while (at < buffer.size() && !is_word(table, buffer[at])) ++at;
  }
  return kNone;
}

enum class Outcome { done, stopped };

void print(Result& result, std::string_view text) {
  result.out += text;
  result.printed += text;
}

// Rewrites the call of `entry` whose name is at `pch` and "(" at `open`.
Outcome found(Scan& scan, std::string& buffer, const _apitype& entry, std::size_t pch, std::size_t open) {
  const std::optional<Call> call = walk_call(buffer, open, scan.source, scan.table.syntax);
  if (!call) return Outcome::done;  // the input never closes it: no call
  const std::size_t after = call->close + 1;
  if (!entry.pchformat) {
    buffer.erase(pch, after - pch);
    return Outcome::done;
  }
  const Formatted formatted = apply_format(*entry.pchformat, entry, parameters(buffer, *call, entry));
  // A line's rewrites may write 16 times the text read into its buffer, or
  // the floor: beyond that they would never end. Reports count as written.
  std::size_t report_bytes = 0;
  for (const Report& report : call->reports) report_bytes += 20 * static_cast<std::size_t>(report.times);
  scan.written += formatted.written + report_bytes;
  const std::size_t read = scan.source.offset() - scan.buffer_start;
  if (scan.written > std::max(scan.options.growth_floor, 16 * read)) return Outcome::stopped;
  for (const Report& report : call->reports) {
    for (int n = 0; n < report.times; ++n) print(scan.result, std::string("Invalid character ") + report.c + "\n");
  }
  if (scan.options.bEchoFormatted) print(scan.result, formatted.text);
  buffer.replace(pch, after - pch, formatted.text);
  return Outcome::done;
}

// The first entry in table order whose name is the word at `pch` and that
// "(" follows, after white space; its call is rewritten.
Outcome find_api(Scan& scan, std::string& buffer, std::size_t pch) {
  const std::size_t token_length = word_length(scan.table, buffer, pch);
  const std::int32_t in_use = std::min<std::int32_t>(scan.table.api_num, static_cast<std::int32_t>(scan.table.apilist.size()));
  for (std::int32_t i = 0; i < in_use; ++i) {
    const _apitype& entry = scan.table.apilist[static_cast<std::size_t>(i)];
    if (entry.cb <= 0 || static_cast<std::size_t>(entry.cb) != token_length) continue;
    if (!entry.pchName || entry.pchName->size() < token_length) continue;
    if (entry.pchName->compare(0, token_length, buffer, pch, token_length) != 0) continue;
    std::size_t open = pch + token_length;
    while (open < buffer.size() && is_space(buffer[open])) ++open;
    if (open < buffer.size() && buffer[open] == '(') return found(scan, buffer, entry, pch, open);
  }
  return Outcome::done;
}

}  // namespace

Result rewrite(const Table& table, std::string_view text, const Options& options) {
  Result result;
  Source source(text, result.echo);
  for (;;) {
    std::string buffer;
    Scan scan{table, options, source, result, source.offset(), 0};
    const std::uint64_t first_line = source.lines() + 1;
    if (!source.read_line(buffer)) break;
    // The scan resumes one character after the start of each candidate.
    for (std::size_t pch = get_token(table, buffer, 0); pch != kNone;
         pch = get_token(table, buffer, std::min(pch + 1, buffer.size()))) {
      if (find_api(scan, buffer, pch) == Outcome::stopped) {
        result.stopped = true;
        result.line = first_line;
        return result;
      }
    }
    if (options.write_lines) {
      result.out += buffer;
      result.lines += buffer;
    }
  }
  result.line = source.lines() + 1;
  return result;
}

}  // namespace zaptor_referee
