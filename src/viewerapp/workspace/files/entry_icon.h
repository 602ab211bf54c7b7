// The glyph at the start of a file-list row: a folder or a file page. Every entry that is not a
// folder gets the same page, whatever its name or type. Drawn from rectangles whose corners are
// each rounded to whole pixels on their own, so the glyph stays crisp at any scale.
//
// Thread: the window's UI thread.
#pragma once

#include "gx/context.h"

namespace viewerapp {

inline constexpr float kEntryIconWidthDp = 18;
inline constexpr float kEntryIconHeightDp = 16;

enum class entryKind { File, Folder };

// Draws the glyph at the context's origin; returns 18 × 16 dp in px, baseline 0.
gx::Dims entryIcon(entryKind kind, gx::Context& ctx);

}  // namespace viewerapp
