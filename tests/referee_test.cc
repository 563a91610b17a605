// The engine against the reference rewriter: random tables and sources,
// converted with every combination of the engine's short cuts, as zaptor
// and as tallyx, read from memory and through a stream in small chunks;
// output, reports, echo and where a run stops must all be the referee's.
#include "tests/referee.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/run/engine.h"

namespace {

using zaptor::_apitype;
using namespace std::string_literals;

// ---------------------------------------------------------------- cases

struct Case {
  // Holds the engine to the reference rewriter on random cases. Generator builds a Case (a table
  // and a source kept as tokens), and first_difference runs the referee once as zaptor and once as
  // tallyx, then the engine in each Way, comparing output, echo, whether the run stopped and its
  // line. The first Way that differs is handed to shrink, which drops tokens and entries while
  // differs still holds, and describe prints the shrunk case with both outcomes. A second test
  // checks the referee itself on fixed rows.
  zaptor_referee::Table table;
  std::vector<std::string> source;  // the source's tokens
  std::size_t growth_floor = 4096;  // small: the referee copies its line at every rewrite

  // The source stays split into tokens so that shrink can drop them one at a time; the text is
  // their concatenation.
  std::string text() const {
    std::string all;
    for (const std::string& token : source) all += token;
    return all;
  }
};

const std::vector<std::string> kNames = {"WinA", "Wi", "nA", "WWinA", "A", "WinB", "x1", "Ab", "_wA", "W_A"};
// "%s" is listed three times to weight it. Malformed conversions are copied as they stand by the
// referee: "%" at the end of a format, for one, reads no conversion character, fails
// string_conversion and comes out as "%".
const std::vector<std::string> kFormatParts = {
    "%s", "%s", "%s", "%5s", "%-3s", "%.1s", "%.0s", "%%", "%d", "%", "%05.2s", "%1$s", "X", "-", " ", "(", ")",
    ",", "\"", "'", "/*", "*/", "//", "\n", ";", "WinA(", "Wi(", "nA", "A(", "\\",
    // formats that write calls
    "WinA(%s)", "A(%s,%s)", "Wi(%s%5s)"};
// "\0"s needs the string literal suffix, since a plain "\0" would convert to an empty string. The
// high bytes are ones the split advances over, while ";", "#", "$" and "~" are neither operators
// nor delimiters and get reported.
const std::vector<std::string> kSourceParts = {
    "(", "(", ")", ")", ",", ",", " ", " ", "\n", "\r\n", "\t", "x", "12", "_", "\"s,)\"", "\"", "'", "'\\''",
    "\\", "/*", "*/", "//", "/", ";", "#", "$", "\0"s, "\xFF", "\x80", "'('", "*", "\\\n", "~", "[", "]", "{", "}"};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  Case make() {
    Case c;
    // One to four entries.
    const std::size_t entries = pick(4) + 1;
    for (std::size_t i = 0; i < entries; ++i) c.table.apilist.push_back(make_entry());
    c.table.api_num = static_cast<std::int32_t>(entries);
    // One case in ten, api_num is drawn from -1 through entries, covering none in use, fewer than
    // all, and all.
    if (pick(10) == 0) c.table.api_num = static_cast<std::int32_t>(pick(entries + 2)) - 1;
    c.table.chFirstBuf = zaptor::first_letters(c.table.apilist);
    // "AxW\0i"s keeps its NUL; is_first_letter tests is_word first, so the NUL never matches.
    if (pick(8) == 0) c.table.chFirstBuf = pick(2) == 0 ? "Wn" : "AxW\0i"s;
    if (pick(2) == 0) c.table.syntax = zaptor::Syntax::c;
    const std::size_t tokens = pick(40);
    std::size_t open = 0;  // calls begun and not closed, roughly
    for (std::size_t i = 0; i < tokens; ++i) {
      // Calls of the table's names often: most of the rules are about calls.
      const std::size_t kind = pick(8);
      if (kind < 3) {
        const std::string name = name_of(c);
        c.source.push_back(kind == 0 ? name : name + (kind == 1 ? "(" : " ("));
        open += kind > 0;
      } else if (kind == 3 && open > 0) {
        c.source.push_back(")");
        --open;
      } else {
        c.source.push_back(one_of(kSourceParts));
      }
    }
    // Three cases in four close every open call, so most calls end; the rest let the input end
    // inside a call, where the referee leaves the line unchanged.
    if (pick(4) != 0) c.source.push_back(std::string(open, ')') + "\n");
    // One case in four gets a floor below 200, so the budget can stop even short rewrites.
    if (pick(4) == 0) c.growth_floor = pick(200);
    return c;
  }

