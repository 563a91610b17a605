// The line scan over an ordinary line as one flat string, and the lines it gives up to the line buffer.
#include "engine/rewrite/flat_line.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/rewrite/call_rules.h"
#include "engine/rewrite/walk_stretch.h"
#include "engine/run/engine.h"
#include "engine/search/block_scan.h"
#include "engine/syntax/syntax.h"

namespace zaptor {

namespace {

// For each state of the text, the quote of a literal that only that quote
// and a backslash leave (NUL for any other state): the rest of such a
// literal is passed by a search for those two bytes.
constexpr std::array<char, kLexStates> make_quick_quotes() {
  std::array<char, kLexStates> quotes{};
  for (int c = 1; c < 256; ++c) {
    const auto byte = static_cast<char>(c);
    const Lex lex = opened_by(byte);
    if (ends_at_quote_or_backslash(lex, byte)) quotes[static_cast<std::size_t>(lex)] = byte;
  }
  return quotes;
}
constexpr std::array<char, kLexStates> kQuickQuote = make_quick_quotes();

// A line is given up once its rewrites have cost this many times its
// length, and this much more: the line buffer does long lines of many
// calls, and deep nesting, in time proportional to them.
constexpr std::size_t kCostRatio = 8;
constexpr std::size_t kCostFloor = 4096;

}  // namespace

std::optional<FlatLine::Taken> FlatLine::line_scan(Conversion& c, std::string_view data, const ApiIndex::Call& first,
                                                   bool keep_text, std::size_t end) {
  if (end == std::string_view::npos) end = data.find('\n', first.pch);
  if (end == std::string_view::npos) return std::nullopt;
  data_ = data;
  taken_ = end + 1;
  lines_ = 1;
  // Only zaptor's and tallyx's own reports, which tell no line, may come
  // from a call over several lines.
  may_read_ = c.events == nullptr;
  keeps_calls_ = c.events_to().keeps_calls();
  // (a sink that chooses is one of the conversion's own: the line is one line)
  chooses_calls_ = c.events_to().chooses_calls();
  left_ = false;
  moved_clean_ = true;
  shift_ = 0;
  in_place_from_ = 0;
  const BlockScan& scan = block_scan(c.short_cuts.vectors);
  walk_ = &walk_table(c.table().syntax());
  structure_mask_ = scan.structure_mask(c.table().syntax());
  either_mask_ = scan.either_mask;
  growth_floor_ = c.growth_floor;
  line_head_ = c.line_head;
  budget_ = rewrite_budget(line_head_ + taken_, growth_floor_);
  written_ = 0;
  cost_ = 0;
  told_.clear();
  told_text_.clear();
  keep_text_ = keep_text;
  text_done_.clear();
  rest_ = 0;
  text_.assign(data.substr(0, taken_));

  std::size_t open = first.pch + first.length;
  while (is_space(text_[open])) ++open;
  // The line scan: FindApi on each call that get_token finds.
  std::optional<Call> call = Call{first.pch, open, first.entry};
  bool ordinary = true;
  while (call) {
    const auto resume = FindApi(c, *call);
    if (!resume) {
      ordinary = false;
      break;
    }
    call = get_token(c.table().index(), *resume);
  }
  if (keep_text_) text_done_.append_in_blocks(text_.view().substr(rest_));
  c.work += cost_;
  if (!ordinary) return std::nullopt;
  c.written += written_;
  return Taken{taken_, lines_};
}

// Rewrites the call, and tells where the scan resumes: one character after
// the start of the call. nullopt when the line turns out not ordinary.
std::optional<FlatLine::Resume> FlatLine::FindApi(Conversion& c, const Call& call) {
  if (!found(c, call) || cost_ > kCostRatio * taken_ + kCostFloor) return std::nullopt;
  const bool stays = keeps_calls_ || left_;
  const std::size_t resume = stays ? call.name + 1 : rest_ + 1;
  const std::size_t look_from = stays ? resume : std::max(resume, rest_ + rescanned_lead_);
  return Resume{std::min(resume, text_.size()), std::min(look_from, text_.size())};
}

// The next physical line of the data, onto the end of the text.
bool FlatLine::add_buff() {
  if (!may_read_) return false;
  const std::size_t end = data_.find('\n', taken_);
  if (end == std::string_view::npos) return false;
  text_.append(data_.substr(taken_, end + 1 - taken_));
  taken_ = end + 1;
  ++lines_;
  budget_ = rewrite_budget(line_head_ + taken_, growth_floor_);
  return true;
}

// Stops found 64 bytes at a time in the padded text: the bytes that matter
// in code from the structure's mask, and in a literal that only its quote
// and a backslash leave, those two bytes.
class FlatLine::MaskStops {
 public:
  explicit MaskStops(const FlatLine& line) : line_(line) {}
  std::size_t next(std::string_view /*view*/, std::size_t pos, std::size_t limit) {
    block_ = pos;
    mask_ = line_.structure_mask_(line_.text_.padded(), pos);
    return first(limit);
  }
  std::size_t after(std::string_view /*view*/, std::size_t /*pos*/, std::size_t limit) {
    mask_ &= mask_ - 1;  // the last stop
    return first(limit);
  }
  void skip(std::string_view view, std::size_t& pos, std::size_t limit, Lex& lex) const {
    const char quote = kQuickQuote[static_cast<std::size_t>(lex)];
    if (quote == '\0') return ByteStops::skip(view, pos, limit, lex);
    while (pos < limit) {
      // The next quote or backslash (the padding holds neither).
      const std::uint64_t mask = line_.either_mask_(line_.text_.padded(), pos, quote, '\\');
      if (mask == 0) {
        pos = std::min(pos + 64, limit);
        continue;
      }
      pos = std::min(pos + static_cast<std::size_t>(std::countr_zero(mask)), limit);
      if (pos == limit) return;
      lex = skip_step(lex, view[pos++]);
      if (lex == Lex::code || pos == limit) return;
      lex = skip_step(lex, view[pos++]);  // the byte a backslash takes
    }
  }

