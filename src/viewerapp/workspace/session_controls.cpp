// Layout:
//   [SECTION] Pieces               chips, readouts, captions, weighted cells, gaps
//   [SECTION] Picture and monitors the picture settings chip and the monitor chips in rows
//   [SECTION] Side form            the controls in the side rail, under the section icons
//   [SECTION] Bar form             the controls as a bar of captioned groups
//   [SECTION] Readout texts        the stats line, zoom and size readouts, the chat badge
//   [SECTION] Controls             the entry: the side form or the bar form
//   [SECTION] Section icons        the rail's section icons with their badge, and the folded rail
#include "viewerapp/workspace/session_controls.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "gx/layout.h"
#include "gx/text.h"
#include "uikit/hover.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/empty_state.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/list_toast.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/kit/viewer_draw.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/strip_pieces.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/picture_panel.h"
#include "viewerapp/workspace/session_actions.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

// [SECTION] Pieces

using widgetFn = std::function<gx::Dims(gx::Context&)>;

inline constexpr gx::Color kYellow = toGx(kBrandYellow);
inline constexpr gx::Color kNavy = toGx(kBrandNavy);
inline constexpr gx::Color kReadoutFill{0, 0, 0, 22};
// Shared by cellRow, which lays the gap out, and monitorRows, which counts with it how many chips
// fit a row. If the two used different values, the count would no longer match the row.
inline constexpr float kCellGapDp = 5;
// textChip draws with this inset and monitorRows adds it twice to a measured label, so both must
// use the same value for the fit test to hold.
inline constexpr float kChipInsetDp = 8;  // a text chip's inset around its label

// The content inside a uniform inset on a rounded fill, at least as wide as the constraints'
// minimum (a chip stretched to its cell keeps its content at the left); the content is centred
// across when `centred`, and vertically always.
gx::Dims chipPanel(gx::Context& ctx, gx::Color fill, float radiusDp, float insetDp, bool centred, gx::Widget content) {
  // The content is measured first, because the size of the fill depends on it. The fill is then
  // drawn, and the recorded content is replayed over it at its offset; drawing in the other order
  // would cover the content.
  const int inset = ctx.dp(insetDp);
  // The minimum is dropped so that the content reports its natural size, not the size of the cell.
  // The inset is taken off the maximum width but not off the maximum height.
  gx::Context loose = ctx.withConstraints({{0, 0}, {std::max(0, ctx.cs.max.x - 2 * inset), ctx.cs.max.y}});
  const gx::Measured m = gx::measure(loose, content);
  // Content of a fixed width (an icon) in a cell narrower than it and its inset gives up inset
  // across, so the chip stays in its cell instead of pushing the next ones out of the row.
  const int across = std::min(inset, std::max(0, (ctx.cs.max.x - m.dims.w) / 2));
  // With an inset of 8 px, a 15 px icon in a 21 px cell gets across = min(8, (21 - 15) / 2) = 3,
  // so the chip is 15 + 6 = 21 px wide and fills its cell exactly.
  const int w = std::max(ctx.cs.min.x, m.dims.w + 2 * across);
  const int h = std::max(ctx.cs.min.y, m.dims.h + 2 * inset);
  if (fill.a != 0) roundedFill(ctx, {w, h}, fill, radiusDp);
  // A chip stretched by its minimum width has room to spare: centred content takes half of it on
  // either side, other content stays at the left inset. The floor below keeps the offset on whole
  // pixels when the spare room is odd, so 9.5 becomes 9.
  const float x = centred ? float(w - m.dims.w) / 2 : float(across);
  auto at = ctx.ops.pushOffset({std::floor(x), std::floor(float(h - m.dims.h) / 2)});
  ctx.ops.call(m.call);
  return {w, h, 0};
}

gx::Dims label(ui& view, std::string_view text, gx::Color ink, gx::Weight weight, float sizeSp, gx::Context& ctx) {
  return zvnViewerLabel(view.th, text, ink, weight, sizeSp)(ctx);
}

gx::Dims textChip(ui& view, gx::Clickable& click, std::string_view text, bool active, gx::Context& ctx) {
  // The active state outranks the hover: an active chip stays yellow under the pointer, an
  // inactive one goes from alpha 11 to 20. The width follows the constraints, so a caller
  // stretches the chip by raising the minimum.
  const gx::Color fill = active ? kYellow : chromeColor(3).withAlpha(click.hovered(ctx) ? 20 : 11);
  const gx::Color ink = active ? kNavy : chromeColor(3);
  return click.layout(ctx, [&](gx::Context& c) {
    return chipPanel(c, fill, 8, kChipInsetDp, false,
                     [&](gx::Context& cc) { return label(view, text, ink, gx::Weight::Bold, 10, cc); });
  });
}

