// A set of bytes that vector code can look bytes up in.
#pragma once

#include <array>
#include <cstdint>

namespace zaptor {

// A set of ASCII bytes (or of every byte), as a table and as the two
// nibble tables that the vector code looks a byte up in: a byte is in the
// set when its low nibble's entry and its high nibble's entry share a bit.
struct ByteSet {
  std::array<bool, 256> has{};
  std::array<std::uint8_t, 16> low{}, high{};
  template <typename Pred>
  static constexpr ByteSet of(Pred in_set) {
    ByteSet set;
    for (int c = 0; c < 128; ++c) {
      if (!in_set(static_cast<char>(c))) continue;
      set.has[static_cast<std::size_t>(c)] = true;
      set.low[static_cast<std::size_t>(c & 15)] |= static_cast<std::uint8_t>(1U << (c >> 4));
    }
    for (int h = 0; h < 8; ++h) set.high[static_cast<std::size_t>(h)] = static_cast<std::uint8_t>(1U << h);
    return set;
  }
  // Every byte, also those above 0x7F.
  static constexpr ByteSet every() {
    ByteSet set;
    set.has.fill(true);
    set.low.fill(0xFF);
    set.high.fill(0xFF);
    return set;
  }
};

}  // namespace zaptor
