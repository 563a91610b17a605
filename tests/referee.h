// A reference rewriter for the tests: the rules of the call syntax and of
// the rewriting, written out plainly over one flat string per line buffer,
// with no index, no pieces and no short cut. It is slow (every rewrite
// copies the buffer) and meant to be obviously right; the engine, with
// every combination of its short cuts, must give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/table.h"

namespace zaptor_referee {

// The macro table as the engine reads it.
struct Table {
  std::vector<zaptor::_apitype> apilist;
  std::int32_t api_num = 0;  // entries in use: the first api_num (none when negative)
  std::string chFirstBuf;    // the first letters
  zaptor::Syntax syntax = zaptor::Syntax::zaptor;  // how calls are read
};

struct Options {
  bool bEchoFormatted = false;  // each replacement goes to the output as it is made
  bool write_lines = true;      // each line buffer goes to the output after its scan (zaptor)
  std::size_t growth_floor = std::size_t{1} << 20;  // the least a line's rewrites may write
};

struct Result {
  // What the destination receives, in order: "Invalid character" reports,
  // echoed replacements and (with write_lines) the scanned line buffers;
  // and the same apart, for a program whose lines go elsewhere.
  std::string out;
  std::string printed;  // the reports and echoed replacements
  std::string lines;    // the line buffers
  std::string echo;       // every physical line read, in reading order
  bool stopped = false;   // a line's rewrites passed their budget; the run ended there
  std::uint64_t line = 0; // the line the stopped buffer began with; else the lines read + 1
};

Result rewrite(const Table& table, std::string_view source, const Options& options);

}  // namespace zaptor_referee
