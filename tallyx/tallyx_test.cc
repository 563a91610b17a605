// End-to-end tests of tallyx: each case writes a source into a fresh temporary
// directory, runs the built program on it and compares the exact bytes of the
// standard output and standard error, and the exit status. How calls are
// found and what each prints is the engine's and tested there (with this same
// table); these test what the program does with its file, command line,
// output and exit status.
//
// tallyx's own table: WinSendMsg prints "S %s\n" of parameter 1, WinPostMsg
// "P %s\n" of parameter 1, WinSendDlgItemMsg "D %s\n" of parameter 2; the
// first-letter set is "W".

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tallyx/tallyx_main.h"
#include "tests/run_program.h"

using zaptor_testing::RunOptions;
using zaptor_testing::RunResult;
using zaptor_testing::TempDir;
using zaptor_testing::escaped;
using zaptor_testing::program;
using zaptor_testing::read_file;
using zaptor_testing::same_bytes;
using zaptor_testing::write_file;

namespace {

const std::string kUsage = "Useage: tallyx file \n";

std::string repeat(std::string_view s, std::size_t n) {
  std::string r;
  r.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

class Tallyx : public ::testing::Test {
 protected:
  TempDir dir;

  // Runs tallyx in the test's directory: in this process, unless the output
  // is to be streamed to `options.on_out`.
  RunResult tally_args(std::vector<std::string> args, const RunOptions& options = {}) {
    args.insert(args.begin(), program("tallyx"));
    if (!options.on_out) return zaptor_testing::run_in_process(zaptor::tallyx_main, std::move(args), dir.path());
    return zaptor_testing::run(std::move(args), dir.path(), {}, options);
  }
  // Writes the source as prog.c and runs "tallyx prog.c".
  RunResult tally(std::string_view source, const RunOptions& options = {}) {
    write_file(dir.file("prog.c"), source);
    return tally_args({"prog.c"}, options);
  }
  // A run that succeeds: exit 0, nothing on the standard error.
  void expect_output(std::string_view source, std::string_view expected) {
    const RunResult r = tally(source);
    EXPECT_TRUE(same_bytes(expected, r.out)) << "source: \"" << escaped(source) << "\"";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
  }
};

// ------------------------------------------------------------------ the engine wired up

// The reports of a call are listed on the standard output, ahead of its line.
TEST_F(Tallyx, ReportsAreListedAheadOfTheirCallsLine) {
  expect_output("WinPostMsg(h, FIRST, 0, 0);\nWinSendMsg(h, $, 0, 0);\n",
                "P  FIRST\nInvalid character $\nInvalid character $\nS  $\n");
}

TEST_F(Tallyx, FileWithoutCallsListsNothing) {
  expect_output("", "");
  expect_output("#include <os2.h>\nint main(void)\n{\n  return WinFoo(1, 2);\n}\n", "");
}

// ------------------------------------------------------------------ command line and exit status

// Reports at every level of calls nested deep are printed until the line's
// budget; then the listing stops, names the line and exits 1.
TEST_F(Tallyx, ReportsPastTheLinesBudgetStopTheListing) {
  std::string nest;
  for (int i = 0; i < 1500; ++i) nest += "WinSendMsg(h, ";
  nest += std::string(2000, ';');
  for (int i = 0; i < 1500; ++i) nest += ")";
  write_file(dir.file("f.c"), "WinPostMsg(h, FIRST, 0, 0);\n" + nest + "\nWinPostMsg(h, LAST, 0, 0);\n");
  const RunResult r = tally_args({"f.c"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.out.starts_with("P  FIRST\n"));
  EXPECT_EQ(r.out.find("LAST"), std::string::npos);
  EXPECT_NE(r.err.find("f.c:2: "), std::string::npos) << r.err;
}

// Anything but one file (an empty word before it aside) prints the usage
// line and exits 2, without reading a file.
TEST_F(Tallyx, AnythingButOneFilePrintsUsageAndExits2) {
  write_file(dir.file("a.c"), "WinSendMsg(h, A, 0, 0);\n");
  write_file(dir.file("b.c"), "WinSendMsg(h, B, 0, 0);\n");
  const std::vector<std::vector<std::string>> cases = {{}, {"a.c", "b.c"}, {""}, {"a.c", ""}};
  for (const auto& args : cases) {
    const RunResult r = tally_args(args);
    EXPECT_EQ(r.out, kUsage) << args.size() << " words";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 2);
  }
}

TEST_F(Tallyx, EmptyOperandBeforeTheFileDoesNotCount) {
  write_file(dir.file("prog.c"), "WinSendMsg(h, M, 0, 0);\n");
  const RunResult r = tally_args({"", "prog.c"});
  EXPECT_EQ(r.out, "S  M\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(Tallyx, HelpAndVersionOnlyAsTheExactFirstWord) {
  const RunResult help = tally_args({"--help", "prog.c"});
  EXPECT_EQ(help.out, kUsage);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.exit_code, 0);
  const RunResult version = tally_args({"--version"});
  EXPECT_EQ(version.out, "tallyx 1.1\n");
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.exit_code, 0);

  // Anywhere else, or not exactly, they are the file name as before.
  EXPECT_EQ(tally_args({"--versions"}).out, "Could not open --versions\n");
  write_file(dir.file("--help"), "WinPostMsg(h, HELP, 0, 0);\n");
  const RunResult second = tally_args({"", "--help"});
  EXPECT_EQ(second.out, "P  HELP\n");
  EXPECT_EQ(second.exit_code, 0);

  const RunResult full = zaptor_testing::run(
      {"/bin/sh", "-c", "exec \"$0\" --version >/dev/full", program("tallyx")}, dir.path());
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_NE(full.err.find("cannot write the output"), std::string::npos) << full.err;
}

TEST_F(Tallyx, MissingSourceIsReportedAndExits1) {
  const RunResult r = tally_args({"nosuch.c"});
  EXPECT_EQ(r.out, "Could not open nosuch.c\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(Tallyx, WordsWithADashAreFileNames) {
  // No options: "-x", "-v", "-", "--" and "-?" name files.
  const RunResult missing = tally_args({"-x"});
  EXPECT_EQ(missing.out, "Could not open -x\n");
  EXPECT_EQ(missing.exit_code, 1);

  const std::vector<std::string> names = {"-v", "-", "--", "-?"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    write_file(dir.file(name), "WinPostMsg(h, " + std::string(name == "-" ? "DASH" : "OTHER") + ", 0, 0);\n");
    const RunResult r = tally_args({name});
    EXPECT_EQ(r.out, name == "-" ? "P  DASH\n" : "P  OTHER\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST_F(Tallyx, LongFileNames) {
  const std::string name = std::string(200, 'n') + ".c";
  const RunResult missing = tally_args({name});
  EXPECT_EQ(missing.out, "Could not open " + name + "\n");
  EXPECT_EQ(missing.exit_code, 1);

  write_file(dir.file(name), "WinSendMsg(h, LONG_NAME, 0, 0);\n");
  const RunResult r = tally_args({name});
  EXPECT_EQ(r.out, "S  LONG_NAME\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(Tallyx, DirectoryAsTheSourceIsAReadError) {
  zaptor_testing::make_dir(dir.file("src.c"));
  const RunResult r = tally_args({"src.c"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_GT(r.exit_code, 0) << "must end through exit, not a signal";
  EXPECT_NE(r.err, "");
  EXPECT_EQ(r.out, "");
}

TEST_F(Tallyx, WriteErrorOnTheOutputIsReported) {
  write_file(dir.file("f.c"), "WinSendMsg(h, WM_CLOSE, 0, 0);\n");
  const RunResult r = zaptor_testing::run(
      {"/bin/sh", "-c", "exec \"$0\" f.c >/dev/full", program("tallyx")}, dir.path());
  EXPECT_NE(r.exit_code, 0);
  EXPECT_GT(r.exit_code, 0) << "must end through exit, not a signal";
  EXPECT_NE(r.err, "");
}

TEST_F(Tallyx, ClosedStandardOutputIsAFailure) {
  write_file(dir.file("f.c"), "WinSendMsg(h, WM_CLOSE, 0, 0);\n");
  const RunResult r = zaptor_testing::run(
      {"/bin/sh", "-c", "exec \"$0\" f.c >&-", program("tallyx")}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err, "");
}

TEST_F(Tallyx, ClosedStandardInputAndErrorChangeNothing) {
  write_file(dir.file("f.c"), "WinSendMsg(h, WM_CLOSE, 0, 0);\n");
  const RunResult r = zaptor_testing::run(
      {"/bin/sh", "-c", "exec \"$0\" f.c <&- 2>&-", program("tallyx")}, dir.path());
  EXPECT_EQ(r.out, "S  WM_CLOSE\n");
  EXPECT_EQ(r.exit_code, 0);
}

// The bundled sample holds calls in every shape; the generator that wrote it
// also wrote what tallyx must print for it.
TEST_F(Tallyx, BundledSamplePrintsWhatItsGeneratorExpects) {
  const std::string examples = ZAPTOR_EXAMPLES_DIR;
  const RunResult r = tally_args({examples + "tallyx_sample.c"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, read_file(examples + "tallyx_sample.expected"));
}

TEST_F(Tallyx, SuccessExits0) {
  const RunResult r = tally("WinSendMsg(h, WM_PAINT, 0, 0);\n");
  EXPECT_EQ(r.out, "S  WM_PAINT\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(Tallyx, SourceInADirectory) {
  zaptor_testing::make_dir(dir.file("src.d"));
  write_file(dir.file("src.d/prog.c"), "WinPostMsg(h, IN_DIR, 0, 0);\n");
  const RunResult r = tally_args({"src.d/prog.c"});
  EXPECT_EQ(r.out, "P  IN_DIR\n");
  EXPECT_EQ(r.exit_code, 0);
}

// ------------------------------------------------------------------ output of any size, written as it goes

TEST_F(Tallyx, TenThousandNestedCallsInTheMessage) {
  // Level i's message is the call of level i + 1; the innermost passes M.
  // Each level prints its message, so line i (outer first) is
  // "S " + (n-1-i) times "WinSendMsg(h," + "M" + (n-1-i) times ")" + "\n".
  constexpr std::size_t n = 10000;
  const std::string source = repeat("WinSendMsg(h,", n) + "M" + repeat(")", n) + ";\n";
  write_file(dir.file("prog.c"), source);

  auto expected_line = [](std::size_t i) {
    const std::size_t k = n - 1 - i;  // nesting depth of the printed message
    return "S " + repeat("WinSendMsg(h,", k) + "M" + repeat(")", k) + "\n";
  };
  std::size_t line = 0;  // the expected line being compared
  std::string current = expected_line(0);
  std::size_t pos = 0;     // position within it
  std::size_t offset = 0;  // bytes compared so far
  bool mismatch = false;
  std::string mismatch_text;
  RunOptions options;
  options.timeout = std::chrono::seconds(300);
  options.on_out = [&](std::string_view piece) {
    while (!piece.empty() && !mismatch) {
      if (pos == current.size()) {
        if (line + 1 == n) {
          mismatch = true;
          mismatch_text = "output goes on after the last expected line: \"" + escaped(piece, 80) + "\"";
          return;
        }
        current = expected_line(++line);
        pos = 0;
      }
      const std::size_t m = std::min(piece.size(), current.size() - pos);
      if (piece.compare(0, m, current, pos, m) != 0) {
        std::size_t d = 0;
        while (piece[d] == current[pos + d]) ++d;
        mismatch = true;
        mismatch_text = "at output offset " + std::to_string(offset + d) + " (line " + std::to_string(line) +
                        ", column " + std::to_string(pos + d) + "): got \"" + escaped(piece.substr(d), 40) +
                        "\", expected \"" + escaped(std::string_view(current).substr(pos + d), 40) + "\"";
        return;
      }
      pos += m;
      offset += m;
      piece.remove_prefix(m);
    }
  };
  const RunResult r = tally_args({"prog.c"}, options);
  EXPECT_FALSE(r.timed_out) << "took longer than " << options.timeout.count() << " ms";
  EXPECT_FALSE(mismatch) << mismatch_text;
  const bool complete = line == n - 1 && pos == current.size();  // the last line is "S M\n"
  EXPECT_TRUE(mismatch || complete) << "output ended early at line " << line << ", column " << pos;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  std::cout << "[ info ] " << n << " nested calls: " << offset << " bytes in " << r.seconds << " s\n";
}

}  // namespace
