/*
 * Parses JSON text under size and nesting limits and copies typed members out of the result. Each
 * typed read finds its member through presentMember, which treats null as absent and leaves the
 * key matching to findKey. Since `out` is written only after the type and range checks pass, a
 * caller can load it with a default first.
 */
#include "base/json.h"

#include <cmath>
#include <limits>

#include "base/format.h"
#include "base/text.h"

namespace base {

const Json* findKey(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  if (auto it = object.find(std::string(key)); it != object.end()) return &*it;
  // Keys are stored sorted by byte value, so if an object holds both "KIND" and "Kind", a search
  // for "kind" returns "KIND".
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (equalFoldAscii(it.key(), key)) return &*it;
  }
  return nullptr;
}

Result<Json> parseJson(std::string_view text, size_t maxBytes) {
  if (text.size() > maxBytes) return fail(format("json: document of %d bytes exceeds %d bytes", text.size(), maxBytes));
  // Deeply nested input could exhaust the stack in the recursive parser; cap the depth first.
  constexpr int kMaxDepth = 256;
  // Only brackets outside strings count, so a value such as "[[[" adds no depth; the 257th open
  // level fails.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skipping the escaped character keeps \" from ending the string early.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return fail("json: nesting too deep");
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error comes back as a discarded value, which must not reach the
  // caller.
  if (value.is_discarded()) return fail("json: invalid document");
  return value;
}

namespace {
const Json* presentMember(const Json& object, std::string_view key) {
  const Json* member = findKey(object, key);
  if (member == nullptr || member->is_null()) return nullptr;
  return member;
}
}  // namespace

bool readMember(const Json& object, std::string_view key, std::string& out) {
  const Json* member = presentMember(object, key);
  if (member == nullptr) return true;
  if (!member->is_string()) return false;
  out = member->get<std::string>();
  return true;
}

bool readMember(const Json& object, std::string_view key, bool& out) {
  const Json* member = presentMember(object, key);
  if (member == nullptr) return true;
  if (!member->is_boolean()) return false;
  out = member->get<bool>();
  return true;
}

bool readMember(const Json& object, std::string_view key, int64_t& out) {
  const Json* member = presentMember(object, key);
  if (member == nullptr) return true;
  if (member->is_number_unsigned() && member->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return false;  // would wrap to a negative number
  if (member->is_number_integer()) {
    out = member->get<int64_t>();
    return true;
  }
  if (member->is_number_float()) {
    // A whole number written as 3.0 reads as an integer, a fraction does not.
    const double value = member->get<double>();
    // The bound lies just under 2^63 (about 9.22e18), so the cast below cannot overflow.
    if (std::trunc(value) != value || std::fabs(value) > 9.0e18) return false;
    out = static_cast<int64_t>(value);
    return true;
  }
  return false;
}

bool readMember(const Json& object, std::string_view key, int& out) {
  // Starting from `out` lets an absent member pass the range check and be written back unchanged.
  int64_t wide = out;
  if (!readMember(object, key, wide)) return false;
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(wide);
  return true;
}

bool readMember(const Json& object, std::string_view key, double& out) {
  const Json* member = presentMember(object, key);
  if (member == nullptr) return true;
  if (!member->is_number()) return false;
  out = member->get<double>();
  return true;
}

// Invalid UTF-8 in a string becomes U+FFFD; the default handler would throw.
std::string dumpIndented(const OrderedJson& value) { return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace base
