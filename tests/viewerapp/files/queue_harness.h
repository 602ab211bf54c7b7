// A transfer queue on its own, without a session: its hooks record what it asks of the session
// (redraws, log lines, saves), its one link is an in-memory pipe the test plays the host on,
// and its clock is a manual one the test moves (or that moves a step at each look at the link,
// so a run's pieces are spread over time exactly).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/scheduler.h"
#include "viewerapp/files/fsx.h"
#include "viewerapp/files/transfer_queue.h"
#include "viewerapp/session/link_fixture.h"

namespace viewerapp::testing_support {

class queueHarness {
 public:
  explicit queueHarness(fileTimings timings = {})
      : scheduler_(std::make_unique<base::Scheduler>(clock)),
        fsx_(fsxHooksFor(), clock, timings, gate_),
        queue(hooksFor(), fsx_, clock, *scheduler_, timings) {}

  ~queueHarness() {
    linkUp = false;
    queue.closeDownloadFile();  // waiting workers look at their link now
    // A remote call (a run's or the size check's of an upload left unconfirmed) looks at its
    // link on the clock: the clock moves on until each has seen the link go.
    auto moveOnUntil = [this](const std::function<bool()>& over) {
      for (int i = 0; i < 2000 && !over(); ++i) {
        clock.advance(kFsxLinkCheck);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return over();
    };
    EXPECT_TRUE(moveOnUntil([this] { return !worker_.joinable() || workerOver_.load(); })) << "the worker is still running";
    if (worker_.joinable()) worker_.join();
    scheduler_.reset();  // no timer runs any more
    // A task a timer started holds the owner while it runs, as it holds the session; then the
    // queue may go.
    std::weak_ptr<int> held = owner_;
    owner_.reset();
    EXPECT_TRUE(moveOnUntil([&] { return held.expired(); })) << "a task of the queue is still running";
  }

  void startWorker() {
    worker_ = std::thread([this] {
      queue.worker(pipe.link);
      workerOver_ = true;
    });
  }

  std::vector<std::string> logs() const {
    std::lock_guard lock(mutex_);
    return logs_;
  }
  std::vector<std::string> quiet() const {
    std::lock_guard lock(mutex_);
    return quiet_;
  }

  base::ManualClock clock;
  KeyedPipe pipe;
  std::atomic<bool> linkUp{true};
  std::atomic<int> redraws{0};
  // Each look at the link moves the clock on by this much (zero: the clock stands still).
  std::atomic<int64_t> stepPerLookNanos{0};
  // How often the queue asked whether its link is still the session's.
  std::atomic<int> linkLooks{0};
  bool workerEnded() const { return workerOver_.load(); }

 private:
  fsxHooks fsxHooksFor() {
    fsxHooks hooks;
    hooks.session = [this] { return fsxHooks::linkState{linkUp ? pipe.link : nullptr, linkUp.load()}; };
    hooks.isCurrent = [this](const std::shared_ptr<client>& link) { return linkUp && link == pipe.link; };
    hooks.quiet = [this](std::string_view line) { addQuiet(line); };
    return hooks;
  }
  transferHooks hooksFor() {
    transferHooks hooks;
    hooks.sessionPhase = [this](const std::shared_ptr<client>& link) {
      return linkUp && link == pipe.link ? transferHooks::phase::Accepted : transferHooks::phase::Gone;
    };
    hooks.currentLink = [this] { return linkUp ? pipe.link : nullptr; };
    hooks.isCurrent = [this](const std::shared_ptr<client>& link) {
      ++linkLooks;
      if (const int64_t step = stepPerLookNanos.load()) clock.advance(base::Duration(step));
      return linkUp && link == pipe.link;
    };
    hooks.quiet = [this](std::string_view line) { addQuiet(line); };
    hooks.log = [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      logs_.emplace_back(line);
    };
    hooks.invalidate = [this] { ++redraws; };
    hooks.owner = [this] { return std::weak_ptr<void>(owner_); };
    hooks.persist = [] { return base::ok(); };
    hooks.moveItemFor = [](int) { return base::Result<int>(0); };
    hooks.moveProgress = [](const moveRowEnd&) { return base::ok(); };
    hooks.relistRemote = [] {};
    hooks.relistLocal = [](const std::string&) {};
    hooks.noteLocal = [](std::string) {};
    return hooks;
  }
  void addQuiet(std::string_view line) {
    std::lock_guard lock(mutex_);
    quiet_.emplace_back(line);
  }

  std::shared_ptr<int> owner_ = std::make_shared<int>(0);
  fsxLogGate gate_;
  std::unique_ptr<base::Scheduler> scheduler_;
  fsxClient fsx_;

 public:
  transferQueue queue;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> logs_;
  std::vector<std::string> quiet_;
  std::thread worker_;
  std::atomic<bool> workerOver_{false};
};

}  // namespace viewerapp::testing_support
