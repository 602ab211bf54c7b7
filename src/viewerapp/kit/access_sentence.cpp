/*
 * Builds one sentence telling the user what a session may do, from a list of capability names.
 * accessSentence collects phrases in its own fixed order, whatever the order in the list,
 * folderName shortens a path to its last part, and joinAnd strings the phrases together. Fixed
 * wording goes through uitext::T.
 */
#include "viewerapp/kit/access_sentence.h"

#include <algorithm>

#include "uitext/uitext.h"

namespace viewerapp {

namespace {

bool has(const std::vector<std::string>& caps, std::string_view name) {
  return std::find(caps.begin(), caps.end(), name) != caps.end();
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string joinAnd(const std::vector<std::string>& phrases) {
  if (phrases.empty()) return {};
  std::string joined = phrases.front();
  // Stops before the last phrase, which gets " and ": "a, b and c", or "a and b" for two.
  for (size_t i = 1; i + 1 < phrases.size(); ++i) joined += ", " + phrases[i];
  if (phrases.size() > 1) joined += std::string(uitext::T(" and ")) + phrases.back();
  return joined;
}

std::string folderName(std::string_view path) {
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  // A path of separators only, such as "/", has no name left.
  if (path.empty()) return std::string(uitext::T("one folder"));
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string accessSentence(const std::vector<std::string>& caps, std::string_view folder) {
  if (caps.empty()) return {};
  std::vector<std::string> phrases;
  if (has(caps, "screen")) phrases.emplace_back(uitext::T("see the screen"));
  if (has(caps, "input")) phrases.emplace_back(uitext::T("move the mouse and type"));
  if (has(caps, "files")) {
    // "delete" only widens "files"; alone it adds no phrase.
    std::string files(has(caps, "delete") ? uitext::T("open, copy, change and delete files")
                                          : uitext::T("open and copy files"));
    if (!folder.empty()) files += std::string(uitext::T(" in ")) + folderName(folder);
    phrases.push_back(std::move(files));
  }
  if (has(caps, "clipboard")) phrases.emplace_back(uitext::T("read and replace what they copy"));
  if (has(caps, "tunnel")) phrases.emplace_back(uitext::T("reach other machines on their network"));
  // Reached when names were given but none yields a phrase; an empty list has already returned
  // empty text.
  if (phrases.empty()) return std::string(uitext::T("This session opens nothing at all."));

  std::string sentence = std::string(uitext::T("This session can ")) + joinAnd(phrases) + ".";
  if (!has(caps, "screen")) sentence += uitext::T(" It cannot see the screen.");
  return sentence;
}

}  // namespace viewerapp
