// How a JSON value becomes a field, shared by every decoder of wire (fromJson over a parsed
// document, decodeMsg over the text) so that they can never disagree. Internal to wire.
#pragma once

#include <cstdint>
#include <string>

namespace wire::rules {

// Integers written as JSON unsigned, negative or floating-point numbers: false when the value
// does not fit the field (a fraction part, out of range, a negative count).
bool toInt64(uint64_t value, int64_t& out);
bool toInt64(double value, int64_t& out);
bool toUint64(int64_t value, uint64_t& out);
bool toUint64(double value, uint64_t& out);

// A Base64Bytes field holds the text as it came; this turns it into its bytes. Standard
// base64; line breaks are skipped the way the host's decoder skips them. Text that is not base64
// leaves the field empty and says why in `error` (when given): the message is still taken.
void decodeBase64(const char* key, std::string& field, std::string* error);

}  // namespace wire::rules
