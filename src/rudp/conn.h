// rudp: whole messages, reliably and in order, over a path that only moves datagrams (a UDP
// socket opened by hole punching). Both ends speak the same small protocol (wire.h): DATA
// segments cut from a stream of length-prefixed frames, cumulative ACKs that also list up to 48
// segments held out of order, and KEEPALIVEs. There is no set-up or tear-down on the wire: both
// ends start at sequence 0, and an end that stops is noticed by the other's idle limit.
//
//   auto conn = rudp::newConn([&](auto datagram) { return socket.sendTo(datagram, peer); },
//                             25ms, 30s, 8s);                // tick, idle limit, keepalive
//   conn.value()->Deliver(received);                       // every datagram that arrives
//   conn.value()->SendMessage(bytes);                      // blocks only for back-pressure
//   auto message = conn.value()->ReadMessage();            // the next whole message
//
// Repair: the ACK's cumulative number drops segments from the front of the unacknowledged list;
// holes below the highest listed early segment are resent once they are 75 ms old; the third
// duplicate ACK resends the oldest segment; the oldest segment's time-out runs 150, 300, 600,
// 1000, 1000 ms and falls back to 150 ms at progress. Round trips are not measured. At most 256
// segments fly, 512 early segments are held, 4 MiB of unread messages stop the intake.
//
// Threads and locks: one pump task owns every protocol field (the "pump state" below) and is the
// only caller of `send` (and `sendBatch`). qmu_ guards the two inbound queues (messages and
// datagrams), the storage of handled datagrams kept for reuse, the close request and the end
// flag; rmu_ guards the complete messages and their byte total; mu_ guards bufBytes_. Order: qmu_ before mu_ (a sender counts its bytes in the same step in which the
// queue takes the message, so an acknowledgement can never be counted first); rmu_ is never
// held with either. No lock is held while sending, logging or waiting on another lock.
// Any task may call the public operations at the same time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "base/clock.h"
#include "base/result.h"
#include "base/task.h"
#include "rudp/wire.h"

namespace rudp {

// Compared by identity (is()); each is one value, the same on every return.
extern const base::Error kErrConnectionClosed;    // "rudp: connection closed"
extern const base::Error kErrDeadlineExceeded;    // "rudp: read deadline exceeded"

// Puts one datagram on the path. Its error is ignored: the timers send the segment again.
using SendFunction = std::function<base::Status(std::span<const uint8_t>)>;
// Puts several datagrams on the path, in order, as that many calls of a SendFunction would
// (one system call instead of many). Its error is ignored as well.
using SendBatchFunction = std::function<base::Status(std::span<const std::span<const uint8_t>>)>;

// Who runs the pump: its own task, or the owner through step() (virtual-time tests, fuzzing,
// the in-process impairment pipe), which then makes every run deterministic.
enum class PumpMode { Task, Stepped };

struct ConnOptions {
  base::Clock* clock = nullptr;                        // default: the system clock
  std::function<void(std::string_view)> quiet;         // default: dbg::Quiet
  PumpMode pump = PumpMode::Task;
  // The first sequence number of both directions. Both ends must agree; only tests move it
  // (to cross the wrap from 4,294,967,295 to 0 early).
  uint32_t firstSeq = 0;
  // When given, the pump gathers the datagrams one pass over its inputs sends (the ACKs of a
  // batch of arrivals, the segments an ACK releases) and hands them over together, at most
  // kOutboxDatagrams at a time, at the end of the pass; otherwise each goes through `send`
  // at once. The wire sees the same datagrams in the same order either way.
  SendBatchFunction sendBatch;
};

// Datagrams the pump gathers before it hands them to a SendBatchFunction.
inline constexpr size_t kOutboxDatagrams = 64;

// Set once, when the pump has ended; any number of tasks may wait for it.
class EndSignal {
 public:
  bool isSet() const;
  void wait() const;
  // Returns whether it was set within `limit` on `clock`.
  bool waitFor(base::Duration limit, base::Clock& clock = base::systemClock()) const;
  void set();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  bool set_ = false;
};

// Counters for benchmarks and the quiet log; read at any time, exact once the pump has ended.
struct ConnStats {
  uint64_t datagramsSent = 0;
  uint64_t segmentsResent = 0;
  uint64_t datagramsHandled = 0;
  uint64_t datagramsDropped = 0;  // Deliver found the connection ended or the queue full
};

// A snapshot of the pump state for tests; only with PumpMode::Stepped, from the stepping task.
struct PumpView {
  uint32_t nextSeq = 0;
  uint32_t lastAckNext = 0;
  uint32_t rcvNext = 0;
  size_t unacked = 0;
  size_t early = 0;
  size_t sendStream = 0;
  size_t receiveBuffer = 0;
  int dupAcks = 0;
  base::Duration rto{};
};

class Conn {
  struct Private {};

