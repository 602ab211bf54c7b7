// The chips of the session header that speak for the session's rights: the host key chip (a key
// of this target's own is stored, or not; it opens the key dialog), the control pill (this viewer
// drives or watches, how many others share the host, whether one asks for control; it opens the
// hand-over panel), the access chip (the host's summary of what this session may do and until
// when; a click shows the access toast again) and the access line, which draws nothing and raises
// that 8 s toast once per access report.
//
//   viewerapp::zvnAccessLine(view, app, ctx);   // every frame, right after the header
//
// Thread: the window's UI thread.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"
#include "gx/context.h"

namespace viewerapp {

class App;
struct AppSnapshot;
struct frameSnap;
struct ui;

// How long the access toast stays.
inline constexpr auto kAccessToastTime = std::chrono::seconds(8);

// The toast of an access report: the sentence for the capabilities and folder, or the host's own
// line when that is empty; with an end text, the sentence without its final "." then "  ·  " and
// the end text.
std::string accessToastText(const AppSnapshot& s);
// The access chip's text: summary " · " end text, either alone, or "" (each translated).
std::string accessChipText(std::string_view summary, std::string_view until);
// The pill's badge count: "" when no other viewer shares the host, else the number.
std::string controlPillCount(App& app);

gx::Dims zvnHostKeyChip(ui& view, App& app, gx::Context& ctx);
gx::Dims zvnControlPill(ui& view, App& app, bool control, gx::Context& ctx);
// The access chip is one line of the host's words cut with "…" to the width it is given. The
// header gives it its whole width where it has the room; a header short of room cuts it to
// kAccessChipMaxDp first, and may give it no more than kAccessChipLeastDp (both with its padding).
inline constexpr float kAccessChipMaxDp = 240;
inline constexpr float kAccessChipLeastDp = 80;
gx::Dims zvnAccessChip(ui& view, App& app, const frameSnap& fs, gx::Context& ctx);
// Raises the access toast when the report is new; zero size.
gx::Dims zvnAccessLine(ui& view, App& app, gx::Context& ctx);

}  // namespace viewerapp
