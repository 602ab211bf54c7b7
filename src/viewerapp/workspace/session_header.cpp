#include "viewerapp/workspace/session_header.h"

#include <algorithm>
#include <span>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "gx/layout.h"
#include "gx/text.h"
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

// The least the title block keeps beside the chips: the nickname button and some ten letters of
// the name. Below it the chips move to lines of their own under the title.
constexpr float kTitleBlockMinDp = 120;
// Between the title's line and a line of chips under it, and between two lines of chips.
constexpr float kChipLineGapDp = 6;

// The translated text on one line, cut with "…" to the width given.
gx::Dims oneLine(ui& view, std::string_view text, gx::Color color, gx::Weight weight, float sizeSp, gx::Context& ctx) {
  return gx::Label{.font = view.th.font(weight), .sizeSp = sizeSp, .color = color, .maxLines = 1}.layout(
      ctx, uitext::T(text));
}

// A piece of the header after the title block, with the plain gaps before it (kept when the piece
// beside them is absent, as zero size). A piece with a cap keeps its whole width while the title
// block keeps its least beside everything, and is cut to the cap first when it does not. A piece
// with a least width may then be laid out narrower still, down to that, to keep a line of chips
// from breaking.
struct headerPiece {
  float gapDp;
  gx::Widget widget;
  float leastDp = 0;
  float capDp = 0;
};

// A piece's place while the lines are filled: widths in pixels.
struct pieceFit {
  int gap;    // the plain gaps before it, absent pieces' gaps included
  int w;      // its width, the least of it once squeezed
  int least;  // the narrowest it may be laid out (its own width when it keeps that)
  int line = 0;
};

// Fills lines in order, the first `firstRoom` wide and the others `room`: a piece that does not
// fit where its line has got to takes the slack of the squeezable pieces on that line (itself
// included) first, else starts the next line (a line's first piece has no gap before it, except
// on the first line, beside the title). Returns the number of lines.
int fitOnLines(std::vector<pieceFit>& pieces, int firstRoom, int room) {
  int line = 0, x = 0;
  size_t lineStart = 0;
  auto squeeze = [&](size_t upTo, int need) {  // takes `need` px from pieces lineStart..upTo
    for (size_t j = lineStart; j <= upTo && need > 0; ++j) {
      const int take = std::min(need, pieces[j].w - pieces[j].least);
      if (take <= 0) continue;
      pieces[j].w -= take;
      need -= take;
      if (j < upTo) x -= take;
    }
  };
  auto slack = [&](size_t upTo) {
    int total = 0;
    for (size_t j = lineStart; j <= upTo; ++j) total += std::max(0, pieces[j].w - pieces[j].least);
    return total;
  };
  for (size_t i = 0; i < pieces.size(); ++i) {
    pieceFit& p = pieces[i];
    const int lineRoom = line == 0 ? firstRoom : room;
    int before = x == 0 && line > 0 ? 0 : p.gap;
    int need = x + before + p.w - lineRoom;
    if (need > 0 && slack(i) < need && (x > 0 || line == 0)) {
      ++line;
      x = 0;
      lineStart = i;
      before = 0;
      need = p.w - room;
    }
    if (need > 0) squeeze(i, need);
    p.line = line;
    x += before + p.w;
  }
  return line + 1;
}

