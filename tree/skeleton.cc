// Counts the arguments of the calls left with the conversion's own call
// syntax, and writes the draft table that left --skeleton prints.
#include "tree/skeleton.h"

#include <algorithm>
#include <unordered_map>

#include "engine/run/engine.h"
#include "tree/survey.h"

namespace zaptor {

namespace {

// The word the engine finds a name's calls by: a run of letters and digits,
// so a call of "_wpFoo" is found as "wpFoo". Empty for a name that no word
// matches ("Win_Foo").
std::string_view call_word(std::string_view name) {
  name.remove_prefix(std::min(name.find_first_not_of('_'), name.size()));
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_alnum)) return {};
  return name;
}

bool is_blank(std::string_view text) { return std::all_of(text.begin(), text.end(), is_space); }

// One pass over the text: for every call, in the order the scan meets them,
// whether it has argument `wanted`.
class ArgumentPresence : public Events {
 public:
  explicit ArgumentPresence(int wanted) : wanted_(wanted) {}
  void invalid_character(char /*c*/, int /*times*/, int /*entry*/, std::uint64_t /*line*/) override {}
  bool keeps_calls() const override { return true; }
  int wanted_parameter(int /*entry*/) const override { return wanted_; }
  void parameter(int entry, std::uint64_t line, std::string_view text) override {
    calls.push_back({entry, line, !is_blank(text)});
  }

  struct Call {
    int entry;
    std::uint64_t line;
    bool given;
  };
  std::vector<Call> calls;

 private:
  int wanted_;
};

// False when the conversion stopped before the end of the text.
bool run_pass(std::string_view text, const std::shared_ptr<const Table>& table, ArgumentPresence& events) {
  LineReader reader(text);
  Conversion conversion(table);
  conversion.events = &events;
  conversion.fp_src = &reader;
  return conversion.process_source(reader, nullptr).status != ScanStatus::endless_rewrite;
}

}  // namespace

std::vector<CallArguments> count_arguments(std::string_view text, const std::vector<std::string>& names) {
  std::vector<SurveyFunction> words;
  std::unordered_map<std::string_view, std::size_t> taken;
  std::vector<std::string> name_of_word;
  for (const std::string& name : names) {
    const std::string_view word = call_word(name);
    if (word.empty() || !taken.emplace(word, words.size()).second) continue;
    words.push_back({std::string(word), std::string(word), 0});
    name_of_word.push_back(name);
  }
  if (words.empty()) return {};
  const std::shared_ptr<const Table> table = survey_table(words);

  // The events hand over one argument of each call per pass: pass k tells
  // which calls have an argument k, and only calls with all before it need it.
  ArgumentPresence first(0);
  if (!run_pass(text, table, first)) return {};
  std::vector<int> counts;
  for (const ArgumentPresence::Call& call : first.calls) counts.push_back(call.given ? 1 : 0);
  for (int k = 1; k < kOrderSlots && std::find(counts.begin(), counts.end(), k) != counts.end(); ++k) {
    ArgumentPresence pass(k);
    if (!run_pass(text, table, pass) || pass.calls.size() != counts.size()) return {};
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (counts[i] == k && pass.calls[i].given) ++counts[i];
    }
  }
  std::vector<CallArguments> calls;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const ArgumentPresence::Call& call = first.calls[i];
    calls.push_back({name_of_word[static_cast<std::size_t>(call.entry)], call.line, counts[i]});
  }
  return calls;
}

namespace {

std::string arguments_text(int count) {
  if (count >= kOrderSlots) return std::to_string(kOrderSlots) + " arguments or more";
  return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

std::string calls_text(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " call" : " calls"); }

// The count most calls have; of counts as frequent, the smallest.
int usual_count(const std::map<int, ArgumentCountSeen>& counts) {
  auto most = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    if (it->second.calls > most->second.calls) most = it;
  }
  return most->first;
}

void append_entry(std::string& out, std::string_view word, int parms) {
  out += "entry\nname   " + std::string(word) + "\nparms  " + std::to_string(parms) + "\n";
  std::string order, arguments;
  for (int k = 0; k < parms; ++k) {
    order += " " + std::to_string(k);
    arguments += k == 0 ? "%s" : ",%s";
  }
  if (parms > 0) out += "order " + order + "\n";
  // The arguments keep the blanks after their commas, so the call comes out as written.
  out += "format \"" + std::string(word) + "(" + arguments + ")\"\n";
}

}  // namespace

std::string skeleton_text(const std::vector<NameArguments>& names) {
  std::string out =
      "# Draft entries for the calls left, most frequent first. Each entry writes\n"
      "# its calls as they stand: put the new call's name in the format, and its\n"
      "# arguments in the order it takes them (order: the argument each %s takes).\n";
  for (const NameArguments& name : names) {
    if (name.counts.empty()) {
      out += "\n# " + name.name + ": " + calls_text(name.calls) + "; no entry: no call of it is found by a name\n"
             "# of letters and digits, as a table finds calls\n";
      continue;
    }
    const int usual = usual_count(name.counts);
    const ArgumentCountSeen& seen = name.counts.at(usual);
    out += "\n# " + name.name + ": " + calls_text(seen.calls) + " with " + arguments_text(usual) + ", as at " +
           seen.where + "\n";
    for (const auto& [count, other] : name.counts) {
      if (count == usual) continue;
      out += "#   also " + arguments_text(count) + ": " + calls_text(other.calls) + ", as at " + other.where + "\n";
    }
    const std::string_view word = call_word(name.name);
    if (usual >= kOrderSlots) {
      out += "# no entry: an entry passes on " + std::to_string(kOrderSlots) +
             " arguments at most; convert these calls by hand\n";
    } else {
      if (word != name.name) out += "# found as " + std::string(word) + ", the name without its leading underscores\n";
      append_entry(out, word, usual);
    }
  }
  return out;
}

}  // namespace zaptor
