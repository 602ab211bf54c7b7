/*
 * Searches for one working UDP path between many local sockets and many candidate addresses. Each
 * socket has a worker that reads it and a nested sender that sprays SYNs; the workers turn what
 * arrives into calls on the shared decision_. Its raced latch stops the senders and wakes the
 * announcer, its settled latch ends the workers. A waiter joins these tasks and sets allDone_,
 * while the caller keeps expiring read deadlines so that blocked workers notice the decision.
 */
#include "punch/birthday.h"

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <unordered_map>
#include <vector>

#include "base/format.h"
#include "base/task.h"
#include "punch/birthday_decision.h"
#include "punch/stop_wake.h"

namespace punch {

namespace {

// ACKs a worker sends to the source of a completed exchange, and WINACKs to an adopted WIN.
constexpr int kPairAcks = 4;
constexpr int kWinAcks = 4;

// What one source address has sent to one socket. Both flags together show that packets pass in
// both directions.
struct Handshake {
  bool syn = false;
  bool ack = false;
};

// Everything the tasks of one call share; lives on the caller's stack until every task ended.
class BirthdayRun {
 public:
  BirthdayRun(std::span<const std::shared_ptr<base::net::UdpSocket>> sockets,
              std::span<const base::net::Address> candidates, base::Duration timeout, const Options& options)
      : options_(options),
        clock_(clockOf(options)),
        sockets_(sockets),
        candidates_(candidates.begin(), candidates.end()),
        deadline_(clock_.now() + timeout),
        nonce_(bdayTiebreak(options)),
        win_(winPacket(nonce_)),
        decision_(nonce_, clock_),
        allDone_(clock_) {}

  base::Result<BirthdayPair> run() {
    ZVN_TRY_VOID(start());
    {
      // A stop settles the decision with what it has; the pair is not used then (below).
      const std::stop_callback settleOnStop(options_.stop, [this] { decision_.stop(); });
      // Needs no deadline of its own: the workers leave at deadline_ at the latest, and the waiter
      // then calls decision_.stop(), which sets settled.
      while (!decision_.settled.waitFor(std::chrono::seconds(1))) {
      }
    }
    // Wake the workers that still wait in a read, until all have seen the decision. A worker may
    // have set a fresh deadline between two rounds of this, so one last round once all ended
    // leaves every socket's deadline in the past.
    const auto wakeAll = [this] {
      // Real time rather than clock_, since the socket compares its deadline with the real clock;
      // work() converts with realDeadline for the same reason.
      for (const auto& socket : sockets_) socket->setReadDeadline(std::chrono::steady_clock::now());
    };
    while (!allDone_.isSet()) {
      wakeAll();
      allDone_.waitFor(options_.intervals.hurryStep);
    }
    // The waiter still calls decision_.stop() after setting allDone_, so it must end before this
    // object leaves the stack.
    waiter_.join();
    wakeAll();
    if (options_.stop.stop_requested()) return base::fail(stoppedError("birthday punch"));
    const auto outcome = decision_.result();
    if (!outcome.have)
      return base::fail(base::errorf("birthday punch: no path from %d sockets to %d candidates", sockets_.size(),
                                     candidates_.size()));
    quietLine(options_, base::format("punch-wide: pair settled by=%s sockets=%d candidates=%d", outcome.reason,
                                     sockets_.size(), candidates_.size()));
    // wakeAll left this deadline in the past too; uncleared, the new owner's first read would time
    // out at once.
    sockets_[outcome.sock]->setReadDeadline(base::net::kNoDeadline);
    return BirthdayPair{sockets_[outcome.sock], outcome.peer};
  }

 private:
  // All latches are created and linked before the first spawn, because workers and senders index
  // senderStops_ without a lock.
  base::Status start() {
    senderStops_.reserve(sockets_.size());
    for (size_t i = 0; i < sockets_.size(); ++i) {
      senderStops_.push_back(std::make_unique<Latch>(clock_));
      decision_.raced.alsoSets(*senderStops_.back());
    }
    decision_.raced.alsoSets(announcerWake_);
    decision_.settled.alsoSets(announcerWake_);
    // The announcer first: on a loaded machine starting 48 threads takes a while, and the first
    // proposal must not wait for it.
    base::Status started = tasks_.spawn("punch-wide-announcer", [this](std::stop_token) { announce(); });
    for (size_t i = 0; i < sockets_.size() && started; ++i)
      started = tasks_.spawn("punch-wide-worker", [this, i](std::stop_token) { work(i); });
    if (!started) {  // end what did start; the error is the caller's
      // Settling the decision makes the started workers leave their loops; without it the join
      // would last until deadline_.
      decision_.stop();
      tasks_.join();
      return started;
    }
    return waiter_.spawn("punch-wide-waiter", [this](std::stop_token) {
      tasks_.join();
      allDone_.set();
      decision_.stop();
    });
  }

  // Goes by host, not by full address: a router that gives every destination a new port may send
  // from a port no candidate names.
  bool accepted(const base::net::Address& from) const {
    return std::any_of(candidates_.begin(), candidates_.end(), [&](const auto& c) { return sameHost(from, c); });
  }

