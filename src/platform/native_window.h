// The native window helpers of window placement, over the installed WindowServices
// (window_services.h): the mouse location, and the outer frame of the application's only
// visible window, read and set, all in global top-left coordinates rounded to whole points.
//
// The only visible window: the windows are walked in the system's order; when exactly one is
// visible it is the one; with none, or a second one visible, there is none and the helpers
// return 0. So while a detached tab window is open beside the main window no frame is read or
// set. Without installed services there are no windows and the mouse is at (0, 0).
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

}  // namespace platform
