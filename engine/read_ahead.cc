#include "engine/read_ahead.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

#include "engine/bytes.h"

namespace zaptor {

namespace {
// One chunk in use by the engine, one read ahead, one being read.
constexpr std::size_t kSlots = 3;
}  // namespace

ReadAhead::ReadAhead(std::FILE* file, std::size_t kept, std::size_t chunk, const ApiIndex& index,
                     const BlockScan& scan)
    : file_(file), kept_room_(kept), chunk_(chunk), index_(index), scan_(scan), slots_(kSlots) {
  for (Slot& slot : slots_) slot.room = std::make_unique_for_overwrite<char[]>(kept_room_ + chunk_);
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
}

void ReadAhead::run() {
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(mutex_);
      Slot& next = slots_[filled_ % slots_.size()];
      changed_.wait(lock, [&] { return stopping_ || next.state == Slot::State::free; });
      if (stopping_) break;
      slot = &next;
    }
    fill(*slot);
    const bool last = slot->at_end || slot->error != 0;
    {
      const std::lock_guard lock(mutex_);
      slot->state = Slot::State::ready;
      ++filled_;
      done_ = last;
    }
    changed_.notify_all();
    if (last) return;
  }
  const std::lock_guard lock(mutex_);
  done_ = true;
}

void ReadAhead::fill(Slot& slot) {
  errno = 0;
  slot.got = std::fread(slot.room.get() + kept_room_, 1, chunk_, file_);
  slot.at_end = false;
  slot.error = 0;
  if (slot.got < chunk_) {
    if (std::ferror(file_)) {
      slot.error = errno != 0 ? errno : EIO;
    } else {
      slot.at_end = true;
    }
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
  slot.lines.clear();
  slot.newlines_before.clear();
  const std::string_view fresh(slot.room.get() + kept_room_, slot.got);
  const std::size_t first = fresh.find('\n');
  slot.from = first == std::string_view::npos ? fresh.size() : first + 1;
  std::uint64_t counted = 0;
  for (std::size_t start = slot.from; start < fresh.size();) {
    std::uint64_t before = 0;
    const std::optional<CallLine> line = scan_.find_call_line(fresh.substr(start), index_, before);
    counted += before;
    if (!line) break;
    const std::size_t at = start + line->start;
    slot.lines.push_back({at, line->first, line->end});
    slot.newlines_before.push_back(counted);
    const std::size_t newline = line->end != std::string_view::npos
                                    ? at + line->end
                                    : fresh.find('\n', at + line->first.pch + line->first.length);
    if (newline == std::string_view::npos) break;
    ++counted;
    start = newline + 1;
  }
  slot.newlines = counted;
  slot.searched = true;
}

ReadAhead::Window ReadAhead::next(std::string_view kept, std::uint64_t lines_read) {
  Slot& slot = slots_[taken_ % slots_.size()];
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slot.state == Slot::State::ready || done_; });
  }
  // The thread was stopped before the file ended: the engine reads on.
  if (slot.state != Slot::State::ready) fill(slot);
  ++taken_;
  char* front = slot.room.get() + kept_room_ - kept.size();
  std::memcpy(front, kept.data(), kept.size());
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
  if (slot.searched) newlines_to_from_ = lines_read + count_byte(std::string_view(front, kept_ + slot.from), '\n');
  return {{front, window_size_}, slot.got, slot.at_end, slot.error};
}

std::optional<CallLine> ReadAhead::find_call_line(std::string_view data, std::uint64_t lines_read,
                                                  std::uint64_t& newlines) {
  const std::less_equal<const char*> not_after;
  const bool in_window = current_ != nullptr && current_->searched && !data.empty() && not_after(window_, data.data()) &&
                         data.data() + data.size() == window_ + window_size_;
  if (!in_window) return scan_.find_call_line(data, index_, newlines);
  const auto at = static_cast<std::size_t>(data.data() - window_);
  const std::size_t from = kept_ + current_->from;
  if (at < from) {
    // The lines that began in the window before.
    if (auto line = scan_.find_call_line(data.substr(0, from - at), index_, newlines)) return line;
  } else if (window_[at - 1] != '\n') {
    // Inside a line, whose start passed already.
    return scan_.find_call_line(data, index_, newlines);
  }
  const std::vector<CallLine>& lines = current_->lines;
  while (next_line_ < lines.size() && kept_ + lines[next_line_].start < at) ++next_line_;
  if (next_line_ == lines.size()) {
    newlines = newlines_to_from_ + current_->newlines - lines_read;
    return std::nullopt;
  }
  const CallLine& line = lines[next_line_];
  newlines = newlines_to_from_ + current_->newlines_before[next_line_] - lines_read;
  return CallLine{kept_ + line.start - at, line.first, line.end};
}

}  // namespace zaptor
