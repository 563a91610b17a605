// The work on one file of a tree command: read it, convert it, and write,
// diff, copy or survey what came out.
#include "tree/file_job.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "engine/run/engine.h"
#include "tree/call_choice.h"
#include "tree/source_file.h"
#include "tree/unified_diff.h"
#include "zaptor/replacing_file.h"

namespace zaptor {

namespace {

// Printable ASCII (0x20 to 0x7E) is shown quoted as itself, and any other byte as '\xHH' in
// lower-case hex. A negative signed char fails the first test and goes to hex, so byte 0xE9 gives
// '\xe9': high nibble 14 is 'e', low nibble is 9.
std::string shown_byte(char c) {
  if (c >= 0x20 && c < 0x7F) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  return std::string("'\\x") + kHex[byte >> 4] + kHex[byte & 15] + "'";
}

// What a conversion tells, as messages on the file's lines and counts.
class FileEvents : public Events {
 public:
  // `chosen_` is null when the file is converted as zaptor would convert it, or for the left
  // command. Otherwise the conversion reads text that choose_calls produced, and line numbers are
  // mapped back through `file_line` before a file line is told.
  FileEvents(const JobSettings& settings, FileResult& result, const ChosenCalls* chosen)
      : settings_(settings), result_(result), chosen_(chosen) {}

  // `rewritten` is sized to the table's entries in use by run_file, and each entry index counts
  // into it.
  void rewritten(int entry, std::uint64_t /*line*/) override { ++result_.rewritten[static_cast<std::size_t>(entry)]; }
  void invalid_character(char c, int /*times*/, int entry, std::uint64_t line) override {
    // With chosen calls the character is neither told nor counted in `reports`.
    if (chosen_ != nullptr) return;  // what matters of a call is told by the calls left
    ++result_.reports;
    tell(line, "invalid character " + shown_byte(c) + " in a call of " + name(entry));
  }
  // Every open call is counted. Without chosen calls it goes to `messages` at the line as given;
  // with them it goes to `notes`, at the line mapped back to the file.
  void open_call(int entry, std::uint64_t line) override {
    ++result_.open_calls;
    const std::string what = "warning: call of " + name(entry) + " never closed; left as written";
    if (chosen_ == nullptr) return tell(line, what);
    result_.notes.push_back(result_.path + ":" + std::to_string(chosen_->file_line(line)) + ": " + what);
  }
  bool chooses_calls() const override { return chosen_ != nullptr; }
  // These three dereference `chosen_`, so they serve only a conversion for which chooses_calls is
  // true. A name at column kMovedName is taken without asking `chosen_`.
  bool takes_call(int /*entry*/, std::uint64_t line, std::size_t column) const override {
    return column == kMovedName || chosen_->takes(line, column);
  }
  bool leaves_none(std::uint64_t line, std::size_t from, std::size_t to) const override {
    return chosen_->leaves_none(line, from, to);
  }
  int entry_for(int entry, std::uint64_t line, std::size_t column) const override {
    return chosen_->entry_for(entry, line, column);
  }
  // Only survey keeps calls and wants a parameter. Any other command gets -1 from wanted_parameter
  // for every entry.
  bool keeps_calls() const override { return settings_.command == Command::survey; }
  int wanted_parameter(int entry) const override {
    return settings_.command == Command::survey ? settings_.functions[static_cast<std::size_t>(entry)].parameter
                                                : -1;
  }
  // In lines mode the call is written at once as "path:line: label message". It falls through only
  // when `survey_calls` also keeps it; it is then not totals, so it goes to `calls`. Totals mode
  // counts each (entry, message) pair, and none keeps the call only with `survey_calls`.
  void parameter(int entry, std::uint64_t line, std::string_view text) override {
    ++result_.surveyed;
    if (chosen_ != nullptr) line = chosen_->file_line(line);
    if (settings_.survey_list == SurveyList::lines) {
      // Straight onto the output: most runs list every call.
      std::string& out = result_.out;
      out.append(result_.path).append(":").append(std::to_string(line)).append(": ");
      out.append(settings_.functions[static_cast<std::size_t>(entry)].label).append(" ");
      append_message(out, text);
      out.push_back('\n');
      if (!settings_.survey_calls) return;
    }
    std::string message = message_text(text);
    if (settings_.survey_list == SurveyList::totals) {
      ++result_.message_counts[{entry, std::move(message)}];
    } else if (settings_.survey_calls) {
      result_.calls.push_back({line, entry, std::move(message)});
    }
  }

