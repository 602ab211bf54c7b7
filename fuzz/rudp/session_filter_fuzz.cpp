// Feeds a punched session's filter datagrams from any source at any time: only the peer's IP
// counts, only stream datagrams touch the state, and the port moves only by adoption.
//
// Input: records of [source selector][port u16][time step u16 in ms][length][bytes]; the selector
// picks the peer's IP, its IPv4-mapped form, or another IP.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "punch/peer_filter.h"
#include "rudp/wire.h"

using base::net::Address;
using Verdict = punch::PeerFilter::Verdict;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Address peer = Address::parse("203.0.113.9:40001").value();
  const Address peerMapped = Address::parse("[::ffff:203.0.113.9]:0").value();
  const Address other = Address::parse("203.0.113.10:0").value();
  base::SteadyTime now{};
  punch::PeerFilter filter(peer, now);
  std::span<const uint8_t> input(data, size);
  while (input.size() >= 6) {
    const uint8_t selector = input[0] % 3;
    const uint16_t port = static_cast<uint16_t>(input[1] << 8 | input[2]);
    now += std::chrono::milliseconds(input[3] << 8 | input[4]);
    const size_t length = std::min<size_t>(input[5], input.size() - 6);
    const auto datagram = input.subspan(6, length);
    input = input.subspan(6 + length);

    const Address from = (selector == 0 ? peer : selector == 1 ? peerMapped : other).withPort(port);
    const uint16_t portBefore = filter.currentPort();
    const auto gapBefore = filter.longestGap();
    const uint64_t ignoredBefore = filter.ignored();
    const auto outcome = filter.admit(from, datagram, now);
    const bool valid = rudp::isValidDatagram(datagram);
    if (selector == 2 && outcome.verdict != Verdict::Foreign) std::abort();
    if (selector != 2 && !valid && outcome.verdict != Verdict::Invalid) std::abort();
    if (outcome.verdict == Verdict::Foreign || outcome.verdict == Verdict::Invalid) {
      if (filter.currentPort() != portBefore || filter.longestGap() != gapBefore || filter.ignored() != ignoredBefore) std::abort();
    }
    if (outcome.verdict == Verdict::Adopted) {
      if (filter.currentPort() != port || filter.ignored() != 0 || outcome.logLine.empty()) std::abort();
    } else if (filter.currentPort() != portBefore) {
      std::abort();
    }
    if (filter.threshold() < punch::kRebindFloor || filter.threshold() > punch::kRebindCeiling) std::abort();
    if (!filter.peer().sameIp(peer)) std::abort();
  }
  return 0;
}
