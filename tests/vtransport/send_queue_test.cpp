// The ordered send path: every message is written in the order it was built, whichever task
// sends it and however it is paced; a prompt message on an idle queue is written before its send
// returns, on the sender's task; bulk messages and bursts go to the writer task, which gathers
// what is queued into one write; a failed write ends the queue for every sender.
#include "vtransport/send_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using vtransport::Pace;
using vtransport::SendQueue;

// A transport stand-in: records each write (its messages and the task that wrote them), and can
// hold writes until released or fail them.
class Recorder {
 public:
  struct Write {
    std::vector<std::vector<uint8_t>> messages;
    std::thread::id task;
  };

  SendQueue::WriteBatch writer() {
    return [this](std::span<const std::span<uint8_t>> messages) -> base::Status {
      std::unique_lock lock(mu_);
      ++entered_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
      if (!failure_.empty()) return base::fail(failure_);
      Write write{{}, std::this_thread::get_id()};
      for (const auto message : messages) write.messages.emplace_back(message.begin(), message.end());
      writes_.push_back(std::move(write));
      changed_.notify_all();
      return base::ok();
    };
  }
  void hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mu_);
    held_ = false;
    changed_.notify_all();
  }
  void failWith(std::string text) {
    std::lock_guard lock(mu_);
    failure_ = std::move(text);
  }
  // Waits (at most 10 s) until `count` writes have begun.
  bool waitEntered(int count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 10s, [&] { return entered_ >= count; });
  }
  // Waits (at most 10 s) until `count` messages have been written.
  bool waitMessages(size_t count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 10s, [&] { return messagesLocked() >= count; });
  }
  std::vector<Write> writes() {
    std::lock_guard lock(mu_);
    return writes_;
  }

 private:
  size_t messagesLocked() const {
    size_t count = 0;
    for (const Write& write : writes_) count += write.messages.size();
    return count;
  }

  std::mutex mu_;
  std::condition_variable changed_;
  bool held_ = false;
  int entered_ = 0;
  std::string failure_;
  std::vector<Write> writes_;
};

// A builder that stamps each message with the next number of a counter only builds may touch,
// as the link's sealer stamps its nonce: the wire must carry them in rising order.
struct Stamper {
  uint32_t next = 0;  // touched only inside builds, which the queue orders
  base::Status stamp(std::span<uint8_t> message) {
    std::memcpy(message.data(), &next, sizeof next);
    ++next;
    return base::ok();
  }
};

uint32_t stampOf(const std::vector<uint8_t>& message) {
  uint32_t value = 0;
  std::memcpy(&value, message.data(), sizeof value);
  return value;
}

base::Status sendStamped(SendQueue& queue, Stamper& stamper, size_t size, Pace pace) {
  auto build = [&](std::span<uint8_t> message) { return stamper.stamp(message); };
  return queue.send(size, build, pace);
}

TEST(SendQueue, MessagesFromManyTasksAreWrittenInTheOrderTheyWereBuilt) {
  Recorder recorder;
  Stamper stamper;
  constexpr int kTasks = 6;
  constexpr int kPerTask = 300;
  {
    SendQueue queue(recorder.writer());
    std::vector<std::thread> senders;
    for (int t = 0; t < kTasks; ++t) {
      senders.emplace_back([&, t] {
        for (int i = 0; i < kPerTask; ++i) {
          // Every pace and size mixed: small prompt ones, bulk ones past the bulk room, and
          // goodbyes that wait for their write.
          const Pace pace = (i + t) % 7 == 0 ? Pace::Written : (i + t) % 3 == 0 ? Pace::Bulk : Pace::Prompt;
          const size_t size = pace == Pace::Bulk ? 100'000 : 4 + static_cast<size_t>(i % 50);
          ASSERT_TRUE(sendStamped(queue, stamper, size, pace));
        }
      });
    }
    for (auto& sender : senders) sender.join();
    ASSERT_TRUE(queue.flush(10s));
    EXPECT_EQ(queue.queuedBytes(), 0u);
  }
  std::vector<uint32_t> stamps;
  for (const auto& write : recorder.writes())
    for (const auto& message : write.messages) stamps.push_back(stampOf(message));
  ASSERT_EQ(stamps.size(), size_t{kTasks * kPerTask});
  for (size_t i = 0; i < stamps.size(); ++i) ASSERT_EQ(stamps[i], i) << "the wire's message " << i;
}

TEST(SendQueue, APromptMessageOnAnIdleQueueIsWrittenByItsSenderBeforeTheSendReturns) {
  Recorder recorder;
  Stamper stamper;
  SendQueue queue(recorder.writer());
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(2 * vtransport::kBurstGap);  // input comes one event at a time
    ASSERT_TRUE(sendStamped(queue, stamper, 16, i == 2 ? Pace::Written : Pace::Prompt));
    const auto writes = recorder.writes();
    ASSERT_EQ(writes.size(), size_t(i + 1)) << "written before the send returned";
    EXPECT_EQ(writes.back().task, std::this_thread::get_id()) << "no hand-over to another task";
  }
}

