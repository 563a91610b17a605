// The text form of a macro table, and zaptor-table, which compiles it.
#include "zaptor/table_text.h"

#include <gtest/gtest.h>

#include "zaptor/entry_testing.h"
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "zaptor/compiled.h"

namespace zaptor {
namespace {

using namespace testing_entries;



// The entries of a text that must parse.
std::vector<std::string> parsed(std::string_view text) {
  // Fails the test if the text does not parse; otherwise returns describe's one line per entry.
  const ParsedTable t = parse_table_text(text);
  // gtest builds the message only on failure, so t.error is read only when it is set.
  EXPECT_TRUE(t.ok()) << "line " << t.error->line << ": " << t.error->message;
  return describe(t.entries);
}

// "LINE: message" of a text that must not parse.
std::string fault(std::string_view text) {
  const ParsedTable t = parse_table_text(text);
  // "(parsed)" lets a test expect success through the same string comparison.
  if (t.ok()) return "(parsed)";
  return std::to_string(t.error->line) + ": " + t.error->message;
}

// ---------------------------------------------------------------------------
// Reading the text form

TEST(TableTextParse, FullEntry) {
  // describe prints all eight slots, the five not given as -1. The format's \n escape is stored as
  // a real newline.
  EXPECT_EQ(parsed("entry\n"
                   "name   WinSendMsg\n"
                   "cb     10\n"
                   "parms  4\n"
                   "order  1 -1 2\n"
                   "format \"S %s\\n\"\n"),
            std::vector<std::string>{"name \"WinSendMsg\" format \"S %s\n\" cb 10 parms 4 order 1 -1 2 -1 -1 -1 -1 -1"});
}

TEST(TableTextParse, DefaultsOfAnEmptyEntry) {
  // No name gives cb 0, and every slot is -1.
  EXPECT_EQ(parsed("entry\n"), std::vector<std::string>{"name none format none cb 0 parms 0 order -1 -1 -1 -1 -1 -1 -1 -1"});
}

TEST(TableTextParse, CbDefaultsToTheNameLengthWhereverTheNameStands) {
  // The default is applied at the entry's end, so a name after the format still sets cb 7. An
  // explicit cb 0 stays even though "Ab" has 2 bytes.
  EXPECT_EQ(parsed("entry\nformat \"x\"\nname GpiLine\nentry\nname Ab\ncb 0\n"),
            (std::vector<std::string>{"name \"GpiLine\" format \"x\" cb 7 parms 0 order -1 -1 -1 -1 -1 -1 -1 -1",
                                      "name \"Ab\" format none cb 0 parms 0 order -1 -1 -1 -1 -1 -1 -1 -1"}));
}

TEST(TableTextParse, EmptyQuotedNameOrFormatIsNone) {
  EXPECT_EQ(parsed("entry\nname \"\"\nformat \"\"\n"),
            std::vector<std::string>{"name none format none cb 0 parms 0 order -1 -1 -1 -1 -1 -1 -1 -1"});
}

TEST(TableTextParse, CommentsBlankLinesAndWhiteSpace) {
  // Covers a comment line, an empty line, a line of blanks and tab, a '#' right after a word, and
  // a last line with no '\n'.
  EXPECT_EQ(parsed("# a table\n"
                   "\n"
                   "   \t\n"
                   "entry   # first\n"
                   "\tname\tWinA#no space needed\n"
                   "  order 0 1   # trailing\n"
                   "# the end, without a newline"),
            std::vector<std::string>{"name \"WinA\" format none cb 4 parms 0 order 0 1 -1 -1 -1 -1 -1 -1"});
}

TEST(TableTextParse, CrLfLines) {
  // '\r' is a blank, so the name stays "WinA" and cb is 4, not 5.
  EXPECT_EQ(parsed("entry\r\nname WinA\r\nformat \"a\"\r\n"),
            std::vector<std::string>{"name \"WinA\" format \"a\" cb 4 parms 0 order -1 -1 -1 -1 -1 -1 -1 -1"});
}

TEST(TableTextParse, EmptyTextIsAnEmptyTable) {
  EXPECT_EQ(parsed(""), std::vector<std::string>{});
  EXPECT_EQ(parsed("# nothing\n\n"), std::vector<std::string>{});
}

TEST(TableTextParse, QuotedName) {
  // Quotes keep the blank and the '#' in the name; cb 8 counts them.
  EXPECT_EQ(parsed("entry\nname \"Win Odd#\"\n"),
            std::vector<std::string>{"name \"Win Odd#\" format none cb 8 parms 0 order -1 -1 -1 -1 -1 -1 -1 -1"});
}

TEST(TableTextParse, HashInsideQuotesIsNotAComment) {
  EXPECT_EQ(parsed("entry\nformat \"#define %s\" # comment\n"),
            std::vector<std::string>{"name none format \"#define %s\" cb 0 parms 0 order -1 -1 -1 -1 -1 -1 -1 -1"});
}

TEST(TableTextParse, Escapes) {
  // "\x0A1" reads only two digits, leaving "1" as a byte of its own.
  const ParsedTable t = parse_table_text(
      "entry\nformat \"\\n\\t\\r\\\\\\\"\\'\\a\\b\\f\\v\\?|\\x41\\x7f\\xFF\\x0A1\"\n");
  ASSERT_TRUE(t.ok()) << t.error->message;
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].pchformat, "\n\t\r\\\"'\a\b\f\v?|A\x7F\xFF\n" "1");
}

