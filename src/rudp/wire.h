// The datagrams of the reliable stream, as both ends put them on the wire (big-endian):
//
//   DATA       1 | seq u32 | 1..1100 bytes of the send stream          6..1105 bytes
//   ACK        2 | next expected u32 | N u16 | N × seq u32 held early    7 + 4N bytes, N ≤ 48
//   KEEPALIVE  3                                                        1 byte
//
// A datagram counts only when its first byte is 1 or 2 with at least 5 bytes, or 3. Sequence
// numbers count segments, start at 0, wrap at 2^32 and are ordered by serial arithmetic
// (seqBefore). The send stream is a concatenation of frames: u32 length, then that many bytes.
// Nothing here keeps state; conn.h does.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rudp {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kKindData = 1;
inline constexpr uint8_t kKindAck = 2;
inline constexpr uint8_t kKindKeepalive = 3;

inline constexpr size_t kHeaderBytes = 5;               // kind and one u32
inline constexpr size_t kMaxPayload = 1100;             // bytes of the send stream in one DATA
inline constexpr size_t kMaxDatagram = kHeaderBytes + kMaxPayload;
inline constexpr size_t kAckFixedBytes = 7;             // kind, next expected, entry count
inline constexpr size_t kMaxAckEntries = 48;
inline constexpr size_t kFrameHeaderBytes = 4;          // u32 message length

inline constexpr size_t kMaxInFlight = 256;             // entries of unacked
inline constexpr size_t kMaxEarlySegments = 512;        // entries of rcvSeg
inline constexpr size_t kSendQueueMessages = 64;        // sendCh
inline constexpr size_t kInboundQueueDatagrams = 256;   // inCh
inline constexpr size_t kSendStreamLimit = 2'097'152;   // sndStream size from which no message is taken
inline constexpr int64_t kUnreadLimit = 4'194'304;      // unread complete bytes from which DATA is refused
inline constexpr uint32_t kMaxFrameLength = 67'108'864; // 64 MiB
inline constexpr size_t kReleaseCapacity = 65'536;      // empty sndStream storage above this is freed

inline constexpr std::chrono::milliseconds kInitialRto{150};  // also after every acknowledged progress
inline constexpr std::chrono::milliseconds kMaxRto{1000};
inline constexpr std::chrono::milliseconds kHoleResendAge{75};
inline constexpr int kFastResendDuplicates = 3;

// a comes before b in serial order.
inline bool seqBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

inline uint32_t readU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void appendU32(Bytes& out, uint32_t value);

// Whether a received datagram counts at all (anything else changes nothing, liveness included).
bool isValidDatagram(std::span<const uint8_t> datagram);

Bytes makeData(uint32_t seq, std::span<const uint8_t> payload);
// makeData into `out` (emptied first, its storage kept).
void writeData(Bytes& out, uint32_t seq, std::span<const uint8_t> payload);
// At most kMaxAckEntries of `held` are written; the caller passes them sorted.
Bytes makeAck(uint32_t nextExpected, std::span<const uint32_t> held);
// makeAck into `out` (emptied first, its storage kept).
void writeAck(Bytes& out, uint32_t nextExpected, std::span<const uint32_t> held);
Bytes makeKeepalive();

}  // namespace rudp
