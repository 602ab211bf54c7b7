// The session log as its dialog shows it: each line with the time it was written, and a run of
// the same line, or of the same pair of lines (a redial's "auto-reconnecting…" and the failure
// that follows it each time), shown once with how often and from when to when. The session keeps
// every line as written; only the showing folds them.
//
//   14:02:07           session ended: …
//   14:02:09–14:03:40  auto-reconnecting…  ×6
//   14:02:09–14:03:40  connect failed: …  ×6
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "viewerapp/session/app.h"

namespace viewerapp {

struct logRow {
  std::string time;   // "14:02:07", or "14:02:09–14:03:40" for a folded run
  std::string text;   // the line, with "  ×6" after it for a folded run
  size_t first = 0;   // the index of the row's first line in the lines it was made from
};

std::vector<logRow> foldLogLines(std::span<const App::logEntry> lines);
// The rows as the dialog's "Copy" puts them on the clipboard: time, two spaces, text; one a line.
std::string copiedLog(const std::vector<logRow>& rows);

}  // namespace viewerapp
