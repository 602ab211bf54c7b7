/*
 * Plays one end of a UDP punch and records what arrives. Sockets are appended to one list, each
 * gets a reader thread, and default sends go out from the last one, so adding a socket moves the
 * sending side to a new port. Readers store datagrams, advance the spray's state under mutex_ and
 * send replies after letting it go; one further thread repeats the SYNs. Each state change
 * notifies changed_, which wakes the sprayer and awaitOther(). Both ways of ending, stop() and
 * release(), set stopping_, wake the readers and then join the tasks.
 */
#include "punchpeer/punch_peer.h"

#include <algorithm>

#include "base/net/deadline.h"

namespace punchpeer {

namespace {

// The record keeps this many datagrams; a long run of the program forgets the rest.
constexpr size_t kMaxSeen = 100000;
// ACKs after a completed punch, as the punch itself sends them.
constexpr int kClosingAcks = 4;

}  // namespace

base::Result<std::unique_ptr<PunchPeer>> PunchPeer::start(PeerOptions options) {
  // The tasks capture the raw pointer, so the object is on the heap before any starts. If a later
  // step fails, the unique_ptr destroys the peer, and stop() ends the reader that already runs.
  auto peer = std::make_unique<PunchPeer>(Private{}, std::move(options));
  ZVN_TRY_VOID(peer->addSocket());
  ZVN_TRY_VOID(peer->tasks_.spawn("punch-peer-spray", [self = peer.get()](std::stop_token) { self->spray(); }));
  return peer;
}

// The initialisers read options_, not the moved-from parameter; this works because options_ is
// declared before guard_ and answerSyns_.
PunchPeer::PunchPeer(Private, PeerOptions options)
    : options_(std::move(options)), guard_(options_.alsoAllowed), answerSyns_(options_.answerSyns) {}

PunchPeer::~PunchPeer() { stop(); }

void PunchPeer::stop() {
  std::vector<std::shared_ptr<base::net::UdpSocket>> sockets;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    sockets = sockets_;
  }
  // A reader leaves its loop only when its socket is closed or the peer is released, so closing
  // has to come before the join. It happens on a copy of the list, outside mutex_, which the
  // readers also need.
  for (auto& socket : sockets) (void)socket->close();
  tasks_.join();
}

base::Status PunchPeer::addSocket() {
  // Port 0 lets the system pick a free port, which gives each added socket its own source port.
  ZVN_TRY(auto made, base::net::UdpSocket::bind(options_.bind.withPort(0)));
  size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    sockets_.push_back(std::move(made));
    // Sockets are only appended until release() takes the whole list, so an index keeps naming the
    // same socket and can serve as Seen::socket.
    index = sockets_.size() - 1;
    changed_.notify_all();
  }
  return tasks_.spawn("punch-peer-read", [this, index](std::stop_token) { read(index); });
}

base::Result<size_t> PunchPeer::hop() {
  ZVN_TRY_VOID(addSocket());
  std::lock_guard lock(mutex_);
  return sockets_.size() - 1;
}

base::net::Address PunchPeer::address() const {
  std::lock_guard lock(mutex_);
  return sockets_.back()->localAddress();
}

base::net::Address PunchPeer::address(size_t socket) const {
  std::lock_guard lock(mutex_);
  return sockets_.at(socket)->localAddress();
}

base::Status PunchPeer::send(std::string_view bytes, const base::net::Address& to) {
  std::shared_ptr<base::net::UdpSocket> socket;
  {
    std::lock_guard lock(mutex_);
    if (sockets_.empty()) return base::fail("punchpeer: no socket");
    // The shared_ptr copy keeps the socket alive during the send, which runs without the lock even
    // if release() empties the list meanwhile.
    socket = sockets_.back();
  }
  return guard_.sendTo(*socket, bytes, to);
}

base::Status PunchPeer::sendFrom(size_t index, std::string_view bytes, const base::net::Address& to) {
  std::shared_ptr<base::net::UdpSocket> socket;
  {
    std::lock_guard lock(mutex_);
    if (index >= sockets_.size()) return base::fail("punchpeer: no such socket");
    socket = sockets_[index];
  }
  return guard_.sendTo(*socket, bytes, to);
}

void PunchPeer::sprayFirst(std::vector<base::net::Address> targets, base::Duration interval) {
  std::lock_guard lock(mutex_);
  sprayTargets_ = std::move(targets);
  sprayInterval_ = interval;
  spraying_ = true;
  // An ACK or SYN credited to an earlier spray must not count towards this one.
  sprayGotAck_ = sprayGotSyn_ = punchCompleted_ = false;
  changed_.notify_all();
}

void PunchPeer::stopSpraying() {
  std::lock_guard lock(mutex_);
  spraying_ = false;
  changed_.notify_all();
}

bool PunchPeer::punchCompleted() const {
  std::lock_guard lock(mutex_);
  return punchCompleted_;
}

