// Applies a table entry's format to the arguments of one call.
//
// Only what tables use is interpreted: "%s" with flags, a width and a
// precision written as digits, and "%%". A null argument or a "%s" past the
// last argument formats the empty text; any other conversion is copied to the
// output as it stands. A table's format never reaches the C library's printf.
//
// A format is read once, when the table is indexed. Applying it yields the
// output as pieces: stretches of the format, blanks, and stretches of the
// arguments. The engine places argument stretches straight from the line
// buffer into the replacement, so that a long parameter that stays where it
// was is never copied.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zaptor {

// A format takes eight arguments, and a table entry's iOrder names the
// call parameter each of them is: a rewrite reads a call's first eight
// parameters and no others.
inline constexpr int kOrderSlots = 8;
// What a format needs of its arguments: their lengths (nullopt: a null one).
using FormatArgLengths = std::array<std::optional<std::size_t>, kOrderSlots>;

inline constexpr int kFormatText = -1;  // a stretch of the format itself
// Bytes that may be read after a stretch of the format (so that it may be
// copied in whole blocks).
inline constexpr std::size_t kFormatTextSlack = 32;
inline constexpr int kBlanks = -2;      // padding: `length` blanks

// One stretch of the output: `text` for format text, `length` blanks, or
// bytes [offset, offset + length) of argument `arg` (0-7).
struct FormatPiece {
  std::size_t length;
  int arg;
  std::size_t offset;
  std::string_view text;

  bool from_format() const { return arg < 0; }
};

// One "%" conversion of a format, as the engine reads it.
struct FormatConversion {
  std::size_t offset = 0;  // of its "%" in the format
  std::string_view text;   // from the "%" through the conversion character
  enum Kind { kString, kPercent, kVerbatim } kind = kVerbatim;  // kVerbatim: copied as it stands
  bool left = false;                     // kString: "-" among its flags
  std::size_t width = 0;                 // kString
  std::optional<std::size_t> precision;  // kString
};

// The conversion whose "%" stands at `percent` in `format`.
FormatConversion read_conversion(std::string_view format, std::size_t percent);

// The conversions of `format` in order.
std::vector<FormatConversion> format_conversions(std::string_view format);

class CompiledFormat {
 public:
  explicit CompiledFormat(std::string_view format);

  // Hands each piece of the output for arguments of these lengths to
  // `sink` as it is made, in order: sink(FormatPiece). The pieces of
  // arguments have offset 0.
  template <typename Sink>
  void each_piece(const FormatArgLengths& args, Sink&& sink) const;
  // The number of "%s" conversions.
  std::size_t conversions() const { return conversions_; }
  // The output's text before its first "%s" conversion, the same for all
  // arguments.
  std::string_view lead() const { return std::string_view(text_).substr(0, lead_length_); }
  // Whether every "%s" is plain (no width, no precision): the output is
  // then the format text and whole arguments in turn.
  bool plain() const { return plain_; }
  // The length of a plain format's text.
  std::size_t plain_text_length() const { return plain_text_length_; }
  // For a plain format, in order: text(stretch) for each stretch of format
  // text (which may be read kFormatTextSlack bytes past its end), arg(slot)
  // for each argument.
  template <typename Text, typename Arg>
  void each_plain(Text&& text, Arg&& arg) const {
    for (const Stretch& stretch : stretches_) {
      text(std::string_view(text_.data() + stretch.text_at, stretch.text_length));
      if (stretch.slot < kOrderSlots) arg(stretch.slot);
    }
  }

 private:
  struct Op {
    std::size_t text_at, text_length;  // format text, in text_; empty for a conversion
    bool conversion;
    bool left;
    std::size_t width;
    std::optional<std::size_t> precision;
  };
  void make_stretches();
  std::vector<Op> ops_;
  std::string text_;  // the format text of the ops, and kFormatTextSlack NULs
  std::size_t conversions_ = 0;
  std::size_t lead_length_ = 0;
  bool plain_ = true;
  // A plain format as stretches of text (perhaps empty), each but perhaps
  // the last followed by an argument: one step for both.
  struct Stretch {
    std::size_t text_at, text_length;
    std::size_t slot;  // kOrderSlots: none
  };
  std::vector<Stretch> stretches_;
  std::size_t plain_text_length_ = 0;
};

template <typename Sink>
void CompiledFormat::each_piece(const FormatArgLengths& args, Sink&& sink) const {
  std::size_t next_arg = 0;
  for (const Op& op : ops_) {
    if (!op.conversion) {
      sink(FormatPiece{op.text_length, kFormatText, 0, std::string_view(text_).substr(op.text_at, op.text_length)});
      continue;
    }
    const std::size_t slot = next_arg++;
    std::size_t length = 0;
    if (slot < args.size() && args[slot]) length = *args[slot];
    if (op.precision && *op.precision < length) length = *op.precision;
    const std::size_t pad = op.width > length ? op.width - length : 0;
    if (!op.left && pad > 0) sink(FormatPiece{pad, kBlanks, 0, {}});
    if (length > 0) sink(FormatPiece{length, static_cast<int>(slot), 0, {}});
    if (op.left && pad > 0) sink(FormatPiece{pad, kBlanks, 0, {}});
  }
}

}  // namespace zaptor
