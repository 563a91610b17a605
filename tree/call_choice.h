// Which calls of a file zaptor-tree rewrites, and why it leaves the others:
// only calls of the function C would call, with the arguments their entry
// takes, that a deletion can take whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/table/table.h"
#include "tree/call_sites.h"

namespace zaptor {

struct LeftCall {
  int entry;
  std::uint64_t line;
  std::size_t column;
  LeftBecause why;
  std::size_t arguments;  // what the call has, for LeftBecause::arguments
};

struct ChosenCalls {
  // The text to convert: the file with the statements that deletions take
  // whole already taken out (empty when there are none).
  std::optional<std::string> without_deleted;  // (and the blanks of moved arguments in place)
  std::vector<std::uint64_t> deleted;  // statements taken out, by entry
  std::vector<LeftCall> left;          // in the order of the file
  // The names in the text to convert that the engine may take for calls
  // and must leave, by (line, column): a file holds few of them.
  std::vector<std::pair<std::uint64_t, std::size_t>> declined;
  // Lines of the text to convert from which the file's lines lie further on: (line, by how many).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> shifts;

  bool takes(std::uint64_t line, std::size_t column) const;
  // Whether no name to leave stands in columns [from, to) of `line`.
  bool leaves_none(std::uint64_t line, std::size_t from, std::size_t to) const;
  // The file's line of a line of the text to convert.
  std::uint64_t file_line(std::uint64_t line) const;
};

// An entry's calls must have `cParms` arguments, unless it is negative.
// With `keeps_calls` (survey's calls are kept as they stand) every call is
// taken, and nothing deleted or told.
ChosenCalls choose_calls(std::string_view text, const Table& table, bool keeps_calls);

}  // namespace zaptor
