// platform::OnOwningThread: runs a function on the thread that owns a window and returns when
// it has run. When the window no longer runs (it is closing, or its toolkit stopped) the
// function may not run at all; callers find out by what the function did. The toolkit's
// windows provide one (gx::Window::owningThread).
#pragma once

#include <functional>

namespace platform {

class OnOwningThread {
 public:
  virtual ~OnOwningThread() = default;
  virtual void Run(const std::function<void()>& function) = 0;
};

}  // namespace platform
