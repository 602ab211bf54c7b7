// Exact text formatting in the printf style the product's texts are written in.
//
// Verbs: %v (natural form), %s, %d, %x/%X (integers or bytes), %q (quoted text or character,
// escaped the way Go's strconv.Quote does), %c, %t, %f/%e/%g with precision, %w (an Error that
// errorf keeps as the cause), %% — with the flags "-+# 0", a width and a precision.
// Durations print as "30s", "2m0s", "2.4s", "500ms". A peer's or user's text is only ever an
// argument, never the format.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace base {

class FormatArg {
 public:
  enum class Kind { Int, Uint, Float, Bool, Rune, String, Bytes, Error, Duration };

  FormatArg(bool v) : kind_(Kind::Bool), i_(v ? 1 : 0) {}
  FormatArg(char v) : kind_(Kind::Rune), i_(static_cast<unsigned char>(v)) {}
  FormatArg(char32_t v) : kind_(Kind::Rune), i_(static_cast<int64_t>(v)) {}
  template <std::signed_integral T>
  FormatArg(T v) : kind_(Kind::Int), i_(static_cast<int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char32_t>)
  FormatArg(T v) : kind_(Kind::Uint), u_(static_cast<uint64_t>(v)) {}
  template <std::floating_point T>
  FormatArg(T v) : kind_(Kind::Float), f_(static_cast<double>(v)) {}
  FormatArg(const char* v) : kind_(Kind::String), s_(v ? std::string_view(v) : std::string_view()) {}
  FormatArg(std::string_view v) : kind_(Kind::String), s_(v) {}
  FormatArg(const std::string& v) : kind_(Kind::String), s_(v) {}
  FormatArg(std::span<const uint8_t> v)
      : kind_(Kind::Bytes), s_(reinterpret_cast<const char*>(v.data()), v.size()) {}
  FormatArg(const std::vector<uint8_t>& v)
      : kind_(Kind::Bytes), s_(reinterpret_cast<const char*>(v.data()), v.size()) {}
  FormatArg(const Error& v) : kind_(Kind::Error), error_(&v) {}
  template <class Rep, class Period>
  FormatArg(std::chrono::duration<Rep, Period> v)
      : kind_(Kind::Duration), i_(std::chrono::duration_cast<std::chrono::nanoseconds>(v).count()) {}

  Kind kind() const { return kind_; }
  int64_t asInt() const { return i_; }
  uint64_t asUint() const { return u_; }
  double asFloat() const { return f_; }
  std::string_view asText() const { return s_; }
  const Error& asError() const { return *error_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  std::string_view s_;
  const Error* error_ = nullptr;
};

// Formats; when `wrapped` is given it receives the argument of the first %w (or nullptr).
std::string vformat(std::string_view format, std::span<const FormatArg> args, const Error** wrapped = nullptr);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(false)};
  return vformat(fmt, std::span<const FormatArg>(list, sizeof...(Args)));
}

// An Error whose text is the formatted text; the %w argument, if any, stays its cause.
template <class... Args>
Error errorf(std::string_view fmt, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(false)};
  const Error* wrapped = nullptr;
  std::string text = vformat(fmt, std::span<const FormatArg>(list, sizeof...(Args)), &wrapped);
  if (wrapped != nullptr) return Error::withCause(std::move(text), *wrapped);
  return Error(std::move(text));
}

// Go's strconv.Quote: double quotes, escapes, \x for bytes that are not UTF-8.
std::string quote(std::string_view text);
// Go's strconv.QuoteRune: 'x'.
std::string quoteRune(char32_t rune);
// Go's time.Duration text: "0s", "1.5µs", "500ms", "2.4s", "2m0s", "1h0m0s".
std::string formatDuration(std::chrono::nanoseconds d);
// Go's %v of a float64: the shortest text that reads back, in %e form for very large or small.
std::string formatFloat(double value);

}  // namespace base
