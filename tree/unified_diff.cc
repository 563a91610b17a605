// Linear-space Myers over line ids, chosen over dtl's O(NP) (time, peak RSS): 200,000 lines, 1% changed:
// 0.13 s, 52 MB against 0.46 s, 120 MB; 20,000 lines all changed: 0.01 s, 8 MB against 0.46 s, 59 MB
// (0.24 s, 5 MB against 0.36 s, 55 MB when repeated lines stay matchable, where dtl is not minimal).
#include "tree/unified_diff.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace zaptor {
namespace {

using Index = std::ptrdiff_t;

// A text's lines, each ending after its "\n", known by where they start
// (8 bytes a line, half of what a view of each would take).
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {
    for (std::size_t at = 0; at < text.size();) {
      starts_.push_back(at);
      const std::size_t end = text.find('\n', at);
      at = end == std::string_view::npos ? text.size() : end + 1;
    }
    starts_.push_back(text.size());
  }
  std::size_t size() const { return starts_.size() - 1; }
  std::string_view operator[](std::size_t i) const { return text_.substr(starts_[i], starts_[i + 1] - starts_[i]); }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

// Finds a shortest edit script between a[x0, x1) and b[y0, y1) by Myers' divide and conquer on the
// middle snake, marking the lines it deletes or inserts. Like GNU diff, a subproblem whose cost
// reaches `too_expensive_` is split at the furthest point reached instead, so pathological inputs
// stay near-linear at the price of a not quite minimal diff.
class Myers {
 public:
  Myers(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::vector<bool>& a_changed,
        std::vector<bool>& b_changed)
      : a_(a), b_(b), a_changed_(a_changed), b_changed_(b_changed) {
    const std::size_t diags = a.size() + b.size() + 3;
    forward_.resize(diags);
    backward_.resize(diags);
    offset_ = static_cast<Index>(b.size()) + 1;
    // Roughly sqrt(diags), at least 4096, as GNU diff does.
    too_expensive_ = 1;
    for (std::size_t d = diags; d != 0; d >>= 2) too_expensive_ <<= 1;
    too_expensive_ = std::max<Index>(too_expensive_, 4096);
  }

  void compare(Index x0, Index x1, Index y0, Index y1) {
    for (;;) {
      while (x0 < x1 && y0 < y1 && a_[x0] == b_[y0]) ++x0, ++y0;
      while (x0 < x1 && y0 < y1 && a_[x1 - 1] == b_[y1 - 1]) --x1, --y1;
      if (x0 == x1) {
        for (Index y = y0; y < y1; ++y) b_changed_[y] = true;
        return;
      }
      if (y0 == y1) {
        for (Index x = x0; x < x1; ++x) a_changed_[x] = true;
        return;
      }
      const auto [xmid, ymid] = split(x0, x1, y0, y1);
      // Recursing into the smaller half bounds the stack depth by log2 of the input.
      if ((xmid - x0) + (ymid - y0) < (x1 - xmid) + (y1 - ymid)) {
        compare(x0, xmid, y0, ymid);
        x0 = xmid, y0 = ymid;
      } else {
        compare(xmid, x1, ymid, y1);
        x1 = xmid, y1 = ymid;
      }
    }
  }

 private:
  struct Point {
    Index x, y;
  };

  Index& at(std::vector<Index>& diagonals, Index k) { return diagonals[static_cast<std::size_t>(k + offset_)]; }
  Index& fd(Index k) { return at(forward_, k); }
  Index& bd(Index k) { return at(backward_, k); }

  // Searches one more diagonal on each side of [lo, hi] while within [dmin, dmax], else one fewer to
  // keep the parity; the sentinel just outside keeps the neighbour reads of the search valid.
  void widen(std::vector<Index>& diagonals, Index& lo, Index& hi, Index dmin, Index dmax, Index sentinel) {
    if (lo > dmin) {
      at(diagonals, --lo - 1) = sentinel;
    } else {
      ++lo;
    }
    if (hi < dmax) {
      at(diagonals, ++hi + 1) = sentinel;
    } else {
      --hi;
    }
  }

