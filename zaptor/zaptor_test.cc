// End-to-end tests of zaptor: each case writes a compiled macro file
// (zaptor.bin) and a source into a fresh temporary directory, runs the built
// program there and compares the exact bytes of the destination, of the
// standard output and standard error, and the exit status. How calls are
// found and rewritten is the engine's and tested there; these test what the
// program does with files, its command line, its messages and exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/run_program.h"
#include "zaptor/zaptor_main.h"

using namespace std::string_literals;
using zaptor_testing::MacroEntry;
using zaptor_testing::RunOptions;
using zaptor_testing::RunResult;
using zaptor_testing::TempDir;
using zaptor_testing::encode_macro_file;
using zaptor_testing::encode_record;
using zaptor_testing::escaped;
using zaptor_testing::file_exists;
using zaptor_testing::le32;
using zaptor_testing::macro;
using zaptor_testing::macro_cb;
using zaptor_testing::make_dir;
using zaptor_testing::program;
using zaptor_testing::read_file;
using zaptor_testing::same_bytes;
using zaptor_testing::write_file;
using zaptor_testing::write_macro_file;

namespace {

// Exact usage text zaptor prints, spelling and the spaces before each newline included; tests
// compare it byte for byte.
const std::string kUsage =
    "Useage: zaptor [-v -d ] file_name [ file_result ] \n"
    "        -d -- dump data file. \n"
    "        -v -- Verbose, echo input to screen. \n";
// zaptor prints this on standard output, not standard error, when the current directory has no
// zaptor.bin.
const std::string kNoMacroFile = "Failed to open DataFile zaptor.bin\n";

// Line zaptor writes to standard output before it converts, naming the source and the destination
// as given or derived.
std::string console(std::string_view src, std::string_view dst) {
  return "src: (" + std::string(src) + ") dst (" + std::string(dst) + ")\n";
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string r;
  r.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

// ------------------------------------------------------------------ tables

// WinA: "A<%s>" of parameter 1; WinB: "B<%s>" of parameter 0; WinFoo: no format, deletes.
std::vector<MacroEntry> tableAB() {
  return {macro("WinA", "A<%s>", {1}), macro("WinB", "B<%s>", {0}), macro("WinFoo", "", {})};
}

// The dump of one entry as "zaptor -d" writes it: the texts before the first
// NUL of their fields (all 256 bytes when there is none).
std::string field_text(const std::string& field) {
  // For example, "WinA\0WinB junk" gives "WinA", and a 256-byte name with no NUL gives all 256
  // bytes.
  const std::size_t nul = field.find('\0');
  return nul == std::string::npos ? field.substr(0, 256) : field.substr(0, nul);
}
std::string dump_of(const MacroEntry& e) {
  std::string s = "Api Macro " + field_text(e.name) + " \n";
  s += "Macro Format:" + field_text(e.format) + "\n";
  s += "Parms:";
  // Prints every value of e.order, so it matches the program's Parms line only when the entry's
  // order holds all eight slots.
  for (int32_t v : e.order) s += " " + std::to_string(v);
  return s + "\n";
}

// ------------------------------------------------------------------ fixture

class Zaptor : public ::testing::Test {
 protected:
  // Fresh temporary directory for each test; every file and run of the test lives in it.
  TempDir dir;

  // Paths here are relative to the temporary directory.
  std::string path(std::string_view relative) const { return dir.file(relative); }
  std::string contents(std::string_view relative) const { return read_file(path(relative)); }
  bool exists(std::string_view relative) const { return file_exists(path(relative)); }
  // Writes the compiled file at the root by default; another `where` places it in a subdirectory.
  void table(const std::vector<MacroEntry>& entries, std::string_view where = "zaptor.bin") {
    write_macro_file(path(where), entries);
  }
  // Raw bytes, for files that the encoder would not produce, such as short, damaged or
  // negative-count files.
  void table_bytes(std::string_view bytes) { write_file(path("zaptor.bin"), bytes); }
  void source(std::string_view name, std::string_view bytes) { write_file(path(name), bytes); }

  // Runs zaptor with these operands in the directory cwd (relative to the temporary directory).
  // Runs zaptor in the test's directory (or `cwd` in it): in this process,
  // unless the output is to be streamed to `options.on_out`.
  RunResult zaptor(std::vector<std::string> args, std::string_view cwd = "", const RunOptions& options = {}) {
    // The program's path becomes the first word, as zaptor_main expects the program's name there.
    args.insert(args.begin(), program("zaptor"));
    // An empty cwd means the temporary directory itself.
    const std::string where = cwd.empty() ? dir.path() : path(cwd);
    if (!options.on_out) return zaptor_testing::run_in_process(zaptor::zaptor_main, std::move(args), where);
    return zaptor_testing::run(std::move(args), where, {}, options);
  }

  // "zaptor prog.c" with this table and source: a successful conversion
  // whose prog.win must hold exactly `expected`.
  void expect_conversion(const std::vector<MacroEntry>& entries, std::string_view src, std::string_view expected) {
    table(entries);
    source("prog.c", src);
    const RunResult r = zaptor({"prog.c"});
    // A clean conversion prints only the console line, writes nothing to standard error and exits
    // 0.
    EXPECT_EQ(r.out, console("prog.c", "prog.win"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_TRUE(exists("prog.win"));
    EXPECT_TRUE(same_bytes(expected, contents("prog.win"))) << "source: \"" << escaped(src) << "\"";
  }

  // "zaptor -d": a dump that succeeds.
  void expect_dump(std::string_view expected) {
    const RunResult r = zaptor({"-d"});
    EXPECT_TRUE(same_bytes(expected, r.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
  }
};

// ------------------------------------------------------------------ the engine wired up

// The reports of a call go into the destination, ahead of the line in which
// they arose.
TEST_F(Zaptor, ReportsGoIntoTheDestinationAheadOfTheirLine) {
  // Parameter 1 of WinA is " a;b" with its leading space kept, so the call becomes "A< a;b>". Both
  // report lines stand before that converted line, after "first".
  expect_conversion(tableAB(), "first\nx = WinA(h, a;b);\nlast\n",
                    "first\nInvalid character ;\nInvalid character ;\nx = A< a;b>;\nlast\n");
}

TEST_F(Zaptor, EmptySourceGivesAnEmptyDestination) { expect_conversion(tableAB(), "", ""); }

std::vector<MacroEntry> hundred_fifty() {
  std::vector<MacroEntry> t;
  // 150 entries, more than a hundred, all starting with F, each taking parameter 0 into a numbered
  // format.
  for (int i = 0; i < 150; ++i) t.push_back(macro("Fn" + std::to_string(i), std::to_string(i) + ":%s", {0}));
  return t;
}
std::vector<MacroEntry> every_first_letter() {
  std::vector<MacroEntry> t;
  // 63 entries, one for each letter, digit and underscore, so the first-letter line holds every
  // one of them once.
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"))
    t.push_back(macro(std::string(1, c) + "q", std::string(1, c) + ":%s", {0}));
  return t;
}
// A name and a format that fill all 256 bytes of their fields, leaving no room for a NUL.
const std::string kName256 = "W" + std::string(255, 'n');
const std::string kFormat256 = "<%s>" + std::string(252, '.');

// ------------------------------------------------------------------ the compiled macro file and its dump

TEST_F(Zaptor, EncoderWritesTheDocumentedLayout) {
  // The statistics tool's three entries make a file of 4 + 3 * 552 bytes.
  const std::string file = encode_macro_file({macro("WinSendMsg", "S %s\n", {1}), macro("WinPostMsg", "P %s\n", {1}),
                                              macro("WinSendDlgItemMsg", "D %s\n", {2}, 5)});
  // A 4-byte count followed by 552 bytes per record: 4 + 3 * 552 = 1660.
  ASSERT_EQ(file.size(), 1660u);
  // The count is a little-endian 32-bit 3.
  EXPECT_EQ(file.substr(0, 4), "\x03\0\0\0"s);
  // The first record's name field starts right after the count and ends with its NUL.
  EXPECT_EQ(file.substr(4, 11), "WinSendMsg\0"s);
  // Offset 512 of the first record follows the 256-byte name and the 256-byte format fields.
  EXPECT_EQ(file.substr(4 + 512, 4), "\x0A\0\0\0"s);
  // The order slots begin at offset 520: the first holds 1 and unused slots hold -1, so 520 + 8 *
  // 4 = 552 ends the record.
  EXPECT_EQ(file.substr(4 + 520, 8), "\x01\0\0\0\xFF\xFF\xFF\xFF"s);
}

TEST_F(Zaptor, DumpOfTheStatisticsTable) {
  // Each format ends in a newline, so every "Macro Format:" line is followed by a blank line in
  // the dump.
  table({macro("WinSendMsg", "S %s\n", {1}), macro("WinPostMsg", "P %s\n", {1}),
         macro("WinSendDlgItemMsg", "D %s\n", {2}, 5)});
  expect_dump(
      "Api Macro WinSendMsg \nMacro Format:S %s\n\nParms: 1 -1 -1 -1 -1 -1 -1 -1\n"
      "Api Macro WinPostMsg \nMacro Format:P %s\n\nParms: 1 -1 -1 -1 -1 -1 -1 -1\n"
      "Api Macro WinSendDlgItemMsg \nMacro Format:D %s\n\nParms: 2 -1 -1 -1 -1 -1 -1 -1\n"
      "First Letters: (W)\n");
}

TEST_F(Zaptor, DumpLayout) {
  // The third entry's empty name gives "Api Macro  " with two spaces and adds no first letter. Its
  // format's newline is printed raw, and "%d%n%%" comes out literally.
  table({macro("WinA", "A<%s>", {1}, 2), macro("Xb", "", {}), macro("", "fmt\nline2", {0, 1, 2, 3, 4, 5, 6, 7}),
         macro("Wq", "%d%n%%", {7, 6, 5, 4, 3, 2, 1, 0})});
  expect_dump(
      "Api Macro WinA \nMacro Format:A<%s>\nParms: 1 -1 -1 -1 -1 -1 -1 -1\n"
      "Api Macro Xb \nMacro Format:\nParms: -1 -1 -1 -1 -1 -1 -1 -1\n"
      "Api Macro  \nMacro Format:fmt\nline2\nParms: 0 1 2 3 4 5 6 7\n"
      "Api Macro Wq \nMacro Format:%d%n%%\nParms: 7 6 5 4 3 2 1 0\n"
      "First Letters: (WX)\n");
}

TEST_F(Zaptor, DumpFirstLettersOnceInOrderOfAppearance) {
  // X, W, then X again (skipped), A, then W again (skipped), which gives (XWA).
  table({macro("Xa", "", {}), macro("Wb", "", {}), macro("Xc", "", {}), macro("Ad", "", {}), macro("Wc", "", {})});
  const RunResult r = zaptor({"-d"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string tail = "First Letters: (XWA)\n";
  ASSERT_GE(r.out.size(), tail.size());
  // Only the tail is compared, since the records' lines before it are covered elsewhere.
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST_F(Zaptor, DumpOfFieldsWithoutTerminatorOrWithBytesAfterIt) {
  // The first entry fills both fields to 256 bytes. The second holds bytes after its NULs, and
  // these never show in the dump.
  const std::vector<MacroEntry> t = {macro_cb(kName256, 256, kFormat256, {0}),
                                     macro_cb("WinA\0WinB junk"s, 4, "<%s>\0junk"s, {0})};
  table(t);
  expect_dump("Api Macro " + kName256 + " \nMacro Format:" + kFormat256 + "\nParms: 0 -1 -1 -1 -1 -1 -1 -1\n" +
              "Api Macro WinA \nMacro Format:<%s>\nParms: 0 -1 -1 -1 -1 -1 -1 -1\n" + "First Letters: (W)\n");
}

TEST_F(Zaptor, DumpOfMoreThanHundredRecords) {
  const std::vector<MacroEntry> t = hundred_fifty();
  table(t);
  std::string expected;
  for (const MacroEntry& e : t) expected += dump_of(e);
  expect_dump(expected + "First Letters: (F)\n");
}

TEST_F(Zaptor, DumpOfEveryFirstLetter) {
  const std::vector<MacroEntry> t = every_first_letter();
  table(t);
  std::string expected;
  for (const MacroEntry& e : t) expected += dump_of(e);
  expect_dump(expected + "First Letters: (ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_)\n");
}

// Files that load an empty table: the dump shows only the first-letter line.
struct EmptyTableFile {
  const char* name;
  std::string bytes;
};

// Gives gtest the case's name to print in place of the raw bytes.
void PrintTo(const EmptyTableFile& f, std::ostream* os) { *os << f.name; }

class ZaptorEmptyTable : public Zaptor, public ::testing::WithParamInterface<EmptyTableFile> {};

TEST_P(ZaptorEmptyTable, DumpsNoEntry) {
  table_bytes(GetParam().bytes);
  expect_dump("First Letters: ()\n");
}

TEST_P(ZaptorEmptyTable, ConvertsNothing) {
  table_bytes(GetParam().bytes);
  // With an empty table neither call is tabled, so the source is copied unchanged.
  source("prog.c", "WinA(x);\nWinSendMsg(h, M, 0, 0);\n");
  const RunResult r = zaptor({"prog.c"});
  EXPECT_EQ(r.out, console("prog.c", "prog.win"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_TRUE(exists("prog.win"));
  EXPECT_EQ(contents("prog.win"), "WinA(x);\nWinSendMsg(h, M, 0, 0);\n");
}

// Files shorter than a 4-byte count, zero counts and negative counts all load an empty table, even
// when a whole record follows.
INSTANTIATE_TEST_SUITE_P(Files, ZaptorEmptyTable, ::testing::Values(
    EmptyTableFile{"EmptyFile", ""},
    EmptyTableFile{"OneByte", "\x01"},
    EmptyTableFile{"TwoBytes", "\x01\0"s},
    EmptyTableFile{"ThreeBytes", "\x01\0\0"s},
    EmptyTableFile{"CountZero", le32(0)},
    EmptyTableFile{"CountZeroFollowedByARecord", le32(0) + encode_record(macro("WinA", "<%s>", {0}))},
    EmptyTableFile{"CountMinusOne", le32(-1)},
    EmptyTableFile{"CountMinusOneFollowedByARecord", le32(-1) + encode_record(macro("WinA", "<%s>", {0}))},
    EmptyTableFile{"MostNegativeCount", le32(INT32_MIN)}),
    [](const ::testing::TestParamInfo<EmptyTableFile>& param_info) { return std::string(param_info.param.name); });

TEST_F(Zaptor, NothingAfterTheAnnouncedRecordsIsRead) {
  const MacroEntry a = macro("WinA", "A<%s>", {0});
  // The count announces 1 record while 2 follow, then junk; only the first record is loaded.
  table_bytes(encode_macro_file(1, {a, macro("WinB", "B<%s>", {0})}) + "trailing garbage");
  expect_dump(dump_of(a) + "First Letters: (W)\n");
  source("prog.c", "WinA(x) WinB(y);\n");
  const RunResult r = zaptor({"prog.c"});
  EXPECT_EQ(r.exit_code, 0);
  // WinA becomes "A<x>" through parameter 0. WinB stays as written because its record lies beyond
  // the announced count.
  EXPECT_EQ(contents("prog.win"), "A<x> WinB(y);\n");
}

// ------------------------------------------------------------------ damaged macro files

std::vector<MacroEntry> two_entries() { return {macro("WinA", "A<%s>", {1}), macro("Xb", "", {})}; }

// The bytes of a file that announces `announced` records but holds the two
// entries above and then `extra` bytes of a further record.
std::string damaged_file(int32_t announced, std::size_t extra) {
  // A record takes 552 bytes, so any extra below 552 leaves the third record incomplete.
  std::string f = encode_macro_file(announced, two_entries());
  f += encode_record(macro("WinC", "C<%s>", {0})).substr(0, extra);
  return f;
}

void expect_damage_message(const RunResult& r) {
  EXPECT_EQ(r.exit_code, 1);
  // Only the status and the file's name on standard error are fixed; the wording is left free.
  EXPECT_NE(r.err.find("zaptor.bin"), std::string::npos) << "stderr: \"" << escaped(r.err) << "\"";
}

TEST_F(Zaptor, DumpOfADamagedFileShowsTheWholeRecordsThenFails) {
  // From none to one byte short of a whole third record.
  const std::vector<std::size_t> extras = {0, 1, 100, 551};
  for (std::size_t extra : extras) {
    SCOPED_TRACE("bytes of the third record: " + std::to_string(extra));
    table_bytes(damaged_file(3, extra));
    const RunResult r = zaptor({"-d"});
    expect_damage_message(r);
    const std::string records = dump_of(two_entries()[0]) + dump_of(two_entries()[1]);
    // The whole records are dumped, with or without the first-letter line after them; both are
    // accepted.
    EXPECT_TRUE(r.out == records || r.out == records + "First Letters: (WX)\n")
        << "stdout: \"" << escaped(r.out) << "\"";
  }
}

TEST_F(Zaptor, DumpOfAFileWithoutAnyOfItsRecords) {
  // A count of 1 with no record, a count of 1 with 551 bytes (one short of a record), and
  // INT32_MAX with nothing after it.
  const std::vector<std::string> files = {le32(1), le32(1) + std::string(551, 'W'), le32(INT32_MAX)};
  for (const std::string& f : files) {
    SCOPED_TRACE("file size " + std::to_string(f.size()));
    table_bytes(f);
    const RunResult r = zaptor({"-d"});
    expect_damage_message(r);
    EXPECT_TRUE(r.out.empty() || r.out == "First Letters: ()\n") << "stdout: \"" << escaped(r.out) << "\"";
  }
}

TEST_F(Zaptor, HugeCountWithOneRecord) {
  // INT32_MAX records are announced but only two follow; not timing out shows that loading stops
  // at the end of the file instead of running through the count.
  table_bytes(damaged_file(INT32_MAX, 0));
  const RunResult r = zaptor({"-d"});
  EXPECT_FALSE(r.timed_out);
  expect_damage_message(r);
  const std::string records = dump_of(two_entries()[0]) + dump_of(two_entries()[1]);
  EXPECT_TRUE(r.out == records || r.out == records + "First Letters: (WX)\n") << "stdout: \"" << escaped(r.out) << "\"";
}

TEST_F(Zaptor, DamagedFileStopsTheConversionBeforeTheDestination) {
  table_bytes(damaged_file(3, 100));
  source("prog.c", "WinA(h, y);\n");
  const RunResult r = zaptor({"prog.c"});
  expect_damage_message(r);
  // The console line may or may not have been printed, but no destination may exist.
  EXPECT_TRUE(r.out.empty() || r.out == console("prog.c", "prog.win")) << "stdout: \"" << escaped(r.out) << "\"";
  EXPECT_FALSE(exists("prog.win"));
  EXPECT_EQ(contents("prog.c"), "WinA(h, y);\n");
}

TEST_F(Zaptor, DamagedFileLeavesAnExistingDestinationAlone) {
  table_bytes(damaged_file(3, 0));
  source("prog.c", "WinA(h, y);\n");
  source("out.c", "previous contents\n");
  const RunResult r = zaptor({"prog.c", "out.c"});
  expect_damage_message(r);
  EXPECT_EQ(contents("out.c"), "previous contents\n");
}

// ------------------------------------------------------------------ command line

TEST_F(Zaptor, UsageAndExit2) {
  table(tableAB());
  source("a", "WinA(h, y);\n");
  source("b", "old b\n");
  const std::vector<std::vector<std::string>> command_lines = {
      {}, {""}, {"", ""}, {"a", "b", "c"}, {"a", "", "b", "c"}, {"-v"}, {"-v", ""}};
  for (const auto& args : command_lines) {
    std::string shown;
    for (const std::string& a : args) shown += "[" + a + "] ";
    SCOPED_TRACE("operands: " + shown);
    const RunResult r = zaptor(args);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 2);
  }
  // None of these command lines may touch or create a file.
  EXPECT_EQ(contents("a"), "WinA(h, y);\n");
  EXPECT_EQ(contents("b"), "old b\n");
  EXPECT_FALSE(exists("c"));
  EXPECT_FALSE(exists("a.win"));
}

TEST_F(Zaptor, HelpAndVersionOnlyAsTheExactFirstWord) {
  // No macro file is needed, and the words after them do not count.
  const RunResult help = zaptor({"--help", "prog.c"});
  EXPECT_EQ(help.out, kUsage);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.exit_code, 0);
  const RunResult version = zaptor({"--version", "-d"});
  // Version text of zaptor.
  EXPECT_EQ(version.out, "zaptor 1.1\n");
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.exit_code, 0);

  // Anywhere else, or not exactly, they are file names as before.
  table(tableAB());
  source("--helpx", "WinB(q);\n");
  // "--helpx" is the source and "--version", as the second word, is the destination.
  const RunResult names = zaptor({"--helpx", "--version"});
  EXPECT_EQ(names.out, console("--helpx", "--version"));
  EXPECT_EQ(names.exit_code, 0);
  EXPECT_EQ(contents("--version"), "B<q>;\n");

  // The shell runs zaptor, passed as $0, with standard output on /dev/full, so writing the help
  // fails; status 1 and a message naming the standard output are expected.
  const RunResult full = zaptor_testing::run(
      {"/bin/sh", "-c", "exec \"$0\" --help >/dev/full", program("zaptor")}, dir.path());
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;
}

TEST_F(Zaptor, UsageNeedsNoMacroFile) {
  const RunResult r = zaptor({});
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.exit_code, 2);
}

TEST_F(Zaptor, MissingMacroFile) {
  source("prog.c", "WinA(h, y);\n");
  // Every command line fails with the same message before any source is opened; "nosuch.c" shows
  // that the macro file is checked before the source.
  const std::vector<std::vector<std::string>> command_lines = {{"prog.c"}, {"-d"}, {"-d", "prog.c"}, {"nosuch.c"},
                                                               {"prog.c", "out.c"}};
  for (const auto& args : command_lines) {
    SCOPED_TRACE(args.back());
    const RunResult r = zaptor(args);
    EXPECT_EQ(r.out, kNoMacroFile);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 1);
  }
  EXPECT_FALSE(exists("prog.win"));
  EXPECT_FALSE(exists("out.c"));
}

TEST_F(Zaptor, MacroFileIsReadFromTheCurrentDirectory) {
  make_dir(path("sub"));
  // The table exists only in sub, so a run from the root fails, while a run in sub finds it and
  // takes its operands relative to sub.
  table(tableAB(), "sub/zaptor.bin");
  source("prog.c", "WinB(q);\n");
  const RunResult r = zaptor({"prog.c"});
  EXPECT_EQ(r.out, kNoMacroFile);
  EXPECT_EQ(r.exit_code, 1);
  const RunResult in_sub = zaptor({"../prog.c", "../out.c"}, "sub");
  EXPECT_EQ(in_sub.exit_code, 0);
  EXPECT_EQ(contents("out.c"), "B<q>;\n");
}

TEST_F(Zaptor, DumpWithoutOperand) {
  table(tableAB());
  expect_dump(dump_of(tableAB()[0]) + dump_of(tableAB()[1]) + dump_of(tableAB()[2]) + "First Letters: (W)\n");
}

TEST_F(Zaptor, DumpWithASourceConvertsNothing) {
  table(tableAB());
  source("prog.c", "WinB(q);\n");
  const std::string dump = dump_of(tableAB()[0]) + dump_of(tableAB()[1]) + dump_of(tableAB()[2]) + "First Letters: (W)\n";
  const std::vector<std::vector<std::string>> command_lines = {
      {"-d", "prog.c"}, {"prog.c", "-d"}, {"-dv", "prog.c"}, {"-d", "prog.c", "out.c"}, {"-d", "nosuch.c"}};
  for (const auto& args : command_lines) {
    // Every line here has at least two words.
    SCOPED_TRACE(args[0] + " " + args[1]);
    const RunResult r = zaptor(args);
    EXPECT_TRUE(same_bytes(dump, r.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
  }
  EXPECT_FALSE(exists("prog.win"));
  EXPECT_FALSE(exists("out.c"));
  EXPECT_EQ(contents("prog.c"), "WinB(q);\n");
}

TEST_F(Zaptor, ConvertsIntoTheDerivedDestination) {
  table(tableAB());
  source("prog.c", "int x = WinB(q);\n");
  const RunResult r = zaptor({"prog.c"});
  EXPECT_EQ(r.out, "src: (prog.c) dst (prog.win)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(contents("prog.win"), "int x = B<q>;\n");
  EXPECT_EQ(contents("prog.c"), "int x = WinB(q);\n");
}

TEST_F(Zaptor, ConvertsIntoTheSecondOperand) {
  table(tableAB());
  source("prog.c", "int x = WinB(q);\n");
  const RunResult r = zaptor({"prog.c", "out.c"});
  EXPECT_EQ(r.out, "src: (prog.c) dst (out.c)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(contents("out.c"), "int x = B<q>;\n");
  EXPECT_FALSE(exists("prog.win"));
}

TEST_F(Zaptor, ExistingDestinationIsReplaced) {
  table(tableAB());
  source("prog.c", "WinB(q);\n");
  // The earlier content (5001 bytes) is longer than the result, so this shows the whole file is
  // replaced, not overwritten in part.
  source("out.c", std::string(5000, 'o') + "\n");
  const RunResult r = zaptor({"prog.c", "out.c"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(contents("out.c"), "B<q>;\n");
}

// A source large enough to be read ahead on a second thread, over a
// destination large enough to be written out as it grows: every byte in
// place, and no temporary file left.
TEST_F(Zaptor, LargeSourceReplacesAnExistingDestinationWhole) {
  table(tableAB());
  // Parameter 1 of WinA is " WinB(q)", itself rewritten, which gives "A< B<q>>". The call inside
  // the // comment is rewritten as well, giving B<"(">.
  const std::string line = "x = WinA(p, WinB(q)) + y; // WinB(\"(\")\n";
  const std::size_t lines = 300000;  // 12 MB
  source("prog.c", repeat(line, lines) + "WinB(last)");
  // A 9 MiB earlier destination (9 << 20 bytes).
  source("out.c", std::string(9 << 20, 'o'));
  const RunResult r = zaptor({"prog.c", "out.c"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(same_bytes(repeat("x = A< B<q>> + y; // B<\"(\">\n", lines) + "B<last>", contents("out.c")));
  // Exactly three entries remain, so no temporary file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);  // zaptor.bin, prog.c, out.c
}

struct Derived {
  const char* name;
  const char* cwd;          // the run's directory, relative to the temporary directory
  const char* operand;      // the source as given, relative to cwd
  const char* destination;  // the derived destination, relative to cwd
};

void PrintTo(const Derived& d, std::ostream* os) { *os << d.name; }

class ZaptorDerivedName : public Zaptor, public ::testing::WithParamInterface<Derived> {};

TEST_P(ZaptorDerivedName, IsCutAtTheFirstDotOfTheBaseName) {
  const Derived& d = GetParam();
  // Every directory is made for every case, whether the case uses it or not.
  for (const char* sub : {"sub", "src.d", "dir.x", "dir.x/sub.y"}) make_dir(path(sub));
  const std::string cwd = d.cwd;
  const std::string prefix = cwd.empty() ? "" : cwd + "/";
  table(tableAB(), prefix + "zaptor.bin");
  source(prefix + d.operand, "WinB(q);\n");
  const RunResult r = zaptor({d.operand}, cwd);
  EXPECT_EQ(r.out, console(d.operand, d.destination));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_TRUE(exists(prefix + d.destination));
  EXPECT_EQ(contents(prefix + d.destination), "B<q>;\n");
  // A dot in a directory name, "./" or "../" must never cut the name down to a bare ".win".
  EXPECT_FALSE(exists(prefix + ".win"));
  EXPECT_FALSE(exists(".win"));
}

INSTANTIATE_TEST_SUITE_P(Names, ZaptorDerivedName, ::testing::Values(
    Derived{"PlainName", "", "prog.c", "prog.win"},
    Derived{"SeveralDots", "", "a.b.c", "a.win"},
    Derived{"NoDot", "", "makefile", "makefile.win"},
    Derived{"TrailingDot", "", "prog.", "prog.win"},
    Derived{"ParentDirectory", "sub", "../x.c", "../x.win"},
    Derived{"DotSlash", "", "./prog.c", "./prog.win"},
    Derived{"DotInADirectoryName", "", "src.d/prog.c", "src.d/prog.win"},
    Derived{"DotInADirectoryNameNoDotInTheFile", "", "src.d/makefile", "src.d/makefile.win"},
    Derived{"DotsInDirectoriesAndName", "", "dir.x/sub.y/a.b.c", "dir.x/sub.y/a.win"}),
    [](const ::testing::TestParamInfo<Derived>& param_info) { return std::string(param_info.param.name); });

TEST_F(Zaptor, EmptyOperandsDoNotCount) {
  table(tableAB());
  struct Line {
    std::vector<std::string> args;
    std::string src, dst;
  };
  // Empty operands are skipped wherever they stand; with "a", "", "b" the destination is b.
  const std::vector<Line> lines = {
      {{"", "prog.c"}, "prog.c", "prog.win"},
      {{"prog.c", ""}, "prog.c", "prog.win"},
      {{"a", "", "b"}, "a", "b"},
      {{"", "", "prog.c", "out.c"}, "prog.c", "out.c"},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.src + " -> " + l.dst);
    source(l.src, "WinB(" + l.src + ");\n");
    // The destination is removed first so that the exists check proves this run wrote it.
    std::filesystem::remove(path(l.dst));
    const RunResult r = zaptor(l.args);
    EXPECT_EQ(r.out, console(l.src, l.dst));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_TRUE(exists(l.dst));
    EXPECT_EQ(contents(l.dst), "B<" + l.src + ">;\n");
  }
  // The line with "b" as destination must not also derive a.win.
  EXPECT_FALSE(exists("a.win"));
}

TEST_F(Zaptor, DashWordsThatAreNoOptionsAreFileNames) {
  table(tableAB());
  source("-x", "WinB(x);\n");
  // Only some letters after a dash are options; "-x", "-" and "-?" are file names, and "-?" takes
  // out.c as its destination.
  const RunResult r = zaptor({"-x"});
  EXPECT_EQ(r.out, console("-x", "-x.win"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(contents("-x.win"), "B<x>;\n");

  source("-", "WinB(dash);\n");
  const RunResult dash = zaptor({"-"});
  EXPECT_EQ(dash.out, console("-", "-.win"));
  EXPECT_EQ(dash.exit_code, 0);
  EXPECT_EQ(contents("-.win"), "B<dash>;\n");

  source("-?", "WinB(q);\n");
  const RunResult question = zaptor({"-?", "out.c"});
  EXPECT_EQ(question.out, console("-?", "out.c"));
  EXPECT_EQ(question.exit_code, 0);
  EXPECT_EQ(contents("out.c"), "B<q>;\n");
}

TEST_F(Zaptor, MissingDashSource) {
  table(tableAB());
  const RunResult r = zaptor({"-y"});
  // "Could not open" goes to standard output after the console line, the status is 1, and no
  // destination is created.
  EXPECT_EQ(r.out, console("-y", "-y.win") + "Could not open -y\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(exists("-y.win"));
}

TEST_F(Zaptor, DoubleDashIsTheSource) {
  // There is no end-of-options marker: "--" is the source, prog.c the destination.
  table(tableAB());
  source("prog.c", "WinB(q);\n");
  const RunResult r = zaptor({"--", "prog.c"});
  // "--" is missing as a source, so the run fails and prog.c, named as the destination, keeps its
  // content.
  EXPECT_EQ(r.out, console("--", "prog.c") + "Could not open --\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(contents("prog.c"), "WinB(q);\n");
}

TEST_F(Zaptor, OnlyTheSecondCharacterOfAnOptionCounts) {
  table(tableAB());
  const std::string src = "WinB(q);\nend\n";
  source("prog.c", src);
  const std::vector<std::vector<std::string>> command_lines = {{"-vd", "prog.c"}, {"-vx", "prog.c"},
                                                               {"prog.c", "-v"}, {"-v", "prog.c", "-v"}};
  for (const auto& args : command_lines) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    std::filesystem::remove(path("prog.win"));
    const RunResult r = zaptor(args);
    EXPECT_EQ(r.out, console("prog.c", "prog.win"));
    EXPECT_EQ(r.err, src);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_TRUE(exists("prog.win"));
    EXPECT_EQ(contents("prog.win"), "B<q>;\nend\n");
  }
}

TEST_F(Zaptor, MissingSource) {
  table(tableAB());
  const RunResult r = zaptor({"nosuch.c"});
  // The derived destination is printed before the source fails to open.
  EXPECT_EQ(r.out, "src: (nosuch.c) dst (nosuch.win)\nCould not open nosuch.c\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(exists("nosuch.win"));
}

TEST_F(Zaptor, MissingSourceLeavesTheDestinationAlone) {
  table(tableAB());
  source("out.c", "previous\n");
  const RunResult r = zaptor({"nosuch.c", "out.c"});
  EXPECT_EQ(r.out, "src: (nosuch.c) dst (out.c)\nCould not open nosuch.c\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(contents("out.c"), "previous\n");
}

TEST_F(Zaptor, LongFileNames) {
  table(tableAB());
  // A 200-character base name, then six nested directories with dots in their names, and a
  // 250-character destination name.
  const std::string base(200, 'a');
  source(base + ".c", "WinB(long);\n");
  const RunResult r = zaptor({base + ".c"});
  EXPECT_EQ(r.out, console(base + ".c", base + ".win"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(contents(base + ".win"), "B<long>;\n");

  std::string deep;
  for (int i = 0; i < 6; ++i) {
    deep += "directory_" + std::to_string(i) + ".d/";
    make_dir(path(deep));
  }
  const std::string out(250, 'o');
  source(deep + "prog.c", "WinB(deep);\n");
  const RunResult d = zaptor({deep + "prog.c"});
  EXPECT_EQ(d.out, console(deep + "prog.c", deep + "prog.win"));
  EXPECT_EQ(d.exit_code, 0);
  EXPECT_EQ(contents(deep + "prog.win"), "B<deep>;\n");
  const RunResult e = zaptor({deep + "prog.c", deep + out});
  EXPECT_EQ(e.out, console(deep + "prog.c", deep + out));
  EXPECT_EQ(e.exit_code, 0);
  EXPECT_EQ(contents(deep + out), "B<deep>;\n");

  const RunResult missing = zaptor({base + ".h"});
  EXPECT_EQ(missing.out, console(base + ".h", base + ".win") + "Could not open " + base + ".h\n");
  EXPECT_EQ(missing.exit_code, 1);
}

// ------------------------------------------------------------------ destination that is the source

TEST_F(Zaptor, DestinationThatIsTheSourceIsRefused) {
  table(tableAB());
  const std::string text = "int x = WinB(q);\n";
  make_dir(path("sub"));
  struct Line {
    const char* what;
    std::vector<std::string> args;
  };
  // The destination names the source through another spelling, a hard link, or a symbolic link in
  // either position.
  const std::vector<Line> lines = {
      {"the same name", {"prog.c", "prog.c"}},
      {"dot-slash destination", {"prog.c", "./prog.c"}},
      {"dot-slash source", {"./prog.c", "prog.c"}},
      {"path through a directory", {"prog.c", "sub/../prog.c"}},
      {"hard link", {"prog.c", "hard.c"}},
      {"symbolic link as destination", {"prog.c", "sym.c"}},
      {"symbolic link as source", {"sym.c", "prog.c"}},
  };
  source("prog.c", text);
  std::filesystem::create_hard_link(path("prog.c"), path("hard.c"));
  std::filesystem::create_symlink("prog.c", path("sym.c"));
  for (const Line& l : lines) {
    SCOPED_TRACE(l.what);
    const RunResult r = zaptor(l.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(contents("prog.c"), text);
    // The link still being a link and the count staying at 2 show prog.c was neither replaced by
    // another file nor unlinked.
    EXPECT_TRUE(std::filesystem::is_symlink(path("sym.c")));
    EXPECT_EQ(std::filesystem::hard_link_count(path("prog.c")), 2u);
  }
}

TEST_F(Zaptor, DerivedDestinationThatIsTheSourceIsRefused) {
  table(tableAB());
  const std::string text = "int x = WinB(q);\n";
  // "prog.win" derives "prog.win", the source itself.
  source("prog.win", text);
  const RunResult r = zaptor({"prog.win"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(contents("prog.win"), text);
}

// ------------------------------------------------------------------ files that cannot be used

TEST_F(Zaptor, DestinationThatCannotBeOpened) {
  table(tableAB());
  source("prog.c", "WinB(q);\n");
  make_dir(path("adir"));
  // A destination in a missing directory and a directory as destination both print "Could not
  // open" on standard output and fail; nodir is not created.
  for (const char* dst : {"nodir/out.c", "adir"}) {
    SCOPED_TRACE(dst);
    const RunResult r = zaptor({"prog.c", dst});
    EXPECT_EQ(r.out, console("prog.c", dst) + "Could not open " + dst + "\n");
    EXPECT_EQ(r.exit_code, 1);
  }
  EXPECT_FALSE(exists("nodir"));
  EXPECT_EQ(contents("prog.c"), "WinB(q);\n");
}

TEST_F(Zaptor, DirectoryAsTheSourceIsAReadError) {
  table(tableAB());
  make_dir(path("src.c"));
  const RunResult r = zaptor({"src.c", "out.c"});
  EXPECT_GT(r.exit_code, 0) << "must fail through exit, not a signal";
  EXPECT_NE(r.err, "");
}

TEST_F(Zaptor, WriteErrorOnTheDestination) {
  table(tableAB());
  source("f.c", "int x = WinB(q);\nmore text\n");
  // Writing to /dev/full fails after the destination opens; the source must stay as it was.
  const RunResult r = zaptor({"f.c", "/dev/full"});
  EXPECT_GT(r.exit_code, 0) << "must fail through exit, not a signal";
  EXPECT_NE(r.err, "");
  EXPECT_EQ(contents("f.c"), "int x = WinB(q);\nmore text\n");
}

// With the standard input and error closed, the destination would take the
// error's descriptor and the echo would land in it.
TEST_F(Zaptor, ClosedStandardStreamsNeverReachTheDestination) {
  table(tableAB());
  source("f.c", "int x = WinB(q);\nmore text\n");
  const RunResult r = zaptor_testing::run(
      {"/bin/sh", "-c", "exec \"$0\" -v f.c out.c <&- 2>&-", program("zaptor")}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  zaptor({"f.c", "plain.c"});
  EXPECT_EQ(contents("out.c"), contents("plain.c"));
  const RunResult closed = zaptor_testing::run(
      {"/bin/sh", "-c", "exec \"$0\" f.c out2.c >&-", program("zaptor")}, dir.path());
  EXPECT_EQ(closed.exit_code, 1);
  EXPECT_NE(closed.err, "");
}

// ------------------------------------------------------------------ verbose echo and plain copies

TEST_F(Zaptor, VerboseEchoesEveryLineOnceInReadingOrder) {
  table(tableAB());
  struct Echo {
    const char* what;
    std::string src;
    std::string dst;
  };
  // Calls spread over continuation lines, a call deleted by WinFoo's empty format (leaving ";"), a
  // missing final newline, a source ending inside an unfinished call (copied unchanged), a
  // 3000-character line, and NUL and 0xFF bytes.
  const std::vector<Echo> echoes = {
      {"continuation lines", "one\nWinA(x,\ny);\nthree\n", "one\nA<\ny>;\nthree\n"},
      {"several continuations", "WinA(h,\n WinB(\n q));\nlast\n", "A<\n B<\n q>>;\nlast\n"},
      {"deleted call", "a\nWinFoo(1,\n2,\n3);\nb\n", "a\n;\nb\n"},
      {"no final newline", "a\nWinB(q)", "a\nB<q>"},
      {"source ends inside a call", "a\nWinA(x,\nz\n", "a\nWinA(x,\nz\n"},
      {"long line", std::string(3000, 'x') + " WinB(q);\n" + "short\n", std::string(3000, 'x') + " B<q>;\nshort\n"},
      {"bytes", "\0a\xFF\n\0\n"s, "\0a\xFF\n\0\n"s},
  };
  for (const Echo& e : echoes) {
    SCOPED_TRACE(e.what);
    source("prog.c", e.src);
    const RunResult r = zaptor({"-v", "prog.c"});
    EXPECT_EQ(r.out, console("prog.c", "prog.win"));
    // Standard error must equal the source byte for byte: each line once, in order.
    EXPECT_TRUE(same_bytes(e.src, r.err));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(same_bytes(e.dst, contents("prog.win")));
  }
}

TEST_F(Zaptor, SourceWithoutTabledCallsIsCopiedExactly) {
  // CRLF, a NUL, high bytes, an untabled WinSendMsg, quotes, a backslash, blank lines, a
  // 1000-character line and no final newline all must pass through unchanged.
  const std::string src =
      "#include <stdio.h>\r\n"
      "int main(void) {\0 \xFF\x80\n"s
      "\tWinSendMsg(h, M, 0, 0); /* not tabled */ $ ; ' \" \\\n"
      "\n\n" +
      std::string(1000, 'L') + "\n" + "no newline at the end";
  expect_conversion(tableAB(), src, src);
}

// ------------------------------------------------------------------ rewriting that never ends

bool mentions_number(const std::string& text, const std::string& number) {
  for (std::size_t at = text.find(number); at != std::string::npos; at = text.find(number, at + 1)) {
    const bool digit_before = at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]));
    const std::size_t end = at + number.size();
    const bool digit_after = end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]));
    if (!digit_before && !digit_after) return true;
  }
  return false;
}

// The names in the directory, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  // Only file names are kept, sorted so that comparing them does not depend on directory order.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A failed run leaves the destination as it was, and no temporary file.
TEST_F(Zaptor, EndlessRewritingLeavesTheDestinationAsItWas) {
  // WinA's format puts a WinA call back into its own output, so every rewrite produces another
  // one.
  table({macro("WinA", " WinA(%s)", {0})});
  source("prog.c", "line one\nWinA(x);\nline three\n");
  RunOptions options;
  options.timeout = std::chrono::seconds(60);
  const RunResult r = zaptor({"prog.c"}, "", options);
  ASSERT_FALSE(r.timed_out) << "the rewriting did not stop";
  EXPECT_EQ(r.out, console("prog.c", "prog.win"));
  EXPECT_EQ(r.exit_code, 1);
  // The call stands on the second line; standard error must contain 2 as a whole number, so 12 or
  // 20 alone would not pass.
  EXPECT_TRUE(mentions_number(r.err, "2")) << "stderr: \"" << escaped(r.err) << "\"";
  EXPECT_FALSE(exists("prog.win"));
  EXPECT_EQ(contents("prog.c"), "line one\nWinA(x);\nline three\n");
  source("out.c", "old\n");
  EXPECT_EQ(zaptor({"prog.c", "out.c"}, "", options).exit_code, 1);
  EXPECT_EQ(contents("out.c"), "old\n");
  // Only the three files written by the test remain: no prog.win and no temporary file.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.c", "prog.c", "zaptor.bin"}));
}

// A successful run replaces the file a link points to, and keeps its mode.
TEST_F(Zaptor, DestinationIsReplacedThroughItsLinkWithItsMode) {
  // The format "A" has no %s and no parameters, so "WinA(x);" becomes "A;".
  table({macro("WinA", "A", {})});
  source("prog.c", "WinA(x);\n");
  source("real.c", "old\n");
  // A mode other than the usual default, so keeping it shows the replacement copies the earlier
  // mode.
  std::filesystem::permissions(path("real.c"), std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_write |
                                                   std::filesystem::perms::group_read);
  std::filesystem::create_symlink("real.c", path("link.c"));
  EXPECT_EQ(zaptor({"prog.c", "link.c"}).exit_code, 0);
  // The link stays a link, and the file it points to gets the new content.
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.c")));
  EXPECT_EQ(contents("real.c"), "A;\n");
  EXPECT_EQ(std::filesystem::status(path("real.c")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

}  // namespace
