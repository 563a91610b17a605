// A call found on the line buffer: its walk, its format applied, and its replacement built into pieces.
#include "engine/run/engine.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/rewrite/call_rules.h"
#include "engine/rewrite/walk.h"

namespace zaptor {

std::size_t Conversion::add_buff(LineBuffer& buffer) {
  const std::size_t at = buffer.read_more(fp_src);
  if (at != std::string_view::npos && bVerbose && fp_err != nullptr) fp_err->write(buffer.source().substr(at));
  return at;
}

std::size_t Conversion::call_column(const LineBuffer& buffer) const {
  // Source bytes keep their offset wherever rewrites move them.
  const Piece& name = buffer.rest().back();
  if (name.kind != Piece::Kind::source) return Events::kMovedName;
  const std::size_t column = buffer.column_of(name.at);
  return buffer.newlines_before(name.at) == 0 ? line_head + column : column;
}

std::uint64_t Conversion::call_line(const LineBuffer& buffer) {
  // A name the source holds stands on its own line, wherever rewrites moved
  // it; a name a format wrote is given the line of the call found before it
  // (the call that wrote it, or one nested in that call).
  const Piece& name = buffer.rest().back();
  if (name.kind == Piece::Kind::source) last_call_line_ = buffer_line + buffer.newlines_before(name.at);
  return last_call_line_;
}

namespace {

// A padding of blanks, in pieces of this.
constexpr std::string_view kBlankRun =
    "                                                                "
    "                                                                ";

// The bytes the reports of a call print.
std::size_t report_bytes(const std::vector<Report>& reports, std::size_t first, std::size_t last) {
  return report_bytes(std::span<const Report>(reports).subspan(first, last - first));
}

// The pieces of parameter k, each with the part of it that belongs to the
// parameter: after the delimiter that opens it, before the one that ends it.
template <typename F>
void for_each_param_piece(const CallScratch& s, std::size_t k, F&& f) {
  const CallPosition from = s.bounds[k].at;
  const CallPosition to = s.bounds[k + 1].at;
  for (std::size_t i = from.piece; i <= to.piece; ++i) {
    const Piece& piece = s.call[i];
    const std::size_t lo = i == from.piece ? from.offset + 1 : 0;
    const std::size_t hi = i == to.piece ? to.offset : piece.length;
    if (lo < hi) f(piece, lo, hi);
  }
}

struct Param {
  std::size_t length = 0;
  std::size_t pieces = 0;
  std::uint64_t walked = 0;  // bytes the walk read in it
  bool one_unit = false;     // it is one unit, whole
};

std::array<Param, kOrderSlots> measure_params(const CallScratch& s) {
  std::array<Param, kOrderSlots> params{};
  const std::size_t count = std::min(std::size_t{kOrderSlots}, s.bounds.size() - 1);
  for (std::size_t k = 0; k < count; ++k) {
    for_each_param_piece(s, k, [&](const Piece& piece, std::size_t lo, std::size_t hi) {
      params[k].length += hi - lo;
      ++params[k].pieces;
      params[k].one_unit = piece.is_unit();
    });
    params[k].one_unit = params[k].one_unit && params[k].pieces == 1;
    params[k].walked = s.bounds[k + 1].walked - s.bounds[k].walked;
  }
  return params;
}

// Appends bytes [lo, hi) of `piece` to `out`, taking units apart only as
// far as the cut needs. Units nest as deep as the rewrites that made them:
// no recursion.
void append_slice(LineBuffer& b, const Piece& piece, std::size_t lo, std::size_t hi, std::vector<Piece>& out) {
  // Most slices are of plain text or of a whole unit: no unit to take apart.
  if (!piece.is_unit() || (lo == 0 && hi == piece.length)) {
    b.add_work(1);
    if (lo >= hi) return;
    out.push_back(piece.is_unit() ? piece : LineBuffer::head(LineBuffer::tail(piece, lo), hi - lo));
    return;
  }
  struct Cut {
    Piece piece;
    std::size_t lo, hi;
  };
  std::vector<Cut> work{{piece, lo, hi}};
  std::vector<Cut> children;
  while (!work.empty()) {
    const Cut cut = work.back();
    work.pop_back();
    b.add_work(1);
    if (cut.lo >= cut.hi) continue;
    if (!cut.piece.is_unit()) {
      out.push_back(LineBuffer::head(LineBuffer::tail(cut.piece, cut.lo), cut.hi - cut.lo));
      continue;
    }
    if (cut.lo == 0 && cut.hi == cut.piece.length) {
      out.push_back(cut.piece);
      continue;
    }
    const Unit& u = b.unit(cut.piece);
    children.clear();
    std::size_t at = 0;
    for (std::size_t i = 0; i < u.count && at < cut.hi; ++i) {
      const Piece& child = b.unit_pieces()[u.first + i];
      const std::size_t end = at + child.length;
      if (end > cut.lo) children.push_back({child, std::max(cut.lo, at) - at, std::min(cut.hi, end) - at});
      at = end;
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) work.push_back(*it);
  }
}

char first_byte(const LineBuffer& b, const Piece& piece, std::size_t lo) {
  return piece.is_unit() ? b.unit(piece).first_byte : b.bytes(piece)[lo];
}
char last_byte(const LineBuffer& b, const Piece& piece, std::size_t hi) {
  return piece.is_unit() ? b.unit(piece).last_byte : b.bytes(piece)[hi - 1];
}

// Parameter k taken over whole as one unit, which keeps what its walk found.
// `only_whole`: the replacement takes nothing of it but the whole.
Piece param_unit(LineBuffer& b, CallScratch& s, std::size_t k, std::size_t length, bool only_whole,
                 const WalkTable& walk) {
  s.param_pieces.clear();
  Unit summary;
  summary.length = length;
  for_each_param_piece(s, k, [&](const Piece& piece, std::size_t lo, std::size_t hi) {
    if (s.param_pieces.empty()) summary.first_byte = first_byte(b, piece, lo);
    summary.last_byte = last_byte(b, piece, hi);
    append_slice(b, piece, lo, hi, s.param_pieces);
  });
  // A parameter begins after "(" or "," in code: its first byte is reported
  // if it is no character of a parameter list.
  summary.first_reported = walk_of(summary.first_byte, walk) == Walk::invalid;
  summary.exit = s.bounds[k + 1].before;
  summary.reports_begin = s.bounds[k].reports;
  summary.reports_end = s.bounds[k + 1].reports;
  return b.make_unit(s.param_pieces, summary, only_whole);
}

ParamLengths lengths_of(const std::array<Param, kOrderSlots>& params) {
  ParamLengths lengths{};
  for (std::size_t k = 0; k < kOrderSlots; ++k) lengths[k] = params[k].length;
  return lengths;
}

// What a replacement takes of the parameters: those it takes other than
// whole (a precision cuts them), and how many pieces the format gives.
struct ParamUse {
  const ParamLengths& lengths;
  std::array<bool, kOrderSlots> cut{};
  std::size_t pieces = 0;
  void text(std::string_view /*bytes*/) { ++pieces; }
  void blanks(std::size_t /*count*/) { ++pieces; }
  void param(std::size_t k, std::size_t offset, std::size_t length) {
    ++pieces;
    cut[k] = cut[k] || offset != 0 || length != lengths[k];
  }
};

// A parameter taken over whole becomes a unit, which later walks pass in one
// step: one of several pieces, and one that this walk had to read at length.
bool wants_unit(const Param& param) {
  return !param.one_unit && (param.pieces > 1 || (param.length >= kNoteSpan && param.walked >= kNoteSpan));
}

// The replacement as pieces of the line buffer, in scratch.replacement.
class ReplacementPieces {
 public:
  ReplacementPieces(LineBuffer& b, CallScratch& s, const std::array<Param, kOrderSlots>& params, const ParamUse& use,
                    const WalkTable& walk)
      : b_(b), s_(s), params_(params), use_(use), walk_(walk) {
    s_.replacement.clear();
  }
  void text(std::string_view bytes) { s_.replacement.push_back(LineBuffer::text_piece(bytes)); }
  void blanks(std::size_t count) {
    for (std::size_t left = count; left > 0;) {
      const std::size_t n = std::min(left, kBlankRun.size());
      s_.replacement.push_back(LineBuffer::text_piece(kBlankRun.substr(0, n)));
      left -= n;
    }
  }
  void param(std::size_t k, std::size_t offset, std::size_t length) {
    if (offset == 0 && length == params_[k].length && wants_unit(params_[k])) {
      if (!units_[k]) units_[k] = param_unit(b_, s_, k, params_[k].length, !use_.cut[k], walk_);
      s_.replacement.push_back(*units_[k]);
      return;
    }
    // A parameter in one piece, or cut short by a precision.
    std::size_t at = 0;
    const std::size_t want_lo = offset, want_hi = offset + length;
    for_each_param_piece(s_, k, [&](const Piece& piece, std::size_t lo, std::size_t hi) {
      const std::size_t begin = at, end = at + (hi - lo);
      at = end;
      if (end <= want_lo || begin >= want_hi) return;
      append_slice(b_, piece, lo + (std::max(begin, want_lo) - begin), lo + (std::min(end, want_hi) - begin),
                   s_.replacement);
    });
  }