 private:
  // An entry whose pchName holds no value is named by the empty string.
  std::string name(int entry) const {
    return settings_.table->apilist()[static_cast<std::size_t>(entry)].pchName.value_or("");
  }
  void tell(std::uint64_t line, const std::string& what) {
    result_.messages.push_back(result_.path + ":" + std::to_string(line) + ": " + what);
  }

  const JobSettings& settings_;
  FileResult& result_;
  const ChosenCalls* chosen_;
};

// 1 gives "1 argument"; 0 and 2 give "0 arguments" and "2 arguments".
std::string arguments_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " argument" : " arguments"); }

// Why a call is left, as its note tells it.
std::string left_text(const LeftCall& call, const std::string& name, const _apitype& entry) {
  // Take an entry with bAtLeast and cParms 2, and a call with one argument. It reads "warning: F
  // called with 1 argument, its entry takes at least 2". `none` and `not_code` fall through to the
  // bare "note: NAME".
  switch (call.why) {
    case LeftBecause::arguments:
      return "warning: " + name + " called with " + arguments_text(call.arguments) + ", its entry takes " +
             (entry.bAtLeast ? "at least " : "") + std::to_string(entry.cParms);
    case LeftBecause::declaration: return "note: " + name + " declared or defined here, not called";
    case LeftBecause::definition: return "note: " + name + " defined as a macro here, not called";
    case LeftBecause::member: return "note: " + name + " here is a member, not the function of the table";
    case LeftBecause::use: return "note: " + name + " used here without a call";
    case LeftBecause::directive: return "warning: a call of " + name + " holds a preprocessor directive";
    case LeftBecause::value: return "warning: a call of " + name + " whose value is used cannot be deleted";
    case LeftBecause::later_line: return "warning: a call of " + name + " whose \"(\" opens a later line";
    case LeftBecause::parenthesized: return "warning: a call of " + name + " through (" + name + ")";
    case LeftBecause::comment: return "warning: a call of " + name + " with a comment before its \"(\"";
    case LeftBecause::unmapped: return "note: no entry of " + name + " applies to this call";
    case LeftBecause::unbalanced:
      return "warning: a call of " + name + " whose brackets or quotes do not pair";
    case LeftBecause::none:
    case LeftBecause::not_code:
      break;
  }
  return "note: " + name;
}

// Each call left is counted by its reason and noted at its line with "; left as written". The
// calls that choose_calls deleted are then added to the rewritten counts, up to the shorter of the
// two vectors.
void tell_left(FileResult& r, const ChosenCalls& chosen, const Table& table) {
  for (const LeftCall& call : chosen.left) {
    const _apitype& entry = table.apilist()[static_cast<std::size_t>(call.entry)];
    ++r.left_calls[call.why];
    r.notes.push_back(r.path + ":" + std::to_string(call.line) + ": " +
                      left_text(call, entry.pchName.value_or(""), entry) + "; left as written");
  }
  for (std::size_t i = 0; i < r.rewritten.size() && i < chosen.deleted.size(); ++i) r.rewritten[i] += chosen.deleted[i];
}

// Marks the file failed and queues "path: error: why" for the standard error.
void fail(FileResult& r, const std::string& why) {
  r.failed = true;
  r.messages.push_back(r.path + ": error: " + why);
}

bool interrupted(const JobSettings& settings) {
  return settings.interrupted != nullptr && settings.interrupted->load();
}

// The system's text for an errno value.
std::string error_text(int error) { return std::generic_category().message(error); }

// Why a write failed: the run's interruption, or the system's error.
void fail_writing(FileResult& r, const std::string& what, const JobSettings& settings, int error) {
  // An interrupted run reports kInterrupted whatever the error was. An error of 0 is shown as EIO,
  // so a failure never reads as success.
  if (interrupted(settings)) {
    fail(r, std::string(kInterrupted));
  } else {
    fail(r, "cannot write " + what + ": " + error_text(error != 0 ? error : EIO));
  }
}

// Fills a new temporary file of ours in `folder`, to be renamed to `name`.
bool fill(FileResult& r, TemporaryFile& file, const Folder& folder, const std::string& name, std::string_view bytes,
          const JobSettings& settings, const std::string& shown) {
  // Cleared first, so that a failure which sets no errno passes 0 on, and that is then shown as
  // EIO.
  errno = 0;
  if (!file.create(folder, name) || !write_all(file.fd(), bytes, settings.interrupted)) {
    fail_writing(r, shown, settings, errno);
    return false;
  }
  return true;
}

