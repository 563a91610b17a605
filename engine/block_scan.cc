/*
 * Builds the scan loops of engine/block_scan.inc twice: once as a portable copy and, on x86-64
 * with GCC or Clang, once compiled for AVX2 and POPCNT. block_scan hands out one copy's
 * find_call_line, structure_mask and either_mask together. It picks the vector set only when the
 * caller asks for it and the CPU supports both features.
 */
#include "engine/block_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/bytes.h"
#include "engine/chartype.h"
#include "engine/lexer.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZAPTOR_HAVE_AVX2_PATH 1
#endif

namespace zaptor {

namespace {

constexpr std::size_t kStep = 64;  // bytes a step: two halves of 32

// The bytes that mean something to a call's structure in code.
constexpr ByteSet kStructure = ByteSet::of([](char c) { return walk_of(c) != Walk::pass; });

constexpr bool structure_is_ascii() {
  for (int c = 128; c < 256; ++c) {
    if (walk_of(static_cast<char>(c)) != Walk::pass) return false;
  }
  return true;
}
// The check runs over bytes 128 to 255 at compile time, so a change to walk_of that gives a high
// byte a role stops the build.
static_assert(structure_is_ascii(), "the nibble tables hold ASCII bytes only");

namespace portable {
#define ZAPTOR_AVX2 0
#include "engine/block_scan.inc"
#undef ZAPTOR_AVX2
}  // namespace portable

#if ZAPTOR_HAVE_AVX2_PATH
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif
namespace avx2 {
#define ZAPTOR_AVX2 1
#include "engine/block_scan.inc"
#undef ZAPTOR_AVX2
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

constexpr BlockScan kPortable{portable::find_call_line, portable::structure_mask, portable::either_mask};

}  // namespace

const BlockScan& block_scan(bool vectors) {
#if ZAPTOR_HAVE_AVX2_PATH
  // This is static, so the CPU query runs once, at the first call, and both features must be
  // present.
  static const bool has_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  static constexpr BlockScan kAvx2{avx2::find_call_line, avx2::structure_mask, avx2::either_mask};
  // Passing false always yields the portable set, which the tests compare against the vector one.
  if (vectors && has_avx2) return kAvx2;
#else
  (void)vectors;
#endif
  return kPortable;
}

}  // namespace zaptor
