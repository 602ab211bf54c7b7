#include "viewerapp/workspace/handover_panel.h"

#include <algorithm>
#include <tuple>

#include "base/format.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "uikit/responsive.h"
#include "uitext/uitext.h"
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

// How much of the panel the tab has room for, from all of it down to the least that keeps the
// answers, a row of the viewer list, the message field and "Close" on screen in the smallest window
// at the largest text size.
constexpr int kAllLines = 0;  // a text wrapped over all the lines it needs
constexpr int kLeftOut = -1;  // a text not shown
struct panelFit {
  float marginDp;           // the card kept off the tab's top and bottom edges when its lists fill it
  float gapShare;           // of each gap between the parts
  int askLines;             // the most lines of the heading naming who asks
  int reasonLines;          // the most lines of the reason a request gives
  int viewerLines;          // the most lines of a viewer row's text
  bool message;             // the message row
  bool messageOneLine;      // the field and "Send" side by side at any width
  bool messageBesideClose;  // the field and "Send" on the bottom row, where its width has room
};
constexpr panelFit kPanelFits[] = {
    {16, 1, kAllLines, kAllLines, kAllLines, true, false, false},
    // A reason or a name too long for the whole panel to fit is cut to two lines first.
    {16, 1, 2, 2, kAllLines, true, false, false},
    {0, 1, 2, 2, kAllLines, true, false, false},
    {0, 1, 2, 2, kAllLines, true, true, false},
    {0, 0.5f, 1, 1, kAllLines, true, true, false},
    {0, 0.5f, 1, 1, kAllLines, true, true, true},
    {0, 0.25f, 1, 1, 1, true, true, true},
    {0, 0.25f, 1, kLeftOut, 1, true, true, true},
    // Only a tab shorter than the smallest window makes gives up the message row.
    {0, 0.25f, 1, kLeftOut, 1, false, true, false},
};
// The message field beside the bottom row's buttons keeps at least this width, else it goes on a
// row of its own above them.
constexpr float kLeastFieldBesideCloseDp = 120;
// The width of a list's scroll indicator with its padding (zvnListScrollbar).
constexpr float kListIndicatorRoomDp = 10;

gx::Dims plainLabel(ui& view, std::string_view text, gx::Color ink, float sizeSp, gx::Context& ctx) {
  return gx::Label{.font = view.th.font(gx::Weight::Normal), .sizeSp = sizeSp, .color = ink}.layout(ctx, text);
}

// `maxLines`: the most lines of the row's text, or kAllLines.
gx::Dims viewerRow(ui& view, const wire::Viewer& v, base::WallTime now, int maxLines, gx::Context& ctx) {
  const std::string text = viewerRowText(v, now);
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return gx::Inset{.bottom = 5}.layout(full, [&](gx::Context& c) {
    gx::Context row = c;
    row.cs.min.x = row.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        row, {gx::Flexed(1, [&](gx::Context& g) {
                const gx::Dims d = gx::Label{.font = view.th.font(gx::Weight::Normal),
                                             .sizeSp = 13,
                                             .color = paletteColor(Role::Text),
                                             .maxLines = maxLines}
                                       .layout(g, text);
                return gx::Dims{std::max(d.w, g.cs.min.x), d.h, d.baseline};
              }),
              gx::Rigid(v.Control ? zvnViewerLabel(view.th, "has control", paletteColor(Role::Success), gx::Weight::Normal, 12)
                                  : zvnViewerLabel(view.th, "watching", paletteColor(Role::MutedText), gx::Weight::Normal,
                                                   12))});
  });
}

// "<name> is asking for control" in the heading's style, on at most `maxLines` lines (kAllLines:
// whole): a name too long for them is cut with "…" on a line of its own before the words, so that
// they still say it.
gx::Dims askHeading(ui& view, const std::string& name, int maxLines, gx::Context& ctx) {
  const std::string whole = name + " is asking for control";
  const gx::Label style{.font = view.th.font(gx::Weight(650)), .sizeSp = 15, .color = paletteColor(Role::Text)};
  gx::Label most = style;
  most.maxLines = maxLines;
  if (gx::measureText(ctx, most, whole).h >= gx::measureText(ctx, style, whole).h) return hdr(ctx, view.th, whole);
  gx::Label cut = style;
  cut.maxLines = 1;
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Start}.layout(
      full, {gx::Flexed(1, [&](gx::Context& g) { return cut.layout(g, name); }),
             gx::Rigid([&](gx::Context& g) { return style.layout(g, uitext::T(" is asking for control")); })});
}

// The height of `count` items laid out one under the other at the context's width.
int naturalHeight(gx::Context& ctx, int count, const gx::ElementWidget& item) {
  int height = 0;
  for (int i = 0; i < count; ++i) height += gx::measure(ctx, [&](gx::Context& g) { return item(g, i); }).dims.h;
  return height;
}

}  // namespace

