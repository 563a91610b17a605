// left --skeleton: the argument counts of the calls left, counted by the
// conversion itself, and the draft table entries made from them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rewrite/format.h"

namespace zaptor {

// A call of a name left, with its arguments counted as far as a table entry
// can pass them on: kOrderSlots means that many or more.
struct CallArguments {
  std::string name;
  std::uint64_t line;
  int count;
};

// The calls of `names` in `text` with their argument counts; a blank
// argument is none. Empty when the conversion stops (a text that rewrites
// without end).
std::vector<CallArguments> count_arguments(std::string_view text, const std::vector<std::string>& names);

// What the calls of one name were seen with: by argument count, the calls
// and the first of them.
struct ArgumentCountSeen {
  std::uint64_t calls = 0;
  std::string where;  // FILE:LINE
};
struct NameArguments {
  std::string name;
  std::uint64_t calls = 0;  // as left counts them
  std::map<int, ArgumentCountSeen> counts;
};

// The draft table, one entry per name in the order given: the count most of
// its calls have, and a format that writes the call as it stands.
std::string skeleton_text(const std::vector<NameArguments>& names);

}  // namespace zaptor
