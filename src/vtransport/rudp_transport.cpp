#include "vtransport/rudp_transport.h"

namespace vtransport {

base::Status RUDP::SetReadDeadline(base::net::Deadline deadline) {
  if (!deadline) return conn_->SetReadDeadline(std::nullopt);
  // Deadlines come as real steady-clock instants; the stream waits on its own clock, so the
  // time left is carried over (the same instant on the system clock).
  base::Clock& clock = conn_->clock();
  const auto left = *deadline - std::chrono::steady_clock::now();
  return conn_->SetReadDeadline(clock.now() + left);
}

void RUDP::Flush(base::Duration limit) {
  base::Clock& clock = conn_->clock();
  const auto until = clock.now() + limit;
  while (!conn_->Closed() && conn_->Buffered() > 0 && clock.now() < until) {
    clock.sleepFor(std::min<base::Duration>(kRudpFlushStep, until - clock.now()));
  }
}

}  // namespace vtransport