 private:
  // Uniform over 0 through n-1; every caller passes n of at least 1.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  const std::string& one_of(const std::vector<std::string>& options) { return options[pick(options.size())]; }
  // A name of the table, mostly.
  std::string name_of(const Case& c) {
    const _apitype& e = c.table.apilist[pick(c.table.apilist.size())];
    // Three times in four the entry's own name if it has one; otherwise any name, which may match
    // no entry.
    return pick(4) != 0 && e.pchName ? *e.pchName : one_of(kNames);
  }

  _apitype make_entry() {
    _apitype e;
    if (pick(16) != 0) e.pchName = one_of(kNames);
    const auto length = static_cast<std::int32_t>(e.pchName ? e.pchName->size() : 0);
    // One time in eight cb is off by -1, 0 or +1 from the name's length; find_api only matches a
    // word of exactly cb bytes, so "WinA" with cb 3 is never rewritten.
    e.cb = pick(8) == 0 ? length + static_cast<std::int32_t>(pick(3)) - 1 : length;
    if (e.pchName && pick(6) == 0) {
      // A format that writes its own call again, further on: the rewrites
      // would never end, and a line's budget stops them.
      e.pchformat = "-" + *e.pchName + (pick(2) == 0 ? "(%s)" : "(%s%s)");
      // Both slots take parameter 0, so "(%s%s)" doubles it: "WinA(x)" becomes "-WinA(xx)", and
      // the scan, resuming one past the "-", finds "WinA(xx)" and makes "--WinA(xxxx)".
      e.iOrder[0] = e.iOrder[1] = 0;
      return e;
    }
    if (pick(8) != 0) {
      std::string format;
      // Zero to five parts, each drawn half the time from the format parts and half from the
      // names, so formats can contain calls too.
      for (std::size_t n = pick(6); n > 0; --n) format += one_of(pick(2) == 0 ? kFormatParts : kNames);
      e.pchformat = format;
    }
    // Slots of -1 or -5 and of 8 give the empty text, as do 2, 3 and 7 when the call has fewer
    // parameters.
    const std::vector<std::int32_t> orders = {-1, -1, 0, 0, 1, 1, 2, 3, 7, 8, -5};
    for (std::int32_t& slot : e.iOrder) slot = orders[pick(orders.size())];
    // One entry in six leaves its commas from iRest on inside that parameter.
    if (pick(6) == 0) e.iRest = static_cast<std::int32_t>(pick(4));
    return e;
  }

  std::mt19937_64 random_;
};

// ---------------------------------------------------------------- runs

// How the engine reads and writes: as zaptor (the lines and reports into
// one destination) or as tallyx (replacements echoed, no lines), from
// memory or through a stream `chunk` bytes a read.
struct Way {
  bool tallyx = false;
  std::size_t chunk = 0;  // 0: from memory
  zaptor::ShortCuts cuts;
};

struct Outcome {
  std::string out, echo;
  bool stopped = false;
  std::uint64_t line = 0;
  bool operator==(const Outcome&) const = default;
};

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

Outcome run_engine(const Case& c, const std::shared_ptr<const zaptor::Table>& table, const std::string& source,
                   const Way& way) {
  Outcome result;
  std::unique_ptr<std::FILE, CloseFile> stream;
  // fmemopen needs a writable buffer, so the source is copied; an empty source is read from
  // memory.
  std::string bytes = source;
  if (way.chunk > 0 && !source.empty()) stream.reset(::fmemopen(bytes.data(), bytes.size(), "rb"));
  {
    // The stream reader is built even with no stream, so its chunk is kept at least 1.
    zaptor::LineReader file_reader(stream.get(), std::max<std::size_t>(way.chunk, 1));
    zaptor::LineReader memory_reader(source);
    zaptor::LineReader& reader = stream != nullptr ? file_reader : memory_reader;
    zaptor::Output out(result.out);
    zaptor::Output echo(result.echo);
    zaptor::Conversion conversion(table);
    // As tallyx the engine echoes replacements and gets no line destination; as zaptor it writes
    // lines and reports into out. The error stream is collected as echo.
    conversion.bEchoFormatted = way.tallyx;
    conversion.bVerbose = true;
    conversion.fp_src = &reader;
    conversion.fp_dst = &out;
    conversion.fp_err = &echo;
    conversion.short_cuts = way.cuts;
    conversion.growth_floor = c.growth_floor;
    const zaptor::SourceResult r = conversion.process_source(reader, way.tallyx ? nullptr : &out);
    result.stopped = r.status == zaptor::ScanStatus::endless_rewrite;
    result.line = r.line;
  }
  return result;
}

