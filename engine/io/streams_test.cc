// The line reader and the output blocks: lines as the source holds them, and every byte written in order.
#include "engine/io/streams.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zaptor {
namespace {

using namespace std::string_literals;

// read_line appends rather than replaces, so the line is cleared after each copy; otherwise each
// entry would also hold every line before it.
std::vector<std::string> lines_of(LineReader& reader) {
  std::vector<std::string> lines;
  std::string line;
  while (reader.read_line(line)) {
    lines.push_back(line);
    line.clear();
  }
  return lines;
}

TEST(LineReader, PhysicalLinesOfAnyLengthAndBytes) {
  const std::string longest(300000, 'x');
  // The s suffix keeps the NUL inside the literal; a plain literal would cut the text off at
  // "nul".
  const std::string text = "a\n\n" + longest + "\nnul\0byte\n\xFF end"s;
  LineReader reader(text);
  const std::vector<std::string> expected = {"a\n", "\n", longest + "\n", "nul\0byte\n"s, "\xFF end"};
  EXPECT_EQ(lines_of(reader), expected);
  EXPECT_FALSE(reader.failed());
  // There are five lines: the last, "\xFF end", counts though no newline ends it.
  EXPECT_EQ(reader.lines_read(), 5u);
}

TEST(LineReader, FromAFileAcrossItsReadChunks) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::string text;
  // The text comes to 383,190 bytes, more than the 262,144-byte default chunk, so lines cross
  // chunk boundaries and must come back joined.
  for (int i = 0; i < 30000; ++i) text += std::to_string(i) + (i % 7 == 0 ? std::string(50, 'y') : "") + "\n";
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  LineReader reader(file);
  std::string all;
  for (const std::string& line : lines_of(reader)) all += line;
  EXPECT_EQ(all, text);
  EXPECT_EQ(reader.lines_read(), 30000u);
  std::fclose(file);
}

TEST(LineReader, ReadErrorIsReported) {
  std::FILE* dir = std::fopen(".", "r");
  // The test counts on a read of the directory stream failing, so ready reports the error before
  // any line is read.
  if (dir == nullptr) GTEST_SKIP() << "directories cannot be opened here";
  LineReader reader(dir);
  EXPECT_FALSE(reader.ready());
  std::string line;
  EXPECT_FALSE(reader.read_line(line));
  EXPECT_TRUE(reader.failed());
  std::fclose(dir);
}

TEST(Output, WritesEverythingInOrder) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  Output out(file);
  std::string expected;
  const auto write_pieces = [&] {
    for (int i = 0; i < 5000; ++i) {
      const std::string piece = std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26) + "\n";
      out.write(piece);
      expected += piece;
    }
  };
  // Long stretches (written from where they stand) between short pieces
  // (gathered in a block).
  for (const std::size_t length : {200000, 70000, 300000}) {
    write_pieces();
    const std::string big(length, static_cast<char>('A' + length % 26));
    out.write(big);
    expected += big;
  }
  write_pieces();
  ASSERT_TRUE(out.flush());
  std::rewind(file);
  // Reading one byte more than expected makes any extra output show in the comparison.
  std::string back(expected.size() + 1, '\0');
  back.resize(std::fread(back.data(), 1, back.size(), file));
  EXPECT_EQ(back, expected);
  EXPECT_TRUE(out.close());  // closes the file too
}

TEST(Output, FullDeviceIsAFailure) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  Output out(full);
  out.write("some text\n");
  // The ten bytes wait in the buffer, so the failed write to the full device shows only at the
  // flush inside close.
  EXPECT_FALSE(out.close());
  EXPECT_TRUE(out.failed());
}

}  // namespace
}  // namespace zaptor

namespace zaptor {
namespace {

TEST(LineReader, ConsumedBytesCountTheirLines) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += std::string(static_cast<std::size_t>(i % 13), i % 2 ? '\xFF' : 'a') + "\n";
  text += "\n\n\x8A\n";
  LineReader reader(text);
  const std::string_view all = reader.peek();
  ASSERT_EQ(all.size(), text.size());
  reader.consume(all.size());
  // Only '\n' bytes count: 1,000 lines plus three more, while the 0xFF and 0x8A bytes count for
  // nothing.
  EXPECT_EQ(reader.lines_read(), 1003u);
  EXPECT_TRUE(reader.peek().empty());
}

}  // namespace
}  // namespace zaptor
