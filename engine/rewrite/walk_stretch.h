// The one walk over the text of a call, a stretch at a time, whatever holds
// the text: the line buffer's walk (walk.cc) hands it a piece at a time, the
// flat line (flat_line.cc) its whole text; each tells its own events of the
// bytes that matter and chooses how the stops are found.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/syntax/syntax.h"

namespace zaptor {

// Where a walk stands between two stretches.
struct WalkAt {
  Lex lex = Lex::code;
  char before = '(';  // the last byte walked
  // In the stretch in hand, the byte of code that follows a "/" of code.
  std::size_t after_slash = static_cast<std::size_t>(-1);
};

// What an event of the structure did: the walk goes on after its byte, or
// from where the event moved it, or the call's ")" was reached.
enum class Structure : std::uint8_t { next, moved, closed };

// Stops found a byte at a time: the next byte of code from `pos` on that is
// no `pass` (`after`: right after the last stop), and the end of a literal
// or comment.
struct ByteStops {
  const WalkTable& walk;
  std::size_t next(std::string_view view, std::size_t pos, std::size_t limit) const {
    while (pos < limit && walk_of(view[pos], walk) == Walk::pass) ++pos;
    return pos;
  }
  std::size_t after(std::string_view view, std::size_t pos, std::size_t limit) const { return next(view, pos, limit); }
  // Passes a literal or comment up to code or to `limit`.
  static void skip(std::string_view view, std::size_t& pos, std::size_t limit, Lex& lex) {
    do lex = skip_step(lex, view[pos++]);
    while (lex != Lex::code && pos < limit);
  }
};

// Walks view[pos, limit) from `at`: literals and comments pass as the
// syntax reads them; at each byte of code that matters, `events` hears of
// it: events.structure(walk, view, pos, at) for "(", ")" and "," (and
// whatever the syntax nests by), events.invalid(c, before) for a byte the
// split reports, `before` the byte walked before it. True at the call's
// ")", with `pos` on it; false at `limit` (or past it, where an event moved
// the walk), with `at` where the walk goes on.
template <class Stops, class Events>
bool walk_stretch(std::string_view view, std::size_t& pos, std::size_t limit, WalkAt& at, const WalkTable& walk,
                  Stops& stops, Events& events) {
  const std::size_t start = pos;
  at.after_slash = static_cast<std::size_t>(-1);
  while (pos < limit) {
    if (at.lex == Lex::code_slash) {
      at.lex = after_slash(view[pos]);
      if (at.lex != Lex::code) {
        ++pos;
        continue;
      }
      at.after_slash = pos;  // the "/" was an operator: this byte is code
    } else if (at.lex != Lex::code) {
      // Inside a literal or comment nothing counts until it ends.
      stops.skip(view, pos, limit, at.lex);
      continue;
    }
    // Code, up to a literal or comment, the call's ")" or the limit. Most
    // bytes of a call mean nothing to its structure: the stops skip them.
    for (pos = stops.next(view, pos, limit); pos < limit;) {
      const char c = view[pos];
      const Walk kind = walk_of(c, walk);
      if (kind == Walk::open || kind == Walk::close || kind == Walk::comma) {
        const Structure done = events.structure(kind, view, pos, at);
        if (done == Structure::closed) return true;
        pos = done == Structure::next ? stops.after(view, pos + 1, limit) : stops.next(view, pos, limit);
      } else if (kind == Walk::invalid) {
        events.invalid(c, pos > start ? view[pos - 1] : at.before);
        pos = stops.after(view, pos + 1, limit);
      } else {
        at.lex = opened_by(c);
        ++pos;
        break;
      }
    }
  }
  if (pos > start) at.before = view[pos - 1];
  return false;
}

}  // namespace zaptor
