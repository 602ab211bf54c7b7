/*
 * Decides the fate of each datagram as it is admitted: lost, held back, or put in a time-ordered
 * schedule, possibly with a second copy. due() then empties the schedule up to a given time, after
 * moving in datagrams that were held too long. All random draws advance one generator state, so
 * adding or moving a draw changes the results that follow for the same seed.
 */
#include "lossyudp/impairment.h"

#include <algorithm>

namespace lossyudp {

ImpairmentModel::ImpairmentModel(ImpairmentConfig config) : config_(std::move(config)), state_(config_.seed) {}

// splitmix64: the same numbers from a seed on every platform and standard library.
double ImpairmentModel::uniform() {
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  // The top 53 bits fill a double's precision and give [0, 1), so a chance of 0 never hits and a
  // chance of 1 always does.
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

bool ImpairmentModel::lose(base::SteadyTime now) {
  const base::Duration since = now - *firstSeen_;
  for (const auto& [from, until] : config_.outages) {
    if (since >= from && since < until) return true;
  }
  if (burstLeft_ > 0) {
    --burstLeft_;
    return true;
  }
  if (config_.burstLength > 0 && uniform() < config_.burstStart) {
    // This datagram is the first loss of the burst: a burstLength of 3 leaves 2 to come.
    burstLeft_ = config_.burstLength - 1;
    return true;
  }
  return uniform() < config_.loss;
}

base::SteadyTime ImpairmentModel::arrival(base::SteadyTime now) {
  auto at = now + config_.delay;
  if (config_.jitter > base::Duration::zero()) {
    at += base::Duration(static_cast<int64_t>(uniform() * static_cast<double>(config_.jitter.count())));
  }
  return at;
}

void ImpairmentModel::schedule(Bytes datagram, base::SteadyTime at) {
  // order_ keeps equal times in scheduling order and makes each key unique, so emplace drops
  // nothing.
  scheduled_.emplace(std::make_pair(at, order_++), std::move(datagram));
}

void ImpairmentModel::admit(Bytes datagram, base::SteadyTime now) {
  if (!firstSeen_) firstSeen_ = now;
  ++stats_.admitted;
  const bool lost = lose(now);
  // Every datagram, lost or not, counts as traffic that passes the held ones.
  const auto at = arrival(now);
  // With a reorderDepth of 3, the third later admission releases a held datagram, one tick after
  // that admission's own arrival time. The current datagram joins held_ only further down, so it
  // does not count itself.
  for (auto it = held_.begin(); it != held_.end();) {
    if (--it->overtakers > 0) {
      ++it;
      continue;
    }
    schedule(std::move(it->datagram), at + base::Duration(1));
    it = held_.erase(it);
  }
  if (lost) {
    ++stats_.lost;
    return;
  }
  if (uniform() < config_.duplicate) {
    ++stats_.duplicated;
    schedule(datagram, arrival(now));
  }
  if (config_.reorderDepth > 0 && uniform() < config_.reorder) {
    ++stats_.reordered;
    held_.push_back(Held{.datagram = std::move(datagram), .overtakers = config_.reorderDepth, .heldSince = now});
    return;
  }
  schedule(std::move(datagram), at);
}

std::vector<Bytes> ImpairmentModel::due(base::SteadyTime now) {
  // held_ is in admission order, so with times that do not go back the front is the oldest.
  // Scheduling at now puts it in this call's output.
  while (!held_.empty() && now - held_.front().heldSince >= kHoldLimit) {
    schedule(std::move(held_.front().datagram), now);
    held_.pop_front();
  }
  std::vector<Bytes> out;
  while (!scheduled_.empty() && scheduled_.begin()->first.first <= now) {
    out.push_back(std::move(scheduled_.begin()->second));
    scheduled_.erase(scheduled_.begin());
  }
  stats_.delivered += out.size();
  return out;
}

std::optional<base::SteadyTime> ImpairmentModel::nextDue() const {
  std::optional<base::SteadyTime> next;
  if (!scheduled_.empty()) next = scheduled_.begin()->first.first;
  if (!held_.empty()) {
    const auto release = held_.front().heldSince + kHoldLimit;
    if (!next || release < *next) next = release;
  }
  return next;
}

}  // namespace lossyudp
