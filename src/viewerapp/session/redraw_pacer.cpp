#include "viewerapp/session/redraw_pacer.h"

namespace viewerapp {

RedrawPacer::RedrawPacer(base::Scheduler& scheduler, base::Duration interval, std::function<void()> redraw)
    : scheduler_(scheduler), interval_(interval), redraw_(std::move(redraw)) {}

RedrawPacer::~RedrawPacer() {
  std::optional<base::TimerId> held;
  {
    std::lock_guard lock(mu_);
    held = held_;
  }
  if (held) scheduler_.cancel(*held);
}

void RedrawPacer::request() {
  {
    std::lock_guard lock(mu_);
    if (held_) return;  // the held request covers this one
    const base::SteadyTime now = scheduler_.clock().now();
    if (last_ && now - *last_ < interval_) {
      held_ = scheduler_.runAt(*last_ + interval_, [this] { fire(); });
      return;
    }
    last_ = now;
  }
  redraw_();
}

void RedrawPacer::fire() {
  // held_ stays set while the redraw runs, so a pacer destroyed meanwhile cancels this very
  // timer, which waits for the callback to return. Requests made meanwhile are covered by it.
  {
    std::lock_guard lock(mu_);
    last_ = scheduler_.clock().now();
  }
  redraw_();
  std::lock_guard lock(mu_);
  held_.reset();
}

}  // namespace viewerapp
