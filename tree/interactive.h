// apply --interactive: each call shown as a diff with its entry's name and
// asked for, file by file; each file written once its calls are decided.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tree/file_job.h"
#include "tree/file_walk.h"

namespace zaptor {

// The answers, one key each: y n a d q ?; a terminal gives them without
// Enter, anything else a line at a time.
class Keys {
 public:
  explicit Keys(int fd);
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;
  ~Keys();
  // The next answer; 'q' at the end of the input.
  char next();

 private:
  int fd_;
  bool raw_ = false;
  struct Saved;
  std::unique_ptr<Saved> saved_;  // the terminal's settings, put back at the end
};

struct Interaction {
  std::FILE* out;  // the diffs and the questions
  Keys* keys;
  bool color = false;
  std::size_t context = 3;
};

// Asks for each call of each file and writes the file with the calls
// accepted; `deliver` gets each file's result as apply gives it. Stops after
// the file in hand when the answer is q.
void apply_interactively(const std::vector<WalkedFile>& files, const JobSettings& settings, const Interaction& io,
                         const std::function<void(FileResult&)>& deliver);

}  // namespace zaptor
