#include "base/syserror.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace base {

const Error kConnectionRefused{"connection refused"};
const Error kConnectionReset{"connection reset by peer"};
const Error kBrokenPipe{"broken pipe"};
const Error kHostUnreachable{"no route to host"};
const Error kNetworkUnreachable{"network is unreachable"};
const Error kNotFound{"no such file or directory"};
const Error kPermissionDenied{"permission denied"};
const Error kAddressInUse{"address already in use"};

Error errnoSentinel(int errnum) {
  switch (errnum) {
    case ECONNREFUSED: return kConnectionRefused;
    case ECONNRESET: return kConnectionReset;
    case EPIPE: return kBrokenPipe;
    case EHOSTUNREACH: return kHostUnreachable;
    case ENETUNREACH: return kNetworkUnreachable;
    case ENOENT: return kNotFound;
    case EACCES: return kPermissionDenied;
    case EADDRINUSE: return kAddressInUse;
    default: break;
  }
  char buffer[256];
  std::string text = ::strerror_r(errnum, buffer, sizeof buffer);
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Error(std::move(text));
}

Error errnoError(std::string_view operation, int errnum) { return Error::wrap(operation, errnoSentinel(errnum)); }

}  // namespace base
