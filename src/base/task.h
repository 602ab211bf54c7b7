// Tasks: threads with an owner.
//
// A TaskGroup owns the tasks it spawns: stop() asks them to stop (their stop_token fires) and
// join() waits for them; the destructor does both. Finished tasks are reaped as new ones start.
// go() starts a fire-and-forget background task (a save, a probe) that nobody waits for; tests
// can wait for all of them with waitForBackgroundTasks(). CoalescedTask runs one body at most
// once at a time, however often it is asked for.
//
// Starting a task can fail (the system has no thread left to give): spawn, go and CoalescedTask
// then return kTaskNotStarted wrapped with the task's name, and the body never runs. The caller
// decides what that means for its work; nothing here throws or ends the process.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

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

// One background job that never runs twice at once. request() starts it on a go() task unless
// it is running; a request while it runs makes it run once more when it ends (the latest body
// then), and any number of requests meanwhile fold into that one run. A message flood that asks
// for the same work a thousand times costs one task, not a thousand.
//
//   CoalescedTask remember_{"remember-host"};
//   if (auto started = remember_.request([self] { self->rememberHost(); }); !started) log(started.error());
//
// Thread: any. The task keeps the shared state alive, so the owner may go while it runs.
class CoalescedTask {
 public:
  explicit CoalescedTask(std::string name);
  CoalescedTask(const CoalescedTask&) = delete;
  CoalescedTask& operator=(const CoalescedTask&) = delete;

  // Ok when the body will run (now or after the running one); the error when no task could start.
  [[nodiscard]] Status request(std::function<void()> body);
  // Whether the job's task is running now.
  bool running() const;

 private:
  struct Shared {
    std::mutex mutex;               // a leaf: held to start the task, never while a body runs
    bool running = false;           // guarded by mutex
    std::function<void()> next;     // guarded by mutex: the body of the run still owed
  };
  static void drain(const std::shared_ptr<Shared>& shared);

  const std::string name_;
  const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Names the calling thread (first 15 bytes) for debuggers.
void setThreadName(const std::string& name);

}  // namespace base
