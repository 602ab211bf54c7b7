// The access sentence: what a session may do on the host, in one plain translated sentence
// ("This session can see the screen and move the mouse and type."). The session's access line
// and the access ledger show it. Pure functions of their arguments and the current language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace viewerapp {

// The sentence for the host's capability names (compared exactly; unknown names, repeats and
// order do not matter) and the shared folder (empty when access is not limited to one).
// Empty for an empty list; "This session opens nothing at all." when no known name adds a phrase.
std::string accessSentence(const std::vector<std::string>& caps, std::string_view folder);

// "a", "a and b", "a, b and c" (no comma before " and "); empty for no phrases.
std::string joinAnd(const std::vector<std::string>& phrases);

// The last name of a host path with "/" or "\" separators, trailing separators ignored;
// "one folder" (translated) when nothing is left.
std::string folderName(std::string_view path);

}  // namespace viewerapp
