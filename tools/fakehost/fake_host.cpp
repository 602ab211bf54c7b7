/*
 * Runs a loopback host that answers health checks and serves viewers' WebSocket sessions. Starting
 * it binds a port and spawns an accept task, which spawns a task per connection; that task reads
 * the HTTP request, then either answers it plainly or upgrades it and serves a session until it
 * ends. Viewers that come over other links join at that last step, on the caller's task. Calls
 * that act on all live sessions work on a copy of the table taken under the lock, and stopping
 * likewise takes what it needs under the lock, then closes and joins without it.
 */
#include "fakehost/fake_host.h"

#include <algorithm>
#include <array>

#include "base/format.h"
#include "base/json.h"
#include "base/net/errors.h"
#include "fakehost/http_request.h"

namespace fakehost {

FakeHost::FakeHost(Options options) : core_(std::make_shared<HostCore>(std::move(options))) {
  core_->onUpgraded = [this](const std::string& fingerprint, uint64_t by) { dropReplaced(fingerprint, by); };
}

// Works on the copy from liveSessions(), so the lock is free while sessions are cut. If session 3
// upgrades with the fingerprint of session 1, session 1 is cut; 3 is skipped by its number, and
// sessions with other fingerprints stay.
void FakeHost::dropReplaced(const std::string& fingerprint, uint64_t by) {
  for (const auto& session : liveSessions()) {
    if (session->id() == by || session->fingerprint() != fingerprint) continue;
    logEvent(session->id(), "replaced", base::format("by session %d", by));
    session->cut();
  }
}

FakeHost::~FakeHost() { stop(); }

base::Result<std::unique_ptr<FakeHost>> FakeHost::start(Options options) {
  std::unique_ptr<FakeHost> host(new FakeHost(std::move(options)));
  host->port_ = host->core_->options.port;
  // The file side is in place before listen(), so no connection can arrive ahead of it. On failure
  // the error is returned and the host destroyed, whose stop() then finds null pointers.
  if (!host->core_->options.files.root.empty()) {
    ZVN_TRY(host->core_->files, FileSide::make(host->core_->options.files));
  }
  ZVN_TRY_VOID(host->listen());
  return host;
}

base::Status FakeHost::listen() {
  ZVN_TRY(std::unique_ptr<base::net::TcpListener> listener,
          base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, port_)));
  // With port 0 the system picks a free port; storing the real one makes url() right and lets
  // restart() bind the same port again.
  port_ = listener->localAddress().port();
  std::lock_guard lock(mutex_);
  // The loop is handed its listener: a stop right after this may take listener_ away before the
  // loop first runs, and stop() keeps the listener alive until it has joined the loop.
  base::net::TcpListener* accepting = listener.get();
  listener_ = std::move(listener);
  tasks_ = std::make_unique<base::TaskGroup>();
  return tasks_->spawn("fakehost-accept",
                       [this, accepting](std::stop_token stop) { acceptLoop(*accepting, stop); });
}

// Closing the listener and the connections wakes tasks blocked in accept or read; without that,
// join() could wait forever. A second call, such as the destructor's after an explicit stop, finds
// null pointers and skips them.
void FakeHost::stop() {
  std::unique_ptr<base::net::TcpListener> listener;
  std::unique_ptr<base::TaskGroup> tasks;
  std::vector<std::weak_ptr<base::net::TcpConn>> connections;
  std::vector<std::shared_ptr<HostSession>> sessions;
  {
    std::lock_guard lock(mutex_);
    listener = std::move(listener_);
    tasks = std::move(tasks_);
    connections.swap(connections_);
    // Copied, not moved out: serveSession() removes each session itself when it ends.
    sessions = sessions_;
  }
  if (listener) (void)listener->close();
  if (tasks) tasks->requestStop();
  for (auto& session : sessions) session->cut();
  for (auto& weak : connections) {
    if (auto tcp = weak.lock()) (void)tcp->close();
  }
  if (tasks) tasks->join();
}

base::Status FakeHost::restart() {
  stop();
  return listen();
}

bool FakeHost::running() const {
  std::lock_guard lock(mutex_);
  return listener_ != nullptr;
}

