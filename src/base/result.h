// Result<T>: a value or an Error, through tl::expected (clang 14 cannot use std::expected).
//
//   base::Result<int> parsePort(std::string_view);
//   ZVN_TRY(auto port, parsePort(text));   // returns the error to our caller on failure
//   ZVN_TRY_VOID(socket.writeAll(bytes));
#pragma once

#include <tl/expected.hpp>

#include "base/error.h"

namespace base {

template <class T>
using Result = tl::expected<T, Error>;

using Status = Result<void>;

inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }
inline tl::unexpected<Error> fail(std::string text) { return tl::unexpected<Error>(Error(std::move(text))); }

inline Status ok() { return {}; }

}  // namespace base

#define ZVN_CONCAT_INNER(a, b) a##b
#define ZVN_CONCAT(a, b) ZVN_CONCAT_INNER(a, b)

// ZVN_TRY(declaration, expression): evaluates a Result; on error returns it from the enclosing
// function, otherwise binds the value to the declaration.
#define ZVN_TRY(decl, expr)                                              \
  auto ZVN_CONCAT(zvn_try_, __LINE__) = (expr);                          \
  if (!ZVN_CONCAT(zvn_try_, __LINE__))                                   \
    return ::base::fail(std::move(ZVN_CONCAT(zvn_try_, __LINE__).error())); \
  decl = std::move(*ZVN_CONCAT(zvn_try_, __LINE__))

// ZVN_TRY_VOID(expression): evaluates a Status (or any Result) and returns its error.
#define ZVN_TRY_VOID(expr)                                                       \
  do {                                                                           \
    auto zvn_try_status = (expr);                                                \
    if (!zvn_try_status) return ::base::fail(std::move(zvn_try_status.error())); \
  } while (0)
