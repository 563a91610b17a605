// The compiled macro file: what a loaded table holds, and the damaged files refused.
#include "zaptor/compiled.h"

#include <gtest/gtest.h>

#include "zaptor/entry_testing.h"

#include <array>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/streams.h"
#include "engine/rewrite/line_buffer.h"
#include "engine/run/engine.h"

namespace zaptor {
namespace {

using namespace testing_entries;

// --- Bytes of a compiled file, built by hand, independent of the encoder ---

std::string le32(std::int32_t value) {
  // Built with its own shifts so the tests check the encoder against an independent reading of the
  // layout; lowest byte first, so 10 becomes 0A 00 00 00.
  const auto v = static_cast<std::uint32_t>(value);
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

// A 256-byte text field: `bytes` followed by `fill` up to the field's end.
std::string field(std::string_view bytes, char fill = '\0') {
  // resize pads with fill, so a fill other than NUL gives a field with no terminator; bytes of 256
  // or more are cut to 256 with no fill added.
  std::string f(bytes);
  f.resize(kFieldSize, fill);
  return f;
}

std::string record(std::string_view name, std::string_view format, std::int32_t cb,
                   std::int32_t parms, const Order& order) {
  // Fields are joined in file order, so the result is 552 bytes whenever name and format fit their
  // fields.
  std::string r = field(name) + field(format) + le32(cb) + le32(parms);
  for (const std::int32_t v : order) r += le32(v);
  return r;
}

// n is passed apart from the records, so a test can announce more, fewer or negative counts than
// it supplies.
std::string compiled_file(std::int32_t n, const std::vector<std::string>& records) {
  std::string f = le32(n);
  for (const std::string& r : records) f += r;
  return f;
}

// --- Readable entries, so a failing comparison shows what differs ---


std::string dump_of(const Table& table) {
  std::string out;
  {
    Output o(out);
    print_dat(table, o);
  }
  return out;
}

// Every test starts from an empty table held in loaded_, and table() dereferences the shared
// pointer of the latest load.
class CompiledTest : public ::testing::Test {
 protected:
  // Loads a compiled file as the table of the test.
  LoadResult load(std::string_view bytes) {
    // Replaces loaded_ wholesale, so each load discards the table of the previous one.
    loaded_ = read_compiled(bytes);
    return loaded_.status;
  }
  LoadResult load(std::FILE* file) {
    loaded_ = read_compiled(file);
    return loaded_.status;
  }
  const Table& table() const { return *loaded_.table; }
  // Prints through print_dat, so dump tests check the whole output text.
  std::string dump() const { return dump_of(table()); }
  Loaded loaded_{make_table({}), {}};  // an empty table until a test loads one
};

// ---------------------------------------------------------------------------
// The byte layout

using CompiledLayout = CompiledTest;

TEST_F(CompiledLayout, RecordFieldsSitAtTheirOffsets) {
  std::string bytes;
  // Each field gets a distinct value: cb 10, cParms 4, and the order slots 1, -1, then 2 to 7.
  encode_record(entry("WinSendMsg", "S %s\n", 10, 4, {1, -1, 2, 3, 4, 5, 6, 7}), bytes);
  ASSERT_EQ(bytes.size(), 552u);
  // The name takes bytes 0 to 9 with its NUL at 10. The format starts at 256, cb at 512 and cParms
  // at 516. iOrder[k] sits at 520 + 4k, so iOrder[1] is at 524 and iOrder[7] at 548.
  EXPECT_EQ(bytes.substr(0, 11), std::string("WinSendMsg\0", 11));
  EXPECT_EQ(bytes.substr(11, 245), std::string(245, '\0')) << "unused name bytes are zero";
  EXPECT_EQ(bytes.substr(256, 6), std::string("S %s\n\0", 6));
  EXPECT_EQ(bytes.substr(262, 250), std::string(250, '\0'));
  EXPECT_EQ(bytes.substr(512, 4), std::string("\x0A\0\0\0", 4));  // cb
  EXPECT_EQ(bytes.substr(516, 4), std::string("\x04\0\0\0", 4));  // cParms
  EXPECT_EQ(bytes.substr(520, 4), std::string("\x01\0\0\0", 4));  // iOrder[0]
  EXPECT_EQ(bytes.substr(524, 4), std::string("\xFF\xFF\xFF\xFF", 4));  // -1
  EXPECT_EQ(bytes.substr(548, 4), std::string("\x07\0\0\0", 4));  // iOrder[7]
}

TEST_F(CompiledLayout, IntegersAreLittleEndianTwosComplement) {
  std::string bytes;
  // INT_MIN has only its top bit set, so it is 00 00 00 80; 0x01020304 comes out reversed as 04 03
  // 02 01.
  encode_record(entry("A", std::nullopt, INT_MIN, 0x01020304, kNoOrder), bytes);
  EXPECT_EQ(bytes.substr(512, 4), std::string("\0\0\0\x80", 4));
  EXPECT_EQ(bytes.substr(516, 4), std::string("\x04\x03\x02\x01", 4));
}

TEST_F(CompiledLayout, ThreeEntryTableIs1660BytesLong) {
  const Encoded e = encode_compiled({
      entry("WinSendMsg", "S %s\n", 10, 4, {1, -1, -1, -1, -1, -1, -1, -1}),
      entry("WinPostMsg", "P %s\n", 10, 4, {1, -1, -1, -1, -1, -1, -1, -1}),
      entry("WinSendDlgItemMsg", "D %s\n", 17, 5, {2, -1, -1, -1, -1, -1, -1, -1}),
  });
  ASSERT_TRUE(e.ok()) << e.error;
  // 4 count bytes plus 3 * 552 record bytes.
  EXPECT_EQ(e.bytes.size(), 1660u);
  EXPECT_EQ(e.bytes.substr(0, 4), std::string("\x03\0\0\0", 4));
  EXPECT_EQ(e.bytes.substr(4, 11), std::string("WinSendMsg\0", 11));
  // The first record starts after the count, so its cb sits at 4 + 512.
  EXPECT_EQ(e.bytes.substr(4 + 512, 4), std::string("\x0A\0\0\0", 4));
  // The hand-built file for the same table is the same bytes.
  EXPECT_EQ(e.bytes, compiled_file(3, {record("WinSendMsg", "S %s\n", 10, 4, {1, -1, -1, -1, -1, -1, -1, -1}),
                                       record("WinPostMsg", "P %s\n", 10, 4, {1, -1, -1, -1, -1, -1, -1, -1}),
                                       record("WinSendDlgItemMsg", "D %s\n", 17, 5, {2, -1, -1, -1, -1, -1, -1, -1})}));
}

TEST_F(CompiledLayout, EmptyTableIsJustTheCount) {
  const Encoded e = encode_compiled({});
  ASSERT_TRUE(e.ok());
  // No entries still writes the count 0 as four zero bytes.
  EXPECT_EQ(e.bytes, std::string("\0\0\0\0", 4));
}

// ---------------------------------------------------------------------------
// Loading into the engine's table

using CompiledLoad = CompiledTest;

TEST_F(CompiledLoad, FillsTableCountAndFirstLetters) {
  const std::string file = compiled_file(
      2, {record("WinSendMsg", "S %s\n", 10, 4, {1, -1, -1, -1, -1, -1, -1, -1}),
          record("GpiLine", "L(%s, %s)", 7, 2, {1, 0, -1, -1, -1, -1, -1, -1})});
  const LoadResult r = load(file);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.announced, 2);
  EXPECT_EQ(r.loaded, 2);
  EXPECT_EQ(table().api_num(), 2);
  // The expected first letters are the names' first bytes in table order.
  EXPECT_EQ(table().chFirstBuf(), "WG");
  EXPECT_EQ(describe(table().apilist()),
            (std::vector<std::string>{
                R"(name "WinSendMsg" format "S %s)" "\n" R"(" cb 10 parms 4 order 1 -1 -1 -1 -1 -1 -1 -1)",
                R"x(name "GpiLine" format "L(%s, %s)" cb 7 parms 2 order 1 0 -1 -1 -1 -1 -1 -1)x"}));
}

TEST_F(CompiledLoad, ShortFilesLoadAnEmptyTable) {
  // Lengths 0, 1 and 3 all fall short of the four-byte count.
  for (const std::string& file : {std::string(), std::string("\x01", 1), std::string("\x01\0\0", 3)}) {
    const LoadResult r = load(file);
    EXPECT_TRUE(r.ok()) << file.size() << " bytes";
    EXPECT_EQ(r.announced, 0);
    EXPECT_EQ(r.loaded, 0);
    EXPECT_TRUE(table().apilist().empty());
    // LE rather than EQ accepts any non-positive entry count for an empty table.
    EXPECT_LE(table().api_num(), 0);
    EXPECT_EQ(table().chFirstBuf(), "");
    EXPECT_EQ(dump(), "First Letters: ()\n");
  }
}

TEST_F(CompiledLoad, ZeroOrNegativeCountLoadsAnEmptyTableWhateverFollows) {
  const std::string rec = record("WinA", "x", 4, 0, kNoOrder);
  // Each count at or below zero hides the record that follows it, while announced still reports
  // the stored value.
  for (const std::int32_t n : {0, -1, INT_MIN}) {
    const LoadResult r = load(compiled_file(n, {rec}));
    EXPECT_TRUE(r.ok()) << n;
    EXPECT_EQ(r.announced, n);
    EXPECT_EQ(r.loaded, 0);
    EXPECT_TRUE(table().apilist().empty()) << n;
    EXPECT_EQ(table().chFirstBuf(), "") << n;
    EXPECT_EQ(dump(), "First Letters: ()\n");
  }
}

TEST_F(CompiledLoad, LoadingReplacesAnEarlierTable) {
  load(compiled_file(1, {record("WinA", "x", 4, 0, kNoOrder)}));
  // The second load must leave nothing of the first.
  load(compiled_file(1, {record("Foo", "y", 3, 0, kNoOrder)}));
  EXPECT_EQ(table().api_num(), 1);
  EXPECT_EQ(table().chFirstBuf(), "F");
  ASSERT_EQ(table().apilist().size(), 1u);
  EXPECT_EQ(table().apilist()[0].pchName, "Foo");
}

TEST_F(CompiledLoad, FileEndingBeforeTheAnnouncedRecordsIsDamaged) {
  const std::string a = record("WinA", "A", 4, 0, kNoOrder);
  const std::string b = record("Bee", "B", 3, 0, kNoOrder);
  // Announces 3, holds 2 whole records and half of a third.
  const std::string file = compiled_file(3, {a, b, b.substr(0, 300)});
  // The 300-byte tail is ignored rather than decoded as a partial record.
  const LoadResult r = load(file);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.damaged);
  EXPECT_EQ(r.announced, 3);
  EXPECT_EQ(r.loaded, 2);
  // The whole records are there for the dump.
  EXPECT_EQ(table().api_num(), 2);
  EXPECT_EQ(table().chFirstBuf(), "WB");
  EXPECT_EQ(dump(),
            "Api Macro WinA \nMacro Format:A\nParms: -1 -1 -1 -1 -1 -1 -1 -1\n"
            "Api Macro Bee \nMacro Format:B\nParms: -1 -1 -1 -1 -1 -1 -1 -1\n"
            "First Letters: (WB)\n");
}

TEST_F(CompiledLoad, HugeCountWithoutRecordsIsDamagedAndEmpty) {
  // INT_MAX is announced with no record bytes, so held is 0 and nothing is decoded.
  const LoadResult r = load(compiled_file(INT_MAX, {}));
  EXPECT_TRUE(r.damaged);
  EXPECT_EQ(r.loaded, 0);
  EXPECT_TRUE(table().apilist().empty());
}

TEST_F(CompiledLoad, NothingAfterTheNthRecordIsRead) {
  // The second record and the junk lie past the single announced record.
  const std::string file =
      compiled_file(1, {record("WinA", "A", 4, 0, kNoOrder), record("Zed", "Z", 3, 0, kNoOrder)}) +
      "trailing junk";
  const LoadResult r = load(file);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.loaded, 1);
  EXPECT_EQ(table().chFirstBuf(), "W");
}

