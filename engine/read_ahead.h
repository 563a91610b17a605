// A regular file read a chunk ahead of the engine on a thread of its own,
// which also finds the lines of each chunk that hold a call: the engine's
// thread is left with the rewriting. The second core takes the reads and
// the search, which is most of the work on a file of few calls.
//
// The engine reads windows: the bytes it kept of the window before (a
// line not yet whole, mostly), then a fresh chunk. The lines of the chunk
// after its first newline were searched ahead; the lines before, which
// began in the window before, are searched when asked for. The search is
// line by line, so a line's answer does not depend on where it began.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/block_scan.h"
#include "engine/table.h"

namespace zaptor {

class ReadAhead {
 public:
  // Reads `file` from where it stands, `chunk` bytes a read, with room for
  // `kept` bytes kept of a window.
  ReadAhead(std::FILE* file, std::size_t kept, std::size_t chunk, const ApiIndex& index, const BlockScan& scan);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();

  struct Window {
    std::string_view bytes;  // `kept`, then the chunk
    std::size_t fresh;       // the chunk's bytes
    bool at_end;             // the file ended with this chunk
    int error;               // errno of a failed read
  };
  // The next window: `kept` (at most the room for it, from the window before, which
  // it ends; `lines_read` newlines before it) copied in front of the next
  // chunk. The window before is given up.
  Window next(std::string_view kept, std::uint64_t lines_read);

  // What scan.find_call_line(data, ...) gives, for `data` the end of the
  // last window from the start of a line after `lines_read` newlines.
  std::optional<CallLine> find_call_line(std::string_view data, std::uint64_t lines_read, std::uint64_t& newlines);

  // The thread stops after the read it is doing; the chunks it read are
  // handed out before the file is read again, then in this thread.
  void stop();

 private:
  struct Slot {
    enum class State { free, ready, in_use };
    State state = State::free;
    std::unique_ptr<char[]> room;  // chunk bytes for what is kept, then the chunk
    std::size_t got = 0;
    bool at_end = false;
    int error = 0;
    // The chunk's lines after its first newline: `from` where they start
    // (in the chunk), the lines that hold a call (starts in the chunk) and
    // the newlines before each counted from `from`, and all of them to the
    // chunk's end. Not `searched` when the search could not be kept.
    bool searched = false;
    std::size_t from = 0;
    std::vector<CallLine> lines;
    std::vector<std::uint64_t> newlines_before;
    std::uint64_t newlines = 0;
  };
  void run();
  void fill(Slot& slot);
  void search(Slot& slot);

  std::FILE* file_;
  std::size_t kept_room_;
  std::size_t chunk_;
  const ApiIndex& index_;
  const BlockScan& scan_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool done_ = false;  // the thread reads no more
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
};

}  // namespace zaptor