TEST(TableTextParse, RawBytesStandForThemselves) {
  // Raw high bytes form a bare word outside quotes and stay as they are inside them; cb 4 counts
  // bytes.
  const ParsedTable t = parse_table_text("entry\nname \xC3\xA9t\xE9\nformat \"\t\x01\xFF'\"\n");
  ASSERT_TRUE(t.ok()) << t.error->message;
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].pchName, "\xC3\xA9t\xE9");
  EXPECT_EQ(t.entries[0].cb, 4);
  EXPECT_EQ(t.entries[0].pchformat, "\t\x01\xFF'");
}

TEST(TableTextParse, IntegerLimits) {
  // The extremes of int32_t parse, and all eight slots take 7 down to 0.
  EXPECT_EQ(parsed("entry\ncb -2147483648\nparms 2147483647\norder 7 6 5 4 3 2 1 0\n"),
            std::vector<std::string>{"name none format none cb -2147483648 parms 2147483647 order 7 6 5 4 3 2 1 0"});
  // Leading zeros are allowed.
  EXPECT_EQ(parsed("entry\ncb 007\n"), std::vector<std::string>{"name none format none cb 7 parms 0 order -1 -1 -1 -1 -1 -1 -1 -1"});
}

TEST(TableTextParse, LongestTextsThatFit) {
  // 255 bytes, the most a field takes, gives cb 255.
  const std::string name(255, 'N');
  const std::string format(255, 'f');
  const ParsedTable t = parse_table_text("entry\nname " + name + "\nformat \"" + format + "\"\n");
  ASSERT_TRUE(t.ok()) << t.error->message;
  EXPECT_EQ(t.entries[0].pchName, name);
  EXPECT_EQ(t.entries[0].pchformat, format);
  EXPECT_EQ(t.entries[0].cb, 255);
  // Escapes count as the byte they stand for.
  std::string escaped;
  // 510 bytes of source text that unescape to 255 bytes.
  for (int i = 0; i < 255; ++i) escaped += "\\n";
  EXPECT_TRUE(parse_table_text("entry\nformat \"" + escaped + "\"\n").ok());
}

TEST(TableTextParse, KeywordWordsAsValues) {
  // Only a line's first token is a keyword, so "entry" and "name" work as values.
  EXPECT_EQ(parsed("entry\nname entry\nformat \"name\"\n"),
            std::vector<std::string>{"name \"entry\" format \"name\" cb 5 parms 0 order -1 -1 -1 -1 -1 -1 -1 -1"});
}

TEST(TableTextParse, LinesOfEntriesAndTheirFields) {
  const ParsedTable t = parse_table_text("# head\nentry\n  format \"x\"\nname A\n\nentry\norder 1 -1 2\n"
                                         "cb 1 # c\nparms 2\nentry\n");
  ASSERT_TRUE(t.ok()) << t.error->message;
  std::vector<std::string> shown;
  for (const EntryLines& l : t.lines) {
    shown.push_back("entry " + std::to_string(l.entry) + " name " + std::to_string(l.name) + " cb " +
                    std::to_string(l.cb) + " parms " + std::to_string(l.parms) + " order " + std::to_string(l.order) +
                    " (" + std::to_string(l.order_values) + ") format " + std::to_string(l.format));
  }
  // order_values 3 counts "1 -1 2", the -1 included.
  EXPECT_EQ(shown, (std::vector<std::string>{"entry 2 name 4 cb 0 parms 0 order 0 (0) format 3",
                                             "entry 6 name 0 cb 8 parms 9 order 7 (3) format 0",
                                             "entry 10 name 0 cb 0 parms 0 order 0 (0) format 0"}));
}

// ---------------------------------------------------------------------------
// Malformed texts: the first fault with its line

TEST(TableTextErrors, Structure) {
  EXPECT_EQ(fault("# x\nname WinA\n"), "2: name before the first entry");
  EXPECT_EQ(fault("entry\nnames WinA\n"), "2: unknown keyword \"names\"");
  EXPECT_EQ(fault("Entry\n"), "1: unknown keyword \"Entry\"");
  EXPECT_EQ(fault("entry\nname A\nname B\n"), "3: name given twice in one entry");
  EXPECT_EQ(fault("entry\norder 1\nformat \"a\"\norder 2\n"), "4: order given twice in one entry");
  EXPECT_EQ(fault("entry x\n"), "1: entry takes no values");
  // A quoted "entry" is refused even though its text is a keyword.
  EXPECT_EQ(fault("\"entry\"\n"), "1: a line starts with a keyword, not a quoted string");
  // The unknown word is shown through quote_text, so its control byte prints as \x01.
  EXPECT_EQ(fault("entry\nbogus\x01\n"), "2: unknown keyword \"bogus\\x01\"");
}

