// Encoding one code point as UTF-8.
#pragma once

#include <string>

namespace base {

// Appends `c` as UTF-8; a value past U+10FFFF is appended as U+FFFD.
void appendUtf8(std::string& out, char32_t c);

}  // namespace base