gx::Dims soundChip(ui& view, gx::Context& ctx) {
  // Same colour rule as textChip, with audioOn as the active state. The 15 dp icon in an inset of
  // 7 makes the chip 29 dp high.
  const bool on = view.audioOn;
  const gx::Color fill = on ? kYellow : chromeColor(3).withAlpha(view.audioBtn.hovered(ctx) ? 20 : 11);
  const gx::Color ink = on ? kNavy : chromeColor(3);
  return view.audioBtn.layout(ctx, [&](gx::Context& c) {
    return chipPanel(c, fill, 8, 7, false, [&](gx::Context& cc) { return uiicon::Draw(cc, uiicon::Speaker, ink, 15); });
  });
}

gx::Dims restartChip(ui& view, gx::Context& ctx) {
  const gx::Color red = paletteColor(Role::Error);
  const gx::Color fill = red.withAlpha(view.restartBtn.hovered(ctx) ? 34 : 18);
  return view.restartBtn.layout(ctx, [&](gx::Context& c) {
    return chipPanel(c, fill, 8, 8, false,
                     [&](gx::Context& cc) { return label(view, "Restart…", red, gx::Weight::Bold, 10, cc); });
  });
}

gx::Dims zoomReadout(ui& view, gx::Context& ctx) {
  // The text is a local that the label lambda refers to; chipPanel measures and draws before it
  // returns, so the string lives long enough. This readout has no button, unlike sizeReadout.
  const std::string text = zoomReadoutText(currentScale(view));
  return chipPanel(ctx, kReadoutFill, 8, 8, true, [&](gx::Context& c) {
    return gx::Label{.font = view.th.font(gx::Weight::Bold), .sizeSp = 9, .color = chromeColor(3)}.layout(c, text);
  });
}

gx::Dims sizeReadout(ui& view, gx::Context& ctx) {
  // The ink is the stronger one while the statistics are open as well as under the pointer, so the
  // open state stays visible after the pointer leaves.
  const bool lit = view.statsOpen || view.statsBtn.hovered(ctx);
  return view.statsBtn.layout(ctx, [&](gx::Context& c) {
    return chipPanel(c, kReadoutFill, 8, 8, false, [&](gx::Context& cc) {
      return gx::Label{.font = view.th.font(gx::Weight::Medium), .sizeSp = 9, .color = lit ? chromeColor(3) : chromeColor(4)}
          .layout(cc, view.sizeReadout);
    });
  });
}

gx::Dims caption(ui& view, std::string_view text, gx::Context& ctx) {
  return label(view, text, chromeColor(4), gx::Weight::Bold, 9, ctx);
}

// Cells of the given weights, 5 dp apart, each control stretched to its cell.
gx::Dims cellRow(gx::Context& ctx, const std::vector<std::pair<float, widgetFn>>& cells) {
  std::vector<widgetFn> keep;
  // n cells need n - 1 gaps, so 2n entries are room enough and keep does not reallocate while it
  // grows. The children are made in a second loop, once keep is complete, and keep outlives the
  // layout call below.
  keep.reserve(cells.size() * 2);
  std::vector<gx::FlexChild> children;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) keep.emplace_back([](gx::Context& c) { return gx::spacer(c, kCellGapDp, 0); });
    // The cell is held by reference into the caller's vector. That works for the braced lists
    // passed by the side form because the whole layout ends before cellRow returns.
    keep.emplace_back([&cell = cells[i].second](gx::Context& c) {
      gx::Context stretched = c;
      // Raising the minimum to the maximum is what stretches the control: chipPanel takes the
      // larger of the minimum and its content's width. Without it a chip would shrink to its label
      // inside the cell.
      stretched.cs.min.x = stretched.cs.max.x;
      return cell(stretched);
    });
  }
  size_t cell = 0;
  // Even entries are cells and odd ones gaps: three cells give five entries, with cells at 0, 2
  // and 4. The separate counter walks the weights, since they are indexed by cell and not by
  // entry.
  for (size_t i = 0; i < keep.size(); ++i) {
    const bool isCell = i % 2 == 0;
    children.push_back(isCell ? gx::Flexed(cells[cell++].first, keep[i]) : gx::Rigid(keep[i]));
  }
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(full, children);
}

