// Support for zaptor-tree's end-to-end tests: the program run in this
// process, in a folder of the test's.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/run_program.h"
#include "tree/tree_main.h"

namespace zaptor_testing {

inline RunResult tree(const std::string& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), "zaptor-tree");
  return run_in_process(zaptor::tree_main, std::move(args), cwd);
}

inline RunResult tree(const TempDir& dir, std::vector<std::string> args) { return tree(dir.path(), std::move(args)); }

}  // namespace zaptor_testing
