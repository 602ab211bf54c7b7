/*
 * Forwards to the platform helpers and translates their integers: window number 0 becomes
 * kNoWindow, and only an exit answer of 1 counts as success.
 */
#include "spanwin/spanwin.h"

#include "capture/capture.h"
#include "platform/native_window.h"

namespace spanwin {

bool MultiMonitor() { return capture::DisplayCount() > 1; }

base::Result<uintptr_t> Enter() {
  const intptr_t number = platform::qvrSpanEnter();
  if (number == 0) return base::fail(kNoWindow);
  return uintptr_t(number);
}

bool Exit(uintptr_t token) { return platform::qvrSpanExit(intptr_t(token)) == 1; }

}  // namespace spanwin
