// What every rewrite of a call counts and decides the same way, whether the
// line is scanned in the line buffer's pieces or flat (engine/rewrite/flat_line.h):
// the format's arguments, the bytes a rewrite writes itself, and the budget
// of a line's rewrites.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "engine/rewrite/format.h"
#include "engine/rewrite/line_buffer.h"
#include "engine/table/table.h"

namespace zaptor {

// The rewrites of one line may write this many times the line's own text,
// or kGrowthFloor bytes if that is more, before the line is taken for one
// whose rewriting never ends (see Conversion::found()).
inline constexpr std::size_t kGrowthRatio = 16;
inline constexpr std::size_t kGrowthFloor = std::size_t{1} << 20;

// The lengths of a call's first parameters, those a format can take.
using ParamLengths = std::array<std::size_t, kOrderSlots>;

// The most a line's rewrites may write, for a line of `source_size` bytes
// (with the continuation lines its calls pulled in).
inline std::size_t rewrite_budget(std::size_t source_size, std::size_t growth_floor) {
  return std::max(growth_floor, kGrowthRatio * source_size);
}

// The bytes that these reports print ("Invalid character c\n" each time).
std::size_t report_bytes(std::span<const Report> reports);

// The format's arguments: slot k takes parameter iOrder[k] of the `count`
// the call has (the empty text past the last one), or none.
inline FormatArgLengths format_args(const _apitype& entry, const ParamLengths& lengths, std::size_t count) {
  FormatArgLengths parmlist{};
  for (std::size_t k = 0; k < kOrderSlots; ++k) {
    const std::int32_t n = entry.iOrder[k];
    if (n < 0 || n >= kOrderSlots) continue;
    parmlist[k] = static_cast<std::size_t>(n) < count ? lengths[static_cast<std::size_t>(n)] : 0;
  }
  return parmlist;
}

// How many parameters a rewrite by `entry` takes of a call that has `count`:
// all of them, or those before iRest and one more that runs from iRest's
// start to the end of the last, with the commas between.
inline std::size_t params_taken(const _apitype& entry, std::size_t count) {
  if (entry.iRest < 0 || static_cast<std::size_t>(entry.iRest) + 1 >= count) return count;
  return static_cast<std::size_t>(entry.iRest) + 1;
}


// Counts the bytes the replacement writes itself, a piece at a time. Copies
// of a parameter after its first, and the parts of it that a precision cuts
// out, are new text too: a later walk cannot pass over them as over the
// parameter it walked.
class WrittenBy {
 public:
  WrittenBy(const _apitype& entry, const ParamLengths& lengths) : entry_(entry), lengths_(lengths) {}
  void add(const FormatPiece& piece) {
    if (piece.from_format()) {
      written_ += piece.length;
      return;
    }
    const auto param = static_cast<std::size_t>(entry_.iOrder[static_cast<std::size_t>(piece.arg)]);
    if (used_[param] || piece.offset != 0 || piece.length != lengths_[param]) written_ += piece.length;
    used_[param] = true;
  }
  std::size_t bytes() const { return written_; }

 private:
  const _apitype& entry_;
  const ParamLengths& lengths_;
  std::array<bool, kOrderSlots> used_{};
  std::size_t written_ = 0;
};

// The one builder of a call's replacement, whatever holds the call's text:
// the format's output in order, handed to `out` as out.text(bytes) for its
// own text, out.blanks(count) for padding and out.param(k, offset, length)
// for bytes of parameter k; what the replacement writes itself.
template <typename Out>
std::size_t build_replacement(const CompiledFormat& format, const _apitype& entry, const ParamLengths& lengths,
                              std::size_t count, Out&& out) {
  WrittenBy written(entry, lengths);
  format.each_piece(format_args(entry, lengths, count), [&](const FormatPiece& fp) {
    written.add(fp);
    if (fp.arg == kFormatText) {
      out.text(fp.text);
    } else if (fp.arg == kBlanks) {
      out.blanks(fp.length);
    } else {
      out.param(static_cast<std::size_t>(entry.iOrder[static_cast<std::size_t>(fp.arg)]), fp.offset, fp.length);
    }
  });
  return written.bytes();
}

}  // namespace zaptor
