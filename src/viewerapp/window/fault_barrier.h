// The fault barrier of a desk window's frame: a step that throws is logged and the frame goes on.
//
//   desk.safely("tab bar", [&] { desk.handleTabBar(ctx); });
//   if (!desk.safeLayout(ctx)) { /* paint the background, ask for another frame */ }
//
// Logs: the standard log gets "viewer: recovered from a panic in <name>" (or "viewer: recovered
// from a render panic") every time; the diagnostic log gets "panic recovered in <name>", and for
// the layout only the first time in the process "panic recovered in render (first this run)".
//
// Thread: the window's task.
#pragma once

#include <exception>

#include "viewerapp/window/desk_window.h"

namespace viewerapp {

// Logs a fault caught in the step `name` of a frame.
void logRecoveredPanic(deskServices& services, const char* name);

template <class Action>
void deskWindow::safely(const char* name, Action&& action) {
  try {
    action();
  } catch (...) {
    logRecoveredPanic(env, name);
  }
}

}  // namespace viewerapp