TEST_F(CompiledLoad, MoreThanAHundredRecordsAllLoad) {
  std::vector<std::string> records;
  // With 150 records, the last one's name shows none were dropped or reordered.
  for (int i = 0; i < 150; ++i) records.push_back(record("F" + std::to_string(i), "x", 0, 0, kNoOrder));
  const LoadResult r = load(compiled_file(150, records));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(table().api_num(), 150);
  ASSERT_EQ(table().apilist().size(), 150u);
  EXPECT_EQ(table().apilist()[149].pchName, "F149");
}

TEST_F(CompiledLoad, FirstLettersAreDistinctInOrderOfFirstAppearance) {
  // Order matters here. W from WinA and G from Gpi come first, Win repeats W, and gpi adds
  // lowercase g last.
  const std::string file = compiled_file(
      5, {record("WinA", "", 4, 0, kNoOrder), record("Gpi", "", 3, 0, kNoOrder),
          record("Win", "", 3, 0, kNoOrder), record("", "x", 0, 0, kNoOrder),
          record("gpi", "", 3, 0, kNoOrder)});
  load(file);
  // W once, the empty name adds nothing, case counts.
  EXPECT_EQ(table().chFirstBuf(), "WGg");
}

TEST_F(CompiledLoad, FirstLettersHaveNoLimitOfFiftyTwo) {
  // 62 letters and digits plus names starting with '_' and high bytes.
  std::string expected;
  std::vector<std::string> records;
  // 26 + 26 letters, 10 digits, '_' and two high bytes make 65 distinct starts.
  const std::string starts =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_\x80\xFF";
  for (const char c : starts) {
    // Two names per start, so each start byte repeats yet must appear once; 130 records in all.
    records.push_back(record(std::string(1, c) + "x", "", 2, 0, kNoOrder));
    records.push_back(record(std::string(1, c) + "y", "", 2, 0, kNoOrder));
    expected.push_back(c);
  }
  load(compiled_file(static_cast<std::int32_t>(records.size()), records));
  EXPECT_EQ(table().chFirstBuf(), expected);
  EXPECT_EQ(table().chFirstBuf().size(), 65u);
}

