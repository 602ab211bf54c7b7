#include "base/task.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <system_error>

#include "base/format.h"

namespace base {

const Error kTaskNotStarted{"task: could not start"};

namespace {

Error notStarted(const std::string& name, const std::system_error& error) {
  return errorf("%w %q: %s", kTaskNotStarted, name, error.code().message());
}

// Never destroyed: a detached task may still be signalling while the process runs its exit-time
// destructors.
std::mutex& gBackgroundMutex = *new std::mutex;
std::condition_variable& gBackgroundIdle = *new std::condition_variable;
int gBackgroundCount = 0;

}  // namespace

void setThreadName(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

TaskGroup::~TaskGroup() {
  requestStop();
  join();
}

Status TaskGroup::spawn(std::string name, std::function<void(std::stop_token)> body) {
  std::lock_guard lock(mutex_);
  reapLocked();
  auto done = std::make_shared<std::atomic<bool>>(false);
  const std::stop_token groupStop = stopAll_.get_token();
  std::jthread thread;
  try {
    thread = std::jthread([name, body = std::move(body), done, groupStop](std::stop_token own) {
      setThreadName(name);
      // Stop when either the group or this task's own token asks.
      std::stop_source combined;
      std::stop_callback onGroup(groupStop, [&] { combined.request_stop(); });
      std::stop_callback onOwn(own, [&] { combined.request_stop(); });
      body(combined.get_token());
      done->store(true);
    });
  } catch (const std::system_error& error) {
    return fail(notStarted(name, error));
  }
  tasks_.push_back(Entry{std::move(thread), done});
  return ok();
}

void TaskGroup::requestStop() {
  std::lock_guard lock(mutex_);
  stopAll_.request_stop();
  for (auto& task : tasks_) task.thread.request_stop();
}

void TaskGroup::join() {
  std::list<Entry> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) {
    if (task.thread.joinable()) task.thread.join();
  }
}

size_t TaskGroup::running() const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const auto& task : tasks_) count += task.done->load() ? 0 : 1;
  return count;
}

void TaskGroup::reapLocked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

Status go(std::string name, std::function<void()> body) {
  {
    std::lock_guard lock(gBackgroundMutex);
    ++gBackgroundCount;
  }
  try {
    std::thread([name, body = std::move(body)]() mutable {
      setThreadName(name);
      body();
      // What the body holds (often the last hold on a session) goes before the task counts as
      // ended: whoever waited for the background tasks may then take away what that needs.
      body = nullptr;
      std::lock_guard lock(gBackgroundMutex);
      if (--gBackgroundCount == 0) gBackgroundIdle.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    std::lock_guard lock(gBackgroundMutex);
    if (--gBackgroundCount == 0) gBackgroundIdle.notify_all();
    return fail(notStarted(name, error));
  }
  return ok();
}

bool waitForBackgroundTasks(Duration limit) {
  std::unique_lock lock(gBackgroundMutex);
  return gBackgroundIdle.wait_for(lock, limit, [] { return gBackgroundCount == 0; });
}

size_t backgroundTasks() {
  std::lock_guard lock(gBackgroundMutex);
  return static_cast<size_t>(gBackgroundCount);
}

// [SECTION] CoalescedJobs

CoalescedJobs::CoalescedJobs(std::string name) : name_(std::move(name)) {}

Status CoalescedJobs::request(std::string key, std::function<void()> body) {
  // Held across the start, so that a request meanwhile either finds the task running or finds
  // that it failed; the new task waits for it before it takes its first body.
  std::lock_guard lock(shared_->mutex);
  auto& queued = shared_->queued;
  auto same = std::find_if(queued.begin(), queued.end(), [&](const auto& job) { return job.first == key; });
  if (same != queued.end()) {
    same->second = std::move(body);  // not begun yet: the latest body takes its turn
    return ok();
  }
  queued.emplace_back(std::move(key), std::move(body));
  if (shared_->running) return ok();  // the running task takes it when it gets there
  auto started = go(name_, [shared = shared_] { drain(shared); });
  if (!started) {
    queued.clear();
    return started;
  }
  shared_->running = true;
  return ok();
}

void CoalescedJobs::drain(const std::shared_ptr<Shared>& shared) {
  for (;;) {
    std::function<void()> body;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->queued.empty()) {
        shared->running = false;
        shared->idle.notify_all();
        return;
      }
      body = std::move(shared->queued.front().second);
      shared->queued.erase(shared->queued.begin());
    }
    body();
  }
}

bool CoalescedJobs::running() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running;
}

size_t CoalescedJobs::waiting() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->queued.size();
}

bool CoalescedJobs::waitIdle(Duration limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->idle.wait_for(lock, limit, [&] { return !shared_->running && shared_->queued.empty(); });
}

}  // namespace base
