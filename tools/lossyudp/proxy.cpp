/*
 * Forwards datagrams between two sockets with three threads. One reader per socket admits what it
 * receives to the model of that direction, and one sender takes out what is due and sends it from
 * the opposite socket. The mutex covers the models, the peers, the admission count and the stop
 * flag; changed_ wakes the sender when either of the last two changes. Blocking receives and sends
 * run without the mutex.
 */
#include "lossyudp/proxy.h"

namespace lossyudp {

namespace {
constexpr size_t kLargestDatagram = 65'535;
}

base::Result<std::unique_ptr<LossyProxy>> LossyProxy::start(ProxyOptions options) {
  ZVN_TRY(auto a, base::net::UdpSocket::bind(options.a.bind));
  ZVN_TRY(auto b, base::net::UdpSocket::bind(options.b.bind));
  (void)a->setReadBuffer(4 << 20);
  (void)b->setReadBuffer(4 << 20);
  auto proxy = std::make_unique<LossyProxy>(Private{}, std::move(options), std::move(a), std::move(b));
  // The tasks use a raw pointer, which stays valid because the destructor joins them through
  // stop().
  LossyProxy* raw = proxy.get();
  ZVN_TRY_VOID(proxy->tasks_.spawn("lossy-read-a", [raw](std::stop_token) { raw->read(0); }));
  ZVN_TRY_VOID(proxy->tasks_.spawn("lossy-read-b", [raw](std::stop_token) { raw->read(1); }));
  ZVN_TRY_VOID(proxy->tasks_.spawn("lossy-send", [raw](std::stop_token) { raw->release(); }));
  return proxy;
}

LossyProxy::LossyProxy(Private, ProxyOptions options, std::unique_ptr<base::net::UdpSocket> a,
                       std::unique_ptr<base::net::UdpSocket> b)
    : clock_(options.clock != nullptr ? *options.clock : base::systemClock()),
      recorder_(options.recorder),
      sockets_{std::move(a), std::move(b)},
      models_{ImpairmentModel(std::move(options.aToB)), ImpairmentModel(std::move(options.bToA))},
      peers_{options.a.peer, options.b.peer},
      peerFixed_{options.a.peer.has_value(), options.b.peer.has_value()} {}

LossyProxy::~LossyProxy() { stop(); }

void LossyProxy::stop() {
  {
    // The flag is set under the mutex so that the sender cannot miss the wake between its check
    // and its wait. The lock is dropped before the join, as the tasks need it to finish.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  (void)sockets_[0]->close();
  (void)sockets_[1]->close();
  tasks_.join();
}

ImpairmentStats LossyProxy::stats(Side from) const {
  std::lock_guard lock(mutex_);
  return models_[static_cast<int>(from)].stats();
}

void LossyProxy::read(int side) {
  std::vector<uint8_t> buffer(kLargestDatagram);
  for (;;) {
    auto got = sockets_[side]->recvFrom(buffer);
    if (!got) {
      if (sockets_[side]->isClosed()) return;
      continue;  // a transient error (an ICMP refusal reported on the socket)
    }
    const std::span<const uint8_t> datagram(buffer.data(), got->size);
    const auto now = clock_.now();
    // No lock is held here, so both readers can be in the recorder at once.
    if (recorder_ != nullptr) recorder_->record(side, datagram, now);
    std::lock_guard lock(mutex_);
    if (!peerFixed_[side]) peers_[side] = got->from;  // replies go to whoever spoke last
    models_[side].admit(Bytes(datagram.begin(), datagram.end()), now);
    ++admissions_;
    changed_.notify_all();
  }
}

void LossyProxy::release() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto now = clock_.now();
    for (int from = 0; from < 2; ++from) {
      auto out = models_[from].due(now);
      const int to = 1 - from;
      // Copied under the lock, since a reader may replace the peer while the sends below run
      // unlocked.
      const auto peer = peers_[to];
      // due() has already removed the batch, so it is dropped when no peer is known yet.
      if (out.empty() || !peer) continue;
      lock.unlock();
      for (const auto& datagram : out) (void)sockets_[to]->sendTo(datagram, *peer);
      lock.lock();
    }
    // Computed after the sends, so it includes datagrams admitted while the lock was released.
    std::optional<base::SteadyTime> next;
    for (const auto& model : models_) {
      auto due = model.nextDue();
      if (due && (!next || *due < *next)) next = due;
    }
    const auto until = next ? *next : clock_.now() + std::chrono::seconds(1);
    // Read in the same locked stretch as next, so no admission falls between them. A later one
    // changes the count and ends the wait, as its datagram may be due before until.
    const uint64_t seen = admissions_;
    clock_.waitUntil(lock, changed_, until, {}, [&] { return stopping_ || admissions_ != seen; });
  }
}

}  // namespace lossyudp
