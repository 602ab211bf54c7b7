// The pieces of the in-session window around the workspace: the workspace tab items, the tab bar
// of the bar form with its hint line, the stage that holds the current workspace, the decorative
// backdrop behind the window, and the stand-ins for the parts other work builds (the session
// controls, the folded rail and the workspaces other than the screen).
//
// Thread: the window's UI thread.
#pragma once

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
// translated and joined by " · "; "" when the current tab is not offered.
std::string sectionHintText(ui& view, const std::vector<zvnTabItem>& items, gx::Context& ctx);

gx::Dims zvnWorkspaceSectionBar(ui& view, int chatUnread, gx::Context& ctx);
gx::Dims zvnWorkspaceStage(ui& view, gx::Widget content, int64_t monitorCount, int64_t monitorIndex,
                           gx::Context& ctx);
// Two faint glows and five dots over the context's maximum area.
void zvnWorkspaceBackdrop(gx::Context& ctx);

// Stand-ins, each naming what will stand there.
enum class controlsForm { bar, rail };
gx::Dims sessionControlsPlaceholder(ui& view, controlsForm form, gx::Context& ctx);
gx::Dims foldedRail(ui& view, gx::Context& ctx);
gx::Dims workspacePlaceholder(ui& view, int tab, gx::Context& ctx);

}  // namespace viewerapp
