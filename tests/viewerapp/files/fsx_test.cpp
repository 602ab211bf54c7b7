// The remote file calls over a recorded in-memory link: what is sent, how answers are matched
// to their calls, refusals, the time limit on a fast clock, a lost link, late answers and the
// diagnostic lines. The test plays the session (its link and its state) and the host.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "viewerapp/files/fsx.h"
#include "viewerapp/session/app_fixture.h"
#include "wire/codec.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;

// Runs fsxClient against an in-memory pipe, with the fixture standing in for the session through
// the hooks and for the host at the far end. A call blocks its thread until it is answered or
// fails, so most tests start it with std::async, wait on nthSent or fsxPending until it is under
// way, then hand a decoded reply to answer() and read the future. Requests therefore travel over
// the pipe, while replies skip it and go straight into the client. Hooks can run on those call
// threads, so the link flags and the diagnostic lines share one mutex. Derived fixtures swap the
// clock, to reach time limits by running fast or by advancing by hand.
template <class T>
base::Status statusOf(const base::Result<T>& result) {
  // Keeps the error and drops the value, so calls with different result types fit the one Status
  // signature of a case table.
  if (!result) return base::fail(result.error());
  return base::ok();
}

class FsxTest : public ::testing::Test {
 protected:
  // Only the reference is bound here. Derived fixtures pass a clock member of their own that is
  // not constructed yet, so this constructor must not read the time.
  explicit FsxTest(base::Clock& clock = base::systemClock()) : clock_(clock) {}

  // The hooks capture the fixture and the client borrows its clock, so a client must not outlive
  // the test body that made it.
  std::unique_ptr<fsxClient> makeClient(fileTimings timings = {}) {
    fsxHooks hooks;
    // Link and acceptance are read under one lock, so a call sees a matching pair even while
    // setSession changes both. An unlinked session is shown as a null link.
    hooks.session = [this] {
      std::lock_guard lock(mutex_);
      return fsxHooks::linkState{linked_ ? pipe_.link : nullptr, accepted_};
    };
    // A call already waiting learns from this hook that its link is gone: after setSession(false,
    // ...) even the same pipe link no longer counts as current.
    hooks.isCurrent = [this](const std::shared_ptr<client>& link) {
      std::lock_guard lock(mutex_);
      return linked_ && link == pipe_.link;
    };
    hooks.quiet = [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      quiet_.emplace_back(line);
    };
    return std::make_unique<fsxClient>(std::move(hooks), clock_, timings, gate_);
  }

  // Affects calls already in flight as well as later ones, because the hooks read these flags
  // afresh each time they run.
  void setSession(bool linked, bool accepted) {
    std::lock_guard lock(mutex_);
    linked_ = linked;
    accepted_ = accepted;
  }
  // Returns a copy, so the caller can go through the lines without the lock while call threads add
  // more.
  std::vector<std::string> quiet() {
    std::lock_guard lock(mutex_);
    return quiet_;
  }
  size_t quietCount(std::string_view prefix) {
    size_t n = 0;
    for (const auto& line : quiet()) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  }

  // The calls the host received so far, decoded.
  std::vector<wire::Msg> sent() { return inbox_.sent(); }
  // Waits until the host has received `count` calls and returns the last.
  wire::Msg nthSent(size_t count) {
    // A failed wait is recorded but does not stop the test; the caller then gets an empty message.
    EXPECT_TRUE(eventually([&] { return sent().size() >= count; })) << "call " << count << " never sent";
    auto all = sent();
    // More calls may have arrived since the wait ended, so the result is picked by position:
    // nthSent(2) gives the second request even when five are there.
    return all.size() >= count ? all[count - 1] : wire::Msg{};
  }
  // The host's answer to `call`, as JSON text through the real decoder.
  static wire::Msg answerFrom(std::string_view json) {
    // Decoding must succeed even for replies with unusable data, such as bad base64, because that
    // error is expected later, from the call that reads the reply.
    auto msg = wire::decodeMsg(json);
    EXPECT_TRUE(msg.has_value()) << json;
    return msg.value_or(wire::Msg{});
  }

  base::Clock& clock_;
  KeyedPipe pipe_;
  // Built from pipe_, so it has to stay declared after it.
  HostInbox inbox_{pipe_};
  fsxLogGate gate_;
  // Guards linked_, accepted_ and quiet_.
  std::mutex mutex_;
  // Tests start with a usable session; those about refusals or a lost link change it through
  // setSession.
  bool linked_ = true, accepted_ = true;
  std::vector<std::string> quiet_;
};

