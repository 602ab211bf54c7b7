// The natural name order on arbitrary names, two and three at a time. The first two bytes give
// the lengths of the first and second name, the rest is the third. Properties: never crash;
// antisymmetric (a before b exactly when b after a); 0 exactly when the two names lower-case
// to the same characters; transitive over the three names, for "before" and for "equal".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "viewerapp/files/natural_order.h"
#include "viewerapp/files/unicode_text.h"

namespace {

std::u32string lowered(std::string_view name) {
  std::u32string out;
  for (size_t at = 0; at < name.size();) out.push_back(viewerapp::unicode::simpleLower(viewerapp::unicode::nextRune(name, at)));
  return out;
}

void checkPair(std::string_view a, std::string_view b) {
  const int ab = viewerapp::naturalFoldCompare(a, b);
  const int ba = viewerapp::naturalFoldCompare(b, a);
  if (ab < -1 || ab > 1 || ab != -ba) std::abort();
  if ((ab == 0) != (lowered(a) == lowered(b))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t la = std::min<size_t>(data[0], rest.size());
  const size_t lb = std::min<size_t>(data[1], rest.size() - la);
  const std::string_view names[3] = {rest.substr(0, la), rest.substr(la, lb), rest.substr(la + lb)};
  for (const auto& x : names) {
    for (const auto& y : names) checkPair(x, y);
  }
  for (const auto& x : names) {
    for (const auto& y : names) {
      for (const auto& z : names) {
        const int xy = viewerapp::naturalFoldCompare(x, y);
        const int yz = viewerapp::naturalFoldCompare(y, z);
        const int xz = viewerapp::naturalFoldCompare(x, z);
        if (xy <= 0 && yz <= 0 && xz > 0) std::abort();
        if (xy == 0 && yz == 0 && xz != 0) std::abort();
      }
    }
  }
  return 0;
}
