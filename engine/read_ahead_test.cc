// Reading a file ahead on a second thread gives what reading it in line
// gives: the same bytes, reports and lines, whatever the chunks cut.
#include "engine/read_ahead.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/test_entries.h"

namespace zaptor {
namespace {

using test_support::entry;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File file_holding(std::string_view text) {
  File file(std::tmpfile());
  if (file != nullptr) {
    std::fwrite(text.data(), 1, text.size(), file.get());
    std::rewind(file.get());
  }
  return file;
}

// Each call told with its line, as a sink that lists them sees it.
class Lister : public Events {
 public:
  int wanted_parameter(int entry) const override { return entry == 0 ? 1 : -1; }
  void parameter(int entry, std::uint64_t line, std::string_view text) override {
    told += std::to_string(entry) + "@" + std::to_string(line) + ":" + std::string(text) + "\n";
  }
  void invalid_character(char c, int, int entry, std::uint64_t line) override {
    told += "bad " + std::string(1, c) + " " + std::to_string(entry) + "@" + std::to_string(line) + "\n";
  }
  void open_call(int entry, std::uint64_t line) override {
    told += "open " + std::to_string(entry) + "@" + std::to_string(line) + "\n";
  }
  std::string told;
};

struct Result {
  std::string copy, told;
  std::uint64_t line = 0;
  bool read_ahead = false;
  std::size_t taken_over = 0;  // lines the thread rewrote
  bool operator==(const Result& other) const { return copy == other.copy && told == other.told && line == other.line; }
};

// `chunk` 0: from memory; else from a file, read `chunk` bytes at a time,
// ahead on a thread when `ahead` (which first reads and rewrites all it
// may when `head_start`).
Result convert(const std::shared_ptr<const Table>& table, std::string_view source, std::size_t chunk, bool ahead,
               bool listed, bool head_start = false) {
  Result result;
  File file = chunk == 0 ? nullptr : file_holding(source);
  LineReader memory(source);
  LineReader from_file(file.get(), chunk == 0 ? 1 : chunk);
  LineReader& reader = chunk == 0 ? memory : from_file;
  Output copy(result.copy);
  Lister lister;
  Conversion c(table);
  c.fp_src = &reader;
  c.fp_dst = &copy;
  c.bEchoFormatted = !listed;
  if (listed) c.events = &lister;
  c.short_cuts.read_ahead = ahead;
  c.read_ahead_floor = 0;
  if (ahead && head_start) {
    reader.read_ahead(c, 0, !listed, true);
    if (reader.ahead() != nullptr) reader.ahead()->wait_until_idle();
  }
  // (the copy gets the echo and reports as well: their order counts too)
  result.line = c.process_source(reader, &copy).line;
  result.read_ahead = reader.ahead_stopped() != nullptr;
  if (result.read_ahead) result.taken_over = reader.ahead_stopped()->taken_over();
  result.told = lister.told;
  return result;
}

// Lines of calls, calls over lines, literals, comments, long words and
// lines, blank lines, CRLF and no last newline: cut anywhere by the chunks.
std::string mixed_source(unsigned seed, std::size_t pieces) {
  static const std::vector<std::string> kPieces = {"x = WinA(a, b);\n",
                                                   "WinB(c,\n  d, WinA(e, f));\n",
                                                   "  WinA (g, \"(\\\")\", 'x');\n",
                                                   "// WinA(h\n",
                                                   "/* WinB( */ y = WinB(k /*,*/, l);\n",
                                                   "\n",
                                                   "z = WinA(m;\n n)\r\n",
                                                   std::string(300, 'w') + "WinA(p, q)\n",
                                                   "no call here at all, just text (with parentheses)\n",
                                                   "WinAWinA(r, s) WinBB(t) aWinB(u)\n",
                                                   "WinA(\n",
                                                   "   )\n",
                                                   "WinA",
                                                   "(v, w)\n",
                                                   std::string(90, ' ') + "WinB(" + std::string(200, 'z') + ")\n"};
  std::mt19937 random(seed);
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) text += kPieces[random() % kPieces.size()];
  return text;
}

TEST(ReadAhead, GivesWhatReadingInLineGives) {
  const auto table = make_table({entry("WinA", "A[%s|%s]", {1, 0}), entry("WinB", "B<%s>", {0})});
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::string source = mixed_source(seed, 400);
    if (seed % 2 == 0) source += "WinA(last, line) without newline";
    for (const bool listed : {false, true}) {
      const Result expected = convert(table, source, 0, false, listed);
      for (const std::size_t chunk : {std::size_t{7}, std::size_t{64}, std::size_t{333}, std::size_t{4096}}) {
        const Result in_line = convert(table, source, chunk, false, listed);
        const Result ahead = convert(table, source, chunk, true, listed);
        const Result head_start = convert(table, source, chunk, true, listed, true);
        EXPECT_EQ(in_line, expected) << "seed " << seed << " chunk " << chunk;
        EXPECT_EQ(ahead, expected) << "seed " << seed << " chunk " << chunk << " listed " << listed;
        EXPECT_EQ(head_start, expected) << "seed " << seed << " chunk " << chunk << " listed " << listed;
        EXPECT_TRUE(ahead.read_ahead);
      }
    }
  }
}

