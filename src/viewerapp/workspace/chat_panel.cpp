/*
 * Draws a session's chat and hands what is typed to the session. zvnChatWorkspace stacks a notice,
 * the message list and the message field; fsChatOverlay draws that same stack under a Close button
 * in a floating panel, so both places share the editor, Send button and scroll position kept in
 * view.chat. Drawing sends nothing: ui::handleChat reads the Enter and click events and calls
 * submitChat, which empties the field and starts the send. Sizes pass down as constraints, and a
 * minimum width raised to the maximum is what makes a row span its parent.
 */
#include "viewerapp/workspace/chat_panel.h"

#include <algorithm>
#include <ctime>

#include "base/text.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/empty_state.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/kit/list_toast.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/kit/viewer_draw.h"
#include "viewerapp/kit/viewer_marks.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/strip_pieces.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

// Alpha 242 of 255 lets a little of the picture show through the panel.
inline constexpr gx::Color kPanelFill{18, 20, 27, 242};
inline constexpr gx::Color kCloseInk{231, 234, 241, 255};
inline constexpr gx::Color kCloseFill{42, 46, 58, 208};
inline constexpr float kPanelMinDp = 320;
inline constexpr float kPanelMaxDp = 470;
// Taken off all four sides of the full-screen column, so the visible panel is 24 dp narrower than
// fsChatColumnWidth says.
inline constexpr float kPanelMarginDp = 12;
inline constexpr float kRowInsetDp = 3;  // above and below each line of the list
// The sender's name is heavier than bold's neighbours: 650 on the toolkit's scale.
inline constexpr gx::Weight kSenderWeight = gx::Weight(650);

// A flexed child that takes its whole share, so what follows it stands at the far end.
gx::Dims filling(gx::Context& ctx, gx::Widget widget) {
  // Only the reported width grows; the widget still draws at its own size from the left. With a
  // share of 300 px, a label 80 px wide reports 300, and the next child starts at 300.
  const gx::Dims d = widget(ctx);
  return {std::max(d.w, ctx.cs.min.x), d.h, d.baseline};
}

// Goes by the dock of the selected tab, not of the chat tab, so under fsChatOverlay the caption's
// form follows whichever tab is selected.
bool railCaption(const ui& view) {
  return controlsVertical(view.menuDocks[size_t(sectionIndex(view.tab))], view.portrait) && !view.railFolded;
}

gx::Dims chip(ui& view, std::string_view text, gx::Color fill, gx::Color line, gx::Color ink, gx::Context& ctx) {
  return zvnHomePanel(ctx, fill, line, 8, 6, zvnViewerLabel(view.th, text, ink, gx::Weight::Bold, 7));
}

// An open vertical rail gets the short notice as a bare label; any other place gets a full-width
// strip with a dot, the longer notice and two chips.
gx::Dims caption(ui& view, gx::Context& ctx) {
  if (railCaption(view)) {
    return gx::Inset{.bottom = 2, .left = 4}.layout(ctx, zvnViewerLabel(view.th, "Messages disappear with this session.",
                                                                         toGx(homeColors.muted), gx::Weight::Medium, 9));
  }
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return zvnHomePanel(full, gx::Color{25, 182, 122, 14}, gx::Color{25, 182, 122, 40}, 14, 10, [&](gx::Context& c) {
    gx::Context row = c;
    // The panel's padding has already been taken off here, so the row spans the inner width.
    // Without this minimum the flexed notice would have no spare width to push the chips to the
    // far end.
    row.cs.min.x = row.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        row, {gx::Rigid([](gx::Context& g) { return statusDotViewer(g, paletteColor(Role::Success), 7); }),
              gx::Rigid([](gx::Context& g) { return gx::spacer(g, 8, 0); }),
              gx::Flexed(1, [&](gx::Context& g) {
                return filling(g, zvnViewerLabel(view.th, "Messages are ephemeral and disappear with this session.",
                                                 toGx(homeColors.muted), gx::Weight::Medium, 9));
              }),
              gx::Rigid([&](gx::Context& g) {
                return chip(view, "YOU · LEFT", chromeColor(1), gx::kTransparent, chromeHighlight(), g);
              }),
              gx::Rigid([](gx::Context& g) { return gx::spacer(g, 6, 0); }), gx::Rigid([&](gx::Context& g) {
                return chip(view, "REMOTE · RIGHT", toGx(homeColors.card), toGx(homeColors.line),
                            toGx(homeColors.accent), g);
              })});
  });
}

gx::Dims messages(ui& view, const chatLog& lines, gx::Context& ctx) {
  // Tight constraints give both branches the whole card: the empty state is centred in it and the
  // list fills it.
  gx::Context full = ctx.withConstraints(gx::Constraints::tight(ctx.cs.max));
  if (lines.empty()) {
    return zvnCentered(full, [&](gx::Context& c) {
      return zvnEmptyState(view.th, kWorkspaceChat, "No messages yet",
                           "Start a private conversation with the remote side.", c);
    });
  }
  // Rows are built on request by index, with lines held by reference, so the log must stay
  // unchanged until this call returns.
  return zvnList(view.th, view.chat->list, int(lines.size()),
                 [&](gx::Context& c, int i) { return chatRow(view, lines[size_t(i)], c); }, full);
}

