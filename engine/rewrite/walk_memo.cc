// The notes and checkpoints the walks over calls leave, so that no stretch of a line is walked over and over.
#include "engine/rewrite/walk_memo.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace zaptor {

void WalkMemo::clear() {
  // Clearing costs the index's size: one much larger than the line needed
  // is made small again.
  if (index_.size() > 1024 && notes_.size() * 8 < index_.size()) {
    std::vector<std::uint32_t>().swap(index_);
  } else {
    std::fill(index_.begin(), index_.end(), 0);
  }
  notes_.clear();
  commas_.clear();
  // (most lines leave no checkpoint: their slots are free already)
  if (checkpoints_.size() > 1024 && checkpoint_count_ * 8 < checkpoints_.size()) {
    std::vector<CheckpointSlot>().swap(checkpoints_);
  } else if (checkpoint_count_ > 0) {
    for (CheckpointSlot& slot : checkpoints_) slot.word = 0;
  }
  checkpoint_count_ = 0;
}

const WalkMemo::Note* WalkMemo::note(std::size_t open) const {
  if (notes_.empty()) return nullptr;
  for (std::size_t at = home(open);; at = (at + 1) & (index_.size() - 1)) {
    const std::uint32_t slot = index_[at];
    if (slot == 0) return nullptr;
    if (notes_[slot - 1].open == open) return &notes_[slot - 1];
  }
}

void WalkMemo::grow() {
  index_.assign(std::bit_ceil(std::max<std::size_t>(64, 3 * notes_.size())), 0);
  for (std::size_t i = 0; i < notes_.size(); ++i) {
    std::size_t at = home(notes_[i].open);
    while (index_[at] != 0) at = (at + 1) & (index_.size() - 1);
    index_[at] = static_cast<std::uint32_t>(i + 1);
  }
}

void WalkMemo::add_note(const Note& note) {
  if (notes_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) return;
  // A stretch is noted once per line: a later walk over it takes the note.
  if (this->note(note.open) != nullptr) return;
  notes_.push_back(note);
  if (2 * notes_.size() > index_.size()) {
    grow();
    return;
  }
  std::size_t at = home(note.open);
  while (index_[at] != 0) at = (at + 1) & (index_.size() - 1);
  index_[at] = static_cast<std::uint32_t>(notes_.size());
}

std::optional<std::size_t> WalkMemo::checkpoint(const Place& place) const {
  if (checkpoint_count_ == 0) return std::nullopt;
  const std::size_t mask = checkpoints_.size() - 1;
  for (std::size_t at = checkpoint_home(place);; at = (at + 1) & mask) {
    const CheckpointSlot& slot = checkpoints_[at];
    if ((slot.word & kUsed) == 0) return std::nullopt;
    if (holds(slot, place)) return static_cast<std::size_t>(slot.word >> kClosesShift);
  }
}

void WalkMemo::grow_checkpoints() {
  std::vector<CheckpointSlot> old(std::max<std::size_t>(64, 2 * checkpoints_.size()));
  old.swap(checkpoints_);
  const std::size_t mask = checkpoints_.size() - 1;
  for (const CheckpointSlot& slot : old) {
    if ((slot.word & kUsed) == 0) continue;
    const Place place{slot.piece, slot.at, static_cast<Lex>(slot.word & (kUsed - 1))};
    std::size_t at = checkpoint_home(place);
    while ((checkpoints_[at].word & kUsed) != 0) at = (at + 1) & mask;
    checkpoints_[at] = slot;
  }
}

void WalkMemo::add_checkpoint(const Place& place, std::size_t closes) {
  if (closes > (std::numeric_limits<std::uint32_t>::max() >> kClosesShift)) return;
  // At most seven slots in ten are used.
  if (10 * (checkpoint_count_ + 1) > 7 * checkpoints_.size()) grow_checkpoints();
  const std::size_t mask = checkpoints_.size() - 1;
  std::size_t at = checkpoint_home(place);
  for (; (checkpoints_[at].word & kUsed) != 0; at = (at + 1) & mask) {
    if (holds(checkpoints_[at], place)) {
      checkpoints_[at].word = slot_word(place.state, closes);
      return;
    }
  }
  checkpoints_[at] = {place.at, place.piece, slot_word(place.state, closes)};
  ++checkpoint_count_;
}

}  // namespace zaptor
