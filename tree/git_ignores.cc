// Asks libgit2 which files of a git work tree git ignores, so that a walk
// leaves out what the porter's repository leaves out.
#include "tree/git_ignores.h"

#include <git2.h>

namespace zaptor {

namespace {

// libgit2 is set up once and stays so for the process.
void set_up_libgit2() {
  static const int kSetUp = git_libgit2_init();
  static_cast<void>(kSetUp);
}

std::string last_git_error() {
  const git_error* error = git_error_last();
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

}  // namespace

GitIgnores::GitIgnores(const std::string& real_folder) {
  set_up_libgit2();
  const int opened = git_repository_open_ext(&repository_, real_folder.c_str(), 0, nullptr);
  if (opened != 0) {
    repository_ = nullptr;
    if (opened != GIT_ENOTFOUND) error_ = last_git_error();
    return;
  }
  const char* work_tree = git_repository_workdir(repository_);  // ends in "/"
  const std::string top = work_tree == nullptr ? std::string() : work_tree;
  const std::string folder = real_folder.back() == '/' ? real_folder : real_folder + "/";
  if (top.empty() || folder.compare(0, top.size(), top) != 0) {
    // A bare repository, or a folder inside .git: no work tree to follow.
    git_repository_free(repository_);
    repository_ = nullptr;
    return;
  }
  folder_in_work_tree_ = folder.substr(top.size());
  // A folder git ignores was asked for by name: all of it is walked.
  if (!folder_in_work_tree_.empty() && ignored("")) {
    git_repository_free(repository_);
    repository_ = nullptr;
  }
}

GitIgnores::~GitIgnores() { git_repository_free(repository_); }

bool GitIgnores::ignored(std::string_view inside) const {
  if (repository_ == nullptr) return false;
  const std::string path = folder_in_work_tree_ + std::string(inside);
  int ignored = 0;
  return git_ignore_path_is_ignored(&ignored, repository_, path.c_str()) == 0 && ignored == 1;
}

}  // namespace zaptor
