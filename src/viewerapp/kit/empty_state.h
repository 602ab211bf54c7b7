// The workspace outline icons (Screen, Files, Tunnel, Chat, Drive) and the empty state of a
// workspace: an icon badge, a title and one line, centred in a column.
//
//   viewerapp::zvnEmptyState(th, viewerapp::kWorkspaceChat, "No messages yet",
//                            "Start a private conversation with the remote side.", ctx);
//
// Thread: the UI thread.
#pragma once

#include <string_view>

#include "gx/context.h"
#include "gx/theme.h"
#include "gx/widget.h"

namespace viewerapp {

inline constexpr int kWorkspaceScreen = 0;
inline constexpr int kWorkspaceFiles = 1;
inline constexpr int kWorkspaceTunnel = 2;
inline constexpr int kWorkspaceChat = 3;
inline constexpr int kWorkspaceDrive = 4;

// Strokes the workspace icon (1 dp, at least 1 px) in a square of sizeDp; other kinds draw
// nothing. Returns the square.
gx::Dims zvnWorkspaceIcon(gx::Context& ctx, int kind, gx::Color color, float sizeDp);

// A column centred across its width: a radius 18, inset 16 dp badge in faint accent holding the
// 30 dp workspace icon in the accent (palette 11); 13 dp; the translated title (15 sp bold,
// palette 3); 5 dp; the translated line (10 sp, palette 4). The caller centres it in its area.
gx::Dims zvnEmptyState(const gx::TextTheme& theme, int icon, std::string_view title, std::string_view line,
                       gx::Context& ctx);

}  // namespace viewerapp
