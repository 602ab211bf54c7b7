// The paste plan, the batch name and the notes of a move (move_plan.h).
#include "viewerapp/files/move_plan.h"

#include "base/format.h"
#include "uitext/uitext.h"

namespace viewerapp {

// The order of the checks decides which note a refused paste gets: a paste on the cut's own side
// is refused before an empty folder is looked at. Both refusals set handled without a plan, so
// they don't pass for a plain copy. Three items cut locally and pasted into remote /tmp give
// {true, "/tmp", 3}.
pastePlan planPaste(const std::optional<cutMarker>& cut, bool destRemote, const std::string& destDir) {
  if (!cut) return {};
  if (cut->remote == destRemote) return {.handled = true, .note = std::string(kMoveSamePane)};
  if (destDir.empty()) return {.handled = true, .note = std::string(kMoveIntoDriveList)};
  return {.plan = pendMove{destRemote, destDir, static_cast<int>(cut->items.size())}, .handled = true};
}

// An empty list would read "Move · 0 items", but setCut ignores empty cuts.
std::string moveBatchName(const std::vector<wire::DirEntry>& items) {
  if (items.size() == 1) return "Move · " + items.front().Name;
  return base::format("Move · %d items", items.size());
}

// Name and reason go in untranslated; the reason may already carry a system error's text.
std::string moveStoppedNote(std::string_view name, std::string_view reason) {
  return std::string(uitext::T("Move stopped at ")) + std::string(name) + " (" + std::string(reason) + ")" +
         std::string(uitext::T(
             ". Verified items stayed moved; everything else stays at the SOURCE — any partial copies at the "
             "destination are incomplete."));
}

// The second fixed piece opens the parenthesis around the reason and the third closes it, so edit
// them together. The wording can say "remote machine" because only the remote delete checks lead
// here.
std::string moveKeptNote(std::string_view name, std::string_view reason) {
  return std::string(uitext::T("Copied ")) + std::string(name) +
         std::string(uitext::T(" — the copy here is complete and verified, but the ORIGINAL IS STILL on the remote "
                               "machine (")) +
         std::string(reason) +
         std::string(uitext::T("), so this item was COPIED, not moved. The machine's own reason is in the session "
                               "log. Items moved before it stayed moved; everything after it stays at the SOURCE — "
                               "any partial copies at the destination are incomplete."));
}

}  // namespace viewerapp
