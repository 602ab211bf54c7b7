// Incoming video: the framebuffer, the wait for a first picture, the live rate and the redraw
// pacing; and the kViewing notice that tells the host whether the picture is on screen.
#include "base/format.h"
#include "uitext/uitext.h"
#include "viewerapp/screen/video_payload.h"
#include "viewerapp/session/app.h"
#include "wire/message_kinds.h"

namespace viewerapp {
namespace {

int64_t nanosOf(base::SteadyTime at) {
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  return ns == 0 ? 1 : ns;  // 0 means "not waiting"
}

}  // namespace

void App::onFrame(std::span<const uint8_t> payload) {
  if (!picture_.videoAccepted.load()) return;
  picture_.scr.onFrame(payload);
  if (carriesPicture(payload) && picture_.screenWaitAt.load() != 0) {
    picture_.screenWaitAt.store(0);
    picture_.screenWaitSaid.store(false);
  }
  livestats::Report report;
  {
    std::lock_guard lock(picture_.statsMu);
    report = picture_.live.Note(static_cast<int64_t>(payload.size()), clock_.now());
  }
  if (report.reported) {
    picture_.liveKbps.store(report.kbps);
    picture_.liveFps.store(report.fps);
  }
  // The link measurement (kLink on a task) and at most one redraw per 15 ms while visible.
  picture_.video.onPayload(payload);
}

std::string App::screenWaitText() {
  const int64_t now = nanosOf(clock_.now());
  int64_t began = picture_.screenWaitAt.load();
  if (began == 0) {
    // Two frames racing here both start the wait at about the same instant; either one wins.
    if (picture_.screenWaitAt.compare_exchange_strong(began, now)) return std::string(uitext::T(kWaitingForScreen));
  }
  const auto waited = std::chrono::nanoseconds(now - began);
  if (waited < kPictureWait) return std::string(uitext::T(kWaitingForScreen));
  if (!picture_.screenWaitSaid.exchange(true)) {
    quietf("screen: no picture %s after this session went live",
           base::formatDuration(std::chrono::round<std::chrono::seconds>(waited)));
  }
  if (files_->transferHoldsLink()) return std::string(uitext::T(kNoPictureTransfer));
  return std::string(uitext::T(kNoPicture));
}

void App::setScreenVisible(bool visible) {
  if (!picture_.video.setScreenVisible(visible)) return;
  auto link = currentLink();
  if (!link) return;
  wire::Msg viewing;
  viewing.Kind = wire::kind::kViewing;
  viewing.Value = visible ? 1 : 0;
  (void)link->sendCtrl(viewing);
}

}  // namespace viewerapp
