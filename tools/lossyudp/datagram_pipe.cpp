/*
 * Puts each datagram into the model of the direction it leaves by and takes it out of that same
 * model at the far end, with all times supplied by the caller.
 */
#include "lossyudp/datagram_pipe.h"

namespace lossyudp {

DatagramPipe::DatagramPipe(ImpairmentConfig aToB, ImpairmentConfig bToA, WireRecorder* recorder)
    : models_{ImpairmentModel(std::move(aToB)), ImpairmentModel(std::move(bToA))}, recorder_(recorder) {}

void DatagramPipe::send(Side from, std::span<const uint8_t> datagram, base::SteadyTime now) {
  const int path = static_cast<int>(from);
  // Recorded before the model decides, so lost datagrams are on record too. The mutex does not
  // cover this call.
  if (recorder_ != nullptr) recorder_->record(path, datagram, now);
  std::lock_guard lock(mutex_);
  models_[path].admit(Bytes(datagram.begin(), datagram.end()), now);
}

std::vector<Bytes> DatagramPipe::receive(Side to, base::SteadyTime now) {
  // What arrives at A left from B, so it is in model 1.
  const int path = to == Side::A ? 1 : 0;
  std::lock_guard lock(mutex_);
  return models_[path].due(now);
}

std::optional<base::SteadyTime> DatagramPipe::nextDue() const {
  std::lock_guard lock(mutex_);
  auto a = models_[0].nextDue();
  auto b = models_[1].nextDue();
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

ImpairmentStats DatagramPipe::stats(Side from) const {
  std::lock_guard lock(mutex_);
  return models_[static_cast<int>(from)].stats();
}

}  // namespace lossyudp
