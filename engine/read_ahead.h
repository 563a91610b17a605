// A regular file read a chunk ahead of the engine on a thread of its own,
// which also finds the lines of each chunk that hold a call, and rewrites
// some of them: the second core takes the reads and the search, which are
// most of the work on a file of few calls, and a share of the rewriting.
//
// The engine reads windows: the bytes it kept of the window before (a
// line not yet whole, mostly), then a fresh chunk. The lines of the chunk
// after its first newline were searched ahead; the lines before, which
// began in the window before, are searched when asked for. The search is
// line by line, so a line's answer does not depend on where it began.
//
// When the thread has read as far ahead as it may, it rewrites lines with
// a call in the chunks the engine has not taken yet, as the engine would
// rewrite them flat (engine/flat_line.h), from the last one of the chunk
// furthest ahead backwards: the engine takes over what the thread did, and
// the two share the rewriting when the engine has more of it than the
// reading. A chunk the engine takes is the thread's no more.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/block_scan.h"
#include "engine/flat_line.h"
#include "engine/table.h"

namespace zaptor {

class Conversion;

class ReadAhead {
 public:
  // Reads `file` from where it stands, `chunk` bytes a read, for
  // conversion `c`; with `rewrite` the thread rewrites lines too, keeping
  // their text when `keep_text`. What a window keeps of the one before is
  // shorter than a chunk.
  ReadAhead(std::FILE* file, std::size_t chunk, const Conversion& c, bool rewrite, bool keep_text);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();

  struct Window {
    std::string_view bytes;  // `kept`, then the chunk
    std::size_t fresh;       // the chunk's bytes
    bool at_end;             // the file ended with this chunk
    int error;               // errno of a failed read
  };
  // The next window: `kept` (the end of the window before, no longer than
  // its room; `lines_read` newlines before it) copied in front of the next
  // chunk. The window before is given up.
  Window next(std::string_view kept, std::uint64_t lines_read);

  // What scan.find_call_line(data, ...) gives, for `data` the end of the
  // last window, after `lines_read` newlines: from the lines found ahead
  // when `data` starts a line they cover, else by searching.
  std::optional<CallLine> find_call_line(std::string_view data, std::uint64_t lines_read, std::uint64_t& newlines);

  // What the thread made of the line find_call_line() gave last, which
  // the engine is about to rewrite flat; nullopt when the engine rewrites
  // it itself.
  struct Rewritten {
    std::optional<FlatLine::Taken> taken;  // as FlatLine::convert() gave it
    std::string_view text;                 // the line as rewritten
    std::span<const FlatLine::Told> told;  // what it tells, with its texts in
    std::string_view told_text;
    std::uint64_t work = 0, written = 0;  // what the conversion counted
  };
  std::optional<Rewritten> rewritten();
  // Lines the engine took over from the thread, so far.
  std::size_t taken_over() const { return taken_over_; }
  // Waits until the thread has read and rewritten all it may (for tests).
  void wait_until_idle();

  // The thread stops after the read it is doing; the chunks it read are
  // handed out before the file is read again, then in this thread. Its
  // searches and rewrites are for the conversion that started it: once
  // stopped, they are not handed out.
  void stop();
  bool stopped() const { return stopped_; }

 private:
  struct Slot {
    enum class State { free, ready, in_use };
    State state = State::free;
    std::unique_ptr<char[]> room;  // room for what is kept (a chunk), then the chunk
    std::size_t got = 0;
    bool at_end = false;
    int error = 0;
    // The chunk's lines after its first newline, from `from` to
    // `searched_to` (offsets in the chunk; the search stops early on a
    // chunk of very many short lines, whose rest the engine searches): the
    // lines that hold a call (starts in the chunk), the newlines before each
    // counted from `from`, and all of them up to `searched_to`. Not
    // `searched` when the search could not be kept.
    bool searched = false;
    std::size_t from = 0, searched_to = 0;
    std::vector<CallLine> lines;
    std::vector<std::uint64_t> newlines_before;
    std::uint64_t newlines = 0;
    // The lines the thread rewrote (`made` holds what it made, its texts in
    // `texts`); only the thread changes them, before the engine takes the
    // chunk.
    std::vector<bool> rewritten;
    struct Made {
      std::optional<FlatLine::Taken> taken;
      std::size_t text_at, text_length, told_begin, told_end;
      std::uint64_t work, written;
    };
    std::vector<Made> made;
    FlatLine::Done texts;
    std::uint64_t work = 0;                   // what the thread's rewrites cost
    std::atomic<std::size_t> unrewritten{0};  // the lines before this one the thread may rewrite yet
    std::atomic<bool> closed{false};          // taken by the engine
    std::atomic<bool> thread_in{false};       // the thread is rewriting one of its lines
  };
  void run();
  void fill(Slot& slot);
  void search(Slot& slot);
  Slot* slot_to_rewrite();
  void rewrite_one(Slot& slot);
  // Where a slot's chunk is read to, after the room for what is kept.
  char* chunk_of(const Slot& slot) const { return slot.room.get() + chunk_; }

  std::FILE* file_;
  std::size_t chunk_;
  const ApiIndex& index_;
  const BlockScan& scan_;
  // The thread's own conversion and flat line, when it rewrites.
  std::unique_ptr<Conversion> rewriter_;
  std::unique_ptr<Output> no_echo_;  // (stands for the echo: nothing is written to it)
  std::unique_ptr<FlatLine> flat_;
  bool keep_text_ = false;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool reading_done_ = false;  // the thread read the last chunk
  bool done_ = false;          // the thread has ended
  bool stopped_ = false;
  std::size_t filled_ = 0;  // chunks read (by the thread)
  std::size_t taken_ = 0;   // windows handed out
  std::thread thread_;

  // The window in use and where the search stands in it.
  Slot* current_ = nullptr;
  const char* window_ = nullptr;
  std::size_t window_size_ = 0;
  std::size_t kept_ = 0;
  std::uint64_t newlines_to_from_ = 0;  // before the chunk's `from`, from the file's start
  std::size_t next_line_ = 0;
  static constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t given_ = kNone;  // the listed line find_call_line() gave last
  std::size_t taken_over_ = 0;
};

}  // namespace zaptor
