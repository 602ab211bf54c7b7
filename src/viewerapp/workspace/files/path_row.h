// The path row at the top of a file pane: the pane's folder as breadcrumbs (one button per
// level, so any ancestor is one click away, with chevrons when they are wider than the pane), or
// the path editor with "Go" while editing or at the drive list. The pencil, or a click on the
// last crumb, switches to the editor. The pane handles "Go" and fills the editor when its folder
// changes; the completions under the editor are the pane's too.
//
//   zvnPathRow(view, remote, path, f.pathEd, f.goBtn, f.crumbs, in.goToFolder, ctx);
//
// Thread: the window task of the tab; the crumb bar is the pane's own state in `ui`.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/theme.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/window/ui_records.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerapp {

struct ui;

// A chevron moves the crumbs by one crumb and its separator.
inline constexpr int kCrumbScrollItems = 2;

// The separator the pane's crumbs are split on and drawn with: "/" for this computer, the remote
// path's own for the remote pane.
std::string crumbSeparatorFor(bool remote, std::string_view path);

// Handles the row's clicks (pencil, crumbs, chevrons; not "Go") and lays it out. `navigate`
// browses the pane to a crumb's path.
gx::Dims zvnPathRow(ui& view, bool remote, const std::string& path, zvnInput& editor, gx::Clickable& goBtn,
                    crumbBar& bar, const std::function<void(const std::string&)>& navigate, gx::Context& ctx);

// The label between two crumbs.
gx::Dims crumbSeparator(const gx::TextTheme& theme, std::string_view separator, gx::Context& ctx);

}  // namespace viewerapp
