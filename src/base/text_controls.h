// Whether a text from another machine holds characters that printableText (base/text.h) would
// not show as they are: for a name, that it cannot stand as it is. Pure function; any thread.
#pragma once

#include <string_view>

namespace base {

// Whether printableText would drop a character of the text or make it a blank: a control
// character (C0, DEL, C1: escape sequences and line breaks, U+0085 among them) or a
// bidirectional mark, embedding, override or isolate. Bytes that are not UTF-8 do not count.
bool holdsControl(std::string_view text);

}  // namespace base
