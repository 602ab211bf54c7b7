// An "fs-listing" from the host, as arbitrary text through the control message decoder, applied
// to the remote pane in the states a pane can be in (waiting for this listing, for another one,
// idle on the folder listed, idle elsewhere), and the selection of all its rows counted as the
// pane's badge does. Properties: never crash (nor overflow a sum of the host's sizes); a listing
// is applied exactly when the acceptance rule says so; one the pane cannot take (a path over the
// bound) leaves the folder as it was, without entries, and says why; an applied one shows the
// host's folder, its entries but those with a negative size (which the pane's note then names,
// within the note's bound; with none left out the note stays) and its error (fit to show), with
// a parent that is the host's or, for a failed listing without one, a proper prefix of the path;
// a rejected one changes nothing at all.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <set>
#include <string>

#include "viewerapp/files/files.h"
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/workspace/files/pane_look.h"
#include "wire/codec.h"

using namespace viewerapp;

namespace {

bool same(const remotePane& a, const remotePane& b) {
  return a.path == b.path && a.parent == b.parent && a.err == b.err && a.entries == b.entries &&
         a.pending == b.pending && a.remoteSeq == b.remoteSeq && a.listVer == b.listVer && a.note == b.note && a.sug == b.sug &&
         a.remoteSugSeq == b.remoteSugSeq;
}

void check(const remotePane& before, const wire::Msg& listing) {
  remotePane pane = before;
  const bool applied = applyRemoteListing(pane, listing, dirListing(shownEntries(listing.Entries)));  // as the files object does
  const bool expected = listing.ID != 0 ? listing.ID == before.remoteSeq : before.pending || listing.Path == before.path;
  if (applied != expected) std::abort();
  if (!applied) {
    if (!same(pane, before)) std::abort();
    return;
  }
  if (pane.pending || pane.listVer != before.listVer + 1 || pane.remoteSeq != before.remoteSeq) std::abort();
  if (const std::string refused = listingRefusal(listing); !refused.empty()) {
    if (pane.path != before.path || pane.parent != before.parent || !pane.entries.empty() || pane.err != refused ||
        pane.note != before.note)
      std::abort();
    return;
  }
  const std::vector<wire::DirEntry> shown = shownEntries(listing.Entries);
  if (pane.path != listing.Path || pane.entries != shown || pane.err != shownHostWords(listing.Error)) std::abort();
  for (const wire::DirEntry& entry : pane.entries) {
    if (entry.Size < 0) std::abort();
  }
  const bool leftOut = shown.size() != listing.Entries.size();
  if (!leftOut && pane.note != before.note) std::abort();
  if (leftOut && (pane.note.empty() || pane.note != leftOutNote(listing.Entries) || pane.note.size() > kMaxPaneNoteBytes))
    std::abort();
  if (pane.err.size() > kMaxHostWordsBytes) std::abort();
  std::set<std::string> all;
  for (const wire::DirEntry& entry : pane.entries) all.insert(entry.Name);
  (void)paneBadgeFor(false, pane.entries, all);  // sums the host's sizes
  const bool computed = !listing.Error.empty() && listing.Parent.empty() && !listing.Path.empty();
  if (!computed && pane.parent != listing.Parent) std::abort();
  if (computed && !pane.parent.empty() && (pane.parent.size() >= pane.path.size() || !pane.path.starts_with(pane.parent)))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto listing = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!listing) return 0;

  remotePane waiting;  // a request is out: this listing's number, or the one after it
  waiting.path = "C:\\Users";
  waiting.parent = "C:\\";
  waiting.entries = {wire::DirEntry{.Name = "ana", .IsDir = true}};
  waiting.pending = true;
  waiting.remoteSeq = listing->ID;
  waiting.listVer = 7;
  waiting.note = "a note";
  check(waiting, *listing);
  waiting.remoteSeq = listing->ID == INT64_MAX ? 1 : listing->ID + 1;
  check(waiting, *listing);

  remotePane idle = waiting;  // nothing asked for, on the listed folder or on another one
  idle.pending = false;
  idle.path = listing->Path;
  check(idle, *listing);
  idle.path = listing->Path + "-other";
  check(idle, *listing);
  return 0;
}
