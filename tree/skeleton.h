// left --skeleton: the draft table entries made from the argument counts
// of the calls left.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rewrite/format.h"

namespace zaptor {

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
