/*
 * Lays out the chrome around a session's workspace: the tab bar with its hint, the stage, the
 * folded rail, the backdrop and labelled placeholders. The bar and the rail both build their
 * buttons from zvnTabItems, so the two forms offer the same tabs in the same order. Which tab is
 * lit, which hint shows and whether the stage carries a control bar all follow from the view's
 * current tab. Everything is rebuilt from the view on each call, and these functions keep no state
 * of their own.
 */
#include "viewerapp/window/workspace_stage.h"

#include <algorithm>

#include "gx/layout.h"
#include "gx/text.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/empty_state.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/window/session_colors.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/window/viewer_panel.h"

namespace viewerapp {

namespace {

inline constexpr float kTabButtonDp = 44;

struct tabText {
  std::string_view name, detail;
};
// Looked up by tab number, so the order here must match the kTab constants. It is not the display
// order, which zvnTabItems decides and which puts Drive before Chat.
constexpr tabText kTabTexts[kTabCount] = {
    {"Screen", "Live control"},      {"Files", "Secure transfer"},          {"Tunnel", "Private route"},
    {"Chat", "Session messages"},    {"Drive", "Remote folder as a disk"},
};

// A session that may only watch says so where the Screen tab would promise control.
constexpr std::string_view kWatchOnlyDetail = "Watch only";

// The item borrows the button from the view and its texts from static tables, so it is valid as
// long as the view is. The tab number also selects the icon.
zvnTabItem item(const ui& view, gx::Clickable& button, int index) {
  const std::string_view detail = index == kTabScreen && !view.controlOn ? kWatchOnlyDetail : kTabTexts[index].detail;
  return {&button, kTabTexts[index].name, detail, index, index};
}

std::string joined(const zvnTabItem& it) {
  return std::string(uitext::T(it.name)) + " · " + std::string(uitext::T(it.detail));
}

// One workspace's button: its outline icon in a 44 dp square, lit while it is the current tab.
gx::Dims tabButton(ui& view, const zvnTabItem& it, gx::Context& ctx) {
  const bool current = view.tab == it.index;
  const bool hovered = it.button->hovered(ctx);
  // The current tab outranks hovering, so pointing at the lit button does not change its fill.
  const gx::Color fill = current ? chromeHighlight().withAlpha(40) : hovered ? chromeColor(3).withAlpha(24)
                                                                             : gx::kTransparent;
  const gx::Color ink = current ? chromeColor(3) : chromeColor(4);
  const int side = ctx.dp(kTabButtonDp);
  // Tight constraints make the clickable the full square, so the press area is larger than the
  // 20-unit icon centred in it.
  gx::Context sized = ctx.withConstraints(gx::Constraints::tight({side, side}));
  return it.button->layout(sized, [&](gx::Context& c) {
    c.ops.fillRoundRect(gx::RectF::ofSize(float(side), float(side)), gx::Corners::all(c.metric.dpf(10)), fill);
    return gx::center(c, [&](gx::Context& cc) { return zvnWorkspaceIcon(cc, it.icon, ink, 20); });
  });
}

gx::Dims placeholderLabel(ui& view, std::string_view text, gx::Color ink, gx::Context& ctx) {
  return zvnViewerLabel(view.th, text, ink, gx::Weight::Medium, 10)(ctx);
}

}  // namespace

// With files forbidden the view's current tab may be one that is not in the list; callers must
// cope with no item matching it.
std::vector<zvnTabItem> zvnTabItems(ui& view) {
  if (view.hostNoFiles) return {item(view, view.screenTabBtn, kTabScreen), item(view, view.chatTabBtn, kTabChat)};
  return {item(view, view.screenTabBtn, kTabScreen), item(view, view.fileTabBtn, kTabFiles),
          item(view, view.tunnelTabBtn, kTabTunnel), item(view, view.driveTabBtn, kTabDrive),
          item(view, view.chatTabBtn, kTabChat)};
}

std::string sectionHintText(ui& view, const std::vector<zvnTabItem>& items, gx::Context& ctx) {
  // All items are checked for hovering before the current tab is considered. In a single loop a
  // current tab standing earlier in the list would hide the hint of a later, hovered one.
  for (const zvnTabItem& it : items) {
    if (it.button->hovered(ctx)) return joined(it);
  }
  for (const zvnTabItem& it : items) {
    if (it.index == view.tab) return joined(it);
  }
  return {};
}

gx::Dims zvnWorkspaceSectionBar(ui& view, int /*chatUnread*/, gx::Context& ctx) {
  const std::vector<zvnTabItem> items = zvnTabItems(view);
  const std::string hint = sectionHintText(view, items, ctx);
  auto row = [&](gx::Context& c) {
    std::vector<gx::FlexChild> children;
    std::vector<std::function<gx::Dims(gx::Context&)>> keep;
    // Five items need five buttons, four gaps and the wider gap before the hint, 10 closures in
    // all. That fits the 12 reserved, so the vector does not move them while it fills.
    keep.reserve(items.size() * 2 + 2);
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) keep.emplace_back([](gx::Context& g) { return gx::spacer(g, 4, 0); });
      // The capture binds to the element of items, not to the loop counter, so it stays valid
      // after the loop; items outlives the layout.
      keep.emplace_back([&view, &it = items[i]](gx::Context& g) { return tabButton(view, it, g); });
    }
    keep.emplace_back([](gx::Context& g) { return gx::spacer(g, 12, 0); });
    for (auto& w : keep) children.push_back(gx::Rigid(w));
    auto hintLabel = [&](gx::Context& g) {
      return gx::Label{.font = view.th.font(gx::Weight::Medium), .sizeSp = 9, .color = chromeColor(4), .maxLines = 1}
          .layout(g, hint);
    };
    // The hint takes the width the buttons leave, on one line, so a long translation cannot push
    // the buttons aside.
    children.push_back(gx::Flexed(1, hintLabel));
    gx::Context full = c;
    // Raising the minimum to the maximum makes the row span the panel even when the hint is empty.
    full.cs.min.x = full.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(full, children);
  };
  return zvnHomePanel(ctx, chromeColor(1), chromeColor(2), 14, 6, row);
}