gx::Dims composer(ui& view, gx::Context& ctx) {
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return zvnCard(full, [&](gx::Context& c) {
    gx::Context row = c;
    row.cs.min.x = row.cs.max.x;
    // Only the field is flexed: it takes the width that the gap and the Send button leave.
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        row, {gx::Flexed(1, [&](gx::Context& g) { return zvnEditor(view.th, view.chat->editor, "Message the remote side…", g); }),
              gx::Rigid([](gx::Context& g) { return gx::spacer(g, 8, 0); }),
              gx::Rigid([&](gx::Context& g) { return zvnButton(view.th, view.chat->sendBtn, "Send", kButtonStylePrimary, g); })});
  }, 9);
}

}  // namespace

chatState::chatState() {
  editor.setup(kInputSubmit);
  list.list.axis = gx::Axis::Vertical;
  list.list.scrollToEnd = true;
}

// fromHost is tested first, so a line with both flags set is labelled as the host's. The role is
// kept as a plain int, and chatRow casts it back to Role.
chatSender chatSenderOf(const chatLine& line) {
  if (line.fromHost) return {line.from + " (host)", int(Role::Success)};
  if (line.self) return {line.from + " (you)", int(Role::Accent)};
  return {line.from, int(Role::Text)};
}

std::string chatTimeText(int64_t ts) {
  if (ts <= 0) return {};
  const std::time_t t = std::time_t(ts);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  // "14:05" needs five characters and the terminator, so eight bytes hold any hour and minute that
  // localtime_r fills in.
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", local.tm_hour, local.tm_min);
  return buf;
}

// The order of the limits matters, because the window's own width has to win last. At 1 px per dp,
// a 1000 px window gives 380; 600 gives 228, raised to 320; 1600 gives 608, cut to 470; and 300
// gives 114, raised to 320, then cut to 300.
int fsChatColumnWidth(int windowWidthPx, const gx::Context& ctx) {
  int w = std::max(windowWidthPx * 38 / 100, ctx.dp(kPanelMinDp));
  w = std::min(w, ctx.dp(kPanelMaxDp));
  return std::min(w, windowWidthPx);
}

void submitChat(ui& view, App& app) {
  // An own copy, made before the field is cleared; the task captures it by value and so never
  // touches the editor from its own thread of work. A second Enter or click in the same frame
  // finds the field empty and returns below.
  const std::string text(base::trimSpace(view.chat->editor.editor.text()));
  if (text.empty()) return;
  view.chat->editor.editor.setText("");
  app.runOnTask("send chat", [text](App& a) { a.sendChat(text); });
}

gx::Dims chatRow(ui& view, const chatLine& line, gx::Context& ctx) {
  const chatSender sender = chatSenderOf(line);
  const std::string time = chatTimeText(line.ts);
  // A line may hold tens of thousands of characters, far taller than the list: its text draws only
  // the lines of it the list shows, counted from the text's own top below the sender's line.
  const gx::Context::ShownRows shown = ctx.shownRows();
  // Must use the same inset as the layout below, or the range of text lines worked out from it
  // would be shifted.
  const int insetTop = ctx.dp(kRowInsetDp);
  // Filled in by the first two children of the column and read by the third, so the text has to be
  // laid out after both.
  int senderHeight = 0, gapHeight = 0;
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return gx::Inset::symmetric(kRowInsetDp, 4).layout(full, [&](gx::Context& c) {
    gx::Context wide = c;
    wide.cs.min.x = wide.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        wide,
        {gx::Rigid([&](gx::Context& g) {
           gx::Context row = g;
           row.cs.min.x = row.cs.max.x;
           // Names, texts and times are the sender's own words: drawn as they are.
           const gx::Dims d = gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
               row, {gx::Flexed(1, [&](gx::Context& l) {
                       // The name takes all the width beside the time, which keeps the time at the
                       // right edge however short the name is. One line at most keeps a long name
                       // from making the row taller.
                       return filling(l, [&](gx::Context& ll) {
                         return gx::Label{.font = view.th.font(kSenderWeight), .sizeSp = 12.5f,
                                          .color = paletteColor(Role(sender.role)), .maxLines = 1}
                             .layout(ll, sender.text);
                       });
                     }),
                     gx::Rigid([&](gx::Context& l) {
                       return gx::Label{.font = view.th.font(gx::Weight::Normal), .sizeSp = 11,
                                        .color = paletteColor(Role::MutedText)}
                           .layout(l, time);
                     })});
           senderHeight = d.h;
           return d;
         }),
         gx::Rigid([&](gx::Context& g) {
           const gx::Dims d = gx::spacer(g, 0, 2);
           // The laid-out height is stored rather than worked out again, so textTop has the same
           // rounding to pixels as the column.
           gapHeight = d.h;
           return d;
         }),
         gx::Rigid([&](gx::Context& g) {
           // Turns the shown range from row coordinates into the text's own. With an inset of 3, a
           // sender line of 16 and a gap of 2, textTop is 21, so a shown range of 100 to 400
           // becomes 79 to 379.
           const int textTop = insetTop + senderHeight + gapHeight;
           return gx::Label{.font = view.th.font(gx::Weight::Normal), .sizeSp = 13.5f, .color = paletteColor(Role::Text)}
               .layout(g, line.text, shown.top - textTop, shown.bottom - textTop);
         })});
  });
}

