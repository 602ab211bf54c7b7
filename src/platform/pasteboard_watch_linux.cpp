// The Linux pasteboard's change count: the X server tells a connection of our own whenever the
// clipboard gets a new owner (XFixes selection notices), and the count is those notices, taken
// in when it is asked for. Every copy makes its program the owner anew, so the count moves with
// every copy, ours included; a clipboard that nobody touches costs no read and no wake-up.
#include "platform/pasteboard.h"
#include "platform/x_connect_linux.h"

#include <algorithm>
#include <thread>
#include <utility>

// Last: Xlib defines Status, None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace platform {

std::optional<uint64_t> LinuxPasteboard::changeCount() {
  bool opening = false;
  {
    std::lock_guard lock(watchMu_);
    opening = !std::exchange(watchOpened_, true);
  }
  // Once, without the lock: a caller meanwhile finds the count unknown and reads the clipboard.
  if (opening) openWatch();
  std::lock_guard lock(watchMu_);
  auto* display = static_cast<Display*>(watch_);
  if (display == nullptr) return std::nullopt;
  // Only what has arrived already: XPending reads without blocking and asks the server nothing.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == watchEventBase_ + XFixesSelectionNotify) ++changes_;
  }
  return changes_;
}

void LinuxPasteboard::awaitNewOwner(std::optional<uint64_t> before) {
  if (!before) return;  // nobody tells us of owners: nothing to wait for
  // The notice comes from the X server in a moment; a server that is slower only costs the
  // count's accuracy for a tick, never the write.
  constexpr base::Duration kNoticeLimit = std::chrono::seconds(1);
  constexpr base::Duration kLook = std::chrono::milliseconds(5);
  const auto looks = std::max<int64_t>(1, kNoticeLimit / kLook);
  for (int64_t look = 0; look < looks && changeCount() == before; ++look) std::this_thread::sleep_for(kLook);
}

void LinuxPasteboard::openWatch() {
  Display* display = openXDisplay(options_.display ? options_.display->c_str() : nullptr);
  if (display == nullptr) return;  // no X display: the count is unknown, callers read every time
  int eventBase = 0, errorBase = 0;
  if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
    XCloseDisplay(display);
    return;
  }
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  XFixesSelectSelectionInput(display, DefaultRootWindow(display), clipboard,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  XFlush(display);
  std::lock_guard lock(watchMu_);
  watchEventBase_ = eventBase;
  watch_ = display;
}

LinuxPasteboard::~LinuxPasteboard() {
  if (watch_ != nullptr) XCloseDisplay(static_cast<Display*>(watch_));
}

}  // namespace platform
