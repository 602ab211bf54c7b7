// Opening a connection to the X server from any thread.
//
// Xlib and XCB find the server's cookie through libXau, whose file name lives in one static
// buffer that it frees and refills without a lock. The clipboard's selection thread, its owner
// watch and any other X client of the process may connect at the same moment, so every
// connection is opened under one process-wide lock. Using the connection afterwards needs none.
#pragma once

#include <xcb/xcb.h>

// Xlib's own type, without its macros (Status, None, Bool) in every includer.
typedef struct _XDisplay Display;

namespace platform {

// xcb_connect under the lock: the result is never null; check xcb_connection_has_error.
xcb_connection_t* connectX(const char* display, int* screen);

// XOpenDisplay under the same lock: null when the server cannot be reached.
Display* openXDisplay(const char* display);

}  // namespace platform
