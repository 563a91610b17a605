// The vector loops and the portable ones find the lines and calls that the
// plain rule finds, and the same bytes, on text made to hit every byte
// value and every block boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "engine/search/block_scan.h"
#include "engine/table/table.h"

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
  static const std::vector<std::string> parts = {"WinA", "Ab", "B", "xWinA", "(",  "(",  " ", "\t", "\n",
                                                 "\r",   ")",  "a", "Z9",    "/*", "\"", ",", ";"};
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

// The first line with a call by the plain rule: the first "(" that a name
// stands before on its line.
std::optional<CallLine> first_call_line(std::string_view text, const ApiIndex& index, std::uint64_t& newlines) {
  for (std::size_t open = 0; open < text.size(); ++open) {
    if (text[open] != '(') continue;
    if (const auto call = index.call_before(text, open, 0, true)) {
      const std::size_t newline = text.rfind('\n', call->pch);
      const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
      newlines =
          static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
      return CallLine{start, {call->pch - start, call->length, call->entry}};
    }
  }
  newlines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return std::nullopt;
}

// With and without a name of one letter (before which any byte may stand).
// Every kind of the loops the machine runs; with and without a name of one
// letter (before which any byte may stand).
TEST(BlockScan, EveryKindOfLoopFindsWhatThePlainRuleFinds) {
  const std::vector<const BlockScan*> scans = block_scans();
  const BlockScan& portable = *scans.front();
  for (const auto& names :
       {std::vector<std::string>{"WinA", "Ab", "B", "Z9"}, std::vector<std::string>{"WinA", "Ab", "Z9"}}) {
    const auto table = table_of(names);
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
      const std::string text = random_text(random, random() % 300);
      std::uint64_t expected_lines = 0;
      const auto expected = first_call_line(text, table->index(), expected_lines);
      for (std::size_t kind = 0; kind < scans.size(); ++kind) {
        SCOPED_TRACE(kind);
        const BlockScan& scan = *scans[kind];
        std::uint64_t lines = 0;
        const auto found = scan.find_call_line(text, table->index(), lines);
        ASSERT_EQ(found.has_value(), expected.has_value()) << text;
        EXPECT_EQ(lines, expected_lines) << text;
        if (found) {
          EXPECT_EQ(found->start, expected->start) << text;
          EXPECT_EQ(found->first.pch, expected->first.pch) << text;
          EXPECT_EQ(found->first.entry, expected->first.entry) << text;
          if (found->end != std::string_view::npos) {
            EXPECT_EQ(found->end, text.find('\n', expected->start + expected->first.pch) - expected->start) << text;
          }
        }
        for (std::size_t at = 0; at < text.size(); at += 1 + random() % 40) {
          for (const Syntax syntax : {Syntax::zaptor, Syntax::c}) {
            EXPECT_EQ(scan.structure_mask(syntax)(text, at), portable.structure_mask(syntax)(text, at))
                << text << " at " << at;
          }
          EXPECT_EQ(scan.either_mask(text, at, '"', '\\'), portable.either_mask(text, at, '"', '\\'))
              << text << " at " << at;
        }
      }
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
