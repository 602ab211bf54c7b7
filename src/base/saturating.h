// Arithmetic on sizes and counts that may come from another machine: sums and differences that
// stop at the ends of int64_t instead of overflowing, and shares computed wide. A host may list a
// file of 9,223,372,036,854,775,807 bytes; adding two of them must give a large total, not a
// negative one (or, in a sanitizer build, an abort).
//
//   total = base::saturatingAdd(total, entry.Size);
//   const int percent = base::shareOf(done, size, 100);
#pragma once

#include <cstdint>
#include <limits>

namespace base {

inline int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

inline int64_t saturatingSub(int64_t a, int64_t b) {
  int64_t difference;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// part × scale / whole rounded toward zero, with part held to 0..whole (0 when whole <= 0): the
// product is taken in 128 bits, so no factor can overflow it. scale >= 0.
inline int64_t shareOf(int64_t part, int64_t whole, int64_t scale) {
  if (whole <= 0 || part <= 0) return 0;
  if (part > whole) part = whole;
  return static_cast<int64_t>(static_cast<__int128>(part) * scale / whole);
}

}  // namespace base