// zaptor-tree's conditions: the entry applies when an argument (from 1) is a text.
TEST(TableTextParse, Conditions) {
  const ParsedTable t = parse_table_text(
      "entry\nname WinSendMsg\nwhen 2 = LM_INSERTITEM\nformat \"L\"\n"
      "entry\nname WinSendMsg\nwhen 3 = \"MPFROM2SHORT(1, 2)\"\nentry\nname WinSendMsg\n");
  ASSERT_TRUE(t.ok());
  const std::vector<std::optional<Condition>> expected = {Condition{2, "LM_INSERTITEM"},
                                                          Condition{3, "MPFROM2SHORT(1, 2)"}, std::nullopt};
  // One condition per entry, nullopt for the entry without a when line.
  EXPECT_EQ(t.conditions, expected);
  EXPECT_EQ(t.lines[0].when, 3u);
  EXPECT_EQ(fault("entry\nwhen 0 = X\n"), "2: when counts the arguments from 1, not 0");
  EXPECT_EQ(fault("entry\nwhen 2 X\n"), "2: when takes ARGUMENT = TEXT, as in: when 2 = LM_INSERTITEM");
  EXPECT_EQ(fault("entry\nwhen 2 = \"\"\n"), "2: when needs a text to compare the argument with");
  EXPECT_EQ(fault("entry\nwhen 1 = A\nwhen 1 = B\n"), "3: when given twice in one entry");
}

// "parms N+" and one order value "K+": a variadic function's entry.
TEST(TableTextParse, VariadicEntries) {
  const ParsedTable t = parse_table_text("entry\nname DbgMsg\nparms 2+\norder 1+ 0\nformat \"log(%s,%s)\"\n");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.entries[0].cParms, 2);
  EXPECT_TRUE(t.entries[0].bAtLeast);
  EXPECT_EQ(t.entries[0].iRest, 1);
  EXPECT_EQ(t.entries[0].iOrder[0], 1);
  // The output writes "2+" and "1+" back and has no cb line, since 6 is DbgMsg's length.
  EXPECT_EQ(format_table_text(t.entries), "entry\nname   DbgMsg\nparms  2+\norder  1+ 0\nformat \"log(%s,%s)\"\n");
  EXPECT_EQ(fault("entry\norder 0+ 1+\n"), "2: order takes one value K+ at most, K from 0 to 7");
  EXPECT_EQ(fault("entry\norder -1+\n"), "2: order takes one value K+ at most, K from 0 to 7");
  EXPECT_EQ(fault("entry\norder 2 1+\n"),
            "2: order 1+ takes the parameters from 1 on: no other value can be 1 or more");
  EXPECT_EQ(fault("entry\nparms -1+\n"), "2: parms -1+ is no count");
  EXPECT_EQ(fault("entry\nparms +\n"), "2: parms takes integers, \"+\" is not one");
}

TEST(TableTextErrors, EachKeywordAgainInANewEntryIsFine) {
  // seen_ is reset at each entry, so a keyword may appear once in each.
  EXPECT_EQ(fault("entry\nname A\nentry\nname B\n"), "(parsed)");
}

TEST(TableTextErrors, ValueCounts) {
  EXPECT_EQ(fault("entry\nname\n"), "2: name needs a value");
  EXPECT_EQ(fault("entry\nname A B\n"), "2: name takes one value, 2 given");
  // A word right after a closing quote is a second value.
  EXPECT_EQ(fault("entry\nname \"A\"B\n"), "2: name takes one value, 2 given");
  EXPECT_EQ(fault("entry\nformat \"a\" \"b\"\n"), "2: format takes one value, 2 given");
  EXPECT_EQ(fault("entry\ncb 1 2\n"), "2: cb takes one value, 2 given");
  EXPECT_EQ(fault("entry\nparms\n"), "2: parms needs a value");
  EXPECT_EQ(fault("entry\norder\n"), "2: order needs a value");
  // Nine values, one past the slot count.
  EXPECT_EQ(fault("entry\norder 0 1 2 3 4 5 6 7 0\n"), "2: order takes at most 8 values, 9 given");
}

TEST(TableTextErrors, Integers) {
  EXPECT_EQ(fault("entry\ncb ten\n"), "2: cb takes integers, \"ten\" is not one");
  EXPECT_EQ(fault("entry\ncb 10x\n"), "2: cb takes integers, \"10x\" is not one");
  // from_chars accepts no '+', so "+1" fails here.
  EXPECT_EQ(fault("entry\ncb +1\n"), "2: cb takes integers, \"+1\" is not one");
  EXPECT_EQ(fault("entry\ncb 0x10\n"), "2: cb takes integers, \"0x10\" is not one");
  EXPECT_EQ(fault("entry\ncb \"10\"\n"), "2: cb takes integers, not a quoted string");
  // 2147483648 is one past the largest int32_t.
  EXPECT_EQ(fault("entry\nparms 2147483648\n"), "2: \"2147483648\" is out of range for a 32-bit integer");
  EXPECT_EQ(fault("entry\nparms -2147483649\n"), "2: \"-2147483649\" is out of range for a 32-bit integer");
  EXPECT_EQ(fault("entry\norder 1 two\n"), "2: order takes integers, \"two\" is not one");
  EXPECT_EQ(fault("entry\norder 1.5\n"), "2: order takes integers, \"1.5\" is not one");
}

