// The ignore rules of the git work tree a walked folder lies in, as git
// itself reads them (.gitignore files, .git/info/exclude, core.excludesFile).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct git_repository;

namespace zaptor {

class GitIgnores {
 public:
  // The work tree around `real_folder` (an absolute path without symbolic
  // links); none when it lies in no work tree or git ignores it, or `error`
  // says why its repository could not be read.
  explicit GitIgnores(const std::string& real_folder);
  GitIgnores(const GitIgnores&) = delete;
  GitIgnores& operator=(const GitIgnores&) = delete;
  ~GitIgnores();

  bool active() const { return repository_ != nullptr; }
  const std::string& error() const { return error_; }
  // Whether git ignores the file or folder at `inside`, a path relative to
  // the folder given (a file in an ignored folder is ignored too).
  bool ignored(std::string_view inside) const;

 private:
  git_repository* repository_ = nullptr;
  std::string folder_in_work_tree_;  // "" for its top, else ending in "/"
  std::string error_;
};

}  // namespace zaptor
