// Which calls of a file zaptor-tree rewrites, and why it leaves the others:
// only calls of the function C would call, with the arguments their entry
// takes, that a deletion can take whole.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/table/table.h"
#include "tree/call_sites.h"
#include "zaptor/table_text.h"

namespace zaptor {

// Which entry of a name rewrites a call: entries with a condition (`when`
// in a text table) are tried in table order, the first whose condition
// holds wins, and an entry without one takes the rest.
class EntryChoice {
 public:
  EntryChoice() = default;
  EntryChoice(const Table& table, std::vector<std::optional<Condition>> conditions);
  // The entry for the call `site` of `text`, found as the first entry of
  // its name; -1 when no entry applies.
  int entry_for(std::string_view text, const CallSite& site) const;
  // The conditions of the entries (empty: none has one).
  const std::vector<std::optional<Condition>>& conditions() const { return conditions_; }

 private:
  std::vector<std::optional<Condition>> conditions_;
  std::unordered_map<int, std::vector<int>> alternatives_;  // by the first entry of a name that has conditions
};

// A call taken: where its name stands in the file, its line and its entry.
struct TakenCall {
  std::size_t name;
  std::uint64_t line;
  int entry;
};

// What a caller asks of a choice beyond the table: calls it refuses (by the
// offset of their names in the file), and the list of the calls taken.
struct ChoiceAsked {
  const std::set<std::size_t>* refused = nullptr;
  bool list_taken = false;
  const std::atomic<bool>* stop = nullptr;  // set: the choice ends early, its result unused
};

struct LeftCall {
  int entry;
  std::uint64_t line;
  std::size_t column;
  LeftBecause why;
  std::size_t arguments;  // what the call has, for LeftBecause::arguments
};

struct ChosenCalls {
  // The text to convert, when the calls taken needed the file edited first:
  // statements deleted whole, blanks kept at their place in reordered calls,
  // a "(" joined to its name, the parentheses of (NAME) taken away. None:
  // the file as it is.
  std::optional<std::string> to_convert;
  std::vector<std::uint64_t> deleted;  // statements taken out, by entry
  std::vector<TakenCall> taken;        // with ChoiceAsked::list_taken, in the order of the file
  std::vector<LeftCall> left;          // in the order of the file
  // The names in the text to convert that the engine may take for calls
  // and must leave, by (line, column): a file holds few of them.
  std::vector<std::pair<std::uint64_t, std::size_t>> declined;
  // The calls another entry of their name rewrites: (line, column, entry), sorted.
  std::vector<std::tuple<std::uint64_t, std::size_t, int>> rerouted;
  // Lines of the text to convert from which the file's lines lie further on: (line, by how many).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> shifts;

  bool takes(std::uint64_t line, std::size_t column) const;
  int entry_for(int entry, std::uint64_t line, std::size_t column) const;
  // Whether no name to leave stands in columns [from, to) of `line`.
  bool leaves_none(std::uint64_t line, std::size_t from, std::size_t to) const;
  // The file's line of a line of the text to convert.
  std::uint64_t file_line(std::uint64_t line) const;
};

// An entry's calls must have `cParms` arguments, unless it is negative.
// With `keeps_calls` (survey's calls are kept as they stand) every call is
// taken, and nothing deleted or told.
ChosenCalls choose_calls(std::string_view text, const Table& table, const EntryChoice& choice, bool keeps_calls,
                         const ChoiceAsked& asked = {});

}  // namespace zaptor
