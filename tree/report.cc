// Adds up what the files of a run did, and tells it as text or JSON.
#include "tree/report.h"

#include <algorithm>

namespace zaptor {

namespace {

// For example, 1 gives "1 file" and 0 or 3 give "0 files" and "3 files".
std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A count right-aligned in seven columns, as `uniq -c` shows it, and a blank.
std::string counted(std::uint64_t n) {
  const std::string count = std::to_string(n);
  // For example, 42 becomes five blanks, "42" and a blank; a count of eight digits or more gets no
  // padding at all.
  return std::string(count.size() < 7 ? 7 - count.size() : 0, ' ') + count + " ";
}

}  // namespace

// The entry's name, empty when it has none, followed by its condition when it has one, as in "name
// [2 = text]".
std::string entry_label(const JobSettings& settings, std::size_t entry) {
  std::string label = settings.table->apilist()[entry].pchName.value_or("");
  const auto& conditions = settings.entry_choice.conditions();
  if (entry < conditions.size() && conditions[entry]) {
    label += " [" + std::to_string(conditions[entry]->argument) + " = " + conditions[entry]->text + "]";
  }
  return label;
}

// Called once per file result. Per-entry vectors, here and in the result, are indexed by the
// entry's position in the table.
void RunTotals::add(const FileResult& r) {
  ++files_;
  if (r.failed) ++failed_;
  // A failed file never counts as changed, so files_ minus failed_ minus changed_ gives the
  // unchanged files.
  if (!r.failed && r.changed) ++changed_;
  if (r.split_links) ++split_links_;
  // Rewrites count where they reached a file or the diff: not in a file that
  // failed, nor in one whose conversion came out as it was.
  if (!r.failed && r.changed) {
    for (std::size_t i = 0; i < r.rewritten.size(); ++i) rewritten_[i] += r.rewritten[i];
    for (std::size_t i = 0; i < entry_files_.size(); ++i) {
      if (r.rewritten[i] != 0) entry_files_[i].emplace_back(r.path, r.rewritten[i]);
    }
  }
  // These totals take in every file, failed or not, changed or not.
  for (const auto& [why, count] : r.left_calls) left_calls_[why] += count;
  reports_ += r.reports;
  open_calls_ += r.open_calls;
  calls_ += r.surveyed;
  for (const auto& [message, count] : r.message_counts) messages_[message] += count;
  add_left(left_, r.path, r.left);
  add_left(uses_, r.path, r.uses);
  // Names declared in any file walked are later left out of the lists of names left.
  declared_.insert(r.declared.begin(), r.declared.end());
  for (const CallArguments& call : r.arguments) {
    ArgumentCountSeen& seen = arguments_[call.name][call.count];
    // Only the first call seen with a given name and argument count records its place, as
    // "path:line".
    if (seen.calls++ == 0) seen.where = r.path + ":" + std::to_string(call.line);
  }
}

std::string RunTotals::text() const {
  const std::string p = "zaptor-tree: ";
  std::string out = p + plural(files_, "file", "files") + " walked";
  // Survey and left print a single summary line and nothing more.
  switch (settings_.command) {
    case Command::survey:
      out += ", " + std::to_string(failed()) + " failed; " + plural(calls_, "call", "calls") + " surveyed\n";
      return out;
    case Command::left:
      out += ", " + std::to_string(failed()) + " failed; " + plural(left_sorted().size(), "name", "names") + " left\n";
      return out;
    default:
      break;
  }
  const std::size_t unchanged = files_ - failed_ - changed_;
  // Diff reports what apply would change, so its wording is conditional.
  out += ": " + std::to_string(changed_) + (settings_.command == Command::diff ? " would change, " : " changed, ") +
         std::to_string(unchanged) + " unchanged, " + std::to_string(failed()) + " failed\n";
  std::string calls;
  for (std::size_t i = 0; i < rewritten_.size(); ++i) {
    if (rewritten_[i] == 0) continue;
    calls += (calls.empty() ? "" : ", ") + std::to_string(rewritten_[i]) + " " +
             entry_label(settings_, i);
  }
  out += p + "calls rewritten: " + (calls.empty() ? "none" : calls) + "\n";
  // Under as_zaptor, invalid characters and unclosed calls are told in place of the reasons calls
  // were left and the unused entries.
  if (settings_.as_zaptor) {
    out += p + plural(reports_, "invalid character", "invalid characters") + ", " +
           plural(open_calls_, "call", "calls") + " never closed\n";
  } else {
    std::string left;
    for (const auto& [why, count] : left_calls_) {
      left += (left.empty() ? "" : ", ") + std::to_string(count) + " " + std::string(reason_key(why));
    }
    // Calls never closed are shown after the reasons, and only when there are any.
    if (open_calls_ > 0) left += (left.empty() ? "" : ", ") + std::to_string(open_calls_) + " never closed";
    out += p + "left as written: " + (left.empty() ? "none" : left) + "\n";
    std::string names;
    for (const std::string& name : unused()) names += (names.empty() ? "" : ", ") + name;
    if (!names.empty()) out += p + "entries that rewrote nothing: " + names + "\n";
  }
  if (split_links_ > 0) {
    out += p + plural(split_links_, "name", "names") +
           " of files with hard links now each have a converted file of their own; the other names are as they were\n";
  }
  return out;
}

// Follows text(): the same counts, with survey and left cut short the same way.
nlohmann::json RunTotals::json() const {
  nlohmann::json summary = {{"files", files_}, {"failed", failed()}};
  if (settings_.command == Command::survey) {
    summary["calls"] = calls_;
    return summary;
  }
  if (settings_.command == Command::left) {
    summary["names"] = left_sorted().size();
    return summary;
  }
  summary["changed"] = changed_;
  summary["unchanged"] = files_ - failed_ - changed_;
  nlohmann::json rewritten = nlohmann::json::object();
  for (std::size_t i = 0; i < rewritten_.size(); ++i) {
    // Only the first of entries with one name ever rewrites.
    if (rewritten_[i] != 0) rewritten[entry_label(settings_, i)] = rewritten_[i];
  }
  summary["rewritten"] = rewritten;
  if (!settings_.as_zaptor) {
    nlohmann::json left = nlohmann::json::object();
    for (const auto& [why, count] : left_calls_) left[std::string(reason_key(why))] = count;
    summary["left"] = left;
    summary["unused"] = unused();
  }
  summary["reports"] = reports_;
  summary["open_calls"] = open_calls_;
  // Split links appear only for apply, which alone writes files.
  if (settings_.command == Command::apply) summary["split_links"] = split_links_;
  return summary;
}

// An entry is listed when it rewrote nothing, has a name, and either carries a condition or is the
// entry the table's index gives for its name.
std::vector<std::string> RunTotals::unused() const {
  std::vector<std::string> names;
  const std::vector<_apitype>& entries = settings_.table->apilist();
  for (std::size_t i = 0; i < rewritten_.size(); ++i) {
    // Of entries with one name, only the first ever rewrites, but for those with conditions.
    const auto& conditions = settings_.entry_choice.conditions();
    const bool conditional = i < conditions.size() && conditions[i].has_value();
    if (rewritten_[i] != 0 || !entries[i].pchName ||
        (!conditional && settings_.table->index().find(*entries[i].pchName) != static_cast<int>(i))) {
      continue;
    }
    names.push_back(entry_label(settings_, i));
  }
  return names;
}

// Message keys found in settings_.mapped are left out.
std::vector<RunTotals::MessageCount> RunTotals::totals() const {
  std::vector<MessageCount> sorted;
  for (const auto& [key, count] : messages_) {
    if (settings_.mapped.count(key) == 0) sorted.push_back({key.first, key.second, count});
  }
  // Ties by message, so that one message's functions stand together.
  std::stable_sort(sorted.begin(), sorted.end(), [](const MessageCount& a, const MessageCount& b) {
    // Highest count first; equal counts sort by message, then by function.
    return a.count != b.count ? a.count > b.count : a.message != b.message ? a.message < b.message : a.function < b.function;
  });
  return sorted;
}

std::string RunTotals::totals_text() const {
  std::string out;
  for (const MessageCount& m : totals()) {
    // One line per message, as uniq -c prints it: count, function label, message.
    out += counted(m.count) + settings_.functions[static_cast<std::size_t>(m.function)].label + " " + m.message + "\n";
  }
  return out;
}

nlohmann::json RunTotals::json_totals() const {
  nlohmann::json list = nlohmann::json::array();
  for (const MessageCount& m : totals()) {
    const SurveyFunction& f = settings_.functions[static_cast<std::size_t>(m.function)];
    list.push_back({{"function", f.name}, {"label", f.label}, {"message", m.message}, {"count", m.count}});
  }
  return list;
}

// Each name gets this file appended to its list of files, with its occurrence lines.
void RunTotals::add_left(std::map<std::string, Left>& to, const std::string& path,
                         const std::unordered_map<std::string, std::vector<std::uint64_t>>& names) {
  std::vector<std::pair<std::string, std::vector<std::uint64_t>>> sorted(names.begin(), names.end());
  // Copying into a vector and sorting visits this file's names in name order.
  std::sort(sorted.begin(), sorted.end());
  for (auto& [name, lines] : sorted) {
    Left& left = to[name];
    // The count is read before the lines are moved out below.
    left.count += lines.size();
    left.files.push_back({path, std::move(lines)});
  }
}

std::vector<std::pair<std::string, const RunTotals::Left*>> RunTotals::left_sorted(
    const std::map<std::string, Left>& names) const {
  std::vector<std::pair<std::string, const Left*>> sorted;
  for (const auto& [name, left] : names) {
    // Names declared in any walked file are dropped.
    if (declared_.count(name) == 0) sorted.emplace_back(name, &left);
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    // Names with the most occurrences come first; ties go by name.
    return a.second->count != b.second->count ? a.second->count > b.second->count : a.first < b.first;
  });
  return sorted;
}

