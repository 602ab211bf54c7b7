/*
 * Turns errno values into errors. Numbers listed in the switch give a shared sentinel that callers
 * can test for, and others a fresh error built from the system's text; errnoError then puts the
 * failed operation in front. The number comes in as an argument, so callers can save errno before
 * a later call overwrites it.
 */
#include "base/syserror.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace base {

// Bound during dynamic initialisation, so another file's static initialiser cannot count on these
// being ready.
const Error& kConnectionRefused = *new Error("connection refused");
const Error& kConnectionReset = *new Error("connection reset by peer");
const Error& kBrokenPipe = *new Error("broken pipe");
const Error& kHostUnreachable = *new Error("no route to host");
const Error& kNetworkUnreachable = *new Error("network is unreachable");
const Error& kNotFound = *new Error("no such file or directory");
const Error& kPermissionDenied = *new Error("permission denied");
const Error& kAddressInUse = *new Error("address already in use");
const Error& kTooManyOpenFiles = *new Error("too many open files");
const Error& kFileTableFull = *new Error("too many open files in system");
const Error& kNoBufferSpace = *new Error("no buffer space available");
const Error& kOutOfMemory = *new Error("cannot allocate memory");
const Error& kConnectionAborted = *new Error("software caused connection abort");
const Error& kInterrupted = *new Error("interrupted system call");

// EPERM has no case and gets a fresh error: only EACCES gives kPermissionDenied.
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
    case EMFILE: return kTooManyOpenFiles;
    case ENFILE: return kFileTableFull;
    case ENOBUFS: return kNoBufferSpace;
    case ENOMEM: return kOutOfMemory;
    case ECONNABORTED: return kConnectionAborted;
    case EINTR: return kInterrupted;
    default: break;
  }
  char buffer[256];
  // The GNU strerror_r returns the text's address, which may be a static string and not `buffer`,
  // so only the returned pointer is used.
  std::string text = ::strerror_r(errnum, buffer, sizeof buffer);
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can
  // become; hence the cast.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Error(std::move(text));
}

Error errnoError(std::string_view operation, int errnum) { return Error::wrap(operation, errnoSentinel(errnum)); }

}  // namespace base
