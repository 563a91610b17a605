// End-to-end tests of zaptor-tree's command line, paths, copies and run
// limits: the program run over a small code base in a temporary folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/run_program.h"
#include "tree/tree_main.h"
#include "tree/tree_testing.h"

using zaptor_testing::RunResult;
using zaptor_testing::TempDir;
using zaptor_testing::tree;
using zaptor_testing::file_exists;
using zaptor_testing::macro;
using zaptor_testing::make_dir;
using zaptor_testing::read_file;
using zaptor_testing::write_file;
using zaptor_testing::write_macro_file;

namespace {

namespace fs = std::filesystem;


// The shell's answer, where a test needs a pipeline or a tool of the system.
RunResult shell(const std::string& cwd, const std::string& command) {
  return zaptor_testing::run({"/bin/bash", "-c", command}, cwd);
}

bool have(const char* tool) { return std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0; }

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

const char kBefore[] = "int f(void)\n{\n  WinA(x);\n  return 0;\n}\n";
const char kAfter[] = "int f(void)\n{\n  NewA(x);\n  return 0;\n}\n";

// Two checkouts side by side, p1 and p2, each with src/a.c, and a folder to work in.
struct Checkouts {
  TempDir dir;
  Checkouts() {
    for (const char* p : {"p1", "p2"}) {
      make_dir(dir.file(p));
      make_dir(dir.file(std::string(p) + "/src"));
      write_file(dir.file(std::string(p) + "/src/a.c"), std::string("/* ") + p + " */\n" + kBefore);
    }
    make_dir(dir.file("work"));
    write_macro_file(dir.file("work/zaptor.bin"), {macro("WinA", "NewA(%s)", {0}, 1)});
  }
  std::string work() const { return dir.file("work"); }
};

TEST(TreeCopyChecks, TwoFilesForOnePlaceAreRefusedBeforeAnythingIsWritten) {
  Checkouts c;
  const RunResult r = tree(c.work(), {"copy", "--to", "out", "-j", "2", "../p1/src", "../p2/src"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "zaptor-tree: ../p1/src/a.c and ../p2/src/a.c would both be copied to out/src/a.c; nothing written\n");
  EXPECT_FALSE(file_exists(c.dir.file("work/out")));
}

TEST(TreeCopyChecks, AFolderThatIsAnOperandOrInsideOneIsAWrongCommandLine) {
  Checkouts c;
  const std::string src = c.dir.file("p1/src");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"copy", "--to", "../p1/src", "../p1/src"},
        {"copy", "--to", src + "/.", "../p1/src"},
        {"copy", "--to", "../p1/src/new/deeper", "../p2/src", "../p1/src"},
        {"copy", "--to", "../p1/x/../src/new", "../p1/src/a.c", "../p1"}}) {
    const RunResult r = tree(c.work(), args);
    EXPECT_EQ(r.exit_code, 2) << args[2];
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("zaptor-tree: --to " + args[2]), std::string::npos) << r.err;
  }
  EXPECT_FALSE(file_exists(c.dir.file("p1/src/new")));
  EXPECT_EQ(read_file(c.dir.file("p1/src/a.c")), std::string("/* p1 */\n") + kBefore);

  // The copy of a folder onto itself is found after the walk.
  fs::copy_file(c.dir.file("work/zaptor.bin"), c.dir.file("p1/zaptor.bin"));
  const RunResult r = tree(c.dir.file("p1"), {"copy", "--to", ".", "src"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "zaptor-tree: the copy of src/a.c would be written at ./src/a.c, inside the operand src; nothing written\n");
  EXPECT_EQ(read_file(c.dir.file("p1/src/a.c")), std::string("/* p1 */\n") + kBefore);
}

