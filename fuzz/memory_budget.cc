// A ceiling on what a harness run may allocate, kept by replacing operator new and delete.
#include "memory_budget.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Bytes allocated less bytes freed since the budget was set; frees of
// older blocks may take it below zero.
std::int64_t g_growth = 0;
// The limit stays at INT64_MAX while no MemoryBudget is alive, so the check in allocate never
// throws then and `g_limit - n` cannot overflow.
std::int64_t g_limit = INT64_MAX;

// The usable size can exceed what was asked for; adding and subtracting the same figure keeps
// `g_growth` balanced across each block's life.
std::int64_t usable(void* p) { return static_cast<std::int64_t>(malloc_usable_size(p)); }

void* allocate(std::size_t n, std::size_t alignment = 0) {
  // Written as `g_growth > g_limit - n`, not `g_growth + n > g_limit`, so no signed overflow; the
  // first test makes the cast of n safe. Example: limit 100, growth 90, n 16 gives 90 > 84, so it
  // throws.
  if (n > static_cast<std::size_t>(INT64_MAX) || g_growth > g_limit - static_cast<std::int64_t>(n)) {
    throw std::bad_alloc();
  }
  // Zero-byte requests still get a distinct non-null block, as operator new must return one.
  if (n == 0) n = 1;
  // aligned_alloc wants a size that is a multiple of the alignment: n 10 with alignment 16 rounds
  // to (10 + 15) / 16 * 16 = 16.
  void* p = alignment == 0 ? std::malloc(n) : std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
  if (p == nullptr) throw std::bad_alloc();
  g_growth += usable(p);
  return p;
}

// The nothrow forms turn both a budget refusal and a malloc failure into a null return.
void* allocate_or_null(std::size_t n, std::size_t alignment = 0) noexcept {
  try {
    return allocate(n, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Deleting null must not reach malloc_usable_size.
void release(void* p) noexcept {
  if (p == nullptr) return;
  g_growth -= usable(p);
  std::free(p);
}

}  // namespace

namespace zaptor_fuzz {

// Counting restarts here, so only growth after this point is charged; freeing older blocks gives
// room back.
MemoryBudget::MemoryBudget(std::size_t bytes) {
  g_growth = 0;
  g_limit = static_cast<std::int64_t>(bytes);
}

// The limit is lifted, but g_growth keeps counting until the next budget resets it.
MemoryBudget::~MemoryBudget() { g_limit = INT64_MAX; }

}  // namespace zaptor_fuzz

// The replaceable allocation functions, all through malloc so that
// AddressSanitizer still checks every block.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_or_null(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_or_null(n, static_cast<std::size_t>(a));
}
// All sized and aligned forms ignore their extra arguments: release reads the size from the block,
// and aligned_alloc blocks are freed with free.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
