// The encryption key dialog: the key field of the connect card's target (the host field's text)
// with its reveal button and "Save", and a status line saying which key is in effect: the
// target's own, the user's private default, or the built-in default (shown as an error, since
// anyone who knows the program knows it). The field's filling, the reveal rule and "Save" belong
// to the frame controller, which also closes the dialog when the link drops.
//
// Thread: the window's task.
#include <string>

#include "gx/layout.h"
#include "viewerapp/home/home_services.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/dialog_frame.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

namespace {

struct keyStatus {
  std::string_view text;
  Role color;
};

keyStatus keyInEffect(App& app, const std::string& hostText) {
  if (!hostText.empty() && app.e2eHostHasOwnKey(hostText)) return {"Unique key saved for this host", Role::Success};
  if (app.e2eKeyForHost(hostText) == kBuiltInE2EKey) return {"Using the built-in default key", Role::Error};
  return {"Using your private default key", Role::Success};
}

}  // namespace

gx::Dims keyModal(ui& view, App& app, gx::Context& ctx) {
  const keyStatus status = keyInEffect(app, view.hostEd.editor.text());
  const gx::Color muted = paletteColor(Role::MutedText);
  auto keyRow = [&](gx::Context& c) {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        full, {gx::Flexed(1, [&](gx::Context& e) { return zvnEditor(view.th, view.e2eKeyEd, "Private key", e); }),
               gx::Rigid(spacerW(8)),
               gx::Rigid([&](gx::Context& b) {
                 return zvnSquareIcon(view.eyeBtn, eyeKind(view.keyReveal), view.keyReveal, b);
               }),
               gx::Rigid(spacerW(8)), gx::Rigid([&](gx::Context& b) {
                 return zvnButton(view.th, view.e2eKeySaveBtn, "Save", kButtonStylePlain, b);
               })});
  };
  auto buttons = [&](gx::Context& c) {
    return dialogButtonRow(c, {}, [&](gx::Context& b) {
      return modalBtn(b, "Close", view.th, view.keyCloseBtn, paletteColor(Role::ControlFill), paletteColor(Role::Text));
    });
  };
  const std::string lead = joinedSentence({"Saving reconnects this session at once, so the new key takes effect",
                                           "immediately. The remote machine must be given the same key."});
  return modal(view, ctx, [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid([&](gx::Context& cc) { return hdr(cc, view.th, "Encryption key"); }), gx::Rigid(spacer(6)),
            gx::Rigid(lbl(view.th, lead, muted, 13)),
            gx::Rigid(spacer(12)), gx::Rigid(keyRow), gx::Rigid(spacer(6)),
            gx::Rigid(lbl(view.th, status.text, paletteColor(status.color), 12)), gx::Rigid(spacer(14)),
            gx::Rigid(buttons)});
  });
}

}  // namespace viewerapp
