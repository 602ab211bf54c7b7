// A new tab's connect form in the smallest window at a large text size, through the display alone:
// the form scrolls in the short tab, the target typed into its field, Tab into the key field (which
// scrolls into view), the key typed, and "Connect securely", found at the form's end, connects.
#pragma once

#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"

namespace viewerrun {

// Starts the viewer without a target at text size `scale` in a 680 x 420 window, opens a new tab
// with "New tab" and connects it to `host` through its form.
void connectFromANewTabInTheSmallestWindow(XDisplay& display, PatternHost& host, const Command& command,
                                           double scale);

}  // namespace viewerrun
