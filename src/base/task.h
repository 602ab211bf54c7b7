// Tasks: threads with an owner.
//
// A TaskGroup owns the tasks it spawns: stop() asks them to stop (their stop_token fires) and
// join() waits for them; the destructor does both. Finished tasks are reaped as new ones start.
// go() starts a fire-and-forget background task (a save, a probe) that nobody waits for; tests
// can wait for all of them with waitForBackgroundTasks(). CoalescedTask runs one body at most
// once at a time, however often it is asked for; CoalescedJobs does so for several keyed bodies
// of one owner on one task.
//
// Starting a task can fail (the system has no thread left to give): spawn, go and CoalescedTask
// then return kTaskNotStarted wrapped with the task's name, and the body never runs. The caller
// decides what that means for its work; nothing here throws or ends the process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace base {

// A task could not be started ("task: could not start").
extern const Error kTaskNotStarted;

class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  [[nodiscard]] Status spawn(std::string name, std::function<void(std::stop_token)> body);
  void requestStop();
  // Waits for every task. Must not be called from one of the group's own tasks.
  void join();
  // Number of tasks still running.
  size_t running() const;

 private:
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reapLocked();

  mutable std::mutex mutex_;
  std::list<Entry> tasks_;
  std::stop_source stopAll_;
};

// Starts a detached background task. Its name shows in the thread name where the OS allows.
[[nodiscard]] Status go(std::string name, std::function<void()> body);

// Waits until no task started with go() is running, at most `limit`. Returns true when idle.
bool waitForBackgroundTasks(Duration limit);
// How many tasks started with go() are running now.
size_t backgroundTasks();

// Background jobs of one owner on one task at a time, each under a key: request(key, body)
// queues the body, replacing a body of the same key that has not begun yet, and starts the task
// unless it runs; the task runs the queued bodies one after another, in the order their keys
// were queued, and ends when none is left. However often work is asked for, one task runs and
// each key has at most one body waiting: a message flood that asks for the same save a thousand
// times costs one task and one more save, not a thousand of either.
//
//   CoalescedJobs saves_{"prefs-save"};
//   if (auto started = saves_.request("rail", [store] { store->setRailFolded(true); }); !started) ...
//
// Thread: any. The task keeps the shared state alive, so the owner may go while it runs; an owner
// whose bodies use it waits for them with waitIdle() first.
class CoalescedJobs {
 public:
  explicit CoalescedJobs(std::string name);
  CoalescedJobs(const CoalescedJobs&) = delete;
  CoalescedJobs& operator=(const CoalescedJobs&) = delete;

  // Ok when the body will run (now or after what runs); the error when no task could start (the
  // body is then dropped and nothing stays queued).
  [[nodiscard]] Status request(std::string key, std::function<void()> body);
  // Whether the task is running now.
  bool running() const;
  // How many bodies wait for their turn.
  size_t waiting() const;
  // Waits until nothing runs or waits, at most `limit`; true when idle. Never from a body.
  bool waitIdle(Duration limit) const;

 private:
  struct Shared {
    mutable std::mutex mutex;  // a leaf: held to queue and to start the task, never while a body runs
    std::condition_variable_any idle;
    bool running = false;                                           // guarded by mutex
    std::vector<std::pair<std::string, std::function<void()>>> queued;  // guarded by mutex
  };
  static void drain(const std::shared_ptr<Shared>& shared);

  const std::string name_;
  const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// One background job that never runs twice at once: CoalescedJobs with a single key. A request
// while it runs makes it run once more when it ends (the latest body then).
//
//   CoalescedTask remember_{"remember-host"};
//   if (auto started = remember_.request([self] { self->rememberHost(); }); !started) log(started.error());
class CoalescedTask {
 public:
  explicit CoalescedTask(std::string name) : jobs_(std::move(name)) {}

  [[nodiscard]] Status request(std::function<void()> body) { return jobs_.request("", std::move(body)); }
  bool running() const { return jobs_.running(); }

 private:
  CoalescedJobs jobs_;
};

// Names the calling thread (first 15 bytes) for debuggers.
void setThreadName(const std::string& name);

}  // namespace base
