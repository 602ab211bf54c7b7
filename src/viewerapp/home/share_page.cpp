// The Share this device page: the heading, the sessions card (who is connected through the local
// host program), the ID card (online: the device ID to read out, the status line, the host's
// warnings and the last action's note, the host's buttons; offline: the start button), the offer
// to install the host as a service, and the host's chat. Everything here only draws from the
// frame snapshot; handle acts on the controls at the start of the next frame (host_actions.cpp).
// Every text the host sends is shown through hostText (plain, capped).
#include <algorithm>
#include <string>
#include <vector>

#include "gx/layout.h"
#include "uikit/card.h"
#include "uikit/responsive.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/home/host_texts.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/viewer_marks.h"

namespace viewerapp {

namespace {

// The sessions card is tinted by its state: the fill and the border carry the tint faintly.
constexpr uint8_t kTintFillAlpha = 31;
constexpr uint8_t kTintBorderAlpha = 96;
// The chat card shows the newest messages only, however long the host's log grows.
constexpr size_t kChatBubblesShown = 8;
// Own messages lean right, the others left: the bubble's share of the row.
constexpr float kBubbleWeight = 0.72f;
// Adds up to 1 with kBubbleWeight, so in a row 400 wide the bubble's share is 288 and the blank's
// 112. Change both together.
constexpr float kBubbleSpaceWeight = 0.28f;
constexpr uint8_t kOwnHeaderAlpha = 185;

// One item of the status line: 12 dp to its right, 3 dp below it.
struct statusPadding {
  // Borrowed like other widgets: what it was made from must outlive this item.
  gx::Widget item;
  gx::Dims operator()(gx::Context& ctx) const { return gx::Inset{.right = 12, .bottom = 3}.layout(ctx, item); }
};

// Replaces the alpha rather than scaling it; the colour comes in by value, so the caller's own
// stays as it was.
gx::Color withAlpha(gx::Color color, uint8_t alpha) {
  color.a = alpha;
  return color;
}

// A vertical column of rigid children.
gx::Dims column(gx::Context& ctx, std::vector<gx::FlexChild> children,
                gx::Alignment alignment = gx::Alignment::Start) {
  return gx::Flex{.axis = gx::Axis::Vertical, .alignment = alignment}.layout(ctx, children);
}

// One chat message as a bubble row with 7 dp below it: own messages on the right in the deep
// accent, the others on the left on the page background.
struct chatBubble {
  const gx::TextTheme* theme;
  bool own;
  std::string header, text;
  // Used for the message text of own bubbles only; the others take the theme's text colour.
  gx::Color ownText;

