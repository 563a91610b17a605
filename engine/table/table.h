// The macro table's entry and the index that finds, for a "(", the tabled
// name standing before it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rewrite/format.h"
#include "engine/syntax/byte_set.h"
#include "engine/syntax/syntax.h"

namespace zaptor {

// One macro table entry.
struct _apitype {
  std::optional<std::string> pchName;    // nullopt: never matches
  std::optional<std::string> pchformat;  // nullopt: calls are deleted
  std::int32_t cb = 0;                   // name length used for matching
  std::int32_t cParms = 0;               // declared parameter count, kept only
  std::array<std::int32_t, kOrderSlots> iOrder{-1, -1, -1, -1, -1, -1, -1, -1};
  // A text table's alone (zaptor-tree's; a compiled file has no room for them):
  bool bAtLeast = false;    // cParms counts the fewest parameters a call has
  std::int32_t iRest = -1;  // parameter iRest takes those after it too, with their commas
};

// Finds the first entry, in table order, whose name matches a word, and the
// calls that stand before a "(".
//
// A word is a candidate from its first letter, and so is every tail of it
// that the scan reaches one character at a time over first letters; the
// leftmost candidate that is a name wins. Words are hashed as polynomials,
// so that every tail of a long word costs one step, and only tails whose
// length some name has are looked up: a word costs its length at most.
class ApiIndex {
 public:
  void build(const std::vector<_apitype>& apilist, std::int32_t api_num, std::string_view chFirstBuf,
             Syntax syntax = Syntax::zaptor);
  // Whether `c` is part of a word.
  bool is_word(char c) const { return word_[static_cast<unsigned char>(c)]; }
  // Index of the entry that `word` names, or -1.
  int find(std::string_view word) const;
  bool is_first_letter(char c) const { return first_[static_cast<unsigned char>(c)]; }
  // The last letters of names, and the letters names have before their
  // last (every byte when a name has one letter).
  const ByteSet& name_ends() const { return name_ends_; }
  const ByteSet& name_before_ends() const { return name_before_ends_; }
  // The first letters that are word bytes.
  std::string_view first_letters() const { return first_letters_; }

  // Whether a word ending in `third_last`, `before_last`, `last` may end a
  // name (bytes that are no part of the word are no letters): names of three
  // letters and more are told apart by their last three. (The last three
  // are looked up before the last two: with many names, most pairs end
  // some name, and the pair would only be looked up in vain.)
  bool may_end_name(char third_last, char before_last, char last) const {
    if (!last_[static_cast<unsigned char>(last)]) return false;
    if (single_[static_cast<unsigned char>(last)]) return true;
    const std::size_t triple = end_triple(third_last, before_last, last);
    if ((end_triples_[triple / 64] >> (triple % 64) & 1) != 0) return true;
    const std::size_t pair = end_pair(before_last, last);
    return (pair_names_[pair / 64] >> (pair % 64) & 1) != 0;
  }
  // The same for the word that ends at `end` of `text`, looked at no further
  // back than `from`.
  bool may_end_name_at(std::string_view text, std::size_t end, std::size_t from) const {
    return may_end_name(end - from >= 3 ? text[end - 3] : 0, end - from >= 2 ? text[end - 2] : 0, text[end - 1]);
  }

  // The candidate of `word` (a whole run of word bytes, is_word(), cut where the
  // scan resumed) that names an entry: where it starts in the word.
  struct Match {
    std::size_t start;
    int entry;
  };
  std::optional<Match> match_word(std::string_view word) const;

  // Which "(" has a tabled name before it: the one lookup of the scan, on
  // a flat text and on the line buffer's pieces alike, looking back on no
  // further than `from`, where the scan resumed.
  //
  // Where the white space before the "(" at `open` begins: the end of the
  // candidate word. nullopt when `one_line` and the white space holds a
  // newline.
  static std::optional<std::size_t> word_end_before(std::string_view text, std::size_t open, std::size_t from,
                                                    bool one_line) {
    std::size_t end = open;
    while (end > from && is_space(text[end - 1])) {
      if (one_line && text[end - 1] == '\n') return std::nullopt;
      --end;
    }
    return end;
  }
  // The call that the word ending at `end` names, if any.
  struct Call {
    std::size_t pch;
    std::size_t length;
    int entry;
  };
  std::optional<Call> call_ending_at(std::string_view text, std::size_t end, std::size_t from) const {
    // Most "(" follow a byte that ends no name: one look rejects them.
    if (end == from || !may_end_name_at(text, end, from)) return std::nullopt;
    std::size_t start = end - 1;
    while (start > from && is_word(text[start - 1])) --start;
    const auto match = match_word(text.substr(start, end - start));
    if (!match) return std::nullopt;
    return Call{start + match->start, end - start - match->start, match->entry};
  }
  // The call, if any, that the scan from `from` finds with the "(" at `open`.
  std::optional<Call> call_before(std::string_view text, std::size_t open, std::size_t from,
                                  bool one_line) const {
    const auto end = word_end_before(text, open, from, one_line);
    if (!end) return std::nullopt;
    return call_ending_at(text, *end, from);
  }

