// The transfer list inside a session: the order the worker runs rows in, the session gate, the
// 200-row trim, inherited resumability, cancelling, priorities, and the progress bookkeeping.
#include <gtest/gtest.h>

#include "viewerapp/files/queue_harness.h"
#include "viewerapp/files/transfer_fixture.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;

class TransferQueueTest : public TransferTest {};

TEST_F(TransferQueueTest, RowsRunByPriorityThenInListOrderOneAtATime) {
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  transferQueue& queue = queueOf(*app);
  pipe.viewerEnd->holdWrites(true);  // the first row stays active while the others are queued
  auto a = queue.enqueueUpload(writeFile("a", "a"), "/srv", "a", true, 0, "");
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *a, xferState::Active); }));
  auto b = queue.enqueueUpload(writeFile("b", "b"), "/srv", "b", true, 0, "");
  auto c = queue.enqueueUpload(writeFile("c", "c"), "/srv", "c", true, 0, "");
  auto d = queue.enqueueUpload(writeFile("d", "d"), "/srv", "d", true, 0, "");
  auto e = queue.enqueueUpload(writeFile("e", "e"), "/srv", "e", true, 0, "");
  queue.setXferPrio({*c}, kPrioHigh);
  queue.setXferPrio({*b}, kPrioLow);
  queue.setXferPrio({*a}, kPrioLow);  // the active row keeps its priority and its run
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(rowIs(*app, *b, xferState::Queued)) << "one row at a time";
  EXPECT_EQ(viewOf(*app, *a).prio, kPrioNormal);
  pipe.viewerEnd->holdWrites(false);

  host.await("file-end", 4);
  std::vector<std::string> order;
  for (const auto& begin : host.kind("file-begin")) order.push_back(begin.Name);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "d", "e", "b"}));
  for (const auto& row : {a, b, c, d, e}) EXPECT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Verifying); }));
  queue.setXferPrio({*d}, kPrioHigh);
  EXPECT_EQ(viewOf(*app, *d).prio, kPrioNormal) << "only queued rows take a priority";
}

TEST_F(TransferQueueTest, TheSessionGateFailsARowAfterSeventyFiveSecondsOrLetsItGoWithItsLink) {
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe, /*accept=*/false);
  auto row = queueOf(*app).enqueueUpload(writeFile("g.txt", "g"), "/srv", "g.txt", true, 0, "");
  ASSERT_TRUE(row);
  // The next row waits behind it, and goes into the same wait the moment the first one ends.
  auto other = queueOf(*app).enqueueUpload(writeFile("h.txt", "h"), "/srv", "h.txt", true, 0, "");
  ASSERT_TRUE(other);
  // The wait starts once the worker has picked the row up, which may be a step or two late.
  const base::SteadyTime start = manualClock_.now();
  ASSERT_TRUE(advanceUntil([&] { return rowIs(*app, *row, xferState::Error); }, kAcceptWait + 10s, 500ms));
  EXPECT_GE(manualClock_.now() - start, kAcceptWait) << "the person has 75 s to accept";
  EXPECT_EQ(viewOf(*app, *row).errMsg, "the remote machine never accepted the session — start this transfer again");
  EXPECT_TRUE(host.kind("file-begin").empty());

  // The same wait on a link that ends meanwhile: back to the queue, for the next link.
  for (int step = 0; step < 20; ++step) {  // a second, with the worker given its turn
    advance(50ms);
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(rowIs(*app, *other, xferState::Queued));
  app->disconnect();
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *other, xferState::Queued) && viewOf(*app, *other).resumable; }));
  EXPECT_TRUE(eventually([&] { return logHas(*app, "transfer h.txt interrupted — will resume on reconnect"); }));
}