gx::Dims zvnWorkspaceStage(ui& view, gx::Widget content, int64_t /*monitorCount*/, int64_t /*monitorIndex*/,
                           gx::Context& ctx) {
  const gx::Point area = ctx.cs.max;
  ctx.ops.fillRect(gx::RectF::ofSize(float(area.x), float(area.y)), paletteColor(Role::Panel));
  // The clip lasts until the function returns, so it covers both the plain content and the version
  // with the control bar.
  auto clip = ctx.ops.pushClip(gx::RectF::ofSize(float(area.x), float(area.y)));
  gx::Context whole = ctx.withConstraints(gx::Constraints::tight(area));
  // The bar belongs to the Screen tab alone, and only while its dock setting and the window's
  // orientation do not call for vertical controls. Otherwise the content gets the whole area.
  const bool barControls = view.tab == kTabScreen && !controlsVertical(view.menuDocks[kTabScreen], view.portrait);
  if (!barControls) {
    content(whole);
    return {area.x, area.y, 0};
  }
  // The controls and the gap take their own height first and the content gets the rest. The stage
  // reports the full area either way.
  gx::Flex{.axis = gx::Axis::Vertical}.layout(
      whole, {gx::Rigid([&](gx::Context& c) { return sessionControlsPlaceholder(view, controlsForm::bar, c); }),
              gx::Rigid([](gx::Context& c) { return gx::spacer(c, 0, 8); }), gx::Flexed(1, content)});
  return {area.x, area.y, 0};
}

