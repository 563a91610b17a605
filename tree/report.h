// What a tree command tells at the end: the summary for people on the
// standard error, or one JSON document for programs.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "tree/file_job.h"

namespace zaptor {

class RunTotals {
 public:
  RunTotals(const JobSettings& settings)
      : settings_(settings),
        rewritten_(settings.table->entries_in_use(), 0),
        entry_files_(settings.stat ? rewritten_.size() : 0) {}
  void add(const FileResult& r);
  void add_walk_errors(std::size_t n) { walk_errors_ += n; }

  std::size_t failed() const { return failed_ + walk_errors_; }
  std::size_t changed() const { return changed_; }
  // The summary's lines, each ending in a newline.
  std::string text() const;
  nlohmann::json json() const;

  // survey: the count of each message of each function, most frequent first.
  struct MessageCount {
    int function;  // index in JobSettings::functions
    std::string message;
    std::uint64_t count;
  };
  std::vector<MessageCount> totals() const;
  std::string totals_text() const;
  nlohmann::json json_totals() const;
  // left: names, most frequent first, with the files they stand in (and
  // with `where`, each call's FILE:LINE on a line of its own).
  std::string left_text(bool where) const;
  // left: the names used without a call (callbacks, pointers), the same way.
  nlohmann::json json_uses() const;
  // diff --stat: each entry's calls rewritten, most first, with the files
  // it changes.
  std::string stat_text() const;
  nlohmann::json json_left() const;
  // left --skeleton: a draft table entry for each name, most frequent first.
  std::string skeleton() const;

 private:
  struct Left {
    std::uint64_t count = 0;
    struct InFile {
      std::string path;
      std::vector<std::uint64_t> lines;
    };
    std::vector<InFile> files;  // in walk order
  };
  // Most frequent first, without the names the tree declares or defines.
  std::vector<std::pair<std::string, const Left*>> left_sorted(const std::map<std::string, Left>& names) const;
  std::vector<std::pair<std::string, const Left*>> left_sorted() const { return left_sorted(left_); }
  static void add_left(std::map<std::string, Left>& to, const std::string& path,
                       const std::unordered_map<std::string, std::vector<std::uint64_t>>& names);
  static std::string left_lines(const std::vector<std::pair<std::string, const Left*>>& sorted, const char* note,
                                bool where);
  static nlohmann::json json_left(const std::vector<std::pair<std::string, const Left*>>& sorted);

  const JobSettings& settings_;
  std::size_t files_ = 0, changed_ = 0, failed_ = 0, walk_errors_ = 0, split_links_ = 0;
  std::vector<std::uint64_t> rewritten_;
  std::vector<std::vector<std::pair<std::string, std::uint64_t>>> entry_files_;  // --stat: by entry
  std::uint64_t reports_ = 0, open_calls_ = 0, calls_ = 0;
  std::map<std::pair<int, std::string>, std::uint64_t> messages_;
  std::map<std::string, Left> left_, uses_;
  std::set<std::string> declared_;
  std::map<std::string, std::map<int, ArgumentCountSeen>> arguments_;  // --skeleton: by name
  std::map<LeftBecause, std::uint64_t> left_calls_;
  // The names of the entries that rewrote nothing.
  std::vector<std::string> unused() const;
};

// An entry as the summary names it: its name, and its condition if any.
std::string entry_label(const JobSettings& settings, std::size_t entry);

// The JSON of one file a conversion changed: its path, the calls rewritten
// per entry, and (copy) where its copy went.
nlohmann::json json_file(const JobSettings& settings, const FileResult& r);

// The JSON of one surveyed call.
nlohmann::json json_call(const JobSettings& settings, const std::string& path, const SurveyCall& call);

// A document as one line; bytes that are no UTF-8 become U+FFFD.
std::string dump_json(const nlohmann::json& document);

}  // namespace zaptor
