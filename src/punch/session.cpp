/*
 * Carries a reliable connection over a UDP socket that is already open. NewSession builds a
 * Session, starts it and hands out a pointer to the connection inside it. Incoming datagrams pass
 * from recvBatch through PeerFilter to DeliverBatch, while outgoing ones leave through the send
 * callbacks, which share peer_ with the reader. The end of either side reaches the other: a
 * finished connection closes the socket, and a failed receive closes the connection.
 */
#include "punch/session.h"

#include <mutex>
#include <optional>
#include <vector>

#include "dbg/quiet.h"
#include "punch/peer_filter.h"

namespace punch {

namespace {

std::atomic<bool>& processShortfallLogged() {
  static std::atomic<bool> logged{false};
  return logged;
}

class Session {
 public:
  // The body still reads socketBuffer and shortfallLogged from options, which is sound because
  // only quiet and counters were moved out of it.
  Session(std::shared_ptr<base::net::UdpSocket> socket, const base::net::Address& peer, SessionOptions options)
      : clock_(options.clock != nullptr ? *options.clock : base::systemClock()),
        quiet_(options.quiet ? std::move(options.quiet)
                             : [](std::string_view line) { dbg::Quiet("%s", line); }),
        counters_(options.counters ? std::move(options.counters) : std::make_shared<SessionCounters>()),
        socket_(std::move(socket)),
        peer_(peer) {
    const auto line = shortfallLine(sizeStreamBuffers(*socket_, options.socketBuffer));
    std::atomic<bool>& logged = options.shortfallLogged != nullptr ? *options.shortfallLogged : processShortfallLogged();
    // The line is tested first, so a full grant leaves the flag unset. exchange returns the old
    // value, so of several sessions that fall short at once only one logs.
    if (line && !logged.exchange(true)) quiet_(*line);
  }

  // The last holder of the connection let go: end everything and wait for the tasks.
  ~Session() {
    // conn_ is null when newConn failed; then only the socket needs closing.
    if (conn_) {
      (void)conn_->Close();
      conn_->Done().wait();
    }
    (void)socket_->close();
    // Both tasks use this object's members, so they must end before those are destroyed. The
    // reader may be blocked in recvBatch until the socket is closed, hence the close before the
    // join.
    tasks_.join();
  }

  // conn_ must be set before either task starts, since both dereference it without a check. The
  // send callbacks use only socket_ and peer_, so they do not depend on conn_ being set. After an
  // error the destructor cleans up whatever was started.
  base::Status start() {
    auto made = rudp::newConn([this](std::span<const uint8_t> datagram) { return send(datagram); }, kSessionTick,
                              kSessionIdleLimit, kSessionKeepalive,
                              {.clock = &clock_,
                               .quiet = quiet_,
                               .sendBatch = [this](std::span<const std::span<const uint8_t>> datagrams) {
                                 return sendBatch(datagrams);
                               }});
    if (!made) return base::fail(made.error());
    conn_ = std::move(*made);
    ZVN_TRY_VOID(tasks_.spawn("punch-closer", [this](std::stop_token) {
      conn_->Done().wait();
      (void)socket_->close();
    }));
    return tasks_.spawn("punch-reader", [this](std::stop_token) { read(); });
  }

  rudp::Conn* conn() const { return conn_.get(); }

 private:
  base::Status send(std::span<const uint8_t> datagram) {
    base::net::Address to;
    {
      // The address is copied and the lock released before sending, so a slow send does not hold
      // up the reader when it replaces peer_.
      std::lock_guard lock(peerMutex_);
      to = peer_;
    }
    return socket_->sendTo(datagram, to);
  }

  base::Status sendBatch(std::span<const std::span<const uint8_t>> datagrams) {
    base::net::Address to;
    {
      std::lock_guard lock(peerMutex_);
      to = peer_;
    }
    return socket_->sendBatch(datagrams, to);
  }

  // Takes what waits on the socket in one call (up to kSessionReadBatch datagrams of
  // kSessionReadBuffer bytes each), judges each in arrival order and hands the peer's to the
  // connection together, so a burst wakes its pump once.
  void read() {
    PeerFilter filter(peer_, clock_.now());  // peer_ changes only here, below
    std::vector<uint8_t> storage(kSessionReadBuffer * kSessionReadBatch);
    std::vector<std::span<uint8_t>> buffers;
    for (size_t i = 0; i < kSessionReadBatch; ++i) {
      // Slices one block into equal buffers: with 2048 bytes each, buffer 1 starts at byte 2048
      // and the 32 of them fill 65536 bytes. storage must not be resized afterwards, or the spans
      // would dangle.
      buffers.emplace_back(storage.data() + i * kSessionReadBuffer, kSessionReadBuffer);
    }
    std::vector<base::net::Datagram> got(kSessionReadBatch);
    std::vector<std::span<const uint8_t>> deliver;
    deliver.reserve(kSessionReadBatch);
    for (;;) {
      auto count = socket_->recvBatch(buffers, got);
      if (!count) {
        (void)conn_->Close();
        return;
      }
      // The spans point into storage, which the next recvBatch overwrites, so they hold good only
      // until DeliverBatch returns.
      deliver.clear();
      for (size_t i = 0; i < *count; ++i) {
        const std::span<const uint8_t> datagram(buffers[i].data(), got[i].size);
        auto outcome = filter.admit(got[i].from, datagram, clock_.now());
        switch (outcome.verdict) {
          case PeerFilter::Verdict::Adopted:
            quiet_(outcome.logLine);
            {
              // The new address is stored before the datagram is delivered, so replies to it
              // already go there. The fall through delivers that datagram too, and it counts under
              // both adoptions and delivered.
              std::lock_guard lock(peerMutex_);
              peer_ = filter.peer();
            }
            counters_->adoptions.fetch_add(1, std::memory_order_relaxed);
            [[fallthrough]];
          case PeerFilter::Verdict::Deliver:
            deliver.push_back(datagram);
            counters_->delivered.fetch_add(1, std::memory_order_relaxed);
            break;
          case PeerFilter::Verdict::OtherPort:
            counters_->otherPorts.fetch_add(1, std::memory_order_relaxed);
            break;
          case PeerFilter::Verdict::Foreign:
          case PeerFilter::Verdict::Invalid:
            counters_->dropped.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        // Counted once the datagram's fate is counted too: whoever sees it received sees that.
        counters_->received.fetch_add(1, std::memory_order_release);
      }
      if (!deliver.empty()) conn_->DeliverBatch(deliver);
    }
  }

  // Held by reference, so a clock passed in the options must outlive the session.
  base::Clock& clock_;
  const std::function<void(std::string_view)> quiet_;
  const std::shared_ptr<SessionCounters> counters_;
  const std::shared_ptr<base::net::UdpSocket> socket_;
  std::mutex peerMutex_;  // guards peer_ (written by the reader, read by the pump)
  base::net::Address peer_;
  std::shared_ptr<rudp::Conn> conn_;
  base::TaskGroup tasks_;  // the closer and the reader
};

}  // namespace

base::Result<std::shared_ptr<rudp::Conn>> NewSession(std::shared_ptr<base::net::UdpSocket> socket,
                                                     const base::net::Address& peer, SessionOptions options) {
  auto session = std::make_shared<Session>(std::move(socket), peer, std::move(options));
  ZVN_TRY_VOID(session->start());
  rudp::Conn* conn = session->conn();
  // Shares ownership of the Session but points at its connection, so releasing the last copy runs
  // ~Session rather than just freeing the connection.
  return std::shared_ptr<rudp::Conn>(std::move(session), conn);
}

}  // namespace punch