// The lines the thread rewrote before the engine came to them are taken
// over as they are: the same bytes, echo and reports. Only a conversion
// without events of its own has lines rewritten ahead.
TEST(ReadAhead, TakesOverWhatTheThreadRewrote) {
  const auto table = make_table({entry("WinA", "A[%s|%s]", {1, 0}), entry("WinB", "B<%s>", {0})});
  std::string source;
  for (int i = 0; i < 3000; ++i) {
    source += "x = WinA(a" + std::to_string(i) + ", WinB(b;c)); // a report\n";
    if (i % 10 == 0) source += "  WinA(over,\n    lines)\n";
  }
  for (const bool listed : {false, true}) {
    const Result ahead = convert(table, source, 4096, true, listed, true);
    EXPECT_EQ(ahead, convert(table, source, 0, false, listed));
    if (listed) {
      EXPECT_EQ(ahead.taken_over, 0u);
    } else {
      EXPECT_GT(ahead.taken_over, 0u);
    }
  }
}

TEST(ReadAhead, OnlyARegularFileOfTheSizeAsked) {
  const auto table = make_table({entry("WinA", "A", {})});
  const std::string text = "WinA(1)\nx\n";
  File file = file_holding(text);
  ASSERT_NE(file, nullptr);
  {
    LineReader reader(file.get());
    reader.read_ahead(Conversion(table), text.size() + 1, true, true);
    EXPECT_EQ(reader.ahead(), nullptr);
  }
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  File pipe(::fdopen(ends[0], "r"));
  ASSERT_NE(pipe, nullptr);
  LineReader reader(pipe.get());
  reader.read_ahead(Conversion(table), 0, true, true);
  EXPECT_EQ(reader.ahead(), nullptr);
  std::string line;
  EXPECT_TRUE(reader.read_line(line));
  EXPECT_EQ(line, "WinA(1)\n");
}

// Stopped halfway, the thread's chunks come out first, then the reader
// reads on by itself: every line once, in order.
TEST(ReadAhead, StoppedHalfwayTheReaderReadsOn) {
  const auto table = make_table({entry("WinA", "A", {})});
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + (i % 3 == 0 ? " WinA(x)\n" : "\n");
  File file = file_holding(text);
  ASSERT_NE(file, nullptr);
  LineReader reader(file.get(), 100);
  const Conversion c(table);
  reader.read_ahead(c, 0, true, true);
  ASSERT_NE(reader.ahead(), nullptr);
  std::string all, line;
  for (int i = 0; i < 1000 && reader.read_line(line); ++i) {
    all += line;
    line.clear();
  }
  reader.stop_reading_ahead();
  while (reader.read_line(line)) {
    all += line;
    line.clear();
  }
  EXPECT_EQ(all, text);
  EXPECT_EQ(reader.lines_read(), 5000u);
}

}  // namespace
}  // namespace zaptor
