#include "engine/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

#include "engine/bytes.h"
#include "engine/engine.h"

namespace zaptor {

namespace {
// One chunk in use by the engine, one read ahead, one being read.
constexpr std::size_t kSlots = 3;
// What a chunk may hold of the lines found and rewritten ahead, so that
// the memory of the thread's work stays a few times the chunk's: lines
// with a call per chunk byte, and rewritten bytes per chunk byte. And what
// the rewrites may cost per chunk byte: a line whose call goes on to the
// chunk's end is walked to there, and given up.
constexpr std::size_t kBytesPerLine = 128;
constexpr std::size_t kRewrittenPerByte = 1;
constexpr std::size_t kWorkPerByte = 8;
}  // namespace

ReadAhead::ReadAhead(std::FILE* file, std::size_t chunk, const Conversion& c, bool rewrite, bool keep_text)
    : file_(file),
      chunk_(chunk),
      index_(c.table().index()),
      scan_(block_scan(c.short_cuts.vectors)),
      keep_text_(keep_text),
      slots_(kSlots) {
  for (Slot& slot : slots_) slot.room = std::make_unique_for_overwrite<char[]>(2 * chunk_);
  if (rewrite) {
    // A conversion of the same table and settings, whose events only
    // answer what the rewrites ask (a conversion without events of its own).
    rewriter_ = std::make_unique<Conversion>(c.shared_table());
    rewriter_->short_cuts = c.short_cuts;
    rewriter_->growth_floor = c.growth_floor;
    rewriter_->bEchoFormatted = c.bEchoFormatted;
    if (c.fp_dst != nullptr) {
      no_echo_ = std::make_unique<Output>(static_cast<std::FILE*>(nullptr));
      rewriter_->fp_dst = no_echo_.get();
    }
    flat_ = std::make_unique<FlatLine>();
  }
  thread_ = std::thread(&ReadAhead::run, this);
}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  done_ = true;
  stopped_ = true;
}

void ReadAhead::run() {
  for (;;) {
    Slot* to_fill = nullptr;
    Slot* to_rewrite = nullptr;
    {
      std::unique_lock lock(mutex_);
      Slot& next = slots_[filled_ % slots_.size()];
      changed_.wait(lock, [&] {
        return stopping_ || (!reading_done_ && next.state == Slot::State::free) ||
               (to_rewrite = slot_to_rewrite()) != nullptr;
      });
      if (stopping_) break;
      // Reading comes first: the engine may be waiting for it.
      if (!reading_done_ && next.state == Slot::State::free) to_fill = &next;
    }
    if (to_fill == nullptr) {
      rewrite_one(*to_rewrite);
      changed_.notify_all();
      continue;
    }
    fill(*to_fill);
    const bool last = to_fill->at_end || to_fill->error != 0;
    {
      const std::lock_guard lock(mutex_);
      to_fill->state = Slot::State::ready;
      ++filled_;
      if (last) reading_done_ = true;
    }
    changed_.notify_all();
  }
  const std::lock_guard lock(mutex_);
  done_ = true;
}

// The slot whose lines the thread rewrites next: of those the engine has
// not taken yet, the one read last that has open lines left (the engine
// reaches it last), under the lock.
ReadAhead::Slot* ReadAhead::slot_to_rewrite() {
  if (rewriter_ == nullptr) return nullptr;
  for (std::size_t back = 1; back <= slots_.size() && back <= filled_; ++back) {
    Slot& slot = slots_[(filled_ - back) % slots_.size()];
    if (slot.state == Slot::State::ready && slot.unrewritten > 0 && !slot.closed.load()) return &slot;
  }
  return nullptr;
}