  gx::Dims operator()(gx::Context& ctx) const {
    const HomeColors& h = homeColors;
    const zvnLabel headerLabel(*theme, header, own ? withAlpha(gx::kWhite, kOwnHeaderAlpha) : toGx(h.muted),
                               gx::Weight::Bold, 8);
    const zvnLabel textLabel(*theme, text, own ? ownText : toGx(h.text), gx::Weight::Normal, 10);
    auto content = [&](gx::Context& c) {
      // A spacer made in place works here because the temporary lasts until column has returned.
      // In a list that is kept and laid out by a later statement it would be gone, so such lists
      // use named gaps.
      return column(c, {gx::Rigid(headerLabel), gx::Rigid(spacer(3)), gx::Rigid(textLabel)});
    };
    auto bubble = [&](gx::Context& c) {
      return zvnHomePanel(c, own ? toGx(h.deepAccent) : toGx(h.background), gx::kTransparent, 14, 10, content);
    };
    // Draws nothing and has no size of its own; its weight alone pushes the bubble to one side.
    auto space = [](gx::Context& c) { return gx::spacer(c, 0, 0); };
    auto row = [&](gx::Context& c) {
      if (own)
        return gx::Flex{.axis = gx::Axis::Horizontal}.layout(
            c, {gx::Flexed(kBubbleSpaceWeight, space), gx::Flexed(kBubbleWeight, bubble)});
      return gx::Flex{.axis = gx::Axis::Horizontal}.layout(
          c, {gx::Flexed(kBubbleWeight, bubble), gx::Flexed(kBubbleSpaceWeight, space)});
    };
    return column(ctx, {gx::Rigid(row), gx::Rigid(spacer(7))});
  }
};

// The widget at its natural width, centred in the full available width.
gx::Dims centred(gx::Context& ctx, gx::Widget widget) {
  // Drops the minimum size, so the widget is measured at the width it needs and isn't stretched to
  // the one the parent asks for.
  gx::Context loose = ctx.withConstraints({{0, 0}, ctx.cs.max});
  const gx::Measured m = gx::measure(loose, widget);
  // A widget wider than the room keeps its own width and gets offset 0, never a negative one. One
  // 200 wide in a room of 300 is moved by 50.
  const int width = std::max(ctx.cs.max.x, m.dims.w);
  auto at = ctx.ops.pushOffset({float((width - m.dims.w) / 2), 0});
  // Replays what measure recorded instead of laying the widget out a second time; the offset holds
  // until `at` goes out of scope.
  ctx.ops.call(m.call);
  return {width, m.dims.h, 0};
}

}  // namespace

gx::Dims zvnHome::sharePage(gx::Context& ctx) {
  // Drawing the page counts every message in the snapshot as seen, also those older than the
  // bubbles the chat card shows.
  chatSeen = int(fs.chat.Messages.size());
  auto heading = [&](gx::Context& c) {
    return pageHeading("SHARE THIS DEVICE", "Ready when support is needed.",
                       "Your device stays protected. Every session requires consent or your unattended-access policy.",
                       c);
  };
  auto sessions = [&](gx::Context& c) { return sessionCard(c, fs.sessions, fs.host); };
  auto card = [&](gx::Context& c) { return idCard(c); };
  auto offer = [&](gx::Context& c) { return serviceRow(c); };
  auto chat = [&](gx::Context& c) { return hostChatCard(c, fs.chat, gx::kWhite); };

  // Widgets are borrowed: every gap the list refers to lives until the column is laid out.
  const spacer gap16(16), gap14(14), gap12(12);
  std::vector<gx::FlexChild> items{gx::Rigid(heading)};
  // The card depends on the host's viewer count, not on the session list, and brings its own gap
  // so that nothing is left over when it is hidden.
  if (fs.online && fs.host.Viewers > 0) {
    items.push_back(gx::Rigid(sessions));
    items.push_back(gx::Rigid(gap16));
  }
  items.push_back(gx::Rigid(card));
  items.push_back(gx::Rigid(gap16));
  // Offered only while the host answers, since the service state is judged together with
  // fs.online, and gone once the service is installed.
  if (fs.online && fs.service.Supported && !fs.service.Installed) {
    items.push_back(gx::Rigid(offer));
    items.push_back(gx::Rigid(gap14));
  }
  items.push_back(gx::Rigid(chat));
  items.push_back(gx::Rigid(gap12));
  // The lambdas and gaps above are still alive here: column lays the list out before this function
  // returns.
  return column(ctx, std::move(items));
}

// [SECTION] The ID card

gx::Dims zvnHome::idCard(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const gx::Color error = paletteColor(Role::Error);
  // Returns early, so the code below may take it that the host is online when it reads the ID, the
  // warnings and the buttons' switches.
  if (!fs.online) {
    const zvnLabel title(th, fs.starting ? "Starting secure Host\u2026" : "Host component is not running",
                         toGx(h.railText), gx::Weight::SemiBold, 16);
    const std::string hostErr = hostText(fs.hostErr, kHostLineBytes);
    const zvnLabel detail(th, hostErr, toGx(h.railGold), gx::Weight::Medium, 10);
    auto start = [&](gx::Context& c) { return zvnHomeButton(th, startBtn, "Start sharing", toGx(h.deepAccent), gx::kWhite, c); };
    const spacer gap7(7), gap15(15);
    std::vector<gx::FlexChild> rows{gx::Rigid(title)};
    // The error brings its own gap. Without one, only the 15 dp gap stands between the title and
    // the button.
    if (!hostErr.empty()) {
      rows.push_back(gx::Rigid(gap7));
      rows.push_back(gx::Rigid(detail));
    }
    rows.push_back(gx::Rigid(gap15));
    rows.push_back(gx::Rigid(start));
    auto content = [&](gx::Context& c) {
      // Two centrings work together: Middle lines the rows up with each other, and centred then
      // places the whole column in the panel. column takes its list by value, so each call gets a
      // fresh copy of rows and the content can be laid out more than once.
      return centred(c, [&](gx::Context& w) { return column(w, rows, gx::Alignment::Middle); });
    };
    return zvnHomePanel(ctx, toGx(h.railBackground), gx::kTransparent, 14, 18, content);
  }

  const std::string id = hostText(fs.host.ID, kHostIDBytes);
  // Compared anew in each frame, so the hint turns back into the invitation in the first frame
  // drawn at or after copyUntil.
  const bool copied = clock().now() < copyUntil;
  const zvnLabel caption(th, "YOUR ZVN ID", toGx(h.railMuted), gx::Weight::Bold, 9);
  const zvnLabel idLine(th, id, toGx(h.railText), gx::Weight::Bold, 36);
  const zvnLabel hint(th, copied ? "Copied" : "Tell this number to your supporter \u00b7 tap to copy",
                      toGx(h.railMuted), gx::Weight::Medium, 10);
  auto idBlock = [&](gx::Context& c) {
    // The button wraps both the number and the hint, so a tap on either one copies.
    return copyBtn.layout(c, [&](gx::Context& b) {
      return column(b, {gx::Rigid(idLine), gx::Rigid(spacer(3)), gx::Rigid(hint)}, gx::Alignment::Middle);
    });
  };
  auto status = [&](gx::Context& c) {
    return shareStatusLine(c, fs.share.State, fs.share.Text, fs.host, fs.service, fs.autostart);
  };
  const std::string reason = hostText(fs.share.Reason, kHostLineBytes);
  // Red only when the share state is bad, otherwise muted. The label is made even for an empty
  // reason, but gets no row then.
  const zvnLabel reasonLine(th, reason, fs.share.bad() ? error : toGx(h.railMuted), gx::Weight::Medium, 10);
  std::vector<std::string> warnings;
  for (size_t i = 0; i < fs.host.Warnings.size() && i < kHostWarningsShown; ++i)
    warnings.push_back("! " + hostText(fs.host.Warnings[i], kHostLineBytes));
  // A second loop, so that all the strings are in place before the first label is made; a
  // push_back to warnings could still move them. The labels in turn must all exist before rows
  // borrows them below.
  std::vector<zvnLabel> warningLines;
  for (const std::string& w : warnings) warningLines.emplace_back(th, w, toGx(h.railGold), gx::Weight::Medium, 10);
  // The action's error wins over its note.
  const bool failed = !fs.actionErr.empty();
  // A reference into the snapshot, empty when the last action left neither an error nor a note;
  // the row is then left out.
  const std::string& noteText = failed ? fs.actionErr : fs.actionNote;
  const zvnLabel note(th, noteText, failed ? error : paletteColor(Role::Success), gx::Weight::SemiBold, 10);
  auto buttons = [&](gx::Context& c) {
    auto panel = [&](gx::Context& b) { return zvnRailButton(th, panelBtn, "Web panel", b); };
    auto share = [&](gx::Context& b) {
      // One button for both directions: its caption follows what the host reports, not the last
      // click, so it changes only with a newer snapshot.
      return zvnRailButton(th, shareSwitchBtn, fs.host.Sharing ? "Stop sharing" : "Start sharing", b);
    };
    auto regrant = [&](gx::Context& b) { return zvnRailButton(th, regrantBtn, "Re-choose screens", b); };
    const spacerW gap9(9);
    std::vector<gx::FlexChild> row{gx::Rigid(panel)};
    // Each optional button adds the gap in front of itself, so hiding either one or both leaves no
    // double or trailing space.
    if (fs.host.ShareSwitch) {
      row.push_back(gx::Rigid(gap9));
      row.push_back(gx::Rigid(share));
    }
    if (fs.host.GrantSaved) {
      row.push_back(gx::Rigid(gap9));
      row.push_back(gx::Rigid(regrant));
    }
    return gx::Flex{.axis = gx::Axis::Horizontal}.layout(c, row);
  };

  // A gap can stand in several places of the list: gap6 goes before the reason, each warning and
  // the note.
  const spacer gap5(5), gap12(12), gap6(6), gap13(13);
  std::vector<gx::FlexChild> rows{gx::Rigid(caption), gx::Rigid(gap5), gx::Rigid(idBlock), gx::Rigid(gap12),
                                  gx::Rigid(status)};
  if (!reason.empty()) {
    rows.push_back(gx::Rigid(gap6));
    rows.push_back(gx::Rigid(reasonLine));
  }
  for (const zvnLabel& line : warningLines) {
    rows.push_back(gx::Rigid(gap6));
    rows.push_back(gx::Rigid(line));
  }
  if (!noteText.empty()) {
    rows.push_back(gx::Rigid(gap6));
    rows.push_back(gx::Rigid(note));
  }
  // Added unconditionally, so the buttons keep the same distance from whichever line happens to be
  // the last above them.
  rows.push_back(gx::Rigid(gap13));
  rows.push_back(gx::Rigid(buttons));
  auto content = [&](gx::Context& c) {
    return centred(c, [&](gx::Context& w) { return column(w, rows, gx::Alignment::Middle); });
  };
  return zvnHomePanel(ctx, toGx(h.railBackground), gx::kTransparent, 14, 18, content);
}

// [SECTION] Sessions card, status line, service offer

gx::Dims zvnHome::sessionCard(gx::Context& ctx, const std::vector<zvnHostSession>& sessions,
                              const zvnHostStatus& host) {
  const HomeColors& h = homeColors;
  const sessionSummary summary = summarizeSessions(sessions, host, clock().wallNow());
  // One tint serves both the fill and the border, at alpha 31 and 96 of 255: the error colour when
  // the summary says someone is in control, dark gold otherwise.
  const gx::Color tint = summary.inControl ? paletteColor(Role::Error) : toGx(kDarkGold);
  std::string details;
  for (const std::string& part : summary.details) {
    // The separator goes in front of every part but the first, so one part stands alone and two
    // read "a · b".
    if (!details.empty()) details += " \u00b7 ";
    details += part;
  }
  const zvnLabel title(th, summary.title, toGx(h.text), gx::Weight::Bold, 14);
  const zvnLabel detailLine(th, details, toGx(h.muted), gx::Weight::Medium, 10);
  auto words = [&](gx::Context& c) {
    // With no details the title is drawn by itself, so an empty second line takes no height and
    // the title stays centred beside the button.
    if (details.empty()) return title(c);
    return column(c, {gx::Rigid(title), gx::Rigid(detailLine)});
  };
  const grantui::Style style = zvnGrantStyle();
  // The style gets the address of endAllBtn, a member, so the click state lasts from frame to
  // frame while the button's looks are built anew.
  const auto end = style.Small(th, {.Text = "End session", .Kind = grantui::Danger, .Btn = &endAllBtn});
  auto row = [&](gx::Context& c) {
    // The words take the width left after the gap and the button, so a long details line can't
    // push the button out of the card.
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Flexed(1, words), gx::Rigid(spacerW(12)), gx::Rigid(end)});
  };
  return uikit::Card{.Bg = withAlpha(tint, kTintFillAlpha), .Border = withAlpha(tint, kTintBorderAlpha), .Radius = 14,
                     .Inset = 12}
      .Layout(ctx, row);
}

