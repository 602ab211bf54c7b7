// The session information dialog: a card another part of the view asks for (the header's
// version notice), with its title, its lines and, for a card about the host's software, the offer
// to update the host. Unlike the other dialogs it reads its own buttons, before it draws: a frame
// in which one was pressed draws no dialog at all.
//
// Thread: the window's task. The update request is sent on it; the session's mutex is taken only
// for the status line, never across the send.
#include <vector>

#include "gx/layout.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/dialog_frame.h"
#include "viewerapp/window/ui.h"
#include "wire/message_kinds.h"
#include "wire/msg.h"

namespace viewerapp {

gx::Dims sideInfoModal(ui& view, App& app, gx::Context& ctx) {
  if (!view.pendInfo) return {};
  if (view.infoClose.clicked(ctx)) {
    view.pendInfo.reset();
    return {};
  }
  if (view.pendInfo->update && view.infoAction.clicked(ctx)) {
    app.setHostUpdateStatus("");
    wire::Msg message;
    message.Kind = wire::kind::kUpdateNow;
    if (!app.sendCtrlOK(message)) app.setHostUpdateStatus(std::string(kUpdateNotLive));
    view.pendInfo.reset();
    return {};
  }

  const sideInfo& info = *view.pendInfo;
  const gx::Color text = paletteColor(Role::Text), muted = paletteColor(Role::MutedText);
  auto update = [&](gx::Context& b) {
    return modalBtn(b, "Update the host now", view.th, view.infoAction, paletteColor(Role::Accent), gx::kWhite);
  };
  auto close = [&](gx::Context& b) {
    return modalBtn(b, "Close", view.th, view.infoClose, paletteColor(Role::ControlFill), text);
  };
  auto buttons = [&](gx::Context& c) {
    std::vector<gx::Widget> right;
    if (info.update) right.emplace_back(update);
    right.emplace_back(close);
    return dialogButtons(c, {}, right);
  };
  return modal(view, ctx, [&](gx::Context& c) {
    // No heading: the title is a plain line at 15 sp.
    dialogRows rows{lbl(view.th, info.title, text, 15), spacer(8)};
    for (const std::string& line : info.lines) {
      rows.push_back(lbl(view.th, line, muted, 12.5f));
      rows.push_back(spacer(4));
    }
    rows.push_back(spacer(8));
    rows.push_back(buttons);
    return rigidRows(c, rows);
  });
}

}  // namespace viewerapp
