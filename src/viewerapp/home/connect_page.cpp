// The Connect page: the heading, the account row, the quick-connect card and the two lower cards
// (recent computers, LAN devices), in a scrolling layout that adapts to the width or, for large
// windows with recent computers, a non-scrolling one whose lower cards fill the remaining height.
// Everything here only draws; handle acts on the controls at the start of the next frame.
#include <algorithm>
#include <string>
#include <vector>

#include "gx/layout.h"
#include "uiicon/uiicon.h"
#include "uikit/responsive.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/session_kit.h"

namespace viewerapp {

namespace {

constexpr float kItemGapDp = 16;
// An example device ID in its three groups and an example private LAN address.
constexpr const char* kTargetHint = "482 193 7056 or 192.168.1.42";

// The widget with its minimum height raised to `height` (within the maximum).
gx::Dims atLeast(gx::Context& ctx, int height, gx::Widget widget) {
  gx::Context c = ctx;
  c.cs.min.y = std::clamp(height, c.cs.min.y, std::max(c.cs.min.y, c.cs.max.y));
  return widget(c);
}

// The widget filling the whole of its constraints' maximum.
gx::Dims filling(gx::Context& ctx, gx::Widget widget) {
  gx::Context c = ctx.withConstraints(gx::Constraints::tight(ctx.cs.max));
  return widget(c);
}

}  // namespace

gx::Dims zvnHome::connectHeading(gx::Context& ctx) {
  return pageHeading("SECURE REMOTE VIEWER", "Support without boundaries.",
                     "Connect by ZVN ID, address, or a device discovered on your local network.", ctx);
}

gx::Dims zvnHome::connectPage(gx::Context& ctx) {
  auto heading = [&](gx::Context& c) { return connectHeading(c); };
  auto account = [&](gx::Context& c) { return accountRow(c); };
  auto quick = [&](gx::Context& c) { return quickConnectCard(c); };
  auto recent = [&](gx::Context& c) { return recentCard(c); };
  auto lan = [&](gx::Context& c) { return lanDevicesCard(c); };
  auto pair = [&](gx::Context& c) { return lowerPair(c); };

  std::vector<gx::Widget> items{heading, account, quick};
  if (fs.prefs.Recents.empty()) {
    pad = {};
    items.push_back(lan);
  } else if (ctx.cs.max.x < ctx.dp(kFillMinWidthDp)) {
    pad = {};
    items.push_back(recent);
    items.push_back(lan);
  } else {
    items.push_back(pair);  // sets pad
  }
  const spacer gap(kItemGapDp);
  std::vector<gx::FlexChild> column;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) column.push_back(gx::Rigid(gap));
    column.push_back(gx::Rigid(items[i]));
  }
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx, column);
}

// The LAN devices card and the recent computers card side by side, equally tall: filler rows even
// out the row counts, and both are measured off screen first so each can be given the taller
// height.
gx::Dims zvnHome::lowerPair(gx::Context& ctx) {
  const int recents = int(fs.prefs.Recents.size());
  const int peers = std::max(1, int(fs.lanPeers.size()));  // no peer: the card's one-line notice
  pad = {.recent = std::max(peers - recents, 0), .lan = std::max(recents - peers, 0)};

  const int gap = ctx.dp(kItemGapDp);
  const int column = std::max(0, (ctx.cs.max.x - gap) / 2);
  // Measured without input, so the measuring pass takes no clicks; its recording is never drawn.
  gx::Context measuring = ctx.disabled().withConstraints({{column, 0}, {column, ctx.cs.max.y}});
  const int lanHeight = gx::measure(measuring, [&](gx::Context& c) { return lanDevicesCard(c); }).dims.h;
  const int recentHeight = gx::measure(measuring, [&](gx::Context& c) { return recentCard(c); }).dims.h;
  const int height = std::max(lanHeight, recentHeight);

  auto lan = [&](gx::Context& c) { return atLeast(c, height, [&](gx::Context& cc) { return lanDevicesCard(cc); }); };
  auto recent = [&](gx::Context& c) { return atLeast(c, height, [&](gx::Context& cc) { return recentCard(cc); }); };
  return gx::Flex{.axis = gx::Axis::Horizontal}.layout(
      ctx, {gx::Flexed(1, lan), gx::Rigid(spacerW(kItemGapDp)), gx::Flexed(1, recent)});
}

