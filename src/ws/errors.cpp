/*
 * Defines the sentinel errors and the two functions that format a close or size error and wrap the
 * matching sentinel as its cause.
 */
#include "ws/errors.h"

#include "base/format.h"

namespace ws {

const base::Error kErrPeerClosed{"ws: peer closed the connection"};
const base::Error kErrReadLimit{"ws: read limit exceeded"};
const base::Error kErrCloseSent{"ws: the connection is closing"};

base::Error closeError(const CloseError& close) {
  // An empty Text leaves a trailing space, as in "ws: closed 1005 ".
  return base::Error::withCause(base::format("ws: closed %d %s", close.Code, close.Text), kErrPeerClosed);
}

base::Error limitError(int64_t got, int64_t limit) {
  return base::Error::withCause(base::format("ws: message of %d bytes exceeds the %d-byte read limit", got, limit),
                                kErrReadLimit);
}

}  // namespace ws
