// JSON helpers over nlohmann::json.
//
// Records from peers and files are read leniently the way the product's peers write them: a key
// matches in any letter case when no exact match exists ("Kind" for "kind"); a member whose value
// has the wrong type is reported so the caller can skip it (or drop the whole message).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The member named `key` (exact match first, then ASCII case-insensitive), or nullptr.
const Json* findKey(const Json& object, std::string_view key);

// Parses text; errors are values ("json: ..."), never exceptions. Depth is limited by nesting
// checks in the parser; maxBytes caps the input size.
Result<Json> parseJson(std::string_view text, size_t maxBytes = 16 << 20);

// Typed reads of an optional member. Absent (or null): returns true and leaves `out` alone.
// Present with the wrong type: returns false and leaves `out` alone.
bool readMember(const Json& object, std::string_view key, std::string& out);
bool readMember(const Json& object, std::string_view key, bool& out);
bool readMember(const Json& object, std::string_view key, int64_t& out);
bool readMember(const Json& object, std::string_view key, int& out);
bool readMember(const Json& object, std::string_view key, double& out);

// Text of a JSON document written with a two-space indent and no final new line.
std::string dumpIndented(const OrderedJson& value);

}  // namespace base
