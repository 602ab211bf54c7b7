// The session menu of a connected tab and the workspace buttons around it: zoom and fit, full
// screen, the remote monitor, the picture chip and panel, the Windows key and Ctrl+Alt+Del, remote
// sound and restart, with a size readout that opens into a line of live statistics. One painter
// draws it in two forms: the side rail (workspace icons, a hint line, then on the Screen tab the
// menu) and the bar above the picture. The workspace icons (sectionIcon) serve the rail's icon
// row, the tab bar and the folded rail alike; only Chat carries a badge (its unread count).
//
//   viewerapp::zvnSessionControls(view, app, monitors, index, unread, /*vertical=*/true, ctx);
//   viewerapp::statsLine(1920, 1080, "H.264", 30, 1536);  // "1920×1080 · H.264 · 30 fps · 1.5 Mbit/s"
//
// The painters only draw; the frame controller acts on the clicks at the start of the next frame
// (actions_view.cpp, actions_remote.cpp).
//
// Thread: the window's UI thread (the text functions: any thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/widget.h"
#include "uiicon/uiicon.h"
#include "viewerapp/workspace/workspace_stage.h"

namespace viewerapp {

class App;
struct ui;
struct screenUI;

// w×h, then " · " and the codec, the frame rate ("30 fps") and the bit rate ("999 kbit/s", or
// from 1000 on "1.5 Mbit/s" with one decimal) where each is known; "" without a size.
std::string statsLine(int64_t width, int64_t height, std::string_view codec, int64_t fps, int64_t kbps);
// The zoom in percent: the scale × 100 + 0.5, truncated, and "%".
std::string zoomReadoutText(double scale);
// The scale the picture is drawn at: the last fit scale while fitting (1 before the first), else
// the fixed zoom.
double currentScale(const screenUI& view);
// The size readout of a frame: "" before the first picture; w×h; or with statsOpen the stats line.
std::string sizeReadoutText(bool statsOpen, int64_t width, int64_t height, bool hasPicture, std::string_view codec,
                            int64_t fps, int64_t kbps);
// The Chat badge: "" for none, the count below 10, else "9+".
std::string chatBadgeText(int unread);

gx::Dims zvnSessionControls(ui& view, App& app, int64_t monitorCount, int64_t monitorIndex, int chatUnread,
                            bool vertical, gx::Context& ctx);

// One workspace button: the outline icon in a radius 8, inset 9 dp panel as wide as the
// constraints; yellow with a navy icon while current, otherwise washed by the pointer with an
// accent icon; Chat carries the unread badge at its top right.
gx::Dims sectionIcon(ui& view, const zvnTabItem& item, int unread, gx::Context& ctx);
// The icon centred across the whole width, the badge (when not empty) at the top right over it.
gx::Dims sectionIconLayers(gx::Context& ctx, gx::Widget icon, gx::Widget badge);
// The icon row of the open rail: one equal share per item, 4 dp apart, and a last share for the
// fold chevron.
gx::Dims sectionIconRow(ui& view, int unread, gx::Context& ctx);
// The fold chevron on railFoldBtn: the given arrow, 18 dp, in a washed panel as wide as allowed.
gx::Dims railFoldChevron(ui& view, uiicon::Kind kind, gx::Context& ctx);
// The folded rail, 58 dp wide: the chevron pointing right, then one workspace button per item.
inline constexpr float kFoldedRailDp = 58;
gx::Dims foldedRail(ui& view, int unread, gx::Context& ctx);

}  // namespace viewerapp