gx::Dims zvnHome::shareStatusLine(gx::Context& ctx, std::string_view state, std::string_view text,
                                  const zvnHostStatus& host, const zvnServiceStatus& service,
                                  const zvnAutostartStatus& autostart) {
  const HomeColors& h = homeColors;
  const shareStatusItems items = shareStatus(state, text, host, service, autostart);
  // The dot and the status text share this colour, so both turn red together.
  const gx::Color statusColor = items.bad ? paletteColor(Role::Error) : toGx(h.railSuccess);
  const zvnLabel statusText(th, items.status, statusColor, gx::Weight::Bold, 10);
  auto statusItem = [&](gx::Context& c) {
    auto dot = [&](gx::Context& d) { return statusDotViewer(d, statusColor, 7); };
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid(dot), gx::Rigid(spacerW(6)), gx::Rigid(statusText)});
  };
  std::vector<zvnLabel> facts;
  facts.reserve(items.facts.size());  // the padded items below point into it
  for (const std::string& fact : items.facts) facts.emplace_back(th, fact, toGx(h.railMuted), gx::Weight::Medium, 10);
  // The status item comes first and the facts follow in their order: three facts make four items.
  std::vector<statusPadding> padded{{statusItem}};
  padded.reserve(facts.size() + 1);
  // `fact` must stay a reference. The item borrows the label, and a copy made by the loop would be
  // gone before Wrap draws it.
  for (const zvnLabel& fact : facts) padded.push_back({fact});
  // Built only when padded is complete, because these widgets borrow its elements and a growing
  // vector could move them.
  const std::vector<gx::Widget> children(padded.begin(), padded.end());
  // The gap is 0 because every item carries its own padding to the right and below, which also
  // parts the lines when the facts wrap.
  return uikit::Wrap(ctx, 0, children);
}

