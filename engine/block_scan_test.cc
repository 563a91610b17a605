// The vector loops and the portable ones find the same lines, calls and
// bytes, on text made to hit every byte value and every block boundary.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/block_scan.h"
#include "engine/table.h"

namespace zaptor {
namespace {

std::shared_ptr<const Table> table_of(std::vector<std::string> names) {
  std::vector<_apitype> entries;
  for (std::string& name : names) {
    _apitype e;
    e.cb = static_cast<std::int32_t>(name.size());
    e.pchName = std::move(name);
    entries.push_back(e);
  }
  return make_table(std::move(entries));
}

// Text of names, "(", blanks, newlines and any other byte, at random.
std::string random_text(std::mt19937& random, std::size_t size) {
  static const std::vector<std::string> parts = {"WinA", "Ab", "B", "xWinA", "(", "(", " ", "\t", "\n", "\r", ")", "a",
                                                 "Z9", "/*", "\"", ",", ";"};
  std::string text;
  while (text.size() < size) {
    if (random() % 8 == 0) {
      text.push_back(static_cast<char>(random() % 256));
    } else {
      text += parts[random() % parts.size()];
    }
  }
  return text;
}

TEST(BlockScan, VectorAndPortableLoopsAgree) {
  const auto table = table_of({"WinA", "Ab", "B", "Z9"});
  const BlockScan& vector = block_scan(true);
  const BlockScan& portable = block_scan(false);
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = random_text(random, random() % 200);
    std::uint64_t vector_lines = 0, portable_lines = 0;
    const auto a = vector.find_call_line(text, table->index(), vector_lines);
    const auto b = portable.find_call_line(text, table->index(), portable_lines);
    ASSERT_EQ(a.has_value(), b.has_value()) << text;
    EXPECT_EQ(vector_lines, portable_lines) << text;
    if (a) {
      EXPECT_EQ(a->start, b->start) << text;
      EXPECT_EQ(a->first.pch, b->first.pch) << text;
      EXPECT_EQ(a->first.entry, b->first.entry) << text;
    }
    for (std::size_t at = 0; at < text.size(); at += 1 + random() % 40) {
      EXPECT_EQ(vector.structure_mask(text, at), portable.structure_mask(text, at)) << text << " at " << at;
    }
  }
}

TEST(BlockScan, FindsTheFirstLineWithACall) {
  const auto table = table_of({"WinA"});
  const BlockScan& scan = block_scan(true);
  std::uint64_t newlines = 0;
  // "if (" and "x(" end no name; the call's line starts after two newlines.
  const std::string text = "if (a)\nx(WinA)\n  y = WinA  (b);\n";
  const auto line = scan.find_call_line(text, table->index(), newlines);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->start, 15U);
  EXPECT_EQ(line->first.pch, 6U);
  EXPECT_EQ(newlines, 2U);
  // A name whose "(" stands on the next line is no call on its own line.
  EXPECT_FALSE(scan.find_call_line("WinA\n(b)\n", table->index(), newlines));
  EXPECT_EQ(newlines, 2U);
}

}  // namespace
}  // namespace zaptor
