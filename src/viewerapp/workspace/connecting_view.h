// The connecting view: the body of a session tab while it has no live workspace. In states 1 and
// 2 it shows how far the connection has come (icon, title, status line, a moving bar, the three
// steps, Cancel); in every other state the connect form (heading, the last error as a card that
// opens the log, the target and key fields, "Test connection" and "Connect securely"). Clicks are
// the frame controller's.
//
// Thread: the window's UI thread.
#pragma once

#include <string_view>

#include "gx/context.h"
#include "viewerapp/session/session_texts.h"

namespace viewerapp {

class App;
struct ui;

inline constexpr float kConnectCardWidthDp = 560;
inline constexpr float kConnectCardInsetDp = 26;
// The target field's hint: an example device ID and an example private address.
inline constexpr std::string_view kTargetHint = "123 456 7890 or 192.168.1.20";

// The card over the whole area of ctx (cs.max): centred where the area holds it; in an area too
// short for it, at the top and scrolled by the wheel, a field that takes the key focus scrolled
// into view. Returns the area's size.
gx::Dims zvnConnectingView(ui& view, connState state, App& app, std::string_view errMsg, gx::Context& ctx);

}  // namespace viewerapp