TEST(SendQueue, ABurstQueuedBehindAWriteGoesOutAsOneGatheredWrite) {
  Recorder recorder;
  Stamper stamper;
  SendQueue queue(recorder.writer());
  recorder.hold();
  // The first message is written by its sender, held in the transport; the rest queue.
  auto first = std::async(std::launch::async, [&] { return sendStamped(queue, stamper, 16, Pace::Prompt); });
  ASSERT_TRUE(recorder.waitEntered(1));
  constexpr size_t kBurst = 20;
  for (size_t i = 0; i < kBurst; ++i) ASSERT_TRUE(sendStamped(queue, stamper, 16, Pace::Prompt));
  EXPECT_GT(queue.queuedBytes(), 0u) << "queued, not written, while the write runs";
  recorder.release();
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(queue.flush(10s));
  const auto writes = recorder.writes();
  ASSERT_EQ(writes.size(), 2u) << "the burst in one write after the first";
  EXPECT_EQ(writes[1].messages.size(), kBurst);
  EXPECT_NE(writes[1].task, std::this_thread::get_id()) << "the writer task wrote the burst";
}

TEST(SendQueue, BulkSendsReturnOnceQueuedAndWaitWhileTwoMessagesWait) {
  Recorder recorder;
  Stamper stamper;
  SendQueue queue(recorder.writer());
  recorder.hold();
  const size_t chunk = vtransport::kBulkQueueBytes / 2;
  // The first is taken by the writer task and held there; the second waits behind it, queued.
  ASSERT_TRUE(sendStamped(queue, stamper, chunk, Pace::Bulk));
  ASSERT_TRUE(recorder.waitEntered(1));
  ASSERT_TRUE(sendStamped(queue, stamper, chunk, Pace::Bulk));
  // A third finds no room: it waits for the write to end.
  auto third = std::async(std::launch::async, [&] { return sendStamped(queue, stamper, chunk, Pace::Bulk); });
  EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout) << "two messages' worth was already queued";
  // A prompt message still finds room behind them (no bulk room is its limit).
  auto prompt = std::async(std::launch::async, [&] { return sendStamped(queue, stamper, 16, Pace::Prompt); });
  EXPECT_EQ(prompt.wait_for(10s), std::future_status::ready);
  recorder.release();
  ASSERT_TRUE(third.get());
  ASSERT_TRUE(prompt.get());
  ASSERT_TRUE(recorder.waitMessages(4));
  ASSERT_TRUE(queue.flush(10s));
}

TEST(SendQueue, AFailedWriteEndsTheQueueForEverySender) {
  for (const Pace pace : {Pace::Prompt, Pace::Bulk, Pace::Written}) {
    SCOPED_TRACE(static_cast<int>(pace));
    Recorder recorder;
    Stamper stamper;
    SendQueue queue(recorder.writer());
    recorder.failWith("tcp write: broken pipe");
    auto sent = sendStamped(queue, stamper, 64, pace);
    if (pace == Pace::Bulk) {
      // A bulk send learns of its own failure on the next send.
      EXPECT_TRUE(sent);
      EXPECT_FALSE(queue.flush(10s));
      sent = sendStamped(queue, stamper, 64, pace);
    }
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text(), "tcp write: broken pipe");
    // Every later send fails at once, nothing more is written, and no build runs.
    const uint32_t built = stamper.next;
    auto later = sendStamped(queue, stamper, 64, Pace::Prompt);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text(), "tcp write: broken pipe");
    EXPECT_EQ(stamper.next, built);
    EXPECT_TRUE(recorder.writes().empty());
  }
}

TEST(SendQueue, AFailedBuildSendsNothingAndTheQueueGoesOn) {
  Recorder recorder;
  SendQueue queue(recorder.writer());
  auto failing = [](std::span<uint8_t>) -> base::Status { return base::fail("e2e: message counter exhausted"); };
  auto refused = queue.send(32, failing, Pace::Prompt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "e2e: message counter exhausted");
  EXPECT_EQ(queue.queuedBytes(), 0u);
  Stamper stamper;
  ASSERT_TRUE(sendStamped(queue, stamper, 32, Pace::Written));
  ASSERT_EQ(recorder.writes().size(), 1u);
}

TEST(SendQueue, FlushWaitsForTheQueuedMessagesWithinItsLimit) {
  Recorder recorder;
  Stamper stamper;
  SendQueue queue(recorder.writer());
  EXPECT_TRUE(queue.flush(0ms)) << "nothing queued";
  recorder.hold();
  ASSERT_TRUE(sendStamped(queue, stamper, 1000, Pace::Bulk));
  EXPECT_FALSE(queue.flush(50ms)) << "the write is held";
  recorder.release();
  EXPECT_TRUE(queue.flush(10s));
  EXPECT_EQ(recorder.writes().size(), 1u);
}

TEST(SendQueue, ShutDropsWhatIsQueuedAndRefusesTheRest) {
  Recorder recorder;
  Stamper stamper;
  SendQueue queue(recorder.writer());
  recorder.hold();
  ASSERT_TRUE(sendStamped(queue, stamper, 1000, Pace::Bulk));  // taken by the writer task, held
  ASSERT_TRUE(recorder.waitEntered(1));
  ASSERT_TRUE(sendStamped(queue, stamper, 1000, Pace::Bulk));  // queued behind it
  queue.shut(base::Error("fakehost: the session sends nothing now"));
  auto refused = sendStamped(queue, stamper, 10, Pace::Prompt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "fakehost: the session sends nothing now");
  recorder.release();
  EXPECT_FALSE(queue.flush(10s)) << "the queued message was dropped, never written";
  ASSERT_TRUE(recorder.waitMessages(1));
  const auto writes = recorder.writes();
  ASSERT_EQ(writes.size(), 1u) << "only the write that had begun";
  EXPECT_EQ(stampOf(writes[0].messages[0]), 0u);
}

}  // namespace
