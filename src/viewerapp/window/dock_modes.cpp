/*
 * Converts a dock mode between its stored enum, its one-byte form and its label, and derives the
 * menu's form and width. The default branch of each switch returns auto, so an unknown byte never
 * fails.
 */
#include "viewerapp/window/dock_modes.h"

namespace viewerapp {

std::string_view dockModeLabel(dockMode mode) {
  switch (mode) {
    case kDockBar: return "Menu · Top";
    case kDockSide: return "Menu · Side";
    default: return "Menu · Auto";
  }
}

dockMode nextDockMode(dockMode mode) {
  switch (mode) {
    case kDockAuto: return kDockBar;
    case kDockBar: return kDockSide;
    default: return kDockAuto;
  }
}

dockMode toDockMode(DockMode mode) {
  switch (mode) {
    case DockMode::Bar: return kDockBar;
    case DockMode::Side: return kDockSide;
    default: return kDockAuto;
  }
}

DockMode fromDockMode(dockMode mode) {
  switch (mode) {
    case kDockBar: return DockMode::Bar;
    case kDockSide: return DockMode::Side;
    default: return DockMode::Auto;
  }
}

std::array<dockMode, kTabCount> toDockModes(const std::array<DockMode, 5>& modes) {
  std::array<dockMode, kTabCount> out{};
  // The bound comes from kTabCount, which must not exceed the five entries of `modes`.
  for (size_t i = 0; i < out.size(); ++i) out[i] = toDockMode(modes[i]);
  return out;
}

int sectionIndex(int tab) { return tab >= 0 && tab < kTabCount ? tab : kTabScreen; }

bool controlsVertical(dockMode mode, bool portrait) {
  if (mode == kDockBar) return false;
  // An explicit side mode stays vertical even in portrait; auto does so just in a landscape
  // window.
  if (mode != kDockSide && portrait) return false;
  return true;
}

int dockWidth(const gx::Context& ctx) {
  // At one pixel per dp, a maximum width of 479 gives 184 and 480 gives 240.
  return ctx.cs.max.x < ctx.dp(kNarrowRailBelowDp) ? ctx.dp(184) : ctx.dp(240);
}

int sectionDockWidth(const gx::Context& ctx) {
  return ctx.cs.max.x < ctx.dp(kNarrowRailBelowDp) ? ctx.dp(260) : ctx.dp(340);
}

}  // namespace viewerapp