  // Both ranges are non-empty and differ at both ends. Diagonal k holds the points with x - y == k;
  // fd(k) is the furthest x a forward path reached on it, bd(k) the least x a backward one reached.
  Point split(Index x0, Index x1, Index y0, Index y1) {
    const Index dmin = x0 - y1, dmax = x1 - y0;
    const Index fmid = x0 - y0, bmid = x1 - y1;
    const bool odd = ((fmid - bmid) & 1) != 0;
    Index fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    fd(fmid) = x0;
    bd(bmid) = x1;
    for (Index cost = 1;; ++cost) {
      widen(forward_, fmin, fmax, dmin, dmax, -1);
      for (Index k = fmax; k >= fmin; k -= 2) {
        const Index lo = fd(k - 1), hi = fd(k + 1);
        Index x = lo >= hi ? lo + 1 : hi;
        Index y = x - k;
        while (x < x1 && y < y1 && a_[x] == b_[y]) ++x, ++y;
        fd(k) = x;
        if (odd && bmin <= k && k <= bmax && bd(k) <= x) return {x, y};
      }
      widen(backward_, bmin, bmax, dmin, dmax, x1 + 1);
      for (Index k = bmax; k >= bmin; k -= 2) {
        const Index lo = bd(k - 1), hi = bd(k + 1);
        Index x = lo < hi ? lo : hi - 1;
        Index y = x - k;
        while (x > x0 && y > y0 && a_[x - 1] == b_[y - 1]) --x, --y;
        bd(k) = x;
        if (!odd && fmin <= k && k <= fmax && x <= fd(k)) return {x, y};
      }
      if (cost >= too_expensive_) return furthest(x0, x1, y0, y1, fmin, fmax, bmin, bmax);
    }
  }

  // The point, forward or backward, that got furthest from its corner.
  Point furthest(Index x0, Index x1, Index y0, Index y1, Index fmin, Index fmax, Index bmin, Index bmax) {
    Index fbest = -1, fxbest = 0;
    for (Index k = fmax; k >= fmin; k -= 2) {
      Index x = std::min(fd(k), x1);
      Index y = x - k;
      if (y > y1) x = y1 + k, y = y1;
      if (x + y > fbest) fbest = x + y, fxbest = x;
    }
    Index bbest = x1 + y1 + 1, bxbest = 0;
    for (Index k = bmax; k >= bmin; k -= 2) {
      Index x = std::max(x0, bd(k));
      Index y = x - k;
      if (y < y0) x = y0 + k, y = y0;
      if (x + y < bbest) bbest = x + y, bxbest = x;
    }
    if ((x1 + y1) - bbest < fbest - (x0 + y0)) return {fxbest, fbest - fxbest};
    return {bxbest, bbest - bxbest};
  }

  const std::vector<std::uint32_t>& a_;
  const std::vector<std::uint32_t>& b_;
  std::vector<bool>& a_changed_;
  std::vector<bool>& b_changed_;
  std::vector<Index> forward_, backward_;
  Index offset_ = 0;
  Index too_expensive_ = 0;
};

// Equal ids stand for equal lines, so that the search never compares text
// again. An open-addressing table of 4-byte ids, each id's line known by its
// number, rather than a map of nodes, which took several times the text's
// size on a large file.
class LineIds {
 public:
  LineIds(const Lines& old_lines, const Lines& new_lines)
      : old_(old_lines), new_(new_lines) {
    std::size_t capacity = 16;
    while (capacity < 2 * (old_lines.size() + new_lines.size())) capacity <<= 1;
    slots_.assign(capacity, kEmpty);
  }
  std::vector<std::uint32_t> of_old() { return ids_of(old_, 0); }
  std::vector<std::uint32_t> of_new() { return ids_of(new_, old_.size()); }
  std::size_t size() const { return first_.size(); }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  // Line `number` counts the old lines first, then the new ones.
  std::string_view line(std::size_t number) const {
    return number < old_.size() ? old_[number] : new_[number - old_.size()];
  }
  std::vector<std::uint32_t> ids_of(const Lines& lines, std::size_t first_number) {
    std::vector<std::uint32_t> ids;
    ids.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) ids.push_back(id(lines[i], first_number + i));
    return ids;
  }
  std::uint32_t id(std::string_view text, std::size_t number) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>{}(text) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == kEmpty) {
        slots_[slot] = static_cast<std::uint32_t>(first_.size());
        first_.push_back(static_cast<std::uint32_t>(number));
        return slots_[slot];
      }
      if (line(first_[slots_[slot]]) == text) return slots_[slot];
    }
  }
  const Lines& old_;
  const Lines& new_;
  std::vector<std::uint32_t> slots_;
  std::vector<std::uint32_t> first_;  // each id's first line (ids and lines counted alike)
};

