/*
 * Runs the SYN and ACK exchange that opens a path, and the wait for a peer's first SYN. The punch
 * variants all end in one run function, which differs by its target list, its error text and
 * whether the peer's SYN already counts. There a sender task sprays SYNs while the calling task
 * reads, answers and decides when the run is complete. The two meet in the learned source, which
 * the reader writes and the sender reads, and in a latch that tells the sender to stop.
 */
#include "punch/punch.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/format.h"
#include "base/net/errors.h"
#include "base/task.h"
#include "punch/latch.h"
#include "punch/stop_wake.h"

namespace punch {

namespace {

// Extra ACKs to the completing source, so that the peer completes even if some are lost.
constexpr int kClosingAcks = 4;

// The source of the last accepted datagram, shared by the reader and the sender.
class LearnedSource {
 public:
  explicit LearnedSource(const base::net::Address& start) : source_(start) {}
  void learn(const base::net::Address& source) {
    std::lock_guard lock(mutex_);
    source_ = source;
    learned_ = true;
  }
  std::optional<base::net::Address> get() const {
    std::lock_guard lock(mutex_);
    // The starting address is a placeholder; until a datagram was accepted there is no learned
    // source to spray.
    if (!learned_) return std::nullopt;
    return source_;
  }

 private:
  mutable std::mutex mutex_;  // a leaf
  base::net::Address source_;
  bool learned_ = false;
};

// Whether the peer's SYN was already answered before the run started (the reverse dial).
enum class PeerSyn { NotYet, Answered };

// One run of the punch toward `candidates` (one or more); `single` picks Punch's rule for the
// learned source and its error text.
base::Result<base::net::Address> run(base::net::UdpSocket& socket, std::span<const base::net::Address> candidates,
                                     base::Duration timeout, const Options& options, bool single,
                                     PeerSyn peerSyn = PeerSyn::NotYet) {
  if (options.stop.stop_requested()) return base::fail(stoppedError("punch"));
  base::Clock& clock = clockOf(options);
  const auto deadline = clock.now() + timeout;
  LearnedSource learned(candidates.front());
  Latch done(clock);
  // The learned source, latch and task group are declared before Finish, so they still exist when
  // its destructor uses them and waits for the sender.
  base::TaskGroup tasks;
  // Every way out: the sender stops and is waited for, and no read deadline is left behind.
  struct Finish {
    base::net::UdpSocket& socket;
    Latch& done;
    base::TaskGroup& tasks;
    ~Finish() {
      // Must come before the join: the sender's loop ends on this latch, and joining first would
      // wait forever.
      done.set();
      tasks.join();
      socket.setReadDeadline(base::net::kNoDeadline);
    }
  } finish{socket, done, tasks};
  const StopWakesRead wake(socket, options.stop);  // gone before Finish clears the deadline

  const std::vector<base::net::Address> targets(candidates.begin(), candidates.end());
  // The task holds its own copy of `targets`. The local vector is declared after Finish, so it is
  // destroyed before Finish joins, while a last round may still be sending.
  ZVN_TRY_VOID(tasks.spawn("punch-sender", [&, targets, single](std::stop_token) {
    const auto sendRound = [&] {
      for (const auto& target : targets) (void)socket.sendTo(kSyn, target);
      const auto source = learned.get();
      if (!source) return;
      // With a single peer, a learned source equal to the target already got its SYN in this
      // round. When the peer shows up on another port, that port is sprayed as well.
      if (single && source->toString() == targets.front().toString()) return;
      (void)socket.sendTo(kSyn, *source);
    };
    sendRound();
    // Counts from the previous tick and not from the present time, so slow sends do not stretch
    // the period: rounds fall due at about 0, 100 and 200 ms. A set latch ends the wait early and
    // the loop with it.
    for (auto next = clock.now() + options.intervals.synTick; !done.waitUntil(next); next += options.intervals.synTick)
      sendRound();
  }));

  const auto accepted = [&](const base::net::Address& from) {
    // Ports are left out of the comparison because the peer's router may send from a port that no
    // candidate names.
    return std::any_of(targets.begin(), targets.end(), [&](const auto& target) { return sameHost(from, target); });
  };
  std::vector<uint8_t> buffer(kReadBuffer);
  bool gotAck = false;
  bool gotSyn = peerSyn == PeerSyn::Answered;
  while (clock.now() < deadline) {
    // The read is bounded by its own interval, not by the run's deadline. A run with 50 ms left
    // can therefore still wait about 200 ms and return that much late.
    if (!armRead(socket, clock.realDeadline(clock.now() + options.intervals.punchRead), options.stop))
      return base::fail(stoppedError("punch"));
    auto got = socket.recvFrom(buffer);
    if (!got && socket.isClosed()) return base::fail(base::net::kErrClosed);  // nothing more can come
    // Time-outs and other read errors on an open socket lead to another turn, as do datagrams from
    // hosts that are not candidates.
    if (!got || !accepted(got->from)) continue;
    // Happens before the packet is classified, so even a datagram of an unknown kind from a
    // candidate's IP gives the sender a new port to try.
    learned.learn(got->from);
    switch (classify(std::span<const uint8_t>(buffer.data(), got->size)).kind) {
      case Packet::Ack:
        gotAck = true;
        break;
      case Packet::Syn:
        (void)socket.sendTo(kAck, got->from);
        gotSyn = true;
        break;
      case Packet::Win:
      case Packet::WinAck:
      case Packet::Other:
        break;
    }
    // The flags may come from different ports. With an ACK from port 5000 and then a SYN from
    // 5001, the result is port 5001, the source of the later packet.
    if (gotAck && gotSyn) {
      for (int i = 0; i < kClosingAcks; ++i) (void)socket.sendTo(kAck, got->from);
      return got->from;
    }
  }
  if (single) return base::fail(base::errorf("punch to %s timed out", targets.front().toString()));
  return base::fail(base::errorf("punch to %d candidates timed out", targets.size()));
}

}  // namespace

base::Result<base::net::Address> Punch(base::net::UdpSocket& socket, const base::net::Address& peer,
                                       base::Duration timeout, const Options& options) {
  return run(socket, std::span<const base::net::Address>(&peer, 1), timeout, options, true);
}

base::Result<base::net::Address> PunchMulti(base::net::UdpSocket& socket, std::span<const base::net::Address> candidates,
                                            base::Duration timeout, const Options& options) {
  if (candidates.empty()) return base::fail("punch: no peer candidates");
  if (candidates.size() == 1) return Punch(socket, candidates.front(), timeout, options);
  return run(socket, candidates, timeout, options, false);
}

base::Result<base::net::Address> PunchAnswered(base::net::UdpSocket& socket, const base::net::Address& peer,
                                               base::Duration timeout, const Options& options) {
  return run(socket, std::span<const base::net::Address>(&peer, 1), timeout, options, true, PeerSyn::Answered);
}

base::Result<base::net::Address> AwaitPeer(base::net::UdpSocket& socket, base::Duration timeout,
                                           const Options& options) {
  base::Clock& clock = clockOf(options);
  const auto deadline = clock.now() + timeout;
  struct ClearReadDeadline {
    base::net::UdpSocket& socket;
    ~ClearReadDeadline() { socket.setReadDeadline(base::net::kNoDeadline); }
  } clear{socket};
  const StopWakesRead wake(socket, options.stop);  // gone before the deadline is cleared
  std::vector<uint8_t> buffer(kReadBuffer);
  // A timeout of zero skips the loop, so nothing is read and the time-out error is returned.
  while (clock.now() < deadline) {
    if (!armRead(socket, clock.realDeadline(clock.now() + options.intervals.awaitRead), options.stop))
      return base::fail(stoppedError("await peer"));
    auto got = socket.recvFrom(buffer);
    if (!got && socket.isClosed()) return base::fail(base::net::kErrClosed);  // nothing more can come
    if (!got) continue;
    // An ACK or WIN does not end the wait, since it is no sign that a peer is starting its own
    // run.
    if (classify(std::span<const uint8_t>(buffer.data(), got->size)).kind != Packet::Syn) continue;
    (void)socket.sendTo(kAck, got->from);
    // No candidate list is applied here: whichever host sent the SYN becomes the result.
    return got->from;
  }
  return base::fail(base::errorf("no peer probe within %v", timeout));
}

}  // namespace punch
