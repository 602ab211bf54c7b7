#include "uikit/reveal.h"

#include <algorithm>
#include <cmath>

#include "gx/layout.h"

namespace uikit {

RevealTable& RevealTable::global() {
  static RevealTable* table = new RevealTable;  // never destroyed: tags in statics may outlive it
  return *table;
}

RevealTag::~RevealTag() { RevealTable::global().forget(this); }

void RevealTable::forget(const RevealTag* tag) {
  std::lock_guard lock(mu_);
  states_.erase(tag);
}

RevealState& RevealTable::get(const RevealTag* tag, base::SteadyTime now) {
  auto [it, inserted] = states_.try_emplace(tag);
  if (!inserted) return it->second;
  it->second.lastStep = now;
  if (states_.size() > kRevealPruneAbove) {
    // The asking tag counts as seen now, so it is never pruned here.
    std::erase_if(states_, [&](const auto& entry) {
      return entry.first != tag && now - entry.second.lastSeen > kRevealUnseen;
    });
    it = states_.find(tag);
  }
  return it->second;
}

void RevealTable::open(const RevealTag* tag, base::SteadyTime now) {
  std::lock_guard lock(mu_);
  get(tag, now).open = true;
}

RevealTable::Step RevealTable::step(const RevealTag* tag, std::span<const gx::PointerEvent> events,
                                    base::SteadyTime now) {
  std::lock_guard lock(mu_);
  RevealState& s = get(tag, now);
  s.lastSeen = now;
  for (const gx::PointerEvent& e : events) {
    if (e.kind == gx::PointerKind::Enter) {
      s.hovering = true;
      s.enteredAt = now;
    } else if (e.kind == gx::PointerKind::Leave) {
      // A leave always closes, also a tooltip opened on request.
      s.hovering = false;
      s.open = false;
      s.leftAt = now;
    }
  }
  bool waiting = s.hovering && !s.open;
  if (waiting && now - s.enteredAt >= kRevealDelay) {
    s.open = true;
    waiting = false;
  }

  float target = 0;
  base::Duration duration = kRevealFall;
  bool lingering = false;
  if (s.open) {
    target = 1;
    duration = kRevealRise;
  } else if (s.t > 0 && now - s.leftAt < kRevealLinger) {
    // A partly shown tooltip keeps rising while it lingers.
    lingering = true;
    target = 1;
    duration = kRevealRise;
  }

  base::Duration elapsed = now - s.lastStep;
  if (elapsed < base::Duration::zero() || elapsed > kRevealMaxStep) elapsed = kRevealPauseStep;
  s.lastStep = now;
  const float delta = float(std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(duration));
  s.t = s.t < target ? std::min(target, s.t + delta) : std::max(target, s.t - delta);

  Step out{.t = s.t, .target = target};
  if (s.t == target) {
    if (lingering) {
      out.wakeAt = s.leftAt + kRevealLinger;
    } else if (waiting) {
      out.wakeAt = s.enteredAt + kRevealDelay;
    }
  }
  return out;
}

size_t RevealTable::size() const {
  std::lock_guard lock(mu_);
  return states_.size();
}

bool RevealTable::contains(const RevealTag* tag) const {
  std::lock_guard lock(mu_);
  return states_.contains(tag);
}

RevealState RevealTable::state(const RevealTag* tag) const {
  std::lock_guard lock(mu_);
  auto it = states_.find(tag);
  return it == states_.end() ? RevealState{} : it->second;
}

void RevealOpen(const RevealTag* tag, gx::Context& ctx, RevealTable& table) { table.open(tag, ctx.now); }

float RevealFade(const RevealTag* tag, gx::Context& ctx, RevealTable& table) {
  const RevealTable::Step step = table.step(tag, ctx.pointerEvents(tag), ctx.now);
  // The table's lock is released: ask for frames now.
  if (step.t != step.target) {
    ctx.invalidate();
  } else if (step.wakeAt) {
    ctx.invalidateAt(*step.wakeAt);
  }
  return step.t;
}

gx::Dims Reveal(gx::Context& ctx, const RevealTag* tag, gx::Widget anchor, const Card& card, gx::Widget content,
                RevealTable& table) {
  const float t = RevealFade(tag, ctx, table);
  const gx::Dims anchorDims = anchor(ctx);
  const float aw = float(anchorDims.w), ah = float(anchorDims.h);
  // Over the anchor, letting every event through: the anchor stays clickable.
  ctx.ops.hitArea(gx::RectF::ofSize(aw, ah), tag, {.passThrough = true});
  if (t <= 0) return anchorDims;

  gx::Context cardCtx = ctx.withConstraints(gx::Constraints::loose({ctx.dp(kRevealMaxCardDp), ctx.dp(kRevealMaxCardDp)}));
  gx::Recording body = ctx.ops.record();
  gx::Measured laid = gx::measure(cardCtx, [&](gx::Context& c) { return card.Layout(c, content); });
  const float cw = float(laid.dims.w), ch = float(laid.dims.h);
  // The card's own area under its content: a click on the card's padding reaches nothing drawn
  // below the card.
  ctx.ops.hitArea(gx::RectF::ofSize(cw, ch), nullptr);
  ctx.ops.call(laid.call);
  // The card reports to the same tag: the pointer on the card counts as hovering.
  ctx.ops.hitArea(gx::RectF::ofSize(cw, ch), tag, {.passThrough = true});
  const gx::CallOp cardCall = body.stop();

  const int gap = ctx.dp(kRevealGapDp);
  const int x = std::min((anchorDims.w - laid.dims.w) / 2, ctx.cs.max.x - laid.dims.w);
  const int y = int(std::floor(float(gap) * (1 - t))) - laid.dims.h - gap;
  gx::Recording placed = ctx.ops.record();
  {
    auto at = ctx.ops.pushOffset({float(x), float(y)});
    if (t < 1) {
      auto fade = ctx.ops.pushOpacity(t);
      ctx.ops.call(cardCall);
    } else {
      ctx.ops.call(cardCall);
    }
  }
  ctx.ops.defer(placed.stop());
  return anchorDims;
}

}  // namespace uikit
