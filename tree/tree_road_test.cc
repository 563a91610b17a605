// End-to-end tests of the road from a survey to a table: survey's messages
// and totals, the calls left, conversions entry by entry, and output for
// programs.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/run_program.h"
#include "tree/tree_main.h"
#include "tree/tree_testing.h"

using zaptor_testing::RunResult;
using zaptor_testing::TempDir;
using zaptor_testing::tree;
using zaptor_testing::make_dir;
using zaptor_testing::read_file;
using zaptor_testing::write_file;

namespace {


// A message with a comment beside it is the same message; totals keep each
// function's count of it apart.
TEST(TreeRoadSurvey, MessagesWithoutCommentsCountedPerFunction) {
  TempDir dir;
  write_file(dir.file("a.c"),
             "WinSendMsg(h, XCM_SAVESETUP /* save */, 0, 0);\n"
             "WinSendMsg(h, XCM_SAVESETUP, 0, 0);\n"
             "WinSendMsg(h, /* a */ XCM_SAVE/**/SETUP // b\n , 0, 0);\n"
             "WinPostMsg(h, XCM_SAVESETUP, 0, 0);\n"
             "WinSendDlgItemMsg(d, ID, LM_TEXT /* x */, \"/* kept */\", 0);\n");
  RunResult r = tree(dir, {"survey", "-q", "a.c"});
  EXPECT_EQ(r.out,
            "a.c:1: S XCM_SAVESETUP\na.c:2: S XCM_SAVESETUP\na.c:3: S XCM_SAVE SETUP\n"
            "a.c:5: P XCM_SAVESETUP\na.c:6: D LM_TEXT\n");
  r = tree(dir, {"survey", "-q", "--totals", "a.c"});
  EXPECT_EQ(r.out,
            "      2 S XCM_SAVESETUP\n      1 D LM_TEXT\n      1 S XCM_SAVE SETUP\n      1 P XCM_SAVESETUP\n");
  r = tree(dir, {"survey", "--totals", "--json", "a.c"});
  const nlohmann::json totals = nlohmann::json::parse(r.out)["totals"];
  EXPECT_EQ(totals[0], nlohmann::json::parse(
                           R"({"function":"WinSendMsg","label":"S","message":"XCM_SAVESETUP","count":2})"));
  EXPECT_EQ(totals[3]["function"], "WinPostMsg");
  // A literal keeps what looks like a comment in it.
  r = tree(dir, {"survey", "-q", "--functions", "WinSendDlgItemMsg:4", "a.c"});
  EXPECT_EQ(r.out, "a.c:6: WinSendDlgItemMsg \"/* kept */\"\n");
}

// Without a table every call of a name the pattern finds is left; the
// default pattern takes the printing, Unicode, multimedia and object-model
// families too. --where, and the JSON always, tell each call's line.
TEST(TreeRoadLeft, RunsWithoutATableAndTellsWhere) {
  TempDir dir;
  write_file(dir.file("a.c"),
             "SplQueryQueue(q);\n  UniCreateUconvObject(u, &o); mmioOpen(f, 0, 0);\n"
             "_wpQueryTitle(somSelf); _somInit(x);\n/* SplGone(x) */ WinShowWindow(h, 1);\n"
             "Splendid(1); _wpx(2); mmioopen(3); SplQueryQueue (r);\n");
  RunResult r = tree(dir, {"left", "-q", "a.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "      2 SplQueryQueue a.c (2)\n      1 UniCreateUconvObject a.c (1)\n      1 WinShowWindow a.c (1)\n"
            "      1 _somInit a.c (1)\n      1 _wpQueryTitle a.c (1)\n      1 mmioOpen a.c (1)\n");
  r = tree(dir, {"left", "-q", "--where", "--pattern", "^(Spl|_som)", "a.c"});
  EXPECT_EQ(r.out,
            "      2 SplQueryQueue a.c (2)\n        a.c:1\n        a.c:5\n      1 Splendid a.c (1)\n        a.c:5\n"
            "      1 _somInit a.c (1)\n        a.c:3\n");
  r = tree(dir, {"left", "--json", "--pattern", "^Spl[A-Z]", "a.c"});
  EXPECT_EQ(nlohmann::json::parse(r.out)["left"],
            nlohmann::json::parse(R"([{"name":"SplQueryQueue","count":2,"files":[{"file":"a.c","count":2,"lines":[1,5]}]}])"));
  // A table, given or found in the current folder, still takes its calls out.
  write_file(dir.file("zaptor.txt"), "entry\nname SplQueryQueue\nformat \"Q()\"\n");
  r = tree(dir, {"left", "-q", "--pattern", "^Spl[A-Z]", "a.c"});
  EXPECT_EQ(r.out, "");
}

const char kTable[] =
    "entry\nname WinA\norder 0\nformat \"NewA(%s)\"\n\n"
    "entry\nname WinB\norder 0\nformat \"NewB(%s)\"\n\n"
    "entry\nname WinC\norder 0\nformat \"NewC(%s)\"\n";
const char kA[] = "WinA(WinB(1));\nWinB(2); WinC(3);\n";
const char kB[] = "WinB(4);\n";

// Two files and a table of three entries, one call nested in another.
struct Entries {
  TempDir dir;
  Entries() {
    write_file(dir.file("t.txt"), kTable);
    write_file(dir.file("a.c"), kA);
    write_file(dir.file("b.c"), kB);
  }
  std::string read(const char* name) const { return read_file(dir.file(name)); }
};

// --only and --skip convert exactly the entries they leave, a call nested in
// one left as it is converted all the same.
TEST(TreeRoadEntries, OnlyAndSkipConvertExactlyTheEntriesChosen) {
  {
    Entries e;
    const RunResult r = tree(e.dir, {"apply", "-q", "-t", "t.txt", "--only", "WinB,WinC", "a.c", "b.c"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(e.read("a.c"), "WinA(NewB(1));\nNewB(2); NewC(3);\n");
    EXPECT_EQ(e.read("b.c"), "NewB(4);\n");
  }
  {
    Entries e;
    const RunResult r = tree(e.dir, {"copy", "-q", "-t", "t.txt", "--skip", "WinB", "--to", "out", "a.c", "b.c"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(e.read("out/a.c"), "NewA(WinB(1));\nWinB(2); NewC(3);\n");
    EXPECT_EQ(e.read("out/b.c"), kB);
  }
  Entries e;
  const RunResult r = tree(e.dir, {"diff", "-t", "t.txt", "--only", "WinA", "--skip", "WinA", "a.c"});
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("calls rewritten: none\n"), std::string::npos) << r.err;
}

TEST(TreeRoadEntries, ANameTheTableLacksIsAWrongCommandLine) {
  Entries e;
  for (const char* command : {"diff", "apply"}) {
    const RunResult r = tree(e.dir, {command, "-t", "t.txt", "--only", "WinA,WinX", "a.c"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "zaptor-tree: --only: the table has no entry WinX; no file touched\n");
  }
  EXPECT_EQ(tree(e.dir, {"copy", "-t", "t.txt", "--to", "out", "--skip", "Win", "a.c"}).exit_code, 2);
  EXPECT_EQ(e.read("a.c"), kA);
}

TEST(TreeRoadEntries, DiffStatCountsCallsAndFilesPerEntry) {
  Entries e;
  const RunResult r = tree(e.dir, {"diff", "-q", "-t", "t.txt", "--stat", "a.c", "b.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "      3 WinB in 2 files: a.c (2), b.c (1)\n      1 WinA in 1 file: a.c (1)\n"
            "      1 WinC in 1 file: a.c (1)\n");
}

// --json puts one document on the standard output in place of the text
// (for diff, in place of the patch); --json=FILE writes it there and leaves
// the text as it is. Nothing else shares the stream the document is on.
TEST(TreeRoadJson, OneDocumentOnItsOwnStream) {
  Entries e;
  const nlohmann::json files = nlohmann::json::parse(
      R"([{"file":"a.c","rewritten":{"WinA":1,"WinB":2,"WinC":1}},{"file":"b.c","rewritten":{"WinB":1}}])");
  RunResult r = tree(e.dir, {"diff", "-t", "t.txt", "--json", "a.c", "b.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const nlohmann::json diff = nlohmann::json::parse(r.out);
  EXPECT_EQ(diff["command"], "diff");
  EXPECT_EQ(diff["files"], files);

  r = tree(e.dir, {"diff", "-q", "-t", "t.txt", "--json=d.json", "b.c"});
  EXPECT_EQ(r.out, "--- a/b.c\n+++ b/b.c\n@@ -1 +1 @@\n-WinB(4);\n+NewB(4);\n");
  EXPECT_EQ(nlohmann::json::parse(read_file(e.dir.file("d.json")))["summary"]["changed"], 1);

  r = tree(e.dir, {"copy", "-t", "t.txt", "--to", "out", "--json", "--only", "WinB", "b.c"});
  EXPECT_EQ(nlohmann::json::parse(r.out)["files"],
            nlohmann::json::parse(R"([{"file":"b.c","copy":"out/b.c","rewritten":{"WinB":1}}])"));
  r = tree(e.dir, {"apply", "-t", "t.txt", "--json", "a.c", "b.c"});
  EXPECT_EQ(nlohmann::json::parse(r.out)["files"], files);

  write_file(e.dir.file("m.c"), "WinSendMsg(h, WM_X, 0, 0);\n");
  r = tree(e.dir, {"survey", "-q", "--json=s.json", "m.c"});
  EXPECT_EQ(r.out, "m.c:1: S WM_X\n");
  EXPECT_EQ(nlohmann::json::parse(read_file(e.dir.file("s.json")))["calls"][0]["message"], "WM_X");
}

TEST(TreeRoadJson, AFileThatCannotBeWrittenFailsTheRun) {
  Entries e;
  RunResult r = tree(e.dir, {"diff", "-q", "-t", "t.txt", "--json=no/such/d.json", "a.c"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "zaptor-tree: cannot write no/such/d.json: No such file or directory\n");
  // "--json=" names no file, and "--json PATH" never takes the path for one.
  EXPECT_EQ(tree(e.dir, {"diff", "-t", "t.txt", "--json=", "a.c"}).exit_code, 2);
  r = tree(e.dir, {"left", "--json", "a.c"});
  EXPECT_EQ(nlohmann::json::parse(r.out)["left"][0]["name"], "WinB");
}

// The draft table from left --skeleton: most frequent first, the argument
// count most calls have (a blank argument is none, a comma in a nested call,
// literal or comment is no separator), the other counts in comments; names
// the table cannot hold get no entry. It checks clean and compiles, and
// converting with it unfilled leaves the calls of its counts as they were.
// left counts calls only: a name the tree declares or defines is its own,
// and a use without a call is listed apart.
TEST(TreeRoadLeft, CountsCallsNotDeclarationsAndListsUsesApart) {
  TempDir dir;
  write_file(dir.file("a.h"), "VOID WinOwnLog(PSZ fmt, ...);\n#define WinOwnMacro(x) (x)\n");
  write_file(dir.file("a.c"),
             "void f(void)\n{\n  WinOwnLog(\"x\");\n  WinShowWindow(h, TRUE);\n  frame.WinShowWindow(h);\n"
             "  pfn = WinDefWindowProc;\n  WinOwnMacro(1);\n}\n");
  const RunResult r = tree(dir, {"left", "-q", "--where", "."});
  EXPECT_EQ(r.out,
            "      1 WinShowWindow a.c (1)\n        a.c:4\n"
            "      1 WinDefWindowProc (no call) a.c (1)\n        a.c:6\n");
  // An empty table read from a device is no table.
  EXPECT_EQ(tree(dir, {"left", "-q", "--where", "-t", "/dev/null", "."}).out, r.out);
}

// A port maps messages: entries of one name tried in table order, the
// first whose condition holds wins; survey --unmapped tells the rest.
TEST(TreeRoadMessages, ConditionalEntriesMapMessagesAndSurveyTellsTheRest) {
  TempDir dir;
  write_file(dir.file("t.txt"),
             "entry\nname WinSendMsg\nwhen 2 = LM_INSERTITEM\nparms 4\norder 0 2 3\n"
             "format \"ListInsert(%s,%s,%s)\"\n"
             "entry\nname WinSendMsg\nwhen 2 = WM_CLOSE\nparms 4\norder 0\nformat \"CloseWindow(%s)\"\n");
  write_file(dir.file("a.c"),
             "x;\nWinSendMsg(h, LM_INSERTITEM /* add */, a, b);\nWinSendMsg(h, WM_PAINT, 0, 0);\n"
             "WinSendMsg(h, LM_INSERTITEM, WinSendMsg(g, WM_CLOSE, 0, 0), 1);\n");
  RunResult r = tree(dir, {"apply", "-t", "t.txt", "a.c"});
  EXPECT_EQ(read_file(dir.file("a.c")),
            "x;\nListInsert(h, a, b);\nWinSendMsg(h, WM_PAINT, 0, 0);\nListInsert(h, CloseWindow(g), 1);\n");
  EXPECT_EQ(r.err,
            "a.c:3: note: no entry of WinSendMsg applies to this call; left as written\n"
            "zaptor-tree: 1 file walked: 1 changed, 0 unchanged, 0 failed\n"
            "zaptor-tree: calls rewritten: 2 WinSendMsg [2 = LM_INSERTITEM], 1 WinSendMsg [2 = WM_CLOSE]\n"
            "zaptor-tree: left as written: 1 unmapped\n");
  write_file(dir.file("b.c"), "WinSendMsg(h, LM_INSERTITEM, 0, 0);\nWinPostMsg(h, WM_CLOSE, 0, 0);\n"
                              "WinSendMsg(h, WM_PAINT, 0, 0);\nWinSendMsg(h, WM_SIZE, 0, 0);\n");
  r = tree(dir, {"survey", "-q", "--unmapped", "-t", "t.txt", "b.c"});
  EXPECT_EQ(r.out, "      1 P WM_CLOSE\n      1 S WM_PAINT\n      1 S WM_SIZE\n");
  // zaptor's compiled table has no room for a condition.
  const RunResult compiled = zaptor_testing::run({zaptor_testing::program("zaptor-table"), "compile", "t.txt", "t.bin"},
                                                 dir.path());
  EXPECT_EQ(compiled.exit_code, 1);
  EXPECT_EQ(compiled.err, "t.txt:3: a condition (when) cannot be stored in a compiled table: zaptor-tree reads it "
                          "from the text table; nothing written\n");
}

TEST(TreeRoadLeft, SkeletonIsATableForTheNamesLeft) {
  TempDir dir;
  const std::string source =
      "  WinQueryWindowPos(hwnd, &swp);\n"
      "  WinQueryWindowPos(hwnd,\n      &swp /* , x */);\n"
      "  WinQueryWindowPos(h, WinQueryWindowPos(a, b), \"x,y\");\n"
      "  WinCreateWindow(a, b, c, d, e, f, g, h, i, j, k);\n"
      "  WinBar( ); WinBar(); _wpQueryTitle(somSelf);\n";
  write_file(dir.file("a.c"), source);
  RunResult r = tree(dir, {"left", "-q", "--skeleton", "a.c"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find("\n\n") + 1),
            "\n# WinQueryWindowPos: 3 calls with 2 arguments, as at a.c:1\n"
            "#   also 3 arguments: 1 call, as at a.c:4\n"
            "# a variadic function? for zaptor-tree, parms 2+ and a last order value K+ (argument K and all after it) "
            "take every call\n"
            "entry\nname   WinQueryWindowPos\nparms  2\norder  0 1\nformat \"WinQueryWindowPos(%s,%s)\"\n"
            "\n# WinBar: 2 calls with 0 arguments, as at a.c:6\n"
            "entry\nname   WinBar\nparms  0\nformat \"WinBar()\"\n"
            "\n# WinCreateWindow: 1 call with 8 arguments or more, as at a.c:5\n"
            "# a variadic function? for zaptor-tree, parms 8+ and a last order value K+ (argument K and all after it) "
            "take every call\n"
            "# no entry: an entry passes on 8 arguments at most; convert these calls by hand\n"
            "\n# _wpQueryTitle: 1 call with 1 argument, as at a.c:6\n"
            "entry\nname   _wpQueryTitle\nparms  1\norder  0\nformat \"_wpQueryTitle(%s)\"\n");
  write_file(dir.file("draft.txt"), r.out);
  const std::string table_program = zaptor_testing::program("zaptor-table");
  RunResult checked = zaptor_testing::run({table_program, "check", "draft.txt"}, dir.path());
  EXPECT_EQ(checked.exit_code, 1) << checked.out << checked.err;
  EXPECT_EQ(checked.out + checked.err,
            "draft.txt:26: warning: name \"_wpQueryTitle\" holds \"_\": zaptor cannot match it, as it finds calls as "
            "runs of the letters and digits A-Z a-z 0-9 only; zaptor-tree can\n");
  RunResult compiled = zaptor_testing::run({table_program, "compile", "draft.txt", "zaptor.bin"}, dir.path());
  EXPECT_EQ(compiled.exit_code, 0) << compiled.err;
  r = tree(dir, {"diff", "-U0", "a.c"});
  // The call with three arguments is left, and told; _wpQueryTitle is found whole.
  EXPECT_EQ(r.out.substr(r.out.find("@@")),
            "@@ -6 +6 @@\n-  WinBar( ); WinBar(); _wpQueryTitle(somSelf);\n"
            "+  WinBar(); WinBar(); _wpQueryTitle(somSelf);\n");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "a.c:4: warning: WinQueryWindowPos called with 3 arguments, its entry takes 2; left as written");
  // The list and the skeleton are two ways of one output.
  r = tree(dir, {"left", "--skeleton", "--where", "a.c"});
  EXPECT_EQ(r.exit_code, 2);
}

// In a git work tree the walk leaves out what git ignores and hidden folders
// (a file's own pattern, a folder's, and .git itself); --no-ignore walks
// them, and outside a work tree only hidden folders are left out.
TEST(TreeRoadWalk, GitIgnoredFilesAndHiddenFoldersAreLeftOut) {
  TempDir dir;
  make_dir(dir.file("src"));
  make_dir(dir.file("src/gen"));
  make_dir(dir.file("build"));
  make_dir(dir.file(".hidden"));
  for (const char* name : {"src/a.c", "src/gen/b.gen.c", "build/c.c", ".hidden/d.c", "src/e.c"}) {
    write_file(dir.file(name), "WinFoo(1);\n");
  }
  RunResult r = tree(dir, {"left", "-q", "--where", "."});
  EXPECT_EQ(r.out, "      4 WinFoo build/c.c (1), src/a.c (1), src/e.c (1), src/gen/b.gen.c (1)\n"
                   "        build/c.c:1\n        src/a.c:1\n        src/e.c:1\n        src/gen/b.gen.c:1\n");
  if (::access("/usr/bin/git", X_OK) != 0) GTEST_SKIP() << "no git to make a work tree with";
  ASSERT_EQ(zaptor_testing::run({"/usr/bin/git", "init", "-q"}, dir.path()).exit_code, 0);
  write_file(dir.file(".gitignore"), "build/\n*.gen.c\n");
  r = tree(dir, {"left", "-q", "."});
  EXPECT_EQ(r.out, "      2 WinFoo src/a.c (1), src/e.c (1)\n");
  // A file or folder named on the command line is walked even when git ignores it.
  r = tree(dir, {"left", "-q", "src/gen/b.gen.c", "build", "src/gen"});
  EXPECT_EQ(r.out, "      2 WinFoo src/gen/b.gen.c (1), build/c.c (1)\n");
  r = tree(dir, {"left", "-q", "--no-ignore", "."});
  EXPECT_EQ(r.out, "      5 WinFoo .hidden/d.c (1), build/c.c (1), src/a.c (1), src/e.c (1), src/gen/b.gen.c (1)\n");
}

// The built zaptor-tree run on a pseudo-terminal, in `cwd`, with NO_COLOR
// set to `no_color` (nullptr: unset): what the terminal shows. Each of
// `keys` is sent (no Enter) once a question shows.
std::string run_on_terminal(const std::string& cwd, const std::vector<std::string>& args, const char* no_color,
                            std::string keys = {}) {
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    if (no_color == nullptr) ::unsetenv("NO_COLOR");
    if (no_color != nullptr) ::setenv("NO_COLOR", no_color, 1);
    const std::string path = zaptor_testing::program("zaptor-tree");
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  std::string out;
  std::string buffer(4096, '\0');
  for (ssize_t n; (n = ::read(master, buffer.data(), buffer.size())) > 0;) {
    out.append(buffer, 0, static_cast<std::size_t>(n));
    if (!keys.empty() && out.size() >= 3 && out.compare(out.size() - 3, 3, "]? ") == 0) {
      if (::write(master, keys.data(), 1) != 1) break;
      keys.erase(0, 1);
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(child, &status, 0);
  return out;
}

// The patch in git's colours: always, or on a terminal unless NO_COLOR holds
// a value; never on a pipe by default.
TEST(TreeRoadColor, DiffInGitsColours) {
  TempDir dir;
  write_file(dir.file("t.txt"), "entry\nname WinA\nparms 1\norder 0\nformat \"NewA(%s)\"\n");
  write_file(dir.file("a.c"), "int f(void)\n{\n  WinA(1);\n}\n");
  const std::string plain = "--- a/a.c\n+++ b/a.c\n@@ -3 +3 @@ int f(void)\n-  WinA(1);\n+  NewA(1);\n";
  const std::string colored =
      "\033[1m--- a/a.c\033[m\n\033[1m+++ b/a.c\033[m\n\033[36m@@ -3 +3 @@\033[m int f(void)\n"
      "\033[31m-  WinA(1);\033[m\n\033[32m+  NewA(1);\033[m\n";
  EXPECT_EQ(tree(dir, {"diff", "-q", "-U0", "--color=always", "-t", "t.txt", "a.c"}).out, colored);
  EXPECT_EQ(tree(dir, {"diff", "-q", "-U0", "-t", "t.txt", "a.c"}).out, plain);
  EXPECT_EQ(tree(dir, {"diff", "-U0", "--color=rainbow", "-t", "t.txt", "a.c"}).exit_code, 2);
  const std::vector<std::string> args{"diff", "-q", "-U0", "-t", "t.txt", "a.c"};
  // A terminal writes "\r\n" for each newline.
  const auto on_terminal = [](std::string text) {
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
    return text;
  };
  EXPECT_EQ(run_on_terminal(dir.path(), args, nullptr), on_terminal(colored));
  EXPECT_EQ(run_on_terminal(dir.path(), args, ""), on_terminal(colored));
  EXPECT_EQ(run_on_terminal(dir.path(), args, "1"), on_terminal(plain));
  std::vector<std::string> never = args;
  never.insert(never.begin() + 1, "--color=never");
  EXPECT_EQ(run_on_terminal(dir.path(), never, nullptr), on_terminal(plain));
}

// Each call shown and asked for; each file written with the calls accepted;
// a terminal answers a key at a time, a pipe a line at a time.
TEST(TreeRoadInteractive, AsksCallByCallAndWritesWhatWasAccepted) {
  TempDir dir;
  write_file(dir.file("t.txt"),
             "entry\nname WinA\nparms 1\norder 0\nformat \"NewA(%s)\"\n"
             "entry\nname WinB\nparms 1\norder 0\nformat \"NewB(%s)\"\n");
  const std::string a = "x;\nWinA(1);\nWinB(2);\nWinA(3);\nWinB(4);\n";
  write_file(dir.file("a.c"), a);
  write_file(dir.file("b.c"), "WinA(5);\n");
  // y: the first WinA; d: no WinB from here on; n: the second WinA; then b.c: q.
  std::string shown = run_on_terminal(dir.path(), {"apply", "-i", "-q", "-t", "t.txt", "a.c", "b.c"}, nullptr, "ydnq");
  EXPECT_EQ(read_file(dir.file("a.c")), "x;\nNewA(1);\nWinB(2);\nWinA(3);\nWinB(4);\n");
  EXPECT_EQ(read_file(dir.file("b.c")), "WinA(5);\n");
  EXPECT_NE(shown.find("\033[31m-WinA(1);\033[m\r\n\033[32m+NewA(1);\033[m"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(1/4) WinA, line 2: convert this call [y,n,a,d,q,?]? y\r\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(3/4) WinA, line 4: convert this call [y,n,a,d,q,?]? n\r\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("(4/4)"), std::string::npos) << shown;  // d answered for the later WinB
  EXPECT_NE(shown.find("(1/1) WinA, line 1: convert this call [y,n,a,d,q,?]? q\r\n"), std::string::npos) << shown;

  write_file(dir.file("a.c"), a);
  const RunResult piped = zaptor_testing::run({zaptor_testing::program("zaptor-tree"), "apply", "-i", "-q", "-t",
                                               "t.txt", "a.c", "b.c"},
                                              dir.path(), "n\n?\na\nno\n");
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(read_file(dir.file("a.c")), "x;\nWinA(1);\nNewB(2);\nWinA(3);\nNewB(4);\n");
  EXPECT_EQ(read_file(dir.file("b.c")), "WinA(5);\n");
  EXPECT_NE(piped.out.find("? - print this help\n"), std::string::npos) << piped.out;
}

}  // namespace