widgetFn gap(float heightDp) {
  // The height is captured by value, so the returned widget can be stored in a list after this
  // call has ended.
  return [heightDp](gx::Context& c) { return gx::spacer(c, 0, heightDp); };
}

// [SECTION] Picture and monitors

gx::Dims pictureChip(ui& view, gx::Context& ctx) {
  const std::string text = pictureLabel(view);
  return textChip(view, view.pictureBtn, text, view.pictureOpen, ctx);
}

gx::Dims pictureSettings(ui& view, bool vertical, gx::Context& ctx) {
  // The slider and the two chips are handed over as widgets, so picturePanel decides where they
  // go. Both forms come through here and differ in the vertical flag and in the constraints they
  // pass.
  auto slider = [&](gx::Context& c) {
    return autoSlider(view, view.qualitySlider, view.qualityTag.tag(), view.qualityAuto, kQualitySteps, c);
  };
  auto qualityChip = [&](gx::Context& c) { return autoChip(view.th, view.qualityKnob, view.qualityAuto, c); };
  auto colorsChip = [&](gx::Context& c) { return autoChip(view.th, view.colorsKnob, view.colorsAuto, c); };
  return picturePanel(view, slider, qualityChip, colorsChip, vertical, ctx);
}

// The monitor chips "1" to "n" and "All" in equal cells: one row while every chip fits its cell
// at its natural width, else as many to a row as fit the widest chip, in rows 5 dp apart whose
// cells stay as wide as the first row's (16 monitors would otherwise crush their numbers into
// cells narrower than the text).
gx::Dims monitorRows(ui& view, int64_t monitors, int64_t monitorIndex, gx::Context& ctx) {
  // The labels count from 1 and "All" comes last, so there is one more name than there are
  // monitors. The chips index view.monBtns by monitor, so zvnSessionControls must have sized that
  // vector before this runs.
  std::vector<std::string> names;
  for (int64_t i = 1; i <= monitors; ++i) names.push_back(std::to_string(i));
  names.emplace_back("All");
  const size_t count = names.size();
  int widest = 0;
  gx::Context loose = ctx.withConstraints({{0, 0}, {ctx.cs.max.x, ctx.cs.max.y}});
  for (const std::string& name : names) {
    // Just the width of this measurement is used; what it recorded is not replayed. The font
    // weight and size must match those in textChip, or the fit would be judged on a different text
    // width.
    const gx::Measured m = gx::measure(
        loose, [&](gx::Context& c) { return label(view, name, chromeColor(3), gx::Weight::Bold, 10, c); });
    widest = std::max(widest, m.dims.w + 2 * ctx.dp(kChipInsetDp));
  }
  const int cellGap = ctx.dp(kCellGapDp);
  // n chips need n widths and n - 1 gaps, hence the gap added on both sides of the division. With
  // 200 px, a widest chip of 30 and a gap of 5 this gives 205 / 35 = 5 to a row. The lower bounds
  // of 1 prevent a division by zero and an endless row loop; the upper bound keeps a single row
  // free of empty cells.
  const size_t perRow =
      std::clamp<size_t>(size_t(std::max(1, (ctx.cs.max.x + cellGap) / std::max(1, widest + cellGap))), 1, count);
  // The chip at i = 0 reads "1" and lights up for monitorIndex 0, because the index counts from
  // zero while the label does not. An index of -1 stands for all monitors and lights the last
  // chip.
  auto chip = [&view, &names, monitorIndex, count](size_t i) -> widgetFn {
    if (i + 1 == count) {
      return [&view, monitorIndex](gx::Context& cc) { return textChip(view, view.monAllBtn, "All", monitorIndex == -1, cc); };
    }
    return [&view, &names, i, monitorIndex](gx::Context& cc) {
      return textChip(view, view.monBtns[i], names[i], monitorIndex == int64_t(i), cc);
    };
  };
  std::vector<widgetFn> rows;
  // With 16 monitors there are 17 chips; at five to a row that makes four rows, the last one
  // holding two chips and three empty cells.
  for (size_t first = 0; first < count; first += perRow) {
    // The cells are built inside the row's own call, so they live until cellRow has finished. The
    // helper chip is taken by reference and must stay in scope until the column below is laid out.
    rows.emplace_back([&chip, first, perRow, count](gx::Context& c) {
      std::vector<std::pair<float, widgetFn>> cells;
      for (size_t i = first; i < first + perRow; ++i) {
        // A short last row keeps the cells' width: empty cells fill it up.
        if (i < count) {
          cells.emplace_back(1, chip(i));
        } else {
          // cellRow has already raised the minimum to the cell's width, so returning it makes the
          // empty cell report its full share, without any height.
          cells.emplace_back(1, [](gx::Context& cc) { return gx::Dims{cc.cs.min.x, 0, 0}; });
        }
      }
      return cellRow(c, cells);
    });
  }
  std::vector<gx::FlexChild> children;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) children.push_back(gx::Rigid([](gx::Context& c) { return gx::spacer(c, 0, kCellGapDp); }));
    children.push_back(gx::Rigid(rows[i]));
  }
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(full, children);
}

