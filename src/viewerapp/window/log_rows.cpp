/*
 * Folds the log in one pass from the front: at each position it looks for a repeated line, then
 * for a repeated pair, and otherwise emits the line alone. Folded rows carry the time span of
 * their own line, and the copied text is built from the finished rows.
 */
#include "viewerapp/window/log_rows.h"

#include "viewerapp/session/session_texts.h"

namespace viewerapp {
namespace {

// How many times the block of `period` lines at `at` occurs in a row from there.
size_t repeats(std::span<const App::logEntry> lines, size_t at, size_t period) {
  size_t times = 1;
  for (;;) {
    const size_t next = at + times * period;
    // A block cut off by the end is not counted, so the result is 1 when nothing follows.
    if (next + period > lines.size()) return times;
    for (size_t k = 0; k < period; ++k) {
      if (lines[next + k].text != lines[at + k].text) return times;
    }
    ++times;
  }
}

std::string span(base::WallTime from, base::WallTime to) {
  const std::string first = stamp(from), last = stamp(to);
  return first == last ? first : first + "\u2013" + last;
}

}  // namespace

std::vector<logRow> foldLogLines(std::span<const App::logEntry> lines) {
  std::vector<logRow> rows;
  size_t at = 0;
  while (at < lines.size()) {
    for (size_t period : {size_t{1}, size_t{2}}) {
      const size_t times = repeats(lines, at, period);
      // Single lines are tried first, so A A A A becomes A ×4 and not a pair ×2.
      if (times < 2 && period < 2) continue;
      if (times < 2) {
        rows.push_back({stamp(lines[at].at), lines[at].text, at});
        at += 1;
        break;
      }
      const size_t end = at + times * period;
      for (size_t k = 0; k < period; ++k) {
        rows.push_back({span(lines[at + k].at, lines[end - period + k].at),
                        lines[at + k].text + "  \u00D7" + std::to_string(times), at + k});
      }
      at = end;
      break;
    }
  }
  return rows;
}

std::string copiedLog(const std::vector<logRow>& rows) {
  std::string out;
  for (const logRow& row : rows) {
    if (!out.empty()) out += '\n';
    out += row.time + "  " + row.text;
  }
  return out;
}

}  // namespace viewerapp
