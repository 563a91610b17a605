// The work on one file of a tree command, done in any thread: read it,
// convert it, and write, diff or survey what came out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/table/table.h"
#include "tree/call_choice.h"
#include "tree/call_sites.h"
#include "tree/file_walk.h"
#include "tree/skeleton.h"
#include "tree/survey.h"
#include "tree/unified_diff.h"

namespace zaptor {

enum class Command { diff, apply, copy, survey, left };

// What survey writes of the calls as text: a line each, the count of each
// message, or nothing (JSON in place of the text).
enum class SurveyList { lines, totals, none };

// What every file of one run is done with; shared by all the threads and
// never changed while they run.
struct JobSettings {
  Command command = Command::diff;
  std::shared_ptr<const Table> table;       // the conversion's, or survey's own
  std::vector<SurveyFunction> functions;    // survey: by entry of `table`
  SurveyList survey_list = SurveyList::lines;
  bool survey_calls = false;                // survey: each call kept for JSON
  std::set<std::pair<int, std::string>> mapped;  // survey --unmapped: messages left out, by function
  std::size_t context = 3;                  // diff
  bool patch = true;                        //   whether it is written
  bool stat = false;                        //   the files each entry changes counted
  bool color = false;                       //   in git's colours
  std::string backup_suffix;                // apply: empty, no backup
  std::string copy_to;                      // copy
  const re2::RE2* pattern = nullptr;        // left
  bool skeleton = false;                    //   the arguments of its calls counted
  // Every call the table names rewritten as zaptor would, in comments and
  // declarations too; otherwise only the calls C would make (tree/call_choice.h).
  bool as_zaptor = false;
  EntryChoice entry_choice;                 // entries with conditions
  // apply --interactive: the calls the user refused (by the offset of
  // their names in the file), the calls taken listed, the conversion kept.
  ChoiceAsked asked;
  bool keep_converted = false;
  const std::atomic<bool>* interrupted = nullptr;
};

struct SurveyCall {
  std::uint64_t line;
  int function;  // index in JobSettings::functions
  std::string message;
};

// A file's diff, written when its turn comes: the two texts and what
// changed take half the memory of the diff itself, which writes most lines twice.
struct PendingDiff {
  std::string path;  // as the diff names it
  std::unique_ptr<char[]> old_bytes;
  std::size_t old_size = 0;
  std::string new_text;
  LineChanges changes;
  std::size_t context = 3;
  bool color = false;
};

struct FileResult {
  std::string path;
  bool failed = false;
  bool changed = false;                    // the conversion differs from the file
  bool split_links = false;                // apply: a name of a file with several now has its own
  std::string out;                         // for the standard output
  std::string copy_path;                   // copy: where the copy went
  std::optional<PendingDiff> diff;         //   and after it, the file's diff
  std::vector<std::string> messages;       // for the standard error, in order
  std::vector<std::string> notes;          //   after them, unless the run is quiet
  std::map<LeftBecause, std::uint64_t> left_calls;  // calls left as written, by why
  std::vector<std::uint64_t> rewritten;    // calls rewritten, by entry
  std::uint64_t reports = 0, open_calls = 0;
  std::uint64_t surveyed = 0;              // survey: the calls, and as survey_list says
  std::vector<SurveyCall> calls;           //   the calls themselves
  std::map<std::pair<int, std::string>, std::uint64_t> message_counts;  //   or their messages counted, by function
  std::unordered_map<std::string, std::vector<std::uint64_t>> left;  // left: names and the lines of their calls,
  std::unordered_map<std::string, std::vector<std::uint64_t>> uses;  //   of their uses without a call,
  std::set<std::string> declared;                                    //   and the names declared here
  std::vector<CallArguments> arguments;    //   --skeleton: and their arguments counted
  std::vector<TakenCall> taken;            // with JobSettings::asked.list_taken
  std::string converted;                   // with JobSettings::keep_converted

  // Hands what goes to the standard output to `write`, a block at a time.
  void write_out(const std::function<void(std::string_view)>& write) const;
};

FileResult run_file(const WalkedFile& file, const JobSettings& settings);

}  // namespace zaptor