// One client serves the whole table, so the ids run on from case to case and no case may leave a
// call pending.
TEST_F(FsxTest, EachCallSendsItsRequestAndReadsItsAnswer) {
  auto calls = makeClient();
  struct Case {
    const char* name;
    std::function<std::string(fsxClient&)> call;  // the outcome in words
    std::string request;                          // as the host receives it, id left out
    std::string answer;                           // the host's answer, "%d" for the id
    std::string want;
  };
  const std::vector<Case> cases = {
      {"stat",
       [](fsxClient& c) {
         auto r = c.fsxStatTimed("/srv/a.txt");
         return r ? base::format("%v %v %d %d", r->exists, r->isDir, r->size, r->mtime) : r.error().text();
       },
       R"({"kind":"fsx-stat","path":"/srv/a.txt"})", R"({"kind":"fsx-r","id":%d,"exists":true,"size":12,"mtime":99})",
       "true false 12 99"},
      {"statfs",
       [](fsxClient& c) {
         // The reply lists total before free, while the outcome prints free first: 40 free of 100
         // gives "40/100".
         auto r = c.fsxStatfs("C:\\");
         return r ? base::format("%d/%d", r->free, r->total) : r.error().text();
       },
       R"({"kind":"fsx-statfs","path":"C:\\"})", R"({"kind":"fsx-r","id":%d,"total":100,"free":40})", "40/100"},
      {"readdir",
       [](fsxClient& c) {
         auto r = c.fsxReaddir("/srv");
         // The emptiness check comes first because front() on an empty list is undefined.
         return r ? base::format("%d %s", r->size(), r->empty() ? "" : r->front().Name) : r.error().text();
       },
       R"({"kind":"fsx-readdir","path":"/srv"})",
       R"({"kind":"fsx-r","id":%d,"entries":[{"name":"d","dir":true,"size":0},{"name":"f","dir":false,"size":1}]})",
       "2 d"},
      {"read",
       [](fsxClient& c) {
         // The host sends base64 and the caller gets raw bytes: "aGkhPw==" decodes to the four
         // bytes "hi!?".
         auto r = c.fsxRead("/srv/f", 10, 4);
         return r ? "bytes " + *r : r.error().text();
       },
       R"({"kind":"fsx-read","path":"/srv/f","offset":10,"length":4})", R"({"kind":"fsx-r","id":%d,"data":"aGkhPw=="})",
       "bytes hi!?"},
      {"write",
       [](fsxClient& c) {
         // An offset of 0 is left out of the encoded request, whereas the write at offset 8
         // further down carries the field.
         auto r = c.fsxWrite("/srv/f", 0, "hi!?");
         return r ? base::format("wrote %d", *r) : r.error().text();
       },
       R"({"kind":"fsx-write","data":"aGkhPw==","path":"/srv/f"})", R"({"kind":"fsx-r","id":%d,"n":4})", "wrote 4"},
      {"truncate",
       [](fsxClient& c) {
         // Truncate has no result of its own, so the request is built separately and fsxErr
         // reports just success or the error.
         auto r = c.fsxErr(fsxTruncateRequest("/srv/f", 7));
         return r ? std::string("ok") : r.error().text();
       },
       R"({"kind":"fsx-truncate","path":"/srv/f","size":7})", R"({"kind":"fsx-r","id":%d})", "ok"},
      {"rename",
       [](fsxClient& c) {
         auto r = c.fsxRename("/srv/f", "/srv/g");
         return r ? std::string("ok") : r.error().text();
       },
       R"({"kind":"fsx-rename","path":"/srv/f","to":"/srv/g"})", R"({"kind":"fsx-r","id":%d})", "ok"},
      {"mkdir refused by the host",
       [](fsxClient& c) {
         auto r = c.fsxMkdir("/srv/x");
         // The text is the host's own, unchanged; kFsxHostFailed is what tells a host refusal from
         // a timeout or a dropped link.
         return r ? std::string("ok") : base::format("%s is=%v", r.error().text(), r.error().is(kFsxHostFailed));
       },
       R"({"kind":"fsx-mkdir","path":"/srv/x"})", R"({"kind":"fsx-r","id":%d,"error":"file exists"})",
       "file exists is=true"},
      {"an error with result fields is an error",
       [](fsxClient& c) {
         // The reply also says exists and size 5. The error has to win, or a refused stat would
         // pass for a real file.
         auto r = c.fsxStatTimed("/srv/y");
         return r ? std::string("taken") : r.error().text();
       },
       R"({"kind":"fsx-stat","path":"/srv/y"})",
       R"({"kind":"fsx-r","id":%d,"error":"permission denied","exists":true,"size":5})", "permission denied"},
      {"a write refused with a count is refused",
       [](fsxClient& c) {
         // The reply counts one byte written beside the error; returning that 1 would make a
         // failed write look complete.
         auto r = c.fsxWrite("/srv/f", 8, "x");
         return r ? base::format("wrote %d", *r) : base::format("%s is=%v", r.error().text(), r.error().is(kFsxHostFailed));
       },
       R"({"kind":"fsx-write","data":"eA==","path":"/srv/f","offset":8})",
       R"({"kind":"fsx-r","id":%d,"error":"There is not enough space on the disk.","n":1})",
       "There is not enough space on the disk. is=true"},
      {"statfs refused with figures is refused",
       [](fsxClient& c) {
         auto r = c.fsxStatfs("/srv");
         return r ? base::format("%d/%d", r->free, r->total) : r.error().text();
       },
       R"({"kind":"fsx-statfs","path":"/srv"})", R"({"kind":"fsx-r","id":%d,"error":"no such volume","total":9})",
       "no such volume"},
      {"drop target",
       [](fsxClient& c) {
         auto r = c.fsxDropTarget(0.25, 0.5);
         return r ? "folder " + *r : r.error().text();
       },
       R"({"kind":"fsx-droptarget","x":0.25,"y":0.5})", R"({"kind":"fsx-r","id":%d,"path":"C:\\Users\\ana\\Desktop"})",
       "folder C:\\Users\\ana\\Desktop"},
      {"create, unlink and rmdir go through fsxErr",
       [](fsxClient& c) {
         auto r = c.fsxErr(fsxRequest("fsx-unlink", "/srv/z"));
         return r ? std::string("ok") : r.error().text();
       },
       R"({"kind":"fsx-unlink","path":"/srv/z"})", R"({"kind":"fsx-r","id":%d})", "ok"},
  };
  // Serves both as the expected id and as the position in the inbox, which keeps earlier requests.
  int64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call blocks until its answer arrives, so it needs a thread of its own while this one
    // plays the host.
    auto outcome = std::async(std::launch::async, [&] { return c.call(*calls); });
    wire::Msg request = nthSent(size_t(++id));
    EXPECT_EQ(request.ID, id) << "ids start at 1 and grow by one";
    // The id is checked above and then zeroed, which leaves it out of the encoded text, so each
    // case can give its request without one.
    request.ID = 0;
    EXPECT_EQ(wire::encode(request), c.request);
    calls->answer(answerFrom(base::format(c.answer, id)));
    EXPECT_EQ(outcome.get(), c.want);
    // An answered call must give up its entry, otherwise the pending count would grow with every
    // call.
    EXPECT_EQ(calls->fsxPending(), 0u);
  }
}

