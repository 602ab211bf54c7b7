// The native window helpers of window placement, over the installed WindowServices
// (window_services.h): the mouse location, and the outer frame of the application's only
// visible window, read and set, all in global top-left coordinates rounded to whole points.
//
// The only visible window: the windows are walked in the system's order; when exactly one is
// visible it is the one; with none, or a second one visible, there is none and the helpers
// return 0. So while a detached tab window is open beside the main window no frame is read or
// set. Without installed services there are no windows and the mouse is at (0, 0).
//
// Spanning: qvrSpanEnter stretches the key window (else the first window) over the union of all
// screens and keeps the frame it had, under its number, until qvrSpanExit puts it back. A second
// entry for the same window keeps the first saved frame. The saved frames are kept for the
// process, guarded by their own lock, which is never held across a call into the services.
//
// Thread: any; the services do their platform work on the main thread.
#pragma once

#include <cstdint>

namespace platform {

// The mouse location.
void qvrMouse(int32_t* x, int32_t* y);
// 1 with the frame of the only visible window, else 0 (the outputs are left alone).
int qvrWindowFrame(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// Sets the frame of the only visible window, redrawing it at once: 1, or 0 when there is no
// single visible window.
int qvrSetWindowFrame(int32_t x, int32_t y, int32_t width, int32_t height);
// Stretches the key window (else the first of the windows) over all screens, saving its frame
// first unless one is saved for it already: the window's number, or 0 when there is no window,
// no screen or the frame cannot be set.
intptr_t qvrSpanEnter();
// Puts the window of that number back to its saved frame and forgets the frame: 1, or 0 (nothing
// changed) when the window or its saved frame is missing or the frame cannot be set.
int qvrSpanExit(intptr_t number);

}  // namespace platform
