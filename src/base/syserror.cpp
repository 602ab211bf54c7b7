#include "base/syserror.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace base {

const Error& kConnectionRefused = *new Error("connection refused");
const Error& kConnectionReset = *new Error("connection reset by peer");
const Error& kBrokenPipe = *new Error("broken pipe");
const Error& kHostUnreachable = *new Error("no route to host");
const Error& kNetworkUnreachable = *new Error("network is unreachable");
const Error& kNotFound = *new Error("no such file or directory");
const Error& kPermissionDenied = *new Error("permission denied");
const Error& kAddressInUse = *new Error("address already in use");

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