TEST(TableTextErrors, OrderValuesOutsideTheSlots) {
  EXPECT_EQ(fault("entry\norder 0 8\n"), "2: order value 8 is neither -1 nor 0 to 7");
  EXPECT_EQ(fault("entry\norder -2\n"), "2: order value -2 is neither -1 nor 0 to 7");
}

TEST(TableTextErrors, TextsTooLongForTheirField) {
  // The limit holds for bare words and for quoted strings alike.
  EXPECT_EQ(fault("entry\nname " + std::string(256, 'N') + "\n"),
            "2: name is 256 bytes long, at most 255 fit its field");
  EXPECT_EQ(fault("entry\nname \"" + std::string(300, 'N') + "\"\n"),
            "2: name is 300 bytes long, at most 255 fit its field");
  std::string escaped;
  for (int i = 0; i < 256; ++i) escaped += "\\t";
  EXPECT_EQ(fault("entry\n\nformat \"" + escaped + "\"\n"),
            "3: format is 256 bytes long, at most 255 fit its field");
}

TEST(TableTextErrors, QuotedStrings) {
  // A newline inside quotes, an escaped closing quote, and a backslash at the very end all leave
  // the string open.
  EXPECT_EQ(fault("entry\nformat \"abc\n\"\n"), "2: quoted string not closed on its line");
  EXPECT_EQ(fault("entry\nformat \"abc\\\"\n"), "2: quoted string not closed on its line");
  EXPECT_EQ(fault("entry\nformat \"abc\\"), "2: quoted string not closed on its line");
  EXPECT_EQ(fault("entry\nformat \"\\q\"\n"), "2: unknown escape \\q");
  // "\0" is no escape here; there are no octal escapes.
  EXPECT_EQ(fault("entry\nformat \"\\0\"\n"), "2: unknown escape \\0");
  EXPECT_EQ(fault("entry\nformat \"\\\x80\"\n"), "2: unknown escape: a backslash before byte \"\\x80\"");
  EXPECT_EQ(fault("entry\nformat \"\\x4\"\n"), "2: \\x needs two hex digits");
  EXPECT_EQ(fault("entry\nformat \"\\xG0\"\n"), "2: \\x needs two hex digits");
  EXPECT_EQ(fault("entry\nformat \"\\x"), "2: \\x needs two hex digits");
  // \x00 is refused even in the middle of a string.
  EXPECT_EQ(fault("entry\nformat \"a\\x00b\"\n"), "2: \\x00 cannot be stored in a field");
  EXPECT_EQ(fault("entry\nformat bare\n"), "2: format takes a quoted string");
}

TEST(TableTextErrors, NulBytes) {
  // The length is passed, so the NUL stays in the string: 15 bytes with the final '\n'.
  EXPECT_EQ(fault(std::string("entry\nname Wi\0n\n", 15)), "2: a NUL byte cannot be stored in a field");
  EXPECT_EQ(fault(std::string("entry\nformat \"a\0\"\n", 18)), "2: a NUL byte cannot be stored in a field");
  // In a comment it is nobody's business.
  EXPECT_EQ(fault(std::string("entry # \0\n", 10)), "(parsed)");
}

TEST(TableTextErrors, FirstFaultWins) {
  EXPECT_EQ(fault("entry\nname A\nbad\nname B\n"), "3: unknown keyword \"bad\"");
}

// ---------------------------------------------------------------------------
// Writing the text form

TEST(TableTextFormat, EntryWithEveryField) {
  // cb 10 equals the length of "WinSendMsg" and is left out; order is cut after its last value
  // that is not -1.
  EXPECT_EQ(format_table_text({entry("WinSendMsg", "S %s\n", 10, 4, {1, -1, 2, -1, -1, -1, -1, -1})}),
            "entry\n"
            "name   WinSendMsg\n"
            "parms  4\n"
            "order  1 -1 2\n"
            "format \"S %s\\n\"\n");
}

TEST(TableTextFormat, CbOnlyWhereItDiffersFromTheNameLength) {
  // cb is written for 7 against 10 bytes, for -2, and for 3 without a name, but not for 0 without
  // a name. Entries are separated by an empty line, with none after the last.
  EXPECT_EQ(format_table_text({entry("WinSendMsg", std::nullopt, 7, 0, kNoOrder),
                               entry("Ab", std::nullopt, -2, 0, kNoOrder),
                               entry(std::nullopt, std::nullopt, 3, 0, kNoOrder),
                               entry(std::nullopt, std::nullopt, 0, 0, kNoOrder)}),
            "entry\nname   WinSendMsg\ncb     7\nparms  0\n"
            "\n"
            "entry\nname   Ab\ncb     -2\nparms  0\n"
            "\n"
            "entry\ncb     3\nparms  0\n"
            "\n"
            "entry\nparms  0\n");
}