// Has no condition of its own; sharePage decides whether the offer is shown.
gx::Dims zvnHome::serviceRow(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const zvnLabel title(th, "Not installed as a service yet", toGx(h.text), gx::Weight::Bold, 13);
  const zvnLabel line(th,
                      "Without it ZVN starts only after someone signs in \u2014 the login screen and elevated apps "
                      "stay out of reach.",
                      toGx(h.muted), gx::Weight::Normal, 10);
  auto words = [&](gx::Context& c) { return column(c, {gx::Rigid(title), gx::Rigid(spacer(2)), gx::Rigid(line)}); };
  auto install = [&](gx::Context& c) {
    return zvnHomeButton(th, installBtn, "Install service", toGx(h.deepAccent), gx::kWhite, c);
  };
  auto row = [&](gx::Context& c) {
    // As in the sessions card, the words give way: they get what remains beside the 14 dp gap and
    // the button.
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Flexed(1, words), gx::Rigid(spacerW(14)), gx::Rigid(install)});
  };
  return zvnHomePanel(ctx, toGx(h.card), toGx(h.line), 14, 14, row);
}

// [SECTION] Host chat

gx::Dims zvnHome::hostChatCard(gx::Context& ctx, const zvnHostChat& chat, gx::Color ownText) {
  const HomeColors& h = homeColors;
  const zvnLabel kicker(th, "HOST CHAT", toGx(h.accent), gx::Weight::Bold, 9);
  const zvnLabel empty(th, "Messages will appear here while a session is active.", toGx(h.muted),
                       gx::Weight::Normal, 10);

  // The newest messages, oldest of them first; their texts made plain before anything draws.
  const size_t first = chat.Messages.size() > kChatBubblesShown ? chat.Messages.size() - kChatBubblesShown : 0;
  std::vector<chatBubble> bubbles;
  bubbles.reserve(chat.Messages.size() - first);  // the rows below point into it
  // With 11 messages first is 3 and the bubbles show 3 to 10; with 8 or fewer it is 0 and all are
  // shown. The size is compared before subtracting, as an unsigned difference would wrap.
  for (size_t i = first; i < chat.Messages.size(); ++i) {
    const zvnHostChatMessage& m = chat.Messages[i];
    // Messages from the host are the own ones here, since this device is the host: they go to the
    // right. The text is made plain and capped at this point, and the bubble keeps the result.
    bubbles.push_back({&th, m.FromHost, chatHeader(m), hostText(m.Text, kHostChatTextBytes), ownText});
  }

  auto editor = [&](gx::Context& c) { return zvnHomeEditor(th, hostChatEd, "Write a message\u2026", c); };
  auto send = [&](gx::Context& c) {
    return zvnHomeButton(th, sendHostChatBtn, "Send", toGx(h.deepAccent), gx::kWhite, c);
  };
  auto editorRow = [&](gx::Context& c) { return uikit::Row(c, editor, {gx::Widget(send)}); };

  const spacer gap10(10), gap7(7);
  std::vector<gx::FlexChild> rows{gx::Rigid(kicker), gx::Rigid(gap10)};
  // The placeholder stands in for the bubbles; the editor row below stays in both cases.
  if (bubbles.empty()) rows.push_back(gx::Rigid(empty));
  // Taken by reference, since the row borrows the bubble and a loop copy would not last until the
  // panel draws.
  for (const chatBubble& b : bubbles) rows.push_back(gx::Rigid(b));
  rows.push_back(gx::Rigid(gap7));
  rows.push_back(gx::Rigid(editorRow));
  return zvnHomePanel(ctx, toGx(h.card), toGx(h.line), 14, 18, [&](gx::Context& c) { return column(c, rows); });
}

}  // namespace viewerapp
