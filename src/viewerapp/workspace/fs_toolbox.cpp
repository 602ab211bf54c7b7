/*
 * Draws the floating toolbox and the small cube with the viewer mark, and works out where a
 * floating bar may stand in its window. fsToolbox first builds two lists of widgets, view controls
 * and actions, then measures them joined to choose between one row and two, and finally paints the
 * backing under the result. The buttons' clickables and drag targets live in `ui`, so they outlast
 * the frame; nothing here acts on a press.
 */
#include "viewerapp/workspace/fs_toolbox.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gx/layout.h"
#include "gx/text.h"
#include "uiicon/uiicon.h"
#include "uikit/hover.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/viewer_draw.h"
#include "viewerapp/kit/viewer_marks.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/sound_side.h"
#include "viewerapp/window/strip_pieces.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/drive_workspace.h"
#include "viewerapp/workspace/session_controls.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

using widgetFn = std::function<gx::Dims(gx::Context&)>;

// Used twice: as the gap between the two groups in a single row, and as the width that row must
// leave free. The latter matches the bar's 6 dp inset on both sides, so a change here affects the
// fit test too.
inline constexpr float kRowGapDp = 12;

gx::Dims button(ui& view, gx::Clickable& click, std::string_view text, gx::Color fill, gx::Color ink, gx::Inset inset,
                gx::Context& ctx) {
  // The wash is all or nothing, 1 under the pointer and 0 elsewhere, with no fade between.
  const gx::Color shown = uikit::HoverWash(fill, ink, click.hovered(ctx) ? 1.0f : 0.0f);
  return click.layout(ctx, [&](gx::Context& c) {
    return paddedPanel(c, shown, 4, inset, zvnViewerLabel(view.th, text, ink, gx::Weight::Normal, 13));
  });
}

gx::Dims toggle(ui& view, gx::Clickable& click, std::string_view text, bool selected, gx::Context& ctx) {
  // Drawn under `chrome`: the palette's accent is the chrome table's.
  const gx::Color fill = selected ? paletteColor(Role::Accent).withAlpha(210) : kToolboxButtonFill;
  return button(view, click, text, fill, kToolboxInk, gx::Inset{8, 11, 8, 11}, ctx);
}

gx::Dims action(ui& view, gx::Clickable& click, std::string_view text, gx::Color ink, gx::Context& ctx) {
  return button(view, click, text, kToolboxButtonFill, ink, gx::Inset::uniform(8), ctx);
}

// One area serves both a click and a drag: the drag target is laid over the mark's button and lets
// presses through, so the button still gets them.
gx::Dims grip(ui& view, gx::Context& ctx) {
  const gx::Dims d = view.fsMarkBtn.layout(ctx, [](gx::Context& c) { return zvnViewerMark(c, 24); });
  ctx.ops.hitArea(gx::RectF::ofSize(float(d.w), float(d.h)), view.fsBarDrag.target.tag(),
                  {.passThrough = true, .cursor = gx::Cursor::Grab});
  return d;
}

gx::Dims row(gx::Context& ctx, const std::vector<widgetFn>& items) {
  rowBuilder r(ctx);
  for (const widgetFn& w : items) r.add(w);
  return r.place();
}

}  // namespace

// Keeps the bar inside the window and tells whether its centre lies left of the window's. In a
// 1000 x 800 window, an unplaced bar of 200 x 50 with a margin of 10 goes to 790, 740; its centre
// at 890 is past 500, so the flag is false.
barPlacement placeFloatingBar(gx::PointF pos, bool placed, gx::Point size, gx::Point window, float marginPx) {
  const float maxX = float(window.x - size.x), maxY = float(window.y - size.y);
  if (!placed) pos = {maxX - marginPx, maxY - marginPx};
  // The lower bound is applied last on purpose: a bar wider than the window has a negative maxX
  // and then starts at 0, with its left end visible. std::clamp would not allow such reversed
  // bounds.
  pos.x = std::max(std::min(pos.x, maxX), 0.0f);
  pos.y = std::max(std::min(pos.y, maxY), 0.0f);
  return {pos, float(window.x) / 2 > float(size.x) / 2 + pos.x};
}

