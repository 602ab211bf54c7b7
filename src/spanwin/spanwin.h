// spanwin: stretches the viewer's window over every local display at once and puts it back
// later, through the native helpers of platform/native_window.h. Enter gives a token (the
// window's number) that Exit takes back; the frame the window had before the first span is kept
// by the platform side until the exit. MultiMonitor says whether spanning means anything: more
// than one display is active.
//
//   auto token = spanwin::Enter();       // the key window now covers every display
//   if (!token) ...token.error()...       // kNoWindow: nothing to span
//   spanwin::Exit(*token);               // back where it was
//
// Thread: any; the platform work runs on the main thread and the caller waits for it.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/result.h"

namespace spanwin {

inline const base::Error kNoWindow{"spanwin: no key window to span"};

// More than one display is active.
bool MultiMonitor();

// Stretches the key window (else the application's first window) over the union of all
// displays: its token, or kNoWindow when there is no window or no display.
base::Result<uintptr_t> Enter();

// Puts the window of the token back to its frame from before the span. False when the window
// or its saved frame is gone; callers clear their span state all the same.
bool Exit(uintptr_t token);

}  // namespace spanwin
