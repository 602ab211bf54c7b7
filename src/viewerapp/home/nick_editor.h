// The home's nickname row, drawn under a recent computer while its nickname is edited: the field
// (hint "Nickname") taking the free width, then a small "Save" (primary) and a small "Cancel"
// (neutral) button, 6 dp apart, everything a little larger than the card around it (text × 1.35,
// dp × 1.2) so the row reads as the card's focus. The home handles the two clicks; Enter in the
// field counts as Save (nickEditorSubmitted), and both call setNick (nicknames.h).
//
// Thread: the window's UI thread.
#pragma once

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/theme.h"
#include "viewerapp/kit/input.h"

namespace viewerapp {

inline constexpr float kNickRowTextScale = 1.35f;
inline constexpr float kNickRowDpScale = 1.2f;
inline constexpr float kNickRowGapDp = 6;

// Draws the row for one frame and returns its size.
gx::Dims nickEditorRow(const gx::TextTheme& theme, zvnInput& field, gx::Clickable& save, gx::Clickable& cancel,
                       gx::Context& ctx);

// Whether Enter was pressed in the field since the last frame; every pending event of the field is
// consumed either way.
bool nickEditorSubmitted(zvnInput& field);

}  // namespace viewerapp
