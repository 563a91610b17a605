// What survey and left look for: the functions whose message survey lists,
// the table that finds their calls, and the calls of old API names that a
// conversion leaves.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/table/table.h"
#include "tree/call_sites.h"

namespace re2 {
class RE2;
}

namespace zaptor {

struct SurveyFunction {
  std::string name;
  std::string label;  // what a listed line shows for it
  int parameter = 0;  // 0-based: the parameter listed
};

// WinSendMsg (S), WinPostMsg (P) and WinSendDlgItemMsg (D), with their
// message parameters.
std::vector<SurveyFunction> message_functions();

// Parses "NAME:N,..." (N the 1-based parameter, 1 to 8); an empty result
// and `error` set when the list is wrong.
std::vector<SurveyFunction> parse_functions(std::string_view list, std::string& error);

// A table whose entries find the calls of `functions`; survey's events keep
// the calls as they stand, so that calls nested in any parameter are found.
std::shared_ptr<const Table> survey_table(const std::vector<SurveyFunction>& functions);


// A call of a name left, with its arguments counted as far as a table entry
// can pass them on: kOrderSlots means that many or more.
struct CallArguments {
  std::string name;
  std::uint64_t line;
  int count;
};

// The uses of the names `pattern` finds in the code of `text` (whole C
// identifiers, outside comments and literals), with the lines (1-based)
// they stand on: calls; uses that are no call (a callback, a pointer); and
// the names declared or defined, which are the code's own.
class LeftCalls {
 public:
  explicit LeftCalls(const re2::RE2& pattern) : pattern_(pattern) {}
  void scan(std::string_view text);
  using Lines = std::unordered_map<std::string, std::vector<std::uint64_t>>;
  const Lines& calls() const { return calls_; }
  const Lines& uses() const { return uses_; }
  const std::set<std::string>& declared() const { return declared_; }
  // The calls that close, with their arguments counted.
  const std::vector<CallArguments>& arguments() const { return arguments_; }

 private:
  int number_of(std::string_view name);  // -1: not a name the pattern finds
  const re2::RE2& pattern_;
  std::unordered_map<std::string, int> seen_;  // names asked already
  std::vector<std::string> names_;             // by number
  Lines calls_, uses_;
  std::set<std::string> declared_;
  std::vector<CallArguments> arguments_;
};

// The default --pattern: names of the old API, "Win" and its kin followed by
// a capital letter, and the methods of its object model ("_wp", "_som").
inline constexpr std::string_view kOldApiPattern = "^(Win|Gpi|Dos|Dev|Prf|Drg|Spl|Uni|mmio|_wp|_som)[A-Z]";

}  // namespace zaptor
