// T must not allocate: it runs for nearly every label of every frame. This binary counts calls
// of the global operator new made on the testing thread while counting is switched on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "uitext/table.h"
#include "uitext/uitext.h"

namespace {
thread_local bool tCounting = false;
thread_local size_t tAllocations = 0;
}  // namespace

// Every plain form is replaced together, so each allocation and its release use one pair:
// countedAllocate hands out malloc's memory and countedRelease gives it back to free. The release
// stays out of line: inlined into a caller, the compiler would see a pointer from operator new
// reach free directly and could not know that this operator new is malloc.
namespace {
void* countedAllocate(std::size_t size) noexcept {
  if (tCounting) ++tAllocations;
  return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void countedRelease(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = countedAllocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = countedAllocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate(size); }
void operator delete(void* p) noexcept { countedRelease(p); }
void operator delete[](void* p) noexcept { countedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { countedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { countedRelease(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedRelease(p); }

namespace {

TEST(NoAllocationTest, LookupsInEveryLanguageAllocateNothing) {
  const std::string missing = "a text that is not a key";
  size_t lookups = 0;
  for (const std::string code : {"en", "da", "es", "mk", "sv", "xx"}) {
    uitext::Set(code);  // builds the tables on first use; not counted
    tCounting = true;
    tAllocations = 0;
    for (auto rows : {uitext::detail::generalRows(), uitext::detail::sessionRows()}) {
      for (const auto& row : rows) {
        lookups += uitext::T(row.key).size() > 0 ? 1 : 0;
      }
    }
    lookups += uitext::T(missing).size() > 0 ? 1 : 0;
    lookups += uitext::T("").empty() ? 1 : 0;
    lookups += uitext::T("Screen").empty() ? 0 : 1;
    tCounting = false;
    EXPECT_EQ(tAllocations, 0u) << code;
  }
  EXPECT_EQ(lookups, 6u * (uitext::detail::generalRows().size() + uitext::detail::sessionRows().size() + 3));
  uitext::Set("en");
}

TEST(NoAllocationTest, TheCounterSeesAnAllocation) {
  // Shows that the counting replacement is the one in use, so the test above can fail.
  tCounting = true;
  tAllocations = 0;
  auto* probe = new std::string(64, 'x');
  tCounting = false;
  delete probe;
  EXPECT_GE(tAllocations, 1u);
}

}  // namespace
