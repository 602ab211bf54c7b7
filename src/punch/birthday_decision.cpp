/*
 * Holds the one pair a punch settles on, with a nonce as its rank. propose() sets a provisional
 * pair; adopt(), confirm() or stop() makes the outcome final, and later calls leave it unchanged.
 * Fields change under mu, and the latches are set after it is released, so a woken task can lock
 * it at once.
 */
#include "punch/birthday_decision.h"

#include <chrono>

namespace punch {

// The first byte ends up highest: bytes 00 00 00 00 00 00 01 02 give 258.
uint64_t bdayTiebreak(const Options& options) {
  auto bytes = options.random ? options.random(8) : base::randomBytes(8);
  if (!bytes || bytes->size() != 8) {
    const auto sinceEpoch = clockOf(options).wallNow().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count());
  }
  uint64_t nonce = 0;
  for (unsigned char byte : *bytes) nonce = nonce << 8 | byte;
  return nonce;
}

bool bdayDecision::propose(size_t socket, const base::net::Address& source) {
  {
    std::lock_guard lock(mu);
    if (final || have) return false;
    sock = socket;
    peer = source;
    rank = nonce;
    have = true;
    mine = true;
  }
  stopRace();
  return true;
}

bool bdayDecision::adopt(size_t socket, const base::net::Address& source, uint64_t r) {
  {
    std::lock_guard lock(mu);
    if (final) return false;
    // An own proposal yields only to a strictly higher nonce: with rank 5, a WIN of 7 is adopted,
    // while 5 or 3 is refused.
    if (have && !(mine && rank < r)) return false;
    reason = have ? "peer-outranked-ours" : "peer";
    sock = socket;
    peer = source;
    rank = r;
    have = true;
    mine = false;
    final = true;
  }
  stopRace();
  release();
  return true;
}

void bdayDecision::confirm(uint64_t n) {
  {
    std::lock_guard lock(mu);
    // A WINACK that echoes another nonce does not confirm our pair.
    if (final || !have || !mine || n != nonce) return;
    final = true;
    reason = "self";
  }
  release();
}

void bdayDecision::stop() {
  {
    std::lock_guard lock(mu);
    if (!final) {
      final = true;
      reason = have ? "unacknowledged" : "none";
    }
  }
  release();
}

std::optional<bdayDecision::Pair> bdayDecision::announcing() const {
  std::lock_guard lock(mu);
  if (!have || !mine || final) return std::nullopt;
  return Pair{sock, peer};
}

bdayDecision::Outcome bdayDecision::result() const {
  std::lock_guard lock(mu);
  return {sock, peer, reason, have};
}

std::string_view bdayDecision::state() const {
  std::lock_guard lock(mu);
  if (!final) return have ? "proposed" : "searching";
  if (!have) return "failed";
  if (!mine) return "adopted";
  return reason == "self" ? "confirmed" : "kept";
}

}  // namespace punch