TEST_F(CompiledLoad, TextEndsAtItsFirstNul) {
  // The bytes after the NUL are not looked at.
  std::string rec = record("Win", "f", 3, 0, kNoOrder);
  // Name field: "Win" at 0 to 2, NUL at 3, and junk overwriting bytes 4 to 8.
  rec.replace(4, 5, "JUNK!");
  // Format field: "f" at 256, NUL at 257, and junk at 258 to 260.
  rec.replace(256 + 2, 3, "ZZZ");
  load(compiled_file(1, {rec}));
  ASSERT_EQ(table().apilist().size(), 1u);
  EXPECT_EQ(table().apilist()[0].pchName, "Win");
  EXPECT_EQ(table().apilist()[0].pchformat, "f");
}

TEST_F(CompiledLoad, FieldWithoutNulTakesAll256Bytes) {
  // Filling with 'n' and 'f' leaves no NUL in either field; cb is 256 so a misread offset would
  // show.
  std::string rec = field("N", 'n') + field("F", 'f') + le32(256) + le32(0);
  for (int k = 0; k < kOrderSlots; ++k) rec += le32(-1);
  load(compiled_file(1, {rec}));
  ASSERT_EQ(table().apilist().size(), 1u);
  EXPECT_EQ(table().apilist()[0].pchName, "N" + std::string(255, 'n'));
  EXPECT_EQ(table().apilist()[0].pchformat, "F" + std::string(255, 'f'));
  // Neither runs on into the next field.
  EXPECT_EQ(table().apilist()[0].cb, 256);
}