void PunchPeer::spray() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || spraying_; });
    if (stopping_ || sockets_.empty()) return;
    // Copies let the round send without holding mutex_, which readers need to record. Taking the
    // newest socket in each round is what moves the spray after a hop.
    const auto targets = sprayTargets_;
    const auto interval = sprayInterval_;
    const auto socket = sockets_.back();
    lock.unlock();
    for (const auto& target : targets) (void)guard_.sendTo(*socket, punch::kSyn, target);
    lock.lock();
    // Only stopping_ cuts this wait short. New targets or stopSpraying() are noticed when the
    // interval has run out, so up to 100 ms later with the default.
    changed_.wait_for(lock, interval, [this] { return stopping_; });
  }
}

void PunchPeer::read(size_t index) {
  std::shared_ptr<base::net::UdpSocket> socket;
  {
    std::lock_guard lock(mutex_);
    if (index >= sockets_.size()) return;
    socket = sockets_[index];
  }
  std::vector<uint8_t> buffer(punch::kReadBuffer);
  for (;;) {
    auto got = socket->recvFrom(buffer);
    // Checked before the result, because release() wakes the reader through an expired deadline
    // and the socket stays open. A datagram received at that moment is dropped unrecorded.
    if (released_.load()) return;
    if (!got) {
      if (socket->isClosed()) return;
      continue;
    }
    const std::span<const uint8_t> datagram(buffer.data(), got->size);
    const auto kind = punch::classify(datagram).kind;
    // Decided under the lock but acted on after it: send() locks mutex_ itself, and a std::mutex
    // cannot be taken twice by one thread.
    bool completes = false;
    {
      std::lock_guard lock(mutex_);
      // A full record drops new datagrams, not old ones. The 100001st is missing from seen() and
      // count() but can still be answered or complete a punch.
      if (seen_.size() < kMaxSeen) seen_.push_back({kind, std::string(reinterpret_cast<const char*>(datagram.data()), datagram.size()), got->from, index});
      if (spraying_ && (kind == punch::Packet::Ack || kind == punch::Packet::Syn) &&
          std::any_of(sprayTargets_.begin(), sprayTargets_.end(), [&](const auto& target) { return target.unmapped().sameIp(got->from.unmapped()); })) {
        (kind == punch::Packet::Ack ? sprayGotAck_ : sprayGotSyn_) = true;
        // The two may come in either order and from different ports, as only the IP is compared.
        // Clearing spraying_ keeps later packets out of this branch, so one datagram per spray
        // completes it.
        if (sprayGotAck_ && sprayGotSyn_) {
          spraying_ = false;
          punchCompleted_ = true;
          completes = true;
        }
      }
      changed_.notify_all();
    }
    // Answers go from the newest socket: a peer that hopped answers from its new port.
    if (kind == punch::Packet::Syn && answerSyns_.load()) (void)send(punch::kAck, got->from);
    // With answering on, a completing SYN gets 1 + 4 = 5 ACKs; a completing ACK gets 4.
    if (completes) {
      for (int i = 0; i < kClosingAcks; ++i) (void)send(punch::kAck, got->from);
    }
  }
}

std::optional<base::net::Address> PunchPeer::awaitOther(base::Duration limit) {
  std::unique_lock lock(mutex_);
  std::optional<base::net::Address> from;
  // Scans from the oldest record, so a datagram that came before the call is found at once and
  // repeated calls give the same source. Stopping ends the wait too, with an empty result if
  // nothing matched.
  const auto found = [&] {
    for (const Seen& seen : seen_) {
      if (seen.kind != punch::Packet::Other) continue;
      from = seen.from;
      return true;
    }
    return stopping_;
  };
  changed_.wait_for(lock, limit, found);
  return from;
}

std::shared_ptr<base::net::UdpSocket> PunchPeer::release() {
  std::vector<std::shared_ptr<base::net::UdpSocket>> sockets;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return nullptr;
    stopping_ = true;
    // Set before the deadlines below, so that a reader woken by one finds the flag and leaves
    // instead of receiving again.
    released_.store(true);
    changed_.notify_all();
    // With the list emptied, a later stop(), also the destructor's, cannot close the socket handed
    // to the caller.
    sockets.swap(sockets_);
  }
  // Readers wake at once and see the release.
  for (auto& socket : sockets) socket->setReadDeadline(std::chrono::steady_clock::now());
  // The deadline may be lifted only after this join; a reader that had yet to enter recvFrom would
  // otherwise block with nothing to wake it.
  tasks_.join();
  std::shared_ptr<base::net::UdpSocket> kept = sockets.back();
  sockets.pop_back();
  for (auto& socket : sockets) (void)socket->close();
  kept->setReadDeadline(base::net::kNoDeadline);
  return kept;
}

std::vector<Seen> PunchPeer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

size_t PunchPeer::count(punch::Packet kind) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.kind == kind; }));
}

}  // namespace punchpeer