// Both replies decode and match their call by id, so the failure has to come from reading the
// result, and it must reach the caller as an error.
TEST_F(FsxTest, AnswersThatDoNotFitTheirCallAreErrors) {
  auto calls = makeClient();
  struct Case {
    const char* name;
    std::function<base::Status(fsxClient&)> call;
    std::string answer;
    std::string want;
  };
  // In "aGk*" the first three characters are valid and the star sits at index 3, counted from
  // zero, hence "input byte 3".
  const std::vector<Case> cases = {
      // Before the decoder kept such a message, the call waited its whole time limit.
      {"data that is not base64",
       [](fsxClient& c) { return statusOf(c.fsxRead("/f", 0, 8)); },
       R"({"kind":"fsx-r","id":%d,"data":"aGk*"})",
       "wire: \"data\" is not valid base64: base64: illegal data at input byte 3"},
      {"a negative size",
       [](fsxClient& c) { return statusOf(c.fsxStatTimed("/f")); },
       R"({"kind":"fsx-r","id":%d,"exists":true,"size":-1})", "fsx: a size of -1 bytes"},
  };
  int64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = std::async(std::launch::async, [&] { return c.call(*calls); });
    // Waits for the request to go out first, since an answer given before its call is pending
    // would be dropped.
    nthSent(size_t(++id));
    calls->answer(answerFrom(base::format(c.answer, id)));
    const base::Status status = outcome.get();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), c.want);
  }
}