TEST_F(CompiledLoad, EmptyNameOrFormatIsNone) {
  // One entry has no name, the other no format.
  load(compiled_file(2, {record("", "fmt", 0, 1, kNoOrder), record("Del", "", 3, 0, kNoOrder)}));
  EXPECT_EQ(describe(table().apilist()),
            (std::vector<std::string>{R"(name none format "fmt" cb 0 parms 1 order -1 -1 -1 -1 -1 -1 -1 -1)",
                                      R"(name "Del" format none cb 3 parms 0 order -1 -1 -1 -1 -1 -1 -1 -1)"}));
  // The nameless entry contributes no first letter, leaving only D.
  EXPECT_EQ(table().chFirstBuf(), "D");
}

TEST_F(CompiledLoad, OrderValuesOutsideTheSlotsBecomeMinusOne) {
  // In slot order, 0, 7, 3 and -1 are valid, while 8, -2, INT_MAX and INT_MIN are not.
  load(compiled_file(1, {record("W", "", 1, 0, {0, 7, 8, -2, INT_MAX, INT_MIN, 3, -1})}));
  ASSERT_EQ(table().apilist().size(), 1u);
  EXPECT_EQ(table().apilist()[0].iOrder, (Order{0, 7, -1, -1, -1, -1, 3, -1}));
}

