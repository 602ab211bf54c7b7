#include "gx/loop.h"

#include <algorithm>

namespace gx {

void Scheduler::add(LoopWindow* window) {
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void Scheduler::remove(LoopWindow* window) { windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end()); }

int Scheduler::drawDue() {
  int frames = 0;
  base::SteadyTime now = clock_.now();
  // A copy: a frame may open or close windows.
  std::vector<LoopWindow*> windows = windows_;
  for (LoopWindow* w : windows) {
    if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) continue;
    w->dispatchEvents();
    if (w->closing()) continue;
    bool requested = w->redraw().take();
    auto wake = w->wakeAt();
    bool timeCame = wake && *wake <= now;
    if (requested || timeCame || w->hasInput()) {
      w->renderFrame(now);
      ++frames;
    }
  }
  return frames;
}

std::optional<base::SteadyTime> Scheduler::nextDeadline() const {
  std::optional<base::SteadyTime> next;
  for (LoopWindow* w : windows_) {
    // A window that began closing (say the window manager asked it to) is taken down after this
    // pass; waiting for another event first would leave it on screen indefinitely.
    if (w->closing() || w->redraw().pending.load() || w->hasInput()) return clock_.now();
    auto wake = w->wakeAt();
    if (wake && (!next || *wake < *next)) next = wake;
  }
  return next;
}

int Scheduler::runOnce(std::optional<base::SteadyTime> limit) {
  int frames = drawDue();
  auto deadline = nextDeadline();
  if (limit && (!deadline || *limit < *deadline)) deadline = limit;
  if (deadline && *deadline <= clock_.now()) return frames;  // due again already
  pump_.waitUntil(deadline);
  return frames;
}

int Scheduler::runUntil(base::SteadyTime deadline, int maxPasses) {
  int frames = 0;
  for (int pass = 0; pass < maxPasses && clock_.now() < deadline; ++pass) frames += runOnce(deadline);
  return frames;
}

}  // namespace gx
