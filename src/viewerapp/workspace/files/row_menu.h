// The row menu: the small card a secondary press opens over a file pane with selected rows. It
// counts the selected rows the pane shows and offers Open and Rename for a single one, Upload or
// Download by the pane, Delete and Copy path. Its clickables live in `ui` (rmOpen ... rmCopy);
// the frame controller carries out their clicks (file_actions.cpp), mostly by pressing the pane's
// own buttons, so the menu, the toolbar and the keys share one road. The pane opens it, places it
// with placeRowMenu (pane_geometry.h) and draws it over itself (file_pane.cpp).
//
// Thread: the window task of the tab.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gx/clickable.h"
#include "gx/context.h"
#include "viewerapp/kit/session_kit.h"
#include "wire/msg.h"

namespace viewerapp {

struct ui;

inline constexpr float kRowMenuItemMinWidthDp = 132;
inline constexpr float kRowMenuItemGapDp = 2;

// One item of the menu as drawn.
struct rowMenuItem {
  std::string_view label;
  gx::Clickable* click = nullptr;
  zvnButtonStyle style = kButtonStylePlain;
};

// The items shown, top to bottom, for `selected` selected shown rows of the remote or local pane.
std::vector<rowMenuItem> rowMenuItems(ui& view, bool remote, int selected);

// The card: "%d selected" over the items.
gx::Dims rowMenuCard(ui& view, bool remote, const std::vector<wire::DirEntry>& shown, const std::set<std::string>& sel,
                     gx::Context& ctx);

// The card laid out inside a pane of the context's minimum size and drawn at the place
// placeRowMenu gives for `askedAt`, over what the pane drew. Presses on the card stay on it.
void placeRowMenuCard(ui& view, bool remote, gx::PointF askedAt, const std::vector<wire::DirEntry>& shown,
                      const std::set<std::string>& sel, gx::Context& ctx);

}  // namespace viewerapp
