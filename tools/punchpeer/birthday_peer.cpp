/*
 * Plays one end of a many-socket hole punch and reports which socket and peer address were settled
 * on. run() starts a reader per socket, a sprayer and an announcer, which share one decision under
 * mutex_: have_ says a pair is chosen, mine_ that this end proposed it, final_ that it no longer
 * changes. A reader's completed handshake stops the sprayer and starts the announcer; a WINACK, an
 * outranking WIN or the end of the announcing window then makes the pair final. Each change is
 * signalled through changed_.
 */
#include "punchpeer/birthday_peer.h"

#include <algorithm>
#include <map>
#include <thread>

#include "punch/packets.h"

namespace punchpeer {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kSprayEvery = 80ms;
constexpr auto kAnnounceEvery = 50ms;
constexpr auto kAnnounceWindow = 700ms;
constexpr size_t kMaxHandshakes = 4096;  // sources one socket keeps track of
constexpr auto kReadSlice = 20ms;  // how long one read waits before the loop looks at the time

}  // namespace

// Port 0 lets the system choose a port per socket, whatever port options.bind carries. One failed
// bind fails the whole call.
base::Result<std::unique_ptr<BirthdayPeer>> BirthdayPeer::open(BirthdayPeerOptions options) {
  std::vector<std::shared_ptr<base::net::UdpSocket>> sockets;
  for (size_t i = 0; i < options.sockets; ++i) {
    ZVN_TRY(auto socket, base::net::UdpSocket::bind(options.bind.withPort(0)));
    sockets.push_back(std::move(socket));
  }
  if (sockets.empty()) return base::fail("punchpeer: a birthday end needs at least one socket");
  return std::make_unique<BirthdayPeer>(Private{}, std::move(options), std::move(sockets));
}

// guard_ reads options_, not the moved-from parameter, so options_ must stay declared before it.
BirthdayPeer::BirthdayPeer(Private, BirthdayPeerOptions options, std::vector<std::shared_ptr<base::net::UdpSocket>> sockets)
    : options_(std::move(options)), guard_(options_.alsoAllowed), sockets_(std::move(sockets)) {}

std::vector<base::net::Address> BirthdayPeer::addresses() const {
  std::vector<base::net::Address> all;
  for (const auto& socket : sockets_) all.push_back(socket->localAddress());
  return all;
}

bool BirthdayPeer::accepted(const BirthdayScript& script, const base::net::Address& from) const {
  return std::any_of(script.candidates.begin(), script.candidates.end(),
                     [&](const auto& candidate) { return punch::sameHost(candidate, from); });
}

BirthdayOutcome BirthdayPeer::run(const BirthdayScript& script) {
  start_ = Clock::now();
  // Both times are set before any thread starts, so the tasks read them without the lock.
  end_ = start_ + script.timeout;
  {
    std::vector<std::jthread> tasks;
    for (size_t i = 0; i < sockets_.size(); ++i) tasks.emplace_back([this, i, &script] { read(i, script); });
    tasks.emplace_back([this, &script] { spray(script); });
    tasks.emplace_back([this, &script] { announce(script); });
  }
  std::lock_guard lock(mutex_);
  if (!final_) outcome_.reason = "none";
  if (final_) outcome_.decidedAfter = finalAt_ - start_;
  outcome_.winsSent = winsSent_.load();
  outcome_.winsReceived = winsReceived_.load();
  outcome_.winAcksSent = winAcksSent_.load();
  outcome_.winAcksReceived = winAcksReceived_.load();
  return outcome_;
}

// Reads final_, so the caller must hold mutex_.
bool BirthdayPeer::ended() const {
  return final_ || Clock::now() >= end_;
}

void BirthdayPeer::spray(const BirthdayScript& script) {
  std::unique_lock lock(mutex_);
  while (!have_ && !ended()) {
    // Sending happens unlocked so that readers can decide meanwhile. 4 sockets and 3 candidates
    // make 12 SYNs a round.
    lock.unlock();
    for (const auto& socket : sockets_)
      for (const auto& candidate : script.candidates) (void)guard_.sendTo(*socket, punch::kSyn, candidate);
    lock.lock();
    changed_.wait_for(lock, kSprayEvery, [this] { return have_ || final_; });
  }
}

