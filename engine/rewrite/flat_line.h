// The ordinary line with a call, rewritten as one flat string.
//
// Most lines that hold a call are short, their calls close on them, and
// they are rewritten a few times: for them the line buffer's pieces, notes
// and units cost far more than the rewriting itself. Such a line is
// rewritten here by the plain rules: each call walked from its "(" to its
// ")", replaced in the string by its format's output, and the scan resumed
// one character after the start of the call. A line that is not ordinary
// (a call going on past the lines read ahead, rewrites costing more than a
// few times the line, a budget running out) is given up before anything
// was told or written, and goes to the line buffer, which gives the same
// bytes; tests and fuzzers compare the two.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rewrite/format.h"
#include "engine/rewrite/line_buffer.h"
#include "engine/table/table.h"

namespace zaptor {

class Conversion;

// Bytes appended without the checks and zeroing of a string: room is made
// when it runs out, and what is appended is copied once. There is always
// room for kBlock bytes more, so that what is held may be read up to
// kBlock - 1 bytes past its end (once it holds anything).
class ByteRun {
 public:
  static constexpr std::size_t kBlock = 32;
  void clear() { size_ = 0; }
  // Appends bytes that may be read up to kBlock - 1 bytes past their end:
  // copied in blocks, without the branches on the length that mispredict
  // when short copies of many lengths follow each other.
  void append_in_blocks(std::string_view bytes) { copy_in_blocks(bytes, extend(bytes.size())); }
  // Makes `count` bytes more, to be written at the place returned (and up
  // to kBlock - 1 bytes past them).
  char* extend(std::size_t count) {
    if (count + kBlock > capacity_ - size_) grow(count + kBlock);
    char* to = data_.get() + size_;
    size_ += count;
    return to;
  }
  // Copies bytes that may be read up to kBlock - 1 bytes past their end to
  // `to`, which may be written as far; the place after them.
  static char* copy_in_blocks(std::string_view bytes, char* to) {
    for (std::size_t done = 0; done < bytes.size(); done += kBlock) std::memcpy(to + done, bytes.data() + done, kBlock);
    return to + bytes.size();
  }
  void append_blanks(std::size_t count) {
    if (count + kBlock > capacity_ - size_) grow(count + kBlock);
    std::memset(data_.get() + size_, ' ', count);
    size_ += count;
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  void grow(std::size_t more);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

// A text with 64 NULs after its end, so that 64 bytes may be looked at
// from any place in it at once.
class PaddedText {
 public:
  static constexpr std::size_t kPad = 64;
  void assign(std::string_view bytes) {
    bytes_.assign(bytes);
    bytes_.append(kPad, '\0');
  }
  void append(std::string_view bytes) { bytes_.insert(size(), bytes); }
  void insert_front(std::size_t count) { bytes_.insert(0, count, '\0'); }
  std::size_t size() const { return bytes_.size() - kPad; }
  char operator[](std::size_t at) const { return bytes_[at]; }
  char* data() { return bytes_.data(); }
  std::string_view view() const { return {bytes_.data(), size()}; }
  std::string_view padded() const { return bytes_; }

 private:
  std::string bytes_ = std::string(kPad, '\0');
};

class FlatLine {
 public:
  // What a line took of the input: its bytes and lines, with the
  // continuation lines that its calls pulled in.
  struct Taken {
    std::size_t bytes;
    std::uint64_t lines;
  };

  // Rewrites the line that begins `data` and whose first call is `first`
  // (offsets in `data`; `end`, where the line's newline is, when known);
  // nullopt when the line is not an ordinary one. Nothing is told or
  // written yet. Without `keep_text` the text is not kept (for a program
  // that writes nothing of the line).
  std::optional<Taken> line_scan(Conversion& c, std::string_view data, const ApiIndex::Call& first, bool keep_text,
                                 std::size_t end = std::string_view::npos);
  // The line as rewritten (when its text is kept).
  std::string_view text() const { return text_done_.view(); }
  // Tells the conversion's events and echo what the line's rewrites did, in
  // the order they did it.
  void tell(Conversion& c) const;

 private:
  // Something the rewrites tell, kept until the line is done.
  struct Told {
    enum class Kind : std::uint8_t { invalid, parameter, echo, rewritten } kind;
    char c;
    std::uint8_t times;
    int entry;
    std::size_t at, length;  // of its text, in told_text_
  };
  struct Call {
    std::size_t name, open;
    int entry;
  };

  // The scanner's steps, as on the line buffer (engine/run/engine.h).
  struct Resume {
    std::size_t from, look_from;
  };
  std::optional<Call> get_token(const ApiIndex& index, Resume at);
  std::optional<Resume> FindApi(Conversion& c, const Call& call);
  bool found(Conversion& c, const Call& call);
  bool rewrite(Conversion& c, const Call& call);
  bool add_buff();
  bool walk(std::size_t open);
  class MaskStops;
  class Bounds;
  std::size_t build(const CompiledFormat& format, const _apitype& entry, std::size_t count);
  std::size_t build_plain(const CompiledFormat& format, const _apitype& entry, std::size_t count);
  bool tell_call(Conversion& c, int entry);
  void replace(std::size_t name, std::size_t end, std::string_view replacement);
  void keep(Told::Kind kind, int entry, std::string_view text = {});
  std::string_view param(std::size_t k) const;
  std::size_t column_of(std::size_t name) const;
  struct FormatAtHand {
    int entry = -1;
    const CompiledFormat* format = nullptr;
    std::size_t lead_without_calls = 0;  // see Table::lead_without_calls()
  };
  const FormatAtHand& format_of(Conversion& c, int entry);

  std::string_view data_;
  std::size_t taken_ = 0;
  std::uint64_t lines_ = 0;
  bool may_read_ = false;   // calls may go on over the next lines
  bool keeps_calls_ = false;  // the events keep each call as it stands
  bool chooses_calls_ = false;  // the events choose the calls to rewrite
  bool left_ = false;           // the call in hand was not chosen
  bool moved_clean_ = true;     // no rewrite on the line moved a name the events leave
  // The text holds the data from shift_ on; the data before in_place_from_
  // was taken into replacements.
  std::size_t shift_ = 0, in_place_from_ = 0;
  const WalkTable* walk_ = nullptr;  // the table's syntax
  std::uint64_t (*structure_mask_)(std::string_view, std::size_t) = nullptr;
  std::uint64_t (*either_mask_)(std::string_view, std::size_t, char, char) = nullptr;
  std::size_t growth_floor_ = 0;
  std::size_t line_head_ = 0;  // see Conversion::line_head
  std::size_t budget_ = 0;  // of what the rewrites write
  std::size_t written_ = 0;
  std::size_t cost_ = 0;    // bytes walked, scanned and moved
  // The text still to scan is text_ from rest_ on; the text before rest_
  // is finished, in done_.text when it is kept.
  PaddedText text_;
  std::size_t rest_ = 0;
  // What the rewrites left: the finished text (text_ may be read past its
  // end: it is copied in blocks), what they tell and its texts (which may
  // be read past their end).
  ByteRun text_done_;
  std::vector<Told> told_;
  ByteRun told_text_;
  bool keep_text_ = true;
  // The call walked last: its "(", commas of depth 1 (those that end the
  // kOrderSlots parameters a format can take) and ")", and the characters
  // its split reports.
  std::array<std::size_t, kOrderSlots + 2> bounds_{};
  std::size_t bound_count_ = 0;
  std::vector<Report> reports_;
  ByteRun replacement_;
  // How much of the text the last replacement put in from rest_ on the
  // rescan need not look at for a "(" (what it holds the same for every
  // call: the lead of its format).
  std::size_t rescanned_lead_ = 0;
  std::array<FormatAtHand, 64> formats_;
};

}  // namespace zaptor
