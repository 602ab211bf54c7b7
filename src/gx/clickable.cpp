/*
 * Turns the pointer events routed to a Clickable into hover and press state and a queue of clicks.
 * The queries and layout() go through update(), which takes in a frame's events once. layout()
 * registers the object's own address as the target, so a Clickable must stay in place between
 * frames.
 */
#include "gx/clickable.h"

namespace gx {

namespace {
// Clicks nobody reads are not kept for ever.
constexpr size_t kMaxPendingClicks = 32;
}  // namespace

void Clickable::update(Context& ctx) {
  // Without this guard a second query in the same frame would queue its clicks again. The field
  // starts at 0 and frames at 1, so the first call gets through.
  if (updatedFrame_ == ctx.frameNumber()) return;
  updatedFrame_ = ctx.frameNumber();
  for (const PointerEvent& e : ctx.pointerEvents(this)) {
    switch (e.kind) {
      case PointerKind::Enter:
        hovered_ = true;
        break;
      case PointerKind::Leave:
        hovered_ = false;
        break;
      case PointerKind::Press:
        if ((e.button & acceptButtons) != 0 && !pressed_) {
          pressed_ = true;
          pressButton_ = e.button;
        }
        break;
      case PointerKind::Release:
        // Only the button that began the press ends it; a release outside ends it without a click.
        if (pressed_ && e.button == pressButton_) {
          pressed_ = false;
          if (e.inside) {
            // Each click is compared with the one before it: releases at 0, 400 and 800 ms count
            // 1, 2 and 3, and one at 1400 ms starts again at 1.
            bool chained = lastButton_ == e.button && lastClick_ != base::SteadyTime{} &&
                           e.time - lastClick_ <= kMultiClickInterval;
            multi_ = chained ? multi_ + 1 : 1;
            lastClick_ = e.time;
            lastButton_ = e.button;
            if (clicks_.size() >= kMaxPendingClicks) clicks_.pop_front();
            clicks_.push_back({.button = e.button, .mods = e.mods, .count = multi_, .pos = e.pos, .time = e.time});
          }
        }
        break;
      case PointerKind::Cancel:
        pressed_ = false;
        break;
      default:
        break;
    }
  }
  // A disabled context hands out no events, so a Leave or Release could be missed; clearing both
  // flags keeps the control from staying hovered or held.
  if (ctx.inputDisabled()) {
    hovered_ = false;
    pressed_ = false;
  }
}

void Clickable::click(Context& ctx) {
  ++requested_;
  ctx.invalidate();
}

bool Clickable::clicked(Context& ctx) {
  update(ctx);
  if (requested_ > 0) {
    --requested_;
    return true;
  }
  // Clicks of other buttons are passed over and stay queued for nextClick().
  for (auto it = clicks_.begin(); it != clicks_.end(); ++it) {
    if (it->button == kButtonPrimary) {
      clicks_.erase(it);
      return true;
    }
  }
  return false;
}

int Clickable::clicks(Context& ctx) {
  int n = 0;
  while (clicked(ctx)) ++n;
  return n;
}

std::optional<Click> Clickable::nextClick(Context& ctx) {
  update(ctx);
  if (requested_ > 0) {
    --requested_;
    return Click{};
  }
  if (clicks_.empty()) return std::nullopt;
  Click c = clicks_.front();
  clicks_.pop_front();
  return c;
}

bool Clickable::hovered(Context& ctx) {
  update(ctx);
  return hovered_;
}

bool Clickable::pressed(Context& ctx) {
  update(ctx);
  return pressed_;
}

Dims Clickable::layout(Context& ctx, Widget content) {
  update(ctx);
  // The area goes under the content, so targets inside the content (a close button on a row)
  // lie on top of it.
  Recording recording = ctx.ops.record();
  Dims d = content(ctx);
  CallOp call = recording.stop();
  ctx.ops.hitArea(RectF::ofSize(float(d.w), float(d.h)), this, {.cursor = cursor});
  ctx.ops.call(call);
  return d;
}

}  // namespace gx
