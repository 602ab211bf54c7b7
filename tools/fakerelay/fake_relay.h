// fakerelay::FakeRelay: a relay service on loopback that speaks the relay protocol the way the
// viewer expects it, for tests (in-process) and manual runs (the zvn-fakerelay program).
//
// What it does:
//   - "lookup": the candidates a host registered ("online": false, "reason": "not-connected" for
//     an ID no host holds); "reflexive" is the address the host's connection came from unless the
//     host names one, "samepublic" whether the viewer came from that same address.
//   - "viewer": asks the host to come (host_protocol.h), answers "ready" to both once it did and
//     then carries binary messages both ways without looking into them; "host-offline", "busy"
//     (more than maxViewersPerHost), or "error" with a message. When the host's relay connection
//     drops, every viewer joined to it gets "host-offline" and is closed.
//   - "probe" for one ID or several, "watch" with the whole set at once, then one "presence" per
//     change, and pings every pingInterval (the pongs are recorded).
//   - tokens are checked with the signing key: a bad one gives "error" (viewer, watch), "online"
//     false (probe) or "reason" "bad-token" (lookup).
//   - "punch" (also "v6" and "wide") and "rdial": "host-offline" for an ID no host holds;
//     otherwise passed on to the host over its side door (host_protocol.h). A "punch" is answered
//     with the host's "punch-ans" (its ep and eps), or "error" when the host does not answer in
//     time; an "rdial" gets no answer and its connection is held until the viewer closes it.
//     setPunchReply makes the relay answer "error", "host-offline" or nothing instead.
//
// One FakeRelay is one relay service; it may listen on several endpoints (listen()), plain or
// TLS, which share its hosts and sessions, so a test can take one endpoint down (close() or a
// Behaviour) and watch the viewer fail over to the next. Hosts attach with HostAgent.
//
// Threads: every connection is served on a task of its endpoint's listener. mutex_ guards the
// hosts, sessions, watchers and records; changed_ signals session changes. No lock is held while
// a connection is written, read or closed.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_settings.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/net/address.h"
#include "base/result.h"
#include "fakerelay/host_info.h"
#include "ws/conn.h"
#include "wstest/listener.h"

namespace fakerelay {

// Largest message on a signalling connection, and on a joined one.
inline constexpr int64_t kSignallingLimit = 1 << 20;
inline constexpr int64_t kSessionLimit = 64 << 20;
// The first request must come within this time.
inline constexpr base::Duration kRequestLimit = std::chrono::seconds(10);
// How long a session whose host link ended waits to learn that the host itself went away.
inline constexpr base::Duration kHostGoneGrace = std::chrono::milliseconds(500);
// At most this many IDs in one batch probe or watch.
inline constexpr size_t kMaxTargets = 1024;
// Records kept for tests: requests, bridged messages, pongs (the oldest are dropped).
inline constexpr size_t kMaxRecords = 4096;

struct Options {
  std::string signingKey = base::build::kRelaySigningKey;
  size_t maxViewersPerHost = 8;
  // How long a joining viewer waits for its host to come.
  base::Duration joinLimit = std::chrono::seconds(10);
  // Pings on a watch connection.
  base::Duration pingInterval = std::chrono::seconds(30);
  // Token expiry checks; systemClock() when null.
  base::Clock* clock = nullptr;
  // How long a brokered "punch" waits for the host's answer.
  base::Duration punchAnswerLimit = std::chrono::seconds(10);
};

// How the relay answers "punch" and "rdial" for an online host.
enum class PunchReply {
  Broker,       // pass it on to the host (and the host's answer back)
  Error,        // "error"
  HostOffline,  // "host-offline"
  Silent,       // nothing; the connection stays open until the viewer closes it
};

enum class Behaviour {
  Normal,
  Silent,         // reads requests, never answers
  RefuseUpgrade,  // answers the upgrade with 503
};

struct EndpointOptions {
  base::net::Address address = base::net::Address::loopback(base::net::Family::IPv4);
  SSL_CTX* tls = nullptr;  // serve "wss" with this context (not taken)
  std::string path = "/ws";
};

class FakeRelay;

// One listening address of the relay.
class Endpoint {
 public:
  std::string url() const { return url_; }
  uint16_t port() const { return listener_->port(); }
  void setBehaviour(Behaviour behaviour) { behaviour_.store(behaviour); }
  Behaviour behaviour() const { return behaviour_.load(); }
  // Takes the endpoint down: stops listening (connects are refused) and drops its connections.
  void close() { listener_->stop(); }
  // The requests read on this endpoint, in order.
  std::vector<std::string> requests() const;

 private:
  friend class FakeRelay;
  std::unique_ptr<wstest::Listener> listener_;
  std::string url_;
  std::atomic<Behaviour> behaviour_{Behaviour::Normal};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;  // guarded by mutex_
};

// Bytes of each carried message kept in its record.
inline constexpr size_t kMaxRecordedPayload = 64 * 1024;

// One binary message the relay carried.
struct Bridged {
  enum class Direction { ViewerToHost, HostToViewer };
  Direction direction;
  std::string host;
  size_t size = 0;               // the whole message
  std::vector<uint8_t> payload;  // its first kMaxRecordedPayload bytes
};

class FakeRelay {
 public:
  explicit FakeRelay(Options options = {});
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  // A new endpoint; the relay owns it.
  base::Result<Endpoint*> listen(EndpointOptions options = {});

