#include "viewerapp/files/peer_listing.h"

#include "base/format.h"
#include "base/text.h"

namespace viewerapp {

std::string remotePathRefusal(std::string_view path) {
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
  if (std::string refused = remotePathRefusal(listing.Path); !refused.empty()) return refused;
  if (std::string refused = remotePathRefusal(listing.Parent); !refused.empty()) return refused;
  return entriesRefusal(listing.Entries);
}

std::string shownName(std::string_view name) { return base::shownText(name, kMaxShownNameBytes); }

std::string shownHostWords(std::string_view words) { return base::shownText(words, kMaxHostWordsBytes); }

std::string shownNote(std::string_view note) { return base::shownText(note, kMaxPaneNoteBytes); }

}  // namespace viewerapp
