// The session widget kit: the card, labels, the pill button in five styles, square glyph and icon
// buttons, a coloured band, a divider, a centring wrapper, the moving progress bar and the small
// choosers of the encryption-key field. They draw in the home colour set, so the session
// workspace and the home look alike; every text passes through T when drawn.
//
//   viewerapp::zvnButton(th, ui.cancelBtn, "Cancel", viewerapp::kButtonStylePlain, ctx);
//   viewerapp::zvnSquareIcon(ui.nickBtn, uiicon::Pencil, false, ctx);
//   if (busy) viewerapp::zvnWorking(ctx, accent);   // asks for frames while drawn
//
// Thread: the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/theme.h"
#include "gx/widget.h"
#include "uiicon/uiicon.h"
#include "viewerapp/kit/home_kit.h"

namespace viewerapp {

// zvnCard: a home panel in home card and home line, radius 14 (so with the soft shadow).
gx::Dims zvnCard(gx::Context& ctx, gx::Widget widget, float insetDp);

// A section caption: the text in home accent, bold, 9 sp.
zvnLabel zvnKicker(const gx::TextTheme& theme, std::string_view text);

using zvnButtonStyle = uint8_t;
inline constexpr zvnButtonStyle kButtonStylePlain = 0;
inline constexpr zvnButtonStyle kButtonStylePrimary = 1;
inline constexpr zvnButtonStyle kButtonStyleBrand = 2;
inline constexpr zvnButtonStyle kButtonStyleDanger = 3;
inline constexpr zvnButtonStyle kButtonStyleSolidRed = 4;

struct PillColors {
  gx::Color fill, outline, text;
  friend constexpr bool operator==(const PillColors&, const PillColors&) = default;
};
// The colours of a style; only the plain style changes while hovered.
PillColors zvnButtonColors(zvnButtonStyle style, bool hovered);

// The pill button: a radius 9, inset 9 dp home panel inside the clickable holding the translated
// text as a 10 sp bold label. The caller's minimum size is kept for the content.
gx::Dims zvnButton(const gx::TextTheme& theme, gx::Clickable& click, std::string_view text, zvnButtonStyle style,
                   gx::Context& ctx);

// The pill button of a feature this build does not have: the style's colours faded to
// kButtonOffOpacity and no target (the pointer stays an arrow; a press does nothing).
inline constexpr float kButtonOffOpacity = 0.45f;
gx::Dims zvnButtonOff(const gx::TextTheme& theme, std::string_view text, zvnButtonStyle style, gx::Context& ctx);

// A square button (at least 34 × 34 dp) with a short glyph centred in it: active in home deep
// accent with a white glyph; otherwise home background, home line and a muted glyph, with the
// hover fill and text while hovered.
gx::Dims zvnSquareButtonSized(const gx::TextTheme& theme, gx::Clickable& click, std::string_view glyph, bool active,
                              float glyphSp, gx::Context& ctx);
gx::Dims zvnSquareButton(const gx::TextTheme& theme, gx::Clickable& click, std::string_view glyph, gx::Context& ctx);

// A fixed square of 34 dp (28 dp for the pencil) limited by the constraints, holding one icon
// 16 dp large, in the colours of zvnSquareButtonSized.
gx::Dims zvnSquareIcon(gx::Clickable& click, uiicon::Kind kind, bool active, gx::Context& ctx);
inline constexpr float kSquareIconDp = 34;
inline constexpr float kSquareIconPencilDp = 28;

// The widget on a fill of exactly its size with rounded bottom corners.
gx::Dims zvnHomeBand(gx::Context& ctx, gx::Color color, float radiusDp, gx::Widget widget);
// A 1 dp line of the full width in home line.
gx::Dims zvnDivider(gx::Context& ctx);
// The widget centred in the available room (bounded sides only: below 1,000,000 px).
gx::Dims zvnCentered(gx::Context& ctx, gx::Widget widget);

// The indeterminate progress bar: a 3 dp track of the colour at alpha 28 and a segment of at
// least 24 dp (a fifth of the width) sweeping through it every 1.4 s. While drawn it asks for its
// next step kWorkingFrameInterval later, for its own area only: a window that shows nothing else
// moving redraws just the bar (a waiting window must not cost a core); a width of 0 draws nothing
// and asks nothing.
gx::Dims zvnWorking(gx::Context& ctx, gx::Color color);
inline constexpr auto kWorkingPeriod = std::chrono::milliseconds(1400);
// 20 steps a second: the segment moves a few dp a step, smooth to the eye, and a software-drawn
// window waiting on it stays within a twentieth of a core.
inline constexpr auto kWorkingFrameInterval = std::chrono::milliseconds(50);
// The segment's start and length (px) in a bar W px wide with a segment of S px at phase t (0..1).
struct WorkingSegment {
  int start = 0, length = 0;
};
WorkingSegment workingSegment(int width, int segment, double phase);

// The key field's reveal toggle: Eye while shown, EyeOff while masked; its ink: home text when the
// field holds text, home muted text when empty; the save icon's ink: success when the typed key
// differs from the stored one, else home muted text.
uiicon::Kind eyeKind(bool revealed);
gx::Color eyeInk(bool hasText);
gx::Color saveInk(bool differs);

}  // namespace viewerapp
