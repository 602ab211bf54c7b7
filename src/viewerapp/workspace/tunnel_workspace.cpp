/*
 * Draws the Tunnel workspace afresh each frame: the form card on top, the last refusal under it,
 * and the card of open routes in the height that remains. Routes are read from the session at the
 * start of the frame, while the typed text, the error, the scroll state and the Close buttons live
 * in `view.tunnelForm` between frames. The layout code only places the buttons and does not read
 * their presses. Opening a route is a separate step, run on the form's button press, and its
 * outcome reaches the screen through the stored error and the next snapshot.
 */
#include "viewerapp/workspace/tunnel_workspace.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "uiicon/uiicon.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/empty_state.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/kit/list_toast.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/kit/viewer_marks.h"
#include "viewerapp/session/app.h"
#include "viewerapp/side/tunnel_frames.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

// A flexed child that takes its whole share, so what follows it stands at the far end.
gx::Dims filling(gx::Context& ctx, gx::Widget widget) {
  const gx::Dims d = widget(ctx);
  // The content is drawn at its own size and only the reported width is raised: text 80 wide in a
  // share of 300 reports 300, so the next child starts at 300 instead of 80.
  return {std::max(d.w, ctx.cs.min.x), d.h, d.baseline};
}

gx::Dims heading(ui& view, gx::Context& ctx) {
  // Minimum raised to the maximum, so the row spans the width it is given and the text column gets
  // all that the icon panel and the 14 dp gap leave.
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
      full, {gx::Rigid([&](gx::Context& c) {
               return zvnHomePanel(c, chromeColor(1), chromeColor(2), 14, 14,
                                   [](gx::Context& cc) { return uiicon::Draw(cc, uiicon::Network, chromeHighlight(), 24); });
             }),
             gx::Rigid([](gx::Context& c) { return gx::spacer(c, 14, 0); }),
             gx::Flexed(1, [&](gx::Context& c) {
               return gx::Flex{.axis = gx::Axis::Vertical}.layout(
                   c, {gx::Rigid(zvnKicker(view.th, "OPEN A PRIVATE ROUTE")),
                       gx::Rigid([](gx::Context& cc) { return gx::spacer(cc, 0, 3); }),
                       gx::Rigid(zvnLabel(view.th, "Reach a service through the remote device", toGx(homeColors.text),
                                          gx::Weight::Bold, 15)),
                       gx::Rigid(zvnLabel(view.th, "Traffic stays inside the encrypted ZVN session.",
                                          toGx(homeColors.muted), gx::Weight::Normal, 10))});
             })});
}

// The local port (one share of the free width), an arrow, the target (two shares) and "Open
// route", on one line. The arrow and the button take their widths first; a narrow card leaves
// the fields less room.
gx::Dims fields(ui& view, gx::Context& ctx) {
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  // Named: a flex child only refers to its widget, which must outlive the line.
  const auto gap = [](gx::Context& c) { return gx::spacer(c, 8, 0); };
  const auto local = [&](gx::Context& c) { return zvnEditor(view.th, view.tunnelForm->localEd, "Local port", c); };
  const zvnLabel arrow(view.th, "→", toGx(homeColors.accent), gx::Weight::Bold, 15);
  const auto target = [&](gx::Context& c) { return zvnEditor(view.th, view.tunnelForm->targetEd, kTunnelTargetHint, c); };
  const auto button = [&](gx::Context& c) {
    return zvnButton(view.th, view.tunnelForm->addBtn, "Open route", kButtonStylePrimary, c);
  };
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
      full, {gx::Flexed(1, local), gx::Rigid(gap), gx::Rigid(arrow), gx::Rigid(gap), gx::Flexed(2, target),
             gx::Rigid(gap), gx::Rigid(button)});
}

