// The source loop: reads a source a stretch at a time and sends each
// stretch by its route, straight on or through a line scan.
#include "engine/run/engine.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/run/line_hold.h"
#include "engine/search/block_scan.h"

namespace zaptor {

namespace {

// How much of `data`, a stretch of one line with no call in it and no end,
// can pass on before the line goes on: all but what may yet become a call's
// name with the white space after it. `blocked`: what passed ends inside a
// word none of whose tails can be a name, however it goes on.
struct Streamed {
  std::size_t length;
  bool blocked;
};
Streamed stream_point(std::string_view data, const ApiIndex& index, std::size_t longest) {
  std::size_t blank = data.size();
  while (blank > 0 && is_space(data[blank - 1])) --blank;
  std::size_t word = blank;
  while (word > 0 && index.is_word(data[word - 1])) --word;
  const std::string_view name = data.substr(word, blank - word);
  if (data.size() - word < data.size() / 2) return {word, false};
  // The word and its blanks fill much of the buffer: pass on what cannot be
  // part of a name however the line goes on.
  if (name.empty()) return {data.size(), false};
  if (blank < data.size()) {
    // The word is whole.
    if (!index.match_word(name)) return {data.size(), false};
    return {word, false};
  }
  // The word may go on. A name starts within the first letters it begins
  // with, and no name is longer than `longest`: of a word of first letters
  // only the last `longest` bytes can hold one, and they stay.
  std::size_t run = 0;
  while (run < name.size() && index.is_first_letter(name[run])) ++run;
  if (name.size() > run + longest) return {data.size(), true};
  if (run == name.size() && name.size() > longest) return {data.size() - longest, false};
  return {word, false};
}

// What passes on without the engine: to the echo, and to the copy, where a
// line whose start passes before its end waits in the hold.
class Passer {
 public:
  Passer(Output* echo, Output* copy_to) : echo_(echo), copy_to_(copy_to) {}

  void pass(std::string_view bytes) {
    if (echo_ != nullptr) echo_->write(bytes);
    if (copy_to_ == nullptr) return;
    if (holding_) {
      const std::size_t newline = bytes.find('\n');
      if (newline == std::string_view::npos) {
        hold_.append(bytes);
        return;
      }
      hold_.append(bytes.substr(0, newline + 1));
      release();
      bytes.remove_prefix(newline + 1);
    }
    const std::size_t last = bytes.rfind('\n');
    const std::size_t whole = last == std::string_view::npos ? 0 : last + 1;
    copy_to_->write(bytes.substr(0, whole));
    if (whole < bytes.size()) {
      hold_.append(bytes.substr(whole));
      holding_ = true;
    }
  }
  void pass_echo_only(std::string_view bytes) {
    if (echo_ != nullptr) echo_->write(bytes);
  }
  // The line being held ends with what the engine writes now.
  void release() {
    if (holding_) hold_.write_to(*copy_to_);
    holding_ = false;
  }

 private:
  Output* echo_;
  Output* copy_to_;
  LineHold hold_;
  bool holding_ = false;
};

// One run of process_source: each stretch of the source goes by one of
// its routes. Lines without a call pass straight on; a line with a call is
// scanned as a flat string (the ordinary line) or, when that gives up, in
// the line buffer; a long line passes on as far as no call shows in it.
class SourceLoop {
 public:
  SourceLoop(Conversion& c, LineReader& source, Output* copy_to)
      : c_(c),
        source_(source),
        copy_to_(copy_to),
        index_(c.table().index()),
        scan_(block_scan(c.short_cuts.vectors)),
        passer_(c.bVerbose ? c.fp_err : nullptr, copy_to),
        buffer_(copy_to != nullptr) {}

  SourceResult run() {
    c_.line_head = 0;
    for (std::string_view data = source_.peek(); !output_failed(); data = source_.peek()) {
      if (data.empty()) return at_end();
      std::optional<ApiIndex::Call> first;
      if (blocked_) {
        if (pass_rest_of_blocked_word(data)) continue;
      } else if (std::uint64_t newlines = 0; const auto call_line = scan_.find_call_line(data, index_, newlines)) {
        pass_lines(data.substr(0, call_line->start), newlines);
        data.remove_prefix(call_line->start);
        if (c_.short_cuts.flat_lines && scan_flat_line(data, *call_line)) continue;
        first = call_line->first;
      } else if (const std::size_t last_newline = data.rfind('\n'); last_newline != std::string_view::npos) {
        pass_lines(data.substr(0, last_newline + 1), newlines);
        continue;
      } else if (pass_start_of_long_line(data)) {
        continue;
      }
      if (const auto stopped = scan_line_buffer(first)) return *stopped;
    }
    return {ScanStatus::ok, source_.lines_read() + 1};
  }

