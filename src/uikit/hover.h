// HoverFade: a clickable's hover level that rises to 1 over 90 ms while the pointer is over it and
// falls to 0 over 160 ms after it leaves; HoverWash: the fill colour tinted by that level.
//
//   float t = uikit::HoverFade(click, ctx);
//   gx::Color fill = uikit::HoverWash(base, ink, t);
//
// The levels live in a hover table keyed by the clickable's address, shared by every window.
// An entry is pruned only when an insertion takes the table past 64 entries, and then only if it
// was not seen for more than 60 s.
//
// Thread: any window's UI thread; the table is guarded by its own mutex, which is released before
// the redraw request.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <unordered_map>

#include "base/clock.h"
#include "gx/clickable.h"

namespace uikit {

inline constexpr auto kHoverRise = std::chrono::milliseconds(90);
inline constexpr auto kHoverFall = std::chrono::milliseconds(160);
// A longer pause between two frames (a hidden window, a stall) counts as one ordinary frame.
inline constexpr auto kHoverMaxStep = std::chrono::milliseconds(250);
inline constexpr auto kHoverPauseStep = std::chrono::milliseconds(16);
inline constexpr size_t kHoverPruneAbove = 64;
inline constexpr auto kHoverUnseen = std::chrono::seconds(60);

class HoverTable {
 public:
  static HoverTable& global();

  // Advances the level of `id` to frame time `now` and returns it with its target.
  struct Level {
    float t = 0;
    float target = 0;
  };
  Level step(const void* id, bool hovered, base::SteadyTime now);

  size_t size() const;
  bool contains(const void* id) const;

 private:
  struct State {
    float t = 0;
    base::SteadyTime lastSeen{};
    base::SteadyTime lastStep{};
  };
  mutable std::mutex mu_;
  std::unordered_map<const void*, State> states_;  // guarded by mu_
};

// The hover level (0 to 1) of `click` at this frame; asks for another frame while it moves (only
// when the context takes input).
float HoverFade(gx::Clickable& click, gx::Context& ctx, HoverTable& table = HoverTable::global());

// Level 0 or less: the fill. A transparent fill: the ink at alpha 26 × t. Otherwise the fill moved
// 10 % × t of the way towards black (fills with luma above 140) or white (the others).
gx::Color HoverWash(gx::Color fill, gx::Color ink, float t);

}  // namespace uikit
