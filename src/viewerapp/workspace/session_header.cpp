#include "viewerapp/workspace/session_header.h"

#include "base/format.h"
#include "base/text.h"
#include "gx/layout.h"
#include "uiicon/uiicon.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/kit/viewer_marks.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/zvn_target.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/header_chips.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

gx::Dims gapW(gx::Context& ctx, float widthDp) { return gx::spacer(ctx, widthDp, 0); }

gx::Color dotColor(connState state) {
  if (state == kStateConnected) return paletteColor(Role::Success);
  if (state == kStateDeclined || state == kStateError) return paletteColor(Role::Error);
  return paletteColor(Role::MutedText);
}

gx::Dims startChip(ui& view, App& app, gx::Context& ctx) {
  const std::string text = startChipText(app.sessionElapsed());
  return zvnViewerPanel(ctx, paletteColor(Role::ControlFill), 8,
                        zvnViewerLabel(view.th, text, paletteColor(Role::Accent), gx::Weight::Bold, 10), 8);
}

gx::Dims disconnectButton(ui& view, gx::Context& ctx) {
  return view.disconnectBtn.layout(ctx, [&](gx::Context& c) {
    return zvnViewerPanel(c, chromeColor(3).withAlpha(10), 9,
                          zvnViewerLabel(view.th, "Disconnect", paletteColor(Role::Error), gx::Weight::Normal, 10), 8);
  });
}

}  // namespace

sideInfo versionNotice(std::string_view remoteVersion) {
  sideInfo info;
  info.title = "This machine is on a different version";
  // Each line a whole paragraph, wrapped by the dialog: the tables keep the two long sentences in
  // halves.
  info.lines = {base::format(uitext::T("Here: v%s   ·   there: v%s."), kViewerVersion, remoteVersion),
                joinedSentence({"A mismatched pair can look like a network fault: the picture stutters or",
                                "a feature answers oddly, and nothing says why."}),
                "",
                joinedSentence({"Updating fetches the latest signed build on the remote machine and",
                                "restarts it. This session drops and reconnects on its own."})};
  info.update = true;
  return info;
}

std::string startChipText(std::string_view sessionElapsed) {
  if (sessionElapsed.empty()) return "00:00";
  if (base::startsWith(sessionElapsed, "from ")) {
    return std::string(uitext::T("from ")) + std::string(sessionElapsed.substr(5));
  }
  return std::string(sessionElapsed);
}

statusTexts statusFor(const frameSnap& fs, std::string_view nick, std::string_view transportLabel,
                      gx::Color transportColor) {
  statusTexts out;
  out.title = !nick.empty() ? std::string(nick) : !fs.s.remoteName.empty() ? fs.s.remoteName : "Remote session";
  if (!fs.linked) {
    out.subtitle = !fs.s.errMsg.empty() ? fs.s.errMsg : std::string(connStateString(fs.s.state));
    out.color = paletteColor(Role::MutedText);
    return out;
  }
  // The pieces the session knows, " · " between them: a host that has not described itself yet
  // leaves no separator standing at the start.
  std::string line;
  const auto add = [&line](std::string_view piece) {
    if (piece.empty()) return;
    if (!line.empty()) line += " · ";
    line += piece;
  };
  if (!nick.empty() && !fs.s.remoteName.empty() && !base::equalFoldAscii(nick, fs.s.remoteName)) add(fs.s.remoteName);
  add(fs.s.remotePlatform);
  if (!fs.s.remoteVersion.empty()) add("v" + fs.s.remoteVersion);
  if (!fs.fingerprint.empty()) add(uitext::T("encrypted"));
  add(transportLabel);
  out.color = transportColor;
  if (!fs.s.remoteVersion.empty() && fs.s.remoteVersion != kViewerVersion) {
    line += uitext::T(" · UPDATE");
    out.color = paletteColor(Role::Warning);
    out.update = true;
  }
  out.subtitle = std::move(line);
  return out;
}

gx::Dims zvnStatusBlock(ui& view, std::string_view title, std::string_view subtitle, gx::Color color,
                        gx::Clickable& click, gx::Context& ctx) {
  const gx::Color sub = click.hovered(ctx) ? paletteColor(Role::Text) : color;
  return click.layout(ctx, [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid(zvnViewerLabel(view.th, title, paletteColor(Role::Text), gx::Weight::SemiBold, 13)),
            gx::Rigid(zvnViewerLabel(view.th, subtitle, sub, gx::Weight::Normal, 10))});
  });
}

