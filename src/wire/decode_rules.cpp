/*
 * Converts JSON numbers and base64 text to field values. The number conversions check the range
 * before they cast, and on false leave `out` untouched; decodeBase64 reports failure through an
 * empty field and a text instead.
 */
#include "wire/decode_rules.h"

#include <cmath>
#include <limits>

#include "base/format.h"
#include "base/text.h"

namespace wire::rules {
namespace {

// A whole number written with a fraction part (3.0) reads as an integer, 3.5 does not.
bool whole(double value) { return std::isfinite(value) && std::trunc(value) == value; }

}  // namespace

bool toInt64(uint64_t value, int64_t& out) {
  if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  out = static_cast<int64_t>(value);
  return true;
}

bool toInt64(double value, int64_t& out) {
  // ±2^63 as a double: the first values outside int64.
  if (!whole(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0) return false;
  // Casting a double outside the target's range is undefined, so the check must come first. -2^63
  // itself fits.
  out = static_cast<int64_t>(value);
  return true;
}

bool toUint64(int64_t value, uint64_t& out) {
  if (value < 0) return false;
  out = static_cast<uint64_t>(value);
  return true;
}

bool toUint64(double value, uint64_t& out) {
  if (!whole(value) || value < 0 || value >= 18446744073709551616.0) return false;
  out = static_cast<uint64_t>(value);
  return true;
}

void decodeBase64(const char* key, std::string& field, std::string* error) {
  // Text without line breaks skips both erase passes; "TWFu\r\nTWFu" becomes "TWFuTWFu".
  if (field.find_first_of("\r\n") != std::string::npos) {
    std::erase(field, '\r');
    std::erase(field, '\n');
  }
  auto bytes = base::base64DecodeChecked(field);
  if (bytes) {
    field = std::move(*bytes);
    return;
  }
  // Otherwise the undecoded text would pass for bytes.
  field.clear();
  if (error != nullptr) *error = base::format("wire: %q is not valid base64: %v", key, bytes.error());
}

}  // namespace wire::rules
