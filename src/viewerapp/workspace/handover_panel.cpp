#include "viewerapp/workspace/handover_panel.h"

#include <algorithm>

#include "base/format.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "uikit/responsive.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/dialog_frame.h"
#include "viewerapp/window/strip_pieces.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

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

}  // namespace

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

  return modal(view, ctx, [&](gx::Context& c) {
    std::vector<std::function<gx::Dims(gx::Context&)>> items;
    auto gap = [](float dp) { return [dp](gx::Context& g) { return gx::spacer(g, 0, dp); }; };
    items.emplace_back([&](gx::Context& g) { return hdr(g, view.th, "Who is on this machine"); });
    items.emplace_back(gap(8));
    if (viewers.empty()) {
      items.emplace_back(zvnViewerLabel(view.th, "Only you. The host has reported no other viewer.", muted,
                                        gx::Weight::Normal, 13));
    }
    for (const wire::Viewer& v : viewers) {
      items.emplace_back([&view, &v, now](gx::Context& g) { return viewerRow(view, v, now, g); });
    }
    std::string asking, why;
    if (ask) {
      asking = ask->Name + " is asking for control";
      why = ask->Why;
      items.emplace_back(gap(14));
      items.emplace_back([&](gx::Context& g) { return hdr(g, view.th, asking); });
      items.emplace_back(gap(4));
      if (why.empty()) {
        items.emplace_back(zvnViewerLabel(view.th, "no reason given", muted, gx::Weight::Normal, 13));
      } else {
        items.emplace_back([&](gx::Context& g) { return plainLabel(view, why, muted, 13, g); });
      }
      items.emplace_back(gap(10));
      items.emplace_back([&](gx::Context& g) {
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
    if (!lineTexts.empty()) {
      items.emplace_back(gap(14));
      items.emplace_back(zvnKicker(view.th, "BETWEEN VIEWERS"));
      items.emplace_back(gap(6));
      for (const std::string& t : lineTexts) {
        items.emplace_back([&view, &t, text](gx::Context& g) {
          return gx::Inset{.bottom = 3}.layout(g, [&](gx::Context& gg) { return plainLabel(view, t, text, 12, gg); });
        });
      }
    }
    items.emplace_back(gap(14));
    items.emplace_back([&](gx::Context& g) {
      auto field = [&](gx::Context& f) { return zvnEditor(view.th, view.hoMsgEd, "Say something, or give a reason…", f); };
      auto send = [&](gx::Context& f) { return zvnButton(view.th, view.hoSendBtn, "Send", kButtonStylePlain, f); };
      return uikit::Row(g, field, {gx::Widget(send)});
    });
    items.emplace_back(gap(10));
    items.emplace_back([&](gx::Context& g) {
      auto left = [&](gx::Context& l) -> gx::Dims {
        if (selfHasControl || others == 0) return {};
        if (pending) {
          return zvnViewerLabel(view.th, "Asked — waiting for an answer…", muted, gx::Weight::Normal, 13)(l);
        }
        return modalBtn(l, "Ask for control", view.th, view.hoAskBtn, accent, gx::kWhite);
      };
      auto right = [&](gx::Context& r) {
        return modalBtn(r, "Close", view.th, view.handoverCloseBtn, panelFill, text);
      };
      return dialogButtonRow(g, left, right);
    });
    std::vector<gx::FlexChild> children;
    for (auto& w : items) children.push_back(gx::Rigid(w));
    gx::Context column = c;
    column.cs.min.x = column.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(column, children);
  });
}

}  // namespace viewerapp