// Makes the original itself the backup, as another name of the same file:
// its bytes, mode, owner and times. Whatever stood at the backup's name is
// replaced, never written through; a folder there refuses it.
bool back_up(FileResult& r, const SourceFile& in, const JobSettings& settings) {
  // The backup lives in the file's own folder. A hard link is tried first, and it must name the
  // same device and inode that was read. Anything else means the file was replaced since it was
  // read.
  const std::string name = in.name() + settings.backup_suffix;
  const std::string shown = r.path + settings.backup_suffix;
  TemporaryFile backup(/*guard_signals=*/false);
  if (backup.link_to(in.folder(), in.name())) {
    // AT_SYMLINK_NOFOLLOW examines the new name itself, not anything it might point to.
    struct stat linked {};
    if (::fstatat(in.folder().fd(), backup.name().c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 ||
        linked.st_dev != in.status().st_dev || linked.st_ino != in.status().st_ino) {
      fail(r, std::string(kChangedOnDisk));
      return false;
    }
  } else {
    // A file system without a second name for a file: a copy with its attributes and times.
    if (!fill(r, backup, in.folder(), name, in.bytes(), settings, shown)) return false;
    copy_attributes(in.fd(), in.status(), backup.fd());
    // futimens takes the access time, then the modification time; its result is not checked.
    const struct timespec times[2] = {in.status().st_atim, in.status().st_mtim};
    ::futimens(backup.fd(), times);
    if (!backup.close()) {
      fail_writing(r, shown, settings, errno);
      return false;
    }
  }
  // At this point apply has not yet renamed the conversion over the file, so the original is still
  // as it was.
  if (!backup.rename_to(name)) {
    fail(r, "cannot make its backup " + shown + ": " + error_text(errno) + "; left as it is");
    return false;
  }
  return true;
}

// Writes `converted` in place of the file read, all at once: a reader, or a
// run cut short, sees the old file or the new one, never a part.
void apply(FileResult& r, const SourceFile& in, std::string_view converted, const JobSettings& settings) {
  // The order matters: write, copy attributes, close, and then the interruption and on-disk
  // checks. Only then is the backup made and the rename done, so an earlier failure leaves neither
  // a backup nor a changed file.
  TemporaryFile out(/*guard_signals=*/false);
  if (!fill(r, out, in.folder(), in.name(), converted, settings, r.path)) return;
  // After the writing, which takes a setuid bit away from a file written without the right to keep it.
  copy_attributes(in.fd(), in.status(), out.fd());
  if (!out.close()) {
    fail_writing(r, r.path, settings, errno);
    return;
  }
  if (interrupted(settings)) {
    fail(r, std::string(kInterrupted));
    return;
  }
  if (!in.unchanged_on_disk()) {
    fail(r, std::string(kChangedOnDisk));
    return;
  }
  if (!settings.backup_suffix.empty() && !back_up(r, in, settings)) return;
  if (!out.rename_to(in.name())) {
    fail_writing(r, r.path, settings, errno);
    return;
  }
  // The rename replaces only this name. Other hard links keep the old bytes, so the split is
  // flagged and told.
  if (in.status().st_nlink > 1) {
    r.split_links = true;
    r.messages.push_back(r.path + ": note: a name of a file with hard links; this name now has a converted file of its own");
  }
}

// umask can only be read by setting it, so it is set to 0 and put back. Mode 04755 under umask 027
// gives 0750; the setuid bit goes with the & 0777.
mode_t without_umask(mode_t mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & 0777 & ~mask;
}

// Writes the copy under DIR; whatever stood at its name is replaced, never written through.
void copy(FileResult& r, const WalkedFile& file, const SourceFile& in, std::string_view bytes,
          const JobSettings& settings) {
  // The copy keeps the file's path relative to the walk, under `copy_to`. The folder error comes
  // from create_directories if it failed, otherwise from opening the folder.
  const std::filesystem::path target = std::filesystem::path(settings.copy_to) / file.relative;
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  Folder folder;
  if (ec || !folder.open(target.parent_path().string())) {
    fail(r, "cannot make the folder " + target.parent_path().string() + ": " +
                (ec ? ec.message() : error_text(errno)));
    return;
  }
  const std::string name = target.filename().string();
  struct stat there {};
  // The name is examined without following a link. The same device and inode as the source means
  // copying onto itself; a folder there makes the write fail with EISDIR.
  if (::fstatat(folder.fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    if (there.st_dev == in.status().st_dev && there.st_ino == in.status().st_ino) {
      fail(r, "its copy " + target.string() + " would be the file itself; left as it is");
      return;
    }
    if (S_ISDIR(there.st_mode)) {
      fail(r, "cannot write " + target.string() + ": " + error_text(EISDIR));
      return;
    }
  }
  TemporaryFile out(/*guard_signals=*/false);
  if (!fill(r, out, folder, name, bytes, settings, target.string())) return;
  ::fchmod(out.fd(), without_umask(in.status().st_mode));
  // The conditions short-circuit, so errno is that of whichever step failed. An interruption is
  // reported as such by fail_writing.
  if (!out.close() || interrupted(settings) || !out.rename_to(name)) {
    fail_writing(r, target.string(), settings, errno);
    return;
  }
  r.copy_path = target.string();
}

std::string stop_message(const FileResult& r, std::uint64_t line, Command command) {
  return r.path + ":" + std::to_string(line) + ": error: " + growth_stop_reason() + "; " + r.path +
         (command == Command::survey ? " not surveyed past it" : " left unchanged");
}
// 4 << 20 is 4194304 bytes; a larger source is read through InterruptibleText.
constexpr std::size_t kInterruptibleFrom = std::size_t{4} << 20;

// Memory read through a stream that fails once the run is interrupted, so
// that a long conversion stops within one of the reader's chunks.
class InterruptibleText {
 public:
  // Only a read callback is given, and the stream owns no other resource. A null stream makes
  // convert_file throw bad_alloc.
  InterruptibleText(std::string_view text, const std::atomic<bool>* interrupted)
      : rest_(text), interrupted_(interrupted) {
    static const cookie_io_functions_t kFunctions = {&InterruptibleText::read, nullptr, nullptr, nullptr};
    stream_ = ::fopencookie(this, "r", kFunctions);
    // Buffered: glibc hands an unbuffered stream of its own kind out a byte at a time.
    if (stream_ != nullptr) std::setvbuf(stream_, nullptr, _IOFBF, std::size_t{1} << 16);
  }
  InterruptibleText(const InterruptibleText&) = delete;
  InterruptibleText& operator=(const InterruptibleText&) = delete;
  ~InterruptibleText() {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  std::FILE* stream() const { return stream_; }

 private:
  // Once the flag is set, each read fails with EINTR; the stream's reader then fails, and
  // convert_file reports the interruption. Returning 0 marks the end of the text.
  static ssize_t read(void* cookie, char* buffer, std::size_t size) {
    auto& self = *static_cast<InterruptibleText*>(cookie);
    if (self.interrupted_ != nullptr && self.interrupted_->load()) {
      errno = EINTR;
      return -1;
    }
    // With 100000 bytes left and 65536 asked, the calls return 65536, then 34464, then 0.
    const std::size_t n = std::min(size, self.rest_.size());
    std::copy_n(self.rest_.data(), n, buffer);
    self.rest_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }

  std::string_view rest_;
  const std::atomic<bool>* interrupted_;
  std::FILE* stream_ = nullptr;
};

// Reads the file and chooses calls, unless the run converts as zaptor or the command is left. It
// then converts with events that consult that choice, and hands the result to the command.
void convert_file(FileResult& r, const WalkedFile& file, const JobSettings& settings) {
  SourceFile in;
  if (!in.read(file, settings.interrupted)) {
    fail(r, in.error());
    return;
  }
  std::optional<ChosenCalls> chosen;
  std::string_view source = in.bytes();
  // choose_calls stops early when `stop` is set, so a partial choice is discarded by the
  // interruption check right after it.
  if (!settings.as_zaptor && settings.command != Command::left) {
    ChoiceAsked asked = settings.asked;
    asked.stop = settings.interrupted;
    chosen = choose_calls(source, *settings.table, settings.entry_choice, settings.command == Command::survey, asked);
    if (interrupted(settings)) {
      fail(r, std::string(kInterrupted));
      return;
    }
    tell_left(r, *chosen, *settings.table);
    r.taken = std::move(chosen->taken);
    // When choose_calls prepared text of its own, that text is converted in place of the file's
    // bytes.
    if (chosen->to_convert) source = *chosen->to_convert;
  }
  FileEvents events(settings, r, chosen ? &*chosen : nullptr);
  // A file people write converts in milliseconds and is read in place; a
  // large one goes through a stream that a signal stops within a chunk.
  std::optional<InterruptibleText> text;
  if (source.size() > kInterruptibleFrom) {
    text.emplace(source, settings.interrupted);
    if (text->stream() == nullptr) throw std::bad_alloc();
  }
  // Either way the conversion reads the same bytes: through the cookie stream for a large source,
  // from memory otherwise.
  LineReader reader = text ? LineReader(text->stream()) : LineReader(source);
  std::string converted;
  // Room for what most conversions write, so that the text is not copied as it grows.
  if (settings.command != Command::survey) converted.reserve(in.bytes().size() + in.bytes().size() / 16 + 64);
  Output sink(converted);
  Conversion conversion(settings.table);
  conversion.events = &events;
  conversion.fp_src = &reader;
  // Survey passes no sink, so `converted` stays empty. `changed` is forced false by `keeps_text`,
  // not by comparing the texts.
  const bool keeps_text = settings.command != Command::survey;
  const SourceResult result = conversion.process_source(reader, keeps_text ? &sink : nullptr);
  if (reader.failed()) {
    fail(r, interrupted(settings) ? std::string(kInterrupted) : "cannot read it: " + error_text(reader.error()));
    return;
  }
  // The file counts as failed. A survey is told it stopped there, and any other command is told
  // the file is left unchanged.
  if (result.status == ScanStatus::endless_rewrite) {
    r.failed = true;
    r.messages.push_back(stop_message(r, result.line, settings.command));
    // As its message says, the copy is the file unchanged.
    if (settings.command == Command::copy) copy(r, file, in, in.bytes(), settings);
    return;
  }
  // Only a conversion through chosen calls has its line endings matched to the file.
  if (chosen) line_endings_as_in(in.bytes(), converted);
  r.changed = keeps_text && converted != in.bytes();

  // The kept text is the file's own bytes when nothing changed.
  if (settings.keep_converted) r.converted = r.changed ? converted : std::string(in.bytes());
  switch (settings.command) {
    case Command::diff:
      if (r.changed && settings.patch) {
        LineChanges changes = diff_lines(in.bytes(), converted);
        // Read before take_bytes hands the file's buffer over to the diff, so the old text is not
        // copied.
        const std::size_t old_size = in.bytes().size();
        r.diff = PendingDiff{file.patch_path, in.take_bytes(), old_size, std::move(converted), std::move(changes),
                             settings.context, settings.color};
      }
      break;
    case Command::apply:
      if (r.changed) apply(r, in, converted, settings);
      break;
    case Command::copy:
      // Copy writes a file even when the conversion changed nothing.
      copy(r, file, in, r.changed ? std::string_view(converted) : in.bytes(), settings);
      break;
    case Command::left: {
      // The left command scans the text converted as zaptor would convert it, since no calls were
      // chosen for it.
      LeftCalls left(*settings.pattern);
      left.scan(converted);
      r.left = left.calls();
      r.uses = left.uses();
      r.declared = left.declared();
      if (settings.skeleton) r.arguments = left.arguments();
      break;
    }
    case Command::survey:
      break;
  }
}

}  // namespace

// The standard output gets the survey lines first, then the diff built from the buffers kept in
// PendingDiff.
void FileResult::write_out(const std::function<void(std::string_view)>& write) const {
  if (!out.empty()) write(out);
  if (diff) {
    const std::string_view old_text(diff->old_bytes.get(), diff->old_size);
    write_unified_diff(diff->path, old_text, diff->new_text, diff->changes, diff->context, write, diff->color);
  }
}

// Every count by entry starts at zero, sized to the table's entries in use.
FileResult run_file(const WalkedFile& file, const JobSettings& settings) {
  FileResult r;
  r.path = file.path;
  r.rewritten.assign(settings.table->entries_in_use(), 0);
  try {
    convert_file(r, file, settings);
  } catch (const std::bad_alloc&) {
    // Running out of memory anywhere in the conversion drops the partial counts, notes and output.
    // Messages already queued stay, and the out-of-memory error follows them.
    r.rewritten.assign(r.rewritten.size(), 0);
    r.left_calls.clear();
    r.notes.clear();
    r.out.clear();
    r.diff.reset();
    fail(r, "cannot convert it: out of memory");
  }
  return r;
}

}  // namespace zaptor
