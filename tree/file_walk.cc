// Walks the operands of a tree command into the list of files it works on,
// and checks the globs and copy folder that steer it.
#include "tree/file_walk.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "tree/git_ignores.h"

namespace zaptor {

namespace {

// Device and inode: what makes a file or folder met twice, or a cycle, known.
using FileId = std::pair<dev_t, ino_t>;

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// A name in a folder. Two names of one file (hard links) are two entries, each
// converted as a file of its own; one entry met twice is handled once.
using EntryId = std::pair<FileId, std::string>;

// The entry `path` names once every symbolic link in it is followed.
std::optional<EntryId> real_entry(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  const std::string resolved = real;
  std::free(real);
  const std::size_t slash = resolved.rfind('/');
  const std::string folder = slash == 0 ? "/" : resolved.substr(0, slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return EntryId{id_of(st), resolved.substr(slash + 1)};
}

// std::strerror may share one buffer between threads; this does not.
std::string error_text(int error) { return std::generic_category().message(error); }

bool is_source_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > 3) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::string_view kExtensions[] = {"c", "h", "cc", "cpp", "cxx", "hh", "hpp", "hxx"};
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions);
}

// A glob as the walk uses it: a trailing "/" (as in .gitignore and rsync)
// takes folders only; one with "/" left is matched against the path inside the
// operand, one without against an entry's name.
struct Glob {
  std::string pattern;
  bool folders_only = false;
  bool anchored = false;
};

Glob parse_glob(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '/') --end;
  Glob glob;
  glob.folders_only = end < text.size();
  glob.pattern = text.substr(0, end);
  glob.anchored = glob.pattern.find('/') != std::string::npos;
  return glob;
}

std::vector<Glob> parse_globs(const std::vector<std::string>& texts) {
  std::vector<Glob> globs;
  for (const std::string& text : texts) globs.push_back(parse_glob(text));
  return globs;
}

bool glob_matches(const Glob& glob, const std::string& name, const std::string& inside, bool folder) {
  if (glob.folders_only && !folder) return false;
  if (glob.anchored) return ::fnmatch(glob.pattern.c_str(), inside.c_str(), FNM_PATHNAME) == 0;
  return ::fnmatch(glob.pattern.c_str(), name.c_str(), 0) == 0;
}

// The parts between "/", empty ones too.
std::vector<std::string_view> slash_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t slash = text.find('/');
    parts.push_back(text.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    text.remove_prefix(slash + 1);
  }
}

// Why a glob can match no path the walk compares, or "".
std::string why_never_matches(const Glob& glob, bool include) {
  if (include && glob.folders_only) return "a trailing \"/\" takes folders only, and --include chooses files";
  if (glob.pattern.empty()) return "an empty glob names nothing";
  if (!glob.anchored) return std::string();
  const std::string against = "a glob with \"/\" is matched against the path inside each operand (as sub/a.c), which ";
  if (glob.pattern.front() == '/') return against + "never begins with \"/\"";
  const std::vector<std::string_view> parts = slash_parts(glob.pattern);
  if (parts.front() == ".") return against + "never begins with \"./\"";
  for (std::string_view part : parts) {
    if (part.empty()) return against + "never holds \"//\"";
    if (part == "." || part == "..") return against + "never holds a \"" + std::string(part) + "\" part";
  }
  return std::string();
}

// Joins without doubling the "/" of an operand written "src/".
std::string join(const std::string& parent, const std::string& name) {
  if (parent.empty()) return name;
  if (name.empty()) return parent;
  if (parent.back() == '/') return parent + name;
  return parent + "/" + name;
}

// "./src" shows its files as "src/a.c", and "." as "a.c".
std::string without_leading_dot(const std::string& operand) {
  std::size_t start = 0;
  while (operand.compare(start, 2, "./") == 0) {
    start += 2;
    while (start < operand.size() && operand[start] == '/') ++start;
  }
  std::string rest = operand.substr(start);
  return rest == "." ? std::string() : rest;
}

// The path a shown path names, "." for the empty path of operand ".".
std::string usable(const std::string& shown) { return shown.empty() ? "." : shown; }

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start && path.compare(start, end - start, ".") != 0) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Where an operand's files go under a copy's folder: the operand itself when it
// stays below the current folder, else its last name, so nothing leaves the copy.
std::string destination_base(const std::string& shown) {
  const std::vector<std::string> parts = components(shown);
  const bool climbs = std::find(parts.begin(), parts.end(), "..") != parts.end();
  if (!climbs && (shown.empty() || shown.front() != '/')) {
    std::string base;
    for (const std::string& part : parts) base = join(base, part);
    return base;
  }
  if (!parts.empty() && parts.back() != "..") return parts.back();
  // ".." or "/" has no name of its own: take the folder's real one, none for the root.
  char* real = ::realpath(shown.c_str(), nullptr);
  if (real == nullptr) return std::string();
  const std::vector<std::string> real_parts = components(real);
  std::free(real);
  return real_parts.empty() ? std::string() : real_parts.back();
}