// Rewrites the last line of `slot` not rewritten yet, unless the engine
// took the slot. What it makes goes to the slot's texts, as long as they
// hold no more than their share and cost no more than theirs.
void ReadAhead::rewrite_one(Slot& slot) {
  slot.thread_in.store(true);
  if (slot.closed.load() ||
      slot.texts.text.view().size() + slot.texts.told_text.view().size() > kRewrittenPerByte * chunk_ ||
      slot.work > kWorkPerByte * chunk_) {
    slot.unrewritten = 0;
    slot.thread_in.store(false);
    return;
  }
  const std::size_t i = --slot.unrewritten;
  const CallLine& line = slot.lines[i];
  const std::uint64_t work = rewriter_->work, written = rewriter_->written;
  try {
    const auto taken = flat_->convert(*rewriter_, std::string_view(chunk_of(slot), slot.got).substr(line.start),
                                      line.first, keep_text_, line.end);
    const FlatLine::Done& done = flat_->done();
    FlatLine::Done& texts = slot.texts;
    Slot::Made& made = slot.made[i];
    made.taken = taken;
    made.text_at = texts.text.view().size();
    made.text_length = done.text.view().size();
    made.told_begin = texts.told.size();
    made.work = rewriter_->work - work;
    made.written = rewriter_->written - written;
    texts.text.append_in_blocks(done.text.view());
    const std::size_t told_at = texts.told_text.view().size();
    for (FlatLine::Told told : done.told) {
      told.at += told_at;
      texts.told.push_back(told);
    }
    texts.told_text.append_in_blocks(done.told_text.view());
    made.told_end = texts.told.size();
    slot.work += made.work;
    slot.rewritten[i] = true;
  } catch (const std::bad_alloc&) {
    // The engine rewrites it; the thread rewrites no more of this slot.
    slot.unrewritten = 0;
  }
  slot.thread_in.store(false);
}

void ReadAhead::fill(Slot& slot) {
  errno = 0;
  slot.got = std::fread(chunk_of(slot), 1, chunk_, file_);
  slot.at_end = false;
  slot.error = 0;
  if (slot.got < chunk_) {
    if (std::ferror(file_)) {
      slot.error = errno != 0 ? errno : EIO;
    } else {
      slot.at_end = true;
    }
  }
  // Once stopped, the searches are not handed out, and the conversion's
  // table may be gone.
  if (stopped_) {
    slot.searched = false;
    return;
  }
  try {
    search(slot);
  } catch (const std::bad_alloc&) {
    // The engine searches the chunk itself.
    slot.searched = false;
  }
}

// Line by line from the first newline on: where each search found a line,
// the next goes on after it.
void ReadAhead::search(Slot& slot) {
  slot.searched = false;
  slot.unrewritten = 0;
  slot.closed.store(false);
  slot.lines.clear();
  slot.newlines_before.clear();
  slot.texts.text.clear();
  slot.texts.told.clear();
  slot.texts.told_text.clear();
  slot.work = 0;
  const std::string_view fresh(chunk_of(slot), slot.got);
  const std::size_t first = fresh.find('\n');
  slot.from = first == std::string_view::npos ? fresh.size() : first + 1;
  const std::size_t most = std::max<std::size_t>(chunk_ / kBytesPerLine, 1);
  std::uint64_t counted = 0;
  std::size_t start = slot.from;
  while (start < fresh.size() && slot.lines.size() < most) {
    std::uint64_t before = 0;
    const std::optional<CallLine> line = scan_.find_call_line(fresh.substr(start), index_, before);
    counted += before;
    if (!line) {
      start = fresh.size();
      break;
    }
    const std::size_t at = start + line->start;
    slot.lines.push_back({at, line->first, line->end});
    slot.newlines_before.push_back(counted);
    const std::size_t newline = line->end != std::string_view::npos
                                    ? at + line->end
                                    : fresh.find('\n', at + line->first.pch + line->first.length);
    if (newline == std::string_view::npos) {
      start = fresh.size();
      break;
    }
    ++counted;
    start = newline + 1;
  }
  slot.searched_to = start;
  slot.newlines = counted;
  if (rewriter_ != nullptr) {
    const std::size_t count = slot.lines.size();
    slot.rewritten.assign(count, false);
    if (slot.made.size() < count) slot.made.resize(count);
    slot.unrewritten = count;
  }
  slot.searched = true;
}