 public:
  Conn(Private, SendFunction send, base::Duration tick, base::Duration idleKill, base::Duration keepalive,
       ConnOptions options);
  // Closes the connection and waits for its pump.
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Copies the message and waits until the send queue takes it. Fails with kErrConnectionClosed
  // once the connection has ended or Close was called, even while the queue has room. Blocks
  // while 64 messages wait and the pump takes none (2 MiB unsent): the sender's back-pressure.
  // Callers keep messages at or below 64 MiB.
  base::Status SendMessage(std::span<const uint8_t> message);
  // As SendMessage, but never waits: false when 64 messages already wait (a stepped pump's
  // owner cannot block on its own queue).
  base::Result<bool> TrySendMessage(std::span<const uint8_t> message);
  // The next complete message. Waits until one is complete, the read deadline passes
  // (kErrDeadlineExceeded) or the connection has ended and no message is left
  // (kErrConnectionClosed). A complete message is returned even past the deadline.
  base::Result<Bytes> ReadMessage();
  // For the reads that start after it (a waiting read keeps its deadline); nullopt: none.
  // On the connection's clock. Never fails.
  base::Status SetReadDeadline(std::optional<base::SteadyTime> deadline);
  // Bytes accepted by SendMessage (each message plus its 4-byte length) and not yet
  // acknowledged; never negative.
  uint64_t Buffered() const;
  // Asks the pump to end; idempotent, never fails, does not wait.
  base::Status Close();
  // Whether the pump has ended, without waiting.
  bool Closed() const { return done_.isSet(); }
  const EndSignal& Done() const { return done_; }
  // Hands one received datagram to the pump without ever blocking: dropped when the
  // connection has ended or 256 datagrams wait.
  void Deliver(std::span<const uint8_t> datagram);
  // Deliver for each datagram in order, with one hand-over to the pump.
  void DeliverBatch(std::span<const std::span<const uint8_t>> datagrams);

  // PumpMode::Stepped: one pass over what is ready now (the close request, waiting datagrams,
  // messages the send stream has room for, a tick that is due), without waiting. Returns false
  // once the connection has ended.
  bool step();
  PumpView view() const;
  ConnStats stats() const;
  base::Clock& clock() const { return clock_; }

 private:
  friend base::Result<std::shared_ptr<Conn>> newConn(SendFunction, base::Duration, base::Duration, base::Duration,
                                                     ConnOptions);
  struct Segment {
    uint32_t seq = 0;
    Bytes packet;
    base::SteadyTime sentAt;
  };
  enum class Wait { Yes, No };
  // Queues the copy and counts its bytes; qmu_ held, room checked.
  void enqueueLocked(Bytes message);
  // Queues a copy of one received datagram unless the connection has ended or inCh_ is full;
  // qmu_ held. Reuses the storage of datagrams the pump has handled.
  bool deliverLocked(std::span<const uint8_t> datagram);