// The real path of `path`, "" when it cannot be had.
std::string real_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string result(real);
  std::free(real);
  return result;
}

std::string current_folder() { return real_path("."); }

// An operand's real path; a file keeps its own name, so that a link named as
// an operand stays the name the user gave.
std::string real_operand(const std::string& path, bool folder) {
  if (folder) return real_path(path);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return join(real_path("."), path);
  const std::string parent = real_path(slash == 0 ? "/" : path.substr(0, slash));
  return parent.empty() ? parent : join(parent, path.substr(slash + 1));
}

// `real` from the folder `cwd`, when it lies below it (or is it: "").
std::optional<std::string> below(const std::string& real, const std::string& cwd) {
  if (real.empty() || cwd.empty()) return std::nullopt;
  if (real == cwd) return std::string();
  const std::string prefix = cwd == "/" ? cwd : cwd + "/";
  if (real.compare(0, prefix.size(), prefix) == 0) return real.substr(prefix.size());
  return std::nullopt;
}

class Walker {
 public:
  explicit Walker(const WalkOptions& options)
      : options_(options), include_(parse_globs(options.include)), exclude_(parse_globs(options.exclude)) {
    for (const std::string& folder : options.skip) {
      struct stat st {};
      if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) skip_.insert(id_of(st));
    }
  }

  void walk_operand(const std::string& operand) {
    const std::string shown = without_leading_dot(operand);
    struct stat st {};
    // An empty operand names nothing, not the current folder.
    const std::string path = operand.empty() ? operand : usable(shown);
    if (::stat(path.c_str(), &st) != 0) {
      error(path, errno);
      return;
    }
    base_ = destination_base(shown);
    // A diff names files from the current folder, however the operand was
    // written, so that git apply and patch -p1 take it there; elsewhere
    // it names them as a copy places them, from the operand's own folder.
    patch_base_ = below(real_operand(path, S_ISDIR(st.st_mode)), cwd_).value_or(base_);
    git_.reset();
    if (S_ISDIR(st.st_mode) && !options_.no_ignore) {
      git_ = std::make_unique<GitIgnores>(real_operand(path, true));
      if (!git_->error().empty()) {
        note(usable(shown), "cannot read its git repository (" + git_->error() + "); files git ignores are walked");
      }
    }
    if (S_ISREG(st.st_mode)) {
      struct stat link {};
      take(shown, std::string(), st, real_entry(path), ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode));
    } else if (S_ISDIR(st.st_mode)) {
      enter(shown, std::string(), st);
      walk_stack();
    } else {
      note(shown, "not a regular file, skipped");
    }
  }

  WalkResult result;

 private:
  struct Frame {
    std::string shown;   // the folder as shown, "" for operand "."
    std::string inside;  // the folder relative to its operand, "" for the operand
    FileId id;
    std::vector<std::string> names;  // sorted
    std::size_t next = 0;
  };

  void note(const std::string& path, const std::string& why) { result.notes.push_back(path + ": " + why); }
  void error(const std::string& path, int number) { result.errors.push_back(path + ": " + error_text(number)); }

  static bool any_matches(const std::vector<Glob>& globs, const std::string& name, const std::string& inside,
                          bool folder) {
    return std::any_of(globs.begin(), globs.end(),
                       [&](const Glob& glob) { return glob_matches(glob, name, inside, folder); });
  }

  bool excluded_folder(const std::string& name, const std::string& inside) const {
    return any_matches(exclude_, name, inside, true) || hidden_or_ignored(name, inside);
  }

  bool hidden_or_ignored(const std::string& name, const std::string& inside) const {
    if (options_.no_ignore) return false;
    return name.front() == '.' || git_ignored(inside);
  }

  bool git_ignored(const std::string& inside) const { return git_ && git_->ignored(inside); }

  bool taken(const std::string& name, const std::string& inside) const {
    const bool included = include_.empty() ? is_source_name(name) : any_matches(include_, name, inside, false);
    return included && !any_matches(exclude_, name, inside, false) && !(!options_.no_ignore && git_ignored(inside));
  }

  void take(const std::string& shown, const std::string& inside, const struct stat& st,
            const std::optional<EntryId>& entry, bool via_link) {
    if (!entry) {
      error(shown, errno);
      return;
    }
    const auto [first, fresh] = files_.try_emplace(*entry, shown);
    if (!fresh) {
      note(shown, "the same file as " + first->second + ", handled once");
      return;
    }
    result.files.push_back({shown, join(base_, inside), join(patch_base_, inside), st.st_dev, st.st_ino, via_link});
  }

  // Reads the folder's names now and closes it, so depth costs no descriptors.
  void enter(const std::string& shown, const std::string& inside, const struct stat& st) {
    const FileId id = id_of(st);
    if (skip_.count(id) != 0) return;
    const auto [first, fresh] = folders_.try_emplace(id, usable(shown));
    if (!fresh) {
      const bool cycle = std::any_of(stack_.begin(), stack_.end(), [&](const Frame& f) { return f.id == id; });
      note(usable(shown), cycle ? "leads back to " + first->second + ", a folder cycle, not walked"
                                : "the same folder as " + first->second + ", handled once");
      return;
    }
    DIR* dir = ::opendir(usable(shown).c_str());
    if (dir == nullptr) {
      error(usable(shown), errno);
      return;
    }
    Frame frame{shown, inside, id, {}, 0};
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) error(usable(shown), errno);
        break;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") frame.names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(frame.names.begin(), frame.names.end());
    stack_.push_back(std::move(frame));
  }

  // An explicit stack: depth is bounded by the folders, not by the call stack.
  void walk_stack() {
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.names.size()) {
        stack_.pop_back();
        continue;
      }
      const std::string name = std::move(top.names[top.next++]);
      visit(name, join(top.shown, name), join(top.inside, name));  // may push: `top` is not used after
    }
  }

  void visit(const std::string& name, const std::string& shown, const std::string& inside) {
    struct stat st {};
    if (::lstat(shown.c_str(), &st) != 0) {
      error(shown, errno);
    } else if (S_ISLNK(st.st_mode)) {
      visit_link(name, shown, inside);
    } else if (S_ISDIR(st.st_mode)) {
      if (!excluded_folder(name, inside)) enter(shown, inside, st);
    } else if (taken(name, inside)) {
      // Never opened: a FIFO would block.
      if (S_ISREG(st.st_mode)) {
        take(shown, inside, st, EntryId{stack_.back().id, name}, false);
      } else {
        note(shown, "not a regular file, skipped");
      }
    }
  }

  // Notes only the links the user could want followed: to a folder or a file the filters take.
  void visit_link(const std::string& name, const std::string& shown, const std::string& inside) {
    struct stat target {};
    if (::stat(shown.c_str(), &target) != 0) {
      const int failure = errno;
      if (!taken(name, inside)) return;
      if (failure == ENOENT || failure == ENOTDIR || failure == ELOOP) {
        note(shown, "dangling symbolic link, skipped");
      } else if (options_.follow) {
        error(shown, failure);
      }
      return;
    }
    if (S_ISDIR(target.st_mode)) {
      if (excluded_folder(name, inside) || skip_.count(id_of(target)) != 0) return;
      if (options_.follow) {
        enter(shown, inside, target);
      } else {
        note(shown, kNotFollowed);
      }
      return;
    }
    if (!taken(name, inside)) return;
    if (!S_ISREG(target.st_mode)) {
      if (options_.follow) note(shown, "not a regular file, skipped");
    } else if (options_.follow) {
      take(shown, inside, target, real_entry(shown), true);
    } else {
      note(shown, kNotFollowed);
    }
  }

  static constexpr const char* kNotFollowed = "symbolic link, not followed (--follow follows it)";

  const WalkOptions& options_;
  const std::vector<Glob> include_, exclude_;
  const std::string cwd_ = current_folder();
  std::set<FileId> skip_;
  std::map<EntryId, std::string> files_;   // the first path each entry was taken at
  std::map<FileId, std::string> folders_;  // the first path each folder was walked at
  std::vector<Frame> stack_;               // the folders on the current path
  std::string base_;                       // destination_base of the current operand
  std::string patch_base_;                 // where a diff names the current operand
  std::unique_ptr<GitIgnores> git_;        // the rules of the current operand's work tree, if any
};

}  // namespace