TEST_F(FsxTest, AnswersFindTheirOwnCallsInAnyOrder) {
  auto calls = makeClient();
  std::vector<std::future<base::Result<fsxStat>>> outcomes;
  for (int i = 0; i < 5; ++i)
    outcomes.push_back(std::async(std::launch::async, [&, i] { return calls->fsxStatTimed("/f" + std::to_string(i)); }));
  // Both conditions matter: the host must hold the five requests to take ids from, and the client
  // must still be waiting on all five.
  ASSERT_TRUE(eventually([&] { return sent().size() == 5 && calls->fsxPending() == 5; }));
  const auto requests = sent();
  // Threads may send in any order, so each reply is built from the request's own path and id, and
  // replies go out in reverse order of arrival.
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    // Each answer carries the size named by its path's number, twice over (a repeat is dropped).
    const int64_t size = it->Path.back() - '0';
    const std::string answer = base::format(R"({"kind":"fsx-r","id":%d,"exists":true,"size":%d})", it->ID, size);
    calls->answer(answerFrom(answer));
    calls->answer(answerFrom(base::format(R"({"kind":"fsx-r","id":%d,"size":77})", it->ID)));
  }
  for (int i = 0; i < 5; ++i) {
    auto stat = outcomes[size_t(i)].get();
    ASSERT_TRUE(stat) << stat.error().text();
    // The call for "/f3" must see 3. A 77 would mean the repeated answer replaced the first,
    // another digit that answers were crossed.
    EXPECT_EQ(stat->size, i);
  }
  calls->answer(answerFrom(R"({"kind":"fsx-r","id":999,"size":1})"));  // nobody asked: dropped
  EXPECT_EQ(calls->fsxPending(), 0u);
}

// A refusal comes back at once, without waiting for an answer, so these calls can run on the
// test's own thread.
TEST_F(FsxTest, RefusedWithoutAnAcceptedSessionAndNothingSent) {
  auto calls = makeClient();
  setSession(true, false);
  for (int i = 0; i < 50; ++i) {
    auto refused = calls->fsxMkdir("/x");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(kFsxNotAccepted));
    EXPECT_EQ(refused.error().text(), "the session has not been accepted yet");
  }
  // With neither link nor acceptance, the missing link is the reason reported.
  setSession(false, false);
  auto offline = calls->fsxStatTimed("/x");
  ASSERT_FALSE(offline);
  EXPECT_TRUE(offline.error().is(kFsxNotConnected));
  EXPECT_EQ(offline.error().text(), "not connected");
  EXPECT_TRUE(sent().empty());
  // The fifty unaccepted calls and the one offline call share a single log limit, so the different
  // reason in the last adds no second line.
  EXPECT_EQ(quiet(), (std::vector<std::string>{"drive: request refused — no accepted session (0 call(s) pending)"}))
      << "fifty-one refusals in a moment write one line";
}

// The time limit on a clock 1000 times faster than real time: 20 s pass in 20 ms.
class FsxScaledTest : public FsxTest {
 protected:
  FsxScaledTest() : FsxTest(fast_) {}
  base::ScaledClock fast_{1000};
};

// The clock moves by itself here, so the call can block the test's own thread until its limit
// passes.
TEST_F(FsxScaledTest, AnUnansweredCallTimesOutAndItsLateAnswerIsDropped) {
  auto calls = makeClient();
  const base::SteadyTime start = clock_.now();
  auto timedOut = calls->fsxStatTimed("/slow");
  ASSERT_FALSE(timedOut);
  EXPECT_TRUE(timedOut.error().is(kFsxTimeout));
  EXPECT_EQ(timedOut.error().text(), "fsx timeout");
  // Measured on the scaled clock, so it shows the call waited its full limit and did not give up
  // at an earlier link check.
  EXPECT_GE(clock_.now() - start, base::Duration(20s));
  EXPECT_EQ(calls->fsxPending(), 0u);
  EXPECT_EQ(quiet(), (std::vector<std::string>{"drive: call timed out on a live link after 20s (kind fsx-stat)"}));
  // The answer that comes 21 s after its request finds nobody.
  calls->answer(answerFrom(R"({"kind":"fsx-r","id":1,"exists":true,"size":5})"));
  EXPECT_EQ(calls->fsxPending(), 0u);
}

// A lost link on a clock that stands still: the call notices at its next check, 100 ms of
// session time later, not at its time limit.
class FsxManualTest : public FsxTest {
 protected:
  FsxManualTest() : FsxTest(manual_) {}
  base::ManualClock manual_;
};

