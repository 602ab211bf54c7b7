// Shared set-up of the connection test's tests: a session record whose test reaches a fake world
// (lookup answers, a fake reflector, a relay stand-in that brokers punches to a punch peer, fake
// hosts for the health probes) with every limit shortened, and the open descriptors counted.
#pragma once

#include <dirent.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "base/json.h"
#include "fakereflector/fake_reflector.h"
#include "punch/candidates.h"
#include "punchpeer/punch_peer.h"
#include "relay/requests.h"
#include "wstest/listener.h"

namespace viewerapp::testing_support {

// How the relay stand-in answers "punch" and "rdial".
enum class Broker {
  Answer,         // "punch-ans" with the peer's endpoint; the peer sprays toward what we offered
  AnswerSilent,   // "punch-ans" with the peer's endpoint; the peer only answers, it never sprays
  HostOffline,    // "host-offline"
  Ignore,         // reads the request and says nothing (until the viewer closes)
  DialBack,       // "rdial": the peer sprays toward what we offered; nothing is said
};

// A relay that serves only the punch requests of the test.
class PunchBroker {
 public:
  explicit PunchBroker(punchpeer::PunchPeer& peer) : peer_(peer) {
    auto started = wstest::Listener::start(
        [this](std::shared_ptr<ws::Conn> conn, const wstest::Upgraded&, std::stop_token) { serve(*conn); });
    EXPECT_TRUE(started) << started.error().text();
    if (started) listener_ = std::move(*started);
    relay::ClientOptions options;
    options.builtinEndpoints = {listener_ ? listener_->url("/ws") : "ws://127.0.0.1:1/ws"};
    options.signingKey = "test-signing-key";
    client_ = std::make_unique<relay::Client>(options);
  }
  ~PunchBroker() {
    if (listener_) listener_->stop();
  }

  void setMode(Broker mode) { mode_.store(mode); }
  relay::Client& client() { return *client_; }
  // Every request read, as JSON text.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve(ws::Conn& conn) {
    auto message = conn.ReadMessage();
    if (!message) return;
    {
      std::lock_guard lock(mutex_);
      requests_.emplace_back(message->text());
    }
    auto request = base::parseJson(message->text());
    if (!request || !request->is_object()) return;
    std::vector<std::string> eps;
    if (auto it = request->find("eps"); it != request->end() && it->is_array())
      for (const auto& e : *it) eps.push_back(e.get<std::string>());
    const auto offered = punch::ParseEps(eps, "");
    const Broker mode = mode_.load();
    base::Json reply;
    switch (mode) {
      case Broker::Answer:
        peer_.sprayFirst(offered);
        [[fallthrough]];
      case Broker::AnswerSilent:
        reply = {{"type", "punch-ans"}, {"eps", base::Json::array({peer_.address().toString()})}};
        break;
      case Broker::HostOffline:
        reply = {{"type", "host-offline"}};
        break;
      case Broker::DialBack:
        peer_.sprayFirst(offered);
        break;
      case Broker::Ignore:
        break;
    }
    if (!reply.is_null()) (void)conn.WriteMessage(ws::kText, reply.dump());
    while (conn.ReadMessage()) {
    }  // until the viewer closes
  }

  punchpeer::PunchPeer& peer_;
  std::unique_ptr<wstest::Listener> listener_;
  std::unique_ptr<relay::Client> client_;
  std::atomic<Broker> mode_{Broker::Answer};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// The descriptors this process has open.
inline int openDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// Limits short enough for loopback, long enough for a loaded machine.
inline connTestLimits shortLimits() {
  connTestLimits limits;
  limits.healthProbe = std::chrono::seconds(3);
  limits.localReflector = std::chrono::seconds(2);
  limits.localNAT = std::chrono::seconds(2);
  limits.punchReflector = std::chrono::seconds(2);
  limits.punchMapping = std::chrono::milliseconds(200);
  limits.relayAnswer = std::chrono::seconds(3);
  limits.punch = std::chrono::seconds(3);
  limits.dialBack = std::chrono::seconds(2);
  limits.birthdayReflector = std::chrono::milliseconds(300);
  limits.birthdayPunch = std::chrono::seconds(3);
  return limits;
}

}  // namespace viewerapp::testing_support
