// Relays for the session's relay paths: a relay client over given endpoints, and a scripted relay
// whose every connection records its request and then does what the test says (answers that the
// fake relay would never give: unknown types, a single bool to a batch, silence, huge texts).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "base/clock.h"
#include "base/json.h"
#include "relay/client.h"
#include "wstest/listener.h"

namespace viewerapp::relay_testing {

using namespace std::chrono_literals;

// A client of the given endpoints, signing with the key the fake relay checks.
inline std::unique_ptr<relay::Client> relayClient(std::vector<std::string> endpoints) {
  relay::ClientOptions options;
  options.builtinEndpoints = std::move(endpoints);
  options.signingKey = base::build::kRelaySigningKey;
  return std::make_unique<relay::Client>(std::move(options));
}

inline void sendText(ws::Conn& conn, std::string_view text) { (void)conn.WriteMessage(ws::kText, text); }

// Reads until the viewer closes (or the relay stops); at most `limit` messages.
inline void holdOpen(ws::Conn& conn, int limit = 10'000) {
  for (int i = 0; i < limit; ++i) {
    if (!conn.ReadMessage()) return;
  }
}

class ScriptedRelay {
 public:
  // Connection number (0 for the first), its request as sent, the connection.
  using Script = std::function<void(int index, const std::string& request, ws::Conn& conn)>;

  // `clock` stamps the arrival of each request (arrivals()).
  explicit ScriptedRelay(Script script, base::Clock& clock = base::systemClock())
      : script_(std::move(script)), clock_(clock) {
    auto listener = wstest::Listener::start(
        [this](std::shared_ptr<ws::Conn> conn, const wstest::Upgraded&, std::stop_token) { serve(*conn); });
    EXPECT_TRUE(listener) << listener.error().text();
    if (listener) listener_ = std::move(*listener);
  }

  std::string url() const { return listener_ ? listener_->url("/ws") : "ws://127.0.0.1:1/ws"; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // When each request arrived, on the relay's clock.
  std::vector<base::SteadyTime> arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }
  // The first request as JSON (null when none came).
  base::Json request(size_t index) const {
    const auto all = requests();
    if (index >= all.size()) return nullptr;
    return base::parseJson(all[index]).value_or(nullptr);
  }

 private:
  void serve(ws::Conn& conn) {
    conn.SetReadLimit(1 << 20);
    auto first = conn.ReadMessage();
    if (!first) return;
    int index = 0;
    {
      std::lock_guard lock(mutex_);
      index = static_cast<int>(requests_.size());
      requests_.emplace_back(first->text());
      arrivals_.push_back(clock_.now());
    }
    script_(index, std::string(first->text()), conn);
  }

  Script script_;
  base::Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;      // guarded by mutex_
  std::vector<base::SteadyTime> arrivals_;  // guarded by mutex_
  std::unique_ptr<wstest::Listener> listener_;  // last: stopped before the rest goes
};

}  // namespace viewerapp::relay_testing
