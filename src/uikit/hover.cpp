/*
 * Keeps a fade level per widget address and turns it into a tinted fill. Each frame HoverFade
 * reads the pointer state, has the table move the level under its lock, then requests another
 * frame until the target is reached. HoverWash is pure arithmetic on the level it is given.
 */
#include "uikit/hover.h"

#include <algorithm>

namespace uikit {

HoverTable& HoverTable::global() {
  static HoverTable table;
  return table;
}

HoverTable::Level HoverTable::step(const void* id, bool hovered, base::SteadyTime now) {
  std::lock_guard lock(mu_);
  auto [it, inserted] = states_.try_emplace(id);
  if (inserted) {
    // Starts the entry's clock at this frame, so its first step has zero elapsed time and leaves
    // the level at 0.
    it->second.lastStep = now;
    if (states_.size() > kHoverPruneAbove) {
      std::erase_if(states_, [&](const auto& entry) {
        // The new entry's lastSeen is still unset here, so the id test keeps it from being pruned.
        return entry.first != id && now - entry.second.lastSeen > kHoverUnseen;
      });
      it = states_.find(id);
    }
  }
  State& s = it->second;
  s.lastSeen = now;
  const float target = hovered ? 1.0f : 0.0f;
  const base::Duration duration = hovered ? base::Duration(kHoverRise) : base::Duration(kHoverFall);
  base::Duration elapsed = now - s.lastStep;
  if (elapsed < base::Duration::zero() || elapsed > kHoverMaxStep) elapsed = kHoverPauseStep;
  s.lastStep = now;
  const float delta = float(std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(duration));
  // The clamp lands exactly on target, so HoverFade can compare with != and stop; a 16 ms rise
  // adds 16/90, about 0.18.
  s.t = s.t < target ? std::min(target, s.t + delta) : std::max(target, s.t - delta);
  return {s.t, target};
}

size_t HoverTable::size() const {
  std::lock_guard lock(mu_);
  return states_.size();
}

bool HoverTable::contains(const void* id) const {
  std::lock_guard lock(mu_);
  return states_.contains(id);
}

float HoverFade(gx::Clickable& click, gx::Context& ctx, HoverTable& table) {
  const bool hovered = click.hovered(ctx);
  HoverTable::Level level = table.step(&click, hovered, ctx.now);
  if (level.t != level.target && !ctx.inputDisabled()) ctx.invalidate();
  return level.t;
}

gx::Color HoverWash(gx::Color fill, gx::Color ink, float t) {
  if (t <= 0) return fill;
  t = std::min(t, 1.0f);
  if (fill.a == 0) return {ink.r, ink.g, ink.b, uint8_t(26.0f * t)};
  const float luma = 0.299f * float(fill.r) + 0.587f * float(fill.g) + 0.114f * float(fill.b);
  // At t 1 a grey of 40 goes towards white: 40 × 0.9 + 25.5, cut to 61.
  const float target = luma > 140 ? 0.0f : 255.0f;
  const float k = 0.1f * t;
  auto mix = [&](uint8_t c) { return uint8_t(float(c) * (1 - k) + target * k); };
  return {mix(fill.r), mix(fill.g), mix(fill.b), fill.a};
}

}  // namespace uikit
