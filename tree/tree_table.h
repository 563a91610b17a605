// The table a tree command converts with: a compiled zaptor.bin or a text
// table, told apart by their content.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/table/table.h"
#include "zaptor/table_text.h"

namespace zaptor {

struct TreeTable {
  std::shared_ptr<const Table> table;  // null when it cannot be used
  std::vector<std::optional<Condition>> conditions;  // a text table's, by entry (zaptor-tree's alone)
  std::string path;                    // the file it came from
  std::string error;                   // why not, "FILE:LINE: ..." for a text table's fault
};

// zaptor.bin, else zaptor.txt, when the current folder holds one; empty
// when it holds neither.
std::string default_table();

// Loads `path`; an empty path means zaptor.bin, else zaptor.txt, in the
// current folder. Its calls are read in `syntax` (C's unless zaptor's way
// is asked for).
TreeTable load_tree_table(const std::string& path, Syntax syntax = Syntax::c);

}  // namespace zaptor
