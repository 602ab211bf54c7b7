// Whether a text from another machine holds characters that printableText (base/text.h) would
// not show as they are, and whether a name from another machine can stand as it is. Pure
// functions; any thread.
#pragma once

#include <string_view>

namespace base {

// Whether printableText would drop a character of the text or make it a blank: a control
// character (C0, DEL, C1: escape sequences and line breaks, U+0085 among them) or a
// bidirectional mark, embedding, override or isolate. Bytes that are not UTF-8 do not count.
bool holdsControl(std::string_view text);

// The zero-width characters: U+200B zero width space, U+200C zero width non-joiner, U+200D zero
// width joiner, U+2060 word joiner and U+FEFF zero width no-break space (a byte order mark).
// Each is drawn as nothing at all, so a name made only of them shows as no name.
bool isZeroWidth(char32_t point);

// Whether a name from another machine cannot be given to a file here as it is: it holds a
// control character or a bidirectional mark (holdsControl), or a line or paragraph separator
// (U+2028, U+2029: a line break to whatever shows or parses the name), or it is made only of
// zero-width characters (it shows as an empty name, or as the same name as a file beside it).
// The empty name is not counted: it is no name at all, and its callers refuse it first.
bool unfitName(std::string_view name);

}  // namespace base