std::string FakeHost::url(std::string_view pathAndQuery) const {
  return base::format("ws://127.0.0.1:%d%s", port_, pathAndQuery);
}

std::shared_ptr<HostSession> FakeHost::session(uint64_t id) const {
  std::lock_guard lock(mutex_);
  for (const auto& session : sessions_) {
    if (session->id() == id) return session;
  }
  return nullptr;
}

std::shared_ptr<HostSession> FakeHost::latestSession() const {
  std::lock_guard lock(mutex_);
  // Sessions are numbered and appended under one lock, so the last is the newest.
  return sessions_.empty() ? nullptr : sessions_.back();
}

std::vector<std::shared_ptr<HostSession>> FakeHost::liveSessions() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}

size_t FakeHost::sendAll(const wire::Msg& msg) {
  size_t sent = 0;
  for (const auto& session : liveSessions()) sent += session->sendCtrl(msg) ? 1 : 0;
  return sent;
}

size_t FakeHost::sayByeAll(const std::string& text) {
  const auto sessions = liveSessions();
  for (const auto& session : sessions) session->sayBye(text);
  return sessions.size();
}

size_t FakeHost::closeAllSilently() {
  const auto sessions = liveSessions();
  for (const auto& session : sessions) session->cut();
  return sessions.size();
}

size_t FakeHost::stallAll() {
  const auto sessions = liveSessions();
  for (const auto& session : sessions) session->stall();
  return sessions.size();
}

size_t FakeHost::floodAll(FloodKind kind) {
  const auto sessions = liveSessions();
  for (const auto& session : sessions) session->startFlood(kind);
  return sessions.size();
}

void FakeHost::logEvent(uint64_t session, std::string event, std::string detail) {
  LogEntry entry;
  entry.at = core_->clock.now();
  entry.wall = core_->clock.wallNow();
  entry.session = session;
  entry.event = std::move(event);
  entry.detail = std::move(detail);
  core_->log.add(std::move(entry));
}

void FakeHost::acceptLoop(base::net::TcpListener& listener, std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto accepted = listener.accept();
    if (!accepted) {
      // stop() closes the listener, which ends the loop here; after other errors the loop goes on
      // until a stop is requested.
      if (accepted.error().is(base::net::kErrClosed)) return;
      continue;
    }
    std::shared_ptr<base::net::TcpConn> tcp = std::move(*accepted);
    // Listing the connection and spawning its task happen under the same lock stop() takes, so a
    // connection is either in the list stop() closes or is dropped unserved.
    std::lock_guard lock(mutex_);
    if (!tasks_) return;  // stopping
    // The weak pointers keep no finished connection alive; their dead entries are cleared at each
    // accept, so the list does not grow with every connection ever made.
    std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
    connections_.push_back(tcp);
    auto started =
        tasks_->spawn("fakehost-conn", [this, tcp](std::stop_token connStop) { serveConnection(tcp, connStop); });
    if (!started) {
      logEvent(0, "refused", started.error().text());
      (void)tcp->close();
    }
  }
}

void FakeHost::serveConnection(std::shared_ptr<base::net::TcpConn> tcp, std::stop_token stop) {
  auto read = readRequest(*tcp);
  if (!read) {
    (void)tcp->close();
    return;
  }
  const HttpRequest& request = read->request;
  if (request.path == "/healthz") {
    answerHealth(*tcp);
    return;
  }
  if (request.path != "/stream") {
    (void)tcp->writeAll(plainAnswer(404, "Not Found", "text/plain", "not found\n"));
    (void)tcp->close();
    return;
  }
  auto query = parseQuery(request.rawQuery);
  if (!isWebSocketRequest(request) || !query) {
    (void)tcp->writeAll(plainAnswer(400, "Bad Request", "text/plain", "bad request\n"));
    (void)tcp->close();
    return;
  }
  // This one copy serves the connection to its end, so a setScript() during the delay or the
  // session does not change it.
  const Script script = core_->currentScript();
  if (!script.refuse.empty()) {
    logEvent(0, "refused", request.target);
    (void)tcp->writeAll(plainAnswer(403, "Forbidden", "text/plain", script.refuse));
    (void)tcp->close();
    return;
  }
  if (script.upgradeDelay > base::Duration::zero()) {
    logEvent(0, "upgrade delayed", request.target);
    if (!core_->clock.sleepFor(script.upgradeDelay, stop)) {
      (void)tcp->close();
      return;
    }
  }
  if (!tcp->writeAll(switchingProtocolsAnswer(request))) {
    (void)tcp->close();
    return;
  }

  // Bytes that arrived behind the request head have already left the socket; PrefixedStream puts
  // them in front of what is read next, or early WebSocket frames would be lost.
  auto conn = std::make_shared<ws::Conn>(std::make_unique<PrefixedStream>(tcp, std::move(read->leftover)),
                                         ws::Role::Server);
  conn->SetReadLimit(kSessionReadLimit);
  serveSession(wsHostLink(conn), std::move(*query), request.target, script, stop);
  (void)tcp->close();
}

