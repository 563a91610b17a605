// Tests of the call sites: what C makes of each use of a tabled name, and
// the statements a deletion takes.

#include "tree/call_sites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/table/test_entries.h"

#include <string>
#include <vector>

namespace zaptor {
namespace {

using test_support::entry;

const Table& names_f_and_g() {
  static const std::shared_ptr<const Table> table = make_table({entry("F", "x", {}), entry("G", "y", {})});
  return *table;
}

// Each use of F (entry 0) or G (entry 1), in the order of the text: its
// kind, then for a call that closes "/N" its argument count and "stmt" or
// "needs" for a whole statement.
std::vector<std::string> uses(std::string_view text) {
  std::vector<CallSite> sites;
  find_call_sites(text, names_f_and_g().index(), [&](CallSite&& site) { sites.push_back(std::move(site)); });
  std::sort(sites.begin(), sites.end(), [](const CallSite& a, const CallSite& b) { return a.name < b.name; });
  std::vector<std::string> out;
  for (const CallSite& s : sites) {
    std::string u = std::string(s.entry == 0 ? "F" : "G") + "@" + std::to_string(s.line) + ":" +
                    std::to_string(s.column) + " " + std::string(reason_key(s.kind));
    if (s.closes) u += "/" + std::to_string(s.arguments) + (s.needs_statement ? " needs" : s.statement ? " stmt" : "");
    out.push_back(u);
  }
  return out;
}

using Uses = std::vector<std::string>;

TEST(CallSites, CallsAndTheirArgumentsAsCCountsThem) {
  EXPECT_EQ(uses("F(); F(a); F(a, (b, c), d);\n"), (Uses{"F@1:0 none/0 stmt", "F@1:5 none/1 stmt", "F@1:11 none/3 stmt"}));
  // Comments, blanks and spliced lines are white space; literals hide their commas.
  EXPECT_EQ(uses("x = F( /* a, b */ );\ny = F(\"a,b\", ',', \\\n c);\n"), (Uses{"F@1:4 none/0", "F@2:4 none/3"}));
  // Nested calls come out in the order of the text; a call inside another is a value.
  EXPECT_EQ(uses("F(G(1, 2), 3);\n"), (Uses{"F@1:0 none/2 stmt", "G@1:2 none/2"}));
  // Commas in braces or brackets split no argument.
  EXPECT_EQ(uses("F((T){1, 2}); F(f(1, 2)[0]); F(a[i, j]);\n"),
            (Uses{"F@1:0 none/1 stmt", "F@1:14 none/1 stmt", "F@1:29 none/1 stmt"}));
  // A name never closed, and brackets that do not pair.
  EXPECT_EQ(uses("F(a, b]\n"), (Uses{"F@1:0 unbalanced"}));
  // A literal its line never closes: the engine's walk would read on into the next lines.
  EXPECT_EQ(uses("F(a, \"b);\nG(1, \"\");\n"), (Uses{"F@1:0 unbalanced", "G@2:0 none/2"}));
  EXPECT_EQ(uses("F(a, (b\n"), (Uses{"F@1:0 none"}));
}

TEST(CallSites, OnlyTheFunctionCWouldCall) {
  // Comments, literals and longer identifiers hide names from C, not from the engine's words.
  EXPECT_EQ(uses("/* F(x) */ \"G(y)\" my_F(1); F_2(3); éF(4);\n"),
            (Uses{"F@1:3 not_code", "G@1:12 not_code", "F@1:21 not_code", "F@1:27 not_code", "F@1:37 not_code"}));
  // A backslash right before its newline carries a line comment on, after another backslash too (C splices lines first).
  EXPECT_EQ(uses("// a \\\nF(1);\nF(2);\n// b \\\\\nF(3);\n"),
            (Uses{"F@2:0 not_code", "F@3:0 none/1 stmt", "F@5:0 not_code"}));
  // Members; "::F" is the global one.
  EXPECT_EQ(uses("a.F(1); p->F(1); C::F(1); ::F(1);\n"),
            (Uses{"F@1:2 member", "F@1:11 member", "F@1:20 member", "F@1:28 none/1 stmt"}));
  // Declarations and definitions of the name; calls after return, casts, operators, in macro bodies.
  EXPECT_EQ(uses("VOID F(PSZ, ...);\nstatic MRESULT EXPENTRY G(HWND h) {\n  return F(h);\n}\n"),
            (Uses{"F@1:5 declaration", "G@2:24 declaration", "F@3:9 none/1"}));
  EXPECT_EQ(uses("char *F(int);\nx = a * F(1); (void)F(2);\n#define F(a) G(a)\n#define H(x) F(x)\n"),
            (Uses{"F@1:6 declaration", "F@2:8 none/1", "F@2:20 none/1", "F@3:8 definition", "G@3:13 none/1",
                  "F@4:13 none/1"}));
  // Uses that are no call; (F)(args) and a "(" on a later line are calls, taken once reshaped.
  EXPECT_EQ(uses("p = F; q = &G;\n(F)(1);\nF\n  (2);\n"),
            (Uses{"F@1:4 use", "G@1:12 use", "F@2:1 parenthesized/1", "F@3:0 later_line/1 stmt"}));
  // (F) after a word, ")", "]" or ">" is an argument, a cast's operand or the head of if: what follows calls no F.
  EXPECT_EQ(uses("f(F)(1); if (F) (2); a[i](F)(3); c<T>(F)(4); (int)(F)(5);\nreturn (F)(6); x = !(F)(7);\n"),
            (Uses{"F@1:2 use", "F@1:13 use", "F@1:26 use", "F@1:38 use", "F@1:51 use", "F@2:8 parenthesized/1",
                  "F@2:21 parenthesized/1"}));
  // After the head of if, and where a macro's body begins, it is a call again.
  EXPECT_EQ(uses("if (x) (F)(1);\n#define M (F)(2)\n#define N(a) (F)(a)\n#define O(F) x\n"),
            (Uses{"F@1:8 parenthesized/1", "F@2:11 parenthesized/1", "F@3:14 parenthesized/1", "F@4:10 use"}));
  // A preprocessor directive inside a call.
  EXPECT_EQ(uses("F(a,\n#if X\n b\n#else\n c\n#endif\n);\n"), (Uses{"F@1:0 directive/2 stmt"}));
}

TEST(CallSites, StatementsAndWhereCNeedsOne) {
  EXPECT_EQ(uses("{ F(1); }\nif (x) F(2);\nelse F(3);\nwhile (y) G(4); do F(5); while (0);\n"),
            (Uses{"F@1:2 none/1 stmt", "F@2:7 none/1 needs", "F@3:5 none/1 needs", "G@4:10 none/1 needs",
                  "F@4:19 none/1 needs"}));
  EXPECT_EQ(uses("case 1: F(1);\nlabel: F(2);\nx = y ? z : F(3);\nif (!F(4)) return;\nx = F(5), 1;\n"),
            (Uses{"F@1:8 none/1 needs", "F@2:7 none/1 needs", "F@3:12 none/1", "F@4:5 none/1", "F@5:4 none/1"}));
}

TEST(CallSites, AStatementGoesWithItsLineWhenNothingElseStandsOnIt) {
  const auto stretch = [](std::string_view text) {
    std::vector<CallSite> sites;
    find_call_sites(text, names_f_and_g().index(), [&](CallSite&& s) { sites.push_back(std::move(s)); });
    const auto [from, to] = statement_stretch(text, sites.at(0));
    return std::string(text.substr(0, from)) + std::string(text.substr(to));
  };
  EXPECT_EQ(stretch("a;\n  F(1,\n    2);\nb;\n"), "a;\nb;\n");
  EXPECT_EQ(stretch("a;\r\n  F(1);  \r\nb;\r\n"), "a;\r\nb;\r\n");
  EXPECT_EQ(stretch("a; F(1);\nb;\n"), "a;\nb;\n");
  EXPECT_EQ(stretch("F(1);  b;\n"), "b;\n");
  EXPECT_EQ(stretch("F(1); /* why */\n"), "/* why */\n");
}

TEST(CallSites, LinesEndAsTheFileEnds) {
  std::string converted = "a\r\nS(b)\nT(c);\r\n";
  line_endings_as_in("a\r\nW(b, c);\r\n", converted);
  EXPECT_EQ(converted, "a\r\nS(b)\r\nT(c);\r\n");
  converted = "a\nS(b)\nT(c);\r\n";  // a file with a line of each kind stays as it is
  line_endings_as_in("a\nW(b, c);\r\n", converted);
  EXPECT_EQ(converted, "a\nS(b)\nT(c);\r\n");
}

}  // namespace
}  // namespace zaptor
