/*
 * Checks how a link says goodbye: it sends "bye" with a reason, flushes, closes the transport and
 * leaves one quiet line telling how that went. When the bye cannot leave, the flush is skipped but
 * the transport is still closed. Both tests wait for background tasks before looking at the
 * result, since a held send can outlast the farewell call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/task.h"
#include "link_fixture.h"
#include "viewerapp/session/link_limits.h"

using namespace std::chrono_literals;

namespace viewerapp {
namespace {

using testing_support::KeyedPipe;

// Collects the quiet lines under a lock, so they may come from any thread. sink() captures this,
// so declare the object before the pipe and it outlives the link.
struct QuietLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  std::vector<std::string> copy() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

TEST(LinkFarewell, SaysByeFlushesAndCloses) {
  QuietLines quiet;
  KeyedPipe pipe({.quiet = quiet.sink()});
  pipe.link->farewell(kOperatorDisconnected);
  ASSERT_TRUE(base::waitForBackgroundTasks(10s));
  EXPECT_EQ(pipe.hostReadAll(), (std::vector<std::string>{R"(2:{"kind":"bye","text":"the operator disconnected"})"}));
  EXPECT_EQ(pipe.viewerEnd->flushes(), 1);
  // hostReadAll has flushed the link too, with a limit of 15 s, so 250 ms shows that the last
  // flush to reach the transport was the farewell's.
  EXPECT_EQ(pipe.viewerEnd->lastFlushLimit(), base::Duration(250ms));
  EXPECT_TRUE(pipe.viewerEnd->closed());
  EXPECT_EQ(quiet.copy(), (std::vector<std::string>{"session bye: sent to the host"}));
}

TEST(LinkFarewell, GivesUpOnAByeThatCannotLeaveAndClosesAnyway) {
  const struct {
    const char* name;
    bool stalled;  // writes hang (a link that stopped moving) rather than fail at once (a dead one)
  } cases[] = {{"stalled transport", true}, {"dead transport", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScaledClock clock(20);  // the 100 ms wait takes 5 ms
    QuietLines quiet;
    KeyedPipe pipe({.clock = &clock, .quiet = quiet.sink()});
    if (c.stalled) {
      pipe.viewerEnd->holdWrites(true);
    } else {
      (void)pipe.hostEnd->Close();
    }
    // Timed on the link's own scaled clock, so the result can be compared with kByeSendLimit
    // directly.
    const base::SteadyTime started = clock.now();
    pipe.link->farewell("the operator disconnected");
    const base::Duration took = clock.now() - started;
    ASSERT_TRUE(base::waitForBackgroundTasks(10s));  // the held send is freed by the close
    EXPECT_TRUE(pipe.viewerEnd->closed());
    EXPECT_EQ(pipe.viewerEnd->flushes(), 0);
    // Read from the transport itself, because pipe.written() would flush the link first.
    EXPECT_TRUE(pipe.viewerEnd->written().empty());
    EXPECT_EQ(quiet.copy(), (std::vector<std::string>{"session bye: could not be sent — the link was already gone"}));
    // A dead transport fails at once, so only the stalled one has to use up the whole wait.
    if (c.stalled) {
      EXPECT_GE(took, kByeSendLimit);
    }
  }
}

}  // namespace
}  // namespace viewerapp