void FakeHost::serveSession(std::shared_ptr<HostLink> link, Query query, const std::string& origin,
                            const Script& script, std::stop_token stop) {
  std::shared_ptr<HostSession> session;
  {
    std::lock_guard lock(mutex_);
    session = std::make_shared<HostSession>(nextSession_++, std::move(link), std::move(query), core_, script);
    sessions_.push_back(session);
  }
  logEvent(session->id(), "connected", origin);
  // A stop that took its copy before this session was listed could not cut it, so the token is
  // checked here. The session is then logged and removed without being served.
  if (!stop.stop_requested()) session->serve(stop);
  std::lock_guard lock(mutex_);
  std::erase(sessions_, session);
}

void FakeHost::serveLink(std::shared_ptr<ws::Conn> conn, Query query, const std::string& origin,
                         std::stop_token stop) {
  if (!running()) {
    (void)conn->Close();
    return;
  }
  conn->SetReadLimit(kSessionReadLimit);
  // A stop cuts the session, as stop() does for the host's own connections.
  std::stop_callback onStop(stop, [conn] { (void)conn->UnderlyingConn().close(); });
  serveSession(wsHostLink(conn), std::move(query), origin, core_->currentScript(), stop);
}

// Uses the script the caller gives, where serveLink() takes the host's current one.
void FakeHost::servePunched(std::shared_ptr<rudp::Conn> conn, Query query, const std::string& origin,
                            const Script& script, std::stop_token stop) {
  if (!running()) {
    (void)conn->Close();
    return;
  }
  // If stop has already fired, the callback runs at once, inside this declaration. It holds its
  // own reference to conn and stays registered until the session has ended.
  std::stop_callback onStop(stop, [conn] { (void)conn->Close(); });
  serveSession(rudpHostLink(conn), std::move(query), origin, script, stop);
  (void)conn->Close();
}

void FakeHost::answerHealth(base::net::TcpConn& tcp) {
  const Identity& identity = core_->options.identity;
  switch (core_->options.health) {
    case HealthAnswer::Normal:
      break;
    case HealthAnswer::NotJSON:
      logEvent(0, "healthz", "not json");
      (void)tcp.writeAll(plainAnswer(200, "OK", "text/html", "<html>it works</html>"));
      (void)tcp.close();
      return;
    case HealthAnswer::NotFound:
      logEvent(0, "healthz", "404");
      (void)tcp.writeAll(plainAnswer(404, "Not Found", "text/plain", "not found\n"));
      (void)tcp.close();
      return;
    case HealthAnswer::Hang: {
      logEvent(0, "healthz", "hang");
      std::array<uint8_t, 256> drain{};
      while (tcp.read(drain)) {
      }  // until the asker closes, or the host stops and closes every connection
      (void)tcp.close();
      return;
    }
  }
  // Reached for HealthAnswer::Normal, as the other cases return. The port reported is the bound
  // one, also when the options asked for 0.
  base::OrderedJson health = base::OrderedJson::object();
  health["ok"] = true;
  health["id"] = identity.id;
  health["version"] = identity.version;
  health["platform"] = identity.platform;
  health["port"] = port_;
  health["mapped"] = identity.mapped;
  health["lan"] = identity.lan;
  health["ip6"] = identity.ip6;
  logEvent(0, "healthz", "");
  (void)tcp.writeAll(plainAnswer(200, "OK", "application/json", health.dump()));
  (void)tcp.close();
}

}  // namespace fakehost