void BirthdayPeer::announce(const BirthdayScript& script) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, end_, [this] { return have_ || final_; });
  // A peer's WIN adopted before any proposal sets have_ and final_ together, which leaves nothing
  // to announce.
  if (!have_ || final_) return;
  changed_.wait_for(lock, script.winDelay, [this] { return final_; });
  // The window opens after winDelay, so a late first WIN still gets the full 700 ms, about 14
  // announcements.
  const auto windowEnd = Clock::now() + kAnnounceWindow;
  const std::string win = punch::winPacket(script.nonce);
  while (Clock::now() < windowEnd) {
    if (!mine_ || final_) return;
    // Taken under the lock, since a reader may adopt another pair while the lock is released for
    // sending.
    auto& socket = *sockets_[outcome_.socket];
    const auto peer = outcome_.peer;
    lock.unlock();
    (void)guard_.sendTo(socket, punch::kAck, peer);
    if (guard_.sendTo(socket, win, peer)) winsSent_.fetch_add(1);
    lock.lock();
    changed_.wait_until(lock, std::min(Clock::now() + kAnnounceEvery, windowEnd), [this] { return final_; });
  }
  // Neither a WINACK nor a higher WIN came in time; the proposed pair stays in the outcome.
  if (!final_) {
    final_ = true;
    finalAt_ = Clock::now();
    outcome_.reason = "unacknowledged";
    changed_.notify_all();
  }
}

void BirthdayPeer::read(size_t index, const BirthdayScript& script) {
  auto& socket = *sockets_[index];
  struct Flags {
    bool syn = false;
    bool ack = false;
  };
  std::map<std::string, Flags> handshakes;
  bool proposed = false;
  std::vector<uint8_t> buffer(punch::kReadBuffer);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      const auto now = Clock::now();
      // Lingering may outlast the timeout: with a 10 s timeout, a decision at 9.9 s and 300 ms of
      // linger, reading goes on until 10.2 s.
      if (final_ ? now >= finalAt_ + script.linger : now >= end_) break;
    }
    socket.setReadDeadline(Clock::now() + kReadSlice);
    auto got = socket.recvFrom(buffer);
    if (!got) continue;
    if (!accepted(script, got->from)) continue;
    const std::span<const uint8_t> datagram(buffer.data(), got->size);
    const auto packet = punch::classify(datagram);
    switch (packet.kind) {
      case punch::Packet::Win: {
        winsReceived_.fetch_add(1);
        bool answer = false;
        {
          std::lock_guard lock(mutex_);
          outcome_.winSources.push_back(got->from);
          // Without a pair any WIN is adopted; against our own proposal only a strictly higher
          // nonce is. With nonce 7, a WIN of 9 wins and one of 7 or 5 is merely counted. Once
          // final, WINs are no longer answered.
          if (!final_ && (!have_ || (mine_ && script.nonce < packet.nonce))) {
            outcome_.reason = have_ ? "peer-outranked-ours" : "peer";
            outcome_.socket = index;
            outcome_.peer = got->from;
            have_ = true;
            mine_ = false;
            final_ = true;
            finalAt_ = Clock::now();
            changed_.notify_all();
            answer = !script.dropWinAck;
          }
        }
        if (answer) {
          std::string winAck(punch::kWinAckPrefix);
          // Echoes the 8 bytes that follow the WIN prefix just as they arrived.
          winAck.append(reinterpret_cast<const char*>(datagram.data()) + punch::kWinPrefix.size(), 8);
          for (int i = 0; i < 4; ++i)
            if (guard_.sendTo(socket, winAck, got->from)) winAcksSent_.fetch_add(1);
        }
        break;
      }
      case punch::Packet::WinAck: {
        // A WINACK for another nonce is not even counted.
        if (packet.nonce != script.nonce) break;
        winAcksReceived_.fetch_add(1);
        std::lock_guard lock(mutex_);
        if (!final_ && have_ && mine_) {
          final_ = true;
          finalAt_ = Clock::now();
          outcome_.reason = "self";
          changed_.notify_all();
        }
        break;
      }
      case punch::Packet::Syn:
      case punch::Packet::Ack: {
        const auto key = got->from.toString();
        // At the limit new sources are ignored, while known ones can still complete.
        if (handshakes.size() >= kMaxHandshakes && handshakes.find(key) == handshakes.end()) break;
        auto& flags = handshakes[key];
        if (packet.kind == punch::Packet::Syn) {
          (void)guard_.sendTo(socket, punch::kAck, got->from);
          flags.syn = true;
        } else {
          flags.ack = true;
        }
        // SYN and ACK must come from the same source, in either order. `proposed` is local to this
        // reader, so each socket gets here once at most.
        if (!flags.syn || !flags.ack || proposed) break;
        proposed = true;
        for (int i = 0; i < 4; ++i) (void)guard_.sendTo(socket, punch::kAck, got->from);
        std::lock_guard lock(mutex_);
        // Several sockets may complete a handshake; the first to take the lock sets the pair, and
        // the others leave it alone.
        if (!have_ && !final_) {
          have_ = true;
          mine_ = true;
          outcome_.proposedAfter = Clock::now() - start_;
          outcome_.socket = index;
          outcome_.peer = got->from;
          changed_.notify_all();
        }
        break;
      }
      case punch::Packet::Other:
        break;
    }
  }
}

}  // namespace punchpeer
