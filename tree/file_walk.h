// The files a tree command works on: its PATH operands, folders walked
// recursively in a sorted, stable order.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zaptor {

struct WalkOptions {
  // Globs; one with "/" is matched against the path inside the operand, one
  // without against an entry's name; a trailing "/" takes folders only.
  std::vector<std::string> include;  // empty: C and C++ sources and headers
  std::vector<std::string> exclude;  // a folder that matches is not walked
  bool follow = false;               // follow symbolic links met in folders
  std::vector<std::string> skip;     // folders never walked (copy's DIR), when they exist
  // Hidden folders met in a walked folder (".git") are not walked, nor what
  // git ignores in a git work tree; an operand itself always is.
  bool no_ignore = false;
};

struct WalkedFile {
  std::string path;        // as shown to the user: the operand, then the path inside it
  std::string relative;    // where a copy goes under copy's DIR
  std::string patch_path;  // what a diff names it: relative to the current folder when below it
  dev_t device = 0;        // the file the walk saw there, which is the one to work on
  ino_t inode = 0;
  bool via_link = false;   // reached through a symbolic link (an operand, or --follow)
};

struct WalkResult {
  std::vector<WalkedFile> files;  // in the order of the operands, each folder sorted
  std::vector<std::string> notes;   // "PATH: why it was skipped", for the standard error
  std::vector<std::string> errors;  // "PATH: what failed" (a missing operand, an unreadable folder)
};

WalkResult walk_paths(const std::vector<std::string>& operands, const WalkOptions& options);

// "--exclude ./x: why it matches nothing", once for each glob of a shape the
// walk's paths can never have.
std::vector<std::string> glob_warnings(const WalkOptions& options);

// copy, before the walk: why DIR cannot take the copies (it is an operand or
// lies inside one, whatever the spelling), or "" when it can.
std::string copy_folder_error(const std::string& dir, const std::vector<std::string>& operands);

// copy, after the walk: one message for each place under DIR that two files
// would be copied to (or a file where another's copy needs a folder), and for
// the first copy that would land inside an operand; empty when none.
std::vector<std::string> copy_clashes(const std::string& dir, const std::vector<std::string>& operands,
                                      const std::vector<WalkedFile>& files);

}  // namespace zaptor