TEST_F(CompiledLoad, CbAndParmsAreKeptAsStored) {
  // cb and cParms pass through unchecked even when negative or INT_MAX.
  load(compiled_file(3, {record("Win", "", 0, -5, kNoOrder), record("Win", "", -1, 0, kNoOrder),
                                  record("Win", "", 99, INT_MAX, kNoOrder)}));
  ASSERT_EQ(table().apilist().size(), 3u);
  EXPECT_EQ(table().apilist()[0].cb, 0);
  EXPECT_EQ(table().apilist()[0].cParms, -5);
  EXPECT_EQ(table().apilist()[1].cb, -1);
  EXPECT_EQ(table().apilist()[2].cb, 99);
  EXPECT_EQ(table().apilist()[2].cParms, INT_MAX);
}

TEST_F(CompiledLoad, BytesOfNamesAndFormatsPassUnharmed) {
  // Control, high and percent bytes, compared for exact equality after loading.
  const std::string format = "\x01\t\r\x7F\x80\xFF%s\n";
  load(compiled_file(1, {record("\xC3\xA9t\xE9", format, 4, 0, kNoOrder)}));
  ASSERT_EQ(table().apilist().size(), 1u);
  EXPECT_EQ(table().apilist()[0].pchName, "\xC3\xA9t\xE9");
  EXPECT_EQ(table().apilist()[0].pchformat, format);
  // The first-letter buffer takes only the name's first byte.
  EXPECT_EQ(table().chFirstBuf(), "\xC3");
}

// ---------------------------------------------------------------------------
// The loaded table drives the engine

class CompiledScan : public CompiledTest {
 protected:
  // Scans one line with the loaded table and returns the line's text.
  std::string scan(std::string_view line) {
    // An empty reader supplies no further lines, and reports and echo are collected in the
    // fixture's strings.
    LineReader more{std::string_view()};
    Output out(reports_);
    Output err(echo_);
    // The conversion shares the table just loaded; line_scan changes buffer, whose text is
    // returned.
    Conversion conversion(loaded_.table);
    conversion.fp_src = &more;
    conversion.fp_dst = &out;
    conversion.fp_err = &err;
    LineBuffer buffer;
    buffer.assign(line);
    conversion.line_scan(buffer);
    return buffer.text();
  }
  std::string reports_;
  std::string echo_;
};

TEST_F(CompiledScan, CbShorterThanTheNameMatchesThatPrefix) {
  // cb 7 covers "WinSend", the first 7 of the name's 10 bytes. The test expects that prefix to
  // match and the full name not to.
  load(compiled_file(1, {record("WinSendMsg", "<%s>", 7, 1, {0, -1, -1, -1, -1, -1, -1, -1})}));
  EXPECT_EQ(scan("WinSend(a);\n"), "<a>;\n");
  EXPECT_EQ(scan("WinSendMsg(a);\n"), "WinSendMsg(a);\n");
}

TEST_F(CompiledScan, CbLongerThanTheNameNeverMatches) {
  // cb 5 exceeds the 4-byte name, and the test expects neither WinA nor WinAB to match.
  load(compiled_file(1, {record("WinA", "<%s>", 5, 1, {0, -1, -1, -1, -1, -1, -1, -1})}));
  EXPECT_EQ(scan("WinA(a); WinAB(b);\n"), "WinA(a); WinAB(b);\n");
}

