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
  std::string at(size_t i) {
    std::lock_guard lock(mutex);
    return i < sent.size() ? sent[i] : "";
  }
};

// A manual clock that counts how often it is read: a flusher that polls reads it on every turn.
class countingClock final : public base::Clock {
 public:
  base::SteadyTime now() const override {
    reads.fetch_add(1);
    return manual.now();
  }
  base::WallTime wallNow() const override { return manual.wallNow(); }
  base::RealTime realDeadline(base::SteadyTime deadline) const override {
    reads.fetch_add(1);
    return manual.realDeadline(deadline);
  }
  void advance(base::Duration d) { manual.advance(d); }

  base::ManualClock manual;
  mutable std::atomic<uint64_t> reads{0};
};

// Gives real time for pred to come true (at most about 4 s), without moving the clock.
template <class Pred>
bool within(Pred pred) {
  for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(2ms);
  return pred();
}

// The flusher on its own thread, stopped and joined at the end of the test.
struct runningFlusher {
  runningFlusher(pointerMoves& moves, recordingLink& link, base::Clock& clock)
      : thread([this, &moves, &link, &clock] {
          viewerapp::moveFlusher(moves, link.link(), clock, stop.get_token());
          ended = true;
        }) {}
  ~runningFlusher() {
    stop.request_stop();
    thread.join();
  }
  std::stop_source stop;
  std::atomic<bool> ended{false};
  std::thread thread;  // last: it uses the two above
};

TEST(MoveFlusherTest, AStillPointerCostsNoWakeUp) {
  countingClock clock;
  pointerMoves moves;
  recordingLink link;
  runningFlusher flusher(moves, link, clock);

  // A second of session time and a fifth of real time with nothing moving.
  std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 125; ++i) clock.advance(8ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(moves.waitWakeups(), 0u);
  EXPECT_EQ(clock.reads.load(), 0u) << "the flusher looked at the clock with nothing to send";
  EXPECT_EQ(link.count(), 0u);

  // One move wakes it once; then it sleeps again.
  moves.sendMove(0.5, 0.5);
  ASSERT_TRUE(within([&] { return link.count() == 1; }));
  std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 125; ++i) clock.advance(8ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(moves.waitWakeups(), 1u);
  EXPECT_EQ(link.count(), 1u);
}

TEST(MoveFlusherTest, MovesAreSentPromptlyAtMostOncePerIntervalAndCollapseIntoTheLatest) {
  base::ManualClock clock;
  pointerMoves moves;
  recordingLink link;
  runningFlusher flusher(moves, link, clock);

  // The first move after a still spell goes out at once, without waiting for a tick.
  moves.sendMove(0.1, 0.9);
  ASSERT_TRUE(within([&] { return link.count() == 1; }));
  EXPECT_EQ(link.at(0), R"({"kind":"move","x":0.1,"y":0.9})");

  // Moves within the interval of that send wait for its end and arrive as the latest one.
  for (int i = 1; i <= 40; ++i) moves.sendMove(i / 100.0, 1 - i / 100.0);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(link.count(), 1u) << "a second move went out within the interval";
  clock.advance(8ms);
  ASSERT_TRUE(within([&] { return link.count() == 2; }));
  EXPECT_EQ(link.at(1), R"({"kind":"move","x":0.4,"y":0.6})");

  // A steady stream of moves, one every 2 ms for 80 ms: one message per 8 ms, the newest each.
  for (int step = 1; step <= 40; ++step) {
    moves.sendMove(step / 1000.0, 0.5);
    clock.advance(2ms);
    if (step % 4 == 0) {
      const size_t want = 2 + size_t(step / 4);
      ASSERT_TRUE(within([&] { return link.count() >= want; })) << "step " << step;
      EXPECT_EQ(link.count(), want);
    }
  }
  EXPECT_EQ(link.at(link.count() - 1), R"({"kind":"move","x":0.04,"y":0.5})");
  EXPECT_FALSE(moves.takePending()) << "the last position was sent";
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
  ASSERT_TRUE(within([&] { return ended.load(); }));
  flusher.join();
  EXPECT_EQ(link.count(), 0u);
  // The position survives for the next link's flusher.
  const auto pending = moves.takePending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->x, 0.5);
}

TEST(MoveFlusherTest, EndsWhileStillWhenItsLinkEnds) {
  base::ManualClock clock;
  pointerMoves moves;
  recordingLink link;
  runningFlusher flusher(moves, link, clock);
  std::this_thread::sleep_for(20ms);
  flusher.stop.request_stop();  // as the link's read loop ending does
  EXPECT_TRUE(within([&] { return flusher.ended.load(); }));
  EXPECT_EQ(link.count(), 0u);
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
