#include "base/net/errors.h"

namespace base::net {

const Error kErrClosed{"use of closed network connection"};
const Error kErrTimeout{"i/o timeout"};
const Error kErrCanceled{"operation was canceled"};
const Error kErrUnexpectedEOF{"unexpected EOF"};
const Error kErrNoSuchHost{"no such host"};

const Error kErrMissingPort{"missing port in address"};
const Error kErrTooManyColons{"too many colons in address"};
const Error kErrInvalidPort{"invalid port"};
const Error kErrInvalidAddress{"invalid IP address"};

}  // namespace base::net
