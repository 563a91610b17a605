// Chooses the calls of a file that zaptor-tree rewrites and tells why it
// leaves the others, from the uses of the tabled names in the whole file.
#include "tree/call_choice.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <functional>
#include <iterator>
#include <tuple>

#include "engine/rewrite/call_rules.h"
#include "engine/syntax/syntax.h"

namespace zaptor {

namespace {

void for_each_site(std::string_view text, const Table& table, const std::function<void(CallSite&&)>& found,
                   const std::atomic<bool>* stop) {
  find_call_sites(text, table.index(), found, stop);
}

// A use that is no call: survey does not list it either.
bool is_no_call(LeftBecause why) {
  return why == LeftBecause::declaration || why == LeftBecause::definition || why == LeftBecause::member ||
         why == LeftBecause::use;
}

LeftBecause judge(const CallSite& site, const _apitype& entry) {
  if (site.kind != LeftBecause::none || !site.closes) return site.kind;
  if (entry.cParms >= 0 && (entry.bAtLeast ? site.arguments < static_cast<std::size_t>(entry.cParms)
                                            : site.arguments != static_cast<std::size_t>(entry.cParms))) {
    return LeftBecause::arguments;
  }
  // Deleting a call whose value is used cannot be right.
  if (!entry.pchformat && !site.statement) return LeftBecause::value;
  return LeftBecause::none;
}

// A change to the text before it is converted.
struct Edit {
  std::size_t from, to;
  std::string text;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The blanks before and after an argument belong to its place in the call:
// the argument a format moves there takes them.
void keep_blanks_in_place(std::string_view text, const CallSite& site, const _apitype& entry,
                          std::vector<Edit>& edits) {
  // (the parameters as the rewrite takes them: the rest in one)
  const std::size_t count = params_taken(entry, site.bounds.size() - 1);
  const auto bound = [&](std::size_t k) { return k < count ? site.bounds[k] : site.bounds.back(); };
  struct Blanks {
    std::size_t from, core, core_end, to;
  };
  std::vector<Blanks> args;
  for (std::size_t k = 0; k < count; ++k) {
    Blanks b{bound(k) + 1, bound(k) + 1, bound(k + 1), bound(k + 1)};
    while (b.core < b.to && is_blank(text[b.core])) ++b.core;
    while (b.core_end > b.core && is_blank(text[b.core_end - 1])) --b.core_end;
    args.push_back(b);
  }
  const auto blanks = [&](std::size_t from, std::size_t to) { return std::string(text.substr(from, to - from)); };
  for (std::size_t k = 0; k < count; ++k) {
    const auto slot = std::find(entry.iOrder.begin(), entry.iOrder.end(), static_cast<std::int32_t>(k));
    const auto to = static_cast<std::size_t>(slot - entry.iOrder.begin());
    if (slot == entry.iOrder.end() || to >= count || to == k) continue;
    edits.push_back({args[k].from, args[k].core, blanks(args[to].from, args[to].core)});
    edits.push_back({args[k].core_end, args[k].to, blanks(args[to].core_end, args[to].to)});
  }
}

}  // namespace

EntryChoice::EntryChoice(const Table& table, std::vector<std::optional<Condition>> conditions)
    : conditions_(std::move(conditions)) {
  const std::vector<_apitype>& entries = table.apilist();
  for (std::size_t i = 0; i < conditions_.size() && i < entries.size(); ++i) {
    if (!conditions_[i] || !entries[i].pchName) continue;
    const int first = table.index().find(*entries[i].pchName);
    if (first < 0 || alternatives_.count(first) != 0) continue;
    std::vector<int>& alternatives = alternatives_[first];
    for (std::size_t j = static_cast<std::size_t>(first); j < entries.size(); ++j) {
      if (entries[j].pchName == entries[i].pchName) alternatives.push_back(static_cast<int>(j));
    }
  }
}

int EntryChoice::entry_for(std::string_view text, const CallSite& site) const {
  const auto found = alternatives_.find(site.entry);
  if (found == alternatives_.end()) return site.entry;
  for (const int entry : found->second) {
    const auto e = static_cast<std::size_t>(entry);
    if (e >= conditions_.size() || !conditions_[e]) return entry;
    const Condition& when = *conditions_[e];
    if (!site.closes || when.argument > site.arguments) continue;
    const std::size_t from = site.bounds[when.argument - 1] + 1, to = site.bounds[when.argument];
    if (message_text(text.substr(from, to - from)) == when.text) return entry;
  }
  return -1;
}

int ChosenCalls::entry_for(int entry, std::uint64_t line, std::size_t column) const {
  const auto at = std::lower_bound(rerouted.begin(), rerouted.end(), std::make_tuple(line, column, INT_MIN));
  return at != rerouted.end() && std::get<0>(*at) == line && std::get<1>(*at) == column ? std::get<2>(*at) : entry;
}

bool ChosenCalls::takes(std::uint64_t line, std::size_t column) const {
  return !std::binary_search(declined.begin(), declined.end(), std::make_pair(line, column));
}

bool ChosenCalls::leaves_none(std::uint64_t line, std::size_t from, std::size_t to) const {
  const auto first = std::lower_bound(declined.begin(), declined.end(), std::make_pair(line, from));
  const auto other = std::lower_bound(rerouted.begin(), rerouted.end(), std::make_tuple(line, from, INT_MIN));
  return (first == declined.end() || *first >= std::make_pair(line, to)) &&
         (other == rerouted.end() || std::make_pair(std::get<0>(*other), std::get<1>(*other)) >= std::make_pair(line, to));
}

std::uint64_t ChosenCalls::file_line(std::uint64_t line) const {
  const auto after = std::upper_bound(shifts.begin(), shifts.end(), std::make_pair(line, ~std::uint64_t{0}));
  return after == shifts.begin() ? line : line + (after - 1)->second;
}

namespace {

// An edit as applied: the stretch it replaced, and how far the bytes after
// it moved.
struct Applied {
  std::size_t from, to;
  std::ptrdiff_t moved_after;
};

// Applies the edits (none inside a stretch another takes out), notes them
// in `applied`, and notes from which lines of the result the file's lines
// lie further on.
std::string edited(std::string_view text, std::vector<Edit>& edits, std::vector<Applied>& applied,
                   ChosenCalls& chosen) {
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from < b.from; });
  std::string out;
  std::size_t copied = 0;
  std::uint64_t line = 1, shift = 0;
  for (const Edit& edit : edits) {
    if (edit.from < copied) continue;
    line += static_cast<std::uint64_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(copied),
                                                  text.begin() + static_cast<std::ptrdiff_t>(edit.from), '\n'));
    out.append(text.substr(copied, edit.from - copied)).append(edit.text);
    copied = edit.to;
    applied.push_back({edit.from, edit.to,
                       static_cast<std::ptrdiff_t>(out.size()) - static_cast<std::ptrdiff_t>(edit.to)});
    // (what an edit writes is blanks, or nothing)
    const auto gone = static_cast<std::uint64_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(edit.from),
                                                             text.begin() + static_cast<std::ptrdiff_t>(edit.to), '\n'));
    if (gone == 0) continue;
    shift += gone;
    // The first line whose number moved: the one the stretch began, when
    // it began a line (what stands on it now came from further on), else
    // the next.
    const bool began_line = edit.from == 0 || text[edit.from - 1] == '\n';
    chosen.shifts.emplace_back(line - (shift - gone) + (began_line ? 0 : 1), shift);
    line += gone;
  }
  return out.append(text.substr(copied));
}

