#include "viewerapp/screen/video_accounting.h"

#include "viewerapp/screen/video_payload.h"

namespace viewerapp {

videoAccounting::videoAccounting(base::Clock& clock, std::function<void()> requestRedraw,
                                 std::function<void(linkRate)> reportLink)
    : clock_(clock), requestRedraw_(std::move(requestRedraw)), reportLink_(std::move(reportLink)) {}

bool videoAccounting::onPayload(std::span<const uint8_t> payload) {
  const auto now = clock_.now();
  linkRate rate;
  {
    std::lock_guard lock(probeMu_);
    rate = probe_.note(payload.size(), now);
  }
  if (rate.kbps > 0 && reportLink_) reportLink_(rate);

  if (screenVisible_.load()) {
    const int64_t nowNs = now.time_since_epoch().count();
    const int64_t interval = std::chrono::duration_cast<std::chrono::nanoseconds>(kVideoRedrawInterval).count();
    int64_t last = lastFrameInval_.load();
    // The exchange keeps two receive tasks that overlap during a link hand-off from both asking.
    if ((last == kNever || nowNs - last >= interval) && lastFrameInval_.compare_exchange_strong(last, nowNs)) {
      if (requestRedraw_) requestRedraw_();
    }
  }
  return carriesPicture(payload);
}

bool videoAccounting::setScreenVisible(bool visible) { return screenVisible_.exchange(visible) != visible; }

void videoAccounting::resetLinkProbe() {
  std::lock_guard lock(probeMu_);
  probe_.clear();
}

}  // namespace viewerapp
