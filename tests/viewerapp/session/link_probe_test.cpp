#include <gtest/gtest.h>

#include <chrono>

#include "viewerapp/session/link_probe.h"

using namespace std::chrono_literals;

namespace viewerapp {
namespace {

TEST(LinkProbe, MeasuresOnceAfterTheStreamSettles) {
  const base::SteadyTime t0{};
  linkProbe probe;
  struct Step {
    base::Duration at;
    size_t size;
    linkRate want;
  };
  const Step steps[] = {
      {0s, 1000, {}},                        // the first payload only starts the clock
      {4999999999ns, 1000, {}},              // still settling
      {5s, 50000, {}},                       // opens the window, not counted
      {5500ms, 1000, {}},                    // counted
      {5999999999ns, 1000, {}},              // counted; 999,999,999 ns is not more than a second
      {6s, 1000, {.kbps = 24, .fps = 3}},    // 3000 bytes and 3 payloads in exactly 1 s
      {7s, 1000, {}},                        // the one result was given
      {60s, 1000, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at.count());
    EXPECT_EQ(probe.note(step.size, t0 + step.at), step.want);
  }
}

TEST(LinkProbe, GivesExactlyOneResultUntilCleared) {
  const base::SteadyTime t0{};
  linkProbe probe;
  int results = 0;
  for (int i = 0; i <= 200; ++i) {  // one payload every 50 ms for 10 s
    if (probe.note(4000, t0 + i * 50ms).kbps > 0) ++results;
  }
  EXPECT_EQ(results, 1);

  probe.clear();
  EXPECT_EQ(probe.note(4000, t0 + 100s), linkRate{});
  EXPECT_EQ(probe.note(4000, t0 + 105s), linkRate{});
  const linkRate again = probe.note(4000, t0 + 106500ms);
  EXPECT_EQ(again.kbps, 21);  // 4000 bytes over 1.5 s
  EXPECT_EQ(again.fps, 1);    // 1 / 1.5 + 0.5 = 1.17
}

}  // namespace
}  // namespace viewerapp
