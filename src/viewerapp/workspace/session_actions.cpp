/*
 * Maps 0..1 slider positions to JPEG quality and colour steps and back, and words the log line of
 * a key save, from the arguments and constants alone.
 */
#include "viewerapp/workspace/session_actions.h"

#include <algorithm>

#include "base/format.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

int qualityFromSlider(float position) {
  // Adding 0.5 before the cut rounds to the nearest step: position 0.5 gives 20 + int(37.5 + 0.5)
  // = 58. The position is not clamped here.
  return kMinQuality + int(double(kMaxQuality - kMinQuality) * double(position) + 0.5);
}

float sliderForQuality(int quality) {
  if (quality <= kMinQuality) return 0;
  if (quality >= kMaxQuality) return 1;
  return float(quality - kMinQuality) / float(kMaxQuality - kMinQuality);
}

int colorIndexFromSlider(float position) {
  // The clamp keeps the result a valid index into kColorSteps; 0.6 gives int(2.4 + 0.5) = 2.
  return std::clamp(int(4 * double(position) + 0.5), 0, int(kColorSteps.size()) - 1);
}

float sliderForColors(int colors) {
  const auto it = std::find(kColorSteps.begin(), kColorSteps.end(), colors);
  if (it == kColorSteps.end()) return 1;
  return 0.25f * float(it - kColorSteps.begin());
}

std::string keySaveLogLine(std::string_view hostText, std::string_view keyText, const base::Status& saved) {
  if (!saved) {
    if (hostText.empty()) return base::format("default encryption key not saved — %v", saved.error());
    return base::format("encryption key for %s not saved — %v", hostText, saved.error());
  }
  if (hostText.empty()) return "default encryption key updated — applies to hosts without their own key";
  if (keyText.empty()) return base::format("encryption key for %s cleared — now uses the default", hostText);
  return base::format("encryption key for %s saved", hostText);
}

}  // namespace viewerapp
