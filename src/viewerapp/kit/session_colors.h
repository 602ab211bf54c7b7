// The kit colours the in-session window draws with besides the palette variables: surface colour
// N and chrome colour N (the kit's copies of the two tables of the current mode, which `chrome`
// does not swap) and the two highlight colours. All come from the home colour set that
// setZVNHomeTheme fills. Thread: the UI thread.
#pragma once

#include "viewerapp/kit/colors.h"

namespace viewerapp {

// Chrome colour N for N in 0..7 and 13; other N give the chrome text colour.
inline gx::Color chromeColor(int n) {
  const HomeColors& h = homeColors;
  switch (n) {
    case 0: return toGx(h.railBackground);
    case 1: return toGx(h.railPanel);
    case 2: return toGx(h.railLine);
    case 4: return toGx(h.railMuted);
    case 5: return toGx(h.railControlFill);
    case 6: return toGx(h.railControlText);
    case 7: return toGx(h.railControlBorder);
    case 13: return toGx(h.railSuccess);
    default: return toGx(h.railText);
  }
}

// Brand yellow, or dark gold while the chrome table is light.
inline gx::Color chromeHighlight() { return toGx(homeColors.railGold); }
// Brand yellow, or dark gold while the surface table is light.
inline gx::Color surfaceHighlight() { return toGx(homeColors.gold); }

}  // namespace viewerapp
