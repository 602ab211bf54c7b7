/*
 * Keeps one process-wide services pointer under a mutex; callers get a shared reference, so
 * replacing it leaves theirs alive.
 */
#include "platform/window_services.h"

#include <mutex>

namespace platform {

namespace {

std::mutex installedMutex;
std::shared_ptr<WindowServices> installed;  // guarded by installedMutex

}  // namespace

void setWindowServices(std::shared_ptr<WindowServices> services) {
  std::lock_guard lock(installedMutex);
  installed = std::move(services);
}

std::shared_ptr<WindowServices> windowServices() {
  std::lock_guard lock(installedMutex);
  return installed;
}

}  // namespace platform
