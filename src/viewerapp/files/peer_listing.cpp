/*
 * Checks what a host says about its folders and turns it into text fit for a pane. The refusal
 * functions return a reason, or an empty string when nothing is wrong, so callers test for
 * emptiness. Negative sizes have two treatments: entriesRefusal rejects the whole list, while
 * shownEntries drops the entries and leftOutNote names them.
 */
#include "viewerapp/files/peer_listing.h"

#include "base/format.h"
#include "base/text.h"
#include "uitext/uitext.h"

namespace viewerapp {

std::string remotePathRefusal(std::string_view path) {
  // The limit counts bytes and is inclusive: 32768 pass, 32769 are refused.
  if (path.size() <= kMaxRemotePathBytes) return "";
  return base::format("the remote machine named a folder with a path of %d bytes — more than the %d this viewer takes",
                      path.size(), kMaxRemotePathBytes);
}

std::string entriesRefusal(const std::vector<wire::DirEntry>& entries) {
  for (const wire::DirEntry& entry : entries) {
    if (entry.Size >= 0) continue;
    return base::format("the remote machine listed \"%s\" with a size of %d bytes", shownName(entry.Name), entry.Size);
  }
  return "";
}

std::string listingRefusal(const wire::Msg& listing) {
  // The path is checked first, so when both are too long the reason speaks of the path.
  if (std::string refused = remotePathRefusal(listing.Path); !refused.empty()) return refused;
  return remotePathRefusal(listing.Parent);
}

std::vector<wire::DirEntry> shownEntries(const std::vector<wire::DirEntry>& entries) {
  std::vector<wire::DirEntry> shown;
  shown.reserve(entries.size());
  for (const wire::DirEntry& entry : entries) {
    // Must stay the exact opposite of the test in leftOutNote, or an entry could vanish
    // unmentioned; size 0 is kept.
    if (entry.Size >= 0) shown.push_back(entry);
  }
  return shown;
}

std::string leftOutNote(const std::vector<wire::DirEntry>& entries) {
  // These views point into `entries` and are used only within this call.
  std::vector<std::string_view> leftOut;
  for (const wire::DirEntry& entry : entries) {
    if (entry.Size < 0) leftOut.push_back(entry.Name);
  }
  if (leftOut.empty()) return "";
  return shownNote(base::format(uitext::T("%d item(s) are not shown — the remote machine gave them a negative size: %s"),
                                leftOut.size(), quotedNames(leftOut, uitext::T(" and %d more"))));
}

std::string quotedNames(const std::vector<std::string_view>& names, std::string_view andMore) {
  std::string quoted;
  for (size_t i = 0; i < names.size() && i < kQuotedNames; ++i) {
    if (i > 0) quoted += ", ";
    quoted += "\"" + base::shownText(names[i], kQuotedNameBytes) + "\"";
  }
  // Five names give three quoted and " and 2 more"; the test also keeps the unsigned subtraction
  // from wrapping.
  if (names.size() > kQuotedNames) quoted += base::format(andMore, names.size() - kQuotedNames);
  return quoted;
}

std::string shownName(std::string_view name) { return base::shownText(name, kMaxShownNameBytes); }

std::string shownHostWords(std::string_view words) { return base::shownText(words, kMaxHostWordsBytes); }

std::string shownNote(std::string_view note) { return base::shownText(note, kMaxPaneNoteBytes); }

}  // namespace viewerapp
