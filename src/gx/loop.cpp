#include "gx/loop.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace gx {

base::Duration frameIntervalFor(int refreshHz) {
  if (refreshHz < kMinRefreshHz || refreshHz > kMaxRefreshHz) return kDefaultFrameInterval;
  return std::chrono::nanoseconds(1'000'000'000 / refreshHz);
}

base::Duration minFrameIntervalOf(const char* value) {
  if (value == nullptr) return {};
  const std::string_view text(value);
  int ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc() || end != text.data() + text.size() || ms <= 0) return {};
  return std::chrono::milliseconds(std::min(ms, kMaxMinFrameMs));
}

void Scheduler::add(LoopWindow* window) {
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void Scheduler::remove(LoopWindow* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  lastFrame_.erase(window);
}

std::optional<base::SteadyTime> Scheduler::nextFrameAllowed(LoopWindow* window) const {
  auto last = lastFrame_.find(window);
  if (last == lastFrame_.end()) return std::nullopt;
  return last->second + window->frameInterval();
}

int Scheduler::drawDue() {
  int frames = 0;
  base::SteadyTime now = clock_.now();
  // A copy: a frame may open or close windows.
  std::vector<LoopWindow*> windows = windows_;
  for (LoopWindow* w : windows) {
    if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) continue;
    w->dispatchEvents();
    if (w->closing()) continue;
    // Drew less than a refresh ago: what is asked for waits (nextDeadline brings the loop back).
    if (auto allowed = nextFrameAllowed(w); allowed && now < *allowed) continue;
    bool requested = w->redraw().take();
    auto wake = w->wakeAt();
    bool timeCame = wake && *wake <= now;
    auto areaWake = w->areaWakeAt();
    bool areaCame = areaWake && *areaWake <= now;
    if (requested || timeCame || w->hasInput()) {
      lastFrame_[w] = now;
      w->renderFrame(now);
      ++frames;
    } else if (areaCame) {
      lastFrame_[w] = now;
      w->renderAreaFrame(now);
      ++frames;
    }
  }
  return frames;
}

std::optional<base::SteadyTime> Scheduler::nextDeadline() const {
  const base::SteadyTime now = clock_.now();
  std::optional<base::SteadyTime> next;
  for (LoopWindow* w : windows_) {
    // A window that began closing (say the window manager asked it to) is taken down after this
    // pass; waiting for another event first would leave it on screen indefinitely.
    if (w->closing()) return now;
    std::optional<base::SteadyTime> due;
    if (w->redraw().pending.load() || w->hasInput()) {
      due = now;
    } else {
      due = w->wakeAt();
      if (auto area = w->areaWakeAt(); area && (!due || *area < *due)) due = area;
    }
    if (!due) continue;
    if (auto allowed = nextFrameAllowed(w)) due = std::max(*due, *allowed);
    if (!next || *due < *next) next = due;
  }
  return next;
}

int Scheduler::runOnce(std::optional<base::SteadyTime> limit) {
  int frames = drawDue();
  auto deadline = nextDeadline();
  if (limit && (!deadline || *limit < *deadline)) deadline = limit;
  // Due again already: input is still taken in on every pass, or a window that draws on every
  // frame would never see its clicks or its close.
  if (deadline && *deadline <= clock_.now()) pump_.poll();
  else pump_.waitUntil(deadline);
  return frames;
}

int Scheduler::runUntil(base::SteadyTime deadline, int maxPasses) {
  int frames = 0;
  for (int pass = 0; pass < maxPasses && clock_.now() < deadline; ++pass) frames += runOnce(deadline);
  return frames;
}

}  // namespace gx
