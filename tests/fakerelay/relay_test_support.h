// A viewer's side of the relay protocol, written plainly for the fake relay's own tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/build_settings.h"
#include "base/clock.h"
#include "base/net/deadline.h"
#include "base/queue.h"
#include "fakerelay/fake_relay.h"
#include "fakerelay/host_agent.h"
#include "relay/replies.h"
#include "relay/requests.h"
#include "relay/token.h"
#include "ws/dialer.h"

namespace relaytest {

using namespace std::chrono_literals;

inline constexpr const char* kHostId = "1234567890";
inline constexpr auto kWait = 10s;  // every wait of these tests gives up after this

inline std::string token(const std::string& target, std::string_view role = "view") {
  return relay::makeToken(base::build::kRelaySigningKey, target, role, base::systemClock().wallNow());
}

inline std::unique_ptr<ws::Conn> dial(const std::string& url) {
  ws::Dialer dialer;
  dialer.HandshakeTimeout = kWait;
  auto conn = dialer.Dial(url);
  EXPECT_TRUE(conn.has_value()) << conn.error().text();
  if (!conn) return nullptr;
  (*conn)->SetReadLimit(64 << 20);
  return std::move(*conn);
}

// Sends the request and returns the connection.
inline std::unique_ptr<ws::Conn> request(const std::string& url, const std::string& text) {
  auto conn = dial(url);
  if (conn) {
    EXPECT_TRUE(conn->WriteMessage(ws::kText, text).has_value());
  }
  return conn;
}

// The next reply of one of the wanted types; everything else is skipped. nullopt on a read
// error (the deadline among them).
inline std::optional<relay::Reply> awaitReply(ws::Conn& conn, const std::set<std::string>& wanted,
                                              base::Duration limit = kWait) {
  conn.SetReadDeadline(base::net::deadlineAfter(limit));
  for (int i = 0; i < 1000; ++i) {
    auto message = conn.ReadMessage();
    if (!message) return std::nullopt;
    auto reply = relay::decodeReply(*message);
    if (reply && wanted.count(reply->type) != 0) return reply;
  }
  return std::nullopt;
}

// A host attached to the relay whose joins are queued for the test.
struct Host {
  std::unique_ptr<fakerelay::HostAgent> agent;
  std::shared_ptr<base::BoundedQueue<fakerelay::Joined>> joins = std::make_shared<base::BoundedQueue<fakerelay::Joined>>(16);

  static Host attach(const std::string& url, const std::string& id = kHostId) {
    Host host;
    fakerelay::HostInfo info;
    info.id = id;
    info.lan = {"127.0.0.1"};
    info.port = 9150;
    info.reflexive = "";
    auto joins = host.joins;
    auto agent = fakerelay::HostAgent::connect(url, info, [joins](fakerelay::Joined joined, std::stop_token) {
      joins->push(std::move(joined));
    });
    EXPECT_TRUE(agent.has_value()) << agent.error().text();
    if (agent) host.agent = std::move(*agent);
    return host;
  }

  std::optional<fakerelay::Joined> nextJoin() { return joins->popFor(kWait); }
};

inline std::string textOf(const ws::Message& message) { return std::string(message.text()); }

}  // namespace relaytest