TEST_F(CompiledScan, EmptyFormatDeletesTheCall) {
  // The empty format leaves nothing of the call, including its nested parenthesised argument.
  load(compiled_file(1, {record("WinFoo", "", 6, 2, {0, 1, -1, -1, -1, -1, -1, -1})}));
  EXPECT_EQ(scan("x = WinFoo(a, (b));\n"), "x = ;\n");
}

TEST_F(CompiledScan, EntryWithoutNameNeverMatches) {
  // The nameless entry has cb 0. Only Ab matches, and (y) is left untouched.
  load(compiled_file(2, {record("", "<%s>", 0, 0, {0, -1, -1, -1, -1, -1, -1, -1}),
                                  record("Ab", "[%s]", 2, 0, {0, -1, -1, -1, -1, -1, -1, -1})}));
  EXPECT_EQ(scan("Ab(x) (y)\n"), "[x] (y)\n");
}

TEST_F(CompiledScan, DamagedFileKeepsItsWholeRecordsUsable) {
  // Count 2 with one record: the test expects that whole record to rewrite lines.
  load(compiled_file(2, {record("Ab", "[%s]", 2, 0, {0, -1, -1, -1, -1, -1, -1, -1})}));
  EXPECT_EQ(scan("Ab(x)\n"), "[x]\n");
}

// ---------------------------------------------------------------------------
// Reading from a stream

class CompiledStream : public CompiledTest {
 protected:
  // A temporary stream holding `bytes`, positioned at its start.
  static std::FILE* stream_of(const std::string& bytes) {
    // tmpfile is removed on close; a null return is left to the test's ASSERT.
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Rewinds so the decoder starts at the count.
    std::rewind(f);
    return f;
  }
};

TEST_F(CompiledStream, ReadsTheSameAsFromMemory) {
  const std::string file = compiled_file(
      2, {record("WinA", "A %s\n", 4, 1, {0, -1, -1, -1, -1, -1, -1, -1}), record("Bee", "", 3, 0, kNoOrder)});
  std::FILE* f = stream_of(file);
  ASSERT_NE(f, nullptr);
  const LoadResult r = load(f);
  std::fclose(f);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.loaded, 2);
  // The entries must equal those from decoding the same bytes in memory.
  EXPECT_EQ(describe(table().apilist()), describe(decode_compiled(file).entries));
  EXPECT_EQ(table().chFirstBuf(), "WB");
}

TEST_F(CompiledStream, ShortAndEmptyStreams) {
  // Zero bytes and a two-byte half count both lack a whole count.
  for (const std::string& bytes : {std::string(), std::string("\x05\0", 2)}) {
    std::FILE* f = stream_of(bytes);
    ASSERT_NE(f, nullptr);
    // Decodes directly, checking status and entries without building a table.
    const Decoded d = decode_compiled(f);
    std::fclose(f);
    EXPECT_TRUE(d.status.ok());
    EXPECT_TRUE(d.entries.empty());
  }
}

TEST_F(CompiledStream, StreamEndingEarlyIsDamaged) {
  const std::string a = record("WinA", "A", 4, 0, kNoOrder);
  // Count 1000000 with 552 + 551 bytes: the first block request of 141312 bytes gets 1103, one
  // whole record.
  std::FILE* f = stream_of(compiled_file(1000000, {a, a.substr(0, 551)}));
  ASSERT_NE(f, nullptr);
  const Decoded d = decode_compiled(f);
  std::fclose(f);
  EXPECT_TRUE(d.status.damaged);
  // An early end counts as damage, not as a read error.
  EXPECT_EQ(d.status.read_error, 0);
  EXPECT_EQ(d.status.loaded, 1);
  EXPECT_EQ(d.entries.size(), 1u);
}