// Edits that make a call one the engine finds, its name then white space
// alone on its line then "(" (made only if it is taken). Between the name
// and its "(" white space and line splices go, with the ")" of (NAME)(...)
// and then the "(" before the name; a comment there leaves the call, as
// its place in the code is the porter's to choose. Survey, which writes
// nothing, takes the comments out as well.
std::vector<Edit> shape_edits(std::string_view text, CallSite& site, bool keeps_calls) {
  const bool reshaped = site.kind == LeftBecause::later_line || site.kind == LeftBecause::parenthesized;
  if (!site.closes || (!reshaped && site.kind != LeftBecause::none)) return {};
  const std::size_t from = site.name + site.name_length, open = site.bounds[0];
  bool blank = true;
  for (std::size_t i = from; i < open && blank;) {
    if (const std::size_t splice = splice_at(text, i)) {
      i += splice;
    } else {
      blank = is_space(text[i]) || (site.wrapped && i == site.wrapped->second);
      ++i;
    }
  }
  if (!blank && !keeps_calls) {
    if (site.kind == LeftBecause::none) site.kind = LeftBecause::comment;
    return {};
  }
  if (!reshaped && blank) return {};
  std::vector<Edit> shape{{from, open, {}}};
  if (site.wrapped) {
    // (a blank keeps "return(NAME)" two words)
    const std::size_t paren = site.wrapped->first;
    shape.push_back({paren, paren + 1, paren > 0 && in_c_word(text[paren - 1]) ? " " : ""});
  }
  site.kind = LeftBecause::none;
  return shape;
}

// Where the byte at `offset` stands after the edits; nullopt when an edit
// took it out.
std::optional<std::size_t> moved(const std::vector<Applied>& applied, std::size_t offset) {
  const auto after = std::upper_bound(applied.begin(), applied.end(), offset,
                                      [](std::size_t at, const Applied& a) { return at < a.from; });
  if (after == applied.begin()) return offset;
  const Applied& edit = *(after - 1);
  if (offset < edit.to) return std::nullopt;
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + edit.moved_after);
}