 private:
  // The first stop the mask holds, from its block on.
  std::size_t first(std::size_t limit) {
    while (mask_ == 0) {
      block_ += 64;
      if (block_ >= limit) return limit;
      mask_ = line_.structure_mask_(line_.text_.padded(), block_);
    }
    return std::min(block_ + static_cast<std::size_t>(std::countr_zero(mask_)), limit);
  }

  const FlatLine& line_;
  std::size_t block_ = 0;
  std::uint64_t mask_ = 0;
};

// The depth, the commas of depth 1 and the reports of the call walked.
class FlatLine::Bounds {
 public:
  explicit Bounds(FlatLine& line) : line_(line) {}
  Structure structure(Walk walk, std::string_view /*view*/, std::size_t& pos, const WalkAt& /*at*/) {
    // Most of what matters, counted without a branch for each kind.
    depth_ += static_cast<std::size_t>(walk == Walk::open) - static_cast<std::size_t>(walk == Walk::close);
    if (depth_ == 0) return Structure::closed;
    line_.bounds_[line_.bound_count_] = pos;
    line_.bound_count_ +=
        static_cast<std::size_t>((walk == Walk::comma) & (depth_ == 1) & (line_.bound_count_ <= kOrderSlots));
    return Structure::next;
  }
  void invalid(char c, char before) { line_.reports_.push_back({c, report_times(before)}); }

