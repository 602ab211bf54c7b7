// The cryptographic random source (OpenSSL's RAND_bytes).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/result.h"

namespace base {

Result<std::string> randomBytes(size_t count);

// A source of random bytes that callers can replace in tests (a failing source, fixed bytes).
using RandomSource = std::function<Result<std::string>(size_t count)>;

}  // namespace base
