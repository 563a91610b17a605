// A format that writes its call again one level down, around the parameter
// it moves: converted in time in proportion to its input and output, since
// every level's walk starts from the note of the level before.
#include <gtest/gtest.h>

#include <string>

#include "engine/run/engine.h"
#include "engine/table/test_entries.h"

namespace zaptor {
namespace {

using test_support::entry;

struct Converted {
  std::string out;
  std::uint64_t work;
};

Converted convert(const std::shared_ptr<const Table>& table, const std::string& source) {
  Converted run;
  LineReader reader(source);
  Output out(run.out);
  Conversion c(table);
  c.fp_src = &reader;
  c.fp_dst = &out;
  c.process_source(reader, &out);
  run.work = c.work;
  return run;
}

TEST(RecreatingFormat, ConvertsInProportionToItsInput) {
  const auto table = make_table({entry("WinA", "-WinA%s", {0})});
  ASSERT_TRUE(table->parameter_after_name());
  for (const std::size_t n : {3000, 24000}) {
    const std::string source = "WinA(" + std::string(n, '(') + "x" + std::string(n, ')') + ")\n";
    const Converted run = convert(table, source);
    EXPECT_EQ(run.out, std::string(n + 1, '-') + "WinAx\n");
    // Without the notes, each level walked the levels below it: n * n / 2.
    EXPECT_LE(run.work, 64 * (source.size() + run.out.size())) << n;
  }
}

TEST(RecreatingFormat, TableTellsWhetherAFormatWritesAParameterAfterAName) {
  struct Row {
    const char* format;
    bool after_name;
  };
  const std::vector<Row> rows = {
      {"-WinA%s", true},       // the name's last letter
      {"WinA (%s)", false},    // "(" ends no name
      {"x = WinA  %s", true},  // white space between
      {"<%s>", false},
      {"%s", false},           // first: the scan resumes past it
      {"%s%s", true},          // the first parameter may end in a name
      {"%s, %s", false},
      {"%%%s", false},
      {"Wi%s", false},         // "i" ends no name of the table
  };
  for (const Row& row : rows) {
    const auto table = make_table({entry("WinA", row.format, {0, 1})});
    EXPECT_EQ(table->parameter_after_name(), row.after_name) << row.format;
  }
}

}  // namespace
}  // namespace zaptor
