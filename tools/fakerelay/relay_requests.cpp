// The fake relay's answers to the one-shot requests: lookup, probe, watch, and the brokering of
// punches between a viewer and its host.
#include <thread>

#include "base/format.h"
#include "fakerelay/fake_relay.h"
#include "fakerelay/host_protocol.h"
#include "relay/replies.h"
#include "relay/requests.h"

namespace fakerelay {
namespace {

// A member that cannot be read is no error here: the result of the read is dropped and the caller
// gets the value, which starts out empty. notePunchAnswer relies on this when it takes an empty
// "request" as nothing to file.
std::string text(const base::Json& object, std::string_view key) {
  std::string value;
  (void)base::readMember(object, key, value);
  return value;
}

// "targets" and "tokens" as two lists of texts of the same length (at most kMaxTargets).
std::optional<std::vector<std::pair<std::string, std::string>>> targetList(const base::Json& request) {
  const base::Json* targets = base::findKey(request, "targets");
  const base::Json* tokens = base::findKey(request, "tokens");
  if (targets == nullptr || tokens == nullptr || !targets->is_array() || !tokens->is_array()) return std::nullopt;
  // Target i is paired with token i, so lists of different lengths are refused whole. Exactly
  // kMaxTargets entries still pass.
  if (targets->size() != tokens->size() || targets->size() > kMaxTargets) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> list;
  for (size_t i = 0; i < targets->size(); ++i) {
    // One entry that is not a string rejects the whole request, since skipping it would shift the
    // pairing. Duplicate targets stay in the list; the callers merge them.
    if (!(*targets)[i].is_string() || !(*tokens)[i].is_string()) return std::nullopt;
    list.emplace_back((*targets)[i].get<std::string>(), (*tokens)[i].get<std::string>());
  }
  return list;
}

}  // namespace

void FakeRelay::serveLookup(ws::Conn& conn, const base::Json& request, const base::net::Address& remote) {
  const std::string target = text(request, "target");
  base::Json reply = {{"type", relay::kReplyCandidates}};
  // Whatever role the token yields is enough for a lookup. A bad token gets the usual candidates
  // reply with "online" false and a reason, not an error reply.
  if (!tokenRole(target, text(request, "token"))) {
    reply["online"] = false;
    reply["reason"] = "bad-token";
    return answer(conn, reply);
  }
  {
    // The host entry is read in place, so the lock lasts until the reply is filled. The write to
    // the viewer comes after it, so a slow viewer does not hold up mutex_.
    std::lock_guard lock(mutex_);
    auto it = hosts_.find(target);
    if (it == hosts_.end()) {
      reply["online"] = false;
      reply["reason"] = "not-connected";
    } else {
      const Host& host = it->second;
      // Only an unset reflexive falls back to the address of the host's connection. One set to ""
      // stays empty, and "samepublic" is then false whatever the viewer's address is.
      const std::string reflexive = host.info.reflexive.value_or(host.remote.ip());
      reply["online"] = true;
      reply["reflexive"] = reflexive;
      reply["lan"] = host.info.lan;
      reply["ip6"] = host.info.ip6;
      reply["port"] = host.info.port;
      reply["mapped"] = host.info.mapped;
      reply["nat"] = host.info.nat;
      reply["version"] = host.info.version;
      reply["samepublic"] = !reflexive.empty() && reflexive == remote.ip();
    }
  }
  answer(conn, reply);
}

void FakeRelay::serveProbe(ws::Conn& conn, const base::Json& request) {
  const base::Json* targets = base::findKey(request, "targets");
  // The presence of "targets" selects the batch form, whose "online" is an object keyed by target.
  // The single form answers with one boolean, where a bad token looks the same as an offline host.
  if (targets == nullptr) {
    const std::string target = text(request, "target");
    bool online = false;
    if (tokenRole(target, text(request, "token"))) {
      std::lock_guard lock(mutex_);
      online = hosts_.count(target) != 0;
    }
    return answer(conn, {{"type", relay::kReplyProbe}, {"online", online}});
  }
  auto list = targetList(request);
  if (!list) return answer(conn, {{"type", relay::kReplyError}, {"message", "bad targets"}});
  // With this switch on, a well-formed batch gets the single form's reply, false whatever hosts
  // are registered. Malformed lists have already been refused above.
  if (batchProbeAsSingle_.load()) return answer(conn, {{"type", relay::kReplyProbe}, {"online", false}});
  base::Json online = base::Json::object();
  {
    std::lock_guard lock(mutex_);
    // A bad token marks just its own target false. For a target listed twice the later pair wins:
    // a good token followed by a bad one ends as false.
    for (const auto& [target, token] : *list) online[target] = tokenRole(target, token) && hosts_.count(target) != 0;
  }
  answer(conn, {{"type", relay::kReplyProbe}, {"online", online}});
}

void FakeRelay::serveWatch(const std::shared_ptr<ws::Conn>& conn, const base::Json& request, std::stop_token stop) {
  auto list = targetList(request);
  if (!list) return answer(*conn, {{"type", relay::kReplyError}, {"message", "bad targets"}});
  Watcher watcher{{}, conn};
  for (const auto& [target, token] : *list) {
    // Unlike a batch probe, one bad token refuses the whole watch. Nothing is registered yet, so
    // returning here needs no cleanup.
    if (!tokenRole(target, token))
      return answer(*conn, {{"type", relay::kReplyError}, {"message", base::format("bad token for %s", target)}});
    watcher.targets.insert(target);
  }
  conn->SetPongHandler([this](std::span<const uint8_t> payload) -> base::Status {
    std::lock_guard lock(mutex_);
    // Keeps the latest kMaxRecords pongs by dropping the oldest first.
    if (pongs_.size() >= kMaxRecords) pongs_.erase(pongs_.begin());
    pongs_.emplace_back(reinterpret_cast<const char*>(payload.data()), payload.size());
    return base::ok();
  });

  // Registered and the whole set taken under one lock, so no change falls between them.
  base::Json whole = base::Json::object();
  // A list iterator stays valid while other watchers come and go, so the last line can erase
  // exactly this entry.
  std::list<Watcher>::iterator self;
  {
    std::lock_guard lock(mutex_);
    for (const std::string& target : watcher.targets) whole[target] = hosts_.count(target) != 0;
    self = watchers_.insert(watchers_.end(), watcher);
  }
  answer(*conn, {{"type", relay::kReplyPresence}, {"online", whole}});

  // The pinger has its own stop source because it must also end when the watcher simply
  // disconnects, which does not fire the stop token passed in.
  std::stop_source pingerStop;
  std::jthread pinger([this, conn, stopPinger = pingerStop.get_token()] {
    std::mutex waitMutex;
    std::condition_variable_any wake;
    for (int count = 1;; ++count) {
      std::unique_lock lock(waitMutex);
      // The predicate is always false, so a spurious wakeup cannot send a ping early: the wait
      // ends on the full interval or on a stop. The first ping, "ping-1", therefore goes out one
      // interval after the start.
      wake.wait_for(lock, stopPinger, options_.pingInterval, [] { return false; });
      if (stopPinger.stop_requested()) return;
      lock.unlock();
      const std::string payload = base::format("ping-%d", count);
      if (!conn->WriteControl(ws::kPing, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()),
                                                                  payload.size()),
                              std::chrono::seconds(5)))
        return;
    }
  });
  // Closing the connection is what gets the read loop below out of ReadMessage on shutdown. If the
  // stop was requested earlier, the callback runs right here.
  std::stop_callback onStop(stop, [&] { (void)conn->Close(); });
  // What the watcher sends is ignored; reading serves to notice the end of the connection.
  while (conn->ReadMessage()) {
  }
  pingerStop.request_stop();
  pinger.join();
  std::lock_guard lock(mutex_);
  watchers_.erase(self);
}

