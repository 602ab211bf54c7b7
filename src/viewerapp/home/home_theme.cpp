/*
 * Copies the home colour set into two toolkit values, a text theme and a widget style. Both are
 * snapshots of homeColors taken at the call, so after a theme change the theme needs
 * refreshHomeTextTheme and the style has to be built again.
 */
#include "viewerapp/home/home_theme.h"

#include "brand/typeface.h"
#include "viewerapp/kit/colors.h"

namespace viewerapp {

gx::TextTheme makeHomeTextTheme() {
  gx::TextTheme theme;
  brand::ApplyTypography(theme);
  refreshHomeTextTheme(theme);
  theme.palette.contrastBackground = toGx(homeColors.accent);
  return theme;
}

void refreshHomeTextTheme(gx::TextTheme& theme) {
  theme.palette.background = toGx(homeColors.card);
  theme.palette.foreground = toGx(homeColors.text);
}

grantui::Style zvnGrantStyle() {
  const HomeColors& h = homeColors;
  return {.Ink = toGx(h.text),
          .Muted = toGx(h.muted),
          .Line = toGx(h.line),
          .Panel = toGx(h.card),
          .Soft = toGx(h.background),
          .Accent = toGx(h.accent),
          .OnAccent = toGx(kOpaqueWhite),
          .Warn = toGx(kDarkGold),
          .Err = paletteColor(Role::Error)};
}

}  // namespace viewerapp