// [SECTION] Side form

bool oneToOneActive(const ui& view) { return !view.zoomFit && view.zoomScale == 1; }
// A window spanned over several screens counts as full screen here, so the chip is lit in both
// states.
bool fullscreenActive(const ui& view) { return view.isFullscreen || view.isSpanned; }

gx::Dims sideForm(ui& view, int64_t monitors, int64_t monitorIndex, int unread, gx::Context& ctx) {
  // The form is a flat list of widgets that zvnList asks for by index at the end. Many of them
  // capture locals such as tabs by reference, so they must be laid out before this method returns.
  // Optional parts bring their own leading gap, so leaving one out leaves no doubled space.
  std::vector<widgetFn> items;
  const std::vector<zvnTabItem> tabs = zvnTabItems(view);
  items.emplace_back([&](gx::Context& c) { return sectionIconRow(view, unread, c); });
  items.push_back(gap(5));
  items.emplace_back([&](gx::Context& c) { return sectionHint(view, tabs, view.sizeReadout, c); });
  // On the other tabs the rail ends after the icons and the hint line; the controls below belong
  // to the Screen tab.
  if (view.tab == kTabScreen) {
    items.push_back(gap(10));
    items.emplace_back([](gx::Context& c) {
      const int w = c.cs.max.x, h = c.dp(1);
      c.ops.fillRect(gx::RectF::ofSize(float(w), float(h)), chromeColor(2));
      return gx::Dims{w, h, 0};
    });
    items.push_back(gap(10));
    items.emplace_back([&](gx::Context& c) { return caption(view, "VIEW", c); });
    items.push_back(gap(6));
    items.emplace_back([&](gx::Context& c) {
      return cellRow(c, {{1, [&](gx::Context& cc) { return textChip(view, view.zoomOutBtn, "−", false, cc); }},
                         {1, [&](gx::Context& cc) { return zoomReadout(view, cc); }},
                         {1, [&](gx::Context& cc) { return textChip(view, view.zoomInBtn, "+", false, cc); }}});
    });
    items.push_back(gap(5));
    items.emplace_back([&](gx::Context& c) {
      // The weights give the longest label more room: of 380 px, two gaps of 5 leave 370, shared 1
      // : 1 : 1.7 as 100, 100 and 170.
      return cellRow(c, {{1, [&](gx::Context& cc) { return textChip(view, view.fitBtn, "Fit", view.zoomFit, cc); }},
                         {1, [&](gx::Context& cc) { return textChip(view, view.oneBtn, "1:1", oneToOneActive(view), cc); }},
                         {1.7f, [&](gx::Context& cc) {
                            return textChip(view, view.fsBtn, "Full screen", fullscreenActive(view), cc);
                          }}});
    });
    items.push_back(gap(13));
    items.emplace_back([&](gx::Context& c) { return caption(view, "PICTURE", c); });
    items.push_back(gap(6));
    items.emplace_back([&](gx::Context& c) {
      gx::Context full = c;
      full.cs.min.x = full.cs.max.x;
      return pictureChip(view, full);
    });
    // The open panel is an item of its own under the chip, so the items after it simply move down
    // and the list takes in the extra height.
    if (view.pictureOpen) {
      items.push_back(gap(6));
      items.emplace_back([&](gx::Context& c) { return pictureSettings(view, true, c); });
    }
    // With fewer than two monitors there is nothing to choose, so the caption goes together with
    // the chips. barForm applies the same limit.
    if (monitors >= 2) {
      items.push_back(gap(13));
      items.emplace_back([&](gx::Context& c) { return caption(view, "DISPLAY", c); });
      items.push_back(gap(6));
      items.emplace_back([&view, monitors, monitorIndex](gx::Context& c) {
        return monitorRows(view, monitors, monitorIndex, c);
      });
    }
    items.push_back(gap(13));
    items.emplace_back([&](gx::Context& c) { return caption(view, "SEND TO THE REMOTE", c); });
    items.push_back(gap(6));
    items.emplace_back([&](gx::Context& c) {
      return cellRow(c, {{1, [&](gx::Context& cc) { return textChip(view, view.winKeyBtn, "Win", false, cc); }},
                         {1, [&](gx::Context& cc) { return textChip(view, view.cadBtn, "Ctrl Alt Del", false, cc); }}});
    });
    if (!view.hostNoAudio) {
      items.push_back(gap(11));
      items.emplace_back([&](gx::Context& c) {
        gx::Context full = c;
        full.cs.min.x = full.cs.max.x;
        // The chip and the spacer are rigid and take their own width first; the text then gets
        // what is left of the row.
        return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
            full, {gx::Rigid([&](gx::Context& cc) { return soundChip(view, cc); }),
                   gx::Rigid([](gx::Context& cc) { return gx::spacer(cc, 8, 0); }),
                   gx::Flexed(1, [&](gx::Context& cc) {
                     return label(view, view.audioOn ? "Remote sound on" : "Remote sound off", chromeColor(4),
                                  gx::Weight::Medium, 9, cc);
                   })});
      });
    }
    if (!view.hostNoRestart) {
      items.push_back(gap(6));
      items.emplace_back([&](gx::Context& c) {
        gx::Context full = c;
        full.cs.min.x = full.cs.max.x;
        return restartChip(view, full);
      });
    }
  }
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return zvnHomePanel(full, chromeColor(1), chromeColor(2), 14, 10, [&](gx::Context& c) {
    // The list keeps its state in view.dockList, which outlives the frame, while items is built
    // anew on each call. The number of items can therefore change from one frame to the next, as
    // when the picture panel opens.
    return zvnList(view.th, view.dockList, int(items.size()), [&](gx::Context& cc, int i) {
      gx::Context wide = cc;
      wide.cs.min.x = wide.cs.max.x;
      const gx::Dims d = items[size_t(i)](wide);
      // Gaps report no width and captions only that of their text, so the width is raised to the
      // full one to give every item the same extent.
      return gx::Dims{std::max(d.w, wide.cs.min.x), d.h, d.baseline};
    }, c);
  });
}

