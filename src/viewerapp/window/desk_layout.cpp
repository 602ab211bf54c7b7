// What fills a desk window each frame: the home page or the shown tab under the window's own top
// bar, the resize grip in the corner and the window menu on top.
#include <algorithm>
#include <vector>

#include "brand/mark.h"
#include "gx/text.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/window/desk_process.h"
#include "viewerapp/window/desk_window.h"
#include "viewerapp/window/strip_pieces.h"

namespace viewerapp {

gx::Dims deskWindow::layout(gx::Context& ctx) {
  const gx::Point area = ctx.cs.max;
  paintRect(ctx, area, paletteColor(Role::WindowBackground));
  handleGrip(ctx);

  const gx::TextTheme* th = nullptr;
  if (homeActive && home) {
    th = &home->th;
  } else if (!tabs.empty()) {
    th = &tabs[size_t(active)]->ui->th;
  } else if (home) {
    homeActive = true;
    th = &home->th;
  } else {
    // Every tab was handed back: the window closes itself.
    w->close();
    return {area.x, area.y, 0};
  }

  const bool fullscreenTab = !homeActive && tabs[size_t(active)]->ui->isFullscreen;
  gx::Context body = ctx.withConstraints(gx::Constraints::tight(area));
  if (fullscreenTab) {
    env.tabBody(*tabs[size_t(active)], body);
  } else {
    gx::Flex{.axis = gx::Axis::Vertical}.layout(body, {
        gx::Rigid([&](gx::Context& c) { return tabStrip(c, *th); }),
        gx::Flexed(1, [&](gx::Context& c) {
          if (homeActive) return home->layout(c);
          return env.tabBody(*tabs[size_t(active)], c);
        }),
    });
  }
  if (!maximized && !fullscreenTab) {
    const int side = ctx.dp(kGripDp);
    auto at = ctx.ops.pushOffset({float(area.x - side), float(area.y - side)});
    resizeGrip(ctx);
  }
  if (winMenuOpen) {
    gx::Context loose = ctx.withConstraints({{0, 0}, area});
    gx::Measured card = gx::measure(loose, [&](gx::Context& c) { return winMenuCard(c); });
    int x = int(winMenuAt.x), y = int(winMenuAt.y);
    if (x + card.dims.w > area.x) x = area.x - card.dims.w;
    if (y + card.dims.h > area.y) y = area.y - card.dims.h;
    auto at = ctx.ops.pushOffset({float(std::max(0, x)), float(std::max(0, y))});
    ctx.ops.call(card.call);
  }
  return {area.x, area.y, 0};
}

gx::Dims deskWindow::tabStrip(gx::Context& ctx, const gx::TextTheme& th) {
  const int width = ctx.cs.max.x;
  gx::Context row = ctx.withConstraints({{width, 0}, {width, ctx.cs.max.y}});
  const bool offerHandBack = detached && env.process->primaryWindow.load() != nullptr;
  gx::Measured content = gx::measure(row, [&](gx::Context& c) {
    return gx::Inset{6, 8, 2, 8}.layout(c, [&](gx::Context& cc) {
      return gx::Flex{.alignment = gx::Alignment::Middle}.layout(cc, {
          gx::Flexed(1, [&](gx::Context& f) { return stripItems(f, th); }),
          gx::Rigid([&](gx::Context& r) {
            if (!offerHandBack) return gx::Dims{};
            rowBuilder end(r);
            end.add([&](gx::Context& b) {
              return plainBarButton(b, th, reattachBtn, "« Back to tabs", gx::Inset::uniform(6));
            });
            end.gap(8);
            return end.place();
          }),
      });
    });
  });
  const gx::RectF bar = gx::RectF::ofSize(float(content.dims.w), float(content.dims.h));
  if (home) {
    ctx.ops.fillRect(bar, toGx(homeColors.card));
    const float line = float(ctx.dp(1));
    ctx.ops.fillRect({0, bar.h() - line, bar.w(), bar.h()}, toGx(homeColors.line));
  }
  // The free part of the bar moves the window and opens the window menu; chips and controls lie
  // on top and take their own presses.
  ctx.ops.hitArea(bar, &winMenuTag, {.passThrough = true});
  handleBarPresses(ctx);
  ctx.ops.call(content.call);
  return content.dims;
}

gx::Dims deskWindow::stripItems(gx::Context& ctx, const gx::TextTheme& th) {
  const int width = ctx.cs.max.x;
  // "New tab" keeps its place at the end of the chips, or at the bar's edge when they run past it:
  // a window of many tabs can still open one more.
  gx::Context loose = ctx.withConstraints({{0, 0}, {gx::kInfinity, ctx.cs.max.y}});
  const gx::Measured newTab = gx::measure(loose, [&](gx::Context& c) {
    return stripCell(c, [&](gx::Context& s) {
      if (home) return topBarButton(s, th, newBtn, "+", "New tab");
      return plainBarButton(s, th, newBtn, "+ New tab", gx::Inset{6, 11, 6, 11});
    });
  });
  const int room = std::max(0, width - newTab.dims.w);
  const gx::Measured lead = gx::measure(loose, [&](gx::Context& c) { return stripLead(c, th); });
  const int chipRoom = std::max(0, room - lead.dims.w);
  const int gap = ctx.dp(kTabChipGapDp);
  const int shown = homeActive ? -1 : active;
  const auto chipsAt = [&](const std::vector<int>& titles) {
    std::vector<gx::Measured> chips;
    for (size_t i = 0; i < tabs.size(); ++i) {
      chips.push_back(gx::measure(loose, [&](gx::Context& c) {
        return stripCell(c, [&](gx::Context& s) { return tabChip(s, th, *tabs[i], int(i) == shown, titles[i]); });
      }));
    }
    return chips;
  };
  // The titles share what the other items leave: while every title fits each keeps its own width,
  // else the longest are cut to one width, so a long title never pushes its chip's × past the
  // edge.
  std::vector<int> titles(tabs.size(), 0);
  int bare = 0;
  for (const gx::Measured& chip : chipsAt(titles)) bare += chip.dims.w + gap;
  for (size_t i = 0; i < tabs.size(); ++i) {
    titles[i] = gx::measureText(loose, tabTitleStyle(th), uitext::T(tabs[i]->title())).w;
  }
  const std::vector<gx::Measured> chips = chipsAt(sharedWidths(titles, chipRoom - bare, ctx.dp(kTabTitleMinDp)));
  // Tabs too many for titles of kTabTitleMinDp run past the edge; the chips before the shown one
  // give way, so that its × stays in reach.
  std::vector<int> chipWidths;
  for (const gx::Measured& chip : chips) chipWidths.push_back(chip.dims.w);
  const size_t first = firstChipInView(chipWidths, gap, chipRoom, shown);

  int height = std::max(lead.dims.h, newTab.dims.h);
  for (const gx::Measured& chip : chips) height = std::max(height, chip.dims.h);
  int x = 0;
  {
    // Chips past the room are cut off; there is no scrolling.
    auto clip = ctx.ops.pushClip(gx::RectF::ofSize(float(room), float(height)));
    const auto place = [&](const gx::Measured& item) {
      auto at = ctx.ops.pushOffset({float(x), float((height - item.dims.h) / 2)});
      ctx.ops.call(item.call);
      x += item.dims.w;
    };
    place(lead);
    for (size_t i = first; i < chips.size(); ++i) {
      place(chips[i]);
      x += gap;
    }
  }
  {
    auto clip = ctx.ops.pushClip(gx::RectF::ofSize(float(width), float(height)));
    auto at = ctx.ops.pushOffset({float(std::min(x, room)), float((height - newTab.dims.h) / 2)});
    ctx.ops.call(newTab.call);
  }
  return {width, height, 0};
}

gx::Dims deskWindow::stripLead(gx::Context& ctx, const gx::TextTheme& th) {
  rowBuilder row(ctx);
  row.add([&](gx::Context& b) { return winCtrlBtn(b, closeWinBtn, 2); });
  row.gap(2);
  row.add([&](gx::Context& b) { return winCtrlBtn(b, minBtn, 0); });
  row.gap(2);
  row.add([&](gx::Context& b) { return winCtrlBtn(b, maxBtn, 1); });
  row.gap(10);
  if (!homeActive) {
    row.add([&](gx::Context& b) {
      return gx::Inset{0, 9, 0, 2}.layout(b, [&](gx::Context& m) {
        return brand::Mark(m, paletteColor(Role::Accent), toGx(kBrandYellow), 32);
      });
    });
  }
  if (home) {
    row.add([&](gx::Context& b) { return stripCell(b, [&](gx::Context& s) { return homeChip(s, th, homeActive); }); });
    row.gap(5);
  }
  return row.place();
}

void deskWindow::handleBarPresses(gx::Context& ctx) {
  for (const gx::PointerEvent& e : ctx.pointerEvents(&winMenuTag)) {
    switch (e.kind) {
      case gx::PointerKind::Press:
        if ((e.buttons & gx::kButtonSecondary) != 0) {
          winMenuAt = e.windowPos;
          winMenuOpen = true;
          break;
        }
        winMenuOpen = false;
        if (e.button == gx::kButtonPrimary) mover.press(*w);
        break;
      case gx::PointerKind::Drag:
        if (mover.moving()) mover.drag(*w);
        break;
      case gx::PointerKind::Release:
      case gx::PointerKind::Cancel:
        mover.release();
        break;
      default:
        break;
    }
  }
}

}  // namespace viewerapp