// The (line, column) of each offset (sorted) in `text`.
std::vector<std::pair<std::uint64_t, std::size_t>> places(std::string_view text, const std::vector<std::size_t>& at) {
  std::vector<std::pair<std::uint64_t, std::size_t>> out;
  std::uint64_t line = 1;
  std::size_t counted = 0, line_start = 0;
  for (const std::size_t offset : at) {
    const auto newlines = std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                     text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
    if (newlines > 0) {
      line += static_cast<std::uint64_t>(newlines);
      line_start = text.rfind('\n', offset - 1) + 1;
    }
    counted = offset;
    out.emplace_back(line, offset - line_start);
  }
  return out;
}

}  // namespace

ChosenCalls choose_calls(std::string_view text, const Table& table, const EntryChoice& choice, bool keeps_calls,
                         const ChoiceAsked& asked) {
  ChosenCalls chosen;
  chosen.deleted.assign(table.apilist().size(), 0);
  std::vector<Edit> edits;
  std::vector<std::size_t> declined;               // offsets of names to leave
  std::vector<std::pair<std::size_t, int>> others;  // offsets of calls another entry rewrites
  for_each_site(text, table, [&](CallSite&& site) {
    std::vector<Edit> shape = shape_edits(text, site, keeps_calls);
    if (keeps_calls) {
      // Every call is kept, as one the engine finds.
      if (is_no_call(site.kind) || site.kind == LeftBecause::not_code) {
        declined.push_back(site.name);
      } else {
        edits.insert(edits.end(), std::make_move_iterator(shape.begin()), std::make_move_iterator(shape.end()));
      }
      return;
    }
    if (site.kind == LeftBecause::none && site.closes) {
      const int chosen_entry = choice.entry_for(text, site);
      if (chosen_entry < 0) site.kind = LeftBecause::unmapped;
      if (chosen_entry >= 0 && chosen_entry != site.entry) {
        others.emplace_back(site.name, chosen_entry);
        site.entry = chosen_entry;
      }
    }
    const auto e = static_cast<std::size_t>(site.entry);
    const _apitype& entry = table.apilist()[e];
    const LeftBecause why = judge(site, entry);
    const bool refused = asked.refused != nullptr && asked.refused->count(site.name) != 0;
    if (why == LeftBecause::none && site.closes) {
      if (asked.list_taken) chosen.taken.push_back({site.name, site.line, site.entry});
      if (refused) {
        declined.push_back(site.name);
        return;
      }
    }
    if (why != LeftBecause::none || !site.closes) {
      declined.push_back(site.name);
      if (why != LeftBecause::none && why != LeftBecause::not_code) {
        chosen.left.push_back({site.entry, site.line, site.column, why, site.arguments});
      }
      return;
    }
    edits.insert(edits.end(), std::make_move_iterator(shape.begin()), std::make_move_iterator(shape.end()));
    if (!entry.pchformat && !site.needs_statement) {
      // A whole statement goes with its ";" (and its line when nothing else is left on it).
      const auto [from, to] = statement_stretch(text, site);
      edits.push_back({from, to, {}});
      ++chosen.deleted[e];
    } else if (entry.pchformat) {
      keep_blanks_in_place(text, site, entry, edits);
    }
  }, asked.stop);
  if (asked.stop != nullptr && asked.stop->load()) return chosen;
  // (a call is found after the calls inside it)
  std::sort(chosen.left.begin(), chosen.left.end(), [](const LeftCall& a, const LeftCall& b) {
    return std::tie(a.line, a.column) < std::tie(b.line, b.column);
  });
  std::sort(chosen.taken.begin(), chosen.taken.end(), [](const TakenCall& a, const TakenCall& b) { return a.name < b.name; });
  std::sort(declined.begin(), declined.end());
  std::sort(others.begin(), others.end());
  if (!edits.empty()) {
    std::vector<Applied> applied;
    chosen.to_convert = edited(text, edits, applied, chosen);
    std::vector<std::size_t> kept;
    for (const std::size_t at : declined) {
      if (const auto now = moved(applied, at)) kept.push_back(*now);
    }
    declined = std::move(kept);
    std::vector<std::pair<std::size_t, int>> still;
    for (const auto& [at, entry] : others) {
      if (const auto now = moved(applied, at)) still.emplace_back(*now, entry);
    }
    others = std::move(still);
  }
  const std::string_view converted = chosen.to_convert ? std::string_view(*chosen.to_convert) : text;
  chosen.declined = places(converted, declined);
  std::vector<std::size_t> rerouted;
  for (const auto& [at, entry] : others) rerouted.push_back(at);
  const auto at = places(converted, rerouted);
  for (std::size_t i = 0; i < at.size(); ++i) chosen.rerouted.emplace_back(at[i].first, at[i].second, others[i].second);
  return chosen;
}

}  // namespace zaptor
