#include "viewerapp/screen/video_accounting.h"

#include "viewerapp/screen/video_payload.h"

namespace viewerapp {
namespace {

int64_t nanosOf(base::SteadyTime at) { return at.time_since_epoch().count(); }

constexpr int64_t kIntervalNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kVideoRedrawInterval).count();

}  // namespace

videoAccounting::videoAccounting(base::Clock& clock, base::Scheduler& scheduler, std::function<void()> requestRedraw,
                                 std::function<void(linkRate)> reportLink)
    : clock_(clock), scheduler_(scheduler), requestRedraw_(std::move(requestRedraw)),
      reportLink_(std::move(reportLink)) {}

videoAccounting::~videoAccounting() { stop(); }

bool videoAccounting::onPayload(std::span<const uint8_t> payload) {
  const auto now = clock_.now();
  linkRate rate;
  {
    std::lock_guard lock(probeMu_);
    rate = probe_.note(payload.size(), now);
  }
  if (rate.kbps > 0 && reportLink_) reportLink_(rate);

  if (screenVisible_.load()) askForRedraw(now);
  return carriesPicture(payload);
}

void videoAccounting::askForRedraw(base::SteadyTime now) {
  // The framebuffer has taken this payload: a redraw still planned asks after this point, so it
  // draws this payload too.
  if (redrawPlanned_.load() || stopped_.load()) return;
  const int64_t nowNs = nanosOf(now);
  int64_t last = lastFrameInval_.load();
  if (last == kNever || nowNs - last >= kIntervalNs) {
    // The exchange keeps two receive tasks that overlap during a link hand-off from both asking;
    // the one that loses saw the other's request come after its own payload was taken.
    if (lastFrameInval_.compare_exchange_strong(last, nowNs) && requestRedraw_) requestRedraw_();
    return;
  }
  // Too soon: one redraw when the interval is over, whatever else comes meanwhile.
  if (redrawPlanned_.exchange(true)) return;
  std::lock_guard lock(planMu_);
  if (stopped_.load()) return;
  plannedTimer_ = scheduler_.runAfter(base::Duration(last + kIntervalNs - nowNs), [this] { plannedRedraw(); });
}

void videoAccounting::plannedRedraw() {
  // Counted as a request from now on before the plan is cleared, so a payload in between plans
  // the next redraw rather than asking at once.
  lastFrameInval_.store(nanosOf(clock_.now()));
  redrawPlanned_.store(false);
  std::lock_guard firing(firingMu_);
  if (screenVisible_.load() && !stopped_.load() && requestRedraw_) requestRedraw_();
}

bool videoAccounting::setScreenVisible(bool visible) { return screenVisible_.exchange(visible) != visible; }

void videoAccounting::resetLinkProbe() {
  std::lock_guard lock(probeMu_);
  probe_.clear();
}

void videoAccounting::stop() {
  base::TimerId planned = 0;
  {
    std::lock_guard lock(planMu_);
    stopped_.store(true);
    planned = plannedTimer_;
  }
  // Outside planMu_: cancel waits for a planned redraw that runs now.
  if (planned != 0) scheduler_.cancel(planned);
  // An older planned redraw may still be asking; later ones see stopped_.
  std::lock_guard firing(firingMu_);
}

}  // namespace viewerapp
