// Formats as the engine applies them: printf's "%s" conversions, every other one copied as it stands.
#include "engine/rewrite/format.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zaptor {
namespace {

// A format's arguments as texts (nullopt: a null one).
using FormatArgs = std::array<std::optional<std::string_view>, kOrderSlots>;

// A null argument keeps a nullopt length, which each_piece formats as empty; any other argument
// gives its size, so an empty text has length 0.
FormatArgLengths lengths_of(const FormatArgs& args) {
  FormatArgLengths lengths{};
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k]) lengths[k] = args[k]->size();
  }
  return lengths;
}

std::vector<FormatPiece> pieces_of(const CompiledFormat& format, const FormatArgLengths& lengths) {
  std::vector<FormatPiece> pieces;
  // Pieces are collected in the order each_piece hands them over, which is the order of the output
  // bytes.
  format.each_piece(lengths, [&](const FormatPiece& piece) { pieces.push_back(piece); });
  return pieces;
}

// Rebuilds the output bytes from pieces: format text as it stands, blanks as spaces, and argument
// pieces as a slice of their argument; each_piece makes an argument piece only when its length is
// above 0, which a null argument never has, so the dereference always finds a text.
std::string bytes_of(const std::vector<FormatPiece>& pieces, const FormatArgs& args) {
  std::string out;
  for (const FormatPiece& piece : pieces) {
    if (piece.arg == kFormatText) {
      out.append(piece.text);
    } else if (piece.arg == kBlanks) {
      out.append(piece.length, ' ');
    } else {
      out.append(args[static_cast<std::size_t>(piece.arg)]->substr(piece.offset, piece.length));
    }
  }
  return out;
}

std::string formatted(std::string_view format, const FormatArgs& args) {
  return bytes_of(pieces_of(CompiledFormat(format), lengths_of(args)), args);
}

// Two arguments; slots 2 to 7 are null.
const FormatArgs kAB{"ab", "xyz"};

TEST(Format, StringConversionsAsPrintfWritesThem) {
  // "%05s" pads with blanks, not zeros, because the 0 flag is only skipped; "%.s" reads no digits
  // as precision 0; "%%s" is a "%%" followed by the literal "s".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%s-%s", "ab-xyz"},       {"[%5s]", "[   ab]"},     {"[%-5s]", "[ab   ]"},
      {"[%.1s]", "[a]"},         {"[%5.1s]", "[    a]"},   {"[%.s]", "[]"},
      {"[%05s]", "[   ab]"},     {"[%+ #s]", "[ab]"},      {"[%-05s|]", "[ab   |]"},
      {"100%%", "100%"},         {"%s%%%s", "ab%xyz"},     {"no conversion", "no conversion"},
      {"line\n%s\n", "line\nab\n"},   {"[%1s]", "[ab]"},        {"[%-5.1s]", "[a    ]"},
      {"[%.0s]", "[]"},          {"%%s", "%s"},
  };
  for (const auto& [format, out] : cases) EXPECT_EQ(formatted(format, kAB), out) << format;
}

TEST(Format, NullAndMissingArgumentsAreEmpty) {
  FormatArgs args{"a", std::nullopt, "c"};
  EXPECT_EQ(formatted("<%s|%s|%s>", args), "<a||c>");
  EXPECT_EQ(formatted("<%3s>", args), "<  a>");
  const FormatArgs eight{"0", "1", "2", "3", "4", "5", "6", "7"};
  // The ninth "%s" is slot 8, past the eight slots, so it is empty; "%4s" is slot 9 and gives four
  // blanks.
  EXPECT_EQ(formatted("%s%s%s%s%s%s%s%s%s|%4s|", eight), "01234567|    |");
}

TEST(Format, OtherConversionsAreCopiedAsTheyStand) {
  // "%*s" and "%1$s" stop at a character that is not a digit, "%99999999999s" overflows
  // read_number, and "end %" has no conversion character, so each is a verbatim conversion.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%d %s", "%d ab"},    {"%n%s", "%nab"},     {"%*s|%s", "%*s|ab"},
      {"%1$s %s", "%1$s ab"}, {"%ls %s", "%ls ab"}, {"end %", "end %"},
      {"end %-", "end %-"},  {"%5% %s", "%5% ab"}, {"%99999999999s|%s", "%99999999999s|ab"},
      {"[%x|%c|%p|%-5d]", "[%x|%c|%p|%-5d]"},     {"%", "%"},
  };
  for (const auto& [format, out] : cases) EXPECT_EQ(formatted(format, kAB), out) << format;
}

