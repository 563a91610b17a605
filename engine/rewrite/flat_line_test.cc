// The flat rewrite of an ordinary line: what it takes of the input, what it
// tells and when, and the lines it gives up to the line buffer. (Every
// engine test also compares its bytes with the line buffer's.)
#include "engine/rewrite/flat_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run/engine.h"
#include "engine/table/test_entries.h"

namespace zaptor {
namespace {

using test_support::entry;

struct Recorder : Events {
  void rewritten(int entry, std::uint64_t) override { seen.push_back("rewritten " + std::to_string(entry)); }
  void invalid_character(char c, int times, int, std::uint64_t) override {
    seen.push_back("invalid " + std::string(1, c) + " x" + std::to_string(times));
  }
  std::vector<std::string> seen;
};

class FlatLineTest : public ::testing::Test {
 protected:
  FlatLineTest()
      : conversion_(
            make_table({entry("WinA", "A(%s|%s)", {1, 0}), entry("WinB", "<%s>", {0}), entry("WinD", nullptr, {})})) {
    conversion_.fp_dst = &out_;
  }

  // The line at the start of `input` (whose first call is at `name`) rewritten.
  std::optional<FlatLine::Taken> convert(std::string_view input, std::size_t name, int entry_index) {
    return flat_.line_scan(conversion_, input, {name, 4, entry_index}, true);
  }

  std::string written_;
  Output out_{written_};
  Conversion conversion_;
  FlatLine flat_;
};

TEST_F(FlatLineTest, RewritesTheLineAndTakesItWithTheLinesItsCallsPullIn) {
  // Calls nested in a kept parameter are rewritten in the rescan; a deleted
  // call's text goes; the next line is not touched.
  auto taken = convert("x = WinA(a, WinB(b)) + WinD(c);\nnext\n", 4, 0);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->bytes, 32U);
  EXPECT_EQ(taken->lines, 1U);
  EXPECT_EQ(flat_.text(), "x = A( <b>|a) + ;\n");
  // A call that goes on over the next lines takes them too.
  taken = convert("WinB(a,\n b,\n c) d\ne\n", 0, 1);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->bytes, 18U);
  EXPECT_EQ(taken->lines, 3U);
  EXPECT_EQ(flat_.text(), "<a> d\n");
}

TEST_F(FlatLineTest, TellsNothingUntilTheLineIsDone) {
  Recorder recorder;
  conversion_.events = &recorder;
  ASSERT_TRUE(convert("WinB(a;b) WinA(~)\n", 0, 1));
  EXPECT_TRUE(recorder.seen.empty());
  flat_.tell(conversion_);
  const std::vector<std::string> expected = {"invalid ; x2", "rewritten 1", "invalid ~ x1", "rewritten 0"};
  EXPECT_EQ(recorder.seen, expected);
}

TEST_F(FlatLineTest, GivesUpTheLinesThatAreNotOrdinary) {
  // A call the data does not close: the line buffer reads on.
  EXPECT_FALSE(convert("WinB(a,\n b", 0, 1));
  // A last line without a newline.
  EXPECT_FALSE(convert("WinB(a)", 0, 1));
  // A sink that is told lines: a call over several lines.
  Recorder recorder;
  conversion_.events = &recorder;
  EXPECT_FALSE(convert("WinB(a,\n b)\n", 0, 1));
  conversion_.events = nullptr;
  // Nesting whose rescans cost more than a few times the line.
  std::string nested = "x = ";
  for (int i = 0; i < 2000; ++i) nested += "WinB(";
  nested += "y";
  for (int i = 0; i < 2000; ++i) nested += ")";
  EXPECT_FALSE(convert(nested + "\n", 4, 1));
  EXPECT_TRUE(written_.empty());
}

TEST(FlatLine, RescansTheTextAFormatPutsBeforeItsFirstParameter) {
  // The rescan resumes at the replacement's second byte: a call that the
  // format's own text holds from there on is rewritten, one that starts at
  // its first byte is not; parameters are rescanned as always.
  Conversion conversion(make_table({entry("WinB", "<%s>", {0}), entry("WinL", " WinB(%s)", {0}),
                                    entry("WinM", "f( (WinB(%s))", {0}), entry("WinN", "WinB(%s)", {0})}));
  FlatLine flat;
  const auto rewrite = [&](std::string_view line, int entry_index) {
    EXPECT_TRUE(flat.line_scan(conversion, line, {0, 4, entry_index}, true));
    return std::string(flat.text());
  };
  EXPECT_EQ(rewrite("WinL(x);\n", 1), " <x>;\n");
  EXPECT_EQ(rewrite("WinM(x);\n", 2), "f( (<x>);\n");
  EXPECT_EQ(rewrite("WinN(x) WinB(y);\n", 3), "WinB(x) <y>;\n");
  EXPECT_EQ(rewrite("WinN(WinB(y));\n", 3), "WinB(<y>);\n");
}

TEST(FlatLine, GivesUpALineWhoseBudgetRunsOut) {
  // The line buffer stops such a line, and tells why, the same way.
  Conversion conversion(make_table({entry("WinW", "%300s", {0})}));
  conversion.growth_floor = 8;
  FlatLine flat;
  EXPECT_FALSE(flat.line_scan(conversion, "WinW(a)\n", {0, 4, 0}, true));
  conversion.growth_floor = kGrowthFloor;
  EXPECT_TRUE(flat.line_scan(conversion, "WinW(a)\n", {0, 4, 0}, true));
}

TEST_F(FlatLineTest, PassesLiteralsOfAnyLengthWithTheirEscapes) {
  // Parentheses, commas and escaped quotes inside a literal longer than a
  // block of the walk's masks hide; a backslash takes the next byte.
  const std::string literal = "\"" + std::string(70, 'x') + "\\\")(,\\\\" + std::string(60, 'y') + "\"";
  auto taken = convert("WinB(" + literal + ", ')') z\n", 0, 1);
  ASSERT_TRUE(taken);
  EXPECT_EQ(flat_.text(), "<" + literal + "> z\n");
  // An escaped newline: the literal, and the call, go on over the next line.
  taken = convert("WinB(\"ab\\\ncd\", e) f\ng\n", 0, 1);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->lines, 2U);
  EXPECT_EQ(flat_.text(), "<\"ab\\\ncd\"> f\n");
}

TEST(ByteRun, AppendsInBlocksExactlyWhateverTheLengths) {
  std::string source(300 + ByteRun::kBlock, '\0');  // (room to read past what is copied)
  for (std::size_t i = 0; i < 300; ++i) source[i] = static_cast<char>('a' + i % 26);
  ByteRun run;
  std::string expected;
  for (std::size_t n = 0; n <= 100; ++n) {
    run.append_in_blocks(std::string_view(source).substr(n, n));
    expected.append(source, n, n);
    run.append_blanks(n % 3);
    expected.append(n % 3, ' ');
  }
  EXPECT_EQ(run.view(), expected);
  run.clear();
  run.append_in_blocks(std::string_view(source).substr(0, 2));
  EXPECT_EQ(run.view(), "ab");
}

TEST_F(FlatLineTest, ALongLineOfManyCallsCostsItsLength) {
  std::string line;
  for (int i = 0; i < 20000; ++i) line += "WinB(x) + ";
  line += "\n";
  const std::uint64_t before = conversion_.work;
  ASSERT_TRUE(convert(line, 0, 1));
  EXPECT_LE(conversion_.work - before, 8 * line.size());
  EXPECT_EQ(flat_.text().substr(0, 20), "<x> + <x> + <x> + <x");
}

}  // namespace
}  // namespace zaptor
