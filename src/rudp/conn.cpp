// Conn's public operations, its queues and the pump's loop; the protocol itself is in pump.cpp.
#include "rudp/conn.h"

#include <limits>

#include "base/format.h"
#include "dbg/quiet.h"

namespace rudp {

const base::Error kErrConnectionClosed{"rudp: connection closed"};
const base::Error kErrDeadlineExceeded{"rudp: read deadline exceeded"};

namespace {

// Keeping "no deadline" as a value of the same atomic means a reader cannot see a flag and a time
// that disagree.
constexpr int64_t kNoReadDeadline = std::numeric_limits<int64_t>::min();

std::function<void(std::string_view)> defaultQuiet() {
  // The line goes in as an argument, not as the format, so a percent sign in it stays plain text.
  return [](std::string_view line) { dbg::Quiet("%s", line); };
}

}  // namespace

bool EndSignal::isSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

void EndSignal::wait() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return set_; });
}

bool EndSignal::waitFor(base::Duration limit, base::Clock& clock) const {
  std::unique_lock lock(mutex_);
  return clock.waitFor(lock, changed_, limit, {}, [&] { return set_; });
}

void EndSignal::set() {
  std::lock_guard lock(mutex_);
  set_ = true;
  // Notifies with the mutex held, so a waiter cannot see set_ and move on before the notification
  // has been issued.
  changed_.notify_all();
}

// A clock passed in the options is kept by reference, so it has to outlive the connection. Both
// directions start from the same firstSeq.
Conn::Conn(Private, SendFunction send, base::Duration tick, base::Duration idleKill, base::Duration keepalive,
           ConnOptions options)
    : send_(std::move(send)),
      sendBatch_(std::move(options.sendBatch)),
      tick_(tick),
      idleKill_(idleKill),
      keepalive_(keepalive),
      clock_(options.clock != nullptr ? *options.clock : base::systemClock()),
      quiet_(options.quiet ? std::move(options.quiet) : defaultQuiet()),
      mode_(options.pump),
      readDeadline_(kNoReadDeadline),
      nextSeq_(options.firstSeq),
      lastAckNext_(options.firstSeq),
      rcvNext_(options.firstSeq) {}

// Close only records the request; the join is what waits for the pump, which uses this object
// through a raw pointer. Without the request first, the join could wait for as long as the peer
// keeps the connection alive.
Conn::~Conn() {
  (void)Close();
  task_.join();
}

base::Result<std::shared_ptr<Conn>> newConn(SendFunction send, base::Duration tick, base::Duration idleKill,
                                            base::Duration keepalive, ConnOptions options) {
  // Read now, because options is moved into the constructor on the next line.
  const PumpMode mode = options.pump;
  auto conn = std::make_shared<Conn>(Conn::Private{}, std::move(send), tick, idleKill, keepalive, std::move(options));
  // Sets the timers before the task exists, since the pump's first pass already waits on
  // nextTick_.
  conn->start();
  if (mode == PumpMode::Stepped) return conn;
  // A shared_ptr held by the task would keep the Conn alive while the pump runs, so dropping the
  // last outside reference would no longer stop it.
  Conn* raw = conn.get();  // the destructor joins the pump before the fields go
  ZVN_TRY_VOID(conn->task_.spawn("rudp-pump", [raw](std::stop_token) { raw->pump(); }));
  return conn;
}

base::Status Conn::SendMessage(std::span<const uint8_t> message) {
  // Copied before the lock is taken, so a large message does not hold up the pump or other
  // senders.
  Bytes copy(message.begin(), message.end());
  std::unique_lock lock(qmu_);
  qcv_.wait(lock, [&] { return ended_ || closeRequested_ || sendCh_.size() < kSendQueueMessages; });
  if (ended_ || closeRequested_) return base::fail(kErrConnectionClosed);
  enqueueLocked(std::move(copy));
  return base::ok();
}

base::Result<bool> Conn::TrySendMessage(std::span<const uint8_t> message) {
  std::lock_guard lock(qmu_);
  if (ended_ || closeRequested_) return base::fail(kErrConnectionClosed);
  if (sendCh_.size() >= kSendQueueMessages) return false;
  enqueueLocked(Bytes(message.begin(), message.end()));
  return true;
}

void Conn::enqueueLocked(Bytes message) {
  // The size is taken before the move below empties the message. With the 4-byte length, 100 bytes
  // count as 104.
  const int64_t counted = static_cast<int64_t>(message.size() + kFrameHeaderBytes);
  sendCh_.push_back(std::move(message));
  {
    std::lock_guard count(mu_);
    bufBytes_ += counted;
  }
  // The pump and blocked senders wait on the same condition; waking just one could pick a sender
  // and leave the pump asleep.
  qcv_.notify_all();
}