  // Before every answer, send an unrelated notice, a binary message and a text that is not
  // JSON, which a viewer must skip.
  void setNoise(bool on) { noise_.store(on); }
  // Answer a batch probe with a single bool, as an older relay does.
  void setBatchProbeAsSingle(bool on) { batchProbeAsSingle_.store(on); }
  void setPunchReply(PunchReply reply) { punchReply_.store(reply); }
  // "punch" and "rdial" connections being served now (an "rdial" one until the viewer closes it).
  size_t openPunchSignals() const { return openPunchSignals_.load(); }

  // Every request read on any endpoint, in order.
  std::vector<std::string> requests() const;
  std::vector<Bridged> bridged() const;
  // The payloads of the pongs answered to watch pings.
  std::vector<std::string> pongs() const;
  bool hostOnline(std::string_view id) const;
  // Viewers joined (or joining) to the host.
  size_t sessions(std::string_view id) const;
  // Waits until hostOnline(id) == online, at most `limit`.
  bool waitForHost(std::string_view id, bool online, base::Duration limit) const;
  // As if the host's relay connection dropped: its viewers get "host-offline" and are closed,
  // watchers hear it go offline.
  void dropHost(std::string_view id);

 private:
  struct Host {
    HostInfo info;
    base::net::Address remote;
    std::shared_ptr<ws::Conn> control;
    uint64_t generation = 0;
    std::set<std::string> sessions;
  };
  struct Session {
    enum class State { Waiting, Matched, Bridged, Ended };
    std::string host;
    std::shared_ptr<ws::Conn> viewer;
    std::shared_ptr<ws::Conn> hostLink;
    State state = State::Waiting;
    bool hostWentOffline = false;
    bool viewerToldOffline = false;  // unregisterHost sends the viewer "host-offline" and closes it
  };
  struct Watcher {
    std::set<std::string> targets;
    std::shared_ptr<ws::Conn> conn;
  };

  void serve(Endpoint& endpoint, std::shared_ptr<ws::Conn> conn, const wstest::Upgraded& upgrade,
             std::stop_token stop);
  void record(Endpoint& endpoint, std::string text);
  // Writes one JSON answer (after the noise, when it is on).
  void answer(ws::Conn& conn, const base::Json& reply);
  std::optional<std::string> tokenRole(std::string_view target, std::string_view token) const;

  // relay_requests.cpp
  void serveLookup(ws::Conn& conn, const base::Json& request, const base::net::Address& remote);
  void serveProbe(ws::Conn& conn, const base::Json& request);
  void serveWatch(const std::shared_ptr<ws::Conn>& conn, const base::Json& request, std::stop_token stop);
  void servePunch(ws::Conn& conn, const base::Json& request, std::string_view role);
  // A host's answer to a brokered punch, read on its side door.
  void notePunchAnswer(const base::Json& answer);
  void notifyPresence(const std::string& id, bool online);

  // relay_sessions.cpp
  void serveHost(const std::shared_ptr<ws::Conn>& conn, const base::Json& request, const base::net::Address& remote);
  void serveViewer(const std::shared_ptr<ws::Conn>& conn, const base::Json& request, std::stop_token stop);
  void serveHostJoin(const std::shared_ptr<ws::Conn>& conn, const base::Json& request);
  void unregisterHost(const std::string& id, uint64_t generation);
  // Carries binary messages from `from` to `to` until `from` ends.
  void pump(ws::Conn& from, ws::Conn& to, Bridged::Direction direction, const std::string& host);

  const Options options_;
  base::Clock& clock_;
  std::atomic<bool> noise_{false};
  std::atomic<bool> batchProbeAsSingle_{false};
  std::atomic<PunchReply> punchReply_{PunchReply::Broker};
  std::atomic<size_t> openPunchSignals_{0};

  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  std::map<std::string, Host> hosts_;           // guarded by mutex_
  std::map<std::string, Session> sessions_;     // guarded by mutex_; by session id
  std::list<Watcher> watchers_;                 // guarded by mutex_
  uint64_t nextGeneration_ = 1;                 // guarded by mutex_
  uint64_t nextSession_ = 1;                    // guarded by mutex_
  uint64_t nextPunch_ = 1;                      // guarded by mutex_
  std::map<std::string, base::Json> punchAnswers_;  // guarded by mutex_; by request id
  std::vector<std::string> requests_;           // guarded by mutex_
  std::vector<Bridged> bridged_;                // guarded by mutex_
  std::vector<std::string> pongs_;              // guarded by mutex_

  std::list<std::unique_ptr<Endpoint>> endpoints_;  // only changed by listen() and the destructor
  std::mutex endpointsMutex_;                       // guards endpoints_
};

}  // namespace fakerelay