 private:
  FlatLine& line_;
  std::size_t depth_ = 1;
};

// From the "(" at `open` to the matching ")", reading the next lines while
// the call goes on.
bool FlatLine::walk(std::size_t open) {
  reports_.clear();
  bounds_[0] = open;
  bound_count_ = 1;
  MaskStops stops(*this);
  Bounds bounds(*this);
  WalkAt at;
  for (std::size_t pos = open + 1;;) {
    if (walk_stretch(text_.view(), pos, text_.size(), at, *walk_, stops, bounds)) {
      bounds_[bound_count_++] = pos;
      cost_ += pos - open;
      return true;
    }
    if (!add_buff()) return false;
  }
}

// The next call: the next "(" from where the scan resumed on that a tabled
// name stands before (the word and its white space looked back on no
// further than there); no "(" before `look_from` has one.
std::optional<FlatLine::Call> FlatLine::get_token(const ApiIndex& index, Resume at) {
  const auto [from, look_from] = at;
  const std::string_view text = text_.view();
  for (std::size_t block = look_from; block < text.size(); block += 64) {
    // (the padding holds no "(")
    for (std::uint64_t mask = either_mask_(text_.padded(), block, '(', '('); mask != 0; mask &= mask - 1) {
      const std::size_t open = block + static_cast<std::size_t>(std::countr_zero(mask));
      if (const auto call = index.call_before(text, open, from, false)) {
        cost_ += open - from;
        return Call{call->pch, open, call->entry};
      }
    }
  }
  cost_ += text.size() - from;
  return std::nullopt;
}

std::string_view FlatLine::param(std::size_t k) const {
  return text_.view().substr(bounds_[k] + 1, bounds_[k + 1] - bounds_[k] - 1);
}

// (the text is the replacement or a parameter: either may be read past its end)
void FlatLine::keep(Told::Kind kind, int entry, std::string_view text) {
  told_.push_back({kind, 0, 0, entry, told_text_.view().size(), text.size()});
  told_text_.append_in_blocks(text);
}

// The call's reports and the parameter the events ask for; false when that
// passes the budget.
bool FlatLine::tell_call(Conversion& c, int entry) {
  for (const Report& report : reports_) {
    told_.push_back({Told::Kind::invalid, report.c, report.times, entry, 0, 0});
  }
  const int wanted = c.events_to().wanted_parameter(entry);
  if (wanted < 0 || static_cast<std::size_t>(wanted) >= kOrderSlots) return true;
  const auto k = static_cast<std::size_t>(wanted);
  const std::string_view text = k + 1 < bound_count_ ? param(k) : std::string_view();
  written_ += text.size();
  cost_ += text.size();
  if (written_ > budget_) return false;
  keep(Told::Kind::parameter, entry, text);
  return true;
}

static_assert(PaddedText::kPad >= ByteRun::kBlock && kFormatTextSlack >= ByteRun::kBlock,
              "the replacement's pieces are copied in blocks");

// Walks the call and, unless the events leave it, rewrites it by the entry
// they choose.
bool FlatLine::found(Conversion& c, const Call& call) {
  if (!walk(call.open)) return false;
  if (chooses_calls_) {
    const std::size_t column = column_of(call.name);
    if (column == Events::kMovedName) {
      // A name a rewrite moved: taken when no rewrite on the line moved a
      // name to leave; else the line buffer knows the place it came from.
      if (!moved_clean_) return false;
    } else {
      left_ = !c.events_to().takes_call(call.entry, c.buffer_line, column);
      if (left_) return true;
      const std::size_t close = bounds_[bound_count_ - 1];
      moved_clean_ = moved_clean_ && c.events_to().leaves_none(c.buffer_line, column, column + (close - call.name) + 1);
      return rewrite(c, Call{call.name, call.open, c.events_to().entry_for(call.entry, c.buffer_line, column)});
    }
  }
  return rewrite(c, call);
}

// Puts the replacement of the call just walked in its place.
bool FlatLine::rewrite(Conversion& c, const Call& call) {
  const bool told_rewrites = c.events != nullptr;
  if (keeps_calls_) {
    written_ += report_bytes(reports_);
    if (written_ > budget_ || !tell_call(c, call.entry)) return false;
    keep(Told::Kind::rewritten, call.entry);
    return true;
  }
  const FormatAtHand& at_hand = format_of(c, call.entry);
  const CompiledFormat* format = at_hand.format;
  rescanned_lead_ = 0;
  if (format == nullptr) {
    replace(call.name, bounds_[bound_count_ - 1] + 1, {});
    if (told_rewrites) keep(Told::Kind::rewritten, call.entry);
    return true;
  }
  const _apitype& entry = c.table().apilist()[static_cast<std::size_t>(call.entry)];
  // (parameter iRest runs to the last)
  const std::size_t count = params_taken(entry, bound_count_ - 1);
  bounds_[count] = bounds_[bound_count_ - 1];
  bound_count_ = count + 1;
  replacement_.clear();
  const std::size_t wrote = format->plain() ? build_plain(*format, entry, count) : build(*format, entry, count);
  written_ += wrote + (reports_.empty() ? 0 : report_bytes(reports_));
  if (written_ > budget_ || !tell_call(c, call.entry)) return false;
  if (c.bEchoFormatted && c.fp_dst != nullptr) keep(Told::Kind::echo, call.entry, replacement_.view());
  replace(call.name, bounds_[bound_count_ - 1] + 1, replacement_.view());
  rescanned_lead_ = at_hand.lead_without_calls;
  if (told_rewrites) keep(Told::Kind::rewritten, call.entry);
  return true;
}

// The replacement, in one pass over the format; what it writes itself.
std::size_t FlatLine::build(const CompiledFormat& format, const _apitype& entry, std::size_t count) {
  ParamLengths lengths{};
  for (std::size_t k = 0; k < std::min(std::size_t{kOrderSlots}, count); ++k) lengths[k] = param(k).size();
  // (format text and the text after a parameter may be read past their end)
  struct Out {
    FlatLine& line;
    void text(std::string_view bytes) { line.replacement_.append_in_blocks(bytes); }
    void blanks(std::size_t count) { line.replacement_.append_blanks(count); }
    void param(std::size_t k, std::size_t offset, std::size_t length) {
      line.replacement_.append_in_blocks(line.param(k).substr(offset, length));
    }
  };
  return build_replacement(format, entry, lengths, count, Out{*this});
}

// The same for a plain format, without the pieces: its text and whole
// parameters, the text and every use of a parameter after its first
// written by the replacement itself (as WrittenBy counts); the referee's
// random cases hold it to the same bytes as build(). The parameters
// are found and the room made before a byte is copied: the compiler takes
// any byte written for any object, and would read the bounds again after
// each.
std::size_t FlatLine::build_plain(const CompiledFormat& format, const _apitype& entry, std::size_t count) {
  // (set before they are read, for the slots the format has: not cleared)
  struct Text {
    const char* data;
    std::size_t size;
  };
  std::array<Text, kOrderSlots> slot_text;
  std::size_t length = format.plain_text_length();
  std::size_t written = length;
  std::uint32_t used = 0;
  for (std::size_t slot = 0; slot < std::min(format.conversions(), std::size_t{kOrderSlots}); ++slot) {
    const std::int32_t n = entry.iOrder[slot];
    if (n < 0 || n >= kOrderSlots || static_cast<std::size_t>(n) >= count) {
      slot_text[slot] = {nullptr, 0};  // the empty text
      continue;
    }
    const std::string_view text = param(static_cast<std::size_t>(n));
    slot_text[slot] = {text.data(), text.size()};
    length += text.size();
    if ((used >> n & 1) != 0) written += text.size();
    used |= 1U << n;
  }
  char* to = replacement_.extend(length);
  format.each_plain([&](std::string_view text) { to = ByteRun::copy_in_blocks(text, to); },
                    [&](std::size_t slot) {
                      to = ByteRun::copy_in_blocks(std::string_view(slot_text[slot].data, slot_text[slot].size), to);
                    });
  return written;
}

// The text before `name` is finished; the replacement takes the place of
// the call, which ends before `end`, in front of what follows it. It is
// written over what went before, so that the rest never moves: a long line
// of many calls costs its length, not its length times its calls.
void FlatLine::replace(std::size_t name, std::size_t end, std::string_view replacement) {
  if (keep_text_) text_done_.append_in_blocks(text_.view().substr(rest_, name - rest_));
  cost_ += name - rest_ + replacement.size();
  in_place_from_ = std::max(in_place_from_, end - shift_);
  if (replacement.size() > end) {
    // No room before the call: make room for this and as much again.
    const std::size_t grow = replacement.size() - end + text_.size();
    text_.insert_front(grow);
    end += grow;
    shift_ += grow;
    cost_ += text_.size();
  }
  rest_ = end - replacement.size();
  std::copy(replacement.begin(), replacement.end(), text_.data() + rest_);
}

// The column of a name in the text, or Events::kMovedName when a rewrite
// wrote or moved it. The text is one line here (see Events::takes_call).
std::size_t FlatLine::column_of(std::size_t name) const {
  if (name < shift_ || name - shift_ < in_place_from_) return Events::kMovedName;
  return line_head_ + (name - shift_);
}

// The entry's format, from a few kept at hand (a flat line belongs to one
// conversion, and so to one table): the table reads a format under a flag
// of its own, once for all the threads that share it.
const FlatLine::FormatAtHand& FlatLine::format_of(Conversion& c, int entry) {
  FormatAtHand& at_hand = formats_[static_cast<std::size_t>(entry) % formats_.size()];
  if (at_hand.entry != entry) {
    const auto e = static_cast<std::size_t>(entry);
    at_hand = {entry, c.table().format(e), c.table().lead_without_calls(e)};
  }
  return at_hand;
}

void ByteRun::grow(std::size_t more) {
  const std::size_t capacity = std::max({std::size_t{256}, 2 * capacity_, size_ + more});
  auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = capacity;
}

void FlatLine::tell(Conversion& c) const {
  Events& sink = c.events_to();
  const std::uint64_t line = c.buffer_line;
  for (const Told& t : told_) {
    const std::string_view text = told_text_.view().substr(t.at, t.length);
    switch (t.kind) {
      case Told::Kind::invalid:
        sink.invalid_character(t.c, t.times, t.entry, line);
        break;
      case Told::Kind::parameter:
        sink.parameter(t.entry, line, text);
        break;
      case Told::Kind::echo:
        c.work += text.size() + 1;
        c.fp_dst->write(text);
        break;
      case Told::Kind::rewritten:
        sink.rewritten(t.entry, line);
        break;
    }
  }
}

}  // namespace zaptor
