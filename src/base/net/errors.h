// Sentinel errors of the socket layer, in the words callers already know from logs.
//
// Operations wrap them with what failed and where ("read tcp 127.0.0.1:5000->127.0.0.1:9150:
// i/o timeout"); callers test them with is(), never by comparing texts.
#pragma once

#include "base/error.h"

namespace base::net {

// An operation on (or waiting in) a socket that was closed, by us or another task.
extern const Error kErrClosed;       // "use of closed network connection"
// A read or write deadline passed (or a dial's time limit).
extern const Error kErrTimeout;      // "i/o timeout"
// A dial or look-up whose stop token fired.
extern const Error kErrCanceled;     // "operation was canceled"
// readFull met the end of the stream after part of the buffer.
extern const Error kErrUnexpectedEOF;  // "unexpected EOF"
// A name look-up found nothing.
extern const Error kErrNoSuchHost;   // "no such host"

// Address texts that do not parse.
extern const Error kErrMissingPort;     // "missing port in address"
extern const Error kErrTooManyColons;   // "too many colons in address"
extern const Error kErrInvalidPort;     // "invalid port"
extern const Error kErrInvalidAddress;  // "invalid IP address"

}  // namespace base::net
