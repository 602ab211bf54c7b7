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

// The characters drawn as nothing at all (Unicode's default ignorable code points): U+200B zero
// width space, U+200C/U+200D zero width (non-)joiner, U+2060 word joiner, U+FEFF zero width
// no-break space (a byte order mark), the soft hyphen U+00AD, the Hangul fillers U+115F, U+1160,
// U+3164 and U+FFA0, variation selectors, tags and the like. A name made only of them shows as
// no name.
bool isInvisible(char32_t point);

// Whether a name from another machine cannot be given to a file here as it is: it holds a
// control character or a bidirectional mark (holdsControl), or a line or paragraph separator
// (U+2028, U+2029: a line break to whatever shows or parses the name), or it is made only of
// invisible characters (it shows as an empty name, or as the same name as a file beside it).
// The empty name is not counted: it is no name at all, and its callers refuse it first.
bool unfitName(std::string_view name);

}  // namespace base
