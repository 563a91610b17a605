// The block scans built for every machine, and the one this machine runs, chosen once.
#include "engine/search/block_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/syntax/syntax.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Set only for x86-64 builds under GCC or Clang; everywhere else only the portable loops are
// compiled.
#define ZAPTOR_HAVE_VECTOR_PATHS 1
#endif

namespace zaptor {

namespace {

// One step matches the 64 bits of each mask, one bit for each byte.
constexpr std::size_t kStep = 64;  // bytes a step: two halves of 32

// The bytes that mean something to a call's structure in code, read in
// zaptor's syntax and in C's.
constexpr ByteSet structure_of(const WalkTable& walk) {
  // A byte counts as structure when its walk-table entry is anything but pass. This is worked out
  // at compile time, once for each syntax.
  return ByteSet::of([&](char c) { return walk_of(c, walk) != Walk::pass; });
}
constexpr ByteSet kZaptorStructure = structure_of(kZaptorWalk);
constexpr ByteSet kCStructure = structure_of(kCWalk);

constexpr bool structure_is_ascii(const WalkTable& walk) {
  // Only bytes 128 to 255 are checked: the static_assert below stops the build if either walk
  // table gives any of them a walk.
  for (int c = 128; c < 256; ++c) {
    if (walk_of(static_cast<char>(c), walk) != Walk::pass) return false;
  }
  return true;
}
static_assert(structure_is_ascii(kZaptorWalk) && structure_is_ascii(kCWalk),
              "the nibble tables hold ASCII bytes only");

// OpenFilter takes every byte up to " " for white space before a "(": all
// of it, and some bytes more.
constexpr bool spaces_are_low() {
  // Every byte that is_space accepts must be at most ' ' (0x20).
  for (int c = 0; c < 256; ++c) {
    if (is_space(static_cast<char>(c)) && c > ' ') return false;
  }
  return true;
}
static_assert(spaces_are_low(), "OpenFilter passes white space");

namespace portable {
// The same .inc is compiled three times into separate namespaces. These macros pick the
// instruction set for each copy and are undefined afterwards, so the next inclusion sets them
// afresh.
#define ZAPTOR_AVX2 0
#define ZAPTOR_AVX512 0
#include "engine/search/block_scan.inc"
#undef ZAPTOR_AVX512
#undef ZAPTOR_AVX2
}  // namespace portable

#if ZAPTOR_HAVE_VECTOR_PATHS
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif
namespace avx2 {
#define ZAPTOR_AVX2 1
#define ZAPTOR_AVX512 0
#include "engine/search/block_scan.inc"
#undef ZAPTOR_AVX512
#undef ZAPTOR_AVX2
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx2,popcnt"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx2,popcnt")
#endif
namespace avx512 {
#define ZAPTOR_AVX2 0
#define ZAPTOR_AVX512 1
#include "engine/search/block_scan.inc"
#undef ZAPTOR_AVX512
#undef ZAPTOR_AVX2
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// The order of the masks must follow Syntax's values, since structure_mask indexes the array by
// them: zaptor first, then C.
constexpr BlockScan kPortable{portable::find_call_line,
                              {portable::structure_mask<kZaptorStructure>, portable::structure_mask<kCStructure>},
                              portable::either_mask};

}  // namespace

std::vector<const BlockScan*> block_scans() {
  std::vector<const BlockScan*> scans{&kPortable};
#if ZAPTOR_HAVE_VECTOR_PATHS
  static constexpr BlockScan kAvx2{avx2::find_call_line,
                                   {avx2::structure_mask<kZaptorStructure>, avx2::structure_mask<kCStructure>},
                                   avx2::either_mask};
  static constexpr BlockScan kAvx512{avx512::find_call_line,
                                     {avx512::structure_mask<kZaptorStructure>, avx512::structure_mask<kCStructure>},
                                     avx512::either_mask};
  // AVX-512 is tried only after AVX2 is found, so the list grows portable, AVX2, AVX-512, and its
  // back is the fastest kind.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) {
    scans.push_back(&kAvx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) scans.push_back(&kAvx512);
  }
#endif
  return scans;
}

const BlockScan& block_scan(bool vectors) {
  // The static local is set on the first call, and that initialisation is thread-safe. When
  // `vectors` is false the portable loops are returned whatever the machine has.
  static const BlockScan* const best = block_scans().back();
  return vectors ? *best : kPortable;
}

}  // namespace zaptor