// Marks which lines of each side are deleted or inserted by a minimal diff.
// The ids of a side's lines that also occur on the other side, and where each stands.
struct Common {
  std::vector<std::uint32_t> ids;
  std::vector<std::size_t> where;
};

// A line that does not occur on the other side is part of no common subsequence: dropping it
// before the search keeps the result minimal and makes rewritten files cheap.
Common keep_common(const std::vector<std::uint32_t>& side, const std::vector<bool>& on_other_side,
                   std::vector<bool>& changed) {
  std::size_t count = 0;
  for (const std::uint32_t id : side) count += on_other_side[id] ? 1 : 0;
  Common common;
  common.ids.reserve(count);
  common.where.reserve(count);
  for (std::size_t i = 0; i < side.size(); ++i) {
    if (on_other_side[side[i]]) {
      common.ids.push_back(side[i]);
      common.where.push_back(i);
    } else {
      changed[i] = true;
    }
  }
  return common;
}

// Marks which lines of each side are deleted or inserted by a minimal diff.
// What each step no longer needs is let go before the next, for the peak.
void mark_changes(const Lines& old_lines, const Lines& new_lines, std::vector<bool>& old_changed,
                  std::vector<bool>& new_changed) {
  std::vector<std::uint32_t> old_ids, new_ids;
  std::size_t distinct = 0;
  {
    LineIds ids(old_lines, new_lines);
    old_ids = ids.of_old();
    new_ids = ids.of_new();
    distinct = ids.size();
  }
  std::vector<bool> in_old(distinct), in_new(distinct);
  for (const std::uint32_t id : old_ids) in_old[id] = true;
  for (const std::uint32_t id : new_ids) in_new[id] = true;
  const Common a = keep_common(old_ids, in_new, old_changed);
  const Common b = keep_common(new_ids, in_old, new_changed);
  old_ids = {};
  new_ids = {};

  std::vector<bool> a_changed(a.ids.size()), b_changed(b.ids.size());
  Myers(a.ids, b.ids, a_changed, b_changed)
      .compare(0, static_cast<Index>(a.ids.size()), 0, static_cast<Index>(b.ids.size()));
  for (std::size_t i = 0; i < a.ids.size(); ++i) {
    if (a_changed[i]) old_changed[a.where[i]] = true;
  }
  for (std::size_t i = 0; i < b.ids.size(); ++i) {
    if (b_changed[i]) new_changed[b.where[i]] = true;
  }
}

// Slides each run of changed lines as far down as equal lines allow, which keeps the diff valid
// and minimal but merges runs split by the search and puts a repeated block where diff -u does.
void slide_down(const Lines& lines, std::vector<bool>& changed) {
  const std::size_t n = lines.size();
  std::size_t start = 0;
  while (start < n) {
    if (!changed[start]) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < n && changed[end]) ++end;
    while (end < n && lines[start] == lines[end]) {
      changed[start++] = false;
      changed[end++] = true;
      while (end < n && changed[end]) ++end;
    }
    start = end;
  }
}