// Waits given to the futures are real time, while the client's checks follow the manual clock, so
// nothing fails until advance() is called.
TEST_F(FsxManualTest, ALostLinkFailsTheWaitingCallsAtTheNextCheck) {
  auto calls = makeClient();
  std::vector<std::future<base::Status>> outcomes;
  for (int i = 0; i < 3; ++i) outcomes.push_back(std::async(std::launch::async, [&] { return calls->fsxMkdir("/x"); }));
  ASSERT_TRUE(eventually([&] { return calls->fsxPending() == 3; }));
  setSession(false, false);  // the link is gone (or replaced): the session may go on over another
  EXPECT_EQ(outcomes[0].wait_for(50ms), std::future_status::timeout) << "nothing happens before the check";
  manual_.advance(kFsxLinkCheck);
  for (auto& outcome : outcomes) {
    ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
    const base::Status status = outcome.get();
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().is(kFsxDropped));
    EXPECT_EQ(status.error().text(), "the session dropped while the request was in flight");
  }
  // The failing calls remove their own entries; no answer comes to do it for them.
  EXPECT_EQ(calls->fsxPending(), 0u);
  ASSERT_EQ(quiet().size(), 1u) << "three calls failing together write one line";
  // Only the start and end are compared, which leaves the number of pending calls in the middle
  // open.
  EXPECT_TRUE(quiet().front().starts_with("drive: connection lost with ")) << quiet().front();
  EXPECT_TRUE(quiet().front().ends_with(" call(s) pending — failing them now")) << quiet().front();
}

TEST_F(FsxManualTest, ALateAnswerNeverReachesTheNextCall) {
  auto calls = makeClient();
  auto first = std::async(std::launch::async, [&] { return calls->fsxStatTimed("/slow"); });
  ASSERT_TRUE(eventually([&] { return calls->fsxPending() == 1; }));
  // Moves straight to the call limit while the link stays current, so the first call ends and its
  // id 1 is free of any waiter.
  manual_.advance(kFsxCallLimit);
  ASSERT_FALSE(first.get());

  auto next = std::async(std::launch::async, [&] { return calls->fsxStatTimed("/next"); });
  EXPECT_EQ(nthSent(2).ID, 2);
  calls->answer(answerFrom(R"({"kind":"fsx-r","id":1,"exists":true,"size":5})"));  // the late one
  // Had the late reply been matched to whichever call was waiting, this one would have finished
  // with size 5.
  EXPECT_EQ(next.wait_for(50ms), std::future_status::timeout);
  calls->answer(answerFrom(R"({"kind":"fsx-r","id":2,"size":9})"));
  auto answered = next.get();
  ASSERT_TRUE(answered) << answered.error().text();
  EXPECT_EQ(answered->size, 9);
}

// The link stays up throughout, so each call fails by its own time limit; only the log line is
// shared, not the error.
TEST_F(FsxManualTest, FiftyCallsTimingOutTogetherWriteOneLine) {
  auto calls = makeClient();
  std::vector<std::future<bool>> outcomes;
  for (int i = 0; i < 50; ++i)
    outcomes.push_back(std::async(std::launch::async, [&] { return calls->fsxStatTimed("/x").error().is(kFsxTimeout); }));
  ASSERT_TRUE(eventually([&] { return calls->fsxPending() == 50; }));
  manual_.advance(kFsxCallLimit);
  for (auto& outcome : outcomes) EXPECT_TRUE(outcome.get());
  EXPECT_EQ(quietCount("drive: call timed out on a live link"), 1u);
}

// The clock stands still, so a call that went on to wait for its limit or a link check would hang.
// Returning at all shows that the send error ends it at once, and its pending entry goes too.
TEST_F(FsxManualTest, ASendErrorIsReturnedAsItIs) {
  auto calls = makeClient();
  (void)pipe_.hostEnd->Close();
  auto failed = calls->fsxMkdir("/x");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().is(kFsxTimeout));
  EXPECT_EQ(calls->fsxPending(), 0u);
}

TEST(FsxLogGateTest, OneLinePerKindPerInterval) {
  fsxLogGate gate;
  // Time zero is used on purpose as the first moment: the gate must speak even when no time has
  // passed on the clock.
  const base::SteadyTime t0{};
  EXPECT_TRUE(gate.sayNow(fsxLogGate::Kind::Refused, t0, 1s)) << "the first line of a kind is said";
  EXPECT_FALSE(gate.sayNow(fsxLogGate::Kind::Refused, t0 + 999ms, 1s));
  EXPECT_TRUE(gate.sayNow(fsxLogGate::Kind::TimedOut, t0 + 999ms, 1s)) << "kinds are apart";
  // The interval counts from the last line said, at t0, so the attempt refused at 999 ms does not
  // extend it. The next one then counts from t0 + 1 s, which leaves 1500 ms only half an interval
  // in.
  EXPECT_TRUE(gate.sayNow(fsxLogGate::Kind::Refused, t0 + 1s, 1s));
  EXPECT_FALSE(gate.sayNow(fsxLogGate::Kind::Refused, t0 + 1500ms, 1s));
}

}  // namespace
}  // namespace viewerapp::testing_support
