// zaptor-tree's choice of calls on any text: the call sites found in one
// pass, the statements and blanks edited, and the engine asked which names
// to leave.
//
// Checked on every input: each name left is one the engine's words can
// find where the text to convert says; the conversion with the choice is
// the same with the engine's short cuts on and off (names a rewrite moved
// are told apart the same way on a flat line and on the line buffer); and a
// table whose every format writes its call back as it stood leaves any
// text as it was (but for the white space and line splices between a name
// and its "(", which a call taken loses); and with formats that write no
// name the engine rewrites every call the choice takes, and no other.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run/engine.h"
#include "engine/syntax/syntax.h"
#include "engine/table/test_entries.h"
#include "harness_support.h"
#include "tree/call_choice.h"
#include "tree/call_sites.h"

namespace {

using zaptor::test_support::entry;

// Leaves the calls the choice declines.
class Chooser : public zaptor::Events {
 public:
  explicit Chooser(const zaptor::ChosenCalls& chosen) : chosen_(chosen) {}
  bool chooses_calls() const override { return true; }
  bool takes_call(int, std::uint64_t line, std::size_t column) const override {
    return column == kMovedName || chosen_.takes(line, column);
  }
  bool leaves_none(std::uint64_t line, std::size_t from, std::size_t to) const override {
    return chosen_.leaves_none(line, from, to);
  }
  int entry_for(int entry, std::uint64_t line, std::size_t column) const override {
    return chosen_.entry_for(entry, line, column);
  }
  void invalid_character(char, int, int, std::uint64_t) override {}
  void rewritten(int, std::uint64_t) override { ++rewrites; }

  std::size_t rewrites = 0;

 private:
  const zaptor::ChosenCalls& chosen_;
};

// The text without line splices, and without white space before any "(".
std::string without_blanks_before_parens(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::size_t splice = zaptor::splice_at(text, i)) {
      i += splice - 1;
      continue;
    }
    if (text[i] == '(') {
      while (!out.empty() && zaptor::is_space(out.back())) out.pop_back();
    }
    out.push_back(text[i]);
  }
  return out;
}

struct Converted {
  std::string text;
  zaptor::ScanStatus status{};
  std::size_t taken = 0;      // calls the choice takes
  std::size_t rewrites = 0;   // calls the engine rewrote
};

Converted convert(const std::shared_ptr<const zaptor::Table>& table, const zaptor::EntryChoice& choice,
                  std::string_view text, bool cuts) {
  zaptor::ChoiceAsked asked;
  asked.list_taken = true;
  const zaptor::ChosenCalls chosen = zaptor::choose_calls(text, *table, choice, false, asked);
  const std::string_view source = chosen.to_convert ? std::string_view(*chosen.to_convert) : text;
  Chooser chooser(chosen);
  Converted out;
  zaptor::LineReader reader(source);
  zaptor::Output sink(out.text);
  zaptor::Conversion conversion(table);
  if (!cuts) conversion.short_cuts = zaptor::ShortCuts{false, false, false, false, false};
  conversion.growth_floor = zaptor_fuzz::kGrowthFloor;
  conversion.events = &chooser;
  conversion.fp_src = &reader;
  conversion.fp_dst = &sink;
  out.status = conversion.process_source(reader, &sink).status;
  out.taken = chosen.taken.size();
  out.rewrites = chooser.rewrites;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto table = [] {
    std::vector<zaptor::_apitype> entries = {entry("WinA", "B(%s)", {0}), entry("WinB", nullptr, {}),
                                             entry("WinC", "WinC(%s)", {0}), entry("Gpi", "G", {}),
                                             entry("WinA", "A(%s,%s)", {1, 0}), entry("_W_A", "U(%s)", {0})};
    entries[0].cParms = 2;
    entries[1].cParms = -1;
    entries[2].cParms = 1;
    entries[3].cParms = -1;
    entries[4].cParms = 2;
    entries[5].cParms = -1;
    return zaptor::make_table(std::move(entries), zaptor::Syntax::c);
  }();
  // Taken only with the arguments that its format writes back.
  static const auto identity = [] {
    std::vector<zaptor::_apitype> entries = {entry("WinC", "WinC(%s,%s)", {0, 1}), entry("Gpi", "Gpi(%s)", {0})};
    entries[0].cParms = 2;
    entries[1].cParms = 1;
    return zaptor::make_table(std::move(entries), zaptor::Syntax::c);
  }();

  static const auto renaming = [] {
    std::vector<zaptor::_apitype> entries = {entry("WinC", "X(%s,%s)", {1, 0}), entry("Gpi", "Y(%s)", {0}),
                                             entry("_W_A", "Z(%s)", {0})};
    entries[0].cParms = 2;
    entries[1].cParms = 1;
    entries[2].cParms = 0;  // and every argument after it: nothing it holds is dropped
    entries[2].bAtLeast = true;
    entries[2].iRest = 0;
    return zaptor::make_table(std::move(entries), zaptor::Syntax::c);
  }();
  // WinA's first entry applies when its second argument is "b".
  static const zaptor::EntryChoice choice(*table, {zaptor::Condition{2, "b"}});
  static const zaptor::EntryChoice no_choice;
  const zaptor::ChosenCalls chosen = zaptor::choose_calls(text, *table, choice, false);
  const std::string_view source = chosen.to_convert ? std::string_view(*chosen.to_convert) : text;
  std::size_t line_start = 0;
  std::uint64_t line = 1;
  for (const auto& [at_line, column] : chosen.declined) {
    for (; line < at_line; ++line) {
      line_start = source.find('\n', line_start);
      zaptor_fuzz::check(line_start != std::string_view::npos, "a name left past the last line");
      ++line_start;
    }
    zaptor_fuzz::check(line_start + column < source.size() &&
                           table->index().is_first_letter(source[line_start + column]),
                       "a name left where no name begins");
  }

  const Converted fast = convert(table, choice, text, true);
  const Converted plain = convert(table, choice, text, false);
  if (fast.status == zaptor::ScanStatus::ok && plain.status == zaptor::ScanStatus::ok) {
    zaptor_fuzz::check_same(fast.text, plain.text, "the choice with short cuts and without");
  }
  const Converted same = convert(identity, no_choice, text, true);
  // ("(NAME) (" loses its parentheses when taken: texts that may hold one are left out.)
  const std::string text_as_taken = without_blanks_before_parens(text);
  if (same.status == zaptor::ScanStatus::ok && text_as_taken.find(")(") == std::string::npos) {
    zaptor_fuzz::check_same(without_blanks_before_parens(same.text), text_as_taken, "calls written back as they stood");
  }
  // Formats that write no name: the engine rewrites each call taken once, and no other.
  const Converted marked = convert(renaming, no_choice, text, true);
  if (marked.status == zaptor::ScanStatus::ok) {
    zaptor_fuzz::check(marked.rewrites == marked.taken, "a call taken and not rewritten, or one rewritten untaken");
  }
  return 0;
}
