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
    : options_(options), send_(std::move(send)), log_(std::move(log)) {
  std::lock_guard lock(outMu_);
  senderRunning_ = tasks_.spawn("tunnel-send", [this](std::stop_token stop) { sendLoop(stop); }).has_value();
}

TunnelRelay::~TunnelRelay() { stop(); }

void TunnelRelay::stop() {
  {
    std::lock_guard lock(outMu_);
    stopping_ = true;
    for (Outgoing& message : outgoing_) finish(message, base::fail("fakehost: the tunnels are stopping"));
    outgoing_.clear();
  }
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

size_t TunnelRelay::claimedStreams() const {
  std::lock_guard lock(mu_);
  return claimed_.size();
}

uint64_t TunnelRelay::claimedBytes() const {
  std::lock_guard lock(mu_);
  return claimedBytes_;
}

size_t TunnelRelay::queuedMessages() const {
  std::lock_guard lock(outMu_);
  return outgoing_.size();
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
      case TunnelAnswer::Refuse:
        queue(id, 'a', {1}, 1);
        return;
      case TunnelAnswer::NoStatus:
        queue(id, 'a');
        return;
      case TunnelAnswer::Silent:
        return;
      case TunnelAnswer::Claim: {
        bool fresh = false;
        {
          std::lock_guard lock(mu_);
          fresh = claimed_.insert(id).second;
        }
        if (!fresh) return;  // a second open of a live id opens nothing more
        log_("tunnel claimed", base::format("stream %d to %s", id, target));
        queue(id, 'a', {0}, 1);
        return;
      }
      case TunnelAnswer::Connect:
        break;
    }
    auto started = tasks_.spawn("tunnel-open", [this, id, target](std::stop_token stop) { open(id, target, stop); });
    if (!started) queue(id, 'a', {1}, 1);
    return;
  }
  if (letter == 'd') {
    std::shared_ptr<base::net::TcpConn> conn;
    {
      std::lock_guard lock(mu_);
      if (claimed_.contains(id)) {
        claimedBytes_ += payload.size();
        return;
      }
      if (auto it = streams_.find(id); it != streams_.end()) conn = it->second;
    }
    if (!conn) return;
    conn->setWriteDeadline(base::net::deadlineAfter(options_.writeLimit));
    if (!conn->writeAll(payload)) {
      if (take(id)) queue(id, 'c');
      (void)conn->close();
    }
    return;
  }
  if (letter == 'c') {
    bool wasClaimed = false;
    {
      std::lock_guard lock(mu_);
      wasClaimed = claimed_.erase(id) > 0;
    }
    if (wasClaimed) log_("tunnel closed", base::format("stream %d by the viewer", id));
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
    queue(id, 'a', {1}, 1);
    return;
  }
  std::shared_ptr<base::net::TcpConn> conn = std::move(*dialed);
  {
    std::lock_guard lock(mu_);
    streams_[id] = conn;
  }
  log_("tunnel opened", base::format("stream %d to %s", id, target));
  queue(id, 'a', {0}, 1);
  relayBack(id, conn);
}

void TunnelRelay::relayBack(uint32_t id, const std::shared_ptr<base::net::TcpConn>& conn) {
  {
    std::lock_guard lock(outMu_);
    ++readers_;
  }
  Outcome last;  // of this stream's data message queued or being sent
  std::vector<uint8_t> buffer(kChunkBytes);
  for (;;) {
    auto n = conn->read(buffer);  // while the last chunk waits for its turn
    if (!n) break;
    if (*n == 0) continue;
    if (!waitSent(last)) break;
    std::vector<uint8_t> next = std::move(last.buffer);
    next.resize(kChunkBytes);
    last.done = false;  // no other task looks at it until it is queued
    queue(id, 'd', std::move(buffer), *n, &last);
    buffer = std::move(next);
  }
  (void)waitSent(last);  // the queued message refers to it
  {
    std::lock_guard lock(outMu_);
    --readers_;
  }
  // The target ended (or the viewer's 'c' closed it, and then the stream is gone already).
  if (take(id)) {
    (void)conn->close();
    queue(id, 'c');
    log_("tunnel closed", base::format("stream %d by the target", id));
  }
}

// [SECTION] Sending, in turns

void TunnelRelay::queue(uint32_t id, uint8_t letter, std::vector<uint8_t> payload, size_t length, Outcome* outcome) {
  Outgoing message{id, letter, std::move(payload), length, outcome};
  std::unique_lock lock(outMu_);
  if (stopping_) return finish(message, base::fail("fakehost: the tunnels are stopping"));
  // Without a sending task every message is sent here, on the queuing task, which keeps each
  // stream's order. With one, the data of the only stream reading its target, finding nothing
  // queued and nothing being sent, is sent here as well: a lone busy stream then pays no
  // hand-over to the sending task per chunk, and what is queued meanwhile waits behind it. With
  // several, the queue alone gives them turns (a reader on the CPU would otherwise send over and
  // over while the others wait to be scheduled).
  const bool alone = outcome != nullptr && readers_ == 1 && outgoing_.empty() && !sending_;
  if (!senderRunning_ || alone) {
    sendOne(lock, message);
    if (!outgoing_.empty()) outReady_.notify_one();
    return;
  }
  outgoing_.push_back(std::move(message));
  outReady_.notify_one();
}

base::Status TunnelRelay::waitSent(Outcome& outcome) {
  std::unique_lock lock(outMu_);
  outcome.change.wait(lock, [&] { return outcome.done; });
  return outcome.result;
}

void TunnelRelay::sendLoop(std::stop_token stop) {
  std::unique_lock lock(outMu_);
  for (;;) {
    outReady_.wait(lock, stop, [&] { return !outgoing_.empty() && !sending_; });
    if (outgoing_.empty() || sending_) return;  // stopping
    Outgoing message = std::move(outgoing_.front());
    outgoing_.pop_front();
    sendOne(lock, message);
  }
}

void TunnelRelay::sendOne(std::unique_lock<std::mutex>& lock, Outgoing& message) {
  sending_ = true;  // what is queued meanwhile waits behind this one
  lock.unlock();
  auto sent = sendMessage(message.id, message.letter, std::span<const uint8_t>(message.payload).first(message.length));
  lock.lock();
  sending_ = false;
  finish(message, std::move(sent));
}

void TunnelRelay::finish(Outgoing& message, base::Status result) {
  if (message.outcome == nullptr) return;
  message.outcome->result = std::move(result);
  message.outcome->buffer = std::move(message.payload);
  message.outcome->done = true;
  // Under outMu_: once it is free the reader may go on and its outcome be gone.
  message.outcome->change.notify_one();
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