  // [pump] conn.cpp
  void start();
  void pump();
  bool round(Wait wait);
  bool handleInputs(const std::deque<Bytes>& datagrams, const std::deque<Bytes>& messages);
  void end();
  // [pump] pump.cpp: the protocol operations.
  bool tick(base::SteadyTime now);
  void queueMessage(const Bytes& message);
  void flush();
  void handlePacket(std::span<const uint8_t> datagram);
  void handleData(std::span<const uint8_t> datagram);
  void handleAck(std::span<const uint8_t> datagram);
  void sendAck();
  void retransmitHoles(std::span<const uint8_t> tail);
  void reassemble();
  void checkRTO(base::SteadyTime now);
  void transmit(std::span<const uint8_t> datagram);
  // Hands the gathered datagrams (outbox) to sendBatch.
  void sendOutbox();
  void resend(Segment& segment, base::SteadyTime now);
  size_t sendStreamSize() const { return sndStream_.size() - sndFront_; }
  // [readers] The oldest complete message; rmu_ held.
  std::optional<Bytes> popReady();

  const SendFunction send_;
  const SendBatchFunction sendBatch_;
  const base::Duration tick_;
  const base::Duration idleKill_;
  const base::Duration keepalive_;
  base::Clock& clock_;
  const std::function<void(std::string_view)> quiet_;
  const PumpMode mode_;

  // Guarded by qmu_.
  mutable std::mutex qmu_;
  std::condition_variable_any qcv_;  // a message, a datagram, room, the close request or the end
  std::deque<Bytes> sendCh_;
  std::deque<Bytes> inCh_;
  std::vector<Bytes> spareIn_;  // storage of handled datagrams, for the next ones to arrive
  bool closeRequested_ = false;
  bool ended_ = false;

  // Guarded by rmu_.
  mutable std::mutex rmu_;
  std::condition_variable_any readySig_;
  std::deque<Bytes> readyQ_;
  int64_t readyBytes_ = 0;
  bool readersEnded_ = false;

  // Guarded by mu_.
  mutable std::mutex mu_;
  int64_t bufBytes_ = 0;

  std::atomic<int64_t> readDeadline_;  // SteadyTime ticks; kNoReadDeadline for none
  EndSignal done_;

  // Pump state: the pump task's alone.
  Bytes sndStream_;
  size_t sndFront_ = 0;  // bytes at the front of sndStream_ already cut into segments
  std::deque<Segment> unacked_;
  uint32_t nextSeq_;
  uint32_t lastAckNext_;
  int dupAcks_ = 0;
  uint32_t rcvNext_;
  Bytes rcvBuf_;
  size_t rcvFront_ = 0;  // bytes at the front of rcvBuf_ already cut into messages
  std::unordered_map<uint32_t, Bytes> rcvSeg_;
  base::Duration rto_ = kInitialRto;
  base::SteadyTime lastRecv_;
  base::SteadyTime lastPing_;
  base::SteadyTime nextTick_;
  bool corrupt_ = false;
  // Scratch storage, so that the steady flow allocates nothing per datagram.
  std::deque<Bytes> handling_;           // the datagrams of the current pass
  std::vector<Bytes> sparePackets_;      // packets of acknowledged segments
  std::vector<uint32_t> heldScratch_;    // sendAck's sorted early numbers
  Bytes ackScratch_;                     // the ACK being sent
  Bytes outBytes_;                       // the outbox: datagrams back to back
  std::vector<size_t> outEnds_;          // where each outbox datagram ends in outBytes_
  std::vector<std::span<const uint8_t>> outViews_;

  std::atomic<uint64_t> datagramsSent_{0};
  std::atomic<uint64_t> segmentsResent_{0};
  std::atomic<uint64_t> datagramsHandled_{0};
  std::atomic<uint64_t> datagramsDropped_{0};

  base::TaskGroup task_;  // the pump (PumpMode::Task); joined by the destructor
};

// Makes the connection and starts its pump. tick: the pump's timer period (time-outs, keepalive
// and the idle test run at ticks); idleKill: the longest allowed silence of the peer;
// keepalive: idle time after which a KEEPALIVE is sent. Fails only when no task could start.
base::Result<std::shared_ptr<Conn>> newConn(SendFunction send, base::Duration tick, base::Duration idleKill,
                                            base::Duration keepalive, ConnOptions options = {});

}  // namespace rudp
