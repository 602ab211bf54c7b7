// What the tunnel tests share: the messages a tunnel object sent (the host's view of them), an
// echo server on loopback, free ports, and the count of this process's open descriptors.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/net/address.h"
#include "base/net/deadline.h"
#include "base/net/errors.h"
#include "base/net/tcp.h"
#include "base/task.h"
#include "support/eventually.h"
#include "viewerapp/side/tunnel_frames.h"

namespace viewerapp::tunnel_testing {

using namespace std::chrono_literals;

// Whether pred holds within `limit` (polled every 10 ms).
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  return testsupport::eventually(pred, limit, 10ms);
}

// One sent message, decoded.
struct sentFrame {
  uint32_t id = 0;
  char letter = 0;
  std::string payload;
};

// The messages a Tunnels object sent, in order.
class SentFrames {
 public:
  // A message as the tunnels hand it to the link: its header, then its payload.
  void add(std::span<const uint8_t> header, std::span<const uint8_t> payload) {
    std::vector<uint8_t> message(header.begin(), header.end());
    message.insert(message.end(), payload.begin(), payload.end());
    add(message);
  }
  void add(std::span<const uint8_t> message) {
    auto frame = parseTunnelFrame(message);
    ASSERT_TRUE(frame) << "a message shorter than its header was sent";
    {
      std::lock_guard lock(mutex_);
      frames_.push_back({frame->id, char(frame->letter), std::string(frame->payload.begin(), frame->payload.end())});
    }
    added_.notify_all();
  }
  std::vector<sentFrame> all() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // The messages sent after the first `from`.
  std::vector<sentFrame> since(size_t from) const {
    std::lock_guard lock(mutex_);
    if (from >= frames_.size()) return {};
    return std::vector<sentFrame>(frames_.begin() + ptrdiff_t(from), frames_.end());
  }
  size_t count(uint32_t id, char letter) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& f : frames_) n += f.id == id && f.letter == letter ? 1 : 0;
    return n;
  }
  // The first message of that id and letter, waiting up to `limit`.
  std::optional<sentFrame> waitFor(uint32_t id, char letter, std::chrono::milliseconds limit = 10s) const {
    std::unique_lock lock(mutex_);
    std::optional<sentFrame> found;
    added_.wait_for(lock, limit, [&] {
      for (const auto& f : frames_)
        if (f.id == id && f.letter == letter) {
          found = f;
          return true;
        }
      return false;
    });
    return found;
  }
  // The data sent for one id so far, joined.
  std::string dataOf(uint32_t id) const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& f : frames_)
      if (f.id == id && f.letter == 'd') out += f.payload;
    return out;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<sentFrame> frames_;
};

inline std::vector<uint8_t> frame(uint32_t id, char letter, std::string_view payload = {}) {
  return encodeTunnelFrame(id, uint8_t(letter), std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
}

// A port on 127.0.0.1 that nothing listened on a moment ago.
inline int freePort() {
  auto ln = base::net::TcpListener::listen(*base::net::Address::parse("127.0.0.1:0"));
  EXPECT_TRUE(ln);
  if (!ln) return 0;
  const int port = (*ln)->localAddress().port();
  (void)(*ln)->close();
  return port;
}

// Whether something listens on 127.0.0.1:port.
inline bool portFree(int port) {
  auto ln = base::net::TcpListener::listen(*base::net::Address::parseIp("127.0.0.1", uint16_t(port)));
  if (!ln) return false;
  (void)(*ln)->close();
  return true;
}

inline std::shared_ptr<base::net::TcpConn> dialLocal(int port) {
  auto conn = base::net::TcpConn::dial("127.0.0.1:" + std::to_string(port), 5s);
  EXPECT_TRUE(conn) << (conn ? "" : conn.error().text());
  if (!conn) return nullptr;
  return std::shared_ptr<base::net::TcpConn>(std::move(*conn));
}

// Reads exactly `size` bytes, at most `limit` in all; what came when it stopped early.
inline std::string readExactly(base::net::TcpConn& conn, size_t size, std::chrono::milliseconds limit = 10s) {
  conn.setReadDeadline(base::net::deadlineAfter(limit));
  std::string out(size, '\0');
  auto read = conn.readFull(std::span(reinterpret_cast<uint8_t*>(out.data()), out.size()));
  conn.setReadDeadline(base::net::kNoDeadline);
  if (!read) return {};
  return out;
}

// Whether the peer ended the connection (end of stream or reset) within `limit`, rather than the
// read timing out; bytes that still come are skipped.
inline bool endsWithin(base::net::TcpConn& conn, std::chrono::milliseconds limit) {
  conn.setReadDeadline(base::net::deadlineAfter(limit));
  std::vector<uint8_t> buffer(4096);
  for (int reads = 0; reads < 100000; ++reads) {
    auto n = conn.read(buffer);
    if (!n) return !n.error().is(base::net::kErrTimeout);
  }
  return false;
}

inline size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// An echo server on 127.0.0.1: every connection gets back what it sends until it closes.
class EchoServer {
 public:
  EchoServer() {
    auto ln = base::net::TcpListener::listen(*base::net::Address::parse("127.0.0.1:0"));
    EXPECT_TRUE(ln);
    ln_ = std::move(*ln);
    EXPECT_TRUE(tasks_.spawn("echo-accept", [this](std::stop_token) { acceptLoop(); }));
  }
  ~EchoServer() {
    (void)ln_->close();
    {
      std::lock_guard lock(mutex_);
      for (auto& conn : conns_) (void)conn->close();
    }
    tasks_.requestStop();
    tasks_.join();
  }
  std::string target() const { return "127.0.0.1:" + std::to_string(ln_->localAddress().port()); }

 private:
  void acceptLoop() {
    for (;;) {
      auto accepted = ln_->accept();
      if (!accepted) return;
      std::shared_ptr<base::net::TcpConn> conn = std::move(*accepted);
      {
        std::lock_guard lock(mutex_);
        conns_.push_back(conn);
      }
      (void)tasks_.spawn("echo", [conn](std::stop_token) {
        std::vector<uint8_t> buffer(64 * 1024);
        for (;;) {
          auto n = conn->read(buffer);
          if (!n || !conn->writeAll(std::span<const uint8_t>(buffer.data(), *n))) break;
        }
        (void)conn->close();
      });
    }
  }

  std::unique_ptr<base::net::TcpListener> ln_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<base::net::TcpConn>> conns_;
  base::TaskGroup tasks_;
};

}  // namespace viewerapp::tunnel_testing