// [SECTION] Bar form

// One group of the bar: its caption, 3 dp, then its controls 4 dp apart.
gx::Dims barGroup(ui& view, std::string_view title, const std::vector<widgetFn>& controls, gx::Context& ctx) {
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(
      ctx, {gx::Rigid([&](gx::Context& c) { return caption(view, title, c); }),
            gx::Rigid([](gx::Context& c) { return gx::spacer(c, 0, 3); }), gx::Rigid([&](gx::Context& c) {
              // The controls keep their natural width here, in contrast to the weighted cells of
              // the side form, and a gap goes in before each control but the first.
              rowBuilder row(c);
              for (size_t i = 0; i < controls.size(); ++i) {
                if (i > 0) row.gap(4);
                row.add(controls[i]);
              }
              return row.place();
            })});
}

gx::Dims barForm(ui& view, int64_t monitors, int64_t monitorIndex, gx::Context& ctx) {
  // These strings sit outside the groups lambda and the chips refer to them; zvnHomePanel runs the
  // lambda before barForm returns. "All" is not among them and is added as a separate chip.
  std::vector<std::string> names;
  for (int64_t i = 1; i <= monitors; ++i) names.push_back(std::to_string(i));
  auto groups = [&](gx::Context& c) {
    std::vector<widgetFn> viewControls{
        [&](gx::Context& cc) { return textChip(view, view.zoomOutBtn, "−", false, cc); },
        [&](gx::Context& cc) { return zoomReadout(view, cc); },
        [&](gx::Context& cc) { return textChip(view, view.zoomInBtn, "+", false, cc); },
        [&](gx::Context& cc) { return textChip(view, view.fitBtn, "Fit", view.zoomFit, cc); },
        [&](gx::Context& cc) { return textChip(view, view.oneBtn, "1:1", oneToOneActive(view), cc); }};
    // An empty readout is left out altogether, because chipPanel would still draw its fill and
    // insets around no text. The side form shows the same string in its hint line.
    if (!view.sizeReadout.empty()) viewControls.emplace_back([&](gx::Context& cc) { return sizeReadout(view, cc); });
    viewControls.emplace_back(
        [&](gx::Context& cc) { return textChip(view, view.fsBtn, "Full screen", fullscreenActive(view), cc); });
    std::vector<widgetFn> displayControls;
    if (monitors >= 2) {
      for (size_t i = 0; i < names.size(); ++i) {
        displayControls.emplace_back([&view, &names, i, monitorIndex](gx::Context& cc) {
          return textChip(view, view.monBtns[i], names[i], monitorIndex == int64_t(i), cc);
        });
      }
      displayControls.emplace_back(
          [&](gx::Context& cc) { return textChip(view, view.monAllBtn, "All", monitorIndex == -1, cc); });
    }
    const std::vector<widgetFn> pictureControls{[&](gx::Context& cc) { return pictureChip(view, cc); }};
    std::vector<widgetFn> sendControls{
        [&](gx::Context& cc) { return textChip(view, view.winKeyBtn, "Win", false, cc); },
        [&](gx::Context& cc) { return textChip(view, view.cadBtn, "Ctrl Alt Del", false, cc); }};
    if (!view.hostNoAudio) sendControls.emplace_back([&](gx::Context& cc) { return soundChip(view, cc); });
    if (!view.hostNoRestart) sendControls.emplace_back([&](gx::Context& cc) { return restartChip(view, cc); });

    // These widgets refer to the control vectors above, so those must stay unchanged and in scope
    // until the row has been laid out, which happens further down in this same call.
    std::vector<widgetFn> keep;
    keep.emplace_back([&](gx::Context& cc) { return barGroup(view, "View", viewControls, cc); });
    // displayControls stays empty below two monitors, and the group is then skipped so that no
    // caption stands without chips.
    if (!displayControls.empty()) {
      keep.emplace_back([&](gx::Context& cc) { return barGroup(view, "Display", displayControls, cc); });
    }
    keep.emplace_back([&](gx::Context& cc) { return barGroup(view, "Picture", pictureControls, cc); });
    keep.emplace_back([&](gx::Context& cc) { return barGroup(view, "Send", sendControls, cc); });
    // Spacers go between groups only: three groups give five entries, four with Display give
    // seven.
    std::vector<widgetFn> spaced;
    for (size_t i = 0; i < keep.size(); ++i) {
      if (i > 0) spaced.emplace_back([](gx::Context& cc) { return gx::spacer(cc, 14, 0); });
      spaced.push_back(keep[i]);
    }
    std::vector<gx::FlexChild> children;
    for (auto& w : spaced) children.push_back(gx::Rigid(w));
    // The outer minimum was raised to the full width to stretch the panel; it is dropped here so
    // that the groups keep their natural size. The End alignment lines the groups up at their
    // bottom edges, even where their controls differ in height.
    gx::Context loose = c.withConstraints({{0, 0}, c.cs.max});
    const gx::Dims row = gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::End}.layout(loose, children);
    if (!view.pictureOpen) return row;
    gx::Dims panel;
    {
      // The panel starts below the row that has just been drawn, which is why the row is laid out
      // first. The block limits the offset to the panel.
      auto at = c.ops.pushOffset({0, float(row.h + c.dp(8))});
      // The row and the gap come off the available height: of 300 px, a row of 44 and a gap of 8
      // leave 248. The floor of zero avoids a negative maximum in a very low window.
      gx::Context below = c.withConstraints({{0, 0}, {c.cs.max.x, std::max(0, c.cs.max.y - row.h - c.dp(8))}});
      panel = pictureSettings(view, false, below);
    }
    // The size covers both parts, the wider of the two and the sum of the heights, so the
    // background drawn around them includes the open panel.
    return gx::Dims{std::max(row.w, panel.w), row.h + c.dp(8) + panel.h, 0};
  };
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  // A minimum height from the caller would stretch the bar; with zero it is as high as its
  // content.
  full.cs.min.y = 0;
  return zvnHomePanel(full, chromeColor(1), chromeColor(2), 14, 6, groups);
}

}  // namespace

