// The loops that go over every byte: the search for the first line that
// holds a call, and the masks by which a line's walks pass over the bytes
// that mean nothing to a call's structure, its rescans look for "(" and
// literals for their end. They look at 64 bytes a step; with AVX-512 or
// AVX2, chosen at run time when the machine has them, a step is a few
// instructions, and the portable loops build the same masks a byte at a
// time. All give the same results (tests and fuzzers switch between them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/syntax/byte_set.h"
#include "engine/table/table.h"

namespace zaptor {

// The first line of `data` (which begins a line, or what is left of one)
// that holds a call: where it starts and its first call. `newlines`: the
// newlines before that line, or in all of `data` when no line holds one.
struct CallLine {
  std::size_t start;
  ApiIndex::Call first;  // offsets in the line
  std::size_t end = std::string_view::npos;  // the line's newline, when the search saw it
};

struct BlockScan {
  std::optional<CallLine> (*find_call_line)(std::string_view data, const ApiIndex& index, std::uint64_t& newlines);
  // Bit i set when text[at + i] matters to a call's structure in code (a
  // delimiter, "/", or a character the split reports), for 64 bytes; past
  // the end of the text every bit is set. One for each Syntax.
  using StructureMask = std::uint64_t (*)(std::string_view text, std::size_t at);
  std::array<StructureMask, 2> structure_masks;
  StructureMask structure_mask(Syntax syntax) const { return structure_masks[static_cast<std::size_t>(syntax)]; }
  // Bit i set when text[at + i] is `a` or `b`, for 64 bytes (past the end
  // of the text only when one of them is NUL).
  std::uint64_t (*either_mask)(std::string_view text, std::size_t at, char a, char b);
};

// The fastest loops the machine runs (AVX-512, AVX2) when `vectors` is
// set, else the portable ones.
const BlockScan& block_scan(bool vectors);
// Every kind of the loops that the machine runs, the portable ones first.
std::vector<const BlockScan*> block_scans();

}  // namespace zaptor
