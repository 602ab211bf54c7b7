#include "fakehost/tunnel_relay.h"

#include <algorithm>
#include <vector>

#include "base/format.h"
#include "base/net/deadline.h"

namespace fakehost {
namespace {

constexpr size_t kHeaderBytes = 5;
constexpr size_t kChunkBytes = 32 * 1024;

}  // namespace

std::vector<uint8_t> tunnelMessage(uint32_t id, uint8_t letter, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out(kHeaderBytes + payload.size());
  out[0] = uint8_t(id >> 24);
  out[1] = uint8_t(id >> 16);
  out[2] = uint8_t(id >> 8);
  out[3] = uint8_t(id);
  out[4] = letter;
  std::copy(payload.begin(), payload.end(), out.begin() + kHeaderBytes);
  return out;
}

TunnelRelay::TunnelRelay(TunnelOptions options, Send send, Log log)
    : options_(options), send_(std::move(send)), log_(std::move(log)) {}

TunnelRelay::~TunnelRelay() { stop(); }

void TunnelRelay::stop() {
  std::map<uint32_t, std::shared_ptr<base::net::TcpConn>> streams;
  {
    std::lock_guard lock(mu_);
    streams.swap(streams_);
  }
  for (auto& [id, conn] : streams) (void)conn->close();
  tasks_.requestStop();
  tasks_.join();
}

size_t TunnelRelay::openStreams() const {
  std::lock_guard lock(mu_);
  return streams_.size();
}

void TunnelRelay::onTunnel(std::span<const uint8_t> message) {
  if (message.size() < kHeaderBytes) return;
  const uint32_t id =
      uint32_t(message[0]) << 24 | uint32_t(message[1]) << 16 | uint32_t(message[2]) << 8 | uint32_t(message[3]);
  const uint8_t letter = message[4];
  const auto payload = message.subspan(kHeaderBytes);
  if (letter == 'o') {
    std::string target(payload.begin(), payload.end());
    switch (options_.answer) {
      case TunnelAnswer::Refuse: {
        const uint8_t refused = 1;
        (void)sendMessage(id, 'a', std::span(&refused, 1));
        return;
      }
      case TunnelAnswer::NoStatus:
        (void)sendMessage(id, 'a');
        return;
      case TunnelAnswer::Silent:
        return;
      case TunnelAnswer::Connect:
        break;
    }
    auto started = tasks_.spawn("tunnel-open", [this, id, target](std::stop_token stop) { open(id, target, stop); });
    if (!started) {
      const uint8_t failed = 1;
      (void)sendMessage(id, 'a', std::span(&failed, 1));
    }
    return;
  }
  if (letter == 'd') {
    std::shared_ptr<base::net::TcpConn> conn;
    {
      std::lock_guard lock(mu_);
      if (auto it = streams_.find(id); it != streams_.end()) conn = it->second;
    }
    if (!conn) return;
    conn->setWriteDeadline(base::net::deadlineAfter(options_.writeLimit));
    if (!conn->writeAll(payload)) {
      if (take(id)) (void)sendMessage(id, 'c');
      (void)conn->close();
    }
    return;
  }
  if (letter == 'c') {
    if (auto conn = take(id)) {
      (void)conn->close();
      log_("tunnel closed", base::format("stream %d by the viewer", id));
    }
  }
}

void TunnelRelay::open(uint32_t id, std::string target, std::stop_token stop) {
  auto dialed = base::net::TcpConn::dial(target, options_.dialTimeout, stop);
  if (!dialed) {
    log_("tunnel refused", base::format("stream %d to %s: %s", id, target, dialed.error().text()));
    const uint8_t failed = 1;
    (void)sendMessage(id, 'a', std::span(&failed, 1));
    return;
  }
  std::shared_ptr<base::net::TcpConn> conn = std::move(*dialed);
  {
    std::lock_guard lock(mu_);
    streams_[id] = conn;
  }
  log_("tunnel opened", base::format("stream %d to %s", id, target));
  const uint8_t opened = 0;
  (void)sendMessage(id, 'a', std::span(&opened, 1));
  relayBack(id, conn);
}

void TunnelRelay::relayBack(uint32_t id, const std::shared_ptr<base::net::TcpConn>& conn) {
  std::vector<uint8_t> buffer(kChunkBytes);
  for (;;) {
    auto n = conn->read(buffer);
    if (!n) break;
    if (*n > 0 && !sendMessage(id, 'd', std::span<const uint8_t>(buffer.data(), *n))) break;
  }
  // The target ended (or the viewer's 'c' closed it, and then the stream is gone already).
  if (take(id)) {
    (void)conn->close();
    (void)sendMessage(id, 'c');
    log_("tunnel closed", base::format("stream %d by the target", id));
  }
}

base::Status TunnelRelay::sendMessage(uint32_t id, uint8_t letter, std::span<const uint8_t> payload) {
  const uint8_t header[kHeaderBytes] = {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id), letter};
  return send_(header, payload);
}

std::shared_ptr<base::net::TcpConn> TunnelRelay::take(uint32_t id) {
  std::lock_guard lock(mu_);
  auto it = streams_.find(id);
  if (it == streams_.end()) return nullptr;
  auto conn = std::move(it->second);
  streams_.erase(it);
  return conn;
}

}  // namespace fakehost