WalkResult walk_paths(const std::vector<std::string>& operands, const WalkOptions& options) {
  Walker walker(options);
  for (const std::string& operand : operands) walker.walk_operand(operand);
  return std::move(walker.result);
}

std::vector<std::string> glob_warnings(const WalkOptions& options) {
  std::vector<std::string> warnings;
  std::set<std::string> told;
  const auto check = [&](const std::vector<std::string>& globs, const char* option, bool include) {
    for (const std::string& text : globs) {
      const std::string why = why_never_matches(parse_glob(text), include);
      const std::string warning = std::string(option) + " " + (text.empty() ? "\"\"" : text) + ": matches nothing: " + why;
      if (!why.empty() && told.insert(warning).second) warnings.push_back(warning);
    }
  };
  check(options.include, "--include", true);
  check(options.exclude, "--exclude", false);
  return warnings;
}

namespace {

std::optional<FileId> id_at(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return id_of(st);
}

// The absolute path `path` names or will name once made: its deepest
// existing folder resolved as the system resolves it, the rest as written.
std::string resolved(const std::string& path) {
  std::vector<std::string> parts = components(path);
  const std::string root = !path.empty() && path.front() == '/' ? "/" : ".";
  std::size_t existing = parts.size();
  std::string head;
  for (;; --existing) {
    std::string prefix = root;
    for (std::size_t i = 0; i < existing; ++i) prefix = join(prefix, parts[i]);
    head = real_path(prefix);
    if (!head.empty() || existing == 0) break;
  }
  std::vector<std::string> result = components(head);
  for (std::size_t i = existing; i < parts.size(); ++i) {
    if (parts[i] != "..") {
      result.push_back(parts[i]);
    } else if (!result.empty()) {
      result.pop_back();
    }
  }
  std::string absolute = "/";
  for (const std::string& part : result) absolute = join(absolute, part);
  return absolute;
}

// The operands as the system finds them, by identity.
std::map<FileId, std::string> operand_ids(const std::vector<std::string>& operands) {
  std::map<FileId, std::string> ids;
  for (const std::string& operand : operands) {
    if (operand.empty()) continue;
    if (const auto id = id_at(operand)) ids.try_emplace(*id, operand);
  }
  return ids;
}

std::string listed(const std::vector<const std::string*>& paths) {
  std::string text;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == paths.size() ? " and " : ", ") + *paths[i];
  }
  return text;
}

}  // namespace

