// The functions survey lists, the message of each call as survey shows it,
// and the calls of old API names that left finds.
#include "tree/survey.h"

#include <re2/re2.h>

#include <algorithm>

#include "engine/rewrite/format.h"
#include "engine/syntax/syntax.h"
#include "tree/call_sites.h"

namespace zaptor {

// Each parameter is 0-based: 1 picks the second argument of WinSendMsg and WinPostMsg, and 2 the
// third of WinSendDlgItemMsg. The labels are the one-letter marks that survey's lines show.
std::vector<SurveyFunction> message_functions() {
  return {{"WinSendMsg", "S", 1}, {"WinPostMsg", "P", 1}, {"WinSendDlgItemMsg", "D", 2}};
}

// Items are split at each comma, then at the first colon, so "WinQ:1" gives name and label WinQ
// with parameter 0. Any bad item, including an empty one between two commas, makes the whole
// result empty. A trailing comma just ends the list, and an empty list sets "names no function".
std::vector<SurveyFunction> parse_functions(std::string_view list, std::string& error) {
  std::vector<SurveyFunction> functions;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const std::size_t colon = item.find(':');
    const std::string_view name = item.substr(0, colon);
    const std::string_view number = colon == std::string_view::npos ? std::string_view() : item.substr(colon + 1);
    bool name_ok = !name.empty();
    for (char c : name) name_ok = name_ok && is_identifier(c);
    // The number must be a single digit, so "WinQ:9" and "WinQ:10" are both refused.
    if (!name_ok || number.size() != 1 || number[0] < '1' || number[0] > '8') {
      error = "takes NAME:N,... (NAME a C identifier, N the parameter from 1 to 8), not \"" + std::string(item) +
              "\"";
      return {};
    }
    functions.push_back({std::string(name), std::string(name), number[0] - '1'});
  }
  if (functions.empty()) error = "names no function";
  return functions;
}

// Each entry gets only the name and its length in cb; nothing else of the entry is set here.
std::shared_ptr<const Table> survey_table(const std::vector<SurveyFunction>& functions) {
  std::vector<_apitype> entries;
  for (const SurveyFunction& f : functions) {
    _apitype e;
    e.pchName = f.name;
    e.cb = static_cast<std::int32_t>(f.name.size());
    entries.push_back(std::move(e));
  }
  // Read as C reads the calls, as the call sites are.
  return make_table(std::move(entries), Syntax::c);
}


// Each distinct name is matched against the pattern only once. The first ask stores -1, and a
// match replaces it with the next index into names_. Later asks, matching or not, are just a
// lookup.
int LeftCalls::number_of(std::string_view name) {
  const auto [it, added] = seen_.try_emplace(std::string(name), -1);
  if (added && re2::RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), pattern_)) {
    it->second = static_cast<int>(names_.size());
    names_.push_back(it->first);
  }
  return it->second;
}

void LeftCalls::scan(std::string_view text) {
  find_named_uses(
      text, [this](std::string_view word) { return number_of(word); },
      [this](CallSite&& site) {
        const std::string& name = names_[static_cast<std::size_t>(site.entry)];
        switch (site.kind) {
          case LeftBecause::declaration:
          case LeftBecause::definition:
            declared_.insert(name);
            break;
          case LeftBecause::member:
          case LeftBecause::not_code:
            break;
          case LeftBecause::use:
            uses_[name].push_back(site.line);
            break;
          // Every kind not named above counts as a call. Only a call that closes has its arguments
          // counted for the skeleton.
          default:
            calls_[name].push_back(site.line);
            if (site.closes) {
              // Counts above kOrderSlots are stored as kOrderSlots, which the skeleton shows as
              // that many arguments or more.
              const auto count = std::min(site.arguments, static_cast<std::size_t>(kOrderSlots));
              arguments_.push_back({name, site.line, static_cast<int>(count)});
            }
            break;
        }
      });
  // (a call is found after the calls inside it)
  for (Lines* lines : {&calls_, &uses_}) {
    // scan adds to what earlier scans gathered, so each sort covers those lines too.
    for (auto& [name, at] : *lines) std::sort(at.begin(), at.end());
  }
  // stable_sort keeps the calls on one line in the order they were found.
  std::stable_sort(arguments_.begin(), arguments_.end(),
                   [](const CallArguments& a, const CallArguments& b) { return a.line < b.line; });
}

}  // namespace zaptor
