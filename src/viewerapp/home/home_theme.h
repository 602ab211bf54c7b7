// The home's text theme and the access-key widget style it draws its chips and small buttons with,
// both built from the home colour set (kit/colors.h).
//
//   gx::TextTheme th = makeHomeTextTheme();       // ZVN Sans; panel, text and accent words
//   grantui::Style s = zvnGrantStyle();            // rebuilt each time a card draws
//
// Thread: the window's UI thread (the home colour set is a UI-thread variable).
#pragma once

#include "grantui/style.h"
#include "gx/theme.h"

namespace viewerapp {

// A text theme with the brand typography, background = page panel, text = page text, contrast =
// accent; contrast text and text size keep the toolkit's defaults.
gx::TextTheme makeHomeTextTheme();

// After a theme change: background and text words from the new page panel and page text. The
// contrast word stays (the accent is the same in every table).
void refreshHomeTextTheme(gx::TextTheme& theme);

// Ink page text, Muted page muted, Line page line, Panel page panel, Soft page background, Accent
// accent, OnAccent opaque white, Warn brand amber, Err the palette's error colour.
grantui::Style zvnGrantStyle();

}  // namespace viewerapp
