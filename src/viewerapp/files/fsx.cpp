/*
 * Turns asynchronous answers from the host into blocking calls. `fsxCall` registers a waiter under
 * a new id, sends the request with that id and sleeps in `waitFor`; `answer`, on another thread,
 * finds the waiter by id, stores the reply and wakes it. A call ends with its reply, a failed
 * send, a lost link or the time limit. The gate limits how often each kind of diagnostic line is
 * written.
 */
#include "viewerapp/files/fsx.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/format.h"
#include "viewerapp/session/link_client.h"
#include "wire/message_kinds.h"

namespace viewerapp {

const base::Error kFsxNotConnected{"not connected"};
const base::Error kFsxNotAccepted{"the session has not been accepted yet"};
const base::Error kFsxDropped{"the session dropped while the request was in flight"};
const base::Error kFsxTimeout{"fsx timeout"};

// [SECTION] The log gate

bool fsxLogGate::sayNow(Kind kind, base::SteadyTime now, base::Duration every) {
  std::atomic<int64_t>& stamp = stamps_[static_cast<int>(kind)];
  const int64_t at = now.time_since_epoch().count();
  int64_t last = stamp.load();
  // With `every` at 1000 ticks and the last line at 5000, one at 5900 is dropped and one at 6000
  // may pass.
  if (last != kNever && at - last < every.count()) return false;
  return stamp.compare_exchange_strong(last, at);  // of two at once, one says it
}

fsxLogGate& fsxLogGate::process() {
  static fsxLogGate gate;
  return gate;
}

// [SECTION] The mechanism

fsxClient::fsxClient(fsxHooks hooks, base::Clock& clock, fileTimings timings, fsxLogGate& gate)
    : hooks_(std::move(hooks)), clock_(clock), timings_(timings), gate_(gate) {}

size_t fsxClient::fsxPending() const {
  std::lock_guard lock(mu_);
  return fsxWaiters_.size();
}

struct fsxClient::waiter {
  std::mutex mutex;  // a leaf
  std::condition_variable_any arrived;
  std::optional<wire::Msg> reply;
};

base::Result<wire::Msg> fsxClient::fsxCall(wire::Msg request) {
  const fsxHooks::linkState session = hooks_.session();
  if (!session.link || !session.accepted) {
    if (gate_.sayNow(fsxLogGate::Kind::Refused, clock_.now(), timings_.fsxLogEvery))
      hooks_.quiet(base::format("drive: request refused — no accepted session (%d call(s) pending)", fsxPending()));
    return base::fail(session.link ? kFsxNotAccepted : kFsxNotConnected);
  }

  // The limit and the link checks count from here, before the call is registered: whoever sees
  // the call waiting knows its time has started.
  const base::SteadyTime start = clock_.now();
  // Shared, since `answer` may still hold the waiter after this call has returned.
  auto slot = std::make_shared<waiter>();
  int64_t id;
  {
    std::lock_guard lock(mu_);
    id = ++fsxSeq_;
    // Registered before sending, because the answer can arrive before `sendCtrl` returns.
    fsxWaiters_[id] = slot;
  }
  // Every way out forgets the call: an answer that comes later finds no waiter.
  const auto forget = [&] {
    std::lock_guard lock(mu_);
    fsxWaiters_.erase(id);
  };

  request.ID = id;
  const std::string kind = request.Kind;
  if (auto sent = session.link->sendCtrl(request); !sent) {
    forget();
    return base::fail(sent.error());
  }
  auto answer = waitFor(session.link, *slot, start, kind);
  forget();
  return answer;
}

base::Result<wire::Msg> fsxClient::waitFor(const std::shared_ptr<client>& link, waiter& slot, base::SteadyTime start,
                                           const std::string& kind) {
  const base::SteadyTime deadline = start + timings_.fsxCallLimit;
  base::SteadyTime nextCheck = start + timings_.fsxLinkCheck;
  std::unique_lock lock(slot.mutex);
  for (;;) {
    // Sleeps until the nearer of the two times: with a limit of 10 s and a check interval of 4 s,
    // it wakes at about 4, 8 and 10 s.
    if (clock_.waitUntil(lock, slot.arrived, std::min(deadline, nextCheck), {}, [&] { return slot.reply.has_value(); }))
      return std::move(*slot.reply);
    const base::SteadyTime now = clock_.now();
    if (now >= deadline) break;
    if (now < nextCheck) continue;
    nextCheck = now + timings_.fsxLinkCheck;
    lock.unlock();  // the session's lock is never taken under the waiter's
    const bool current = hooks_.isCurrent(link);
    lock.lock();
    // The reply may have come while the lock was off; it wins over a lost link.
    if (slot.reply) return std::move(*slot.reply);
    if (!current) {
      // Released before `fsxPending` takes `mu_` and the hook runs. The count still includes this
      // call, which `fsxCall` forgets only afterwards.
      lock.unlock();
      if (gate_.sayNow(fsxLogGate::Kind::LinkLost, clock_.now(), timings_.fsxLogEvery))
        hooks_.quiet(base::format("drive: connection lost with %d call(s) pending — failing them now", fsxPending()));
      return base::fail(kFsxDropped);
    }
  }
  lock.unlock();
  if (gate_.sayNow(fsxLogGate::Kind::TimedOut, clock_.now(), timings_.fsxLogEvery))
    hooks_.quiet(
        base::format("drive: call timed out on a live link after %s (kind %s)", timings_.fsxCallLimit, kind));
  return base::fail(kFsxTimeout);
}

void fsxClient::answer(const wire::Msg& reply) {
  std::shared_ptr<waiter> slot;
  {
    std::lock_guard lock(mu_);
    auto it = fsxWaiters_.find(reply.ID);
    if (it == fsxWaiters_.end()) return;  // late, or never asked for
    // Copying the pointer lets `mu_` go before the waiter's mutex is taken, so the two are never
    // held together.
    slot = it->second;
  }
  {
    std::lock_guard lock(slot->mutex);
    // The first answer stands. Moving the reply out leaves the optional engaged, so a duplicate is
    // still dropped after the caller took it.
    if (slot->reply) return;  // the call already has its answer
    slot->reply = reply;
  }
  slot->arrived.notify_all();
}

}  // namespace viewerapp
