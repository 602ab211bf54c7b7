/*
 * Turns a stop request into an expired read deadline on a UDP socket.
 */
#include "punch/stop_wake.h"

#include <chrono>

#include "base/format.h"
#include "base/net/errors.h"

namespace punch {

// If the stop was already requested, the callback runs inside this constructor. A later armRead
// overwrites that deadline, but its own check still reports the stop.
StopWakesRead::StopWakesRead(base::net::UdpSocket& socket, std::stop_token stop)
    : callback_(std::move(stop), Wake{&socket}) {}

void StopWakesRead::Wake::operator()() const { socket->setReadDeadline(std::chrono::steady_clock::now()); }

bool armRead(base::net::UdpSocket& socket, base::net::Deadline deadline, const std::stop_token& stop) {
  socket.setReadDeadline(deadline);
  return !stop.stop_requested();
}

base::Error stoppedError(std::string_view operation) {
  return base::errorf("%s: stopped: %w", operation, base::net::kErrCanceled);
}

}  // namespace punch
