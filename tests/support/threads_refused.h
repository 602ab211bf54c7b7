// ThreadsRefused: while one lives, the process cannot start a thread, as when a system has run
// out of them: every new thread asks for a stack larger than the address space, so
// pthread_create fails with EAGAIN and std::thread throws std::system_error. For tests of what
// code does when a task cannot start. Threads that already run are untouched.
//
//   {
//     testsupport::ThreadsRefused refused;
//     EXPECT_FALSE(base::go("task", [] {}));
//   }  // threads start again
//
// Thread: the test's; nothing else may rely on starting a thread meanwhile.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace testsupport {

class ThreadsRefused {
 public:
  ThreadsRefused() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, kImpossibleStack);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~ThreadsRefused() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  ThreadsRefused(const ThreadsRefused&) = delete;
  ThreadsRefused& operator=(const ThreadsRefused&) = delete;

 private:
  static constexpr size_t kImpossibleStack = size_t(1) << 52;  // 4 PiB: no address space holds it
  pthread_attr_t saved_;
};

}  // namespace testsupport