ReadAhead::Window ReadAhead::next(std::string_view kept, std::uint64_t lines_read) {
  Slot& slot = slots_[taken_ % slots_.size()];
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slot.state == Slot::State::ready || reading_done_ || done_; });
  }
  // The thread was stopped before the file ended: the engine reads on.
  if (slot.state != Slot::State::ready) fill(slot);
  ++taken_;
  // The thread may be rewriting a line of the chunk: it finishes that one
  // and starts no other there, so that what it made stays as it is.
  slot.closed.store(true);
  while (slot.thread_in.load()) std::this_thread::yield();
  char* front = chunk_of(slot) - kept.size();
  if (!kept.empty()) std::memcpy(front, kept.data(), kept.size());
  {
    const std::lock_guard lock(mutex_);
    if (current_ != nullptr) current_->state = Slot::State::free;
    slot.state = Slot::State::in_use;
  }
  changed_.notify_all();
  current_ = &slot;
  window_ = front;
  window_size_ = kept.size() + slot.got;
  kept_ = kept.size();
  next_line_ = 0;
  given_ = kNone;
  if (slot.searched) newlines_to_from_ = lines_read + count_byte(std::string_view(front, kept_ + slot.from), '\n');
  return {{front, window_size_}, slot.got, slot.at_end, slot.error};
}

std::optional<ReadAhead::Rewritten> ReadAhead::rewritten() {
  const std::size_t line = given_;
  given_ = kNone;
  if (line == kNone || rewriter_ == nullptr || !current_->rewritten[line]) return std::nullopt;
  const Slot::Made& made = current_->made[line];
  ++taken_over_;
  const FlatLine::Done& texts = current_->texts;
  return Rewritten{
      made.taken,
      texts.text.view().substr(made.text_at, made.text_length),
      std::span<const FlatLine::Told>(texts.told).subspan(made.told_begin, made.told_end - made.told_begin),
      texts.told_text.view(),
      made.work,
      made.written};
}

void ReadAhead::wait_until_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    const bool may_read = !reading_done_ && slots_[filled_ % slots_.size()].state == Slot::State::free;
    return done_ || (!may_read && slot_to_rewrite() == nullptr);
  });
}

std::optional<CallLine> ReadAhead::find_call_line(std::string_view data, std::uint64_t lines_read,
                                                  std::uint64_t& newlines) {
  given_ = kNone;
  const std::less_equal<const char*> not_after;
  const bool in_window = current_ != nullptr && current_->searched && !data.empty() &&
                         not_after(window_, data.data()) && data.data() + data.size() == window_ + window_size_;
  if (!in_window) return scan_.find_call_line(data, index_, newlines);
  const auto at = static_cast<std::size_t>(data.data() - window_);
  const std::size_t from = kept_ + current_->from;
  if (at < from) {
    // The lines that began in the window before.
    if (auto line = scan_.find_call_line(data.substr(0, from - at), index_, newlines)) return line;
  } else if (window_[at - 1] != '\n' || at >= kept_ + current_->searched_to) {
    // Inside a line, whose start passed already, or past the search.
    return scan_.find_call_line(data, index_, newlines);
  }
  const std::vector<CallLine>& lines = current_->lines;
  while (next_line_ < lines.size() && kept_ + lines[next_line_].start < at) ++next_line_;
  if (next_line_ < lines.size()) {
    const CallLine& line = lines[next_line_];
    given_ = next_line_;
    newlines = newlines_to_from_ + current_->newlines_before[next_line_] - lines_read;
    return CallLine{kept_ + line.start - at, line.first, line.end};
  }
  // None up to where the search stopped: the engine searches on from there.
  const std::size_t searched_to = kept_ + current_->searched_to;
  newlines = newlines_to_from_ + current_->newlines - lines_read;
  if (searched_to == window_size_) return std::nullopt;
  std::uint64_t more = 0;
  auto line = scan_.find_call_line(data.substr(searched_to - at), index_, more);
  newlines += more;
  if (line) line->start += searched_to - at;
  return line;
}

}  // namespace zaptor