std::string toolboxChatLabel(int unread) { return unread == 0 ? "Chat" : "Chat (" + std::to_string(unread) + ")"; }

gx::Dims fsToolbox(ui& view, App& app, int unread, int64_t monitors, int64_t monitorIndex, gx::Context& ctx) {
  const size_t count = size_t(std::max<int64_t>(0, monitors));
  // Rebuilt only when the number of monitors changes; doing it every frame would throw away what
  // the buttons remember between frames, such as a press in progress.
  if (view.monBtns.size() != count) {
    view.monBtns.clear();
    view.monBtns.resize(count);
  }
  // The width is captured by value because the widget runs after gapW has returned.
  auto gapW = [](float dp) -> widgetFn { return [dp](gx::Context& c) { return gx::spacer(c, dp, 0); }; };
  const std::string percent = zoomReadoutText(currentScale(view));
  std::vector<std::string> names;
  // Labels count from 1 while monitorIndex counts from 0, so index 0 is "1". The strings must stay
  // alive until the layout below, since the buttons take views of them.
  for (size_t i = 1; i <= count; ++i) names.push_back(std::to_string(i));

  std::vector<widgetFn> viewGroup{
      [&](gx::Context& c) { return grip(view, c); },
      gapW(5),
      [&](gx::Context& c) {
        return view.fsFoldBtn.layout(c, [](gx::Context& cc) {
          return zvnViewerPanel(cc, kToolboxButtonFill, 8,
                                [](gx::Context& i) { return uiicon::Draw(i, uiicon::Minimize, kToolboxInk, 15); }, 8);
        });
      },
      gapW(5),
      [&](gx::Context& c) { return toggle(view, view.zoomOutBtn, "−", false, c); },
      gapW(3),
      [&](gx::Context& c) { return toggle(view, view.zoomInBtn, "+", false, c); },
      gapW(7),
      [&](gx::Context& c) { return lbl(view.th, percent, kToolboxScaleInk, 12)(c); },
      gapW(7),
      [&](gx::Context& c) { return toggle(view, view.fitBtn, "Fit", view.zoomFit, c); },
      gapW(3),
      [&](gx::Context& c) { return toggle(view, view.oneBtn, "1:1", !view.zoomFit && view.zoomScale == 1, c); }};
  // With fewer than two monitors there is nothing to choose, so neither the numbers nor "All"
  // appear.
  if (count >= 2) {
    viewGroup.push_back(gapW(10));
    for (size_t i = 0; i < count; ++i) {
      // `i` is captured by value: these widgets run after the loop has ended, and each needs its
      // own index.
      viewGroup.emplace_back([&view, &names, i, monitorIndex](gx::Context& c) {
        return toggle(view, view.monBtns[i], names[i], monitorIndex == int64_t(i), c);
      });
      viewGroup.push_back(gapW(3));
    }
    // A monitorIndex of -1 stands for all monitors and matches none of the numbered buttons.
    viewGroup.emplace_back([&](gx::Context& c) { return toggle(view, view.monAllBtn, "All", monitorIndex == -1, c); });
  }

  const std::string chat = toolboxChatLabel(unread);
  // Read once per frame, and false whenever the host has no files, in which case the drive button
  // is left out altogether.
  const bool mounted = !view.hostNoFiles && !app.files().driveMount().empty();
  std::vector<widgetFn> actionGroup{
      [&](gx::Context& c) { return action(view, view.fsChatBtn, chat, unread > 0 ? kToolboxAmber : kToolboxInk, c); },
      gapW(5),
      [&](gx::Context& c) -> gx::Dims {
        if (view.hostNoFiles) return {};
        // Mounting and unmounting have separate clickables, so a press begun on one is not taken
        // by the other when the state flips.
        if (mounted) return action(view, view.driveCard->unmountBtn, "Unmount", kToolboxAmber, c);
        return action(view, view.driveCard->mountBtn, "Mount drive", kToolboxInk, c);
      },
      gapW(5),
      [&](gx::Context& c) { return action(view, view.fsWinBtn, "Win", kToolboxInk, c); },
      gapW(5),
      [&](gx::Context& c) { return action(view, view.fsCadBtn, "Ctrl+Alt+Del", kToolboxInk, c); },
      gapW(5),
      [&](gx::Context& c) -> gx::Dims {
        if (view.hostNoAudio) return {};
        const gx::Color ink = toGx(audioFg(view.audioOn, toRgba(kToolboxInk), toRgba(kToolboxAmber)));
        return action(view, view.fsAudioBtn, audioBtnLabel(view.audioOn), ink, c);
      },
      gapW(5),
      [&](gx::Context& c) { return action(view, view.fsExitBtn, "Exit FS", kToolboxInk, c); },
      gapW(5),
      [&](gx::Context& c) { return action(view, view.fsDiscBtn, "Disconnect", kToolboxRed, c); }};

  // Copies the widgets, because the two groups are still needed whole for the two-row form.
  std::vector<widgetFn> single = viewGroup;
  single.push_back(gapW(kRowGapDp));
  single.insert(single.end(), actionGroup.begin(), actionGroup.end());
  auto singleRow = [&](gx::Context& c) { return row(c, single); };
  // Measured before the inset is applied, hence the subtraction: at 1 px per dp and 1000 px
  // available, a row of up to 988 px stays single.
  const bool oneRow = widthOf(ctx, singleRow) <= ctx.cs.max.x - ctx.dp(kRowGapDp);

  auto content = [&](gx::Context& c) -> gx::Dims {
    if (oneRow) return singleRow(c);
    // Infinite width and no minimum let each row take its natural size, so the two can be compared
    // and aligned.
    gx::Context loose = c.withConstraints({{0, 0}, {gx::kInfinity, c.cs.max.y}});
    const gx::Measured top = gx::measure(loose, [&](gx::Context& cc) { return row(cc, actionGroup); });
    const gx::Measured bottom = gx::measure(loose, [&](gx::Context& cc) { return row(cc, viewGroup); });
    const int w = std::max(top.dims.w, bottom.dims.w);
    const int gap = c.dp(5);
    {
      // The narrower row is aligned to the side the bar stands on: for rows of 500 and 420 px the
      // offset is 0 on the left and 80 on the right. The block limits this offset to one row.
      auto at = c.ops.pushOffset({view.fsBarOnLeft ? 0.0f : float(w - top.dims.w), 0});
      c.ops.call(top.call);
    }
    {
      // The view controls go below the actions: a top row 30 px high and a gap of 5 put them at
      // 35.
      auto at = c.ops.pushOffset({view.fsBarOnLeft ? 0.0f : float(w - bottom.dims.w), float(top.dims.h + gap)});
      c.ops.call(bottom.call);
    }
    return {w, top.dims.h + gap + bottom.dims.h, 0};
  };
  // Laid out before the backing is painted, since the fill needs the final size and has to lie
  // beneath the buttons.
  const gx::Measured padded = gx::measure(ctx, [&](gx::Context& c) { return gx::Inset::uniform(6).layout(c, content); });
  roundedFill(ctx, padded.dims.size(), kToolboxFill, 8);
  ctx.ops.call(padded.call);
  return padded.dims;
}

// Combines click and drag as the bar's grip does, but with a button and drag target of its own, so
// the cube and the bar do not share press state.
gx::Dims fsCube(ui& view, gx::Context& ctx) {
  const gx::Dims d = view.fsCubeBtn.layout(ctx, [](gx::Context& c) {
    return zvnViewerPanel(c, kToolboxFill, 8, [](gx::Context& cc) { return zvnViewerMark(cc, 26); }, 9);
  });
  ctx.ops.hitArea(gx::RectF::ofSize(float(d.w), float(d.h)), view.fsCubeDrag.target.tag(),
                  {.passThrough = true, .cursor = gx::Cursor::Grab});
  return d;
}

}  // namespace viewerapp
