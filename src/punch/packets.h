// The punch wire: the reflector probe and its answer, and the packets two ends spray at each
// other (SYN, ACK, and for the many-socket punch WIN and WINACK). The remote host program speaks
// the same bytes. Every datagram is untrusted: only the first 512 bytes are looked at, a packet
// counts only at its exact length, and nothing is sized from what a datagram says.
//
//   | packet   | bytes                                                    |
//   | probe    | "QVRPUNCH?"                                              |
//   | answer   | "QVRPUNCH " + "ip:port" (IPv6 in brackets), blanks ok    |
//   | SYN, ACK | "QVRPUNCH SYN", "QVRPUNCH ACK" (12 bytes)                |
//   | WIN      | "QVRPUNCH WIN " + nonce, u64 big-endian (21 bytes)       |
//   | WINACK   | "QVRPUNCH WINACK " + the WIN's 8 nonce bytes (24 bytes)  |
//
// Also here: the intervals of every punch operation, injectable so tests run them on a virtual
// or scaled clock, and the options every operation takes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/net/address.h"
#include "base/random.h"
#include "base/result.h"

namespace punch {

inline constexpr std::string_view kProbe = "QVRPUNCH?";
inline constexpr std::string_view kAnswerPrefix = "QVRPUNCH ";
inline constexpr std::string_view kSyn = "QVRPUNCH SYN";
inline constexpr std::string_view kAck = "QVRPUNCH ACK";
inline constexpr std::string_view kWinPrefix = "QVRPUNCH WIN ";
inline constexpr std::string_view kWinAckPrefix = "QVRPUNCH WINACK ";
inline constexpr size_t kWinLength = 21;
inline constexpr size_t kWinAckLength = 24;
// Only this much of any received datagram is read; the rest is cut by the read.
inline constexpr size_t kReadBuffer = 512;

// The fixed intervals. Time-outs are the callers' arguments, not these.
inline constexpr auto kProbeResend = std::chrono::milliseconds(400);  // Reflexive: probe again after
inline constexpr auto kSynTick = std::chrono::milliseconds(100);      // Punch: SYNs every
inline constexpr auto kPunchRead = std::chrono::milliseconds(200);    // Punch: one read waits at most
inline constexpr auto kAwaitRead = std::chrono::milliseconds(300);    // AwaitPeer: one read waits at most
inline constexpr auto kBirthdaySynTick = std::chrono::milliseconds(80);   // each socket sprays every
inline constexpr auto kBirthdayRead = std::chrono::milliseconds(80);      // one worker read waits at most
inline constexpr auto kAnnounceEvery = std::chrono::milliseconds(50);     // ACK + WIN toward the chosen peer
inline constexpr auto kAnnounceWindow = std::chrono::milliseconds(700);   // then the own pair is kept
inline constexpr auto kHurryStep = std::chrono::milliseconds(5);          // after settling: wake the workers every
inline constexpr size_t kSourcesPerSocket = 512;  // SYN/ACK handshakes one birthday socket tracks

struct Intervals {
  base::Duration probeResend = kProbeResend;
  base::Duration synTick = kSynTick;
  base::Duration punchRead = kPunchRead;
  base::Duration awaitRead = kAwaitRead;
  base::Duration birthdaySynTick = kBirthdaySynTick;
  base::Duration birthdayRead = kBirthdayRead;
  base::Duration announceEvery = kAnnounceEvery;
  base::Duration announceWindow = kAnnounceWindow;
  base::Duration hurryStep = kHurryStep;
  size_t sourcesPerSocket = kSourcesPerSocket;
};

// What every punch operation takes besides its arguments; the defaults are the product's.
struct Options {
  base::Clock* clock = nullptr;                 // default: the system clock
  std::function<void(std::string_view)> quiet;  // default: dbg::Quiet
  Intervals intervals;
  base::RandomSource random;                    // the birthday nonce; default: base::randomBytes
  // Ends the operation early with a failure (kErrCanceled): the session it dials for is over.
  // Reflexive and DetectNAT*, Punch*, AwaitPeer and PunchBirthday see it between their steps
  // and while they wait in a read.
  std::stop_token stop;
};

base::Clock& clockOf(const Options& options);
void quietLine(const Options& options, std::string_view line);

enum class Packet { Other, Syn, Ack, Win, WinAck };

struct Classified {
  Packet kind = Packet::Other;
  uint64_t nonce = 0;  // Win and WinAck: the nonce they carry
};

// What a received datagram is; anything not exactly one of the four packets is Other.
Classified classify(std::span<const uint8_t> datagram);

std::string winPacket(uint64_t nonce);
std::string winAckPacket(uint64_t nonce);

// The reflector's answer: nullopt when it is not one (9 bytes or fewer, or another prefix),
// else the address it names or the parse error.
std::optional<base::Result<base::net::Address>> parseReflectorAnswer(std::span<const uint8_t> datagram);

// Same source after an IPv4-mapped form has become IPv4: IPs (and zone) and ports equal.
bool sameSource(const base::net::Address& a, const base::net::Address& b);
// Same IP after unmapping, any port.
bool sameHost(const base::net::Address& a, const base::net::Address& b);

}  // namespace punch