TEST(TableTextFormat, OrderLineDroppedWhenAllMinusOne) {
  EXPECT_EQ(format_table_text({entry("A", std::nullopt, 1, 0, kNoOrder)}), "entry\nname   A\nparms  0\n");
  // A -1 before the last value stays, so all eight values are written.
  EXPECT_EQ(format_table_text({entry("A", std::nullopt, 1, 0, {-1, -1, -1, -1, -1, -1, -1, 7})}),
            "entry\nname   A\nparms  0\norder  -1 -1 -1 -1 -1 -1 -1 7\n");
}

TEST(TableTextFormat, NamesThatAreNotBareWordsAreQuoted) {
  // A name with "_" and a digit stays bare. A blank, a '#' and high bytes need quotes, and the
  // high bytes print as \xHH.
  EXPECT_EQ(format_table_text({entry("My_Win2", std::nullopt, 7, 0, kNoOrder),
                               entry("a b", std::nullopt, 3, 0, kNoOrder),
                               entry("x#y", std::nullopt, 3, 0, kNoOrder),
                               entry("\xE9t\xE9", std::nullopt, 3, 0, kNoOrder)}),
            "entry\nname   My_Win2\nparms  0\n\n"
            "entry\nname   \"a b\"\nparms  0\n\n"
            "entry\nname   \"x#y\"\nparms  0\n\n"
            "entry\nname   \"\\xE9t\\xE9\"\nparms  0\n");
}

TEST(TableTextFormat, EmptyTable) { EXPECT_EQ(format_table_text({}), ""); }

TEST(TableTextQuote, Escapes) {
  EXPECT_EQ(quote_text(""), "\"\"");
  EXPECT_EQ(quote_text("a\n\t\\\"b"), "\"a\\n\\t\\\\\\\"b\"");
  // "\r" has no short escape here and prints as \x0D.
  EXPECT_EQ(quote_text(std::string("\0\x01\r\x1F\x7F\x80\xFF", 7)), "\"\\x00\\x01\\x0D\\x1F\\x7F\\x80\\xFF\"");
  // Printable bytes stay, the comment sign and the single quote included.
  EXPECT_EQ(quote_text("#' %s?~"), "\"#' %s?~\"");
}

TEST(TableTextQuote, BareWords) {
  EXPECT_TRUE(is_bare_word("Win_Send2"));
  EXPECT_TRUE(is_bare_word("_"));
  EXPECT_FALSE(is_bare_word(""));
  EXPECT_FALSE(is_bare_word("a-b"));
  EXPECT_FALSE(is_bare_word("\xE9"));
}

// ---------------------------------------------------------------------------
// Round trips

// compile: text -> bytes
std::string compile(std::string_view text) {
  // Parses and encodes, failing the test if either step fails, and returns the file's bytes.
  const ParsedTable t = parse_table_text(text);
  EXPECT_TRUE(t.ok()) << t.error->line << ": " << t.error->message;
  const Encoded e = encode_compiled(t.entries);
  EXPECT_TRUE(e.ok()) << e.error;
  return e.bytes;
}

// decompile: bytes -> text
std::string decompile(std::string_view bytes) {
  // Reads the bytes with decode_compiled and writes them as text with format_table_text.
  const Decoded d = decode_compiled(bytes);
  EXPECT_TRUE(d.status.ok());
  return format_table_text(d.entries);
}

std::string every_byte_but_nul() {
  std::string s;
  // Bytes 1 to 255; NUL is left out because no field can hold it.
  for (int c = 1; c < 256; ++c) s.push_back(static_cast<char>(c));
  return s;
}

// Comments and field spacing do not survive, so the text is compared only after a second pass: the
// bytes after one, and the written text after two.
TEST(TableTextRoundTrip, CompileDecompileCompileGivesTheSameBytes) {
  const std::string text =
      "# sample\n"
      "entry\nname WinSendMsg\nparms 4\norder 1\nformat \"S %s\\n\"\n"
      "entry\nname \"odd name\"\ncb 3\nparms -1\norder -1 -1 7 -1\nformat \"a#b\\x01\\xFF\\'\\?\\a\"\n"
      "entry\nformat \"no name\"\n"
      "entry\nname Deleted\n"
      "entry\n";
  const std::string bytes = compile(text);
  const std::string again = decompile(bytes);
  EXPECT_EQ(compile(again), bytes) << again;
  // And the text the decompiler writes is a fixed point.
  EXPECT_EQ(decompile(compile(again)), again);
}

