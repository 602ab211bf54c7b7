/*
 * Derives a pane's badge, empty-state and drag label texts from the values passed in, keeping
 * nothing between calls. The templates that mix words with a number are translated here, before
 * formatting, since the finished string could no longer be looked up whole.
 */
#include "viewerapp/workspace/files/pane_look.h"

#include "base/format.h"
#include "base/saturating.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/format_helpers.h"
#include "viewerapp/kit/session_colors.h"

namespace viewerapp {

paneBadge paneBadgeFor(bool loading, const std::vector<wire::DirEntry>& rows, const std::set<std::string>& sel) {
  if (loading) return {"SYNCING", paletteColor(Role::Accent)};
  int picked = 0;
  int64_t bytes = 0;
  for (const auto& e : rows) {
    // Selected names without a row here are not counted: with files a (100 bytes) and b and folder
    // docs as rows, selecting a, docs and z gives 2 / 3 and a size of 100 bytes.
    if (!sel.contains(e.Name)) continue;
    ++picked;
    if (!e.IsDir) bytes = base::saturatingAdd(bytes, e.Size);  // the host gives the sizes
  }
  if (picked == 0) return {base::format(uitext::T("%d ITEMS"), rows.size()), paletteColor(Role::MutedText)};
  return {base::format("%d / %d · %s", picked, rows.size(), humanSize(bytes)), surfaceHighlight()};
}

std::optional<paneEmpty> paneEmptyState(const std::string& errText, bool loading, size_t rowCount) {
  if (!errText.empty()) return paneEmpty{"Could not load this folder", errText};
  if (loading) return paneEmpty{"Loading remote files…", "The encrypted directory listing is on its way."};
  if (rowCount == 0) return paneEmpty{"This folder is empty", "Files and folders will appear here."};
  return std::nullopt;
}

std::string dragPictureText(const std::vector<std::string>& names) {
  if (names.size() == 1) return names.front();
  return base::format(uitext::T("%d files"), names.size());
}

}  // namespace viewerapp
