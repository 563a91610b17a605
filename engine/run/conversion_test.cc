// Conversions as a library: many at once, and what they tell as they go.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/run/engine.h"
#include "engine/table/test_entries.h"

namespace zaptor {
namespace {

using test_support::entry;

// The converted text; what the conversion tells goes to `events` when given.
// `flat`: ordinary lines are rewritten flat, as the programs do.
std::string convert(const std::shared_ptr<const Table>& table, std::string_view source, Events* events = nullptr,
                    bool flat = true) {
  std::string out;
  LineReader reader(source);
  Output sink(out);
  Conversion conversion(table);
  conversion.short_cuts.flat_lines = flat;
  conversion.events = events;
  conversion.fp_src = &reader;
  conversion.fp_dst = &sink;
  conversion.process_source(reader, &sink);
  return out;
}

// A source that exercises every part of the engine: nested calls, moved
// parameters, calls over lines, reports, calls left open at the end.
std::string busy_source(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += "x = WinA(WinB(a;b, WinA(c, d)), e) + WinB(f,\n  g);\n";
    text += "// WinA(h, WinB(i,\n";
  }
  return text + "WinA(open, WinB(k, l)\n";
}

// Two conversions with different tables, each in a thread of its own, give
// the bytes they give one at a time (run it under the thread sanitizer
// preset to check that they share nothing).
TEST(Conversions, RunAtOnceInThreadsAsOneAtATime) {
  const auto first = make_table({entry("WinA", "A(%s|%s)", {1, 0}), entry("WinB", "B<%s>", {0})});
  const auto second = make_table({entry("WinB", "-%s-%s", {1, 1}), entry("WinA", nullptr, {})});
  const std::string source = busy_source(300);
  const std::string alone_first = convert(first, source);
  const std::string alone_second = convert(second, source);
  ASSERT_NE(alone_first, alone_second);
  // A third shares the first's table, whose formats are read at first use.
  const auto shared = make_table({entry("WinA", "A(%s|%s)", {1, 0}), entry("WinB", "B<%s>", {0})});
  std::string together_first, together_second, together_shared;
  std::thread a([&] { together_first = convert(shared, source); });
  std::thread b([&] { together_second = convert(second, source); });
  std::thread c([&] { together_shared = convert(shared, source); });
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(together_first, alone_first);
  EXPECT_EQ(together_second, alone_second);
  EXPECT_EQ(together_shared, alone_first);
}

// Events are told with the source line of the call, a call over several
// lines on the line of its name.
class Recorder : public Events {
 public:
  void rewritten(int entry, std::uint64_t line) override { seen.push_back({"rewritten", entry, line, 0}); }
  void invalid_character(char c, int times, int entry, std::uint64_t line) override {
    seen.push_back({"invalid", entry, line, c});
    (void)times;
  }
  void open_call(int entry, std::uint64_t line) override { seen.push_back({"open", entry, line, 0}); }
  void stopped(std::uint64_t line) override { seen.push_back({"stopped", -1, line, 0}); }
  struct Event {
    std::string what;
    int entry;
    std::uint64_t line;
    char c;
    bool operator==(const Event&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Event& e) {
      return os << e.what << " " << e.entry << " line " << e.line;
    }
  };
  std::vector<Event> seen;
};

TEST(Conversions, TellWhatHappenedWithTheSourceLine) {
  const auto table = make_table({entry("WinA", "A(%s)", {0}), entry("WinB", "B", {})});
  for (const bool flat : {true, false}) {
    Recorder recorder;
    const std::string out = convert(table, "one\nx = WinA(a;\n b) WinB(c)\nWinA(~)\n\nWinA(open\n", &recorder, flat);
    const std::vector<Recorder::Event> expected = {
        {"invalid", 0, 2, ';'}, {"rewritten", 0, 2, 0}, {"rewritten", 1, 3, 0},
        {"invalid", 0, 4, '~'}, {"rewritten", 0, 4, 0}, {"open", 0, 6, 0},
    };
    EXPECT_EQ(recorder.seen, expected) << "flat " << flat;
    // With a sink of its own, the conversion writes no report lines.
    EXPECT_EQ(out, "one\nx = A(a;\n b) B\nA(~)\n\nWinA(open\n");
  }
}

// A rewrite that drops a parameter over lines, or moves one, leaves the
// later calls on the lines their names stand on in the source.
TEST(Conversions, TellSourceLinesAfterRewritesThatDropOrMoveLines) {
  const auto table = make_table({entry("WinA", "A", {}), entry("WinB", "B(%s)", {0}),
                                 entry("WinC", "C(%s|%s)", {1, 0})});
  Recorder recorder;
  const std::string out = convert(table, "WinA(x,\n y,\n z) WinB(1)\nWinC(WinB(2),\n WinB(3)) WinB(\n4)\n", &recorder);
  const std::vector<Recorder::Event> expected = {
      {"rewritten", 0, 1, 0}, {"rewritten", 1, 3, 0}, {"rewritten", 2, 4, 0},
      {"rewritten", 1, 5, 0}, {"rewritten", 1, 4, 0}, {"rewritten", 1, 5, 0},
  };
  EXPECT_EQ(recorder.seen, expected);
  EXPECT_EQ(out, "A B(1)\nC(\n B(3)|B(2)) B(\n4)\n");
}

// A sink that lists a parameter gets its text as the call holds it, also
// of calls nested in the parameters a format keeps.
class ParameterLister : public Events {
 public:
  explicit ParameterLister(bool keeps) : keeps_(keeps) {}
  bool keeps_calls() const override { return keeps_; }
  int wanted_parameter(int entry) const override { return entry == 0 ? 1 : -1; }
  void parameter(int entry, std::uint64_t line, std::string_view text) override {
    seen.push_back(std::to_string(entry) + ":" + std::to_string(line) + ":" + std::string(text));
  }
  void invalid_character(char, int, int, std::uint64_t) override {}
  std::vector<std::string> seen;