std::pair<int, int> handoverListHeights(int room, int viewers, int lines, int viewersLeast) {
  room = std::max(0, room);
  if (viewers + lines <= room) return {viewers, lines};
  // Each keeps at least half the room, or all it needs when that is less, the viewer list at least
  // its least; the other takes the rest.
  const int viewersHeight = std::min({viewers, room, std::max({room / 2, room - lines, viewersLeast})});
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
  std::vector<std::string> lineTexts;
  for (const viewerLine& l : lines) lineTexts.push_back(l.Name + ": " + l.Text);

  // The column's parts of their own height, top to bottom, as much of them as `fit` keeps; the
  // viewer list goes after the head, the lines after their caption.
  struct panelParts {
    dialogRows head, request, linesHead, tail;
  };
  const auto partsFor = [&](const panelFit& fit) {
    auto gap = [share = fit.gapShare](float dp) {
      return [height = dp * share](gx::Context& g) { return gx::spacer(g, 0, height); };
    };
    panelParts parts;
    parts.head.emplace_back([&](gx::Context& g) { return hdr(g, view.th, "Who is on this machine"); });
    parts.head.emplace_back(gap(8));
    if (viewers.empty()) {
      parts.head.emplace_back(
          zvnViewerLabel(view.th, "Only you. The host has reported no other viewer.", muted, gx::Weight::Normal, 13));
    }
    if (ask) {
      dialogRows& request = parts.request;
      request.emplace_back(gap(14));
      request.emplace_back([&, most = fit.askLines](gx::Context& g) { return askHeading(view, ask->Name, most, g); });
      if (fit.reasonLines != kLeftOut) {
        request.emplace_back(gap(4));
        if (ask->Why.empty()) {
          request.emplace_back(zvnViewerLabel(view.th, "no reason given", muted, gx::Weight::Normal, 13));
        } else {
          request.emplace_back([&, most = fit.reasonLines](gx::Context& g) {
            return gx::Label{.font = view.th.font(gx::Weight::Normal), .sizeSp = 13, .color = muted, .maxLines = most}
                .layout(g, ask->Why);
          });
        }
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
    if (!lineTexts.empty()) {
      parts.linesHead.emplace_back(gap(14));
      parts.linesHead.emplace_back(zvnKicker(view.th, "BETWEEN VIEWERS"));
      parts.linesHead.emplace_back(gap(6));
    }
    auto field = [&](gx::Context& f) { return zvnEditor(view.th, view.hoMsgEd, "Say something, or give a reason…", f); };
    auto send = [&](gx::Context& f) { return zvnButton(view.th, view.hoSendBtn, "Send", kButtonStylePlain, f); };
    auto between = [](gx::Context& w) { return gx::spacer(w, uikit::kGapDp, 0); };
    auto messageRow = [=, oneLine = fit.messageOneLine](gx::Context& g) {
      if (!oneLine) return uikit::Row(g, field, {gx::Widget(send)});
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
          g, {gx::Flexed(1, field), gx::Rigid(between), gx::Rigid(send)});
    };
    auto left = [&](gx::Context& l) -> gx::Dims {
      if (selfHasControl || others == 0) return {};
      if (pending) return zvnViewerLabel(view.th, "Asked — waiting for an answer…", muted, gx::Weight::Normal, 13)(l);
      return modalBtn(l, "Ask for control", view.th, view.hoAskBtn, accent, gx::kWhite);
    };
    auto close = [&](gx::Context& r) { return modalBtn(r, "Close", view.th, view.handoverCloseBtn, panelFill, text); };
    auto bottomRow = [=](gx::Context& g) { return dialogButtonRow(g, left, close); };
    if (fit.message && !fit.messageBesideClose) {
      parts.tail.emplace_back(gap(14));
      parts.tail.emplace_back(messageRow);
    }
    parts.tail.emplace_back(gap(10));
    if (!fit.message || !fit.messageBesideClose) {
      parts.tail.emplace_back(bottomRow);
      return parts;
    }
    // The field, "Send", then the bottom row's own items on one line where the field keeps its
    // least width (the note that this viewer waits for an answer breaks into the lines a button's
    // height holds); else the message row above the bottom row.
    parts.tail.emplace_back([=, lineGap = gap(10)](gx::Context& g) {
      const int spacing = g.dp(uikit::kGapDp);
      gx::Context natural = g.withConstraints({{0, 0}, {gx::kInfinity, g.cs.max.y}});
      const gx::Dims closeDims = gx::measure(natural, close).dims;
      // What the field and the left item share.
      const int shared = g.cs.max.x - gx::measure(natural, send).dims.w - closeDims.w - 2 * spacing;
      const int fieldLeast = g.dp(kLeastFieldBesideCloseDp);
      int leftWidth = gx::measure(natural, left).dims.w;
      if (leftWidth > 0 && shared - leftWidth - spacing < fieldLeast && pending) {
        gx::Context narrow = g.withConstraints({{0, 0}, {std::max(0, shared - spacing - fieldLeast), g.cs.max.y}});
        const gx::Dims wrapped = gx::measure(narrow, left).dims;
        if (wrapped.h <= closeDims.h) leftWidth = wrapped.w;
      }
      if (shared - (leftWidth > 0 ? leftWidth + spacing : 0) < fieldLeast) {
        const dialogRows rows = {messageRow, lineGap, bottomRow};
        return rigidRows(g, rows);
      }
      auto leftWithin = [&](gx::Context& l) {
        gx::Context within = l;
        within.cs.max.x = std::min(within.cs.max.x, leftWidth);
        return left(within);
      };
      std::vector<gx::FlexChild> line = {gx::Flexed(1, field), gx::Rigid(between), gx::Rigid(send), gx::Rigid(between)};
      if (leftWidth > 0) {
        line.push_back(gx::Rigid(leftWithin));
        line.push_back(gx::Rigid(between));
      }
      line.push_back(gx::Rigid(close));
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(g, line);
    });
    return parts;
  };

  // A list that scrolls keeps its rows clear of its scroll indicator.
  const float viewerBar = listFits(view.hoViewerList.list.position) ? 0 : kListIndicatorRoomDp;
  const float lineBar = listFits(view.hoLineList.list.position) ? 0 : kListIndicatorRoomDp;
  int viewerLines = kAllLines;  // as the fit in use allows
  auto viewerItem = [&](gx::Context& g, int i) {
    return gx::Inset{.right = viewerBar}.layout(
        g, [&](gx::Context& gg) { return viewerRow(view, viewers[size_t(i)], now, viewerLines, gg); });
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
    const int linesNeed = naturalHeight(loose, int(lineTexts.size()), lineItem);
    int viewersNeed = 0, viewersLeast = 0;
    const auto measureViewers = [&] {
      viewersNeed = naturalHeight(loose, int(viewers.size()), viewerItem);
      // The list keeps at least its first row whole: the tab gives up the rest of the panel first.
      viewersLeast = std::min(viewersNeed, naturalHeight(loose, std::min(1, int(viewers.size())), viewerItem));
    };
    measureViewers();

    // The whole panel where the tab has the room; in a shorter tab a long reason and the name of
    // who asks keep two lines, the card comes closer to its edges, the lines between viewers, the
    // gaps and the reason give up their room in turn, the message field moves onto the bottom row
    // and a long name in the viewer list keeps one line, so that the answers, a row of the list,
    // the message field and "Close" stay on screen.
    gx::Measured headPart, requestPart, linesHeadPart, tailPart;
    int room = 0;
    for (const panelFit& fit : kPanelFits) {
      if (fit.viewerLines != viewerLines) {
        viewerLines = fit.viewerLines;
        measureViewers();
      }
      const panelParts parts = partsFor(fit);
      headPart = measured(parts.head);
      requestPart = measured(parts.request);
      linesHeadPart = measured(parts.linesHead);
      tailPart = measured(parts.tail);
      room = std::max(0, c.cs.max.y - 2 * c.dp(fit.marginDp) - headPart.dims.h - requestPart.dims.h - tailPart.dims.h);
      if (room >= viewersLeast) break;
    }
    // The lines between viewers with their caption where a line of their text fits beside the
    // list's first row (their list scrolls, so one long message still shows its start); the list
    // and the lines share the room.
    int viewersHeight = std::min(viewersNeed, room), linesHeight = 0;
    const int oneTextLine = gx::measure(loose, [&](gx::Context& g) {
                              return gx::Inset{.right = lineBar, .bottom = 3}.layout(
                                  g, [&](gx::Context& gg) { return plainLabel(view, "M", text, 12, gg); });
                            }).dims.h;
    const int linesLeast =
        std::min(oneTextLine, naturalHeight(loose, std::min(1, int(lineTexts.size())), lineItem));
    const bool showLines = linesNeed > 0 && room - viewersLeast - linesHeadPart.dims.h >= linesLeast;
    if (showLines) {
      std::tie(viewersHeight, linesHeight) =
          handoverListHeights(room - linesHeadPart.dims.h, viewersNeed, linesNeed, viewersLeast);
    }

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
    if (showLines) {
      place(linesHeadPart);
      list(view.hoLineList, int(lineTexts.size()), linesHeight, lineItem);
    }
    place(tailPart);
    return gx::Dims{width, y, 0};
  }, blankCardPress::StaysOnCard);  // it closes by its buttons, the pill and the dimmed area alone
}

}  // namespace viewerapp
