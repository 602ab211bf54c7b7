// The rules behind a session tab's controls that do not need a frame: how the picture sliders map
// to the values sent to the host and back, and the session-log lines of saving a key. The actions
// themselves are methods of the view controller (actions_*.cpp), run by its frame in a fixed order.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace viewerapp {

// Picture quality: slider position 0..1 ↔ JPEG quality 20..95.
inline constexpr int kMinQuality = 20;
inline constexpr int kMaxQuality = 95;
int qualityFromSlider(float position);
float sliderForQuality(int quality);

// Colour depth: slider position 0..1 in steps of 0.25 ↔ index into kColorSteps.
int colorIndexFromSlider(float position);
// The slider position of a colour step (1 for a step outside the table).
float sliderForColors(int colors);

// The session-log line after a key was saved from the tab; a save that could not be written says
// so (the key then holds for this run only).
std::string keySaveLogLine(std::string_view hostText, std::string_view keyText, const base::Status& saved = {});

// The remote picture's steps: the quality slider steps by one fifteenth, the colours by a quarter.
inline constexpr int kQualitySteps = 15;
inline constexpr int kColorSliderSteps = 4;

}  // namespace viewerapp
