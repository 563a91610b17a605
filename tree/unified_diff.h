// Unified diffs of a file's old and new text, as `git apply` and
// `patch -p1` take them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zaptor {

// Which runs of lines of an old text give way to which of a new one: worked
// out once, written later, with no copy of either text.
struct LineChanges {
  struct Change {
    std::size_t old_start, old_count, new_start, new_count;
  };
  std::vector<Change> changes;  // in order; none when the texts are equal
  std::size_t old_lines = 0;
};
LineChanges diff_lines(std::string_view old_text, std::string_view new_text);

// Writes the unified diff of `changes` to `write` a block at a time; with
// `color`, in git's colours for a terminal.
void write_unified_diff(std::string_view path, std::string_view old_text, std::string_view new_text,
                        const LineChanges& changes, std::size_t context,
                        const std::function<void(std::string_view)>& write, bool color = false);

// Appends to `out` the unified diff that turns `old_text` into `new_text`:
// "--- a/PATH", "+++ b/PATH", then hunks with `context` lines of context
// around each change. Lines are split after each "\n"; a last line without
// one is marked "\ No newline at end of file". Bytes are bytes: NUL, CR and
// bytes above 0x7F are compared and written as they are. Nothing is appended
// when the texts are equal.
void unified_diff(std::string_view path, std::string_view old_text, std::string_view new_text,
                  std::size_t context, std::string& out);

}  // namespace zaptor