Outcome run_referee(const Case& c, const std::string& source, bool tallyx) {
  zaptor_referee::Options options;
  options.bEchoFormatted = tallyx;
  // The referee's modes mirror the engine's: tallyx echoes replacements and writes no lines.
  options.write_lines = !tallyx;
  options.growth_floor = c.growth_floor;
  const zaptor_referee::Result r = zaptor_referee::rewrite(c.table, source, options);
  return {r.out, r.echo, r.stopped, r.line};
}

// 2 modes times (32 short-cut combinations plus one stream) gives 66 ways; the chunk size, 1 to 9,
// varies with the case number.
std::vector<Way> ways_for(std::uint64_t n) {
  std::vector<Way> ways;
  for (const bool tallyx : {false, true}) {
    for (unsigned bits = 0; bits < 32; ++bits) {
      // Each of the five bits switches one short cut on.
      const zaptor::ShortCuts cuts{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0,
                                   (bits & 16) != 0};
      ways.push_back({tallyx, 0, cuts});
    }
    // Through a stream whose reads end inside lines and names.
    ways.push_back({tallyx, 1 + n % 9, zaptor::ShortCuts{}});
  }
  return ways;
}

bool differs(const Case& c, const Way& way) {
  const std::string source = c.text();
  const auto table = std::make_shared<const zaptor::Table>(c.table.apilist, c.table.api_num, c.table.chFirstBuf,
                                                           c.table.syntax);
  return run_engine(c, table, source, way) != run_referee(c, source, way.tallyx);
}

// The first way in which the engine differs from the referee, if any.
std::optional<Way> first_difference(const Case& c, std::uint64_t n) {
  const std::string source = c.text();
  const auto table = std::make_shared<const zaptor::Table>(c.table.apilist, c.table.api_num, c.table.chFirstBuf,
                                                           c.table.syntax);
  // Each mode's referee outcome is computed once and reused for all its ways.
  const Outcome zaptor = run_referee(c, source, false);
  const Outcome tallyx = run_referee(c, source, true);
  for (const Way& way : ways_for(n)) {
    if (run_engine(c, table, source, way) != (way.tallyx ? tallyx : zaptor)) return way;
  }
  return std::nullopt;
}

// Drops source tokens and table entries while the engine still differs.
Case shrink(Case c, const Way& way) {
  // Passes repeat until one drops nothing, since dropping an entry can make another token
  // droppable.
  for (bool smaller = true; smaller;) {
    smaller = false;
    // Going from the end, an erase leaves the indices still to be tried in place.
    for (std::size_t i = c.source.size(); i-- > 0;) {
      Case less = c;
      less.source.erase(less.source.begin() + static_cast<std::ptrdiff_t>(i));
      if (differs(less, way)) {
        c = less;
        smaller = true;
      }
    }
    // At least one entry is always kept.
    for (std::size_t i = c.table.apilist.size(); i-- > 0 && c.table.apilist.size() > 1;) {
      Case less = c;
      less.table.apilist.erase(less.table.apilist.begin() + static_cast<std::ptrdiff_t>(i));
      // api_num is lowered to the new count when it exceeds it; a negative or smaller value stays.
      less.table.api_num = std::min(less.table.api_num, static_cast<std::int32_t>(less.table.apilist.size()));
      if (differs(less, way)) {
        c = less;
        smaller = true;
      }
    }
  }
  return c;
}

// ---------------------------------------------------------------- printing

