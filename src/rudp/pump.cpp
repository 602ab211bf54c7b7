// The protocol operations of Conn's pump. Everything here runs on the pump task (or the task
// that steps a stepped connection) and touches the pump state without locks; the few shared
// fields (readyQ_, bufBytes_) are reached through their own locks, one at a time.
#include <algorithm>

#include "base/format.h"
#include "rudp/conn.h"

namespace rudp {

void Conn::transmit(std::span<const uint8_t> datagram) {
  datagramsSent_.fetch_add(1, std::memory_order_relaxed);
  if (!sendBatch_) {
    (void)send_(datagram);  // a failed send is repaired by the timers
    return;
  }
  outBytes_.insert(outBytes_.end(), datagram.begin(), datagram.end());
  outEnds_.push_back(outBytes_.size());
  if (outEnds_.size() >= kOutboxDatagrams) sendOutbox();
}

void Conn::sendOutbox() {
  if (outEnds_.empty()) return;
  outViews_.clear();
  size_t begin = 0;
  for (size_t end : outEnds_) {
    outViews_.emplace_back(outBytes_.data() + begin, end - begin);
    begin = end;
  }
  (void)sendBatch_(outViews_);  // as for single sends, the timers repair a failure
  outBytes_.clear();
  outEnds_.clear();
}

void Conn::resend(Segment& segment, base::SteadyTime now) {
  segment.sentAt = now;
  segmentsResent_.fetch_add(1, std::memory_order_relaxed);
  transmit(segment.packet);
}

bool Conn::tick(base::SteadyTime now) {
  if (now - lastRecv_ > idleKill_) {
    quiet_(base::format("rudp: conn died reason=idle-kill (no inbound for %s)", base::formatDuration(idleKill_)));
    return false;
  }
  checkRTO(now);
  if (!unacked_.empty() || sendStreamSize() > 0) {
    lastPing_ = now;
  } else if (now - lastPing_ >= keepalive_) {
    lastPing_ = now;
    transmit(makeKeepalive());
  }
  return true;
}

void Conn::queueMessage(const Bytes& message) {
  appendU32(sndStream_, static_cast<uint32_t>(message.size()));
  sndStream_.insert(sndStream_.end(), message.begin(), message.end());
}

void Conn::flush() {
  const auto now = clock_.now();
  while (unacked_.size() < kMaxInFlight && sendStreamSize() > 0) {
    const size_t take = std::min(kMaxPayload, sendStreamSize());
    Segment segment{.seq = nextSeq_, .packet = {}, .sentAt = now};
    if (!sparePackets_.empty()) {
      segment.packet = std::move(sparePackets_.back());
      sparePackets_.pop_back();
    }
    writeData(segment.packet, nextSeq_, std::span<const uint8_t>(sndStream_).subspan(sndFront_, take));
    sndFront_ += take;
    ++nextSeq_;
    unacked_.push_back(std::move(segment));
    transmit(unacked_.back().packet);
  }
  if (sndFront_ == sndStream_.size()) {
    sndStream_.clear();
    sndFront_ = 0;
    if (sndStream_.capacity() > kReleaseCapacity) Bytes().swap(sndStream_);
  } else if (sndFront_ >= kReleaseCapacity && sndFront_ * 2 >= sndStream_.size()) {
    // The consumed front is dropped once it is at least half the buffer: each byte moves at
    // most a few times, and a long-lived backlog does not keep what was already cut.
    sndStream_.erase(sndStream_.begin(), sndStream_.begin() + static_cast<ptrdiff_t>(sndFront_));
    sndFront_ = 0;
  }
}

void Conn::handlePacket(std::span<const uint8_t> datagram) {
  if (!isValidDatagram(datagram)) return;
  datagramsHandled_.fetch_add(1, std::memory_order_relaxed);
  lastRecv_ = clock_.now();
  switch (datagram[0]) {
    case kKindData:
      handleData(datagram);
      return;
    case kKindAck:
      handleAck(datagram);
      return;
    default:
      return;  // KEEPALIVE: liveness only
  }
}

void Conn::handleData(std::span<const uint8_t> datagram) {
  {
    std::lock_guard lock(rmu_);
    if (readyBytes_ >= kUnreadLimit) return;  // the peer's time-outs resend it once the reader drains
  }
  const uint32_t seq = readU32(&datagram[1]);
  const auto payload = datagram.subspan(kHeaderBytes);
  if (seq == rcvNext_) {
    rcvBuf_.insert(rcvBuf_.end(), payload.begin(), payload.end());
    ++rcvNext_;
    for (auto held = rcvSeg_.find(rcvNext_); held != rcvSeg_.end(); held = rcvSeg_.find(rcvNext_)) {
      rcvBuf_.insert(rcvBuf_.end(), held->second.begin(), held->second.end());
      rcvSeg_.erase(held);
      ++rcvNext_;
    }
    reassemble();
  } else if (seqBefore(rcvNext_, seq)) {
    // Early segments are held only up to the count and the size our own segments have, so
    // what is held stays within 512 × 1100 bytes whatever a peer sends.
    if (rcvSeg_.size() < kMaxEarlySegments && payload.size() <= kMaxPayload && !rcvSeg_.contains(seq)) {
      rcvSeg_.emplace(seq, Bytes(payload.begin(), payload.end()));
    }
  }
  sendAck();
}

void Conn::handleAck(std::span<const uint8_t> datagram) {
  const uint32_t next = readU32(&datagram[1]);
  if (seqBefore(next, lastAckNext_)) return;  // stale: not even its entries count
  int64_t acknowledged = 0;
  bool progress = false;
  while (!unacked_.empty() && seqBefore(unacked_.front().seq, next)) {
    Bytes& packet = unacked_.front().packet;
    acknowledged += static_cast<int64_t>(packet.size() - kHeaderBytes);
    if (sparePackets_.size() < kMaxInFlight) sparePackets_.push_back(std::move(packet));
    unacked_.pop_front();
    progress = true;
  }
  const auto now = clock_.now();
  if (progress) {
    {
      std::lock_guard lock(mu_);
      bufBytes_ = std::max<int64_t>(0, bufBytes_ - acknowledged);
    }
    dupAcks_ = 0;
    rto_ = kInitialRto;
    flush();
  } else if (next == lastAckNext_ && !unacked_.empty()) {
    if (++dupAcks_ >= kFastResendDuplicates) {
      dupAcks_ = 0;
      resend(unacked_.front(), now);
    }
  }
  lastAckNext_ = next;
  retransmitHoles(datagram.subspan(kHeaderBytes));
}

void Conn::sendAck() {
  std::vector<uint32_t>& held = heldScratch_;
  held.clear();
  for (const auto& entry : rcvSeg_) held.push_back(entry.first);
  // Every held number comes after rcvNext_, so its distance from rcvNext_ gives serial order.
  const auto serial = [base = rcvNext_](uint32_t a, uint32_t b) { return a - base < b - base; };
  const size_t keep = std::min(held.size(), kMaxAckEntries);
  std::partial_sort(held.begin(), held.begin() + static_cast<ptrdiff_t>(keep), held.end(), serial);
  writeAck(ackScratch_, rcvNext_, std::span<const uint32_t>(held.data(), keep));
  transmit(ackScratch_);
}

void Conn::retransmitHoles(std::span<const uint8_t> tail) {
  if (tail.size() < 2 || unacked_.empty()) return;
  const size_t count = std::min<size_t>(readU16(tail.data()), (tail.size() - 2) / 4);
  if (count == 0) return;
  std::vector<uint32_t> entries(count);
  uint32_t highest = readU32(&tail[2]);
  for (size_t i = 0; i < count; ++i) {
    entries[i] = readU32(&tail[2 + 4 * i]);
    if (seqBefore(highest, entries[i])) highest = entries[i];
  }
  std::sort(entries.begin(), entries.end());
  const auto now = clock_.now();
  for (Segment& segment : unacked_) {
    if (!seqBefore(segment.seq, highest)) break;
    if (std::binary_search(entries.begin(), entries.end(), segment.seq)) continue;
    if (now - segment.sentAt >= kHoleResendAge) resend(segment, now);
  }
}

void Conn::reassemble() {
  std::deque<Bytes> complete;
  while (rcvBuf_.size() - rcvFront_ >= kFrameHeaderBytes) {
    const uint32_t length = readU32(&rcvBuf_[rcvFront_]);
    if (length > kMaxFrameLength) {
      corrupt_ = true;
      break;
    }
    // The length only says when enough bytes are there; it never sizes anything.
    if (rcvBuf_.size() - rcvFront_ - kFrameHeaderBytes < length) break;
    const auto first = rcvBuf_.begin() + static_cast<ptrdiff_t>(rcvFront_ + kFrameHeaderBytes);
    complete.emplace_back(first, first + length);
    rcvFront_ += kFrameHeaderBytes + length;
  }
  if (rcvFront_ == rcvBuf_.size()) {
    rcvBuf_.clear();
    rcvFront_ = 0;
    if (rcvBuf_.capacity() > kReleaseCapacity) Bytes().swap(rcvBuf_);
  } else if (rcvFront_ >= kReleaseCapacity && rcvFront_ * 2 >= rcvBuf_.size()) {
    rcvBuf_.erase(rcvBuf_.begin(), rcvBuf_.begin() + static_cast<ptrdiff_t>(rcvFront_));
    rcvFront_ = 0;
  }
  if (complete.empty()) return;
  std::lock_guard lock(rmu_);
  for (Bytes& message : complete) {
    readyBytes_ += static_cast<int64_t>(message.size());
    readyQ_.push_back(std::move(message));
  }
  readySig_.notify_all();
}

void Conn::checkRTO(base::SteadyTime now) {
  if (unacked_.empty()) return;
  Segment& oldest = unacked_.front();
  if (now - oldest.sentAt < rto_) return;
  resend(oldest, now);
  if (rto_ < kMaxRto) rto_ = std::min<base::Duration>(rto_ * 2, kMaxRto);
}

}  // namespace rudp
