// Standard base64 (the RFC 4648 alphabet, padded) at memory speed, for the bulk data that travels
// inside JSON messages (file reads and writes of the drive): each step turns four characters
// into three bytes through four small tables (or three bytes into four characters through one)
// with no branch per character, writing straight into the caller's string.
//
//   std::string text;
//   base::base64EncodeAppend(text, bytes);            // the text of the bytes, after what text held
//   std::string back;
//   if (auto done = base::base64DecodeTo(text, back); !done) ...   // "base64: illegal data at input byte 5"
//
// The decoder is strict: whole groups of four, "=" only as the last one or two characters, and
// nothing else (no line breaks, no blanks). No state; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// The characters of the base64 text of `bytes` bytes.
constexpr size_t base64EncodedSize(size_t bytes) { return (bytes + 2) / 3 * 4; }

// Appends the base64 text of `bytes` to `out`.
void base64EncodeAppend(std::string& out, std::string_view bytes);

// The bytes of `text` in `out` (replaced): an error naming the first character that cannot be
// decoded, and then `out` is empty.
Status base64DecodeTo(std::string_view text, std::string& out);

}  // namespace base
