// How the file panes compare and find names: the natural, case-insensitive order of names
// (file2 before file10) and the case-folded substring test of the pane filter. Names are read
// as UTF-8 (unicode_text.h); bytes that are not UTF-8 still compare, each as a value of its own.
// Pure functions; any thread.
#pragma once

#include <string_view>

namespace viewerapp {

// -1, 0 or 1: a before, with or after b. Characters compare by their simple lower case; a run
// of decimal digits (ASCII, and from U+0100 on any script's) compares as one number: fewer
// significant digits first, then digit by digit, then fewer leading ASCII zeros first (a1 <
// a01 < a2), then, for runs of the same value in different scripts, by code point. Against any
// other character a digit run stands where the ASCII digits stand (after "/", before ":" and
// the letters), whatever its script, so the order is a total one. 0 only for names whose
// lower-cased characters are the same (File1 and file1).
int naturalFoldCompare(std::string_view a, std::string_view b);

// Whether `sub` occurs in `s` ignoring case: some window of s, of sub's length in bytes, at
// any byte offset, equals sub under simple case folding. An empty sub occurs everywhere; one
// longer than s (in bytes) nowhere.
bool containsFold(std::string_view s, std::string_view sub);

}  // namespace viewerapp