// However an operand is written, the diff names its files from the current
// folder, and git apply and patch -p1 take it there.
TEST(TreeDiffPaths, NormalisedFromTheCurrentFolderSoThatGitAndPatchApplyThem) {
  Checkouts c;
  const std::string p1 = c.dir.file("p1");
  fs::copy_file(c.dir.file("work/zaptor.bin"), p1 + "/zaptor.bin");
  const std::string expected = "--- a/src/a.c\n+++ b/src/a.c\n@@ -1,6 +1,6 @@\n /* p1 */\n int f(void)\n {\n"
                               "-  WinA(x);\n+  NewA(x);\n   return 0;\n }\n";
  for (const std::string& operand : {p1 + "/src", std::string("src/."), std::string("src/../src"),
                                     std::string("./src//a.c"), p1 + "/../p1/src/"}) {
    const RunResult r = tree(p1, {"diff", "-q", operand});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, expected) << operand;
  }
  write_file(p1 + "/change.patch", expected);
  if (have("git")) {
    EXPECT_EQ(shell(p1, "GIT_CEILING_DIRECTORIES=.. git apply --check change.patch").exit_code, 0);
  }
  if (have("patch")) {
    EXPECT_EQ(shell(p1, "patch -p1 --dry-run < change.patch").exit_code, 0);
  }

  // Outside the current folder a file is named from the folder that holds
  // its operand, as copy places it: the diff applies there.
  const RunResult outside = tree(c.work(), {"diff", "-q", "../p2/src"});
  EXPECT_EQ(first_line(outside.out), "--- a/src/a.c");
}

TEST(TreeGlobs, AFolderGlobLeavesFilesOfItsNameAndAGlobThatCannotMatchIsWarnedAbout) {
  Checkouts c;
  make_dir(c.dir.file("work/build"));
  write_file(c.dir.file("work/build/gen.c"), kBefore);
  write_file(c.dir.file("work/build.c"), kBefore);
  RunResult r = tree(c.work(), {"diff", "--exclude", "build/", "--exclude", "./build.c", "--exclude", "./build.c", "."});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "--- a/build.c");
  EXPECT_EQ(lines(r.out), 9u);  // build/gen.c is left out
  EXPECT_EQ(first_line(r.err),
            "zaptor-tree: warning: --exclude ./build.c: matches nothing: a glob with \"/\" is matched against the "
            "path inside each operand (as sub/a.c), which never begins with \"./\"");
  EXPECT_EQ(r.err.find("warning", 30), std::string::npos) << "warned once: " << r.err;
}

// A rewrite counts where it reached a file or the diff: not in a file whose
// conversion failed, nor in one whose conversion gave back the same bytes.
TEST(TreeCounts, OnlyRewritesThatReachedAFileOrTheDiffAreCounted) {
  TempDir dir;
  write_file(dir.file("t.txt"),
             "entry\nname WinA\norder 0\nformat \"NewA(%s)\"\n"
             "entry\nname WinSame\norder 0\nformat \"WinSame(%s)\"\n"
             "entry\nname WinLoop\norder 0\nformat \" WinLoop(%s)\"\n");
  write_file(dir.file("good.c"), "WinA(1);\n");
  write_file(dir.file("same.c"), "WinSame(2);\n");
  write_file(dir.file("loop.c"), "WinA(3); WinSame(4);\nWinLoop(5);\n");
  for (const char* command : {"diff", "apply"}) {
    const RunResult r = tree(dir.path(), {command, "-t", "t.txt", "--json", "good.c", "same.c", "loop.c"});
    EXPECT_EQ(r.exit_code, 1);
    const std::string& json = r.out;
    EXPECT_NE(json.find("\"failed\":1,\"files\":3,\"left\":{},\"open_calls\":0,\"reports\":0,\"rewritten\":{\"WinA\":1},"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"unchanged\":1,\"unused\":[\"WinSame\",\"WinLoop\"]}"), std::string::npos) << json;
  }
  EXPECT_EQ(read_file(dir.file("good.c")), "NewA(1);\n");
  const RunResult text = tree(dir.path(), {"diff", "-t", "t.txt", "same.c", "loop.c"});
  EXPECT_NE(text.err.find("zaptor-tree: calls rewritten: none\n"), std::string::npos) << text.err;
}