TEST_F(TransferQueueTest, TheListKeepsTwoHundredRowsWhileItsOldestAreFinished) {
  auto app = makeApp("127.0.0.1", unusedPort(), withFiles());  // no link: nothing runs
  transferQueue& queue = queueOf(*app);
  std::vector<xferRow> rows;
  for (int i = 0; i < 200; ++i)
    rows.push_back(queue.enqueueDownload("/srv", "f" + std::to_string(i), temp_.file("f" + std::to_string(i)), 1, 0, ""));
  for (size_t i = 1; i < rows.size(); ++i) queue.cancelXfer(rows[i]);
  // The oldest row is still queued: nothing is dropped, the list grows past 200.
  queue.enqueueDownload("/srv", "extra", temp_.file("extra"), 1, 0, "");
  EXPECT_EQ(queue.views().size(), 201u);
  // Once it is finished, the next row pushes out the finished heads down to 200.
  queue.cancelXfer(rows[0]);
  queue.enqueueDownload("/srv", "last", temp_.file("last"), 1, 0, "");
  const auto views = queue.views();
  ASSERT_EQ(views.size(), 200u);
  EXPECT_EQ(views.front().name, "f2");
  EXPECT_EQ(views.back().name, "last");

  queue.clearFinishedXfers();
  std::vector<std::string> left;
  for (const auto& view : queue.views()) left.push_back(view.name);
  EXPECT_EQ(left, (std::vector<std::string>{"extra", "last"}));
  queue.removeXfer(queue.views().front().ptr);
  EXPECT_EQ(queue.views().size(), 1u);
  EXPECT_TRUE(queue.holdsLink()) << "a row in the list";
}

TEST_F(TransferQueueTest, CancelTellsTheHostOnlyAboutTheActiveRow) {
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  transferQueue& queue = queueOf(*app);
  pipe.viewerEnd->holdWrites(true);
  auto active = queue.enqueueUpload(writeFile("big", patterned(20 * kFileChunkBytes)), "/srv", "big", true, 0, "");
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *active, xferState::Active); }));
  auto queued = queue.enqueueUpload(writeFile("q", "q"), "/srv", "q", true, 0, "");
  auto download = queue.enqueueDownload("/srv", "d", temp_.file("d"), 10, 0, "");

  queue.cancelXfer(*queued);
  queue.cancelXfer(download);
  EXPECT_TRUE(rowIs(*app, *queued, xferState::Canceled));
  EXPECT_TRUE(rowIs(*app, download, xferState::Canceled));
  EXPECT_EQ(quiet_.count("xfer: canceled at 0 of 10 bytes active=false"), 1u);
  // The active upload: "file-cancel" on the file channel, and its data stops.
  std::thread cancel([&] { queue.cancelXfer(*active); });
  // The cancel marks the row before it tells the host, which waits on the held writes: only the
  // chunk already being written may follow once they flow again.
  EXPECT_TRUE(eventually([&] { return rowIs(*app, *active, xferState::Canceled); }));
  pipe.viewerEnd->holdWrites(false);
  cancel.join();
  EXPECT_TRUE(rowIs(*app, *active, xferState::Canceled));
  host.await("file-cancel");
  std::this_thread::sleep_for(50ms);
  EXPECT_LE(host.data().size(), 1u);
  EXPECT_TRUE(host.kind("file-end").empty());
  EXPECT_TRUE(host.kind("fs-cancel").empty()) << "queued rows are never mentioned to the host";
  EXPECT_EQ(host.kind("file-cancel").size(), 1u);

  // A finished row stays as it is.
  queue.cancelXfer(*active);
  EXPECT_EQ(quiet_.count("xfer: canceled at"), 3u);
  EXPECT_TRUE(host.kind("file-begin").size() == 1u) << "canceled rows never run";
}

