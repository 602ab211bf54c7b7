#include "viewerapp/workspace/handover_panel.h"

#include <algorithm>

#include "base/format.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "uikit/responsive.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/kit/list_toast.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/dialog_frame.h"
#include "viewerapp/window/strip_pieces.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

// The card keeps this far off the tab's top and bottom edges when its lists fill it.
constexpr float kCardMarginDp = 16;
// The width of a list's scroll indicator with its padding (zvnListScrollbar).
constexpr float kListIndicatorRoomDp = 10;

gx::Dims plainLabel(ui& view, std::string_view text, gx::Color ink, float sizeSp, gx::Context& ctx) {
  return gx::Label{.font = view.th.font(gx::Weight::Normal), .sizeSp = sizeSp, .color = ink}.layout(ctx, text);
}

gx::Dims viewerRow(ui& view, const wire::Viewer& v, base::WallTime now, gx::Context& ctx) {
  const std::string text = viewerRowText(v, now);
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return gx::Inset{.bottom = 5}.layout(full, [&](gx::Context& c) {
    gx::Context row = c;
    row.cs.min.x = row.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        row, {gx::Flexed(1, [&](gx::Context& g) {
                const gx::Dims d = plainLabel(view, text, paletteColor(Role::Text), 13, g);
                return gx::Dims{std::max(d.w, g.cs.min.x), d.h, d.baseline};
              }),
              gx::Rigid(v.Control ? zvnViewerLabel(view.th, "has control", paletteColor(Role::Success), gx::Weight::Normal, 12)
                                  : zvnViewerLabel(view.th, "watching", paletteColor(Role::MutedText), gx::Weight::Normal,
                                                   12))});
  });
}

// The height of `count` items laid out one under the other at the context's width.
int naturalHeight(gx::Context& ctx, int count, const gx::ElementWidget& item) {
  int height = 0;
  for (int i = 0; i < count; ++i) height += gx::measure(ctx, [&](gx::Context& g) { return item(g, i); }).dims.h;
  return height;
}

}  // namespace

std::pair<int, int> handoverListHeights(int room, int viewers, int lines) {
  room = std::max(0, room);
  if (viewers + lines <= room) return {viewers, lines};
  // Each keeps at least half the room, or all it needs when that is less; the other takes the rest.
  const int viewersHeight = std::min(viewers, std::max(room / 2, room - lines));
  return {viewersHeight, std::min(lines, room - viewersHeight)};
}

std::string viewerRowText(const wire::Viewer& viewer, base::WallTime now) {
  std::string out = viewer.Name;
  if (viewer.Self) out += "  (you)";
  if (viewer.Since > 0) {
    const auto joined = base::WallTime(std::chrono::seconds(viewer.Since));
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(std::max(now - joined, base::Duration{}));
    out += "  ·  " + base::formatDuration(minutes);
  }
  return out;
}

void ui::handleHandoverClicks(App& app, gx::Context& ctx) {
  if (controlPillBtn.clicked(ctx)) pendHandover = !pendHandover;
  if (app.Ask()) pendHandover = true;
  if (handoverCloseBtn.clicked(ctx)) pendHandover = false;
  auto takeField = [&] {
    std::string text = hoMsgEd.editor.text();
    hoMsgEd.editor.setText("");
    return text;
  };
  if (hoAskBtn.clicked(ctx)) app.RequestControl(takeField());
  if (hoWatchBtn.clicked(ctx)) app.AnswerControlRequest("watch");
  if (hoLeaveBtn.clicked(ctx)) app.AnswerControlRequest("leave");
  if (hoRefuseBtn.clicked(ctx)) app.AnswerControlRequest("refuse");
  if (hoSendBtn.clicked(ctx)) app.SendViewerMessage(takeField());
  while (auto event = hoMsgEd.editor.nextEvent()) {
    if (event->kind == gx::EditorEvent::Submit) app.SendViewerMessage(takeField());
  }
}