gx::Dims zvnHome::connectPageFill(gx::Context& ctx) {
  pad = {};
  fillPair = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{fillPair};

  auto heading = [&](gx::Context& c) { return connectHeading(c); };
  auto account = [&](gx::Context& c) { return accountRow(c); };
  auto quick = [&](gx::Context& c) { return quickConnectCard(c); };
  auto lan = [&](gx::Context& c) { return filling(c, [&](gx::Context& cc) { return lanDevicesCard(cc); }); };
  auto recent = [&](gx::Context& c) { return filling(c, [&](gx::Context& cc) { return recentCard(cc); }); };
  auto cards = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal}.layout(
        c, {gx::Flexed(1, lan), gx::Rigid(spacerW(kItemGapDp)), gx::Flexed(1, recent)});
  };
  gx::Context tall = ctx;
  tall.cs.min.y = tall.cs.max.y;
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(
      tall, {gx::Rigid(heading), gx::Rigid(account), gx::Rigid(spacer(kItemGapDp)), gx::Rigid(quick),
             gx::Rigid(spacer(kItemGapDp)), gx::Flexed(1, cards)});
}

// [SECTION] The quick-connect card

gx::Dims zvnHome::quickConnectCard(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const zvnLabel kicker(th, "QUICK CONNECT", toGx(h.accent), gx::Weight::Bold, 9);
  auto inputs = [&](gx::Context& c) { return inputRow(c); };
  auto test = [&](gx::Context& c) { return testRow(c); };
  auto testCard = [&](gx::Context& c) { return connectionTest(c); };
  auto error = [&](gx::Context& c) { return errorLine(c); };
  auto column = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid(kicker), gx::Rigid(spacer(12)), gx::Rigid(inputs), gx::Rigid(spacer(10)), gx::Rigid(test),
            gx::Rigid(testCard), gx::Rigid(error)});
  };
  return zvnHomePanel(ctx, toGx(h.card), toGx(h.line), 14, 18, column);
}

gx::Dims zvnHome::inputRow(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const zvnLabel targetLabel(th, "REMOTE ID OR LAN ADDRESS", toGx(h.muted), gx::Weight::Bold, 9);
  const zvnLabel keyLabel(th, "E2E KEY", toGx(h.muted), gx::Weight::Bold, 9);
  auto targetField = [&](gx::Context& c) { return zvnEditor(th, targetEd, kTargetHint, c); };
  auto eye = [&](gx::Context& c) {
    return keyEyeBtn.layout(c, [&](gx::Context& ec) {
      auto icon = uiicon::Widget{eyeKind(keyReveal), eyeInk(!keyEd.editor.text().empty()), 16};
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
          ec, {gx::Rigid(spacerW(6)), gx::Rigid(icon)});
    });
  };
  auto keyField = [&](gx::Context& c) { return zvnEditorWith(th, keyEd, "739512", eye, c); };
  auto targetColumn = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid(targetLabel), gx::Rigid(spacer(5)), gx::Rigid(targetField)});
  };
  auto keyColumn = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(keyLabel), gx::Rigid(spacer(5)),
                                                          gx::Rigid(keyField)});
  };
  const std::string_view caption = fs.dialing ? "Checking\u2026" : "Connect";
  auto button = [&](gx::Context& c) {
    return zvnHomeButton(th, connectBtn, caption, toGx(h.deepAccent), gx::kWhite, c);
  };

  if (uikit::Pair(ctx)) {
    auto keyAndButton = [&](gx::Context& c) {
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::End}.layout(
          c, {gx::Flexed(1, keyColumn), gx::Rigid(spacerW(8)), gx::Rigid(button)});
    };
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::End}.layout(
        ctx, {gx::Flexed(1, targetColumn), gx::Rigid(spacerW(16)), gx::Flexed(1, keyAndButton)});
  }
  auto wideButton = [&](gx::Context& c) {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    return button(full);
  };
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(
      ctx, {gx::Rigid(targetColumn), gx::Rigid(spacer(10)), gx::Rigid(keyColumn), gx::Rigid(spacer(12)),
            gx::Rigid(wideButton)});
}

gx::Dims zvnHome::testRow(gx::Context& ctx) {
  const grantui::Style style = zvnGrantStyle();
  const bool busy = diagBusy();
  auto chip = style.Chip(th, busy ? "Testing\u2026" : "Test first", busy, &diagBtn);
  const zvnLabel note(th, "Checks the road to that machine before you knock.", toGx(homeColors.muted),
                      gx::Weight::Normal, 9);
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
      ctx, {gx::Rigid(chip), gx::Rigid(spacerW(8)), gx::Flexed(1, note)});
}

gx::Dims zvnHome::errorLine(gx::Context& ctx) {
  // The failed probe's message wins over the card's own error.
  const std::string& text = !fs.dialErr.empty() ? fs.dialErr : connectErr;
  if (text.empty()) return {};
  const zvnLabel line(th, text, paletteColor(Role::Error), gx::Weight::SemiBold, 10);
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx, {gx::Rigid(spacer(9)), gx::Rigid(line)});
}

}  // namespace viewerapp
