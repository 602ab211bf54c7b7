// RedrawPacer: the session's redraw requests, at most one per interval. A request that comes
// sooner is held and made when the interval ends, so the last change is always drawn; any
// number of requests meanwhile fold into that one. A host that floods the session (chat, notes,
// state flips) then costs the window a few frames a second instead of one frame per message,
// and the window keeps getting to its own events (input, its close) between them.
//
//   RedrawPacer pacer(Scheduler::shared(), kSessionRedrawInterval, [&] { window.invalidate(); });
//   pacer.request();   // now, or at the end of the interval
//
// Thread: any. mu_ is a leaf (held to read and plan, never while redrawing); the held request
// fires on the scheduler's thread. Destroying the pacer cancels a held request (and waits for
// one that is firing), so redraw must stay valid until then.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "base/scheduler.h"

namespace viewerapp {

class RedrawPacer {
 public:
  RedrawPacer(base::Scheduler& scheduler, base::Duration interval, std::function<void()> redraw);
  ~RedrawPacer();
  RedrawPacer(const RedrawPacer&) = delete;
  RedrawPacer& operator=(const RedrawPacer&) = delete;

  void request();

 private:
  void fire();

  base::Scheduler& scheduler_;
  const base::Duration interval_;
  const std::function<void()> redraw_;
  std::mutex mu_;
  std::optional<base::SteadyTime> last_;  // guarded by mu_: when the last redraw was asked for
  std::optional<base::TimerId> held_;     // guarded by mu_: the timer of a held request
};

}  // namespace viewerapp
