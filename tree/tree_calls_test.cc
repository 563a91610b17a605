// End-to-end tests of the calls zaptor-tree takes: only what C would call,
// with the arguments its entry takes, into output that compiles; each call
// left told and counted; and zaptor's way kept behind --as-zaptor.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/run_program.h"
#include "tree/tree_testing.h"
#include "zaptor/zaptor_main.h"

using zaptor_testing::macro;
using zaptor_testing::read_file;
using zaptor_testing::RunResult;
using zaptor_testing::TempDir;
using zaptor_testing::tree;
using zaptor_testing::write_file;
using zaptor_testing::write_macro_file;

namespace {

const char kBefore[] =
    "VOID DbgMsg(PSZ fmt, ...);\n"
    "/* DbgMsg(a, b, c) was here */\n"
    "static void f(HWND h)\n"
    "{\n"
    "    DbgMsg(\"x\", 1, 2);\n"
    "    DbgMsg(\"x %d\", 1, 2, 3);\n"
    "    my_DbgMsg(1, 2, 3);\n"
    "    frame.WinSendMsg(h, WM_X, 0, 0);\n"
    "    DosSetPriority(1, 2, 3, 4);\n"
    "    if (x)\n"
    "        DosSetPriority(1, 2, 3, 4);\n"
    "    if (!DosSetPriority(1, 2, 3, 4)) return;\n"
    "    debug(\"#1 DbgMsg(\\\"%s\\\"), rc\", name, rc);\n"
    "    pfn = WinSendMsg;\n"
    "    WinSendMsg(h, WM_A,\n"
    "#if X\n"
    "      1,\n"
    "#else\n"
    "      2,\n"
    "#endif\n"
    "      0, 0);\n"
    "    WinSendMsg(h, WM_B, WinSwap(first, second), 0);\n"
    "    WinSendMsg\n"
    "        (h, WM_Z, 0, 0);\n"
    "    (WinSendMsg)(h, WM_W, 0, 0);\n"
    "    WinSendMsg\n"
    "        (h, WM_V, 0);\n"
    "    WinSwap((POINT){1, 2}, [a, b] { return a; });\n"
    "}\n";

const char kAfter[] =
    "VOID DbgMsg(PSZ fmt, ...);\n"
    "/* DbgMsg(a, b, c) was here */\n"
    "static void f(HWND h)\n"
    "{\n"
    "    Log(\"x\", 1, 2);\n"
    "    DbgMsg(\"x %d\", 1, 2, 3);\n"
    "    my_DbgMsg(1, 2, 3);\n"
    "    frame.WinSendMsg(h, WM_X, 0, 0);\n"
    "    if (x)\n"
    "        ;\n"
    "    if (!DosSetPriority(1, 2, 3, 4)) return;\n"
    "    debug(\"#1 DbgMsg(\\\"%s\\\"), rc\", name, rc);\n"
    "    pfn = WinSendMsg;\n"
    "    WinSendMsg(h, WM_A,\n"
    "#if X\n"
    "      1,\n"
    "#else\n"
    "      2,\n"
    "#endif\n"
    "      0, 0);\n"
    "    SendMessage(h, WM_B, Swap(second, first), 0);\n"
    "    SendMessage(h, WM_Z, 0, 0);\n"
    "    SendMessage(h, WM_W, 0, 0);\n"
    "    WinSendMsg\n"
    "        (h, WM_V, 0);\n"
    "    Swap([a, b] { return a; }, (POINT){1, 2});\n"
    "}\n";

const char kTold[] =
    "a.c:1: note: DbgMsg declared or defined here, not called; left as written\n"
    "a.c:6: warning: DbgMsg called with 4 arguments, its entry takes 3; left as written\n"
    "a.c:8: note: WinSendMsg here is a member, not the function of the table; left as written\n"
    "a.c:12: warning: a call of DosSetPriority whose value is used cannot be deleted; left as written\n"
    "a.c:14: note: WinSendMsg used here without a call; left as written\n"
    "a.c:15: warning: a call of WinSendMsg holds a preprocessor directive; left as written\n"
    "a.c:26: warning: WinSendMsg called with 3 arguments, its entry takes 4; left as written\n";

struct Calls {
  TempDir dir;
  Calls() {
    write_file(dir.file("a.c"), kBefore);
    // As kTold shows, DbgMsg's entry takes 3 arguments and WinSendMsg's takes 4. DosSetPriority's
    // empty format deletes its calls, and WinSwap's order 1, 0 swaps its two arguments. WinSendMgs
    // names nothing in the file, so it lands in the unused list.
    write_macro_file(dir.file("zaptor.bin"), {macro("DbgMsg", "Log(%s,%s,%s)", {0, 1, 2}, 3),
                                              macro("WinSendMsg", "SendMessage(%s,%s,%s,%s)", {0, 1, 2, 3}),
                                              macro("DosSetPriority", "", {}, 4),
                                              macro("WinSwap", "Swap(%s,%s)", {1, 0}, 2),
                                              macro("WinSendMgs", "X", {}, 0)});
  }
};

TEST(TreeCalls, ApplyWritesWhatCompilesAndTellsEachCallLeft) {
  Calls c;
  RunResult r = tree(c.dir, {"apply", "a.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(c.dir.file("a.c")), kAfter);
  EXPECT_EQ(r.err, std::string(kTold) +
                       "zaptor-tree: 1 file walked: 1 changed, 0 unchanged, 0 failed\n"
                       "zaptor-tree: calls rewritten: 1 DbgMsg, 3 WinSendMsg, 2 DosSetPriority, 2 WinSwap\n"
                       "zaptor-tree: left as written: 2 arguments, 1 declaration, 1 member, 1 use, 1 directive, "
                       "1 value\n"
                       "zaptor-tree: entries that rewrote nothing: WinSendMgs\n");
  // A second run changes nothing, and -q silences the notes, never an error.
  r = tree(c.dir, {"apply", "-q", "a.c"});
  // The whole standard error is empty, so -q also silences kTold's warnings and the summary lines.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(c.dir.file("a.c")), kAfter);
}

TEST(TreeCalls, TheJsonCountsTheCallsLeftByWhyAndNamesTheUnusedEntries) {
  Calls c;
  // diff puts the summary into the JSON document on the standard output, so the standard error
  // holds kTold alone.
  const RunResult r = tree(c.dir, {"diff", "--json", "a.c"});
  const nlohmann::json summary = nlohmann::json::parse(r.out)["summary"];
  EXPECT_EQ(summary["left"], nlohmann::json::parse(R"({"arguments":2,"declaration":1,"member":1,"use":1,
                                                      "directive":1,"value":1})"));
  EXPECT_EQ(summary["unused"], nlohmann::json::parse(R"(["WinSendMgs"])"));
  EXPECT_EQ(r.err, kTold);
}

// zaptor's output less its report lines, for tables that rely on it.
TEST(TreeCalls, AsZaptorWritesWhatZaptorWrites) {
  Calls c;
  // zaptor itself writes the conversion to a.out. Then each stretch from "Invalid character " up
  // to and including its newline is erased before the comparison.
  zaptor_testing::run_in_process(zaptor::zaptor_main, {"zaptor", "a.c", "a.out"}, c.dir.path());
  std::string zaptor_out = read_file(c.dir.file("a.out"));
  for (std::size_t at; (at = zaptor_out.find("Invalid character ")) != std::string::npos;) {
    zaptor_out.erase(at, zaptor_out.find('\n', at) + 1 - at);
  }
  const RunResult r = tree(c.dir, {"apply", "-q", "--as-zaptor", "a.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(c.dir.file("a.c")), zaptor_out);
  EXPECT_NE(zaptor_out.find("VOID Log(PSZ fmt, ...,);"), std::string::npos) << zaptor_out;  // as zaptor writes it
}

// What a format writes ends its lines as the file does; the blanks around
// the arguments stay where they stood.
TEST(TreeCalls, FormatsWriteTheFilesLineEndsAndKeepBlanksInPlace) {
  TempDir dir;
  write_file(dir.file("t.txt"),
             "entry\nname WinSplit\nparms 2\norder 1 0\nformat \"S(%s);\\nT(%s)\"\n"
             "entry\nname WinQueryWindowText\nparms 3\norder 0 2 1\nformat \"GetWindowText(%s,%s,%s)\"\n");
  write_file(dir.file("crlf.c"), "a;\r\nWinSplit(x, y);\r\n");
  write_file(dir.file("lf.c"), "WinQueryWindowText(hwnd, cch, buf);\nWinQueryWindowText( hwnd,cch , buf);\n");
  EXPECT_EQ(tree(dir, {"apply", "-q", "-t", "t.txt", "."}).exit_code, 0);
  // In "WinSplit(x, y)" the blank before the second argument belongs to the second slot, so with
  // order 1 0 S gets "y" and T gets " x". The format's newline becomes the file's "\r\n".
  EXPECT_EQ(read_file(dir.file("crlf.c")), "a;\r\nS(y);\r\nT( x);\r\n");
  // Order 0 2 1 moves buf and cch, while the blanks of the slots " hwnd", "cch " and " buf" stay
  // put, giving "( hwnd,buf , cch)".
  EXPECT_EQ(read_file(dir.file("lf.c")),
            "GetWindowText(hwnd, buf, cch);\nGetWindowText( hwnd,buf , cch);\n");
}

// zaptor-tree's names are C's identifiers, "_" and all; --as-zaptor finds
// zaptor's words, runs of letters and digits.
TEST(TreeCalls, NamesAreCIdentifiers) {
  TempDir dir;
  write_file(dir.file("t.txt"),
             "entry\nname _wpQueryTitle\nparms 1\norder 0\nformat \"wp_title(%s)\"\n"
             "entry\nname G_Win\nparms 0\nformat \"g_win()\"\n"
             "entry\nname DosQuery\nparms 1\norder 0\nformat \"dos_query(%s)\"\n");
  const std::string source =
      "t = _wpQueryTitle(somSelf) + x_wpQueryTitle(somSelf) + __wpQueryTitle(1);\n"
      "v = my_DosQuery(1) + DosQuery(2) + G_Win();\n"
      "/* _wpQueryTitle(x) */\n";
  write_file(dir.file("a.c"), source);
  RunResult r = tree(dir, {"apply", "-t", "t.txt", "a.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Only whole identifiers match, so x_wpQueryTitle, __wpQueryTitle and my_DosQuery are other
  // names, and the comment line is not code. G_Win, underscore and all, is a name and is
  // rewritten.
  EXPECT_EQ(read_file(dir.file("a.c")),
            "t = wp_title(somSelf) + x_wpQueryTitle(somSelf) + __wpQueryTitle(1);\n"
            "v = my_DosQuery(1) + dos_query(2) + g_win();\n"
            "/* _wpQueryTitle(x) */\n");
  write_file(dir.file("a.c"), source);
  r = tree(dir, {"apply", "-q", "--as-zaptor", "-t", "t.txt", "a.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // With --as-zaptor the underscore splits words, so DosQuery inside my_DosQuery is rewritten.
  // _wpQueryTitle and G_Win are not runs of letters and digits, so they never match.
  EXPECT_EQ(read_file(dir.file("a.c")),
            "t = _wpQueryTitle(somSelf) + x_wpQueryTitle(somSelf) + __wpQueryTitle(1);\n"
            "v = my_dos_query(1) + dos_query(2) + G_Win();\n"
            "/* _wpQueryTitle(x) */\n");
}

// A variadic function's entry takes at least its parms, and its order's
// "K+" places the arguments from K on as they stand, commas and all.
TEST(TreeCalls, VariadicEntriesTakeTheArgumentsFromKOn) {
  TempDir dir;
  write_file(dir.file("t.txt"),
             "entry\nname DbgMsg\nparms 2+\norder 0 1+\nformat \"Log(%s,%s)\"\n"
             "entry\nname WinPrintf\nparms 2+\norder 1+ 0\nformat \"printf_to(%s,%s)\"\n");
  write_file(dir.file("a.c"),
             "DbgMsg(\"x\");\n"
             "DbgMsg(\"x %d\", n);\n"
             "DbgMsg(\"%d%d%d%d%d%d%d%d%d%d\", 1, 2, 3, 4, 5, 6, 7, 8, f(9, 10), 11);\n"
             "WinPrintf(out, \"x %d\", n);\n"
             "WinPrintf(out, \"y\");\n");
  const RunResult r = tree(dir, {"apply", "-t", "t.txt", "a.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The one-argument DbgMsg is left. The 11-argument call hands everything after the first
  // argument, f(9, 10) and its comma included, to the second %s. WinPrintf's order 1+ 0 puts the
  // arguments from the second on first, and out last.
  EXPECT_EQ(read_file(dir.file("a.c")),
            "DbgMsg(\"x\");\n"
            "Log(\"x %d\", n);\n"
            "Log(\"%d%d%d%d%d%d%d%d%d%d\", 1, 2, 3, 4, 5, 6, 7, 8, f(9, 10), 11);\n"
            "printf_to(\"x %d\", n, out);\n"
            "printf_to(\"y\", out);\n");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "a.c:1: warning: DbgMsg called with 1 argument, its entry takes at least 2; left as written\n");
  // The table passes its check; zaptor's compiled table has no room for it.
  const auto table = [&](std::vector<std::string> args) {
    args.insert(args.begin(), zaptor_testing::program("zaptor-table"));
    return zaptor_testing::run(args, dir.path());
  };
  EXPECT_EQ(table({"check", "t.txt"}).exit_code, 0);
  const RunResult compiled = table({"compile", "t.txt", "t.bin"});
  // t.txt:3 is the first entry's "parms 2+" line, where compiling fails with exit code 1.
  EXPECT_EQ(compiled.exit_code, 1);
  EXPECT_EQ(compiled.err, "t.txt:3: a variadic entry (parms N+, order K+) cannot be stored in a compiled table: "
                          "zaptor-tree reads it from the text table; nothing written\n");
}

// A call is rewritten only once its name stands before its "(" with white
// space alone between on one line, as the engine finds it: blanks, newlines,
// line splices and the parentheses of (NAME) go; a comment there, or a
// (NAME) that may be an argument, leaves it. Survey, which writes nothing,
// takes the comments out too, and tells each call by its own line.
TEST(TreeCalls, AReshapedCallIsOneTheEngineFinds) {
  TempDir dir;
  write_file(dir.file("t.txt"), "entry\nname WinQ\nparms 1\norder 0\nformat \"Q(%s)\"\n");
  // Eight calls of WinQ, numbered by their argument: as (NAME), across a newline, across a line
  // splice, with a block comment, with a line comment, with a comment inside the parentheses, as a
  // possible argument of f, and after return.
  const std::string source =
      "(WinQ) (1);\n(WinQ)\n  (2);\nWinQ \\\n(3);\n"
      "WinQ/*why*/(4);\nWinQ // why\n(5);\n(WinQ/*c*/)(6);\nf(WinQ)(7);\nreturn(WinQ)(8);\n";
  write_file(dir.file("a.c"), source);
  RunResult r = tree(dir, {"apply", "-t", "t.txt", "a.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Cases 1 to 3 and 8 become Q calls, with the two-line forms joined into one line.
  // "return(WinQ)(8)" gains a blank so that return stays a separate word. The other four cases
  // stand as written.
  EXPECT_EQ(read_file(dir.file("a.c")),
            "Q(1);\nQ(2);\nQ(3);\n"
            "WinQ/*why*/(4);\nWinQ // why\n(5);\n(WinQ/*c*/)(6);\nf(WinQ)(7);\nreturn Q(8);\n");
  EXPECT_EQ(r.err.substr(0, r.err.find("zaptor-tree:")),
            "a.c:6: warning: a call of WinQ with a comment before its \"(\"; left as written\n"
            "a.c:7: warning: a call of WinQ whose \"(\" opens a later line; left as written\n"
            "a.c:9: warning: a call of WinQ through (WinQ); left as written\n"
            "a.c:10: note: WinQ used here without a call; left as written\n");
  write_file(dir.file("a.c"), source);
  r = tree(dir, {"survey", "--functions", "WinQ:1", "a.c"});
  EXPECT_EQ(r.out, "a.c:1: WinQ 1\na.c:2: WinQ 2\na.c:4: WinQ 3\na.c:6: WinQ 4\na.c:7: WinQ 5\na.c:9: WinQ 6\na.c:11: WinQ 8\n");
}


// A port as a porter makes it: every case above in one file that a C
// compiler takes, before apply and after.
TEST(TreeCalls, WhatApplyWritesCompiles) {
  const std::string compiler = "/usr/bin/cc";
  if (::access(compiler.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << compiler;
  TempDir dir;
  // The header declares every old and new name used, so the file can compile both before and after
  // apply.
  write_file(dir.file("os2.h"),
             "typedef void *HWND; typedef unsigned long ULONG; typedef long MRESULT; typedef char *PSZ;\n"
             "typedef struct { int x, y; } POINT;\n"
             "MRESULT WinSendMsg(HWND h, ULONG m, long a, long b);\n"
             "MRESULT SendMessage(HWND h, ULONG m, long a, long b);\n"
             "MRESULT my_WinSendMsg(HWND h, ULONG m, long a, long b);\n"
             "int DosSetPriority(ULONG a, ULONG b, long c, ULONG d);\n"
             "void DbgMsg(PSZ fmt, ...); void debug_log(PSZ fmt, ...); void debug(PSZ fmt, ...);\n"
             "PSZ _wpQueryTitle(void *self); PSZ wp_title(void *self);\n"
             "int WinSwap(int a, int b); int Swap(int a, int b);\n");
  // DosSetPriority has no format, so its calls are deleted. DbgMsg's parms 1+ with order 0+ passes
  // every argument to debug_log as written.
  write_file(dir.file("t.txt"),
             "entry\nname WinSendMsg\nparms 4\norder 0 1 2 3\nformat \"SendMessage(%s,%s,%s,%s)\"\n"
             "entry\nname DosSetPriority\nparms 4\n"
             "entry\nname DbgMsg\nparms 1+\norder 0+\nformat \"debug_log(%s)\"\n"
             "entry\nname _wpQueryTitle\nparms 1\norder 0\nformat \"wp_title(%s)\"\n"
             "entry\nname WinSwap\nparms 2\norder 1 0\nformat \"Swap(%s,%s)\"\n");
  // head and same appear unchanged in both the input and the expected output. The comment, the
  // declaration, the member pointer named WinSendMsg, its use as pfn's initializer and the string
  // inside debug are all left.
  const std::string head =
      "#include \"os2.h\"\n"
      "/* WinSendMsg(h, 1, 2, 3) in an old change log */\n"
      "void DbgMsg(PSZ fmt, ...);\n";
  const std::string same =
      "struct frame { MRESULT (*WinSendMsg)(HWND, ULONG, long, long); };\n"
      "static MRESULT (*pfn)(HWND, ULONG, long, long) = WinSendMsg;\n"
      "int f(HWND h, struct frame *frame, int x, int a[2], void *self)\n"
      "{\n"
      "    PSZ name = \"x\";\n"
      "    debug(\"#1 WinSendMsg(\\\"%s\\\"), rc = %u\", name, x);\n";
  // The POST macro's body is rewritten across its line splices, but the POST(h) use is not in the
  // table and stays.
  write_file(dir.file("a.c"),
             head +
             "#define POST(h) \\\n    WinSendMsg(h, 1, \\\n               0, 0)\n" + same +
             "    DbgMsg(\"plain\");\n"
             "    DbgMsg(\"%s: %d\", name, x);\n"
             "    my_WinSendMsg(h, 3, 0, 0);\n"
             "    frame->WinSendMsg(h, 4, 0, 0);\n"
             "    (WinSendMsg)(h, 5, 0, 0);\n"
             "    WinSendMsg\n        (h, 6, 0, 0);\n"
             "    WinSendMsg(h, 7,\n#if 1\n               1,\n#else\n               2,\n#endif\n               0);\n"
             "    if (!DosSetPriority(1, 2, 3, 4)) return 1;\n"
             "    if (x)\n        DosSetPriority(1, 2, 3, 4);\n"
             "    DosSetPriority(1, 2, 3, 4);\n"
             "    x = WinSwap((POINT){1, 2}.x, a[0]);\n"
             "    x = WinSwap( x,a[1] );\n"
             "    name = _wpQueryTitle(self);\n"
             "    POST(h);\n"
             "    return x + (pfn != 0);\n"
             "}\n");
  // With -Wall -Werror, any warning fails the check as well as any error.
  const auto compiles = [&] {
    const RunResult r = zaptor_testing::run({compiler, "-fsyntax-only", "-Wall", "-Werror", "a.c"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
  };
  compiles();
  const RunResult r = tree(dir, {"apply", "-q", "-t", "t.txt", "a.c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The lone DosSetPriority statement vanishes with its line, and the one under if leaves ";".
  // WinSwap's arguments trade places while their blanks stay in their slots.
  EXPECT_EQ(read_file(dir.file("a.c")),
            head +
            "#define POST(h) \\\n    SendMessage(h, 1, \\\n               0, 0)\n" + same +
            "    debug_log(\"plain\");\n"
            "    debug_log(\"%s: %d\", name, x);\n"
            "    my_WinSendMsg(h, 3, 0, 0);\n"
            "    frame->WinSendMsg(h, 4, 0, 0);\n"
            "    SendMessage(h, 5, 0, 0);\n"
            "    SendMessage(h, 6, 0, 0);\n"
            "    WinSendMsg(h, 7,\n#if 1\n               1,\n#else\n               2,\n#endif\n               0);\n"
            "    if (!DosSetPriority(1, 2, 3, 4)) return 1;\n"
            "    if (x)\n        ;\n"
            "    x = Swap(a[0], (POINT){1, 2}.x);\n"
            "    x = Swap( a[1],x );\n"
            "    name = wp_title(self);\n"
            "    POST(h);\n"
            "    return x + (pfn != 0);\n"
            "}\n");
  // The rewritten file must pass the same check against the same header.
  compiles();
}

}  // namespace
