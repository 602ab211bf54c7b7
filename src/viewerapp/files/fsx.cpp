#include "viewerapp/files/fsx.h"

#include <algorithm>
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

void fsxClient::forget(int64_t id) {
  std::lock_guard lock(mu_);
  fsxWaiters_.erase(id);
}

struct fsxSent::waiter {
  std::mutex mutex;  // a leaf
  std::condition_variable_any arrived;
  std::optional<wire::Msg> reply;
};

fsxSent::fsxSent(fsxClient& calls, int64_t id, std::shared_ptr<client> link, std::shared_ptr<waiter> slot,
                 base::SteadyTime start, std::string kind)
    : calls_(&calls), id_(id), link_(std::move(link)), slot_(std::move(slot)), start_(start), kind_(std::move(kind)) {}

fsxSent::fsxSent(fsxSent&& other) noexcept
    : calls_(std::exchange(other.calls_, nullptr)),
      id_(other.id_),
      link_(std::move(other.link_)),
      slot_(std::move(other.slot_)),
      start_(other.start_),
      kind_(std::move(other.kind_)) {}

fsxSent::~fsxSent() {
  if (calls_ != nullptr) calls_->forget(id_);
}

base::Result<wire::Msg> fsxSent::wait() {
  if (calls_ == nullptr) return base::fail("fsx: the answer of this call was already taken");
  auto answer = calls_->waitFor(link_, slot_, start_, kind_);
  std::exchange(calls_, nullptr)->forget(id_);
  return answer;
}

base::Result<wire::Msg> fsxClient::fsxCall(wire::Msg request) {
  ZVN_TRY(fsxSent sent, fsxSend(std::move(request)));
  return sent.wait();
}

base::Result<fsxSent> fsxClient::fsxSend(wire::Msg request) {
  const fsxHooks::linkState session = hooks_.session();
  if (!session.link || !session.accepted) {
    if (gate_.sayNow(fsxLogGate::Kind::Refused, clock_.now(), timings_.fsxLogEvery))
      hooks_.quiet(base::format("drive: request refused — no accepted session (%d call(s) pending)", fsxPending()));
    return base::fail(session.link ? kFsxNotAccepted : kFsxNotConnected);
  }

  // The limit and the link checks count from here, before the call is registered: whoever sees
  // the call waiting knows its time has started.
  const base::SteadyTime start = clock_.now();
  auto slot = std::make_shared<waiter>();
  int64_t id;
  {
    std::lock_guard lock(mu_);
    id = ++fsxSeq_;
    fsxWaiters_[id] = slot;
  }
  fsxSent sent(*this, id, session.link, std::move(slot), start, request.Kind);  // forgets the id on every way out

  request.ID = id;
  ZVN_TRY_VOID(session.link->sendCtrl(request));
  return sent;
}

base::Result<wire::Msg> fsxClient::waitFor(const std::shared_ptr<client>& link, const std::shared_ptr<waiter>& slot,
                                           base::SteadyTime start, const std::string& kind) {
  const base::SteadyTime deadline = start + timings_.fsxCallLimit;
  base::SteadyTime nextCheck = start + timings_.fsxLinkCheck;
  std::unique_lock lock(slot->mutex);
  for (;;) {
    if (clock_.waitUntil(lock, slot->arrived, std::min(deadline, nextCheck), {}, [&] { return slot->reply.has_value(); }))
      return std::move(*slot->reply);
    const base::SteadyTime now = clock_.now();
    if (now >= deadline) break;
    if (now < nextCheck) continue;
    nextCheck = now + timings_.fsxLinkCheck;
    lock.unlock();  // the session's lock is never taken under the waiter's
    const bool current = hooks_.isCurrent(link);
    lock.lock();
    if (slot->reply) return std::move(*slot->reply);
    if (!current) {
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
    slot = it->second;
  }
  {
    std::lock_guard lock(slot->mutex);
    if (slot->reply) return;  // the call already has its answer
    slot->reply = reply;
  }
  slot->arrived.notify_all();
}

base::Status fsxClient::fsxErr(wire::Msg request) {
  ZVN_TRY(const wire::Msg reply, fsxCall(std::move(request)));
  return fsxHostStatus(reply);
}

// [SECTION] The calls

base::Result<fsxStat> fsxClient::fsxStatTimed(const std::string& path) {
  ZVN_TRY(const wire::Msg reply, fsxCall(fsxRequest(wire::kind::kFsxStat, path)));
  return fsxStatOf(reply);
}

base::Result<std::vector<wire::DirEntry>> fsxClient::fsxReaddir(const std::string& path) {
  ZVN_TRY(wire::Msg reply, fsxCall(fsxRequest(wire::kind::kFsxReadDir, path)));
  return fsxEntriesOf(std::move(reply));
}

base::Status fsxClient::fsxMkdir(const std::string& path) { return fsxErr(fsxRequest(wire::kind::kFsxMkdir, path)); }
base::Status fsxClient::fsxRename(const std::string& path, const std::string& to) {
  return fsxErr(fsxRenameRequest(path, to));
}

base::Result<std::string> fsxClient::fsxDropTarget(double x, double y) {
  ZVN_TRY(const wire::Msg reply, fsxCall(fsxDropTargetRequest(x, y)));
  return fsxDropPathOf(reply);
}

}  // namespace viewerapp
