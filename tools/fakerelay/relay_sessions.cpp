// The fake relay's host side and the sessions it carries: host registration, a viewer's join,
// the host coming for it, the bridge, and the host going away.
#include "base/format.h"
#include "base/random.h"
#include "base/text.h"
#include "fakerelay/fake_relay.h"
#include "fakerelay/host_protocol.h"
#include "relay/replies.h"

namespace fakerelay {
namespace {

std::string text(const base::Json& object, std::string_view key) {
  std::string value;
  (void)base::readMember(object, key, value);
  return value;
}

std::vector<std::string> textList(const base::Json& object, std::string_view key) {
  std::vector<std::string> list;
  const base::Json* member = base::findKey(object, key);
  if (member == nullptr || !member->is_array()) return list;
  for (const base::Json& entry : *member) {
    if (entry.is_string() && list.size() < kMaxTargets) list.push_back(entry.get<std::string>());
  }
  return list;
}

void send(ws::Conn& conn, const base::Json& message) {
  (void)conn.WriteMessage(ws::kText, message.dump(-1, ' ', false, base::Json::error_handler_t::replace));
}

}  // namespace

// [SECTION] Hosts

void FakeRelay::serveHost(const std::shared_ptr<ws::Conn>& conn, const base::Json& request,
                          const base::net::Address& remote) {
  HostInfo info;
  info.id = text(request, "id");
  if (tokenRole(info.id, text(request, "token")) != std::string(kHostTokenRole))
    return send(*conn, {{"type", relay::kReplyError}, {"message", "bad host token"}});
  info.lan = textList(request, "lan");
  info.ip6 = textList(request, "ip6");
  (void)base::readMember(request, "port", info.port);
  (void)base::readMember(request, "mapped", info.mapped);
  info.nat = text(request, "nat");
  info.version = text(request, "version");
  if (const base::Json* reflexive = base::findKey(request, "reflexive"); reflexive != nullptr && reflexive->is_string())
    info.reflexive = reflexive->get<std::string>();

  uint64_t generation = 0;
  std::shared_ptr<ws::Conn> replaced;
  {
    std::lock_guard lock(mutex_);
    generation = nextGeneration_++;
    Host& host = hosts_[info.id];
    replaced = std::move(host.control);
    host.info = info;
    host.remote = remote;
    host.control = conn;
    host.generation = generation;
    changed_.notify_all();
  }
  // A host that registers again replaces its older connection.
  if (replaced) (void)replaced->Close();
  send(*conn, {{"type", kTypeRegistered}});
  notifyPresence(info.id, true);
  // The side door: the host's answers to brokered punches.
  while (auto message = conn->ReadMessage()) {
    if (message->opcode != ws::kText) continue;
    auto said = base::parseJson(message->text());
    if (said && said->is_object() && text(*said, "role") == kRolePunchAnswer) notePunchAnswer(*said);
  }
  unregisterHost(info.id, generation);
}

void FakeRelay::dropHost(std::string_view id) {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = hosts_.find(std::string(id));
    if (it == hosts_.end()) return;
    generation = it->second.generation;
  }
  unregisterHost(std::string(id), generation);
}

void FakeRelay::unregisterHost(const std::string& id, uint64_t generation) {
  std::shared_ptr<ws::Conn> control;
  std::vector<std::shared_ptr<ws::Conn>> viewers;
  std::vector<std::shared_ptr<ws::Conn>> hostLinks;
  {
    std::lock_guard lock(mutex_);
    auto it = hosts_.find(id);
    if (it == hosts_.end() || it->second.generation != generation) return;  // already gone or replaced
    control = std::move(it->second.control);
    for (const std::string& sessionId : it->second.sessions) {
      auto session = sessions_.find(sessionId);
      if (session == sessions_.end()) continue;
      session->second.hostWentOffline = true;
      // A bridged viewer is told here; a waiting one tells itself when it wakes.
      if (session->second.state == Session::State::Bridged) {
        viewers.push_back(session->second.viewer);
        session->second.viewerToldOffline = true;
      }
      if (session->second.hostLink) hostLinks.push_back(session->second.hostLink);
      session->second.state = Session::State::Ended;
    }
    hosts_.erase(it);
    changed_.notify_all();
  }
  if (control) (void)control->Close();
  for (const auto& viewer : viewers) {
    send(*viewer, {{"type", relay::kReplyHostOffline}});
    (void)viewer->Close();
  }
  for (const auto& link : hostLinks) (void)link->Close();
  notifyPresence(id, false);
}

// [SECTION] Joining a viewer to its host