gx::Dims formCard(ui& view, gx::Context& ctx) {
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return zvnCard(full, [&](gx::Context& c) {
    gx::Context inner = c;
    inner.cs.min.x = inner.cs.max.x;
    // The limit is in dp and the constraint in pixels, hence the conversion: at 2 px per dp the
    // cards switch at 1380 px. Exactly at the limit the heading and the fields stand side by side,
    // and the heading then has 690 - 16 - 430 = 244 dp.
    if (inner.cs.max.x < inner.dp(kTunnelSideBySideDp)) {
      return gx::Flex{.axis = gx::Axis::Vertical}.layout(
          inner, {gx::Rigid([&](gx::Context& cc) { return heading(view, cc); }),
                  gx::Rigid([](gx::Context& cc) { return gx::spacer(cc, 0, 12); }),
                  gx::Rigid([&](gx::Context& cc) { return fields(view, cc); })});
    }
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        inner, {gx::Flexed(1, [&](gx::Context& cc) { return heading(view, cc); }),
                gx::Rigid([](gx::Context& cc) { return gx::spacer(cc, 16, 0); }), gx::Rigid([&](gx::Context& cc) {
                  // The width has to be fixed here. `fields` stretches to the maximum it is given,
                  // and as a rigid child it would claim the whole line and leave the flexed
                  // heading nothing.
                  const int w = cc.dp(kTunnelFieldsDp);
                  gx::Context sized = cc.withConstraints({{w, 0}, {w, cc.cs.max.y}});
                  return fields(view, sized);
                })});
  }, 16);
}

gx::Dims routeRow(ui& view, const tunnelInfo& route, gx::Clickable& close, gx::Context& ctx) {
  // Port 13389 reads "localhost:13389". The row's lambdas hold this string and the target by
  // reference, which works because the layout runs them before this function returns.
  const std::string local = "localhost:" + std::to_string(route.localPort);
  const std::string target = "→  " + route.target;
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return gx::Inset{.bottom = 7}.layout(full, [&](gx::Context& c) {
    gx::Context wide = c;
    wide.cs.min.x = wide.cs.max.x;
    return zvnHomePanel(wide, toGx(homeColors.background), toGx(homeColors.line), 14, 11, [&](gx::Context& cc) {
      gx::Context row = cc;
      row.cs.min.x = row.cs.max.x;
      // The target is the user's own text: drawn as it is.
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
          row, {gx::Rigid([](gx::Context& g) { return statusDotViewer(g, paletteColor(Role::Success), 8); }),
                gx::Rigid([](gx::Context& g) { return gx::spacer(g, 9, 0); }),
                gx::Flexed(1, [&](gx::Context& g) {
                  // The address takes the free width of the row, which pushes the target and Close
                  // to the right edge however short the address is.
                  return filling(g, [&](gx::Context& gg) {
                    return gx::Label{.font = view.th.font(gx::Weight::Bold), .sizeSp = 11,
                                     .color = toGx(homeColors.text), .maxLines = 1}
                        .layout(gg, local);
                  });
                }),
                gx::Rigid([&](gx::Context& g) {
                  return gx::Label{.font = view.th.font(gx::Weight::Medium), .sizeSp = 10,
                                   .color = toGx(homeColors.muted), .maxLines = 1}
                      .layout(g, target);
                }),
                gx::Rigid([](gx::Context& g) { return gx::spacer(g, 12, 0); }),
                gx::Rigid([&](gx::Context& g) { return zvnButton(view.th, close, "Close", kButtonStyleDanger, g); })});
    });
  });
}

gx::Dims routesCard(ui& view, const std::vector<tunnelInfo>& routes, gx::Context& ctx) {
  // Tight constraints make the card fill the area left under the form, so it keeps its size
  // whether there are no routes or many.
  gx::Context full = ctx.withConstraints(gx::Constraints::tight(ctx.cs.max));
  return zvnCard(full, [&](gx::Context& c) {
    gx::Context inner = c.withConstraints(gx::Constraints::tight(c.cs.max));
    if (routes.empty()) {
      return zvnCentered(inner, [&](gx::Context& cc) {
        return zvnEmptyState(view.th, kWorkspaceTunnel, "No private routes open",
                             "Create a route above when you need a remote service locally.", cc);
      });
    }
    const std::string count = openRoutesText(routes.size());
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        inner, {gx::Rigid([&](gx::Context& cc) {
                  gx::Context row = cc;
                  row.cs.min.x = row.cs.max.x;
                  // The empty flexed child between the two labels has no height and takes the
                  // spare width, which puts the count at the right edge.
                  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Start}.layout(
                      row, {gx::Rigid(zvnKicker(view.th, "ACTIVE ROUTES")),
                            gx::Flexed(1, [](gx::Context& g) { return gx::Dims{g.cs.min.x, 0, 0}; }),
                            gx::Rigid([&](gx::Context& g) {
                              return gx::Label{.font = view.th.font(gx::Weight::Bold), .sizeSp = 8,
                                               .color = paletteColor(Role::Success)}
                                  .layout(g, count);
                            })});
                }),
                gx::Rigid([](gx::Context& cc) { return gx::spacer(cc, 0, 10); }), gx::Flexed(1, [&](gx::Context& cc) {
                  // Row i uses button i, so `closeBtns` must already hold one button per route.
                  // `zvnTunnelWorkspace` sees to that before it lays this card out; with fewer
                  // buttons the index would run past the end.
                  return zvnList(view.th, view.tunnelForm->list, int(routes.size()), [&](gx::Context& g, int i) {
                    return routeRow(view, routes[size_t(i)], view.tunnelForm->closeBtns[size_t(i)], g);
                  }, cc);
                })});
  }, 14);
}

}  // namespace

