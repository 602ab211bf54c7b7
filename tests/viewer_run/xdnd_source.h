// A file manager's side of an XDND drag, played against a program's window: it owns the
// XdndSelection on a window of its own, offers "text/uri-list", moves over a point of the target
// until the target says whether it accepts, drops, hands over the file:// list when the target
// asks for it, and waits for the target to say it has finished. Every wait is bounded.
//
//   auto dropped = dropFiles(viewer.window(), 400, 300, {"/tmp/a.txt", "/tmp/b.txt"}, 10s);
//   if (!dropped) failStep(dropped.error().text());
//
// It uses a display connection of its own, so its events never mix with the XTest driver's.
// Thread: the caller's; one drop at a time.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

namespace viewerrun {

// Drops `paths` (absolute) on `target` (a top-level window) at (x, y) inside it; an error names
// the step the target did not answer within `limit`, or that it refused the drop.
base::Result<void> dropFiles(unsigned long target, int x, int y, const std::vector<std::string>& paths,
                       std::chrono::milliseconds limit);

// "file:///a%20b\r\n" for each path: the bytes a file manager hands over as text/uri-list.
std::string uriList(const std::vector<std::string>& paths);

}  // namespace viewerrun
