// Input for real windows in tests: raw pointer events queued into a window's core exactly where
// the platform's callbacks would put them, and a bounded wait that keeps the toolkit's loop going.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "gx/window.h"
#include "support/gx_ops.h"

namespace viewerapp::desk_real {

inline void queue(gx::Window& w, gx::RawEvent e) {
  e.time = std::chrono::steady_clock::now();
  w.core().queue(e);
  w.invalidate();
}
inline void moveTo(gx::Window& w, gx::PointF p) { queue(w, {.kind = gx::RawEvent::PointerMove, .pos = p}); }
inline void button(gx::Window& w, gx::PointF p, bool down) {
  queue(w, {.kind = gx::RawEvent::PointerButton, .pos = p, .button = gx::kButtonPrimary, .down = down});
}

// Runs the toolkit's loop until pred() holds or `limit` passed; returns pred().
inline bool pumpUntil(gx::App& app, const std::function<bool()>& pred,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  }
  return true;
}

inline std::optional<gx::RectF> areaOf(gx::Window& w, gx::Tag tag) {
  for (const gx::HitArea& a : w.core().lastAreas()) {
    if (a.tag == tag) return a.rect;
  }
  return std::nullopt;
}

// Where the last frame drew this text (its line's top-left).
inline std::optional<gx::PointF> textAt(gx::Window& w, const std::string& text) {
  for (const auto& d : testsupport::flatten(w.core().ops())) {
    if (d.kind == gx::detail::OpKind::Text && d.text == text) return d.rect.min;
  }
  return std::nullopt;
}

inline gx::PointF middle(const gx::RectF& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }

}  // namespace viewerapp::desk_real
