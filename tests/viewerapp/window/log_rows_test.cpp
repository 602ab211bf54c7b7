// The session log as its dialog shows it: every line with its time, a run of the same line or of
// the same pair of lines (a redial and its failure, again and again) shown once with how often and
// from when to when, and the copy of what is shown.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "viewerapp/session/session_texts.h"
#include "viewerapp/window/log_rows.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;

TEST(LogRows, RunsOfTheSameLinesFoldIntoOneRowEach) {
  const base::WallTime start = std::chrono::system_clock::from_time_t(1'700'000'000);
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // written one second apart
    std::vector<std::string> shown;  // "<first>..<last> text", the times as offsets in seconds
  };
  const std::vector<Case> cases = {
      {"all different", {"a", "b", "c"}, {"0 a", "1 b", "2 c"}},
      {"the same line three times", {"a", "b", "b", "b", "c"}, {"0 a", "1..3 b  ×3", "4 c"}},
      {"a redial failing the same way",
       {"session ended: EOF", "auto-reconnecting…", "connect failed: refused", "auto-reconnecting…",
        "connect failed: refused", "auto-reconnecting…", "connect failed: refused", "reconnected"},
       {"0 session ended: EOF", "1..5 auto-reconnecting…  ×3", "2..6 connect failed: refused  ×3", "7 reconnected"}},
      {"a pair only once", {"x", "y", "x", "z"}, {"0 x", "1 y", "2 x", "3 z"}},
      {"a redial failing another way", {"r", "f1", "r", "f2"}, {"0 r", "1 f1", "2 r", "3 f2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<App::logEntry> lines;
    for (size_t i = 0; i < c.lines.size(); ++i) lines.push_back({start + std::chrono::seconds(i), c.lines[i]});
    const auto at = [&](int seconds) { return stamp(start + std::chrono::seconds(seconds)); };
    std::vector<std::string> want;
    for (const std::string& row : c.shown) {
      const size_t space = row.find(' ');
      const std::string times = row.substr(0, space);
      const size_t dots = times.find("..");
      const std::string time = dots == std::string::npos
                                   ? at(std::stoi(times))
                                   : at(std::stoi(times.substr(0, dots))) + "\u2013" + at(std::stoi(times.substr(dots + 2)));
      want.push_back(time + "  " + row.substr(space + 1));
    }
    std::vector<std::string> got;
    for (const logRow& row : foldLogLines(lines)) got.push_back(row.time + "  " + row.text);
    EXPECT_EQ(got, want);
  }
}

TEST(LogRows, EachRowKnowsItsFirstLineAndTheCopyIsWhatIsShown) {
  const base::WallTime start = std::chrono::system_clock::from_time_t(1'700'000'000);
  const std::vector<App::logEntry> lines = {
      {start, "a"}, {start + 1s, "b"}, {start + 2s, "b"}, {start + 3s, "c"}};
  const std::vector<logRow> rows = foldLogLines(lines);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first, 0u);
  EXPECT_EQ(rows[1].first, 1u);
  EXPECT_EQ(rows[2].first, 3u);
  EXPECT_EQ(copiedLog(rows), stamp(start) + "  a\n" + stamp(start + 1s) + "\u2013" + stamp(start + 2s) + "  b  ×2\n" +
                                 stamp(start + 3s) + "  c");
  EXPECT_EQ(copiedLog({}), "");
}

}  // namespace
}  // namespace viewerapp