void FakeRelay::serveViewer(const std::shared_ptr<ws::Conn>& conn, const base::Json& request, std::stop_token stop) {
  const std::string target = text(request, "target");
  auto role = tokenRole(target, text(request, "token"));
  if (!role || (*role != "view" && *role != "control"))
    return answer(*conn, {{"type", relay::kReplyError}, {"message", "bad token"}});

  enum class Refused { No, Offline, Busy } refused = Refused::No;
  std::string sessionId;
  std::shared_ptr<ws::Conn> control;
  {
    std::lock_guard lock(mutex_);
    auto host = hosts_.find(target);
    if (host == hosts_.end()) {
      refused = Refused::Offline;
    } else if (host->second.sessions.size() >= options_.maxViewersPerHost) {
      refused = Refused::Busy;
    } else {
      auto random = base::randomBytes(8);
      sessionId = base::format("s%d-%s", nextSession_++, random ? base::hexEncode(*random) : std::string());
      sessions_[sessionId] = Session{target, conn, nullptr, Session::State::Waiting, false};
      host->second.sessions.insert(sessionId);
      control = host->second.control;
    }
  }
  if (refused == Refused::Offline) return answer(*conn, {{"type", relay::kReplyHostOffline}});
  if (refused == Refused::Busy) return answer(*conn, {{"type", relay::kReplyBusy}});

  send(*control, {{"type", kTypeJoin},
                  {"session", sessionId},
                  {"device", text(request, "device")},
                  {"control", *role == "control"}});

  Session::State state = Session::State::Waiting;
  bool offline = false;
  std::shared_ptr<ws::Conn> hostLink;
  {
    std::unique_lock lock(mutex_);
    auto& session = sessions_[sessionId];
    base::systemClock().waitFor(lock, changed_, options_.joinLimit, stop, [&] {
      return session.state == Session::State::Bridged || session.state == Session::State::Ended;
    });
    // A host that is being matched right now gets its chance to finish.
    changed_.wait(lock, stop, [&] { return session.state != Session::State::Matched; });
    state = session.state;
    offline = session.hostWentOffline;
    hostLink = session.hostLink;
    if (state != Session::State::Bridged) {
      session.state = Session::State::Ended;
      if (auto host = hosts_.find(target); host != hosts_.end()) host->second.sessions.erase(sessionId);
      sessions_.erase(sessionId);
    }
  }
  if (state != Session::State::Bridged) {
    if (offline) return answer(*conn, {{"type", relay::kReplyHostOffline}});
    return answer(*conn, {{"type", relay::kReplyError}, {"message", "the host did not come for the session"}});
  }

  pump(*conn, *hostLink, Bridged::Direction::ViewerToHost, target);
  {
    std::lock_guard lock(mutex_);
    if (auto host = hosts_.find(target); host != hosts_.end()) host->second.sessions.erase(sessionId);
    sessions_.erase(sessionId);
    changed_.notify_all();
  }
  // The viewer left (or was dropped): the host's side of the session ends too.
  (void)hostLink->Close();
}

void FakeRelay::serveHostJoin(const std::shared_ptr<ws::Conn>& conn, const base::Json& request) {
  const std::string id = text(request, "id");
  const std::string sessionId = text(request, "session");
  if (tokenRole(id, text(request, "token")) != std::string(kHostTokenRole))
    return send(*conn, {{"type", relay::kReplyError}, {"message", "bad host token"}});
  std::shared_ptr<ws::Conn> viewer;
  {
    std::lock_guard lock(mutex_);
    auto session = sessions_.find(sessionId);
    if (session != sessions_.end() && session->second.host == id && session->second.state == Session::State::Waiting) {
      session->second.state = Session::State::Matched;
      session->second.hostLink = conn;
      viewer = session->second.viewer;
    }
  }
  if (!viewer) return send(*conn, {{"type", relay::kReplyError}, {"message", "no such session"}});

  // The viewer hears "ready" before the host does, so nothing the host sends can overtake it.
  viewer->SetReadLimit(kSessionLimit);
  conn->SetReadLimit(kSessionLimit);
  answer(*viewer, {{"type", relay::kReplyReady}});
  send(*conn, {{"type", relay::kReplyReady}});
  {
    std::lock_guard lock(mutex_);
    auto session = sessions_.find(sessionId);
    if (session != sessions_.end() && session->second.state == Session::State::Matched)
      session->second.state = Session::State::Bridged;
    changed_.notify_all();
  }
  pump(*conn, *viewer, Bridged::Direction::HostToViewer, id);
  // The host ended its side. A host going away closes its session links and its control
  // connection together, and the control's end (which tells the viewer "host-offline") may be
  // noticed a moment later: give it that moment, so the viewer hears why rather than a bare close.
  bool toldOffline = false;
  {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kHostGoneGrace, [&] {
      auto session = sessions_.find(sessionId);
      return session == sessions_.end() || session->second.hostWentOffline;
    });
    auto session = sessions_.find(sessionId);
    toldOffline = session != sessions_.end() && session->second.viewerToldOffline;
  }
  // The viewer's link is closed here unless the host's going is being told on it: then the close
  // comes after "host-offline" (unregisterHost), never before it.
  if (!toldOffline) (void)viewer->Close();
}

void FakeRelay::pump(ws::Conn& from, ws::Conn& to, Bridged::Direction direction, const std::string& host) {
  for (;;) {
    auto message = from.ReadMessage();
    if (!message) return;
    if (message->opcode != ws::kBinary) continue;  // the relay carries binary messages only
    {
      std::lock_guard lock(mutex_);
      if (bridged_.size() >= kMaxRecords) bridged_.erase(bridged_.begin());
      Bridged record{direction, host, message->payload.size(), {}};
      const size_t kept = std::min(message->payload.size(), kMaxRecordedPayload);
      record.payload.assign(message->payload.begin(), message->payload.begin() + static_cast<std::ptrdiff_t>(kept));
      bridged_.push_back(std::move(record));
    }
    if (!to.WriteMessage(ws::kBinary, message->payload)) return;
  }
}

}  // namespace fakerelay
