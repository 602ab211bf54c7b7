// The dialog frame of a session tab and the dialogs drawn in it: a dimmed backdrop over the whole
// tab that is itself a clickable (`modalScrim`), with a card centred on it holding the dialog's
// body; the heading and button blocks every body uses; and the dialogs' drawing functions. The
// frame only draws: which dialog shows and what a backdrop press does is the frame controller's.
//
// Thread: the window's UI thread.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/theme.h"
#include "gx/widget.h"

namespace viewerapp {

class App;
struct ui;

inline constexpr gx::Color kScrimColor{0, 0, 0, 170};
inline constexpr float kDialogWidthDp = 460;

// Where a press on a blank part of a dialog's card (its margin, a gap between its rows, a line of
// text) goes: to the backdrop beneath, as for most dialogs, or nowhere (a dialog that closes only
// by its own buttons and the dimmed area around it).
enum class blankCardPress { ReachesBackdrop, StaysOnCard };

// The backdrop over the context's whole area and the card (460 dp, or the width less 32 dp) in the
// middle around the body. Returns the area's size.
gx::Dims modal(ui& view, gx::Context& ctx, gx::Widget body,
               blankCardPress blank = blankCardPress::ReachesBackdrop);

// The heading: the translated text at 15 sp, weight 650, in the text colour.
gx::Dims hdr(gx::Context& ctx, const gx::TextTheme& theme, std::string_view text);

// A solid dialog button of the translated label in the fill and label colours.
gx::Dims modalBtn(gx::Context& ctx, std::string_view label, const gx::TextTheme& theme, gx::Clickable& click,
                  gx::Color fill, gx::Color ink);

// Rows a body builds at run time (a line per item): kept callables, laid out rigidly one after
// the other, vertically, or horizontally with the items centred.
using dialogRows = std::vector<std::function<gx::Dims(gx::Context&)>>;
gx::Dims rigidRows(gx::Context& ctx, const dialogRows& rows, gx::Axis axis = gx::Axis::Vertical);

// Draws a scrolling list of a dialog over an area of `tag` that takes presses: the list's own area
// lets them through, and they must not reach the backdrop beneath the card.
gx::Dims listOverStop(gx::Context& ctx, gx::Tag tag, gx::Widget list);

// A button row (dialog_buttons.cpp): the `left` buttons from the card's left inner edge, the
// `right` ones up to its right edge, 8 dp apart, on one line when they fit; otherwise the left
// group on a line of its own and the right group on the lines below, so no label is cut.
inline constexpr float kDialogButtonGapDp = 8;
gx::Dims dialogButtons(gx::Context& ctx, std::span<const gx::Widget> left, std::span<const gx::Widget> right);
// One button on each side.
gx::Dims dialogButtonRow(gx::Context& ctx, gx::Widget left, gx::Widget right);

// The confirmation dialogs.
gx::Dims restartModal(ui& view, gx::Context& ctx);
gx::Dims disconnectModal(ui& view, gx::Context& ctx);

// The session information card of `pendInfo` (info_dialog.cpp). It reads its own two buttons
// first: "Close" closes it, "Update the host now" asks the host to update (on this task) and
// closes it; either way nothing is drawn in that frame and the size is zero.
inline constexpr std::string_view kUpdateNotLive = "could not ask the host — the session is not live";
gx::Dims sideInfoModal(ui& view, App& app, gx::Context& ctx);

// The connection test as it runs (diag_dialog.cpp): target, one row per finished check in a list
// at most kDiagListMaxDp high, the check in progress or the verdict, "Re-run" and "Close".
inline constexpr float kDiagListMaxDp = 320;
gx::Dims diagModal(ui& view, App& app, gx::Context& ctx);

// The encryption key of the host field's target and which key is in effect (key_dialog.cpp).
gx::Dims keyModal(ui& view, App& app, gx::Context& ctx);

// The nickname of the remote computer, with its reported name and address (nick_dialog.cpp).
gx::Dims nickModal(ui& view, App& app, gx::Context& ctx);
// The address line's value: the target, and " · " and the device ID when that names another
// computer than the target does.
std::string nickAddressText(const std::string& host, const std::string& remoteID);

// The session log (log_dialog.cpp): heading, lead line, the log's lines, one row each, in a list
// at most kLogListMaxDp high ("nothing logged yet" when empty), "Copy" and "Close". While
// `logJumpToEnd` is set and there are lines, the draw clears it and shows the newest line.
inline constexpr float kLogListMaxDp = 340;
gx::Dims logModal(ui& view, App& app, gx::Context& ctx);

}  // namespace viewerapp
