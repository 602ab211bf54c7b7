#include "viewerapp/workspace/workspace_stage.h"

#include <algorithm>

#include "gx/layout.h"
#include "gx/text.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/empty_state.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/session_controls.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

inline constexpr float kTabButtonDp = 44;
inline constexpr float kBarGapDp = 8;  // between the controls' bar and the picture

struct tabText {
  std::string_view name, detail;
};
constexpr tabText kTabTexts[kTabCount] = {
    {"Screen", "Live control"},      {"Files", "Secure transfer"},          {"Tunnel", "Private route"},
    {"Chat", "Session messages"},    {"Drive", "Remote folder as a disk"},
};

// A session that may only watch says so where the Screen tab would promise control.
constexpr std::string_view kWatchOnlyDetail = "Watch only";

zvnTabItem item(const ui& view, gx::Clickable& button, int index) {
  const std::string_view detail = index == kTabScreen && !view.controlOn ? kWatchOnlyDetail : kTabTexts[index].detail;
  return {&button, kTabTexts[index].name, detail, index, index};
}

std::string joined(const zvnTabItem& it) {
  return std::string(uitext::T(it.name)) + " · " + std::string(uitext::T(it.detail));
}

}  // namespace

std::vector<zvnTabItem> zvnTabItems(ui& view) {
  if (view.hostNoFiles) return {item(view, view.screenTabBtn, kTabScreen), item(view, view.chatTabBtn, kTabChat)};
  return {item(view, view.screenTabBtn, kTabScreen), item(view, view.fileTabBtn, kTabFiles),
          item(view, view.tunnelTabBtn, kTabTunnel), item(view, view.driveTabBtn, kTabDrive),
          item(view, view.chatTabBtn, kTabChat)};
}

namespace {

// The button of `items` the pointer is over, as far as the hint goes: none while the pointer has
// stayed where a workspace button's click left it (ui::hintHeldAt).
const zvnTabItem* hoveredItem(ui& view, const std::vector<zvnTabItem>& items, gx::Context& ctx) {
  if (view.hintHeldAt) return nullptr;
  for (const zvnTabItem& it : items) {
    if (it.button->hovered(ctx)) return &it;
  }
  return nullptr;
}

}  // namespace

std::string sectionHintText(ui& view, const std::vector<zvnTabItem>& items, gx::Context& ctx) {
  if (const zvnTabItem* hovered = hoveredItem(view, items, ctx)) return joined(*hovered);
  for (const zvnTabItem& it : items) {
    if (it.index == view.tab) return joined(it);
  }
  return {};
}

gx::Dims sectionHint(ui& view, const std::vector<zvnTabItem>& items, std::string_view stats, gx::Context& ctx) {
  const bool hovered = hoveredItem(view, items, ctx) != nullptr;
  std::string text = sectionHintText(view, items, ctx);
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  auto hintLabel = [&](gx::Context& c, gx::Color ink) {
    const gx::Dims d =
        gx::Label{.font = view.th.font(gx::Weight::Medium), .sizeSp = 9, .color = ink, .maxLines = 1}.layout(c, text);
    return gx::Dims{std::max(d.w, c.cs.min.x), d.h, d.baseline};
  };
  if (stats.empty() || hovered) return hintLabel(full, chromeColor(4));
  text += " · " + std::string(stats);
  const gx::Color ink = view.statsOpen || view.statsBtn.hovered(ctx) ? chromeColor(3) : chromeColor(4);
  return view.statsBtn.layout(full, [&](gx::Context& c) { return hintLabel(c, ink); });
}

