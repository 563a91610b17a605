// Loads the table of a tree command: compiled or text, from the name given
// or the current folder's default.
#include "tree/tree_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tree/source_file.h"
#include "zaptor/compiled.h"
#include "zaptor/table_text.h"

namespace zaptor {

std::string default_table() {
  for (const char* name : {"zaptor.bin", "zaptor.txt"}) {
    if (::access(name, F_OK) == 0) return name;
  }
  return {};
}

namespace {

// Every compiled table with a record holds NUL bytes (the padding of its
// fields, the high bytes of its count); a text table never does.
bool is_compiled(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

}  // namespace

TreeTable load_tree_table(const std::string& path, Syntax syntax) {
  TreeTable result;
  result.path = path.empty() ? default_table() : path;
  if (result.path.empty()) {
    result.error = "no table: give one with -t FILE, or put zaptor.bin or zaptor.txt in the current folder";
    return result;
  }
  SourceFile file;
  std::string streamed;  // a table that is no regular file: /dev/null, a pipe, <(...)
  struct stat status {};
  const bool regular = ::stat(result.path.c_str(), &status) != 0 || S_ISREG(status.st_mode);
  if (regular && !file.read(result.path)) {
    result.error = "cannot read the table " + result.path + ": " + file.error();
    return result;
  }
  if (!regular) {
    std::ifstream in(result.path, std::ios::binary);
    streamed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
      result.error = "cannot read the table " + result.path;
      return result;
    }
  }
  const std::string_view bytes = regular ? file.bytes() : std::string_view(streamed);
  if (is_compiled(bytes)) {
    Decoded decoded = decode_compiled(bytes);
    if (!decoded.status.ok()) {
      result.error = result.path + " is damaged: it announces " + std::to_string(decoded.status.announced) +
                     " records but holds " + std::to_string(decoded.status.loaded);
      return result;
    }
    result.table = make_table(std::move(decoded.entries), syntax);
    return result;
  }
  ParsedTable parsed = parse_table_text(bytes);
  if (!parsed.ok()) {
    result.error = result.path + ":" + std::to_string(parsed.error->line) + ": " + parsed.error->message;
    return result;
  }
  // An entry that gives no parms has its calls' arguments unchecked.
  for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
    if (parsed.lines[i].parms == 0) parsed.entries[i].cParms = -1;
  }
  result.table = make_table(std::move(parsed.entries), syntax);
  if (std::any_of(parsed.conditions.begin(), parsed.conditions.end(), [](const auto& c) { return c.has_value(); })) {
    result.conditions = std::move(parsed.conditions);
  }
  return result;
}

}  // namespace zaptor
