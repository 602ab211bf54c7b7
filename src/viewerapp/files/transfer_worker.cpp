// The worker of one link: it runs the queued row of the highest priority (the oldest among
// equals), one at a time and without a pause between rows, and sleeps while nothing is queued.
// Every wait it makes ends as soon as its link is no longer the session's: the session tells the
// queue whenever its link changes or ends (linksChanged), so a link that ends or is replaced lets
// go of its row, which the next link's worker picks up. An idle worker sleeps until one of those,
// or a wake-up for a new row, arrives: it has no timer of its own.
#include "base/format.h"
#include "viewerapp/files/transfer_queue.h"

namespace viewerapp {

void transferQueue::wake() {
  {
    std::lock_guard lock(mu_);
    xferWake_ = true;
  }
  changed_.notify_all();
}

void transferQueue::linksChanged() {
  {
    std::lock_guard lock(mu_);
    ++linkEpoch_;
  }
  changed_.notify_all();
}

xferRow transferQueue::pickNext() {
  std::lock_guard lock(mu_);
  xferRow best;
  for (const xferRow& row : rows_) {
    // A row another worker is still inside (its link just went) waits until that one lets go.
    if (row->state != xferState::Queued || row->running) continue;
    if (!best || row->prio > best->prio) best = row;
  }
  if (best) {
    best->running = true;
    active_ = best;
  }
  return best;
}

void transferQueue::worker(const std::shared_ptr<client>& link) {
  linksChanged();  // a worker of an earlier link lets go of its row now, not at its next look
  for (;;) {
    if (!hooks_.isCurrent(link)) return;
    if (xferRow row = pickNext()) {
      if (row->dir == xferDir::Download) {
        runDownload(link, row);
      } else {
        runUpload(link, row);
      }
      bool interrupted;
      {
        std::lock_guard lock(mu_);
        row->running = false;
        if (active_ == row && row->state != xferState::Active) active_.reset();
        interrupted = row->state == xferState::Queued && row->resumable;
        // The worker of a newer link may have passed over the row while this one was inside it:
        // it takes the row now rather than at its next idle look.
        if (row->state == xferState::Queued) xferWake_ = true;
      }
      changed_.notify_all();
      if (!interrupted) continue;
      // The run could not go on over this link although it is still current (a send failed, the
      // session is not live): give the link the idle time to end or recover rather than trying
      // the row again at once, over and over.
      std::unique_lock lock(mu_);
      if (waitOrLinkGone(lock, link, [] { return false; }, clock_.now() + timings_.workerIdle) == waitEnd::LinkGone)
        return;
      continue;
    }
    std::unique_lock lock(mu_);
    const waitEnd end = waitOrLinkGone(lock, link, [this] { return xferWake_; });
    xferWake_ = false;
    if (end == waitEnd::LinkGone) return;
  }
}

transferQueue::waitEnd transferQueue::waitOrLinkGone(std::unique_lock<std::mutex>& lock,
                                                     const std::shared_ptr<client>& link,
                                                     const std::function<bool()>& ready, base::SteadyTime until) {
  // The link is looked at first (it may have gone already) and then whenever the session's links
  // change; in between the wait sleeps until `ready`, `until` or such a change.
  std::optional<uint64_t> looked;
  for (;;) {
    if (ready()) return waitEnd::Ready;
    if (looked != linkEpoch_) {
      looked = linkEpoch_;
      lock.unlock();  // the session's lock is never taken under ours
      const bool current = hooks_.isCurrent(link);
      lock.lock();
      if (ready()) return waitEnd::Ready;
      if (!current) return waitEnd::LinkGone;
      continue;  // the links may have changed again meanwhile
    }
    if (clock_.now() >= until) return waitEnd::TimeUp;
    const uint64_t seen = linkEpoch_;
    const auto woken = [&] { return ready() || linkEpoch_ != seen; };
    if (until == base::SteadyTime::max()) {
      changed_.wait(lock, woken);  // no time limit: only a change ends it, on any clock
    } else {
      clock_.waitUntil(lock, changed_, until, {}, woken);
    }
  }
}

void transferQueue::after(base::Duration delay, std::function<void()> work) {
  scheduler_.runAfter(delay, [owner = hooks_.owner(), work = std::move(work)] {
    if (auto pinned = owner.lock()) work();
  });
}

std::shared_ptr<bool> transferQueue::armPause(base::Duration delay) {
  auto due = std::make_shared<bool>(false);  // (mu_)
  after(delay, [this, due] {
    {
      std::lock_guard lock(mu_);
      *due = true;
    }
    changed_.notify_all();
  });
  return due;
}

bool transferQueue::waitPause(const std::shared_ptr<client>& link, const std::shared_ptr<bool>& due) {
  std::unique_lock lock(mu_);
  return waitOrLinkGone(lock, link, [&] { return *due; }) == waitEnd::Ready;
}

bool transferQueue::pauseFor(const std::shared_ptr<client>& link, base::Duration delay) {
  return waitPause(link, armPause(delay));
}

transferQueue::gate transferQueue::waitSessionAccepted(const std::shared_ptr<client>& link, base::Duration limit) {
  const base::SteadyTime deadline = clock_.now() + limit;
  for (;;) {
    switch (hooks_.sessionPhase(link)) {
      case transferHooks::phase::Gone: return gate::Gone;
      case transferHooks::phase::Accepted: return gate::Accepted;
      case transferHooks::phase::Waiting: break;
    }
    const base::SteadyTime now = clock_.now();
    if (now >= deadline) return gate::NotAccepted;
    if (!pauseFor(link, std::min<base::Duration>(timings_.acceptPoll, deadline - now))) return gate::Gone;
  }
}

}  // namespace viewerapp