gx::Dims handoverModal(ui& view, App& app, gx::Context& ctx) {
  const std::optional<controlAsk> ask = app.Ask();
  const std::vector<wire::Viewer> viewers = app.Viewers();
  const std::vector<viewerLine> lines = app.Lines();
  const int others = app.Others();
  const bool pending = app.Pending();
  const bool selfHasControl =
      std::any_of(viewers.begin(), viewers.end(), [](const wire::Viewer& v) { return v.Self && v.Control; });
  const base::WallTime now = app.clock().wallNow();
  const gx::Color text = paletteColor(Role::Text), muted = paletteColor(Role::MutedText);
  const gx::Color panelFill = paletteColor(Role::ControlFill), accent = paletteColor(Role::Accent);
  auto gap = [](float dp) { return [dp](gx::Context& g) { return gx::spacer(g, 0, dp); }; };

  // The column's parts of their own height, top to bottom; the viewer list and the lines between
  // viewers go where their comments say.
  dialogRows head;
  head.emplace_back([&](gx::Context& g) { return hdr(g, view.th, "Who is on this machine"); });
  head.emplace_back(gap(8));
  if (viewers.empty()) {
    head.emplace_back(
        zvnViewerLabel(view.th, "Only you. The host has reported no other viewer.", muted, gx::Weight::Normal, 13));
  }
  // (the viewer list)
  dialogRows request;
  std::string asking, why;
  if (ask) {
    asking = ask->Name + " is asking for control";
    why = ask->Why;
    request.emplace_back(gap(14));
    request.emplace_back([&](gx::Context& g) { return hdr(g, view.th, asking); });
    request.emplace_back(gap(4));
    if (why.empty()) {
      request.emplace_back(zvnViewerLabel(view.th, "no reason given", muted, gx::Weight::Normal, 13));
    } else {
      request.emplace_back([&](gx::Context& g) { return plainLabel(view, why, muted, 13, g); });
    }
    request.emplace_back(gap(10));
    request.emplace_back([&](gx::Context& g) {
      auto keep = [&](gx::Context& b) { return modalBtn(b, "Keep control", view.th, view.hoRefuseBtn, panelFill, text); };
      auto watch = [&](gx::Context& b) {
        return modalBtn(b, "Give up, keep watching", view.th, view.hoWatchBtn, accent, gx::kWhite);
      };
      auto leave = [&](gx::Context& b) {
        return modalBtn(b, "Give up and leave", view.th, view.hoLeaveBtn, paletteColor(Role::Error), gx::kWhite);
      };
      const gx::Widget left[] = {keep}, right[] = {watch, leave};
      return dialogButtons(g, left, right);
    });
  }
  std::vector<std::string> lineTexts;
  for (const viewerLine& l : lines) lineTexts.push_back(l.Name + ": " + l.Text);
  dialogRows linesHead;
  if (!lineTexts.empty()) {
    linesHead.emplace_back(gap(14));
    linesHead.emplace_back(zvnKicker(view.th, "BETWEEN VIEWERS"));
    linesHead.emplace_back(gap(6));
  }
  // (the lines)
  dialogRows tail;
  tail.emplace_back(gap(14));
  tail.emplace_back([&](gx::Context& g) {
    auto field = [&](gx::Context& f) { return zvnEditor(view.th, view.hoMsgEd, "Say something, or give a reason…", f); };
    auto send = [&](gx::Context& f) { return zvnButton(view.th, view.hoSendBtn, "Send", kButtonStylePlain, f); };
    return uikit::Row(g, field, {gx::Widget(send)});
  });
  tail.emplace_back(gap(10));
  tail.emplace_back([&](gx::Context& g) {
    auto left = [&](gx::Context& l) -> gx::Dims {
      if (selfHasControl || others == 0) return {};
      if (pending) return zvnViewerLabel(view.th, "Asked — waiting for an answer…", muted, gx::Weight::Normal, 13)(l);
      return modalBtn(l, "Ask for control", view.th, view.hoAskBtn, accent, gx::kWhite);
    };
    auto right = [&](gx::Context& r) { return modalBtn(r, "Close", view.th, view.handoverCloseBtn, panelFill, text); };
    return dialogButtonRow(g, left, right);
  });

  // A list that scrolls keeps its rows clear of its scroll indicator.
  const float viewerBar = listFits(view.hoViewerList.list.position) ? 0 : kListIndicatorRoomDp;
  const float lineBar = listFits(view.hoLineList.list.position) ? 0 : kListIndicatorRoomDp;
  auto viewerItem = [&](gx::Context& g, int i) {
    return gx::Inset{.right = viewerBar}.layout(
        g, [&](gx::Context& gg) { return viewerRow(view, viewers[size_t(i)], now, gg); });
  };
  auto lineItem = [&](gx::Context& g, int i) {
    return gx::Inset{.right = lineBar, .bottom = 3}.layout(
        g, [&](gx::Context& gg) { return plainLabel(view, lineTexts[size_t(i)], text, 12, gg); });
  };

  return modal(view, ctx, [&](gx::Context& c) {
    const int width = c.cs.max.x;
    gx::Context loose = c.withConstraints({{width, 0}, {width, gx::kInfinity}});
    const auto measured = [&](const dialogRows& rows) {
      return gx::measure(loose, [&](gx::Context& g) { return rigidRows(g, rows); });
    };
    const gx::Measured headPart = measured(head), requestPart = measured(request), linesHeadPart = measured(linesHead);
    const gx::Measured tailPart = measured(tail);
    // The two lists take the height the rest leaves in the tab (the card kept off its edges), so
    // the answers and "Close" are always on screen however many viewers and lines there are.
    const int room = std::max(0, c.cs.max.y - 2 * c.dp(kCardMarginDp) - headPart.dims.h - requestPart.dims.h -
                                     linesHeadPart.dims.h - tailPart.dims.h);
    const auto [viewersHeight, linesHeight] =
        handoverListHeights(room, naturalHeight(loose, int(viewers.size()), viewerItem),
                            naturalHeight(loose, int(lineTexts.size()), lineItem));

    int y = 0;
    const auto place = [&](const gx::Measured& part) {
      auto at = c.ops.pushOffset({0, float(y)});
      c.ops.call(part.call);
      y += part.dims.h;
    };
    const auto list = [&](gx::ScrollList& state, int count, int height, const gx::ElementWidget& item) {
      if (count == 0) return;
      auto at = c.ops.pushOffset({0, float(y)});
      gx::Context box = c.withConstraints({{width, 0}, {width, height}});
      y += zvnList(view.th, state, count, item, box).h;
    };
    place(headPart);
    list(view.hoViewerList, int(viewers.size()), viewersHeight, viewerItem);
    place(requestPart);
    place(linesHeadPart);
    list(view.hoLineList, int(lineTexts.size()), linesHeight, lineItem);
    place(tailPart);
    return gx::Dims{width, y, 0};
  }, blankCardPress::StaysOnCard);  // it closes by its buttons, the pill and the dimmed area alone
}

}  // namespace viewerapp