std::string escaped(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (u < 0x20 || u >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string describe(const Case& c, const Way& way) {
  std::ostringstream s;
  for (const _apitype& e : c.table.apilist) {
    s << "  entry " << (e.pchName ? escaped(*e.pchName) : std::string("(no name)")) << " cb " << e.cb << " format "
      << (e.pchformat ? escaped(*e.pchformat) : std::string("(none)")) << " order";
    for (const std::int32_t o : e.iOrder) s << ' ' << o;
    if (e.iRest >= 0) s << " rest " << e.iRest;
    s << '\n';
  }
  s << "  syntax " << (c.table.syntax == zaptor::Syntax::c ? "C's" : "zaptor's") << '\n';
  s << "  api_num " << c.table.api_num << ", first letters " << escaped(c.table.chFirstBuf) << ", growth floor "
    << c.growth_floor << '\n';
  s << "  source " << escaped(c.text()) << '\n';
  s << "  as " << (way.tallyx ? "tallyx" : "zaptor") << ", chunk " << way.chunk << ", short cuts notes "
    << way.cuts.notes << " units " << way.cuts.units << " checkpoints " << way.cuts.checkpoints << " flat_lines "
    << way.cuts.flat_lines << " vectors " << way.cuts.vectors << '\n';
  const std::string source = c.text();
  const auto table = std::make_shared<const zaptor::Table>(c.table.apilist, c.table.api_num, c.table.chFirstBuf,
                                                           c.table.syntax);
  const Outcome engine = run_engine(c, table, source, way);
  const Outcome referee = run_referee(c, source, way.tallyx);
  for (const auto& [name, o] : {std::pair{"engine ", engine}, std::pair{"referee", referee}}) {
    s << "  " << name << " out " << escaped(o.out) << " echo " << escaped(o.echo) << (o.stopped ? " stopped" : "")
      << " line " << o.line << '\n';
  }
  return s.str();
}

// ---------------------------------------------------------------- tests

std::uint64_t seed() {
  const char* given = std::getenv("ZAPTOR_REFEREE_SEED");
  // Without the variable the seed is fixed, so runs repeat.
  return given != nullptr ? std::strtoull(given, nullptr, 10) : 20240526;
}

double seconds() {
  const char* given = std::getenv("ZAPTOR_REFEREE_SECONDS");
  return given != nullptr ? std::strtod(given, nullptr) : 3.0;
}

TEST(Referee, EngineGivesTheRefereesBytesOnRandomTablesAndSources) {
  const std::uint64_t first = seed();
  Generator generate(first);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds());
  std::uint64_t n = 0;
  // At least 20 cases run, however short the time budget.
  for (; n < 20 || std::chrono::steady_clock::now() < until; ++n) {
    const Case c = generate.make();
    const std::optional<Way> way = first_difference(c, n);
    if (!way) continue;
    // The run ends at the first failing case, reporting it shrunk.
    ADD_FAILURE() << "seed " << first << ", case " << n << ", shrunk:\n" << describe(shrink(c, *way), *way);
    return;
  }
  RecordProperty("cases", static_cast<int>(n));
}

// The referee itself, on the rules that the random cases lean on most.
TEST(Referee, RewritesByTheRules) {
  const auto entry = [](const char* name, std::optional<std::string> format, std::vector<std::int32_t> order) {
    _apitype e;
    e.pchName = name;
    e.cb = static_cast<std::int32_t>(e.pchName->size());
    e.pchformat = std::move(format);
    // Only the given slots are set.
    for (std::size_t k = 0; k < order.size(); ++k) e.iOrder[k] = order[k];
    return e;
  };
  const zaptor_referee::Table table{
      {entry("WinA", "A<%s>", {1}), entry("WinB", "B<%s>", {0}), entry("WinD", std::nullopt, {})}, 3, "W"};
  struct Row {
    std::string source, out;
  };
  // "WinA(a;b)" reports ";" twice because "a" before it is advanced over, and slot 0 names
  // parameter 1, which is absent, so it prints "A<>". In "WinD(a)WinD(b)" the erase leaves
  // "WinD(b);" and the scan resumes at "inD", skipped whole because "i" is not a first letter.
  // "WWinA" matches nothing but, resumed at its second letter, reveals "WinA".
  const std::vector<Row> rows = {
      {"WinA (h, x);\n", "A< x>;\n"},
      {"WinA(x, WinB\n(y));\n", "A< B<y>>;\n"},
      {"WinA(a;b)\n", "Invalid character ;\nInvalid character ;\nA<>\n"},
      {"WinA(a,;)\n", "Invalid character ;\nA<;>\n"},
      {"WinA(a, ')', \"\\\",\" /* ) */ // )\n)\n", "A< ')'>\n"},
      {"x = WinD(a, (b));\n", "x = ;\n"},
      {"WinD(a)WinD(b);\n", "WinD(b);\n"},
      {"WWinA(h,q)\n", "WA<q>\n"},
      {"WinWinA(h,q)\n", "WinWinA(h,q)\n"},
      {"WinA(open\nstill", "WinA(open\nstill"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(zaptor_referee::rewrite(table, row.source, {}).out, row.out) << escaped(row.source);
  }
}

}  // namespace