// [SECTION] Readout texts

std::string statsLine(int64_t width, int64_t height, std::string_view codec, int64_t fps, int64_t kbps) {
  if (width <= 0 || height <= 0) return {};
  std::string out = std::to_string(width) + "×" + std::to_string(height);
  // Every optional part brings its own separator, so an unknown value leaves no stray dot. A frame
  // rate or bit rate of zero or less counts as unknown.
  if (!codec.empty()) out += " · " + std::string(codec);
  if (fps > 0) out += " · " + std::to_string(fps) + " fps";
  if (kbps > 0 && kbps < 1000) {
    out += " · " + std::to_string(kbps) + " kbit/s";
  } else if (kbps >= 1000) {
    // The unit changes at 1000, not 1024: 999 stays "999 kbit/s", 1000 becomes "1.0 Mbit/s" and
    // 1536 becomes "1.5 Mbit/s". Even the largest int64_t divided by 1000 needs 16 digits, a point
    // and one decimal, well within the 32 bytes.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", double(kbps) / 1000);
    out += " · " + std::string(buf) + " Mbit/s";
  }
  return out;
}

// Adding 0.5 before the cut rounds to the nearest percent: a scale of 0.666 gives 67.1 and reads
// "67%".
std::string zoomReadoutText(double scale) { return std::to_string(int64_t(scale * 100 + 0.5)) + "%"; }

