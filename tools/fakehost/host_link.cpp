/*
 * Adapts a WebSocket connection and a reliable UDP stream to one interface, so a session reads,
 * writes and ends the same way over either. Each link shares ownership of its connection and
 * forwards calls to it, bridging only where the two differ: message types, pings, deadlines and
 * who holds the bytes a read returns.
 */
#include "fakehost/host_link.h"

#include <atomic>
#include <chrono>

namespace fakehost {
namespace {

constexpr auto kHostWriteLimit = std::chrono::seconds(30);

class WsHostLink final : public HostLink {
 public:
  explicit WsHostLink(std::shared_ptr<ws::Conn> conn) : conn_(std::move(conn)) {}

  base::Result<std::span<uint8_t>> read() override {
    for (;;) {
      ZVN_TRY(auto message, conn_->ReadMessageInPlace());
      // Messages of another opcode are dropped, and the wait goes on under the same read deadline.
      if (message.opcode != ws::kBinary) continue;
      return message.payload;
    }
  }
  base::Status write(std::span<const uint8_t> message) override {
    // Set anew for each message, so the 30 seconds bound one write, not the whole session.
    conn_->SetWriteDeadline(base::net::deadlineAfter(kHostWriteLimit));
    return conn_->WriteMessage(ws::kBinary, message);
  }
  void setReadDeadline(base::net::Deadline deadline) override { conn_->SetReadDeadline(deadline); }
  void onPing(std::function<void(std::span<const uint8_t>)> handler) override {
    conn_->SetPingHandler([handler = std::move(handler)](std::span<const uint8_t> payload) {
      handler(payload);
      return base::ok();
    });
  }
  void pong(std::span<const uint8_t> payload) override {
    (void)conn_->WriteControl(ws::kPong, payload, ws::kPongWriteLimit);
  }
  void cut() override { (void)conn_->UnderlyingConn().close(); }
  void closeClean() override { (void)conn_->Close(); }

 private:
  std::shared_ptr<ws::Conn> conn_;
};

class RudpHostLink final : public HostLink {
 public:
  explicit RudpHostLink(std::shared_ptr<rudp::Conn> conn) : conn_(std::move(conn)) {}

  base::Result<std::span<uint8_t>> read() override {
    // Kept in the member because the returned span points into it; the next read replaces the
    // bytes and ends the loan.
    ZVN_TRY(lent_, conn_->ReadMessage());
    return std::span<uint8_t>(lent_);
  }
  base::Status write(std::span<const uint8_t> message) override { return conn_->SendMessage(message); }
  // Only the time left is carried over: a deadline 5 s ahead on the steady clock becomes
  // clock.now() + 5 s. An empty deadline lifts the limit.
  void setReadDeadline(base::net::Deadline deadline) override {
    if (!deadline) {
      (void)conn_->SetReadDeadline(std::nullopt);
      return;
    }
    // A real-time instant, carried over to the stream's clock.
    base::Clock& clock = conn_->clock();
    (void)conn_->SetReadDeadline(clock.now() + (*deadline - std::chrono::steady_clock::now()));
  }
  void onPing(std::function<void(std::span<const uint8_t>)>) override {}
  void pong(std::span<const uint8_t>) override {}
  void cut() override { (void)conn_->Close(); }
  void closeClean() override { (void)conn_->Close(); }

 private:
  std::shared_ptr<rudp::Conn> conn_;
  std::vector<uint8_t> lent_;  // the reading task's alone
};

}  // namespace

std::shared_ptr<HostLink> wsHostLink(std::shared_ptr<ws::Conn> conn) { return std::make_shared<WsHostLink>(std::move(conn)); }
std::shared_ptr<HostLink> rudpHostLink(std::shared_ptr<rudp::Conn> conn) {
  return std::make_shared<RudpHostLink>(std::move(conn));
}

}  // namespace fakehost