std::vector<LineChanges::Change> collect_changes(const std::vector<bool>& old_changed,
                                                const std::vector<bool>& new_changed) {
  std::vector<LineChanges::Change> changes;
  std::size_t i = 0, j = 0;
  const std::size_t n = old_changed.size(), m = new_changed.size();
  while (i < n || j < m) {
    if ((i < n && old_changed[i]) || (j < m && new_changed[j])) {
      LineChanges::Change change{i, 0, j, 0};
      while (i < n && old_changed[i]) ++i;
      while (j < m && new_changed[j]) ++j;
      change.old_count = i - change.old_start;
      change.new_count = j - change.new_start;
      changes.push_back(change);
    } else {
      ++i, ++j;
    }
  }
  return changes;
}

// "l,s" as diff -u writes it: an empty range names the line before it, a count of 1 is left out.
void append_range(std::size_t start, std::size_t count, std::string& out) {
  if (count == 0) {
    out += std::to_string(start) + ",0";
  } else {
    out += std::to_string(start + 1);
    if (count != 1) out += "," + std::to_string(count);
  }
}

// Quotes a name as git does when a tab, newline or other control byte, a quote or a backslash would
// otherwise end or garble the header; both git apply and patch read this form back.
void append_name(std::string_view prefix, std::string_view path, std::string& out) {
  const bool quote = std::any_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '"' || c == '\\';
  });
  if (!quote) {
    out += prefix;
    out += path;
    // patch takes a blank as the end of the name unless a tab follows it, which git writes too.
    if (path.find(' ') != std::string_view::npos) out += '\t';
    out += '\n';
    return;
  }
  out += '"';
  out += prefix;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += '\\';
          out += static_cast<char>('0' + (byte >> 6));
          out += static_cast<char>('0' + ((byte >> 3) & 7));
          out += static_cast<char>('0' + (byte & 7));
        } else {
          out += c;
        }
    }
  }
  out += "\"\n";
}

// Hands out the lines of a text in order, from any line on.
// Whether a line opens a function as git's default rule for C sees it: it
// starts with a letter, "_" or "$".
bool opens_function(std::string_view line) {
  if (line.empty()) return false;
  const char c = line[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

// A hunk header's function line as git writes it: its first 80 bytes, white
// space at their end taken off, after a blank.
void append_function(std::string_view line, std::string& out) {
  line = line.substr(0, std::min<std::size_t>(line.size(), 80));
  while (!line.empty() && (line.back() == ' ' || (line.back() >= '\t' && line.back() <= '\r'))) line.remove_suffix(1);
  if (line.empty()) return;
  out += ' ';
  out += line;
}

class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : rest_(text) {}
  std::string_view next() {
    const std::size_t end = rest_.find('\n');
    const std::size_t length = end == std::string_view::npos ? rest_.size() : end + 1;
    const std::string_view line = rest_.substr(0, length);
    rest_.remove_prefix(length);
    ++line_;
    if (opens_function(line)) function_ = line;
    return line;
  }
  void skip_to(std::size_t line) {
    while (line_ < line) next();
  }
  // The last line passed that opens a function; empty when none has.
  std::string_view function() const { return function_; }

 private:
  std::string_view rest_;
  std::size_t line_ = 0;
  std::string_view function_;
};

// git's colours of a diff: bold headers, cyan hunk ranges, red old lines
// and green new ones.
constexpr std::string_view kMeta = "1", kFrag = "36", kOld = "31", kNew = "32";

// Gathers the diff in blocks for the writer.
class DiffOut {
 public:
  DiffOut(const std::function<void(std::string_view)>& write, bool color) : write_(write), color_(color) {}
  ~DiffOut() { flush(); }
  std::string& text() { return block_; }
  // Opens and closes a coloured part, as git colours it: the colour is reset
  // before the line's newline, so that a pager's line stays whole.
  void open(std::string_view sgr) {
    if (color_) block_.append("\033[").append(sgr).append("m");
  }
  void close() {
    if (color_) block_ += "\033[m";
  }
  void line(char prefix, std::string_view line) {
    const bool newline = !line.empty() && line.back() == '\n';
    if (newline) line.remove_suffix(1);
    if (prefix != ' ') open(prefix == '-' ? kOld : kNew);
    block_ += prefix;
    block_ += line;
    if (prefix != ' ') close();
    block_ += newline ? "\n" : "\n\\ No newline at end of file\n";
    if (block_.size() >= kBlock) flush();
  }
  void flush() {
    if (!block_.empty()) write_(block_);
    block_.clear();
  }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  const std::function<void(std::string_view)>& write_;
  const bool color_;
  std::string block_;
};

}  // namespace