 private:
  struct Slot {
    std::uint32_t tag = 0;  // high bits of the key's hash
    int entry = -1;         // -1: free
  };
  static std::size_t end_pair(char before_last, char last) {
    return static_cast<std::size_t>(static_cast<unsigned char>(before_last)) << 8 | static_cast<unsigned char>(last);
  }
  static constexpr int kTripleBits = 18;
  static std::size_t end_triple(char third_last, char before_last, char last) {
    const std::uint32_t bytes = static_cast<std::uint32_t>(static_cast<unsigned char>(third_last)) << 16 |
                                static_cast<std::uint32_t>(end_pair(before_last, last));
    return (bytes * 0x9E3779B1U) >> (32 - kTripleBits);
  }
  bool has_length(char first, std::size_t length) const;
  int probe(const std::vector<Slot>& slots, std::uint64_t hash, std::string_view word) const;
  static void insert(std::vector<Slot>& slots, std::uint64_t hash, int entry) {
    std::size_t at = hash & (slots.size() - 1);
    while (slots[at].entry >= 0) at = (at + 1) & (slots.size() - 1);
    slots[at] = {static_cast<std::uint32_t>(hash >> 32), entry};
  }
  int find_hashed(std::uint64_t polynomial, std::string_view word) const;
  int find_whole(std::string_view word) const;
  std::optional<Match> match_tails(std::string_view word, std::size_t from, std::size_t run) const;
  // A bit for the first two bytes and the length of a name: a word whose
  // bit is clear names nothing, however many names there are.
  static std::size_t start_bit(std::string_view word) {
    const std::uint32_t b0 = static_cast<unsigned char>(word[0]);
    const std::uint32_t b1 = word.size() > 1 ? static_cast<unsigned char>(word[1]) : 0;
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(word.size(), 255));
    return ((b0 << 16 | b1 << 8 | length) * 0x9E3779B1U) >> 16;
  }
  bool may_start(std::string_view word) const {
    const std::size_t bit = start_bit(word);
    return (start_bits_[bit / 64] >> (bit % 64) & 1) != 0;
  }

  std::array<bool, 256> word_{};                 // see is_word()
  std::array<bool, 256> first_{};                // first letters that are word bytes
  std::string first_letters_;
  std::array<bool, 256> last_{};                 // last letters of names
  std::array<bool, 256> single_{};               // names of one letter
  ByteSet name_ends_;
  ByteSet name_before_ends_;
  std::array<std::uint64_t, 1024> pair_names_{}; // bit: a name of two letters is these
  std::vector<std::uint64_t> end_triples_;       // bit: some name of three letters or more may end so
  std::array<std::uint64_t, 256> lengths_{};     // by first letter: bit n, a name of length n (bit 0: longer than 63)
  std::vector<bool> long_lengths_;               // lengths over 63 that some name has
  std::size_t longest_ = 0;
  std::vector<Slot> whole_slots_;                // the names by their quick hash; open addressing, size a power of two
  struct Tails {
    std::once_flag once;
    std::vector<Slot> slots;                     // the names by their polynomial hash
    std::vector<std::uint64_t> powers;           // of the hash's base, up to longest_
  };
  const Tails& tails() const;
  std::unique_ptr<Tails> tails_;
  std::array<std::uint64_t, 1024> start_bits_{}; // see start_bit()
  std::vector<std::string_view> keys_;           // by entry: the word it matches
};

// The macro table, as the engine reads it: the entries, how many of them
// are in use, the first letters of their names, the index over them and
// their formats. Built once and never changed after (a format is read at
// its first use, once, under a flag of its own), so that any number of
// conversions, in any threads, can share one.
class Table {
 public:
  // A table of all of `entries`, the first letters in the order in which
  // the names bring them.
  explicit Table(std::vector<_apitype> entries, Syntax syntax = Syntax::zaptor);
  // A table exactly as given: api_num may count fewer entries than there
  // are (or be negative: none), chFirstBuf any letters.
  Table(std::vector<_apitype> apilist, std::int32_t api_num, std::string chFirstBuf,
        Syntax syntax = Syntax::zaptor);
  Table(const Table&) = delete;  // the index and formats refer into it
  Table& operator=(const Table&) = delete;

  const std::vector<_apitype>& apilist() const { return apilist_; }
  std::int32_t api_num() const { return api_num_; }
  const std::string& chFirstBuf() const { return chFirstBuf_; }
  // The entries in use: the first api_num of them.
  std::size_t entries_in_use() const;
  const ApiIndex& index() const { return index_; }
  // Entry `entry`'s format; null for an entry without one.
  const CompiledFormat* format(std::size_t entry) const;
  // How far into each replacement of entry `entry` the scan, resumed at its
  // second byte, finds no call: the part of its format's lead (the text
  // before the first "%s", with which every replacement begins) up to the
  // first "(" that a tabled name stands before there, or all of it. Only
  // the lead's own bytes lie between the resumed scan and such a "(", so
  // this is the same for every call. 0 for an entry without a format.
  std::size_t lead_without_calls(std::size_t entry) const;
  // The longest name a word can match.
  std::size_t longest_name() const { return longest_name_; }
  // Whether some format writes a parameter right after what may end a name,
  // so that a "(" first in a parameter may start a call once it is moved.
  bool parameter_after_name() const { return parameter_after_name_; }
  Syntax syntax() const { return syntax_; }

 private:
  void build();

  std::vector<_apitype> apilist_;
  Syntax syntax_;
  std::int32_t api_num_;
  std::string chFirstBuf_;
  ApiIndex index_;
  // Read at first use (see format()); each slot is written once, under its flag.
  struct EntryFormat {
    CompiledFormat format;
    std::size_t lead_without_calls;
  };
  const EntryFormat* entry_format(std::size_t entry) const;
  mutable std::vector<std::unique_ptr<const EntryFormat>> formats_;
  std::unique_ptr<std::once_flag[]> format_once_;
  std::size_t longest_name_ = 0;
  bool parameter_after_name_ = false;
};

// The distinct first bytes of the names in order of first appearance; an
// entry without a name adds nothing.
std::string first_letters(const std::vector<_apitype>& entries);

// A table of all of `entries`, to share.
std::shared_ptr<const Table> make_table(std::vector<_apitype> entries, Syntax syntax = Syntax::zaptor);

}  // namespace zaptor