TEST(Format, PiecesTellWhereEveryByteCameFrom) {
  const CompiledFormat format("S %3s\n%.2s");
  // With lengths {1, 3}, "%3s" pads 3 - 1 = 2 blanks before argument 0, and "%.2s" cuts argument 1
  // from 3 bytes to 2.
  const std::vector<FormatPiece> pieces = pieces_of(format, {1, 3});
  EXPECT_EQ(bytes_of(pieces, FormatArgs{"a", "xyz"}), "S   a\nxy");
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0].arg, kFormatText);
  EXPECT_EQ(pieces[0].text, "S ");
  EXPECT_EQ(pieces[1].arg, kBlanks);  // the padding of "%3s"
  EXPECT_EQ(pieces[1].length, 2u);
  EXPECT_EQ(pieces[2].arg, 0);
  EXPECT_EQ(pieces[3].text, "\n");
  EXPECT_EQ(pieces[4].arg, 1);
  EXPECT_EQ(pieces[4].length, 2u);  // cut by the precision
}

// A plain format is its text and whole arguments in turn: what its pieces give.
TEST(Format, PlainFormatsAreTheirTextAndWholeArguments) {
  const FormatArgs args{"ab", "", "xyz"};
  for (const std::string_view format :
       {"%s-%s", "[%s|%s|%s|%s]", "100%% %s", "%-s%s", "no conversion", "%d %s", "%s%s%s%s%s%s%s%s%s%s"}) {
    const CompiledFormat compiled(format);
    ASSERT_TRUE(compiled.plain()) << format;
    std::string plain;
    compiled.each_plain([&](std::string_view text) { plain.append(text); },
                        [&](std::size_t slot) { plain.append(args[slot].value_or("")); });
    EXPECT_EQ(plain, formatted(format, args)) << format;
  }
  // A precision, even ".0" written as ".", makes a format not plain.
  for (const std::string_view format : {"%5s", "%.1s", "%-3s", "%s%.s"}) {
    EXPECT_FALSE(CompiledFormat(format).plain()) << format;
  }
}

// The conversions as a reader of a format sees them (the table checker):
// what it calls a %s is what CompiledFormat fills, and what it calls
// verbatim the engine writes out unchanged.
TEST(FormatConversions, SplitAsTheEngineSplits) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"%s-%s", {"s:%s", "s:%s"}},
      {"[%5.1s|%.s|%-05s|%+ #s]", {"s:%5.1s", "s:%.s", "s:%-05s", "s:%+ #s"}},
      {"100%%%s", {"%:%%", "s:%s"}},
      {"%d %n%*s%1$s%ls", {"v:%d", "v:%n", "v:%*s", "v:%1$s", "v:%ls"}},
      {"%5% %99999999999s %s", {"v:%5%", "v:%99999999999s", "s:%s"}},
      {"%.99999999999s%s", {"v:%.99999999999s", "s:%s"}},
      {"end %-", {"v:%-"}},
      {"no conversion", {}},
  };
  // Eight arguments, so every "%s" in the cases has a text and a verbatim conversion's text must
  // still show in the output.
  const FormatArgs args{"A", "B", "C", "D", "E", "F", "G", "H"};
  for (const auto& [format, expected] : cases) {
    SCOPED_TRACE(format);
    std::vector<std::string> got;
    std::size_t strings = 0;
    for (const FormatConversion& conversion : format_conversions(format)) {
      const char kind = conversion.kind == FormatConversion::kString ? 's' : conversion.kind == FormatConversion::kPercent ? '%' : 'v';
      got.push_back(std::string(1, kind) + ":" + std::string(conversion.text));
      // Each conversion's offset points back at its own text in the format.
      EXPECT_EQ(format.substr(conversion.offset, conversion.text.size()), conversion.text);
      if (conversion.kind == FormatConversion::kString) ++strings;
      if (conversion.kind == FormatConversion::kVerbatim) {
        const std::string out = formatted(format, args);
        EXPECT_NE(out.find(conversion.text), std::string::npos) << out;
      }
    }
    EXPECT_EQ(got, expected);
    // The table checker's count of "%s" must match what CompiledFormat fills, since both go
    // through read_conversion.
    EXPECT_EQ(strings, CompiledFormat(format).conversions());
  }
}

}  // namespace
}  // namespace zaptor
