// The pieces of the in-session window around the workspace: the workspace tab items, the tab bar
// of the bar form with its hint line, the stage that holds the current workspace, and the
// decorative backdrop behind the window.
//
// Thread: the window's UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/widget.h"

namespace viewerapp {

class App;
struct ui;

struct zvnTabItem {
  gx::Clickable* button = nullptr;
  std::string_view name;    // translation key
  std::string_view detail;  // translation key
  int icon = 0;
  int index = 0;
};

// Screen, Files, Tunnel, Drive, Chat (Drive before Chat); only Screen and Chat while the host
// forbids files. The Screen item's detail is "Live control", or "Watch only" while the session
// may not drive the remote machine.
std::vector<zvnTabItem> zvnTabItems(ui& view);

// The hint beside the tab buttons: the hovered item's name and detail, else the current tab's,
// translated and joined by " · "; "" when the current tab is not offered. After a click on a tab
// button the current tab's, until the pointer moves (the click may have moved the buttons).
std::string sectionHintText(ui& view, const std::vector<zvnTabItem>& items, gx::Context& ctx);

// The hint line over the full width: a plain 9 sp label of sectionHintText; with a stats text and
// no item hovered, that text, " · " and the stats on statsBtn (lit while hovered or open).
gx::Dims sectionHint(ui& view, const std::vector<zvnTabItem>& items, std::string_view stats, gx::Context& ctx);

// The bar form's tab bar: one workspace button per item (44 dp wide; Chat with its unread badge)
// and the hint.
gx::Dims zvnWorkspaceSectionBar(ui& view, int chatUnread, gx::Context& ctx);
// The stage: the content clipped to it; on the Screen tab in bar form the session controls above
// it, 8 dp apart.
gx::Dims zvnWorkspaceStage(ui& view, App& app, gx::Widget content, int64_t monitorCount, int64_t monitorIndex,
                           gx::Context& ctx);
// Two faint glows and five dots over the context's maximum area.
void zvnWorkspaceBackdrop(gx::Context& ctx);

}  // namespace viewerapp