LineChanges diff_lines(std::string_view old_text, std::string_view new_text) {
  LineChanges result;
  if (old_text == new_text) return result;
  const Lines old_lines(old_text);
  const Lines new_lines(new_text);
  std::vector<bool> old_changed(old_lines.size()), new_changed(new_lines.size());
  mark_changes(old_lines, new_lines, old_changed, new_changed);
  slide_down(old_lines, old_changed);
  slide_down(new_lines, new_changed);
  result.changes = collect_changes(old_changed, new_changed);
  result.old_lines = old_lines.size();
  return result;
}

void write_unified_diff(std::string_view path, std::string_view old_text, std::string_view new_text,
                        const LineChanges& diff, std::size_t context,
                        const std::function<void(std::string_view)>& write, bool color) {
  const std::vector<LineChanges::Change>& changes = diff.changes;
  if (changes.empty()) return;
  DiffOut out(write, color);
  for (const char* side : {"--- a/", "+++ b/"}) {
    std::string name;
    append_name(std::string_view(side).substr(4), path, name);
    name.pop_back();  // its newline, which stays out of the colour
    out.open(kMeta);
    out.text().append(side, 4).append(name);
    out.close();
    out.text() += '\n';
  }
  LineCursor old_lines(old_text), new_lines(new_text);
  // Saturating, so that a huge context means "the whole file" instead of wrapping around.
  const std::size_t merge_gap = context > diff.old_lines ? diff.old_lines + 1 : 2 * context;
  for (std::size_t first = 0; first < changes.size();) {
    std::size_t last = first;
    while (last + 1 < changes.size() &&
           changes[last + 1].old_start - (changes[last].old_start + changes[last].old_count) <= merge_gap) {
      ++last;
    }
    const LineChanges::Change& head = changes[first];
    const LineChanges::Change& tail = changes[last];
    const std::size_t before = std::min(context, head.old_start);
    const std::size_t old_end = tail.old_start + tail.old_count;
    const std::size_t after = std::min(context, diff.old_lines - old_end);
    const std::size_t old_lo = head.old_start - before, new_lo = head.new_start - before;
    const std::size_t old_hi = old_end + after, new_hi = tail.new_start + tail.new_count + after;

    old_lines.skip_to(old_lo);
    new_lines.skip_to(new_lo);
    out.open(kFrag);
    out.text() += "@@ -";
    append_range(old_lo, old_hi - old_lo, out.text());
    out.text() += " +";
    append_range(new_lo, new_hi - new_lo, out.text());
    out.text() += " @@";
    out.close();
    // The function the hunk stands in, as `git diff` names it: the last
    // line above the hunk, in the old text, that opens one.
    append_function(old_lines.function(), out.text());
    out.text() += '\n';
    std::size_t i = old_lo;
    for (std::size_t c = first; c <= last; ++c) {
      const LineChanges::Change& change = changes[c];
      for (; i < change.old_start; ++i) {
        out.line(' ', old_lines.next());
        new_lines.next();
      }
      for (std::size_t k = 0; k < change.old_count; ++k) out.line('-', old_lines.next());
      for (std::size_t k = 0; k < change.new_count; ++k) out.line('+', new_lines.next());
      i = change.old_start + change.old_count;
    }
    for (; i < old_hi; ++i) {
      out.line(' ', old_lines.next());
      new_lines.next();
    }
    first = last + 1;
  }
}

void unified_diff(std::string_view path, std::string_view old_text, std::string_view new_text, std::size_t context,
                  std::string& out) {
  write_unified_diff(path, old_text, new_text, diff_lines(old_text, new_text), context,
                     [&out](std::string_view piece) { out += piece; });
}

}  // namespace zaptor
