// zaptor-tree's command line, its signals, and the run of one command over
// the files its operands name.
#include "tree/tree_main.h"

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "programs/exit_status.h"
#include "programs/version.h"
#include "tree/file_walk.h"
#include "tree/interactive.h"
#include "tree/ordered_runner.h"
#include "tree/report.h"
#include "tree/tree_table.h"
#include "zaptor/replacing_file.h"

namespace zaptor {

namespace {

// Raised by note_signal, handed to the runner as its stop flag and to every file's settings as
// `interrupted`. It is atomic so that the worker threads see the store.
std::atomic<bool> g_interrupted{false};
// Holds the number of the signal that stopped the run, or 0 when none did. The handler is limited
// to this type and atomics; die_of_caught_signal reads it after the run.
volatile std::sig_atomic_t g_signal = 0;

// Only records the signal and sets the flag. A second signal overwrites g_signal, so the last one
// caught is the one re-raised.
extern "C" void note_signal(int signal_number) {
  g_signal = signal_number;
  g_interrupted.store(true);
}

// Files being replaced finish or are given up, never cut: a signal only
// stops the run from taking further files. A reader gone from a pipe (SIGPIPE)
// stops it as well, so that a diff into `head` ends and a run whose messages
// find no reader leaves every file whole. The handlers the process had are
// back once the run ends.
class CaughtSignals {
 public:
  // Both flags are cleared first, so a signal caught in an earlier run in the same process cannot
  // stop this one. The zeroed struct leaves sa_flags at 0, so no SA_RESTART is set.
  CaughtSignals() {
    g_signal = 0;
    g_interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // Each former disposition is saved at the same index as its signal in kSignals, so the
    // destructor can restore them pair by pair.
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous_[i]);
  }
  ~CaughtSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  // Copying is deleted because two copies would restore the saved handlers twice.
  CaughtSignals(const CaughtSignals&) = delete;
  CaughtSignals& operator=(const CaughtSignals&) = delete;

 private:
  static constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  std::array<struct sigaction, kSignals.size()> previous_{};
};

// Ends the process as the signal that stopped the run would have.
void die_of_caught_signal() {
  const int s = g_signal;
  // When no signal was caught, this returns and the caller returns its status as usual.
  if (s == 0) return;
  ::signal(s, SIG_DFL);
  ::raise(s);
}

// Gives the value of the JSON document's "command" field. The final "" is reached only by a value
// outside the five cases.
const char* command_name(Command command) {
  switch (command) {
    case Command::diff:
      return "diff";
    case Command::apply:
      return "apply";
    case Command::copy:
      return "copy";
    case Command::survey:
      return "survey";
    case Command::left:
      return "left";
  }
  return "";
}

// Every subcommand binds to this one object, so only the parsed command's fields change; the rest
// keep these defaults.
struct Options {
  std::string table;
  std::vector<std::string> paths, include, exclude;
  bool follow = false, quiet = false, json = false, no_ignore = false;
  std::string json_file;  // --json=FILE: the JSON there, the text as without it
  // The JSON document on the standard output, in place of the text.
  bool json_out() const { return json && json_file.empty(); }
  // True for both --json and --json=FILE, whereas json_out is true only when the document replaces
  // the standard output.
  bool json_wanted() const { return json || !json_file.empty(); }
  // hardware_concurrency may return 0 when the count is unknown; the max turns that into one job.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::size_t context = 3;
  bool check = false, totals = false, where = false, skeleton = false;
  std::string backup, to, functions, pattern{kOldApiPattern};
  // Set after parsing from the count of --functions, so that an explicit list is told apart from
  // the default list.
  bool functions_given = false;
  std::vector<std::string> only, skip;  // diff, apply, copy: entries by name
  bool stat = false;                    // diff
  std::string color = "auto";           //   auto, always or never
  bool as_zaptor = false;               // diff, apply, copy
  bool unmapped = false;                // survey
  bool interactive = false;             // apply
};

// A count written in decimal digits that fits std::size_t; nullopt for
// anything else (a sign, a blank, no digits, too many).
std::optional<std::size_t> parse_count(std::string_view text) {
  // from_chars reads plain decimal only. "7" gives 7; "-1" and " 7" fail with invalid_argument;
  // "7x" stops before 'x', so stop != end; a count past SIZE_MAX fails with result_out_of_range.
  std::size_t n = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, n);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return n;
}