gx::Dims zvnWorkspaceSectionBar(ui& view, int chatUnread, gx::Context& ctx) {
  const std::vector<zvnTabItem> items = zvnTabItems(view);
  auto row = [&](gx::Context& c) {
    std::vector<gx::FlexChild> children;
    std::vector<std::function<gx::Dims(gx::Context&)>> keep;
    keep.reserve(items.size() * 2 + 2);
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) keep.emplace_back([](gx::Context& g) { return gx::spacer(g, 4, 0); });
      keep.emplace_back([&view, &it = items[i], chatUnread](gx::Context& g) {
        const int side = g.dp(kTabButtonDp);
        gx::Context sized = g.withConstraints({{side, 0}, {side, g.cs.max.y}});
        return sectionIcon(view, it, chatUnread, sized);
      });
    }
    keep.emplace_back([](gx::Context& g) { return gx::spacer(g, 12, 0); });
    for (auto& w : keep) children.push_back(gx::Rigid(w));
    auto hint = [&](gx::Context& g) { return sectionHint(view, items, "", g); };
    children.push_back(gx::Flexed(1, hint));
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(full, children);
  };
  return zvnHomePanel(ctx, chromeColor(1), chromeColor(2), 14, 6, row);
}

gx::Dims zvnWorkspaceStage(ui& view, App& app, gx::Widget content, int64_t monitorCount, int64_t monitorIndex,
                           gx::Context& ctx) {
  const gx::Point area = ctx.cs.max;
  ctx.ops.fillRect(gx::RectF::ofSize(float(area.x), float(area.y)), paletteColor(Role::Panel));
  auto clip = ctx.ops.pushClip(gx::RectF::ofSize(float(area.x), float(area.y)));
  gx::Context whole = ctx.withConstraints(gx::Constraints::tight(area));
  const bool barControls = view.tab == kTabScreen && !controlsVertical(view.menuDocks[kTabScreen], view.portrait);
  if (!barControls) {
    content(whole);
    return {area.x, area.y, 0};
  }
  // The bar above the picture, the gap, then the picture in the rest. The bar takes its height
  // before the picture can be laid out; when the picture's scale then differs from the one the
  // bar's zoom readout showed (the dock mode has just changed the stage's size), the bar is laid
  // out once more, without input (this frame's has been read by then), and that one is drawn, so
  // the readout names the scale the picture is drawn at in this same frame.
  auto controls = [&](gx::Context& c) { return zvnSessionControls(view, app, monitorCount, monitorIndex, 0, false, c); };
  gx::Context barCtx = whole.withConstraints({{area.x, 0}, area});
  const std::string readout = zoomReadoutText(currentScale(view));
  gx::Measured bar = gx::measure(barCtx, controls);
  const int top = std::min(area.y, bar.dims.h + ctx.dp(kBarGapDp));
  {
    auto below = ctx.ops.pushOffset({0, float(top)});
    gx::Context rest = ctx.withConstraints(gx::Constraints::tight({area.x, area.y - top}));
    content(rest);
  }
  if (zoomReadoutText(currentScale(view)) != readout) {
    gx::Context quiet = barCtx.disabled();
    bar = gx::measure(quiet, controls);
  }
  ctx.ops.call(bar.call);
  return {area.x, area.y, 0};
}

void zvnWorkspaceBackdrop(gx::Context& ctx) {
  const float W = float(ctx.cs.max.x), H = float(ctx.cs.max.y);
  ctx.ops.fillEllipse({W - 330, -150, W + 130, 310}, gx::Color{16, 150, 215, 13});
  ctx.ops.fillEllipse({-180, H - 240, 180, H + 120}, gx::Color{255, 211, 0, 9});
  const float dot = ctx.metric.dpf(4);
  const gx::PointF corners[] = {{24, 82}, {42, 105}, {25, 128}, {W - 55, H - 65}, {W - 32, H - 88}};
  for (size_t i = 0; i < std::size(corners); ++i) {
    const gx::Color color = (i == 1 || i == 4) ? paletteColor(Role::Accent) : chromeHighlight();
    ctx.ops.fillRoundRect({corners[i], corners[i] + gx::PointF{dot, dot}}, gx::Corners::all(1), color.withAlpha(69));
  }
}

}  // namespace viewerapp
