/*
 * Lays out a picture setting's slider, moved by keys or by dragging, and the chip that shows
 * whether the setting is automatic. The slider applies this frame's key presses to the value
 * before it draws, so thumb and badge already show the result. Neither widget switches the
 * automatic mode itself: the slider notes a key step in the view, and the chip only lays out its
 * clickable.
 */
#include "viewerapp/workspace/viewer_panel.h"

#include <algorithm>
#include <cmath>

#include "gx/layout.h"
#include "gx/text.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/kit/viewer_draw.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

namespace {

inline constexpr gx::Color kFaintWash{0, 0, 0, 22};
inline constexpr float kBadgeDp = 22;

}  // namespace

int sliderBadgeOverhang(const gx::Context& ctx) { return (ctx.dp(kBadgeDp) - 2 * ctx.dp(kSliderThumbRadiusDp)) / 2; }

gx::Dims autoSlider(ui& view, floatSlider& value, gx::Tag keyTag, bool automatic, int steps, gx::Context& ctx) {
  const int W = std::min(std::max(ctx.cs.max.x, ctx.dp(kAutoSliderMinDp)), ctx.dp(kAutoSliderMaxDp));
  // With 15 steps a press moves the value by 1/15, about 0.067; a count of zero or less makes one
  // press cross the whole range.
  const float step = steps > 0 ? 1.0f / float(steps) : 1.0f;
  for (const gx::KeyEvent& e : ctx.keyEvents(keyTag)) {
    if (!e.press) continue;
    switch (e.key) {
      case gx::Key::Left: value.value -= step; break;
      case gx::Key::Right: value.value += step; break;
      case gx::Key::Home: value.value = 0; break;
      case gx::Key::End: value.value = 1; break;
      // This continues the event loop, so other keys skip the clamp and are not noted as a step.
      default: continue;
    }
    value.value = std::clamp(value.value, 0.0f, 1.0f);
    view.sliderKeyed = &value;
  }
  if (value.dragging && !ctx.inputDisabled()) ctx.focus(keyTag);

  const int o = sliderBadgeOverhang(ctx);
  const int T = W - 2 * o;
  const gx::Color highlight = chromeHighlight();
  auto content = [&](gx::Context& c) -> gx::Dims {
    auto at = c.ops.pushOffset({float(o), 0});
    const int keyHeight = c.dp(kBadgeDp);
    c.ops.hitArea(gx::RectF::ofSize(float(T), float(keyHeight)), keyTag);
    const gx::Dims slid = layoutSlider(c, value, T, highlight);
    const int badge = c.dp(kBadgeDp);
    // Centres the badge on the thumb. At 1 px per dp with T = 170, value 0.5 gives 6 + 79 - 11 =
    // 74, so the badge spans 74 to 96 around the middle, 85. Value 0 gives -5, which the offset o
    // brings back to the content's left edge.
    const float badgeX =
        c.metric.dpf(kSliderThumbRadiusDp) + std::round((float(T) - c.metric.dpf(12)) * value.value) - c.metric.dpf(11);
    if (automatic) {
      auto badgeAt = c.ops.pushOffset({badgeX, float(std::max(0, slid.h - badge)) / 2});
      gx::Context box = c.withConstraints(gx::Constraints::tight({badge, badge}));
      gx::center(box, [&](gx::Context& cc) {
        return gx::Label{.font = view.th.font(gx::Weight::Bold), .sizeSp = 9, .color = chromeColor(1)}.layout(cc, "A");
      });
    }
    return {T + 2 * o, std::max(keyHeight, slid.h), 0};
  };
  // The panel is laid out 10 dp wider than the width it was given.
  gx::Context sized = ctx.withConstraints({{0, 0}, {W + ctx.dp(10), std::max(ctx.cs.max.y, ctx.dp(32))}});
  return zvnViewerPanel(sized, kFaintWash, 8, content, 5);
}

gx::Dims autoChip(const gx::TextTheme& theme, gx::Clickable& click, bool automatic, gx::Context& ctx) {
  auto chip = [&](gx::Context& c, gx::Color fill, gx::Color ink) {
    return zvnViewerPanel(c, fill, 8,
                          [&](gx::Context& cc) {
                            // "Auto" is drawn as it is, untranslated.
                            return gx::Label{.font = theme.font(gx::Weight::Bold), .sizeSp = 9, .color = ink}.layout(
                                cc, "Auto");
                          },
                          6);
  };
  if (automatic) return chip(ctx, chromeHighlight(), chromeColor(1));
  return click.layout(ctx, [&](gx::Context& c) { return chip(c, kFaintWash, chromeColor(4)); });
}

}  // namespace viewerapp