TEST_F(CompiledStream, StopsReadingAfterTheLastRecord) {
  const std::string file = compiled_file(1, {record("WinA", "A", 4, 0, kNoOrder)}) + "rest";
  std::FILE* f = stream_of(file);
  ASSERT_NE(f, nullptr);
  const Decoded d = decode_compiled(f);
  // 4 + 552 = 556, so the four bytes of "rest" are never read.
  EXPECT_EQ(std::ftell(f), 4 + 552);
  std::fclose(f);
  EXPECT_TRUE(d.status.ok());
}

TEST_F(CompiledStream, ReadErrorIsReported) {
  // Opening a directory succeeds on Linux; reading it fails.
  std::FILE* f = std::fopen("/", "rb");
  if (f == nullptr) GTEST_SKIP() << "cannot open a directory as a stream here";
  const LoadResult r = load(f);
  std::fclose(f);
  // Any nonzero errno, or the EIO fallback, is accepted.
  EXPECT_NE(r.read_error, 0);
  EXPECT_FALSE(r.ok());
  // The count read already fails, so no entries load.
  EXPECT_TRUE(table().apilist().empty());
}

// ---------------------------------------------------------------------------
// The dump

using CompiledDump = CompiledTest;

// Even an empty table prints the first-letters line.
TEST_F(CompiledDump, EmptyTable) { EXPECT_EQ(dump(), "First Letters: ()\n"); }

TEST_F(CompiledDump, ExactLayout) {
  load(compiled_file(2, {record("WinSendMsg", "S %s\n", 10, 4, {1, -1, -1, -1, -1, -1, -1, -1}),
                                  record("GpiMove", "Move(%s,\n\t%s)", 7, 3, {2, 0, 7, -1, -1, -1, -1, 3})}));
  // The format's own newline plus the dump's give a blank line; the second format's newline and
  // tab are written raw.
  EXPECT_EQ(dump(),
            "Api Macro WinSendMsg \n"
            "Macro Format:S %s\n\n"
            "Parms: 1 -1 -1 -1 -1 -1 -1 -1\n"
            "Api Macro GpiMove \n"
            "Macro Format:Move(%s,\n\t%s)\n"
            "Parms: 2 0 7 -1 -1 -1 -1 3\n"
            "First Letters: (WG)\n");
}

TEST_F(CompiledDump, EntryWithoutNameOrFormatShowsEmptyText) {
  load(compiled_file(1, {record("", "", 0, 0, kNoOrder)}));
  // A missing name leaves two spaces in a row: the one after "Api Macro" and the one before the
  // newline.
  EXPECT_EQ(dump(),
            "Api Macro  \n"
            "Macro Format:\n"
            "Parms: -1 -1 -1 -1 -1 -1 -1 -1\n"
            "First Letters: ()\n");
}

TEST_F(CompiledDump, ShowsOrderAsLoadedNotAsStored) {
  // 9 and -7 were mapped to -1 at load.
  load(compiled_file(1, {record("X", "", 1, 0, {9, -7, 0, -1, -1, -1, -1, -1})}));
  EXPECT_EQ(dump(), "Api Macro X \nMacro Format:\nParms: -1 -1 0 -1 -1 -1 -1 -1\nFirst Letters: (X)\n");
}

TEST_F(CompiledDump, BytesAreWrittenAsTheyAre) {
  const std::string name(256, '\xE9');
  // field leaves the 256-byte name as is, so it has no NUL; substr(256) reuses the rest of a
  // record built with an empty name.
  load(compiled_file(1, {field(name, 'x') + record("", "%%\x01\x7F\xFF", 0, 0, kNoOrder).substr(256)}));
  EXPECT_EQ(dump(), "Api Macro " + name + " \nMacro Format:%%\x01\x7F\xFF\nParms: -1 -1 -1 -1 -1 -1 -1 -1\n" +
                        "First Letters: (\xE9)\n");
}

TEST_F(CompiledDump, WholeRecordsOfADamagedFile) {
  // Count 5 with one record: damaged, but that record still prints.
  load(compiled_file(5, {record("Ab", "x", 2, 0, kNoOrder)}));
  EXPECT_EQ(dump(), "Api Macro Ab \nMacro Format:x\nParms: -1 -1 -1 -1 -1 -1 -1 -1\nFirst Letters: (A)\n");
}

