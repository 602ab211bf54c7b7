// Completion of a local folder path being typed in the local file pane's path field. Reads the
// local disk synchronously (one folder listing); runs on the window task.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace viewerapp {

inline constexpr size_t kMaxLocalSuggestions = 8;

// Up to eight folders completing the text: for a text ending in "/" or "\" the folders inside it,
// otherwise the folders beside its last element whose names start with that element, ignoring
// case; full paths in name order. Nothing for an empty text, an unreadable folder, or a single
// result that equals the text ignoring case (it is already typed).
std::vector<std::string> computeLocalSuggest(std::string_view text);

}  // namespace viewerapp
