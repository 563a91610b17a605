// apply --interactive: shows each call a conversion takes as a diff, asks
// for it, and writes each file with the calls accepted, all at once.
#include "tree/interactive.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string_view>

#include "tree/unified_diff.h"

namespace zaptor {

struct Keys::Saved {
  termios settings;
};

Keys::Keys(int fd) : fd_(fd) {
  termios t{};
  if (::isatty(fd) != 1 || ::tcgetattr(fd, &t) != 0) return;
  saved_ = std::make_unique<Saved>(Saved{t});
  // One key at a time, not echoed, as git add -p with interactive.singleKey.
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  raw_ = ::tcsetattr(fd, TCSANOW, &t) == 0;
}

Keys::~Keys() {
  if (saved_ != nullptr && raw_) ::tcsetattr(fd_, TCSANOW, &saved_->settings);
}

char Keys::next() {
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, &c, 1);
    if (n <= 0) return 'q';  // the end of the input, or a signal
    if (raw_) return c;
    // A line: its first byte that is no blank answers.
    if (c == '\n' || c == ' ' || c == '\t' || c == '\r') continue;
    char rest = 0;
    while (::read(fd_, &rest, 1) == 1 && rest != '\n') {
    }
    return c;
  }
}

namespace {

constexpr std::string_view kHelp =
    "y - convert this call\n"
    "n - leave it as written\n"
    "a - convert this call and every later call of this entry\n"
    "d - leave this call and every later call of this entry\n"
    "q - quit: this file is written with the calls converted so far, the files after it are left as they are\n"
    "? - print this help\n";

void put(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

enum class Answer { yes, no, all, none, quit };

Answer ask(const Interaction& io, const std::string& question) {
  for (;;) {
    put(io.out, question);
    const char key = io.keys->next();
    put(io.out, std::string(1, key == '\n' ? ' ' : key) + "\n");
    switch (key) {
      case 'y': return Answer::yes;
      case 'n': return Answer::no;
      case 'a': return Answer::all;
      case 'd': return Answer::none;
      case 'q': return Answer::quit;
      default: put(io.out, kHelp);
    }
  }
}

// The file converted with the calls that `look` refuses left.
std::string converted(const WalkedFile& file, const JobSettings& look) { return run_file(file, look).converted; }

}  // namespace

void apply_interactively(const std::vector<WalkedFile>& files, const JobSettings& settings, const Interaction& io,
                         const std::function<void(FileResult&)>& deliver) {
  std::map<int, bool> for_entry;  // answered with a or d
  bool quit = false;
  for (std::size_t f = 0; f < files.size() && !quit; ++f) {
    const WalkedFile& file = files[f];
    std::set<std::size_t> refused;
    JobSettings look = settings;
    look.command = Command::diff;
    look.patch = false;
    look.keep_converted = true;
    look.asked = {&refused, true};
    const FileResult listed = run_file(file, look);
    look.asked.list_taken = false;
    const std::vector<TakenCall> calls = listed.failed ? std::vector<TakenCall>() : listed.taken;
    for (const TakenCall& call : calls) refused.insert(call.name);
    std::string before;
    bool stale = true;  // `before` is to be made again
    for (std::size_t i = 0; i < calls.size() && !quit; ++i) {
      const TakenCall& call = calls[i];
      const auto decided = for_entry.find(call.entry);
      if (decided != for_entry.end()) {
        if (decided->second) refused.erase(call.name);
        stale = stale || decided->second;
        continue;
      }
      if (stale) before = converted(file, look);
      stale = false;
      refused.erase(call.name);
      std::string after = converted(file, look);
      if (after == before) continue;  // a rewrite that writes the call as it stood
      const std::string name = settings.table->apilist()[static_cast<std::size_t>(call.entry)].pchName.value_or("");
      write_unified_diff(file.patch_path, before, after, diff_lines(before, after), io.context,
                         [&](std::string_view text) { put(io.out, text); }, io.color);
      const Answer answer = ask(io, "(" + std::to_string(i + 1) + "/" + std::to_string(calls.size()) + ") " + name +
                                        ", line " + std::to_string(call.line) + ": convert this call [y,n,a,d,q,?]? ");
      if (answer == Answer::all || answer == Answer::none) for_entry[call.entry] = answer == Answer::all;
      if (answer == Answer::yes || answer == Answer::all) {
        before = std::move(after);
      } else {
        refused.insert(call.name);
      }
      quit = answer == Answer::quit;
    }
    // The file with the calls accepted, written as apply writes it.
    JobSettings write = settings;
    write.asked = {&refused, false};
    FileResult r = run_file(file, write);
    deliver(r);
  }
}

}  // namespace zaptor