// A check that refuses the empty value, told why.
std::function<std::string(const std::string&)> not_empty(std::string why) {
  // A CLI11 check returns the empty string to accept a value, or the message to refuse it. `why`
  // is captured by value because the check outlives this call.
  return [why](const std::string& value) { return value.empty() ? why : std::string(); };
}

// --color: auto colours a terminal's diff unless NO_COLOR holds a value.
bool diff_in_color(const std::string& when, std::FILE* out) {
  // "always" gives true and "never" gives false; --color is limited to these and "auto" by
  // IsMember. On auto, an empty NO_COLOR counts as unset, and colour also needs `out` to be a
  // terminal.
  if (when != "auto") return when == "always";
  const char* no_color = std::getenv("NO_COLOR");
  return (no_color == nullptr || *no_color == '\0') && ::isatty(::fileno(out)) == 1;
}

// Error logging is turned off, so a pattern that does not compile yields only the text of error(),
// which the --pattern check returns.
re2::RE2::Options quiet_re2() {
  re2::RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// --only and --skip, on the commands that convert.
void add_entry_choice(CLI::App& command, Options& o) {
  command.add_flag("--as-zaptor", o.as_zaptor,
                   "rewrite every call as zaptor does: in comments, strings and declarations too, with any "
                   "count of arguments, and no call left told");
  // One word each time (repeatable): the words after it are paths.
  command.add_option("--only", o.only, "convert only the calls of these entries")
      ->type_name("NAME,...")
      ->delimiter(',')
      ->allow_extra_args(false);
  // Takes the same form as --only. A name given to both is left alone, since --skip wins in
  // choose_entries.
  command.add_option("--skip", o.skip, "leave the calls of these entries as they are")
      ->type_name("NAME,...")
      ->delimiter(',')
      ->allow_extra_args(false);
}

// Each call adds these options to one subcommand, but all of them write the same Options fields.
void add_common(CLI::App& command, Options& o) {
  // At least one path is required, and every remaining positional word becomes a path.
  command.add_option("PATH", o.paths, "files and folders to work on")->required();
  // When -t is not given, the name stays empty; settle then looks for the default table.
  command.add_option("-t,--table", o.table, "a compiled zaptor.bin or a text table (default: zaptor.bin, else zaptor.txt)")
      ->check(not_empty("an empty name names no file"));
  command.add_option("--include", o.include, "take only the files that match GLOB (repeatable)")->type_name("GLOB");
  command.add_option("--exclude", o.exclude, "leave out files and folders (GLOB/: folders only) that match GLOB (repeatable)")
      ->type_name("GLOB");
  command.add_flag("--follow", o.follow, "follow symbolic links met in folders");
  command.add_flag("--no-ignore", o.no_ignore, "also walk hidden folders and the files git ignores");
  // The range refuses 0 and anything above 1024 before the run starts.
  command.add_option("-j,--jobs", o.jobs, "files converted at once (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u));
  command.add_flag("-q,--quiet", o.quiet, "no summary and no progress line");
  command.add_flag("--json", o.json, "one JSON document on the standard output instead of the text");
  // --json=FILE arrives under this name (see with_empty_values_apart).
  command.add_option("--json-to", o.json_file, "")->group("")->check(not_empty("--json=FILE: an empty name names no file"));
}

// An option word "--name=" gives the option the empty value; CLI11 would take
// the next word for its value instead, so it becomes "--name" and "".
// "--json" is a flag unless a value follows its "=": "--json=FILE" becomes
// "--json-to" and FILE, so that "--json PATH" never takes a path for FILE.
std::vector<std::string> with_empty_values_apart(int argc, char** argv) {
  // Rewrites the words before CLI11 sees them; argv[0], the program name, is copied unchanged.
  std::vector<std::string> words;
  bool options_ended = false;
  for (int i = 0; i < argc; ++i) {
    const std::string word = argv[i];
    // "--json=out.json" becomes "--json-to" and "out.json". "--json=" becomes "--json-to" and "",
    // which the not_empty check then refuses.
    if (i > 0 && !options_ended && word.rfind("--json=", 0) == 0) {
      words.emplace_back("--json-to");
      words.push_back(word.substr(7));
      continue;
    }
    // Example: "--backup=" becomes "--backup" and "", which --backup's own check refuses with its
    // message. "--a=b" is left whole because '=' is not its last character, and "--=" is too short
    // to match.
    const bool empty_value = i > 0 && !options_ended && word.size() > 3 && word.compare(0, 2, "--") == 0 &&
                             word.find('=') == word.size() - 1;
    // After "--", every word passes through untouched; "--" itself is kept for CLI11.
    options_ended = options_ended || word == "--";
    if (!empty_value) {
      words.push_back(word);
      continue;
    }
    words.push_back(word.substr(0, word.size() - 1));
    words.emplace_back();
  }
  return words;
}

// The standard error, with a progress line that other lines clear first.
class Console {
 public:
  // The progress line is shown only when not quiet and when the standard error is a terminal.
  Console(const ProgramIo& io, bool quiet) : io_(io), show_progress_(!quiet && ::isatty(::fileno(io.err)) == 1) {}
  void out(std::string_view text) {
    // Empty text returns early, so a file with nothing to write does not erase the progress line.
    if (text.empty()) return;
    clear_progress();
    std::fwrite(text.data(), 1, text.size(), io_.out);
  }
  void err(const std::string& line) {
    clear_progress();
    std::fprintf(io_.err, "%s\n", line.c_str());
  }
  void progress(std::size_t done, std::size_t count) {
    if (!show_progress_) return;
    const auto now = std::chrono::steady_clock::now();
    // Nothing is shown in the first second. After that, the line is redrawn at most every 100 ms;
    // last_ starts at the clock's epoch, so the first check after one second passes.
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    // Flushes the standard output first so its text lands before the progress line when both
    // streams share a terminal.
    std::fflush(io_.out);
    std::fprintf(io_.err, "\rzaptor-tree: %zu/%zu files", done, count);
    std::fflush(io_.err);
    shown_ = true;
  }
  void clear_progress() {
    if (!shown_) return;
    // A carriage return followed by erase-to-end-of-line wipes the progress line in place.
    std::fputs("\r\033[K", io_.err);
    shown_ = false;
  }
  // fflush plus ferror also catches a write that failed earlier, such as one into a closed pipe.
  bool flush_out() { return std::fflush(io_.out) == 0 && std::ferror(io_.out) == 0; }

 private:
  ProgramIo io_;
  bool show_progress_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_{};
};

class TreeRun {
 public:
  // o_ is a reference, so the Options must outlive the run. parse_and_run keeps both in its own
  // frame.
  TreeRun(Command command, const Options& o, const ProgramIo& io) : command_(command), o_(o), io_(io), console_(io, o.quiet) {}
  int run();

 private:
  int settle();
  int choose_entries(TreeTable& table);
  int mapped_messages();
  void deliver(FileResult& r);
  int finish();
  void fail(const std::string& message) { console_.err("zaptor-tree: " + message); }
  nlohmann::json document() const;
  bool write_json_file(const std::string& text);

  Command command_;
  const Options& o_;
  ProgramIo io_;
  Console console_;
  JobSettings settings_;
  // Owns the RE2 that settings_.pattern points to, keeping it alive for the whole run.
  std::unique_ptr<re2::RE2> pattern_;
  // Empty until run has built the totals from settings_, which only happens once settle has
  // succeeded.
  std::optional<RunTotals> totals_;
  nlohmann::json calls_ = nlohmann::json::array();
  nlohmann::json files_ = nlohmann::json::array();  // diff, apply, copy: the files changed
};

// Narrows the table to the entries --only names, less those --skip names;
// a name no entry has is a wrong command line.
// survey --unmapped: the messages that the table's conditional entries map,
// which the totals leave out.
int TreeRun::mapped_messages() {
  // Loads the -t table separately, because settings_.table holds the survey table and not this
  // one.
  const TreeTable table = load_tree_table(o_.table);
  if (!table.table) {
    fail(table.error + "; nothing surveyed");
    return kExitFailure;
  }
  const std::vector<_apitype>& entries = table.table->apilist();
  // conditions is indexed like apilist, so the loop stops at the shorter of the two.
  for (std::size_t i = 0; i < table.conditions.size() && i < entries.size(); ++i) {
    if (!table.conditions[i]) continue;
    for (std::size_t f = 0; f < settings_.functions.size(); ++f) {
      const SurveyFunction& function = settings_.functions[f];
      if (entries[i].pchName == function.name &&
          table.conditions[i]->argument == static_cast<std::size_t>(function.parameter) + 1) {
        settings_.mapped.emplace(static_cast<int>(f), table.conditions[i]->text);
      }
    }
  }
  return kExitOk;
}

// With neither --only nor --skip given, the loaded table is kept as it is.
int TreeRun::choose_entries(TreeTable& tree_table) {
  if (o_.only.empty() && o_.skip.empty()) return kExitOk;
  const std::shared_ptr<const Table>& table = tree_table.table;
  const std::vector<_apitype>& all = table->apilist();
  // Only the first entries_in_use() entries count; a name that appears only past them is treated
  // as absent.
  const auto end = all.begin() + static_cast<std::ptrdiff_t>(table->entries_in_use());
  // Every --only name, then every --skip name, is checked before anything is narrowed, so one bad
  // name ends the run before any file is touched.
  for (const auto& [option, names] : {std::pair{"--only", &o_.only}, std::pair{"--skip", &o_.skip}}) {
    for (const std::string& name : *names) {
      if (std::none_of(all.begin(), end, [&](const _apitype& e) { return e.pchName == name; })) {
        fail(std::string(option) + ": the table has no entry " + name + "; no file touched");
        return kExitUsage;
      }
    }
  }
  // An entry without a name is never named, so --only drops it and --skip keeps it.
  const auto named = [](const std::vector<std::string>& names, const _apitype& e) {
    return e.pchName && std::find(names.begin(), names.end(), *e.pchName) != names.end();
  };
  std::vector<_apitype> chosen;
  std::vector<std::optional<Condition>> conditions;
  for (auto e = all.begin(); e != end; ++e) {
    // Example: with --only A,B and --skip B, only A's entries remain.
    if ((o_.only.empty() || named(o_.only, *e)) && !named(o_.skip, *e)) {
      chosen.push_back(*e);
      const auto i = static_cast<std::size_t>(e - all.begin());
      // Conditions stay index-aligned with the chosen entries. When the table has no conditions,
      // the list stays empty.
      if (!tree_table.conditions.empty()) conditions.push_back(tree_table.conditions[i]);
    }
  }
  // The table is rebuilt from the chosen entries with the syntax of the table it came from.
  tree_table.table = make_table(std::move(chosen), table->syntax());
  tree_table.conditions = std::move(conditions);
  return kExitOk;
}

// The table and the settings every file shares; a status other than
// kExitOk, with a message, when the run cannot start.
int TreeRun::settle() {
  settings_.command = command_;
  settings_.context = o_.context;
  settings_.backup_suffix = o_.backup;
  settings_.copy_to = o_.to;
  settings_.as_zaptor = o_.as_zaptor;
  settings_.interrupted = &g_interrupted;
  // The patch text is produced only when neither --stat nor the JSON on the standard output takes
  // its place.
  settings_.patch = !o_.stat && !o_.json_out();
  settings_.stat = o_.stat;
  settings_.color = diff_in_color(o_.color, io_.out);
  const bool totals = o_.totals || o_.unmapped;
  // The totals are chosen when --totals or --unmapped is given. Nothing is listed when JSON goes
  // to the standard output, and one line per call is listed otherwise.
  settings_.survey_list = totals ? SurveyList::totals : o_.json_out() ? SurveyList::none : SurveyList::lines;
  settings_.survey_calls = o_.json_wanted() && !totals;
  if (command_ == Command::survey) {
    std::string error;  // none: the command line checked the list
    // The error is dropped because the --functions check has already parsed this same list and
    // refused a bad one.
    settings_.functions = o_.functions_given ? parse_functions(o_.functions, error) : message_functions();
    settings_.table = survey_table(settings_.functions);
    return o_.unmapped ? mapped_messages() : kExitOk;
  }
  // left needs no table: without one, every call of a name it looks for is left.
  TreeTable table;
  // left run with no -t and no default table gets an empty table, so nothing counts as rewritten.
  if (command_ == Command::left && o_.table.empty() && default_table().empty()) {
    table.table = make_table({});
  } else {
    table = load_tree_table(o_.table, o_.as_zaptor ? Syntax::zaptor : Syntax::c);
  }
  if (!table.table) {
    fail(table.error + "; no file touched");
    return kExitFailure;
  }
  if (const int status = choose_entries(table); status != kExitOk) return status;
  settings_.table = table.table;
  // The conditions are moved out only after the table has finished using them in choose_entries.
  settings_.entry_choice = EntryChoice(*table.table, std::move(table.conditions));
  if (command_ == Command::left) {
    pattern_ = std::make_unique<re2::RE2>(o_.pattern, quiet_re2());
    settings_.pattern = pattern_.get();  // the command line checked that it compiles
    settings_.skeleton = o_.skeleton;
  }
  return kExitOk;
}

void TreeRun::deliver(FileResult& r) {
  // Every result is counted, failed ones included, before its messages are printed.
  totals_->add(r);
  for (const std::string& m : r.messages) console_.err(m);
  if (!o_.quiet) {
    for (const std::string& m : r.notes) console_.err(m);
  }
  r.write_out([this](std::string_view text) { console_.out(text); });
  for (const SurveyCall& call : r.calls) calls_.push_back(json_call(settings_, r.path, call));
  const bool converts = command_ == Command::diff || command_ == Command::apply || command_ == Command::copy;
  // Only files that changed and did not fail are listed in the JSON.
  if (converts && o_.json_wanted() && r.changed && !r.failed) files_.push_back(json_file(settings_, r));
}

int TreeRun::run() {
  if (const int status = settle(); status != kExitOk) return status;
  WalkOptions walk;
  walk.include = o_.include;
  walk.exclude = o_.exclude;
  walk.follow = o_.follow;
  walk.no_ignore = o_.no_ignore;
  for (const std::string& warning : glob_warnings(walk)) console_.err("zaptor-tree: warning: " + warning);
  // The copies' folder is skipped by the walk, so a destination inside a source path is never
  // taken as a source.
  if (command_ == Command::copy) walk.skip.push_back(o_.to);
  const WalkResult walked = walk_paths(o_.paths, walk);
  for (const std::string& note : walked.notes) console_.err(note);
  for (const std::string& error : walked.errors) console_.err(error);
  if (command_ == Command::copy) {
    // Clashes are checked before anything is written, and any single clash ends the run with
    // nothing written.
    const std::vector<std::string> clashes = copy_clashes(o_.to, o_.paths, walked.files);
    for (const std::string& clash : clashes) fail(clash + "; nothing written");
    if (!clashes.empty()) return kExitFailure;
  }
  totals_.emplace(settings_);
  totals_->add_walk_errors(walked.errors.size());

  int status = kExitOk;
  {
    // Handlers are caught only around the file loop and finish, so a SIGPIPE while printing the
    // results still stops the run without killing it mid-write.
    const CaughtSignals signals;
    RunnerOptions runner;
    runner.jobs = o_.jobs;
    runner.stop = &g_interrupted;
    // Reports a shortfall of threads. Zero started means the runner takes the files one at a time.
    runner.fewer_threads = [&](unsigned started, const std::string& why) {
      console_.err("zaptor-tree: note: " + std::to_string(started) + " of " + std::to_string(o_.jobs) +
                   " threads started (" + why + "); " +
                   (started == 0 ? "the files are converted one at a time" : "the run goes on with them"));
    };
    const std::size_t count = walked.files.size();
    if (o_.interactive) {
      // One file at a time, in the order of the walk, on this thread.
      Keys keys(STDIN_FILENO);
      const Interaction interaction{io_.out, &keys, diff_in_color("auto", io_.out), o_.context};
      apply_interactively(walked.files, settings_, interaction, [&](FileResult& r) { deliver(r); });
    } else {
      run_in_order(
          count, runner, [&](std::size_t i) { return run_file(walked.files[i], settings_); },
          [&](std::size_t i, FileResult& r) {
            deliver(r);
            // Reports progress as i + 1 of count files.
            console_.progress(i + 1, count);
          });
    }
    // The progress line is cleared before finish prints its results or summary.
    console_.clear_progress();
    status = finish();
  }
  // Runs after the old handlers are back. When a signal was caught, the process dies of it and the
  // status is never returned.
  die_of_caught_signal();
  return status;
}

nlohmann::json TreeRun::document() const {
  nlohmann::json result = {{"command", command_name(command_)}};
  const bool totals = o_.totals || o_.unmapped;
  // A survey with --totals or --unmapped carries "totals"; otherwise it carries "calls".
  if (command_ == Command::survey) result[totals ? "totals" : "calls"] = totals ? totals_->json_totals() : calls_;
  if (command_ == Command::left) {
    result["left"] = totals_->json_left();
    result["uses"] = totals_->json_uses();
  }
  // diff, apply and copy carry "files", the list that deliver filled.
  if (command_ != Command::survey && command_ != Command::left) result["files"] = files_;
  result["summary"] = totals_->json();
  return result;
}

// Writes --json=FILE whole, as zaptor writes its destination: a new file of
// our own takes the name once complete (a FIFO or a device named is written
// to directly); false, with a message, when it cannot.
bool TreeRun::write_json_file(const std::string& text) {
  // errno is reset so that a stale value is never reported. When the failing step set none, the
  // message falls back to EIO.
  ReplacingFile file(/*guard_signals=*/false);
  errno = 0;
  // The && chain commits only after the whole text is written, so a failed write never takes the
  // name.
  const bool written = file.open(o_.json_file) &&
                       std::fwrite(text.data(), 1, text.size(), file.stream()) == text.size() && file.commit();
  if (!written) {
    fail("cannot write " + o_.json_file + ": " + std::generic_category().message(errno != 0 ? errno : EIO));
  }
  return written;
}

int TreeRun::finish() {
  // JSON and text never share a stream: the document takes the standard
  // output's place, or goes to its own file.
  if (o_.json_out()) {
    console_.out(dump_json(document()));
  } else if (command_ == Command::survey && (o_.totals || o_.unmapped)) {
    console_.out(totals_->totals_text());
  } else if (command_ == Command::left) {
    console_.out(o_.skeleton ? totals_->skeleton() : totals_->left_text(o_.where));
  } else if (o_.stat) {
    console_.out(totals_->stat_text());
  }
  if (!o_.quiet && !o_.json_out()) {
    std::string summary = totals_->text();
    // err appends its own newline, so the summary's last character is dropped first.
    summary.pop_back();
    console_.err(summary);
  }
  // With --check, any changed file makes the status a failure, even when no file failed.
  int status = totals_->failed() > 0 || (o_.check && totals_->changed() > 0) ? kExitFailure : kExitOk;
  // The JSON file is written even when the status is already a failure; failing to write it also
  // fails the run.
  if (!o_.json_file.empty() && !write_json_file(dump_json(document()))) status = kExitFailure;
  // This last flush catches output errors that only show up at flush time.
  if (!console_.flush_out()) {
    fail("cannot write the standard output");
    status = kExitFailure;
  }
  return status;
}

int parse_and_run(int argc, char** argv, const ProgramIo& io) {
  CLI::App app{"zaptor-tree: convert, preview and survey a whole code base with a zaptor table", "zaptor-tree"};
  app.set_version_flag("--version", "zaptor-tree " + std::string(kVersion));
  // Exactly one subcommand is required, which is why the command can be picked by elimination
  // below.
  app.require_subcommand(1);
  Options o;
  CLI::App* diff = app.add_subcommand("diff", "print a unified diff of every file that would change; change nothing");
  add_common(*diff, o);
  diff->add_option_function<std::string>(
          "-U,--unified",
          [&o](const std::string& n) {
            const std::optional<std::size_t> context = parse_count(n);
            if (!context) {
              throw CLI::ValidationError("--unified", "N counts lines of context, from 0 to " +
                                                          std::to_string(SIZE_MAX) + ", not \"" + n + "\"");
            }
            o.context = *context;
          },
          "lines of context (default 3)")
      ->type_name("N");
  diff->add_flag("--check", o.check, "exit 1 when any file would change");
  diff->add_flag("--stat", o.stat, "print the calls and files each entry changes instead of the patch");
  diff->add_option("--color", o.color, "the patch in colour: auto (on a terminal, unless NO_COLOR is set), always, never")
      ->type_name("WHEN")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  add_entry_choice(*diff, o);
  CLI::App* apply = app.add_subcommand("apply", "convert the files in place");
  add_common(*apply, o);
  apply->add_flag("-i,--interactive", o.interactive,
                  "show each call as a diff and ask: y, n, a (all of its entry), d (none of it), q, ?")
      ->excludes(apply->get_option("--json"));
  apply->add_option("--backup", o.backup, "keep each original beside it, its name followed by SUFFIX")
      ->type_name("SUFFIX")
      ->check(not_empty("an empty suffix would name the file itself"));
  add_entry_choice(*apply, o);
  CLI::App* copy = app.add_subcommand("copy", "write converted copies under DIR, at the same relative paths");
  add_common(*copy, o);
  copy->add_option("--to", o.to, "the folder of the copies")
      ->required()
      ->type_name("DIR")
      ->check(not_empty("an empty name names no folder"));
  add_entry_choice(*copy, o);
  CLI::App* survey = app.add_subcommand("survey", "list the message of every WinSendMsg, WinPostMsg, WinSendDlgItemMsg call");
  add_common(*survey, o);
  survey->add_flag("--totals", o.totals, "the count of each message, most frequent first");
  survey->add_flag("--unmapped", o.unmapped,
                   "the totals of the messages no conditional entry of the table (-t) maps: the work left");
  survey->add_option("--functions", o.functions, "survey these functions instead, N the parameter listed")
      ->type_name("NAME:N,...")
      ->check([](const std::string& list) {
        std::string error;
        parse_functions(list, error);
        return error;
      });
  CLI::App* left = app.add_subcommand("left", "list the calls of the old API that the table does not rewrite");
  add_common(*left, o);
  left->add_option("--pattern", o.pattern, "names of the old API (default: " + std::string(kOldApiPattern) + ")")
      ->type_name("REGEX")
      ->check([](const std::string& pattern) {
        const re2::RE2 compiled(pattern, quiet_re2());
        return compiled.ok() ? std::string() : "not a regular expression: " + compiled.error();
      });
  CLI::Option* where = left->add_flag("--where", o.where, "also FILE:LINE of each call, on a line of its own");
  // --skeleton cannot be combined with --where or with --json.
  left->add_flag("--skeleton", o.skeleton, "a text table of draft entries for the names left instead of the list")
      ->excludes(where)
      ->excludes(left->get_option("--json"));

  // word_pointers point into the strings held by words, so words must stay alive and unchanged
  // through parse.
  std::vector<std::string> words = with_empty_values_apart(argc, argv);
  std::vector<char*> word_pointers;
  for (std::string& word : words) word_pointers.push_back(word.data());
  std::ostringstream out, err;
  try {
    app.parse(static_cast<int>(word_pointers.size()), word_pointers.data());
  } catch (const CLI::ParseError& e) {
    // app.exit writes the help, the version or the error to the string streams. Code 0 means
    // --help or --version, whose output to io.out is flushed and checked.
    const int code = app.exit(e, out, err);
    const std::string o_text = out.str(), e_text = err.str();
    std::fwrite(o_text.data(), 1, o_text.size(), io.out);
    std::fwrite(e_text.data(), 1, e_text.size(), io.err);
    if (code == 0) return std::fflush(io.out) == 0 && std::ferror(io.out) == 0 ? kExitOk : kExitFailure;
    return kExitUsage;
  }
  // Since exactly one subcommand parsed, left is the one that remains when none of the others did.
  const Command command = diff->parsed()     ? Command::diff
                          : apply->parsed()  ? Command::apply
                          : copy->parsed()   ? Command::copy
                          : survey->parsed() ? Command::survey
                                             : Command::left;
  o.functions_given = survey->count("--functions") > 0;
  if (command == Command::copy) {
    // The copy folder is checked against the paths before any table is loaded.
    if (const std::string error = copy_folder_error(o.to, o.paths); !error.empty()) {
      std::fprintf(io.err, "zaptor-tree: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  TreeRun run(command, o, io);
  return run.run();
}

}  // namespace

int tree_main(int argc, char** argv, const ProgramIo& io) {
  const Diagnostics diagnostics("zaptor-tree", io.err);
  // The whole parse and run goes through run_reporting_failures with diagnostics that write to
  // io.err.
  return run_reporting_failures(diagnostics, [&] { return parse_and_run(argc, argv, io); });
}

}  // namespace zaptor
