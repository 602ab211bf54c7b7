// The PIN prompt: while the host waits for its unattended-access PIN the tab's body shows this card
// instead of any section. Drawing only; the frame controller submits the field (handlePin).
//
// Thread: the window's UI thread.
#pragma once

#include <string_view>

#include "gx/context.h"

namespace viewerapp {

struct ui;

inline constexpr float kPinCardWidthDp = 440;
inline constexpr float kPinCardInsetDp = 25;

// The card, 440 dp wide or the whole available width when less, with the host's reason for
// refusing the last PIN under the field when there is one.
gx::Dims zvnPinPrompt(ui& view, std::string_view pinErr, gx::Context& ctx);

}  // namespace viewerapp