base::Result<Bytes> Conn::ReadMessage() {
  const int64_t stored = readDeadline_.load(std::memory_order_acquire);
  std::optional<base::SteadyTime> deadline;
  if (stored != kNoReadDeadline) deadline = base::SteadyTime(base::SteadyTime::duration(stored));
  std::unique_lock lock(rmu_);
  const auto ready = [&] { return !readyQ_.empty() || readersEnded_; };
  for (;;) {
    // The message test comes first in every turn of the loop, so complete messages are still
    // handed out after the end, and one that completes just as the deadline passes is not lost to
    // the error.
    if (auto message = popReady()) return std::move(*message);
    if (readersEnded_) return base::fail(kErrConnectionClosed);
    if (!deadline) {
      readySig_.wait(lock, ready);
      continue;
    }
    if (clock_.now() >= *deadline) return base::fail(kErrDeadlineExceeded);
    clock_.waitUntil(lock, readySig_, *deadline, {}, ready);
  }
}

std::optional<Bytes> Conn::popReady() {
  if (readyQ_.empty()) return std::nullopt;
  Bytes message = std::move(readyQ_.front());
  readyQ_.pop_front();
  readyBytes_ -= static_cast<int64_t>(message.size());
  return message;
}

base::Status Conn::SetReadDeadline(std::optional<base::SteadyTime> deadline) {
  // The release store pairs with the acquire load in ReadMessage. Nothing is notified, so a read
  // already waiting is not disturbed.
  readDeadline_.store(deadline ? deadline->time_since_epoch().count() : kNoReadDeadline, std::memory_order_release);
  return base::ok();
}

uint64_t Conn::Buffered() const {
  std::lock_guard lock(mu_);
  // A negative count cast directly would turn into a huge number: -1 would read as
  // 18446744073709551615.
  return bufBytes_ > 0 ? static_cast<uint64_t>(bufBytes_) : 0;
}

base::Status Conn::Close() {
  std::lock_guard lock(qmu_);
  // Set under qmu_, so the pump cannot test the flag and fall asleep between the store and the
  // notification. Messages still queued are not sent: round returns before taking them and end
  // clears them.
  closeRequested_ = true;
  qcv_.notify_all();
  return base::ok();
}

void Conn::Deliver(std::span<const uint8_t> datagram) { DeliverBatch({&datagram, 1}); }

void Conn::DeliverBatch(std::span<const std::span<const uint8_t>> datagrams) {
  uint64_t dropped = 0;
  {
    std::lock_guard lock(qmu_);
    for (const auto& datagram : datagrams) {
      if (!deliverLocked(datagram)) ++dropped;
    }
    // Wakes the pump only when something was queued; an empty batch (0 < 0) or a wholly dropped
    // one leaves it asleep.
    if (dropped < datagrams.size()) qcv_.notify_all();
  }
  if (dropped > 0) datagramsDropped_.fetch_add(dropped, std::memory_order_relaxed);
}

bool Conn::deliverLocked(std::span<const uint8_t> datagram) {
  if (ended_ || inCh_.size() >= kInboundQueueDatagrams) return false;
  Bytes copy;
  // A spare buffer keeps its capacity, so the assign below allocates only when the datagram is
  // larger than that.
  if (!spareIn_.empty()) {
    copy = std::move(spareIn_.back());
    spareIn_.pop_back();
  }
  copy.assign(datagram.begin(), datagram.end());
  inCh_.push_back(std::move(copy));
  return true;
}

bool Conn::step() {
  {
    // The lock is released before round, which takes it itself. The ended_ test also keeps end
    // from running a second time on later steps.
    std::lock_guard lock(qmu_);
    if (ended_) return false;
  }
  if (round(Wait::No)) return true;
  end();
  return false;
}

PumpView Conn::view() const {
  return PumpView{.nextSeq = nextSeq_,
                  .lastAckNext = lastAckNext_,
                  .rcvNext = rcvNext_,
                  .unacked = unacked_.size(),
                  .early = rcvSeg_.size(),
                  .sendStream = sendStreamSize(),
                  .receiveBuffer = rcvBuf_.size() - rcvFront_,
                  .dupAcks = dupAcks_,
                  .rto = rto_};
}