// Collects the listeners under the lock and writes after releasing it. The shared pointers keep
// each connection alive even if its serveWatch returns in between.
void FakeRelay::notifyPresence(const std::string& id, bool online) {
  std::vector<std::shared_ptr<ws::Conn>> listeners;
  {
    std::lock_guard lock(mutex_);
    for (const Watcher& watcher : watchers_) {
      if (watcher.targets.count(id) != 0) listeners.push_back(watcher.conn);
    }
  }
  const base::Json change = {{"type", relay::kReplyPresence}, {"id", id}, {"online", online}};
  for (const auto& conn : listeners) answer(*conn, change);
}

void FakeRelay::servePunch(ws::Conn& conn, const base::Json& request, std::string_view role) {
  openPunchSignals_.fetch_add(1);
  // Lowers the counter on every way out, including the early refusals and the end of holdOpen.
  struct Closed {
    std::atomic<size_t>& open;
    ~Closed() { open.fetch_sub(1); }
  } closed{openPunchSignals_};
  const auto holdOpen = [&conn] {
    while (conn.ReadMessage()) {
    }
  };

  const std::string target = text(request, "target");
  if (!tokenRole(target, text(request, "token")))
    return answer(conn, {{"type", relay::kReplyError}, {"message", "bad token"}});
  std::shared_ptr<ws::Conn> control;
  std::string id;
  {
    std::lock_guard lock(mutex_);
    auto host = hosts_.find(target);
    if (host != hosts_.end()) {
      // This copy keeps the host's connection object alive after the lock is released, even if the
      // host unregisters meanwhile.
      control = host->second.control;
      id = base::format("p%d", nextPunch_++);
    }
  }
  if (!control) return answer(conn, {{"type", relay::kReplyHostOffline}});
  // The configured outcome applies only after the token and host checks, so those refusals come
  // first. Silent forwards nothing and holds the viewer until its connection ends.
  switch (punchReply_.load()) {
    case PunchReply::Broker: break;
    case PunchReply::Error: return answer(conn, {{"type", relay::kReplyError}, {"message", "punch refused"}});
    case PunchReply::HostOffline: return answer(conn, {{"type", relay::kReplyHostOffline}});
    case PunchReply::Silent: return holdOpen();
  }

  // If both flags are set, "wide" wins over "v6"; with neither, the variant is "forward".
  bool v6 = false, wide = false, controlRole = false;
  (void)base::readMember(request, "v6", v6);
  (void)base::readMember(request, "wide", wide);
  (void)base::readMember(request, "control", controlRole);
  base::Json eps = base::Json::array();
  if (const base::Json* listed = base::findKey(request, "eps"); listed != nullptr && listed->is_array()) {
    for (const base::Json& entry : *listed) {
      // Unusable or surplus endpoints are dropped here rather than refusing the request, as
      // targetList would.
      if (entry.is_string() && eps.size() < kMaxTargets) eps.push_back(entry);
    }
  }
  const bool reverse = role == relay::kRoleReverseDial;
  const base::Json ask = {{"type", kTypePunch},
                          {"request", id},
                          {"kind", reverse ? "rdial" : "punch"},
                          {"variant", wide ? "wide" : (v6 ? "v6" : "forward")},
                          {"ep", text(request, "ep")},
                          {"eps", eps},
                          {"device", text(request, "device")},
                          {"control", controlRole}};
  (void)control->WriteMessage(ws::kText, ask.dump(-1, ' ', false, base::Json::error_handler_t::replace));
  if (reverse) return holdOpen();  // the host dials; the viewer closes when its dial ends

  std::optional<base::Json> got;
  {
    std::unique_lock lock(mutex_);
    // serveHost's read loop delivers the answer through notePunchAnswer. changed_ also signals
    // other events, so the predicate looks for this id alone. A failed write to the host is not
    // noticed above; it shows up here as a wait that runs to its limit.
    base::systemClock().waitFor(lock, changed_, options_.punchAnswerLimit, {},
                                [&] { return punchAnswers_.count(id) != 0; });
    if (auto it = punchAnswers_.find(id); it != punchAnswers_.end()) {
      // Taken and erased under the same lock, which frees the answer's place in the bounded map.
      got = std::move(it->second);
      punchAnswers_.erase(it);
    }
  }
  if (!got) return answer(conn, {{"type", relay::kReplyError}, {"message", "the host did not answer the punch"}});
  answer(conn, {{"type", relay::kReplyPunchAnswer}, {"ep", text(*got, "ep")}, {"eps", (*got)["eps"]}});
}

void FakeRelay::notePunchAnswer(const base::Json& said) {
  const std::string id = text(said, "request");
  if (id.empty()) return;
  // Both members are always set, so servePunch can read "eps" without checking for it.
  base::Json kept = {{"ep", text(said, "ep")}, {"eps", base::Json::array()}};
  if (const base::Json* listed = base::findKey(said, "eps"); listed != nullptr && listed->is_array()) {
    for (const base::Json& entry : *listed) {
      if (entry.is_string() && kept["eps"].size() < kMaxTargets) kept["eps"].push_back(entry);
    }
  }
  std::lock_guard lock(mutex_);
  // When the map is full the new answer is dropped, not the oldest, and its punch then times out.
  if (punchAnswers_.size() >= kMaxRecords) return;
  // A second answer to the same request replaces the first if that has not been picked up yet.
  punchAnswers_[id] = std::move(kept);
  changed_.notify_all();
}

}  // namespace fakerelay