void zvnWorkspaceBackdrop(gx::Context& ctx) {
  const float W = float(ctx.cs.max.x), H = float(ctx.cs.max.y);
  // The rectangle is given by its edges, partly outside the window: at W = 1000 it runs from 670
  // to 1130, a 460-wide glow centred 100 from the right edge.
  ctx.ops.fillEllipse({W - 330, -150, W + 130, 310}, gx::Color{16, 150, 215, 13});
  ctx.ops.fillEllipse({-180, H - 240, 180, H + 120}, gx::Color{255, 211, 0, 9});
  const float dot = ctx.metric.dpf(4);
  // Three dots keep to the top left; the other two are measured from W and H, so they follow the
  // bottom right corner on a resize.
  const gx::PointF corners[] = {{24, 82}, {42, 105}, {25, 128}, {W - 55, H - 65}, {W - 32, H - 88}};
  for (size_t i = 0; i < std::size(corners); ++i) {
    const gx::Color color = (i == 1 || i == 4) ? paletteColor(Role::Accent) : chromeHighlight();
    ctx.ops.fillRoundRect({corners[i], corners[i] + gx::PointF{dot, dot}}, gx::Corners::all(1), color.withAlpha(69));
  }
}

gx::Dims sessionControlsPlaceholder(ui& view, controlsForm form, gx::Context& ctx) {
  gx::Context full = ctx;
  // The minimum width is raised so the panel spans the space offered instead of shrinking to its
  // label.
  full.cs.min.x = full.cs.max.x;
  return zvnHomePanel(full, chromeColor(1), chromeColor(2), 14, 10, [&](gx::Context& c) {
    return placeholderLabel(view, form == controlsForm::bar ? "Session controls" : "Session controls (side rail)",
                            chromeColor(4), c);
  });
}

gx::Dims foldedRail(ui& view, gx::Context& ctx) {
  const int width = ctx.dp(58);
  // Minimum and maximum are equal, so the rail keeps its 58 dp width and full height whatever it
  // contains.
  gx::Context sized = ctx.withConstraints({{width, ctx.cs.max.y}, {width, ctx.cs.max.y}});
  const std::vector<zvnTabItem> items = zvnTabItems(view);
  return zvnHomePanel(sized, chromeColor(1), chromeColor(2), 14, 7, [&](gx::Context& c) {
    std::vector<std::function<gx::Dims(gx::Context&)>> keep;
    keep.emplace_back([&](gx::Context& g) {
      return view.railFoldBtn.layout(g, [&](gx::Context& gg) {
        return gx::Label{.font = view.th.font(gx::Weight::Bold), .sizeSp = 12, .color = chromeColor(3)}.layout(gg,
                                                                                                               "»");
      });
    });
    for (const zvnTabItem& it : items) {
      // The gap comes before each button because the fold button already stands above the first
      // one.
      keep.emplace_back([](gx::Context& g) { return gx::spacer(g, 0, 6); });
      keep.emplace_back([&view, &it](gx::Context& g) { return tabButton(view, it, g); });
    }
    std::vector<gx::FlexChild> children;
    // The children are made only after keep has stopped growing, since growth may move the stored
    // closures.
    for (auto& w : keep) children.push_back(gx::Rigid(w));
    return gx::Flex{.axis = gx::Axis::Vertical, .alignment = gx::Alignment::Middle}.layout(c, children);
  });
}

gx::Dims workspacePlaceholder(ui& view, int tab, gx::Context& ctx) {
  static constexpr std::string_view kNames[kTabCount] = {"Screen", "Files workspace", "Tunnel workspace",
                                                         "Chat workspace", "Drive workspace"};
  // The names are in tab number order, like kTabTexts, and sectionIndex turns the tab into an
  // index of the table.
  const std::string_view name = kNames[sectionIndex(tab)];
  return zvnCentered(ctx, [&](gx::Context& c) { return placeholderLabel(view, name, paletteColor(Role::MutedText), c); });
}

}  // namespace viewerapp