// Wrong values are told in one message, exit 2, before the table is even
// looked for; "--name=" gives the empty value and never takes the next word.
TEST(TreeCommandLine, WrongOptionValuesAreRefusedBeforeAnyWork) {
  TempDir dir;
  write_file(dir.file("a.c"), kBefore);
  write_file(dir.file("b.c"), kBefore);
  const std::vector<std::vector<std::string>> wrong = {
      {"survey", "--functions", "Foo:9", "a.c"},
      {"survey", "--functions", "Foo", "a.c"},
      {"survey", "--functions=", "a.c"},
      {"left", "--pattern", "(", "a.c"},
      {"diff", "-U", "-1", "a.c"},
      {"diff", "-U", "18446744073709551616", "a.c"},
      {"diff", "--unified=", "a.c"},
      {"copy", "--to", "", "a.c"},
      {"copy", "--to=", "a.c", "b.c"},
      {"apply", "--backup=", "a.c", "b.c"},
      {"apply", "--table=", "a.c", "b.c"},
  };
  for (const std::vector<std::string>& args : wrong) {
    const RunResult r = tree(dir.path(), args);
    EXPECT_EQ(r.exit_code, 2) << args[1] << " " << args[2];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("no table"), std::string::npos) << r.err;
  }
  EXPECT_EQ(first_line(tree(dir.path(), {"apply", "--backup=", "a.c", "b.c"}).err),
            "--backup: an empty suffix would name the file itself");
  EXPECT_EQ(first_line(tree(dir.path(), {"diff", "-U", "-1", "a.c"}).err),
            "--unified: N counts lines of context, from 0 to 18446744073709551615, not \"-1\"");
  EXPECT_EQ(read_file(dir.file("a.c")), kBefore);
  EXPECT_FALSE(file_exists(dir.file("a.c.c")));

  // The largest context is the whole file; "--" ends the options.
  write_macro_file(dir.file("zaptor.bin"), {macro("WinA", "NewA(%s)", {0}, 1)});
  const RunResult r = tree(dir.path(), {"diff", "-q", "-U", "18446744073709551615", "--", "a.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(first_line(r.out.substr(r.out.find("@@"))), "@@ -1,5 +1,5 @@");
}

// Many files whose conversion is slow enough to be caught in the middle.
void write_slow_tree(const TempDir& dir, int files) {
  write_macro_file(dir.file("zaptor.bin"), {macro("WinA", "Long_replacement_text(%s)", {0}, 1)});
  std::string text = "x = WinA(y, z);\n";  // one message for each file
  for (int i = 0; i < 20000; ++i) text += "x = WinA(y);\n";
  for (int f = 0; f < files; ++f) write_file(dir.file("f" + std::to_string(1000 + f) + ".c"), text);
}

// A reader gone from its pipe stops the run as SIGINT does: no further file
// is taken, the files in hand end whole, and the process ends of SIGPIPE.
TEST(TreeSignals, AReaderGoneFromThePipeStopsTheRun) {
  TempDir dir;
  write_slow_tree(dir, 60);
  const std::string program = zaptor_testing::program("zaptor-tree");
  RunResult r = shell(dir.path(), program + " diff -j 2 . | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}");
  EXPECT_EQ(r.out, "141\n");
  const std::size_t walked = r.err.find(" files walked");
  ASSERT_NE(walked, std::string::npos) << r.err.substr(0, 500);
  EXPECT_LT(std::stoi(r.err.substr(r.err.rfind("zaptor-tree: ", walked) + 13)), 60);

  const std::string before = read_file(dir.file("f1000.c"));
  r = shell(dir.path(), program + " apply -j 2 . 2>&1 | head -1; echo ${PIPESTATUS[0]}");
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "141\n");
  int converted = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
    if (name == "zaptor.bin") continue;
    const std::string text = read_file(entry.path().string());
    EXPECT_TRUE(text == before || text.find("WinA(y)") == std::string::npos) << name;
    converted += text != before;
  }
  EXPECT_LT(converted, 60);
}

// Threads the system will not start are done without: as another user with
// a process limit, the run goes on in those that started, or in its own.
TEST(TreeThreads, ARunGoesOnWithTheThreadsThatCouldBeStarted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  if (!have("setpriv") || !have("prlimit")) GTEST_SKIP() << "needs setpriv and prlimit";
  TempDir dir;
  write_macro_file(dir.file("zaptor.bin"), {macro("WinA", "NewA(%s)", {0}, 1)});
  for (const char* limit : {"1", "3"}) {
    for (int f = 0; f < 20; ++f) write_file(dir.file("f" + std::to_string(f) + ".c"), kBefore);
    ASSERT_EQ(std::system(("chown -R 65534:65534 " + dir.path()).c_str()), 0);
    // LeakSanitizer needs a thread of its own at exit, which the limit refuses.
    const RunResult r = zaptor_testing::run(
        {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
         "prlimit", std::string("--nproc=") + limit, zaptor_testing::program("zaptor-tree"), "apply", "-j", "1024", "."},
        dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(std::string(limit) == "1" ? "zaptor-tree: note: 0 of 1024 threads started ("
                                                  : " of 1024 threads started ("),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("20 files walked: 20 changed"), std::string::npos) << r.err;
    for (int f = 0; f < 20; ++f) EXPECT_EQ(read_file(dir.file("f" + std::to_string(f) + ".c")), kAfter) << f;
  }
}

}  // namespace
