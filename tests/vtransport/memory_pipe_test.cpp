/*
 * Checks the in-memory message pipe through its two joined ends: what one end writes, the other
 * reads. The first test follows message order and what each end reports after a close; the second
 * drives the test controls for deadlines, injected read errors and held writes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "base/net/deadline.h"
#include "base/net/errors.h"
#include "vtransport/memory_pipe.h"

using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(MemoryPipe, CarriesWholeMessagesThenEndsLikeASocket) {
  auto [a, b] = vtransport::memoryPipe();
  ASSERT_TRUE(a->WriteMsg(bytes("one")));
  // An empty message counts as a message: the peer reads it as zero bytes, not as the end.
  ASSERT_TRUE(a->WriteMsg({}));
  ASSERT_TRUE(a->Close());
  EXPECT_EQ(*b->ReadMsg(), bytes("one"));
  EXPECT_EQ(*b->ReadMsg(), bytes(""));
  auto end = b->ReadMsg();
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().is(base::kEOF));  // queued messages first, then the peer's close

  // The closing end gets kErrClosed from its own reads, while the peer reads EOF and gets
  // kErrClosed only on writing.
  auto write = b->WriteMsg(bytes("late"));
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().is(base::net::kErrClosed));
  auto own = a->ReadMsg();
  ASSERT_FALSE(own);
  EXPECT_TRUE(own.error().is(base::net::kErrClosed));
  EXPECT_FALSE(a->Close());  // a second close reports itself
  EXPECT_EQ(a->written(), (std::vector<std::vector<uint8_t>>{bytes("one"), {}}));
}

TEST(MemoryPipe, DeadlinesInjectedFailuresAndHeldWrites) {
  auto [a, b] = vtransport::memoryPipe();
  ASSERT_TRUE(b->SetReadDeadline(base::net::deadlineAfter(20ms)));
  auto late = b->ReadMsg();
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is(base::net::kErrTimeout));
  // Without this reset the expired deadline would still apply to the reads below.
  ASSERT_TRUE(b->SetReadDeadline(base::net::kNoDeadline));

  const base::Error injected("relay: gone");
  ASSERT_TRUE(a->WriteMsg(bytes("first")));
  // Armed while "first" is still queued, the failure surfaces only after that message is read.
  b->failNextRead(injected);
  EXPECT_EQ(*b->ReadMsg(), bytes("first"));
  auto failed = b->ReadMsg();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(injected));

  // A held write waits until the pipe closes, then fails.
  a->holdWrites(true);
  auto held = std::async(std::launch::async, [end = a] { return end->WriteMsg(bytes("stuck")); });
  EXPECT_EQ(held.wait_for(30ms), std::future_status::timeout);
  // Must precede held.get(), which would otherwise block on the held write.
  ASSERT_TRUE(a->Close());
  EXPECT_FALSE(held.get());
  a->Flush(250ms);
  EXPECT_EQ(a->flushes(), 1);
  EXPECT_EQ(a->lastFlushLimit(), base::Duration(250ms));
}

}  // namespace
