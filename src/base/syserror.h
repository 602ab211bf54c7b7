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

}  // namespace base
