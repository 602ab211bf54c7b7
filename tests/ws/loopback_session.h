// A client connection to a wstest::Server whose peer writes a script of raw bytes and then
// records every frame the client sends until the client's end of the stream.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ws/dialer.h"
#include "ws_test_support.h"
#include "wstest/raw_frames.h"
#include "wstest/server.h"

namespace wstest_support {

// "close 1000", "close-raw <hex>" (a close payload under 2 bytes), "pong <payload>",
// "ping <payload>", "text <payload>", "binary <size>", with "(no fin)" when FIN is clear.
inline std::string describe(const wstest::ClientFrame& frame) {
  std::string text;
  switch (frame.opcode) {
    case 8:
      if (frame.payload.size() >= 2) {
        const int code = (static_cast<uint8_t>(frame.payload[0]) << 8) | static_cast<uint8_t>(frame.payload[1]);
        text = "close " + std::to_string(code) + frame.payload.substr(2);
      } else {
        text = "close-raw " + std::to_string(frame.payload.size());
      }
      break;
    case 9: text = "ping " + frame.payload; break;
    case 10: text = "pong " + frame.payload; break;
    case 1: text = "text " + frame.payload; break;
    case 2: text = "binary " + std::to_string(frame.payload.size()); break;
    default: text = "opcode " + std::to_string(frame.opcode); break;
  }
  if (!frame.fin) text += " (no fin)";
  if (!frame.masked) text += " (unmasked)";
  return text;
}

class LoopbackSession {
 public:
  // The peer upgrades, writes `script`, then records the client's frames.
  explicit LoopbackSession(std::string script) {
    auto server = wstest::Server::start([this, script](wstest::Peer& peer) {
      std::vector<std::string> frames;
      if (upgrade(peer) && peer.writeRaw(script)) {
        for (int i = 0; i < 64; ++i) {
          auto frame = peer.readFrame();
          if (!frame) break;
          frames.push_back(describe(*frame));
        }
      }
      received_.set_value(frames);
    });
    EXPECT_TRUE(server.has_value()) << server.error().text();
    if (!server) return;
    server_ = std::move(*server);
    ws::Dialer dialer;
    dialer.HandshakeTimeout = std::chrono::seconds(10);
    auto conn = dialer.Dial(server_->url("/"));
    EXPECT_TRUE(conn.has_value()) << conn.error().text();
    if (conn) conn_ = std::move(*conn);
  }

  ~LoopbackSession() {
    conn_.reset();
    server_.reset();
  }

  ws::Conn& conn() { return *conn_; }
  bool ready() const { return conn_ != nullptr; }

  // Closes the client (if not yet) and returns what the peer received.
  std::vector<std::string> peerFrames() {
    if (conn_) (void)conn_->Close();
    auto future = received_.get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {"<peer did not finish>"};
    return future.get();
  }

 private:
  std::promise<std::vector<std::string>> received_;
  std::unique_ptr<wstest::Server> server_;
  std::unique_ptr<ws::Conn> conn_;
};

}  // namespace wstest_support
