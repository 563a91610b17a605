// Writes the draft table that left --skeleton prints, from the argument
// counts of the calls left.
#include "tree/skeleton.h"

#include <algorithm>


namespace zaptor {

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
      out += "\n# " + name.name + ": " + calls_text(name.calls) + "; no entry: none of its calls closes\n";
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
    // (the counts are in order, the fewest first)
    const int fewest = name.counts.begin()->first;
    if (name.counts.size() > 1 || usual >= kOrderSlots) {
      out += "# a variadic function? for zaptor-tree, parms " + std::to_string(fewest) +
             "+ and a last order value K+ (argument K and all after it) take every call\n";
    }
    if (usual >= kOrderSlots) {
      out += "# no entry: an entry passes on " + std::to_string(kOrderSlots) +
             " arguments at most; convert these calls by hand\n";
    } else {
      append_entry(out, name.name, usual);
    }
  }
  return out;
}

}  // namespace zaptor