double currentScale(const screenUI& view) {
  // A fit scale of zero or less means that no fit has been computed yet, and 1 stands in so the
  // readout does not say "0%".
  if (view.zoomFit) return view.lastFitScale > 0 ? view.lastFitScale : 1;
  return view.zoomScale;
}

std::string sizeReadoutText(bool statsOpen, int64_t width, int64_t height, bool hasPicture, std::string_view codec,
                            int64_t fps, int64_t kbps) {
  // Tested before statsOpen, so opened statistics stay empty as well until there is a picture.
  if (!hasPicture) return {};
  if (statsOpen) return statsLine(width, height, codec, fps, kbps);
  return std::to_string(width) + "×" + std::to_string(height);
}

std::string chatBadgeText(int unread) {
  // The empty text is what sectionIcon tests to leave the badge out, so zero must not become "0".
  if (unread == 0) return {};
  if (unread < 10) return std::to_string(unread);
  return "9+";
}

// [SECTION] Controls

gx::Dims zvnSessionControls(ui& view, App& /*app*/, int64_t monitorCount, int64_t monitorIndex, int chatUnread,
                            bool vertical, gx::Context& ctx) {
  // A negative count becomes zero before the conversion; as an unsigned size it would turn into a
  // huge number of buttons. The forms get the count as it came, since their loops and the limit of
  // two already treat a negative one as no monitors.
  const size_t monitors = size_t(std::max<int64_t>(0, monitorCount));
  // This must run before either form, because both index monBtns by monitor. The buttons are
  // replaced only when the count changes: they carry their state from frame to frame, and
  // rebuilding them on every call would lose it. After a change all of them start afresh.
  if (view.monBtns.size() != monitors) {
    view.monBtns.clear();
    view.monBtns.resize(monitors);
  }
  if (vertical) return sideForm(view, monitorCount, monitorIndex, chatUnread, ctx);
  return barForm(view, monitorCount, monitorIndex, ctx);
}

// [SECTION] Section icons

gx::Dims sectionIconLayers(gx::Context& ctx, gx::Widget icon, gx::Widget badge) {
  // The full available width is taken, not the minimum, so callers have to pass a bounded width.
  const int width = ctx.cs.max.x;
  gx::Context loose = ctx.withConstraints({{0, 0}, ctx.cs.max});
  // Both layers are measured before either is drawn, because the icon is centred in the height of
  // the taller one. The badge is drawn second and so lies over the icon where they overlap.
  const gx::Measured i = gx::measure(loose, icon);
  const gx::Measured b = gx::measure(loose, badge);
  const int height = std::max(i.dims.h, b.dims.h);
  {
    auto at = ctx.ops.pushOffset({std::floor(float(width - i.dims.w) / 2), std::floor(float(height - i.dims.h) / 2)});
    ctx.ops.call(i.call);
  }
  // An empty badge can leave nothing recorded to replay, in which case the icon is the whole
  // result.
  if (b.call.valid()) {
    auto at = ctx.ops.pushOffset({float(width - b.dims.w), 0});
    ctx.ops.call(b.call);
  }
  return {width, height, 0};
}