  void sendSyns(size_t index) {
    Latch& stop = *senderStops_[index];
    auto& socket = *sockets_[index];
    // Rounds are timed from the first one, not from the end of the last, so slow sends do not add
    // up to drift. Only the stop latch ends the loop.
    for (auto next = clock_.now();; next += options_.intervals.birthdaySynTick) {
      for (const auto& candidate : candidates_) (void)socket.sendTo(kSyn, candidate);
      if (stop.waitUntil(next + options_.intervals.birthdaySynTick)) return;
    }
  }

  void work(size_t index) {
    auto& socket = *sockets_[index];
    Latch& senderStop = *senderStops_[index];
    base::TaskGroup sender;
    if (!sender.spawn("punch-wide-sender", [this, index](std::stop_token) { sendSyns(index); })) senderStop.set();
    std::unordered_map<base::net::Address, Handshake> handshakes;
    std::vector<uint8_t> buffer(kReadBuffer);
    bool proposed = false;
    while (!decision_.settled.isSet() && clock_.now() < deadline_) {
      // Caps each read so that settled is checked again at least once per birthdayRead, and no
      // read runs past deadline_.
      const auto until = std::min(clock_.now() + options_.intervals.birthdayRead, deadline_);
      socket.setReadDeadline(clock_.realDeadline(until));
      auto got = socket.recvFrom(buffer);
      if (!got) {
        if (socket.isClosed()) break;
        continue;
      }
      if (!accepted(got->from)) continue;
      const auto packet = classify(std::span<const uint8_t>(buffer.data(), got->size));
      // A WIN needs no finished handshake on this socket: its arrival already shows that the peer
      // reaches us here.
      if (packet.kind == Packet::Win) {
        if (decision_.adopt(index, got->from, packet.nonce)) {
          // Carries the peer's nonce back, which is what the peer's confirm() compares with its
          // own.
          const auto answer = winAckPacket(packet.nonce);
          // Sent as a burst because datagrams get lost and adopt() succeeds only once per call, so
          // a repeated WIN brings no further answer.
          for (int i = 0; i < kWinAcks; ++i) (void)socket.sendTo(answer, got->from);
        }
        continue;
      }
      if (packet.kind == Packet::WinAck) {
        decision_.confirm(packet.nonce);
        continue;
      }
      if (packet.kind != Packet::Syn && packet.kind != Packet::Ack) continue;
      auto found = handshakes.find(got->from);
      if (found == handshakes.end()) {
        // Bounds the map. Sources already in it are still served; a new one gets no ACK.
        if (handshakes.size() >= options_.intervals.sourcesPerSocket) continue;
        found = handshakes.emplace(got->from, Handshake{}).first;
      }
      if (packet.kind == Packet::Syn) {
        (void)socket.sendTo(kAck, got->from);
        found->second.syn = true;
      } else {
        found->second.ack = true;
      }
      // Each worker proposes at most once. The ACKs go out even if another socket proposed first,
      // since the peer may still lack one for its own exchange.
      if (found->second.syn && found->second.ack && !proposed) {
        for (int i = 0; i < kPairAcks; ++i) (void)socket.sendTo(kAck, got->from);
        (void)decision_.propose(index, got->from);
        proposed = true;
      }
    }
    // Must precede the join: when the deadline passes without a pair, nothing else has stopped the
    // sender.
    senderStop.set();
    sender.join();
  }

  void announce() {
    announcerWake_.waitUntil(deadline_);
    if (decision_.settled.isSet() || !decision_.raced.isSet()) return;
    const auto windowEnd = std::min(clock_.now() + options_.intervals.announceWindow, deadline_);
    for (auto next = clock_.now(); clock_.now() < windowEnd;) {
      // Empty once the pair is confirmed, adopted or stopped, even if settled has not been set
      // yet.
      const auto pair = decision_.announcing();
      if (!pair) return;
      auto& socket = *sockets_[pair->sock];
      (void)socket.sendTo(kAck, pair->peer);
      (void)socket.sendTo(win_, pair->peer);
      next += options_.intervals.announceEvery;
      // With announceEvery at 100 ms and a 250 ms window, WINs leave at 0, 100 and 200 ms, and the
      // last wait ends at 250 ms.
      if (decision_.settled.waitUntil(std::min(next, windowEnd))) return;
    }
    // The window passed without an answer, so the own proposal is kept as "unacknowledged".
    decision_.stop();
  }

  const Options& options_;
  base::Clock& clock_;
  const std::span<const std::shared_ptr<base::net::UdpSocket>> sockets_;
  const std::vector<base::net::Address> candidates_;
  const base::SteadyTime deadline_;
  const uint64_t nonce_;
  const std::string win_;
  bdayDecision decision_;
  Latch allDone_;
  Latch announcerWake_{clock_};  // raced or settled
  std::vector<std::unique_ptr<Latch>> senderStops_;  // per socket: raced or its worker ended
  base::TaskGroup tasks_;    // workers and the announcer
  base::TaskGroup waiter_;
};

}  // namespace

base::Result<BirthdayPair> PunchBirthday(std::span<const std::shared_ptr<base::net::UdpSocket>> sockets,
                                         std::span<const base::net::Address> candidates, base::Duration timeout,
                                         const Options& options) {
  if (sockets.empty() || candidates.empty()) return base::fail("birthday punch: need sockets and peers");
  if (options.stop.stop_requested()) return base::fail(stoppedError("birthday punch"));
  BirthdayRun call(sockets, candidates, timeout, options);
  return call.run();
}

}  // namespace punch