TEST(TableTextRoundTrip, EveryByteInNameAndFormat) {
  // A 255-byte format and name; the second entry's cb 0 differs from its 100-byte name, so a cb
  // line must be written.
  const std::vector<_apitype> entries{entry(every_byte_but_nul(), every_byte_but_nul(), 255, 0, kNoOrder),
                                      entry(every_byte_but_nul().substr(0, 100), std::nullopt, 0, 0, kNoOrder)};
  const std::string text = format_table_text(entries);
  const ParsedTable t = parse_table_text(text);
  ASSERT_TRUE(t.ok()) << t.error->line << ": " << t.error->message;
  // Every byte must survive quote_text and read_quoted.
  EXPECT_EQ(describe(t.entries), describe(entries));
}

TEST(TableTextRoundTrip, DecompileThenCompileLoadsTheSameTable) {
  // A file as an outside writer may make it: junk after the NULs, order
  // values that load as -1, a name filling 255 bytes, odd cb values.
  std::vector<_apitype> stored{entry("WinA", "A<%s>\n", 4, 2, {1, 0, -1, -1, -1, -1, -1, -1}),
                               entry(std::string(255, 'z'), "\x7F", -7, INT_MIN, kNoOrder),
                               entry(std::nullopt, std::nullopt, 12, 3, {7, 6, 5, 4, 3, 2, 1, 0})};
  std::string bytes = encode_compiled(stored).bytes;
  // Four bytes before the records and 552 per record, for three records.
  ASSERT_EQ(bytes.size(), 4 + 3 * 552u);
  // The first name field starts at byte 4, as FieldFilledWithoutNulIsShownAndWarnedAbout shows.
  // "WinA" and its NUL fill bytes 4 to 8, so 4 + 5 is just past the NUL.
  bytes.replace(4 + 5, 3, "jnk");                                 // after the first name's NUL
  bytes.replace(4 + 520 + 8, 4, std::string("\x09\0\0\0", 4));   // iOrder[2] = 9
  // The junk bytes and the out-of-range slot must still load.
  const Decoded loaded = decode_compiled(bytes);
  ASSERT_TRUE(loaded.status.ok());
  // The text form, written and read again, must load as the same table as the damaged bytes.
  const Decoded reloaded = decode_compiled(compile(decompile(bytes)));
  EXPECT_EQ(describe(reloaded.entries), describe(loaded.entries));
  // The stored 9 loads as -1, so the text form has no way to carry it.
  EXPECT_EQ(loaded.entries[0].iOrder[2], -1);
}

// ---------------------------------------------------------------------------
// The zaptor-table program

namespace fs = std::filesystem;