std::string RunTotals::left_lines(const std::vector<std::pair<std::string, const Left*>>& sorted, const char* note,
                                  bool where) {
  std::string out;
  for (const auto& [name, left] : sorted) {
    // A summary line such as "      3 foo a.c (2), b.c (1)"; with `where`, one indented
    // "path:line" follows for each occurrence.
    out += counted(left->count) + name + note + " ";
    for (std::size_t i = 0; i < left->files.size(); ++i) {
      out += (i == 0 ? "" : ", ") + left->files[i].path + " (" + std::to_string(left->files[i].lines.size()) + ")";
    }
    out += "\n";
    if (!where) continue;
    for (const Left::InFile& file : left->files) {
      for (const std::uint64_t line : file.lines) out += std::string(8, ' ') + file.path + ":" + std::to_string(line) + "\n";
    }
  }
  return out;
}

std::string RunTotals::left_text(bool where) const {
  // Names with calls first, then names seen without a call, marked " (no call)".
  return left_lines(left_sorted(left_), "", where) + left_lines(left_sorted(uses_), " (no call)", where);
}

nlohmann::json RunTotals::json_left(const std::vector<std::pair<std::string, const Left*>>& sorted) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [name, left] : sorted) {
    nlohmann::json files = nlohmann::json::array();
    for (const Left::InFile& file : left->files) {
      files.push_back({{"file", file.path}, {"count", file.lines.size()}, {"lines", file.lines}});
    }
    list.push_back({{"name", name}, {"count", left->count}, {"files", files}});
  }
  return list;
}

