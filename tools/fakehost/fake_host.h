// fakehost: a scriptable remote host for tests and for people. It speaks the real protocol on
// loopback: "/healthz", the WebSocket "/stream" with the viewer's query, the host's side of the
// end-to-end exchange (also the upgrade form 'U'), the sealed channels, and scripted consent
// and ends (options.h). Everything it sees or says goes into a time-stamped log.
//
// It shares only the key agreement (e2e), the message record (wire) and the WebSocket framing
// (ws::Conn, server role) with the viewer; its HTTP side, its exchange and its channel handling
// are its own code, so a fault in the viewer's code does not hide itself in the peer.
//
//   fakehost::Options options;
//   options.key = "246810";
//   options.script.consent.pin = "1234";
//   auto host = fakehost::FakeHost::start(options);               // Result<unique_ptr>
//   dial((*host)->url("/stream?device=v1&e2e=1&role=control"));
//   (*host)->log().waitFor(fakehost::isInbound("viewerinfo"), 10s);
//   (*host)->restart();                                          // same port
//
// Threads: one accept task and one task per connection, owned by a task group that stop()
// stops and joins. mutex_ guards the session table and the list of open connections, held only
// to copy them; no lock is held while closing a connection or joining.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/net/tcp.h"
#include "base/result.h"
#include "base/task.h"
#include "fakehost/host_core.h"
#include "fakehost/host_link.h"
#include "fakehost/host_session.h"
#include "fakehost/message_log.h"
#include "fakehost/options.h"

namespace fakehost {

class FakeHost {
 public:
  static base::Result<std::unique_ptr<FakeHost>> start(Options options);
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Stops listening, cuts every connection and waits for the tasks. The log stays.
  void stop();
  // As if the host program died: the same as stop (no "bye", no close frames, the port stops
  // answering). restart() brings it back on the same port.
  void kill() { stop(); }
  // Listens again on the same port (after stop, or while running: stop first).
  base::Status restart();
  bool running() const;

  uint16_t port() const { return port_; }
  const Options& options() const { return core_->options; }
  // "ws://127.0.0.1:<port>" followed by the path (and query).
  std::string url(std::string_view pathAndQuery) const;

  MessageLog& log() { return core_->log; }
  // The script for connections made from now on.
  void setScript(Script script) { core_->setScript(std::move(script)); }
  Script currentScript() const { return core_->currentScript(); }
  // Sealed messages received in all sessions (counted also when traffic is not logged).
  uint64_t inbound() const { return core_->inbound.load(); }
  // The file side (its sandbox, fault script and call counts), or null when Options::files has
  // no root.
  FileSide* files() const { return core_->files.get(); }

  // The viewers attached now, in the order they joined; empty unless Options::handover.
  std::vector<wire::Viewer> viewers() const { return core_->roster ? core_->roster->viewers() : std::vector<wire::Viewer>{}; }

  // A session by its number (1 for the first connection), or null once it ended.
  std::shared_ptr<HostSession> session(uint64_t id) const;
  // The newest live session, or null.
  std::shared_ptr<HostSession> latestSession() const;
  // Every live session, oldest first.
  std::vector<std::shared_ptr<HostSession>> liveSessions() const;

  // Serves a viewer whose WebSocket came some other way (a session joined through a relay) on the
  // caller's task, with the viewer's query, until it ends or `stop` fires. Refused (closed at
  // once) while the host is stopped.
  void serveLink(std::shared_ptr<ws::Conn> conn, Query query, const std::string& origin, std::stop_token stop);
  // The same for a viewer that came over a punched UDP path (punch_side.h): the reliable stream
  // of its punched session, served with `script`.
  void servePunched(std::shared_ptr<rudp::Conn> conn, Query query, const std::string& origin, const Script& script,
                    std::stop_token stop);

  // [SECTION] Saying things to every live session (the counts are of sessions that took it)
  size_t sendAll(const wire::Msg& msg);
  // "bye" and a clean close for every live session; the host keeps listening.
  size_t sayByeAll(const std::string& text);
  // Cuts every live session without a word; the host keeps listening.
  size_t closeAllSilently();
  // Hangs every live session (HostSession::stall); sessions made later are served as usual.
  size_t stallAll();
  // Starts (or with FloodKind::None stops) a flood in every live session.
  size_t floodAll(FloodKind kind);

 private:
  explicit FakeHost(Options options);
  base::Status listen();
  void acceptLoop(base::net::TcpListener& listener, std::stop_token stop);
  void serveConnection(std::shared_ptr<base::net::TcpConn> tcp, std::stop_token stop);
  void serveSession(std::shared_ptr<HostLink> link, Query query, const std::string& origin, const Script& script,
                    std::stop_token stop);
  // An upgraded session took over: the session with that fingerprint is dropped.
  void dropReplaced(const std::string& fingerprint, uint64_t by);
  void answerHealth(base::net::TcpConn& tcp);
  void logEvent(uint64_t session, std::string event, std::string detail);

  const std::shared_ptr<HostCore> core_;
  uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::unique_ptr<base::net::TcpListener> listener_;                 // guarded by mutex_
  std::unique_ptr<base::TaskGroup> tasks_;                            // guarded by mutex_
  std::vector<std::weak_ptr<base::net::TcpConn>> connections_;       // guarded by mutex_
  std::vector<std::shared_ptr<HostSession>> sessions_;               // guarded by mutex_
  uint64_t nextSession_ = 1;                                         // guarded by mutex_
};

}  // namespace fakehost