TEST_F(TransferQueueTest, QuarterLinesOncePerRowAndNotForWhatAResumedRunKeptAlready) {
  KeyedPipe first;
  HostView firstHost(first);
  auto app = session(first);
  const std::string content = patterned(40 * kFileChunkBytes);
  auto whole = queueOf(*app).enqueueUpload(writeFile("q.bin", content), "/srv", "q.bin", true, 0, "");
  ASSERT_TRUE(whole);
  firstHost.await("file-end");
  EXPECT_EQ(quiet_.count("xfer: 25% ("), 1u);
  EXPECT_EQ(quiet_.count("xfer: 50% ("), 1u);
  EXPECT_EQ(quiet_.count("xfer: 75% ("), 1u);
  EXPECT_EQ(quiet_.count("xfer: 100%"), 0u);

  // A row interrupted before its first piece goes on over the next link from 60 % of the file
  // that the host holds: it reports 75 % only.
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *whole, xferState::Verifying); }));
  first.viewerEnd->holdWrites(true);  // the run waits in its first send
  auto resumed = queueOf(*app).enqueueUpload(writeFile("r.bin", content), "/srv", "r.bin", true, 0, "");
  ASSERT_TRUE(resumed);
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *resumed, xferState::Active); }));
  KeyedPipe second;
  HostView host(second);
  ASSERT_TRUE(app->startSession(second.link));
  (void)first.viewerEnd->Close();
  const wire::Msg part = host.await("fsx-stat");
  EXPECT_EQ(part.Path, "/srv/r.bin.part");
  const int64_t kept = static_cast<int64_t>(content.size()) * 6 / 10;
  hostControl(second, wire::Msg{.Kind = "fsx-r", .Size = kept, .Exists = true, .ID = part.ID});
  EXPECT_EQ(host.await("file-begin").Offset, kept);
  host.await("file-end");
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *resumed, xferState::Verifying); }));
  EXPECT_EQ(quiet_.count("xfer: 25% ("), 1u);
  EXPECT_EQ(quiet_.count("xfer: 50% ("), 1u);
  EXPECT_EQ(quiet_.count("xfer: 75% ("), 2u) << "the run resumed at 60 % says 75 % once";
}

TEST_F(TransferQueueTest, ProgressAsksForARedrawAtMostEveryHundredMilliseconds) {
  struct Case {
    const char* name;
    std::chrono::milliseconds perPiece;
    int most;  // progress redraws at most, plus the row's own two (active, verifying)
  };
  const std::vector<Case> cases = {{"a still clock", 0ms, 1}, {"10 ms a piece", 10ms, 7}, {"a second a piece", 1s, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fileTimings timings;
    timings.verdictWait = std::chrono::hours(24);  // the clock runs far; no size check comes into it
    queueHarness harness(timings);
    harness.stepPerLookNanos = std::chrono::nanoseconds(c.perPiece).count();
    const std::string content = patterned(64 * kFileChunkBytes);
    auto row = harness.queue.enqueueUpload(writeFile("r.bin", content), "/srv", "r.bin", true, 0, "");
    ASSERT_TRUE(row);
    const int before = harness.redraws.load();
    harness.startWorker();
    ASSERT_TRUE(eventually([&] {
      for (const auto& view : harness.queue.views())
        if (view.state == xferState::Verifying) return true;
      return false;
    }));
    // The row turns verifying before its redraw is asked for: wait for that one too.
    const int least = c.most == 64 ? 66 : 3;
    EXPECT_TRUE(eventually([&] { return harness.redraws.load() - before >= least; }));
    const int redraws = harness.redraws.load() - before;
    EXPECT_GE(redraws, least);
    EXPECT_LE(redraws, c.most + 2);
    const xferView view = harness.queue.views().front();
    EXPECT_EQ(view.done, static_cast<int64_t>(content.size()));
    if (c.perPiece > 0ms) {
      EXPECT_NEAR(view.rate, kFileChunkBytes / std::chrono::duration<double>(c.perPiece).count(), 1.0)
          << "bytes per second between samples";
    }
  }
}

TEST_F(TransferQueueTest, AnIdleWorkerSleepsUntilARowOrAChangeOfLinks) {
  queueHarness harness;
  harness.startWorker();
  // It looks at the link as its loop starts and again as its wait begins; then it sleeps.
  ASSERT_TRUE(eventually([&] { return harness.linkLooks.load() >= 2; })) << "its first looks at the link";
  const int looks = harness.linkLooks.load();
  // A minute of the session's time with nothing queued: no look at the link, no timer of its own.
  harness.clock.advance(60s);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(harness.linkLooks.load(), looks) << "an idle worker polls nothing";
  EXPECT_FALSE(harness.workerEnded());

  // A row wakes it; once the row is done it sleeps again.
  auto row = harness.queue.enqueueUpload(writeFile("idle.bin", "x"), "/srv", "idle.bin", true, 0, "");
  ASSERT_TRUE(row);
  ASSERT_TRUE(eventually([&] { return harness.queue.views().front().state == xferState::Verifying; }));

  // The session's link goes: the change wakes it, it looks, and it ends.
  harness.linkUp = false;
  harness.queue.closeDownloadFile();  // what the session does when its link ends
  EXPECT_TRUE(eventually([&] { return harness.workerEnded(); }));
}

}  // namespace
}  // namespace viewerapp::testing_support