ConnStats Conn::stats() const {
  // Each counter is read on its own, so the four values need not belong to the same instant while
  // the pump runs.
  return ConnStats{.datagramsSent = datagramsSent_.load(std::memory_order_relaxed),
                   .segmentsResent = segmentsResent_.load(std::memory_order_relaxed),
                   .datagramsHandled = datagramsHandled_.load(std::memory_order_relaxed),
                   .datagramsDropped = datagramsDropped_.load(std::memory_order_relaxed)};
}

void Conn::start() {
  const auto now = clock_.now();
  // Silence and keepalive time count from creation; default time points would mean the clock's
  // epoch.
  lastRecv_ = now;
  lastPing_ = now;
  nextTick_ = now + tick_;
}

void Conn::pump() {
  // round returns false on a close request, on a corrupt stream or when tick says so; end then
  // runs on the pump's own task.
  while (round(Wait::Yes)) {
  }
  end();
}

// One pass of the pump. Datagrams and messages that wait are taken together (there is no
// priority among them); messages only while the send stream holds less than 2 MiB.
bool Conn::round(Wait wait) {
  std::deque<Bytes>& datagrams = handling_;
  std::deque<Bytes> messages;
  {
    std::unique_lock lock(qmu_);
    // The storage of the last pass's datagrams takes the next ones that arrive.
    for (Bytes& handled : datagrams) {
      if (spareIn_.size() < kInboundQueueDatagrams) spareIn_.push_back(std::move(handled));
    }
    datagrams.clear();
    // Waiting messages count as ready only while the send stream has room. Otherwise a full stream
    // with a non-empty queue would make every wait return at once and the pump spin.
    const auto ready = [&] {
      return closeRequested_ || !inCh_.empty() || (!sendCh_.empty() && sendStreamSize() < kSendStreamLimit);
    };
    if (wait == Wait::Yes) clock_.waitUntil(lock, qcv_, nextTick_, {}, ready);
    // A close request wins over waiting input: the pass stops before it takes or sends anything.
    if (closeRequested_) return false;
    datagrams.swap(inCh_);
    // Counts the messages taken here before they reach the stream. The limit is tested before each
    // one, so the last may overshoot it: one byte below 2 MiB, a whole further message is still
    // taken.
    size_t projected = sendStreamSize();
    while (!sendCh_.empty() && projected < kSendStreamLimit) {
      projected += sendCh_.front().size() + kFrameHeaderBytes;
      messages.push_back(std::move(sendCh_.front()));
      sendCh_.pop_front();
    }
    if (!messages.empty()) qcv_.notify_all();
  }
  const bool alive = handleInputs(datagrams, messages);
  // Runs with qmu_ released, and also when the pass has failed, so datagrams gathered before the
  // failure still go out.
  sendOutbox();
  return alive;
}

bool Conn::handleInputs(const std::deque<Bytes>& datagrams, const std::deque<Bytes>& messages) {
  for (const Bytes& datagram : datagrams) {
    handlePacket(datagram);
    if (corrupt_) {
      // The rest of the pass is given up here, including messages already taken from the queue.
      quiet_("rudp: conn died reason=desync (impossible msgLen)");
      return false;
    }
  }
  for (const Bytes& message : messages) queueMessage(message);
  if (!messages.empty()) flush();
  const auto now = clock_.now();
  if (now < nextTick_) return true;
  // Steps from the planned time to keep the rhythm, but skips missed ticks instead of running them
  // in a burst. With a 25 ms tick due at 100, now = 110 gives 125; now = 140 gives 125, which is
  // past, so 165.
  nextTick_ += tick_;
  if (nextTick_ <= now) nextTick_ = now + tick_;
  return tick(now);
}

// Everything not yet acknowledged or read into a message is abandoned; nothing goes on the wire.
void Conn::end() {
  {
    std::lock_guard lock(qmu_);
    // From here on senders and Deliver are refused, so the queues cleared below stay empty.
    ended_ = true;
    inCh_.clear();
    sendCh_.clear();
    spareIn_.clear();
    qcv_.notify_all();
  }
  {
    std::lock_guard lock(rmu_);
    // readyQ_ is left alone, so readers can still take the complete messages before they get the
    // closed error.
    readersEnded_ = true;
    readySig_.notify_all();
  }
  unacked_.clear();
  rcvSeg_.clear();
  handling_.clear();
  sparePackets_.clear();
  outBytes_.clear();
  outEnds_.clear();
  // Swapping with a temporary frees the memory at once; clear would keep the capacity until the
  // Conn is destroyed.
  Bytes().swap(sndStream_);
  sndFront_ = 0;
  Bytes().swap(rcvBuf_);
  rcvFront_ = 0;
  // Set last, so whoever waits on Done finds the queues closed and the pump state already
  // released.
  done_.set();
}

}  // namespace rudp