// ---------------------------------------------------------------------------
// Encoding

using CompiledEncode = CompiledTest;

TEST_F(CompiledEncode, DecodesBackToTheSameEntries) {
  // Covers no name, no format, 255-byte texts, extreme cb and cParms, and every order value.
  const std::vector<_apitype> entries{
      entry("WinSendMsg", "S %s\n", 10, 4, {1, -1, -1, -1, -1, -1, -1, -1}),
      entry(std::nullopt, "only a format", 0, 0, {0, 1, 2, 3, 4, 5, 6, 7}),
      entry("Del", std::nullopt, -3, INT_MIN, kNoOrder),
      entry(std::string(255, 'n'), std::string(255, '\xFF'), INT_MAX, 1, {7, 7, -1, 0, -1, -1, -1, 2}),
  };
  const Encoded e = encode_compiled(entries);
  ASSERT_TRUE(e.ok()) << e.error;
  const Decoded d = decode_compiled(e.bytes);
  EXPECT_TRUE(d.status.ok());
  EXPECT_EQ(describe(d.entries), describe(entries));
}

TEST_F(CompiledEncode, EmptyTextIsWrittenAsNone) {
  // "" encodes as all-zero fields, the same bytes as no text, and decodes as none.
  const Encoded e = encode_compiled({entry("", "", 0, 0, kNoOrder)});
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.bytes, compiled_file(1, {record("", "", 0, 0, kNoOrder)}));
  EXPECT_EQ(describe(decode_compiled(e.bytes).entries),
            std::vector<std::string>{"name none format none cb 0 parms 0 order -1 -1 -1 -1 -1 -1 -1 -1"});
}

TEST_F(CompiledEncode, TextThatDoesNotFitIsRefusedNotCut) {
  // 255 is kMaxTextLength, while 256 leaves no room for the NUL.
  const std::string fits(255, 'a');
  const std::string too_long(256, 'a');
  EXPECT_EQ(encode_problem(entry(fits, fits, 0, 0, kNoOrder)), "");

  Encoded e = encode_compiled({entry("ok", "", 2, 0, kNoOrder), entry(too_long, "", 0, 0, kNoOrder)});
  EXPECT_FALSE(e.ok());
  // The first entry passes, so the second's index is reported and no bytes are produced.
  EXPECT_EQ(e.entry, 1u);
  EXPECT_EQ(e.error, "name is 256 bytes long, at most 255 fit its field");
  EXPECT_EQ(e.bytes, "");

  // The name passes, so the 257-byte format is reported.
  e = encode_compiled({entry("ok", too_long + "b", 2, 0, kNoOrder)});
  EXPECT_EQ(e.error, "format is 257 bytes long, at most 255 fit its field");
}

TEST_F(CompiledEncode, TextHoldingANulIsRefused) {
  EXPECT_EQ(encode_problem(entry(std::string("Win\0A", 5), "", 5, 0, kNoOrder)), "name holds a NUL byte");
  EXPECT_EQ(encode_problem(entry("W", std::string("a\0b", 3), 1, 0, kNoOrder)), "format holds a NUL byte");
}

TEST_F(CompiledEncode, OrderValueThatWouldNotLoadBackIsRefused) {
  // 8 is one past the last slot, and -2 one below the "no parameter" value.
  EXPECT_EQ(encode_problem(entry("W", "", 1, 0, {0, 8, -1, -1, -1, -1, -1, -1})),
            "order value 8 is neither -1 nor 0 to 7");
  EXPECT_EQ(encode_problem(entry("W", "", 1, 0, {-2, -1, -1, -1, -1, -1, -1, -1})),
            "order value -2 is neither -1 nor 0 to 7");
}

TEST_F(CompiledEncode, RecordEncoderThrowsOnAProblem) {
  std::string out = "kept";
  // A 300-byte name fails the check before any byte reaches out.
  EXPECT_THROW(encode_record(entry(std::string(300, 'x'), "", 0, 0, kNoOrder), out), std::invalid_argument);
  EXPECT_EQ(out, "kept");
}

}  // namespace
}  // namespace zaptor
