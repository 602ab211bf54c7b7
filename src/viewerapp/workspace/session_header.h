// The session header across the top of a session tab: a status dot, the status block naming the
// remote machine and how the session stands (it opens the session log, and explains a version
// mismatch), and, while the session is live, the host key chip, the control pill and the access
// chip (header_chips.h), the start-time chip and the dock toggle, then the Disconnect button while
// linked. Also the error card of the connect form, the log's second door.
//
// Each text of the status block is one line, cut with "…" to the width the block has. The chips
// and the Disconnect button keep their own width and the title block takes the rest; in a window
// too narrow to leave the title block its least width, the chips that do not fit beside it move to
// lines under it, so every control stays inside the window.
//
// Thread: the window's UI thread.
#pragma once

#include <string>
#include <string_view>

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/theme.h"
#include "viewerapp/window/ui_records.h"

namespace viewerapp {

class App;
struct frameSnap;
struct ui;

// This viewer's own version, compared with the host's.
inline constexpr std::string_view kViewerVersion = "3.0.35";
// The control pill's words: this viewer drives the remote machine, or only watches it.
inline constexpr std::string_view kControlOnText = "CONTROL ON";
inline constexpr std::string_view kViewOnlyText = "VIEW ONLY";

// The status block's texts and colour for one frame.
struct statusTexts {
  std::string title;
  std::string subtitle;
  gx::Color color;
  bool update = false;  // the host runs another version: the block carries the update notice
};

// title: the nickname, else the remote name, else "Remote session". Not linked: the state text
// in the muted colour, or the error text when there is one. Linked: platform, version, "encrypted"
// and the path label joined by " · " in the path's colour, plus " · UPDATE" in the warning colour
// when the host's version is known and is not this viewer's.
statusTexts statusFor(const frameSnap& fs, std::string_view nick, std::string_view transportLabel,
                      gx::Color transportColor);

gx::Dims zvnSessionHeader(ui& view, App& app, const frameSnap& fs, bool live, gx::Context& ctx);
// The title and subtitle on `click`: the log button, or the update notice's button.
gx::Dims zvnStatusBlock(ui& view, std::string_view title, std::string_view subtitle, gx::Color color,
                        gx::Clickable& click, gx::Context& ctx);
gx::Dims zvnErrorCard(ui& view, std::string_view text, gx::Context& ctx);
// The dock chip: the current workspace's dock mode and its icon, on `zvnDockBtn`.
gx::Dims zvnDockToggle(ui& view, gx::Context& ctx);

// The start-time chip's text: the session clock ("from 09:05"), or "00:00" when unknown.
std::string startChipText(std::string_view sessionElapsed);

// The information card the version notice opens: both versions, why a mismatch matters, and the
// offer to update the host.
sideInfo versionNotice(std::string_view remoteVersion);

}  // namespace viewerapp