// Runs the built zaptor-table in a fresh temporary directory through the shell, capturing its exit
// status, stdout and stderr.
class ZaptorTableProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("ZAPTOR_BIN_DIR");
    // The test is skipped, not failed, where the build did not give the program's directory.
    if (bin == nullptr) GTEST_SKIP() << "ZAPTOR_BIN_DIR not set";
    program_ = fs::path(bin) / "zaptor-table";
    if (!fs::exists(program_)) GTEST_SKIP() << program_ << " not built";
    std::string pattern = (fs::temp_directory_path() / "zaptor-table-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the directory.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path at(const std::string& name) const { return dir_ / name; }

  static void write(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Runs zaptor-table with `args` (shell words) in the test directory;
  // returns the exit status, capturing stdout and stderr.
  // `prefix` is shell text run first in the same shell (limits, traps).
  int run(const std::string& args, const std::string& stdout_to = "", const std::string& prefix = "") {
    // Standard output goes to the given path, such as /dev/full, or else to a file that is read
    // back into out_.
    const std::string out = stdout_to.empty() ? at("stdout").string() : stdout_to;
    // Paths are single-quoted; args goes in unquoted, so one string can carry several shell words.
    const std::string command = "cd '" + dir_.string() + "' && " + prefix + "'" + program_.string() + "' " + args +
                                " >'" + out + "' 2>'" + at("stderr").string() + "'";
    const int status = std::system(command.c_str());
    // With a given path, out_ keeps its previous value.
    if (stdout_to.empty()) {
      out_ = read(at("stdout"));
      // Removed, so files() sees only what the program and the test made.
      fs::remove(at("stdout"));
    }
    err_ = read(at("stderr"));
    fs::remove(at("stderr"));
    // Returns -1 when the program did not exit normally, for example when a signal killed it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The names in the test directory, to see that nothing is left behind.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    // Sorted, because the directory iterator's order is unspecified.
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path program_;
  fs::path dir_;
  std::string out_;
  std::string err_;
};

// Two entries; WinFoo has only a name.
const std::string kTable =
    "entry\nname WinSendMsg\nparms 4\norder 1\nformat \"S %s\\n\"\n"
    "entry\nname WinFoo\n";

TEST_F(ZaptorTableProgram, CompileWritesTheCompiledFile) {
  write(at("t.txt"), kTable);
  EXPECT_EQ(run("compile t.txt out.bin"), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(out_, "");
  EXPECT_EQ(read(at("out.bin")), compile(kTable));
  // No temporary file is left beside the output.
  EXPECT_EQ(files(), (std::vector<std::string>{"out.bin", "t.txt"}));
}

TEST_F(ZaptorTableProgram, DecompilePrintsTheText) {
  write(at("in.bin"), compile(kTable));
  EXPECT_EQ(run("decompile in.bin"), 0) << err_;
  // parms 0 is written even for WinFoo; an empty line separates the entries.
  EXPECT_EQ(out_,
            "entry\nname   WinSendMsg\nparms  4\norder  1\nformat \"S %s\\n\"\n"
            "\n"
            "entry\nname   WinFoo\nparms  0\n");
  EXPECT_EQ(err_, "");
}

TEST_F(ZaptorTableProgram, RoundTripThroughTheProgram) {
  write(at("t.txt"), kTable);
  ASSERT_EQ(run("compile t.txt a.bin"), 0) << err_;
  ASSERT_EQ(run("decompile a.bin"), 0) << err_;
  write(at("again.txt"), out_);
  ASSERT_EQ(run("compile again.txt b.bin"), 0) << err_;
  // The text round trip through the program gives the same bytes.
  EXPECT_EQ(read(at("a.bin")), read(at("b.bin")));
}

TEST_F(ZaptorTableProgram, UsageErrorsExitTwo) {
  for (const std::string args : {"", "compile", "compile t.txt", "compile a b c", "decompile", "decompile a b",
                                 "build t.txt out.bin", "check", "check a b", "--version x", "-v"}) {
    EXPECT_EQ(run(args), 2) << args;
    // Every usage error prints the usage text on stderr.
    EXPECT_NE(err_.find("usage: zaptor-table compile TABLE.txt OUT.bin"), std::string::npos) << args;
    EXPECT_EQ(out_, "") << args;
  }
}

TEST_F(ZaptorTableProgram, HelpAndVersionGoToStandardOutput) {
  // Help goes to stdout and exits 0.
  EXPECT_EQ(run("--help"), 0);
  EXPECT_EQ(out_,
            "usage: zaptor-table compile TABLE.txt OUT.bin\n"
            "       zaptor-table decompile IN.bin\n"
            "       zaptor-table check TABLE.txt\n");
  EXPECT_EQ(run("--version"), 0);
  EXPECT_EQ(out_, "zaptor-table 1.1\n");
  EXPECT_EQ(err_, "");
}

TEST_F(ZaptorTableProgram, CheckWarnsOnStandardErrorWithLinesAndExitsOne) {
  write(at("t.txt"), "entry\nname My_Win\n\nentry\nname WinA\norder 0 1\nformat \"A(%s, %s)\"\n");
  EXPECT_EQ(run("check t.txt"), 1);
  EXPECT_EQ(out_, "");
  // Each warning is prefixed with the file name, its line and "warning:".
  EXPECT_EQ(err_,
            "t.txt:2: warning: name \"My_Win\" holds \"_\": zaptor cannot match it, as it finds calls as runs of "
            "the letters and digits A-Z a-z 0-9 only; zaptor-tree can\n"
            "t.txt:7: warning: \"%s, %s\" doubles the blank: a parameter keeps the blank after its comma; write "
            "\"%s,%s\"\n");
  // check writes no file.
  EXPECT_EQ(files(), std::vector<std::string>{"t.txt"});
}

TEST_F(ZaptorTableProgram, CheckOfACleanTableIsSilentAndOfAMalformedOneFails) {
  write(at("t.txt"), kTable);
  EXPECT_EQ(run("check t.txt"), 0);
  EXPECT_EQ(out_ + err_, "");
  write(at("bad.txt"), "entry\nname My_Win\ncb x\n");
  EXPECT_EQ(run("check bad.txt"), 1);
  EXPECT_EQ(out_, "");
  // A parse fault has no "warning:" prefix and exits 1, as warnings do.
  EXPECT_EQ(err_, "bad.txt:3: cb takes integers, \"x\" is not one\n");
  EXPECT_EQ(run("check none.txt"), 1);
  // A missing input names the file in the message.
  EXPECT_NE(err_.find("none.txt"), std::string::npos);
}

TEST_F(ZaptorTableProgram, MalformedTextNamesFileAndLineAndLeavesNoOutput) {
  write(at("bad.txt"), "entry\nname WinA\n\norder 1 x\n");
  EXPECT_EQ(run("compile bad.txt out.bin"), 1);
  EXPECT_EQ(err_, "bad.txt:4: order takes integers, \"x\" is not one\n");
  // A parse fault writes no output at all.
  EXPECT_EQ(files(), std::vector<std::string>{"bad.txt"});
}

TEST_F(ZaptorTableProgram, MalformedTextLeavesAnExistingOutputAlone) {
  write(at("bad.txt"), "name WinA\n");
  write(at("out.bin"), "previous");
  EXPECT_EQ(run("compile bad.txt out.bin"), 1);
  EXPECT_EQ(err_, "bad.txt:1: name before the first entry\n");
  // The old output stays untouched when the text is malformed.
  EXPECT_EQ(read(at("out.bin")), "previous");
  EXPECT_EQ(files(), (std::vector<std::string>{"bad.txt", "out.bin"}));
}

TEST_F(ZaptorTableProgram, CompileReplacesAnExistingOutput) {
  write(at("t.txt"), kTable);
  // The old file is larger than the new one, so an output left with the old tail would show here.
  write(at("out.bin"), std::string(5000, 'x'));
  EXPECT_EQ(run("compile t.txt out.bin"), 0) << err_;
  EXPECT_EQ(read(at("out.bin")), compile(kTable));
}

TEST_F(ZaptorTableProgram, CompileThroughASymlinkReplacesItsTarget) {
  write(at("t.txt"), kTable);
  write(at("real.bin"), "old");
  fs::create_symlink("real.bin", at("link.bin"));
  EXPECT_EQ(run("compile t.txt link.bin"), 0) << err_;
  // The link stays a link, and the file it points to gets the new bytes.
  EXPECT_TRUE(fs::is_symlink(at("link.bin")));
  EXPECT_EQ(read(at("real.bin")), compile(kTable));
}

TEST_F(ZaptorTableProgram, MissingInputs) {
  EXPECT_EQ(run("compile none.txt out.bin"), 1);
  EXPECT_NE(err_.find("none.txt"), std::string::npos);
  EXPECT_EQ(run("decompile none.bin"), 1);
  EXPECT_NE(err_.find("none.bin"), std::string::npos);
  // Nothing is created when an input is missing.
  EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(ZaptorTableProgram, OutputIntoAMissingDirectoryFails) {
  write(at("t.txt"), kTable);
  EXPECT_EQ(run("compile t.txt no/such/out.bin"), 1);
  EXPECT_NE(err_.find("no/such/out.bin"), std::string::npos) << err_;
}

TEST_F(ZaptorTableProgram, OutputThatIsTheTableIsRefused) {
  write(at("t.txt"), kTable);
  // "./t.txt" spells the input another way and is still refused.
  EXPECT_EQ(run("compile t.txt ./t.txt"), 1);
  EXPECT_EQ(read(at("t.txt")), kTable);
}

TEST_F(ZaptorTableProgram, DamagedFileIsRefused) {
  std::string bytes = compile(kTable);
  // The first byte holds the record count.
  bytes[0] = 3;  // announces three records, holds two
  write(at("d.bin"), bytes);
  EXPECT_EQ(run("decompile d.bin"), 1);
  EXPECT_EQ(err_, "zaptor-table: d.bin is damaged: it announces 3 records but holds only 2\n");
  EXPECT_EQ(out_, "");
}

TEST_F(ZaptorTableProgram, FieldFilledWithoutNulIsShownAndWarnedAbout) {
  std::string bytes = compile("entry\nname A\n");
  // Fills the first name field's 256 bytes with no NUL.
  bytes.replace(4, 256, std::string(256, 'A'));
  write(at("full.bin"), bytes);
  EXPECT_EQ(run("decompile full.bin"), 0);
  // The name is now 256 bytes, so cb 1 differs from its length and is written.
  EXPECT_EQ(out_, "entry\nname   " + std::string(256, 'A') + "\ncb     1\nparms  0\n");
  EXPECT_EQ(err_,
            "zaptor-table: full.bin: entry 1: name is 256 bytes long, at most 255 fit its field; "
            "compile will refuse it until it is shortened\n");
}

TEST_F(ZaptorTableProgram, FailedWriteLeavesNoTemporaryAndKeepsTheOldOutput) {
  // A file size limit of one 512-byte block makes writing the 1108-byte file
  // fail with EFBIG (the signal it would raise is ignored).
  write(at("t.txt"), kTable);
  write(at("out.bin"), "previous");
  // kTable's two entries give 4 + 2 * 552 = 1108 bytes, past the one-block limit.
  EXPECT_EQ(run("compile t.txt out.bin", "", "trap '' XFSZ; ulimit -f 1; "), 1);
  EXPECT_NE(err_.find("cannot write out.bin"), std::string::npos) << err_;
  EXPECT_EQ(read(at("out.bin")), "previous");
  // The old output is kept, and no temporary file is left.
  EXPECT_EQ(files(), (std::vector<std::string>{"out.bin", "t.txt"}));
}

TEST_F(ZaptorTableProgram, WriteErrorsAreReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  write(at("t.txt"), kTable);
  // /dev/full refuses every write, so compile must report the failure.
  EXPECT_NE(run("compile t.txt /dev/full"), 0);
  EXPECT_NE(err_.find("/dev/full"), std::string::npos) << err_;
  write(at("in.bin"), compile(kTable));
  EXPECT_NE(run("decompile in.bin", "/dev/full"), 0);
  // When stdout is /dev/full, the command that prints text reports "standard output" as the failed
  // write.
  EXPECT_NE(err_.find("standard output"), std::string::npos) << err_;
}

}  // namespace
}  // namespace zaptor
