// The texts and colours of a file pane that depend on its state: the header's count badge, the
// empty state the list area shows instead of rows, and the label of the picture that follows the
// pointer while rows are dragged. The pane (file_pane.cpp) draws them; texts are English and the
// label widgets look each up whole when they draw it.
//
// Pure apart from the palette's current colours; the window task.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gx/geom.h"
#include "wire/msg.h"

namespace viewerapp {

// The badge: "SYNCING" while loading; "%d ITEMS" with no visible row selected; else
// "selected / visible · size of the selected files".
struct paneBadge {
  std::string text;
  gx::Color color{};
  bool operator==(const paneBadge&) const = default;
};
paneBadge paneBadgeFor(bool loading, const std::vector<wire::DirEntry>& rows, const std::set<std::string>& sel);

// What the list area shows in place of rows: a listing error first, then loading, then an empty
// folder; nothing (rows are drawn) otherwise.
struct paneEmpty {
  std::string title;
  std::string body;
  bool operator==(const paneEmpty&) const = default;
};
std::optional<paneEmpty> paneEmptyState(const std::string& errText, bool loading, size_t rowCount);

// The drag picture's label: the one name, or "%d files" for several.
std::string dragPictureText(const std::vector<std::string>& names);

}  // namespace viewerapp
