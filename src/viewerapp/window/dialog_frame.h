// The dialog frame of a session tab and the dialogs drawn in it: a dimmed backdrop over the whole
// tab that is itself a clickable (`modalScrim`), with a card centred on it holding the dialog's
// body; the heading and button blocks every body uses; and the dialogs' drawing functions. The
// frame only draws: which dialog shows and what a backdrop press does is the frame controller's.
//
// Thread: the window's UI thread.
#pragma once

#include <string_view>

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/theme.h"
#include "gx/widget.h"

namespace viewerapp {

class App;
struct ui;

inline constexpr gx::Color kScrimColor{0, 0, 0, 170};
inline constexpr float kDialogWidthDp = 460;

// The backdrop over the context's whole area and the card (460 dp, or the width less 32 dp) in the
// middle around the body. Returns the area's size.
gx::Dims modal(ui& view, gx::Context& ctx, gx::Widget body);

// The heading: the translated text at 15 sp, weight 650, in the text colour.
gx::Dims hdr(gx::Context& ctx, const gx::TextTheme& theme, std::string_view text);

// A solid dialog button of the translated label in the fill and label colours.
gx::Dims modalBtn(gx::Context& ctx, std::string_view label, const gx::TextTheme& theme, gx::Clickable& click,
                  gx::Color fill, gx::Color ink);

// A button row: `left` at the card's left inner edge, `right` at its right edge.
gx::Dims dialogButtonRow(gx::Context& ctx, gx::Widget left, gx::Widget right);

// The confirmation dialogs.
gx::Dims restartModal(ui& view, gx::Context& ctx);
gx::Dims disconnectModal(ui& view, gx::Context& ctx);

// The session log (log_dialog.cpp): heading, lead line, the log's lines in a list at most
// kLogListMaxDp high ("nothing logged yet" when empty), "Copy" and "Close". While
// `logJumpToEnd` is set and there are lines, the draw clears it and shows the newest line.
inline constexpr float kLogListMaxDp = 340;
gx::Dims logModal(ui& view, App& app, gx::Context& ctx);

// A dialog whose own body other work builds: its heading names it and one neutral "Close" button
// sits on the clickable that closes it.
gx::Dims placeholderModal(ui& view, gx::Context& ctx, std::string_view title, gx::Clickable& close);

}  // namespace viewerapp