// The header's content: the dot, 8 dp, the title block taking the rest of the line, then the
// pieces at their own width. When they would leave the title block less than its least width,
// a capped piece is cut to its cap first; when that is not enough, the pieces that do not fit
// beside it move, in order, to lines under it, each line ending at the right edge; a squeezable
// piece gives up its slack before a line breaks. Each piece is laid out at its own width once (its
// clicks are taken then); a capped or squeezed one again, narrower.
gx::Dims headerRows(gx::Context& ctx, gx::Widget dot, gx::Widget titleBlock, std::span<const headerPiece> pieces) {
  const int width = ctx.cs.max.x;
  gx::Context loose = ctx.withConstraints({{0, 0}, ctx.cs.max});
  const gx::Measured dotDrawn = gx::measure(loose, dot);
  const int lead = dotDrawn.dims.w + ctx.dp(8);
  struct placed {
    gx::Measured drawn;
    const headerPiece* piece;
    pieceFit fit;
    int x = 0;  // in its line
  };
  std::vector<placed> shown;
  int gap = 0, tail = 0;
  for (const headerPiece& piece : pieces) {
    gap += ctx.dp(piece.gapDp);
    gx::Measured m = gx::measure(loose, piece.widget);
    if (m.dims.w == 0 && m.dims.h == 0) continue;
    tail += gap + m.dims.w;
    const int least = piece.leastDp > 0 ? std::min(m.dims.w, ctx.dp(piece.leastDp)) : m.dims.w;
    const pieceFit fit{.gap = gap, .w = m.dims.w, .least = least};
    shown.push_back({std::move(m), &piece, fit});
    gap = 0;
  }
  tail += gap;  // the gaps after the last piece stand as well

  int titleWidth = std::max(0, width - lead - tail);
  if (titleWidth < ctx.dp(kTitleBlockMinDp)) {
    for (placed& p : shown) {
      const int cap = ctx.dp(p.piece->capDp);
      if (p.piece->capDp <= 0 || p.drawn.dims.w <= cap) continue;
      gx::Context capped = loose;
      capped.cs.max.x = cap;
      p.drawn = gx::measure(capped, p.piece->widget);
      tail -= p.fit.w - p.drawn.dims.w;
      p.fit.w = p.drawn.dims.w;
      p.fit.least = std::min(p.fit.least, p.fit.w);
    }
    titleWidth = std::max(0, width - lead - tail);
  }
  int lines = 1;
  if (titleWidth < ctx.dp(kTitleBlockMinDp) && !shown.empty()) {
    std::vector<pieceFit> fits;
    for (const placed& p : shown) fits.push_back(p.fit);
    lines = fitOnLines(fits, std::max(0, width - lead - ctx.dp(kTitleBlockMinDp)), width);
    for (size_t i = 0; i < shown.size(); ++i) {
      placed& p = shown[i];
      if (fits[i].w < p.fit.w) {
        gx::Context narrow = loose;
        narrow.cs.max.x = fits[i].w;
        p.drawn = gx::measure(narrow, p.piece->widget);
      }
      p.fit = fits[i];
    }
    // The title block takes what the pieces beside it leave.
    int beside = 0;
    for (const placed& p : shown) {
      if (p.fit.line == 0) beside += p.fit.gap + p.drawn.dims.w;
    }
    titleWidth = std::max(0, width - lead - beside);
  }
  std::vector<int> lineEnd(size_t(lines), 0);
  for (placed& p : shown) {
    int& x = lineEnd[size_t(p.fit.line)];
    p.x = x + (x == 0 && p.fit.line > 0 ? 0 : p.fit.gap);
    x = p.x + p.drawn.dims.w;
  }

  gx::Context titleCtx = ctx.withConstraints({{titleWidth, 0}, {titleWidth, ctx.cs.max.y}});
  const gx::Measured title = gx::measure(titleCtx, titleBlock);
  // Line 0: the pieces beside the title start where the title block ends.
  const int piecesAt = lead + titleWidth;
  int y = 0;
  for (int line = 0; line < lines; ++line) {
    int height = line == 0 ? std::max(dotDrawn.dims.h, title.dims.h) : 0;
    for (const placed& p : shown) {
      if (p.fit.line == line) height = std::max(height, p.drawn.dims.h);
    }
    if (line > 0) y += ctx.dp(kChipLineGapDp);
    const int startX = line == 0 ? piecesAt : std::max(0, width - lineEnd[size_t(line)]);
    auto centred = [&](const gx::Measured& m, int x) {
      auto at = ctx.ops.pushOffset({float(x), float(y + (height - m.dims.h) / 2)});
      ctx.ops.call(m.call);
    };
    if (line == 0) {
      centred(dotDrawn, 0);
      centred(title, lead);
    }
    for (const placed& p : shown) {
      if (p.fit.line == line) centred(p.drawn, startX + p.x);
    }
    y += height;
  }
  const gx::Point size = ctx.cs.constrain({width, y});
  return {size.x, size.y, 0};
}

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
  // One line each, cut with "…" to the width the block is given: a host's name or version of a
  // kilobyte would otherwise stand one letter per line down the window.
  auto titleLine = [&](gx::Context& l) {
    return oneLine(view, title, paletteColor(Role::Text), gx::Weight::SemiBold, 13, l);
  };
  auto subtitleLine = [&](gx::Context& l) { return oneLine(view, subtitle, sub, gx::Weight::Normal, 10, l); };
  return click.layout(ctx, [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(titleLine), gx::Rigid(subtitleLine)});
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
  auto nickButton = [&](gx::Context& c) { return zvnSquareIcon(view.nickBtn, uiicon::Pencil, false, c); };
  auto titleBlock = [&](gx::Context& c) -> gx::Dims {
    if (!fs.linked) return shownBlock(c);
    // The nickname button keeps its square; the block has what is left beside it.
    gx::Context loose = c.withConstraints({{0, 0}, c.cs.max});
    const gx::Measured button = gx::measure(loose, nickButton);
    gx::Context room = loose;
    room.cs.max.x = std::max(0, c.cs.max.x - c.dp(6) - button.dims.w);
    const gx::Measured block = gx::measure(room, shownBlock);
    const int height = std::max(block.dims.h, button.dims.h);
    {
      auto at = c.ops.pushOffset({0, float((height - block.dims.h) / 2)});
      c.ops.call(block.call);
    }
    {
      auto at = c.ops.pushOffset({float(block.dims.w + c.dp(6)), float((height - button.dims.h) / 2)});
      c.ops.call(button.call);
    }
    const gx::Point size = c.cs.constrain({block.dims.w + c.dp(6) + button.dims.w, height});
    return gx::Dims{size.x, size.y, 0};
  };
  auto dot = [&](gx::Context& c) { return statusDotViewer(c, dotColor(fs.s.state), 7); };
  auto key = [&](gx::Context& c) { return live ? zvnHostKeyChip(view, app, c) : gx::Dims{}; };
  auto pill = [&](gx::Context& c) { return live ? zvnControlPill(view, app, fs.s.control, c) : gx::Dims{}; };
  auto access = [&](gx::Context& c) { return live ? zvnAccessChip(view, app, fs, c) : gx::Dims{}; };
  auto chip = [&](gx::Context& c) { return live ? startChip(view, app, c) : gx::Dims{}; };
  auto dock = [&](gx::Context& c) { return live ? zvnDockToggle(view, c) : gx::Dims{}; };
  auto disconnect = [&](gx::Context& c) { return fs.linked ? disconnectButton(view, c) : gx::Dims{}; };
  // What follows the title block, each with the plain gaps before it; the gap before the
  // Disconnect button is there only while live. The access chip is whole where the header has the
  // room, and gives up width before a line of chips breaks where it has not.
  const headerPiece pieces[] = {{0, key},  {7, pill}, {8, access, kAccessChipLeastDp, kAccessChipMaxDp},
                                {8, chip}, {8, dock}, {live ? 7.0f : 0.0f, disconnect}};
  auto rows = [&](gx::Context& c) { return headerRows(c, dot, titleBlock, pieces); };
  gx::Context wide = ctx;
  wide.cs.min.x = wide.cs.max.x;
  return zvnViewerPanel(wide, paletteColor(Role::Panel), 0, rows, 12);
}

}  // namespace viewerapp
