// fakerelay::HostAgent: the host program's connection to the (fake) relay, for fake hosts and
// tests. It registers the host's ID and candidates, stays connected (so the relay reports the host
// online), and for every viewer the relay joins to it opens the session's own connection, waits
// for "ready" and hands the joined WebSocket to the join handler, which then owns it.
//
//   auto agent = fakerelay::HostAgent::connect(endpoint->url(), {.id = "1234567890", .port = 9150},
//       [](fakerelay::Joined joined, std::stop_token stop) { runSession(std::move(joined.link), stop); });
//   ...
//   (*agent)->close();   // the relay sees the host go: joined viewers get "host-offline"
//
// Threads: the agent reads its relay connection on a task of its own; each join runs on a
// further task, which calls the handler. close() (and the destructor) drops the relay
// connection, asks the join tasks to stop and waits for them, so a handler that runs a session
// must end it when its stop token fires. mutex_ guards nothing but connected_.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <stop_token>
#include <string>
#include <thread>

#include "base/build_settings.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"
#include "base/task.h"
#include "fakerelay/host_info.h"
#include "ws/conn.h"
#include "ws/dialer.h"

namespace fakerelay {

// One viewer joined through the relay.
struct Joined {
  std::string device;                // the viewer's device id
  bool control = false;              // the viewer's token asked for control
  std::unique_ptr<ws::Conn> link;    // carries the session's binary messages; read limit 64 MiB
};

// A punch the relay passed on (host_protocol.h).
struct PunchAsk {
  std::string request;
  bool reverse = false;           // "rdial": the host punches first, nothing is answered
  std::string variant;            // "forward", "v6" or "wide"
  std::string ep;                 // the viewer's endpoints
  std::vector<std::string> eps;
  std::string device;
  bool control = false;
};

// The host's own endpoints for a "punch".
struct PunchOffer {
  std::string ep;
  std::vector<std::string> eps;
};

struct AgentOptions {
  std::string signingKey = base::build::kRelaySigningKey;
  base::Clock* clock = nullptr;  // token expiry; systemClock() when null
  // Opening a connection and waiting for the relay's answer.
  base::Duration limit = std::chrono::seconds(10);
  ws::Dialer dialer;  // TLS settings for a "wss" relay
  // Called on the agent's reading task for every punch the relay passes on; for a "punch" the
  // offer it returns goes back as "punch-ans" (none: no answer). Unset: punches go unanswered.
  std::function<std::optional<PunchOffer>(const PunchAsk&)> onPunch;
};

class HostAgent {
 public:
  using JoinHandler = std::function<void(Joined joined, std::stop_token stop)>;

  // Connects, registers and waits for the relay to confirm.
  static base::Result<std::unique_ptr<HostAgent>> connect(std::string url, HostInfo info, JoinHandler onJoin,
                                                          AgentOptions options = {});
  ~HostAgent();
  HostAgent(const HostAgent&) = delete;
  HostAgent& operator=(const HostAgent&) = delete;

  // Drops the relay connection and waits for the agent's tasks. Idempotent.
  void close();
  // False once the relay connection has ended.
  bool connected() const { return connected_.load(); }
  const HostInfo& info() const { return info_; }

 private:
  HostAgent(std::string url, HostInfo info, JoinHandler onJoin, AgentOptions options);
  base::Status registerHost();
  void readLoop();
  void join(const std::string& session, Joined joined, std::stop_token stop);
  void answerPunch(const base::Json& ask);
  std::string hostToken() const;

  const std::string url_;
  const HostInfo info_;
  const JoinHandler onJoin_;
  const AgentOptions options_;
  base::Clock& clock_;
  std::shared_ptr<ws::Conn> control_;
  std::atomic<bool> connected_{false};
  std::thread reader_;
  base::TaskGroup joins_;
};

}  // namespace fakerelay