nlohmann::json RunTotals::json_left() const { return json_left(left_sorted(left_)); }
nlohmann::json RunTotals::json_uses() const { return json_left(left_sorted(uses_)); }

std::string RunTotals::skeleton() const {
  std::vector<NameArguments> names;
  for (const auto& [name, left] : left_sorted()) {
    const auto counted = arguments_.find(name);
    // A name with no recorded call gets an empty map of argument counts.
    names.push_back({name, left->count, counted == arguments_.end() ? std::map<int, ArgumentCountSeen>() : counted->second});
  }
  return skeleton_text(names);
}

std::string RunTotals::stat_text() const {
  std::vector<std::size_t> entries;
  for (std::size_t i = 0; i < entry_files_.size(); ++i) {
    if (rewritten_[i] != 0) entries.push_back(i);
  }
  // Entries that rewrote most come first; the stable sort keeps table order among ties.
  std::stable_sort(entries.begin(), entries.end(), [&](std::size_t a, std::size_t b) { return rewritten_[a] > rewritten_[b]; });
  std::string out;
  for (const std::size_t i : entries) {
    out += counted(rewritten_[i]) + entry_label(settings_, i) + " in " +
           plural(entry_files_[i].size(), "file", "files") + ": ";
    for (std::size_t f = 0; f < entry_files_[i].size(); ++f) {
      // Files appear in the order add() took them, each with that entry's rewrites in it.
      out += (f == 0 ? "" : ", ") + entry_files_[i][f].first + " (" + std::to_string(entry_files_[i][f].second) + ")";
    }
    out += "\n";
  }
  return out;
}

nlohmann::json json_file(const JobSettings& settings, const FileResult& r) {
  nlohmann::json rewritten = nlohmann::json::object();
  for (std::size_t i = 0; i < r.rewritten.size(); ++i) {
    if (r.rewritten[i] != 0) rewritten[entry_label(settings, i)] = r.rewritten[i];
  }
  nlohmann::json file = {{"file", r.path}, {"rewritten", rewritten}};
  // The copy's path is added only when the result names one.
  if (!r.copy_path.empty()) file["copy"] = r.copy_path;
  return file;
}

nlohmann::json json_call(const JobSettings& settings, const std::string& path, const SurveyCall& call) {
  const SurveyFunction& f = settings.functions[static_cast<std::size_t>(call.function)];
  return {{"file", path}, {"line", call.line}, {"function", f.name}, {"label", f.label}, {"message", call.message}};
}

std::string dump_json(const nlohmann::json& document) {
  // Compact output without indentation; non-ASCII is kept as written, and invalid UTF-8 is
  // replaced rather than thrown on. A newline ends each document.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace zaptor
