// How a stop reaches a punch operation that waits in a socket read. While a StopWakesRead
// lives, a stop moves the socket's read deadline into the past, so a waiting read ends at once.
// An operation that sets a fresh deadline before each read does it through armRead, which sets
// the deadline first and looks at the stop after: a stop that comes between the two is seen
// there, one that comes later finds the read and ends it.
//
//   const StopWakesRead wake(socket, options.stop);   // declared after anything that clears
//   while (...) {                                      // the deadline on the way out
//     if (!armRead(socket, deadline, options.stop)) return stopped("reflexive");
//     auto got = socket.recvFrom(buffer);
//   }
//
// Threads: the stop's callback runs on the task that asks for the stop; moving a deadline from
// another task is what the socket allows. The waker must not outlive the socket.
#pragma once

#include <stop_token>
#include <string_view>

#include "base/error.h"
#include "base/net/deadline.h"
#include "base/net/udp.h"

namespace punch {

class StopWakesRead {
 public:
  StopWakesRead(base::net::UdpSocket& socket, std::stop_token stop);

 private:
  struct Wake {
    base::net::UdpSocket* socket;
    void operator()() const;
  };
  std::stop_callback<Wake> callback_;
};

// Sets the read deadline, then says whether the operation may read (no stop asked for).
bool armRead(base::net::UdpSocket& socket, base::net::Deadline deadline, const std::stop_token& stop);

// The error of an operation ended by its stop: "<operation>: stopped", which is
// base::net::kErrCanceled.
base::Error stoppedError(std::string_view operation);

}  // namespace punch
