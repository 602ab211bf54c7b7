#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "viewerapp/screen/pointer_moves.h"
#include "wire/codec.h"

namespace {

using namespace std::chrono_literals;
using viewerapp::pointerMoves;

// A link that records what the flusher sends. mutex guards sent.
struct recordingLink {
  std::mutex mutex;
  std::vector<std::string> sent;
  std::atomic<bool> current{true};

  viewerapp::moveLink link() {
    return viewerapp::moveLink{[this] { return current.load(); },
                               [this](const wire::Msg& message) -> base::Status {
                                 std::lock_guard lock(mutex);
                                 sent.push_back(wire::encode(message));
                                 return base::ok();
                               }};
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return sent.size();
  }
};

// Moves the clock on in ticks of 8 ms, giving the flusher real time to run after each, until
// pred holds (at most 2000 ticks, about 4 s of real time).
template <class Pred>
bool ticksUntil(base::ManualClock& clock, Pred pred) {
  for (int i = 0; i < 2000 && !pred(); ++i) {
    clock.advance(8ms);
    std::this_thread::sleep_for(2ms);
  }
  return pred();
}

TEST(MoveFlusherTest, MovesWithinOneTickCollapseIntoTheLatest) {
  base::ManualClock clock;
  pointerMoves moves;
  recordingLink link;
  std::stop_source stop;
  std::thread flusher([&] { viewerapp::moveFlusher(moves, link.link(), clock, stop.get_token()); });

  for (int i = 1; i <= 40; ++i) moves.sendMove(i / 100.0, 1 - i / 100.0);
  ASSERT_TRUE(ticksUntil(clock, [&] { return link.count() >= 1; }));

  // Ticks without a new position send nothing.
  for (int tick = 0; tick < 5; ++tick) {
    clock.advance(8ms);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(link.count(), 1u);

  moves.sendMove(0.25, 0.75);
  ASSERT_TRUE(ticksUntil(clock, [&] { return link.count() >= 2; }));

  stop.request_stop();
  flusher.join();
  std::lock_guard lock(link.mutex);
  ASSERT_EQ(link.sent.size(), 2u);
  EXPECT_EQ(link.sent[0], R"({"kind":"move","x":0.4,"y":0.6})");
  EXPECT_EQ(link.sent[1], R"({"kind":"move","x":0.25,"y":0.75})");
}

TEST(MoveFlusherTest, EndsWhenItsLinkIsNoLongerCurrent) {
  base::ManualClock clock;
  pointerMoves moves;
  recordingLink link;
  std::atomic<bool> ended{false};
  std::thread flusher([&] {
    viewerapp::moveFlusher(moves, link.link(), clock, {});
    ended = true;
  });
  link.current = false;
  moves.sendMove(0.5, 0.5);
  ASSERT_TRUE(ticksUntil(clock, [&] { return ended.load(); }));
  flusher.join();
  EXPECT_EQ(link.count(), 0u);
  // The position survives for the next link's flusher.
  const auto pending = moves.takePending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->x, 0.5);
}

TEST(MoveFlusherTest, PendingPositionIsTakenOnce) {
  pointerMoves moves;
  EXPECT_FALSE(moves.takePending());
  moves.sendMove(0.1, 0.2);
  moves.sendMove(0.3, 0.4);
  const auto first = moves.takePending();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->x, 0.3);
  EXPECT_FALSE(moves.takePending());
  EXPECT_EQ(moves.latest().y, 0.4) << "the latest position stays known";
}

}  // namespace
