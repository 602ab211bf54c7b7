/*
 * Answers every geometry question from the installed display source, which all calls share through
 * one guarded pointer. The rectangle queries end in displayBounds, which reads origin and size
 * through qvr_disp_bounds and turns them into edges; virtualBounds unites those results.
 */
#include "capture/capture.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace capture {

namespace {

constexpr int kMaxDisplays = 32;  // the active display list is read with this capacity

std::mutex sourceMutex;
std::shared_ptr<const platform::Displays> sourceDisplays;  // guarded by sourceMutex

// Returns a copy of the pointer, so a caller's source stays alive outside the lock even if
// setDisplaySource replaces it meanwhile.
std::shared_ptr<const platform::Displays> source() {
  std::lock_guard lock(sourceMutex);
  return sourceDisplays;
}

}  // namespace

Rect Rect::unite(const Rect& other) const {
  if (empty()) return other;
  if (other.empty()) return *this;
  return Rect{std::min(minX, other.minX), std::min(minY, other.minY), std::max(maxX, other.maxX),
              std::max(maxY, other.maxY)};
}

void setDisplaySource(std::shared_ptr<const platform::Displays> displays) {
  std::lock_guard lock(sourceMutex);
  sourceDisplays = std::move(displays);
}

int qvr_disp_count() {
  const auto displays = source();
  if (displays == nullptr) return 0;
  return std::max(0, displays->count());
}

int qvr_disp_bounds(int index, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  const auto displays = source();
  if (displays == nullptr) return 0;
  const int count = std::min(displays->count(), kMaxDisplays);
  if (count <= 0) return 0;
  if (index < 0 || index >= count) index = 0;
  platform::DisplayRect rect;
  // On an early return the outputs keep the caller's values; a display of zero size still writes
  // them.
  if (!displays->bounds(index, rect)) return 0;
  *x = rect.x;
  *y = rect.y;
  *width = rect.width;
  *height = rect.height;
  return rect.width > 0 && rect.height > 0 ? 1 : 0;
}

int DisplayCount() { return qvr_disp_count(); }

Rect Bounds(int index) { return desktopBounds(index); }

Rect desktopBounds(int index) { return index == -1 ? virtualBounds() : displayBounds(index); }

Rect virtualBounds() {
  // Indexes past the read capacity fall back to display 0, which adds nothing new to the union.
  const int count = DisplayCount();
  Rect all = displayBounds(0);
  for (int i = 1; i < count; ++i) all = all.unite(displayBounds(i));
  return all;
}

Rect displayBounds(int index) {
  int32_t x = 0, y = 0, width = 0, height = 0;
  if (qvr_disp_bounds(index, &x, &y, &width, &height) == 0) return Rect{};
  // The sum is made in 64 bits and capped: origin 2147483000 plus 1000 gives 2147483647, not a
  // negative edge.
  const auto edge = [](int32_t origin, int32_t length) {
    return static_cast<int32_t>(std::min<int64_t>(int64_t{origin} + length, INT32_MAX));
  };
  return Rect{x, y, edge(x, width), edge(y, height)};
}

}  // namespace capture