std::string copy_folder_error(const std::string& dir, const std::vector<std::string>& operands) {
  const std::map<FileId, std::string> ids = operand_ids(operands);
  std::string folder = resolved(dir);
  for (bool itself = true;; itself = false) {
    if (const auto id = id_at(folder)) {
      if (const auto operand = ids.find(*id); operand != ids.end()) {
        return "--to " + dir + (itself ? " is the operand " : " lies inside the operand ") + operand->second;
      }
    }
    if (folder == "/") return std::string();
    const std::size_t slash = folder.rfind('/');
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
}

std::vector<std::string> copy_clashes(const std::string& dir, const std::vector<std::string>& operands,
                                      const std::vector<WalkedFile>& files) {
  std::vector<std::string> clashes;
  std::map<std::string, std::vector<const std::string*>> by_place;
  for (const WalkedFile& file : files) by_place[file.relative].push_back(&file.path);
  for (const auto& [place, paths] : by_place) {
    if (paths.size() > 1) {
      clashes.push_back(listed(paths) + (paths.size() == 2 ? " would both" : " would all") + " be copied to " +
                        join(dir, place));
    }
  }
  // A file copied to where another file's copy needs a folder.
  for (const auto& [place, paths] : by_place) {
    for (std::size_t slash = place.find('/'); slash != std::string::npos; slash = place.find('/', slash + 1)) {
      const auto file = by_place.find(place.substr(0, slash));
      if (file == by_place.end()) continue;
      clashes.push_back(*file->second.front() + " would be copied to " + join(dir, file->first) +
                        ", the folder of the copy of " + *paths.front());
      break;
    }
  }
  // Copies written inside an operand would change the sources.
  const std::map<FileId, std::string> ids = operand_ids(operands);
  std::set<std::string> looked_at;  // places under DIR
  for (const WalkedFile& file : files) {
    for (std::size_t end = file.relative.find('/');; end = file.relative.find('/', end + 1)) {
      const std::string place = file.relative.substr(0, end);
      if (looked_at.insert(place).second) {
        const auto id = id_at(join(dir, place));
        const auto operand = id ? ids.find(*id) : ids.end();
        if (operand != ids.end()) {
          clashes.push_back("the copy of " + file.path + " would be written at " + join(dir, file.relative) +
                            (place == file.relative ? ", the operand " : ", inside the operand ") +
                            operand->second);
          return clashes;
        }
      }
      if (end == std::string::npos) break;
    }
  }
  return clashes;
}

}  // namespace zaptor