// The caption and composer keep their natural heights and the message card gets what is left
// between them. The whole area is reported as used, whatever the column measured.
gx::Dims zvnChatWorkspace(ui& view, App& /*app*/, const chatLog& lines, gx::Context& ctx) {
  gx::Context full = ctx.withConstraints(gx::Constraints::tight(ctx.cs.max));
  gx::Flex{.axis = gx::Axis::Vertical}.layout(
      full, {gx::Rigid([&](gx::Context& c) { return caption(view, c); }),
             gx::Rigid([](gx::Context& c) { return gx::spacer(c, 0, 9); }),
             gx::Flexed(1, [&](gx::Context& c) {
               gx::Context card = c.withConstraints(gx::Constraints::tight(c.cs.max));
               return zvnHomePanel(card, toGx(homeColors.background), gx::kTransparent, 14, 8,
                                   [&](gx::Context& cc) { return messages(view, lines, cc); });
             }),
             gx::Rigid([](gx::Context& c) { return gx::spacer(c, 0, 9); }),
             gx::Rigid([&](gx::Context& c) { return composer(view, c); })});
  return {full.cs.max.x, full.cs.max.y, 0};
}

gx::Dims fsChatOverlay(ui& view, App& app, const chatLog& lines, gx::Context& ctx) {
  const gx::Point area = ctx.cs.max;
  const int column = fsChatColumnWidth(area.x, ctx);
  const int margin = ctx.dp(kPanelMarginDp);
  auto at = ctx.ops.pushOffset({float(area.x - column), 0});
  // Relative to the column's left edge. In an area of 1000 by 700 at 1 px per dp, the column is
  // 380 wide and starts at 620; the panel runs from 12 to 368 inside it, 632 to 988 in the area,
  // and from 12 to 688 in height.
  const gx::RectF panel{float(margin), float(margin), float(column - margin), float(area.y - margin)};
  // With a column or height of no more than two margins the panel would be empty or inverted, so
  // nothing is drawn.
  if (panel.max.x <= panel.min.x || panel.max.y <= panel.min.y) return {area.x, area.y, 0};
  ctx.ops.fillRoundRect(panel, gx::Corners::all(ctx.metric.dpf(12)), kPanelFill);
  // Presses, drags and scrolls over the panel never reach the picture under it.
  ctx.ops.hitArea(panel, view.fsChatPanel.tag(), {.scroll = true});
  // From here the origin is the panel's corner, so the body needs only the panel's size: 356 by
  // 676 in the example above.
  auto inside = ctx.ops.pushOffset(panel.min);
  const gx::Point size{int(panel.max.x - panel.min.x), int(panel.max.y - panel.min.y)};
  gx::Context body = ctx.withConstraints(gx::Constraints::tight(size));
  gx::Inset::uniform(12).layout(body, [&](gx::Context& c) {
    gx::Context full = c.withConstraints(gx::Constraints::tight(c.cs.max));
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        full, {gx::Rigid([&](gx::Context& g) {
                 gx::Context row = g;
                 row.cs.min.x = row.cs.max.x;
                 auto close = [&](gx::Context& gg) {
                   return view.fsChatCloseBtn.layout(gg, [&](gx::Context& b) {
                     // "Close" is drawn as it is here.
                     return paddedPanel(b, kCloseFill, 4, gx::Inset::uniform(7), [&](gx::Context& l) {
                       return gx::Label{.font = view.th.font(gx::Weight::Normal), .sizeSp = 12.5f, .color = kCloseInk}
                           .layout(l, "Close");
                     });
                   });
                 };
                 // The spare width goes before the button, which puts Close at the right end; the
                 // raised minimum width above is what creates that spare width.
                 return gx::Flex{.axis = gx::Axis::Horizontal, .spacing = gx::Spacing::Start}.layout(
                     row, {gx::Rigid(close)});
               }),
               gx::Rigid([](gx::Context& g) { return gx::spacer(g, 0, 6); }),
               gx::Flexed(1, [&](gx::Context& g) { return zvnChatWorkspace(view, app, lines, g); })});
  });
  return {area.x, area.y, 0};
}

}  // namespace viewerapp
