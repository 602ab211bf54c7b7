// Errors from system calls, with sentinels for the conditions callers test.
#pragma once

#include <string_view>

#include "base/error.h"

namespace base {

// "<operation>: <lower-case system text>", wrapping the sentinel for errno when there is one.
Error errnoError(std::string_view operation, int errnum);

// The sentinel (or a fresh error) for an errno value, its text as the system gives it in
// lower case: "connection refused", "connection reset by peer", "no such file or directory".
Error errnoSentinel(int errnum);

// The sentinels live to the end of the process (never destroyed): a task still running at exit
// may meet a system error after the statics are gone.
extern const Error& kConnectionRefused;
extern const Error& kConnectionReset;
extern const Error& kBrokenPipe;
extern const Error& kHostUnreachable;
extern const Error& kNetworkUnreachable;
extern const Error& kNotFound;
extern const Error& kPermissionDenied;
extern const Error& kAddressInUse;
// Out of a resource the system gives back in time (descriptors, buffers, memory), a connection
// that ended while it waited to be accepted, and a call that a signal broke off.
extern const Error& kTooManyOpenFiles;
extern const Error& kFileTableFull;
extern const Error& kNoBufferSpace;
extern const Error& kOutOfMemory;
extern const Error& kConnectionAborted;
extern const Error& kInterrupted;

}  // namespace base