gx::Dims zvnErrorCard(ui& view, std::string_view text, gx::Context& ctx) {
  const gx::Color ink = paletteColor(Role::Error);
  return view.logBtn2.layout(ctx, [&](gx::Context& c) {
    return zvnHomePanel(c, gx::Color::rgb(0xffeeef), gx::Color::rgb(0xf5cbcf), 14, 10, [&](gx::Context& cc) {
      gx::Context full = cc;
      full.cs.min.x = full.cs.max.x;
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
          full, {gx::Flexed(1, zvnViewerLabel(view.th, text, ink, gx::Weight::Medium, 10)),
                 gx::Rigid([](gx::Context& g) { return gapW(g, 8); }),
                 gx::Rigid(zvnViewerLabel(view.th, "Details ›", ink, gx::Weight::Bold, 10))});
    });
  });
}

gx::Dims zvnDockToggle(ui& view, gx::Context& ctx) {
  const dockMode mode = view.menuDocks[size_t(sectionIndex(view.tab))];
  const uiicon::Kind icon = controlsVertical(mode, view.portrait) ? uiicon::DockSide : uiicon::DockBar;
  const gx::Color fill = view.zvnDockBtn.hovered(ctx) ? chromeColor(3).withAlpha(24) : paletteColor(Role::ControlFill);
  const gx::Color ink = paletteColor(Role::Text);
  return view.zvnDockBtn.layout(ctx, [&](gx::Context& c) {
    return zvnViewerPanel(c, fill, 8, [&](gx::Context& cc) {
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
          cc, {gx::Rigid(uiicon::Widget{icon, ink, 15}), gx::Rigid([](gx::Context& g) { return gapW(g, 7); }),
               gx::Rigid(zvnViewerLabel(view.th, dockModeLabel(mode), ink, gx::Weight::Bold, 10))});
    }, 8);
  });
}

gx::Dims zvnSessionHeader(ui& view, App& app, const frameSnap& fs, bool live, gx::Context& ctx) {
  const std::string nick = app.nick();
  const statusTexts status =
      fs.linked ? statusFor(fs, nick, app.transportLabel(), toGx(app.transportColor())) : statusFor(fs, nick, "", {});
  if (status.update && view.hostUpdBtn.clicked(ctx)) {
    view.pendInfo = versionNotice(fs.s.remoteVersion);
    // The same press opened the log inside the block; the notice comes first.
    view.showLog = true;
    view.logJumpToEnd = true;
  }

  // With the notice the whole block is the notice's button; its press opens the log as well.
  auto shownBlock = [&](gx::Context& c) {
    return zvnStatusBlock(view, status.title, status.subtitle, status.color,
                          status.update ? view.hostUpdBtn : view.logBtn, c);
  };
  auto titleBlock = [&](gx::Context& c) -> gx::Dims {
    if (!fs.linked) return shownBlock(c);
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid(shownBlock), gx::Rigid([](gx::Context& g) { return gapW(g, 6); }),
            gx::Rigid([&](gx::Context& cc) { return zvnSquareIcon(view.nickBtn, uiicon::Pencil, false, cc); })});
  };
  auto dot = [&](gx::Context& c) { return statusDotViewer(c, dotColor(fs.s.state), 7); };
  auto gap = [](float dp) { return [dp](gx::Context& c) { return gapW(c, dp); }; };
  auto g8 = gap(8), g7 = gap(7);
  auto key = [&](gx::Context& c) { return live ? zvnHostKeyChip(view, app, c) : gx::Dims{}; };
  auto pill = [&](gx::Context& c) { return live ? zvnControlPill(view, app, fs.s.control, c) : gx::Dims{}; };
  auto access = [&](gx::Context& c) { return live ? zvnAccessChip(view, app, fs, c) : gx::Dims{}; };
  auto chip = [&](gx::Context& c) { return live ? startChip(view, app, c) : gx::Dims{}; };
  auto dock = [&](gx::Context& c) { return live ? zvnDockToggle(view, c) : gx::Dims{}; };
  auto dockGap = [&](gx::Context& c) { return live ? gapW(c, 7) : gx::Dims{}; };
  auto disconnect = [&](gx::Context& c) { return fs.linked ? disconnectButton(view, c) : gx::Dims{}; };

  auto row = [&](gx::Context& c) {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        full, {gx::Rigid(dot), gx::Rigid(g8), gx::Flexed(1, titleBlock), gx::Rigid(key), gx::Rigid(g7),
               gx::Rigid(pill), gx::Rigid(g8), gx::Rigid(access), gx::Rigid(g8), gx::Rigid(chip), gx::Rigid(g8), gx::Rigid(dock), gx::Rigid(dockGap),
               gx::Rigid(disconnect)});
  };
  gx::Context wide = ctx;
  wide.cs.min.x = wide.cs.max.x;
  return zvnViewerPanel(wide, paletteColor(Role::Panel), 0, row, 12);
}

}  // namespace viewerapp