// Both fields get the same plain setup; whether the port is a number is checked in
// `addTunnelFromInputs`, when the route is asked for.
tunnelFormState::tunnelFormState() {
  localEd.setup(kInputPlain);
  targetEd.setup(kInputPlain);
  list.list.axis = gx::Axis::Vertical;
}

void addTunnelFromInputs(ui& view, App& app) {
  // Spaces around the port are dropped before parsing, so " 13389 " gives 13389. The target is
  // handed to the session just as typed.
  const std::optional<long long> parsed = base::parseInt(base::trimSpace(view.tunnelForm->localEd.editor.text()));
  if (!parsed) {
    view.tunnelForm->error = std::string(kLocalPortNotNumber);
    return;
  }
  // A number past int's range is no port either: the session refuses it with its range text.
  const int port = *parsed < INT_MIN || *parsed > INT_MAX ? -1 : int(*parsed);
  // The range check above must come before the narrowing: with a 32-bit int, 4294980685 would turn
  // into 13389 and look like a proper port. A number such as 70000 fits an int and reaches the
  // session unchanged.
  const base::Status status = app.addTunnel(port, view.tunnelForm->targetEd.editor.text());
  if (!status) {
    // Both refusals return before the fields are touched, so the user can correct the text and try
    // again.
    view.tunnelForm->error = status.error().text();
    return;
  }
  view.tunnelForm->error.clear();
  view.tunnelForm->targetEd.editor.setText("");
}

std::string openRoutesText(size_t count) { return base::format(uitext::T("%d OPEN"), count); }

gx::Dims zvnTunnelWorkspace(ui& view, App& app, gx::Context& ctx) {
  // One snapshot serves the whole frame, so the button count, the rows and the count label agree
  // even if the session's routes change meanwhile.
  const std::vector<tunnelInfo> routes = app.tunnelSnapshot();
  // The buttons are kept while the count stays the same, since new ones every frame would lose a
  // press in progress. When it changes they are all replaced, not just trimmed: buttons go by
  // position, and after the first of three routes closes, the old first button would otherwise
  // pass its state to the route that moved up.
  if (view.tunnelForm->closeBtns.size() != routes.size()) {
    view.tunnelForm->closeBtns.clear();
    view.tunnelForm->closeBtns.resize(routes.size());
  }
  gx::Context full = ctx.withConstraints(gx::Constraints::tight(ctx.cs.max));
  gx::Flex{.axis = gx::Axis::Vertical}.layout(
      full, {gx::Rigid([&](gx::Context& c) { return formCard(view, c); }),
             gx::Rigid([&](gx::Context& c) -> gx::Dims {
               // Without an error the child has zero size, and the 8 dp above the text goes with
               // it. With one, the height it needs comes out of the flexed routes card, not the
               // form.
               if (view.tunnelForm->error.empty()) return {};
               return gx::Inset{.top = 8}.layout(
                   c, zvnLabel(view.th, view.tunnelForm->error, paletteColor(Role::Error), gx::Weight::Medium, 10));
             }),
             gx::Rigid([](gx::Context& c) { return gx::spacer(c, 0, 10); }),
             gx::Flexed(1, [&](gx::Context& c) { return routesCard(view, routes, c); })});
  // The column's own size is ignored and the whole area is reported as used.
  return {full.cs.max.x, full.cs.max.y, 0};
}

}  // namespace viewerapp