 private:
  bool keeps_;
};

TEST(Conversions, HandTheWantedParameterToTheSink) {
  const auto table = make_table(
      {entry("WinS", "-(%s,%s,%s,%s,%s,%s,%s,%s)", {0, 1, 2, 3, 4, 5, 6, 7}), entry("WinT", "T", {})});
  const std::string source = "a = WinS(h, M1, WinS(x,\n M2 ), WinT(y));\nWinS(only) WinS(\"(\", /*,*/ M3)\n";
  const std::vector<std::string> expected = {"0:1: M1", "0:1:\n M2 ", "0:3:", "0:3: /*,*/ M3"};
  for (const bool flat : {true, false}) {
    ParameterLister lister(false);
    convert(table, source, &lister, flat);
    EXPECT_EQ(lister.seen, expected) << "flat " << flat;
    // A sink that keeps the calls finds the same, and the text stays as it was.
    ParameterLister keeper(true);
    EXPECT_EQ(convert(table, source, &keeper, flat), source);
    EXPECT_EQ(keeper.seen, expected) << "flat " << flat;
  }
}

// A sink that chooses the calls: it is asked with each name's place in
// the source (where a rewrite moved it from), or with no place for a name
// a format wrote.
class Chooser : public Events {
 public:
  bool chooses_calls() const override { return true; }
  bool takes_call(int entry, std::uint64_t line, std::size_t column) const override {
    asked.push_back(std::to_string(entry) + "@" + std::to_string(line) + ":" +
                    (column == kMovedName ? "moved" : std::to_string(column)));
    return column == kMovedName || column % 2 == 0;  // names at odd columns are left
  }
  bool leaves_none(std::uint64_t, std::size_t from, std::size_t to) const override {
    return to <= from + 1 && from % 2 == 0;
  }
  void invalid_character(char, int, int, std::uint64_t) override {}
  mutable std::vector<std::string> asked;
};

TEST(Conversions, LeaveTheCallsTheSinkDoesNotChoose) {
  const auto table = make_table({entry("WinA", "A(%s)", {0}), entry("WinB", "B", {}),
                                 entry("WinC", "C(%s,%s)", {1, 0})});
  // Left: WinA at column 1, WinB at 3, 9 and 23 (the calls inside them are still found); the
  // WinBs at 9 and 23 are left where the WinCs moved them, asked by their places in the source.
  const std::string source = " WinA(WinA(x))\nab WinB(WinA(y))\nWinC(q,  WinB(z)) WinC(WinB(1), 2)\n";
  for (const bool flat : {true, false}) {
    Chooser chooser;
    EXPECT_EQ(convert(table, source, &chooser, flat), " WinA(A(x))\nab WinB(A(y))\nC(  WinB(z),q) C( 2,WinB(1))\n")
        << "flat " << flat;
    std::set<std::string> asked(chooser.asked.begin(), chooser.asked.end());
    const std::set<std::string> expected = {"0@1:1", "0@1:6", "1@2:3", "0@2:8",
                                            "2@3:0", "1@3:9", "2@3:18", "1@3:23"};
    EXPECT_EQ(asked, expected) << "flat " << flat;
  }
}

TEST(Conversions, TellALineStopped) {
  const auto table = make_table({entry("WinA", " WinA(%s)", {0})});
  std::string out;
  LineReader reader("a\nWinA(x)\n");
  Output sink(out);
  Recorder recorder;
  Conversion conversion(table);
  conversion.events = &recorder;
  conversion.fp_src = &reader;
  conversion.fp_dst = &sink;
  EXPECT_EQ(conversion.process_source(reader, &sink).status, ScanStatus::endless_rewrite);
  ASSERT_FALSE(recorder.seen.empty());
  EXPECT_EQ(recorder.seen.back(), (Recorder::Event{"stopped", -1, 2, 0}));
}

// zaptor's words are runs of letters and digits, and only parentheses
// nest; in C's syntax words are identifiers, which take "_" too (a name
// holding one can be tabled, and "my_WinA" is one word), and brackets and
// braces nest as parentheses do.
TEST(Conversions, ReadCallsInTheTablesSyntax) {
  const std::vector<_apitype> entries = {entry("WinA", "A(%s)", {0}), entry("_wpB", "B(%s)", {1})};
  const std::string source = "WinA(1) my_WinA(2) _wpB(3, 4) x_wpB(5) WinA_(6)\n_wpB({1, 2}, a[i, j]) WinA({1, 2})\n";
  for (const bool flat : {true, false}) {
    EXPECT_EQ(convert(make_table(entries), source, nullptr, flat),
              "A(1) my_A(2) _wpB(3, 4) x_wpB(5) WinA_(6)\n"
              "Invalid character {\nInvalid character }\nInvalid character }\n_wpB({1, 2}, a[i, j]) A({1)\n");
    EXPECT_EQ(convert(make_table(entries, Syntax::c), source, nullptr, flat),
              "A(1) my_WinA(2) B( 4) x_wpB(5) WinA_(6)\nB( a[i, j]) A({1, 2})\n");
  }
}

}  // namespace
}  // namespace zaptor