gx::Dims sectionIcon(ui& view, const zvnTabItem& item, int unread, gx::Context& ctx) {
  // The item must carry a button, since the pointer is followed without a test. The same item
  // serves the open and the folded rail, so both use the same button for a tab.
  gx::Clickable& button = *item.button;
  const bool active = view.tab == item.index;
  const gx::Color fill =
      active ? kYellow : uikit::HoverWash(chromeColor(3).withAlpha(11), chromeColor(3), uikit::HoverFade(button, ctx));
  const gx::Color ink = active ? kNavy : paletteColor(Role::Accent);
  const std::string badge = item.index == kTabChat ? chatBadgeText(unread) : std::string();
  return button.layout(ctx, [&](gx::Context& c) {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    // The content fills the cell between the insets, which puts the badge at the right inset and
    // not beside the icon. In a 60 px cell with insets of 9 the content is 42 px wide, and an 18
    // px icon starts 12 px into it, 21 px from the edge.
    return chipPanel(full, fill, 8, 9, true, [&](gx::Context& cc) {
      gx::Context wide = cc.withConstraints({{0, 0}, cc.cs.max});
      auto icon = [&](gx::Context& g) { return zvnWorkspaceIcon(g, item.icon, ink, 18); };
      auto badgeWidget = [&](gx::Context& g) -> gx::Dims {
        if (badge.empty()) return {};
        return zvnViewerPanel(g, paletteColor(Role::Error), 8, [&](gx::Context& gg) {
          return gx::Label{.font = view.th.font(gx::Weight::Bold), .sizeSp = 7, .color = gx::kWhite}.layout(gg, badge);
        }, 3);
      };
      return sectionIconLayers(wide, icon, badgeWidget);
    });
  });
}

gx::Dims sectionIconRow(ui& view, int unread, gx::Context& ctx) {
  // The widgets below hold references to these items, so the vector must not change before the row
  // has been laid out.
  const std::vector<zvnTabItem> items = zvnTabItems(view);
  std::vector<widgetFn> keep;
  keep.reserve(items.size() * 2 + 2);
  for (const zvnTabItem& it : items) {
    keep.emplace_back([&view, &it, unread](gx::Context& c) { return sectionIcon(view, it, unread, c); });
    keep.emplace_back([](gx::Context& c) { return gx::spacer(c, 4, 0); });
  }
  keep.emplace_back([&view](gx::Context& c) { return railFoldChevron(view, uiicon::ArrowLeft, c); });
  std::vector<gx::FlexChild> children;
  for (size_t i = 0; i < keep.size(); ++i) {
    // Each item is followed by a spacer, so the chevron lands on an even index and gets a share
    // like the icons: four items make nine entries, with the chevron at index 8 and five equal
    // shares.
    children.push_back(i % 2 == 0 ? gx::Flexed(1, keep[i]) : gx::Rigid(keep[i]));
  }
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(full, children);
}

gx::Dims railFoldChevron(ui& view, uiicon::Kind kind, gx::Context& ctx) {
  // The open and the folded rail share railFoldBtn; the caller's arrow is the sole difference
  // between them. There is no yellow state, because the chevron does not stand for a tab.
  const gx::Color fill =
      uikit::HoverWash(chromeColor(3).withAlpha(11), chromeColor(3), uikit::HoverFade(view.railFoldBtn, ctx));
  return view.railFoldBtn.layout(ctx, [&](gx::Context& c) {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    return chipPanel(full, fill, 8, 9, true, [&](gx::Context& cc) { return uiicon::Draw(cc, kind, chromeColor(4), 18); });
  });
}

gx::Dims foldedRail(ui& view, int unread, gx::Context& ctx) {
  const int width = ctx.dp(kFoldedRailDp);
  // Equal minimum and maximum fix the panel at the rail's width and the full height, however few
  // buttons it holds. The panel's own size is ignored and the fixed one returned at the end.
  gx::Context sized = ctx.withConstraints({{width, ctx.cs.max.y}, {width, ctx.cs.max.y}});
  const std::vector<zvnTabItem> items = zvnTabItems(view);
  zvnHomePanel(sized, chromeColor(1), chromeColor(2), 14, 6, [&](gx::Context& c) {
    std::vector<widgetFn> keep;
    keep.emplace_back([&](gx::Context& g) { return railFoldChevron(view, uiicon::ArrowRight, g); });
    keep.emplace_back([](gx::Context& g) { return gx::spacer(g, 0, 8); });
    for (size_t i = 0; i < items.size(); ++i) {
      // The gap comes before every button but the first, which already has the 8 dp under the
      // chevron above it.
      if (i > 0) keep.emplace_back([](gx::Context& g) { return gx::spacer(g, 0, 4); });
      keep.emplace_back([&view, &it = items[i], unread](gx::Context& g) {
        gx::Context full = g;
        full.cs.min.x = full.cs.max.x;
        return sectionIcon(view, it, unread, full);
      });
    }
    std::vector<gx::FlexChild> children;
    for (auto& w : keep) children.push_back(gx::Rigid(w));
    gx::Context column = c;
    column.cs.min.x = column.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(column, children);
  });
  return {width, ctx.cs.max.y, 0};
}

}  // namespace viewerapp