 private:
  // Output that failed will not come back: reading on would be for nothing,
  // and an endless input would never end.
  bool output_failed() const {
    return (copy_to_ != nullptr && copy_to_->failed()) || (c_.fp_dst != nullptr && c_.fp_dst->failed());
  }

  SourceResult at_end() {
    passer_.release();
    // A last line without a newline counts as read.
    return {ScanStatus::ok, source_.lines_read() + (c_.line_head > 0 ? 2 : 1)};
  }

  // Whole lines without a call, holding `newlines` newlines.
  void pass_lines(std::string_view lines, std::uint64_t newlines) {
    if (lines.empty()) return;
    pass(lines);
    source_.consume(lines.size(), newlines);
  }

  // The rest of a word that can hold no name; false when the text does not
  // begin with it.
  bool pass_rest_of_blocked_word(std::string_view data) {
    std::size_t word = 0;
    while (word < data.size() && index_.is_word(data[word])) ++word;
    blocked_ = word == data.size();
    return pass_part_of_line(data.substr(0, word));
  }

  // The start of a line whose end the reader does not hold yet, as far as
  // no call can show in it; true when something passed or more is to come.
  bool pass_start_of_long_line(std::string_view data) {
    const Streamed streamed = stream_point(data, index_, c_.table().longest_name());
    blocked_ = streamed.blocked;
    if (streamed.length == 0 && source_.peek_more().size() > data.size()) return true;
    return pass_part_of_line(data.substr(0, streamed.length));
  }

  bool pass_part_of_line(std::string_view part) {
    if (part.empty()) return false;
    pass(part);
    source_.consume(part.size());
    return true;
  }

  void pass(std::string_view bytes) {
    c_.work += bytes.size();
    passer_.pass(bytes);
    const std::size_t newline = bytes.rfind('\n');
    c_.line_head = newline == std::string_view::npos ? c_.line_head + bytes.size() : bytes.size() - newline - 1;
  }

  // The ordinary line: the line scan over a flat string. False when the
  // line is not ordinary, before anything was told or written.
  bool scan_flat_line(std::string_view data, const CallLine& call_line) {
    c_.buffer_line = source_.lines_read() + 1;
    const auto taken = c_.flat_line().line_scan(c_, data, call_line.first, copy_to_ != nullptr, call_line.end);
    if (!taken) return false;
    passer_.pass_echo_only(data.substr(0, taken->bytes));
    c_.flat_line().tell(c_);
    if (copy_to_ != nullptr) {
      passer_.release();
      c_.work += c_.flat_line().text().size();
      copy_to_->write(c_.flat_line().text());
    }
    source_.consume(taken->bytes, taken->lines);
    c_.line_head = 0;
    return true;
  }

  // Any other line: the line scan over the line buffer, which reads the
  // line itself (`first`: its first call, when known). The result that
  // ends the loop, if this line ends it.
  std::optional<SourceResult> scan_line_buffer(std::optional<ApiIndex::Call> first) {
    buffer_.clear();
    const std::uint64_t line = source_.lines_read() + 1;
    if (!buffer_.append_line(source_)) {
      passer_.release();
      return SourceResult{ScanStatus::ok, line};
    }
    passer_.pass_echo_only(buffer_.source());
    c_.buffer_line = line;
    const ScanStatus status = c_.line_scan(buffer_, first);
    if (status == ScanStatus::endless_rewrite) return SourceResult{status, line};
    c_.line_head = 0;
    if (copy_to_ != nullptr) {
      passer_.release();
      buffer_.write_to(*copy_to_);
    }
    c_.work += buffer_.take_work();
    return std::nullopt;
  }

  Conversion& c_;
  LineReader& source_;
  Output* copy_to_;
  const ApiIndex& index_;
  const BlockScan& scan_;
  Passer passer_;
  LineBuffer buffer_;
  bool blocked_ = false;  // the text begins inside a word that can hold no name
};

}  // namespace

SourceResult Conversion::process_source(LineReader& source, Output* copy_to) {
  return SourceLoop(*this, source, copy_to).run();
}

}  // namespace zaptor
