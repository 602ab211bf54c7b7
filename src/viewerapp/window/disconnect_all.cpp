#include "viewerapp/window/disconnect_all.h"

#include <condition_variable>
#include <mutex>

#include "base/task.h"
#include "viewerapp/session/app.h"

namespace viewerapp {
namespace {

// Shared by the waiting caller and the tasks, which may outlive the wait.
struct completion {
  std::mutex mu;
  std::condition_variable_any done;
  size_t left = 0;   // guarded by mu
  bool all = false;  // guarded by mu
};

}  // namespace

bool runAllWithin(std::vector<std::function<void()>> jobs, base::Clock& clock, base::Duration limit) {
  if (jobs.empty()) return true;
  auto state = std::make_shared<completion>();
  state->left = jobs.size();
  // A job whose task cannot start runs where it was asked for instead: a session left up
  // after its window went is worse than a slower close.
  std::function<void()> runAll = [state, jobs = std::move(jobs)] {
    for (const auto& job : jobs) {
      std::function<void()> one = [state, job] {
        job();
        std::lock_guard lock(state->mu);
        if (--state->left == 0) {
          state->all = true;
          state->done.notify_all();
        }
      };
      if (!base::go("disconnect", one)) one();
    }
  };
  if (!base::go("disconnect-all", runAll)) runAll();
  std::unique_lock lock(state->mu);
  return clock.waitFor(lock, state->done, limit, {}, [&] { return state->all; });
}

bool disconnectAll(const std::vector<std::shared_ptr<App>>& sessions, base::Clock& clock) {
  std::vector<std::function<void()>> jobs;
  jobs.reserve(sessions.size());
  for (const auto& s : sessions) {
    if (s) jobs.push_back([s] { s->disconnect(); });
  }
  return runAllWithin(std::move(jobs), clock, kDisconnectAllWait);
}

}  // namespace viewerapp
