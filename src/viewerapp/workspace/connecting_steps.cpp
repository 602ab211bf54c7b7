/*
 * Turns the session's phase, state and route into step labels and a status line, and draws the
 * steps as a row of marks and labels. connectingPathWord supplies the word that connectingSteps
 * appends to its first step, and zvnConnectingSteps draws the resulting array through zvnStepMark.
 */
#include "viewerapp/workspace/connecting_steps.h"

#include <algorithm>

#include "gx/layout.h"
#include "gx/text.h"
#include "uiicon/uiicon.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/viewer_draw.h"
#include "viewerapp/session/device_target.h"

namespace viewerapp {

// An empty host leaves the choice to the flags, and p2p wins when both are set.
std::string connectingPathWord(std::string_view host, bool viaRelay, bool p2p) {
  if (!host.empty() && !isDeviceID(host)) return std::string(uitext::T("local network"));
  if (p2p) return std::string(uitext::T("direct"));
  if (viaRelay) return std::string(uitext::T("relay"));
  return {};
}

// Phase 1 with the word "relay" gives "Path found · relay" as done and the key exchange as open.
// The third step is never marked done here.
connectingProgress connectingSteps(int phase, connState state, std::string_view pathWord) {
  connectingProgress out;
  std::string path(uitext::T("Path found"));
  if (phase > 0 && !pathWord.empty()) path += " · " + std::string(pathWord);
  out.steps[0] = {std::move(path), phase > 0};
  out.steps[1] = {std::string(uitext::T("Key exchange")), phase >= 2};
  out.steps[2] = {std::string(uitext::T("Receiving screen")), false};
  // The phase is tested before the state, so waiting for consent shows only from phase 2 on.
  if (phase <= 0) {
    out.status = uitext::T("Looking for a path…");
  } else if (phase == 1) {
    out.status = uitext::T("Exchanging keys…");
  } else if (state == kStateWaitingConsent) {
    out.status = uitext::T("waiting for the user to accept…");
  } else {
    out.status = uitext::T("Receiving the screen…");
  }
  return out;
}

gx::Dims zvnStepMark(bool done, gx::Context& ctx) {
  const int s = ctx.dp(kStepMarkDp);
  if (done) {
    roundedFill(ctx, {s, s}, paletteColor(Role::Success), kStepMarkDp / 2);
    const int tick = ctx.dp(kStepTickDp);
    // Centres the tick in whole pixels: at 1 px per dp, (13 - 8) / 2 gives 2.
    auto at = ctx.ops.pushOffset({float((s - tick) / 2), float((s - tick) / 2)});
    uiicon::Draw(ctx, uiicon::Check, gx::kWhite, kStepTickDp);
  } else {
    roundedFill(ctx, {s, s}, tint(toGx(homeColors.muted), 64), kStepMarkDp / 2);
  }
  return {s, s, 0};
}

gx::Dims zvnConnectingSteps(const gx::TextTheme& theme, const std::array<connStep, 3>& steps, gx::Context& ctx) {
  // The returned widget refers to the caller's step and theme, so it must be used within this
  // call.
  auto item = [&](const connStep& step) {
    return [&theme, &step](gx::Context& c) {
      const gx::Color ink = toGx(step.Done ? homeColors.text : homeColors.muted);
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
          c, {gx::Rigid([&](gx::Context& cc) { return zvnStepMark(step.Done, cc); }),
              gx::Rigid([](gx::Context& cc) { return gx::spacer(cc, 6, 0); }),
              gx::Rigid([&](gx::Context& cc) {
                return gx::Label{.font = theme.font(), .sizeSp = 10, .color = ink}.layout(cc, uitext::T(step.Label));
              })});
    };
  };
  auto first = item(steps[0]);
  auto second = item(steps[1]);
  auto third = item(steps[2]);
  auto gap = [](gx::Context& c) { return gx::spacer(c, 16, 0); };
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
      ctx, {gx::Rigid(first), gx::Rigid(gap), gx::Rigid(second), gx::Rigid(gap), gx::Rigid(third)});
}

}  // namespace viewerapp