 private:
  LineBuffer& b_;
  CallScratch& s_;
  const std::array<Param, kOrderSlots>& params_;
  const ParamUse& use_;
  const WalkTable& walk_;
  std::array<std::optional<Piece>, kOrderSlots> units_{};
};

// The call's pieces are gone; their units lose a holder.
void drop_call(LineBuffer& b, CallScratch& s) {
  for (const Piece& piece : s.call) b.unref(piece);
  s.call.clear();
}

// Rewrites that write without end are stopped here (see found()).
bool over_budget(const Conversion& c, LineBuffer& b) {
  return b.written() > rewrite_budget(c.line_head + b.source().size(), c.growth_floor);
}

// Hands parameter k of the call to the sink. What the sink lists counts as
// output: a parameter told at every level of deep nesting costs the budget
// as reports do. False when that passes the budget.
bool tell_parameter(Conversion& c, LineBuffer& b, std::size_t k, int index, std::uint64_t line) {
  CallScratch& s = c.scratch();
  s.parameter_text.clear();
  if (k < s.bounds.size() - 1) {
    const auto append = [&](std::string_view bytes) { s.parameter_text.append(bytes); };
    for_each_param_piece(s, k, [&](const Piece& piece, std::size_t lo, std::size_t hi) {
      s.param_pieces.clear();
      append_slice(b, piece, lo, hi, s.param_pieces);
      for (const Piece& part : s.param_pieces) b.emit(part, append);
    });
    c.work += s.parameter_text.size();
    b.written() += s.parameter_text.size();
    if (over_budget(c, b)) return false;
  }
  c.events_to().parameter(index, line, s.parameter_text);
  return true;
}

// Tells the sink the call's reports and the parameter it asked for; false
// when that passes the budget.
bool tell_call(Conversion& c, LineBuffer& b, int index, std::uint64_t line) {
  const CallScratch& s = c.scratch();
  Events& sink = c.events_to();
  for (std::size_t i = s.bounds.front().reports; i < s.bounds.back().reports; ++i) {
    sink.invalid_character(b.reports()[i].c, b.reports()[i].times, index, line);
  }
  const int wanted = sink.wanted_parameter(index);
  return wanted < 0 || static_cast<std::size_t>(wanted) >= kOrderSlots ||
         tell_parameter(c, b, static_cast<std::size_t>(wanted), index, line);
}

// Tells a call to a sink that keeps it as it stands: its reports (which
// count in the budget, as they would be written) and the parameter asked for.
Step keep_call(Conversion& c, LineBuffer& b, int index, std::uint64_t line) {
  CallScratch& s = c.scratch();
  b.written() += report_bytes(b.reports(), s.bounds.front().reports, s.bounds.back().reports);
  if (over_budget(c, b)) return Step::endless;
  if (!tell_call(c, b, index, line)) return Step::endless;
  put_back(b, s);
  c.events_to().rewritten(index, line);
  return Step::rewritten;
}

}  // namespace

std::size_t report_bytes(std::span<const Report> reports) {
  constexpr std::size_t kReportLength = 20;  // "Invalid character c\n"
  std::size_t times = 0;
  for (const Report& report : reports) times += report.times;
  return times * kReportLength;
}

Step Conversion::found(LineBuffer& b, int index) {
  CallScratch& s = scratch_;
  const std::uint64_t line = call_line(b);
  const std::size_t column = call_column(b);

  const auto name_length = static_cast<std::size_t>(table().apilist()[static_cast<std::size_t>(index)].cb);
  if (walk_call(*this, b, name_length) == WalkEnd::open) {
    events_to().open_call(index, line);
    return Step::no_call;
  }

  if (events_to().chooses_calls()) {
    if (!events_to().takes_call(index, line, column)) {
      put_back(b, s);
      return Step::rewritten;
    }
    index = events_to().entry_for(index, line, column);
  }
  const _apitype& entry = table().apilist()[static_cast<std::size_t>(index)];
  if (events_to().keeps_calls()) return keep_call(*this, b, index, line);

  const CompiledFormat* format = table().format(static_cast<std::size_t>(index));
  // An entry without a format deletes the call: what followed it stays.
  if (format == nullptr) {
    drop_call(b, s);
    events_to().rewritten(index, line);
    return Step::rewritten;
  }

  // The format's arguments: slot k takes parameter iOrder[k] (the empty text
  // past the last parameter), or none; parameter iRest runs to the last.
  s.bounds.erase(s.bounds.begin() + static_cast<std::ptrdiff_t>(params_taken(entry, s.bounds.size() - 1)),
                 s.bounds.end() - 1);
  const std::array<Param, kOrderSlots> params = measure_params(s);
  const ParamLengths lengths = lengths_of(params);
  const std::size_t count = s.bounds.size() - 1;
  ParamUse use{lengths};
  const std::size_t writes = build_replacement(*format, entry, lengths, count, use);

  // Every rewrite takes away its name and parentheses, which came from the
  // source or from text that rewrites wrote; so as long as the rewrites of a
  // line write a bounded amount, they end. Rewriting that never ends must
  // write without bound, and is stopped when it passes the budget; so is a
  // table that makes a line grow out of all proportion.
  // The budget depends on the text alone, never on the engine's short cuts.
  // A call's reports are written too: an endless rewrite may print them
  // again at every turn.
  b.written() += writes + report_bytes(b.reports(), s.bounds.front().reports, s.bounds.back().reports);
  if (over_budget(*this, b)) return Step::endless;

  if (!tell_call(*this, b, index, line)) return Step::endless;
  Events& sink = events_to();
  build_replacement(*format, entry, lengths, count, ReplacementPieces(b, s, params, use, walk_table(table().syntax())));
  for (const Piece& piece : s.replacement) b.ref(piece);
  work += use.pieces + s.replacement.size() + (s.bounds.back().reports - s.bounds.front().reports);
  if (bEchoFormatted && fp_dst != nullptr) {
    Output& out = *fp_dst;
    const auto write = [&](std::string_view bytes) {
      work += bytes.size() + 1;
      out.write(bytes);
    };
    for (const Piece& piece : s.replacement) b.emit(piece, write);
  }
  // Only the replacement's end joins what follows it: its start is about
  // to be scanned and finished. A sink that chooses calls by their place
  // needs every source byte kept where the source has it.
  bool join = !sink.chooses_calls();
  for (auto it = s.replacement.rbegin(); it != s.replacement.rend(); ++it) {
    Piece piece = *it;
    piece.id = b.next_id();
    join = b.push_rest(piece, join);
  }
  drop_call(b, s);
  sink.rewritten(index, line);
  return Step::rewritten;
}

}  // namespace zaptor
