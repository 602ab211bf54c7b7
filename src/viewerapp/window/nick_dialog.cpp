// The nickname dialog: a name for the remote computer that only this viewer shows, with the name
// the host reported and its address (the session's target, and the device ID when that names
// another computer key). "Save", Enter in the field, "Remove nickname" and "Close" are read by
// the frame controller; "Remove nickname" is offered only while a nickname is set.
//
// Thread: the window's task; the host's name, the target and the ID are copied together under
// the session's mutex.
#include <string>

#include "gx/layout.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/nicknames.h"
#include "viewerapp/window/dialog_frame.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

std::string nickAddressText(const std::string& host, const std::string& remoteID) {
  if (remoteID.empty() || nickKey(remoteID) == nickKey(host)) return host;
  return host + " · " + remoteID;
}

gx::Dims nickModal(ui& view, App& app, gx::Context& ctx) {
  const AppSnapshot s = app.snapshot();
  const std::string hostName = std::string(uitext::T("Host name: ")) + s.remoteName;
  const std::string address = std::string(uitext::T("Address: ")) + nickAddressText(s.host, s.remoteID);
  const bool named = !app.nick().empty();
  const gx::Color text = paletteColor(Role::Text), muted = paletteColor(Role::MutedText);
  const gx::Color fill = paletteColor(Role::ControlFill);

  auto nameRow = [&](gx::Context& c) {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        full, {gx::Flexed(1, [&](gx::Context& e) { return zvnEditor(view.th, view.nickEd, "Nickname", e); }),
               gx::Rigid(spacerW(8)), gx::Rigid([&](gx::Context& b) {
                 return zvnButton(view.th, view.nickSaveBtn, "Save", kButtonStylePlain, b);
               })});
  };
  auto remove = [&](gx::Context& b) { return modalBtn(b, "Remove nickname", view.th, view.nickRemoveBtn, fill, text); };
  auto buttons = [&](gx::Context& c) {
    return dialogButtonRow(c, named ? gx::Widget(remove) : gx::Widget(),
                           [&](gx::Context& b) { return modalBtn(b, "Close", view.th, view.nickCloseBtn, fill, text); });
  };
  return modal(view, ctx, [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid([&](gx::Context& cc) { return hdr(cc, view.th, "Nickname for this computer"); }),
            gx::Rigid(spacer(6)),
            gx::Rigid(lbl(view.th, "Only you see it — it is kept in this viewer, not on the machine.", muted, 13)),
            gx::Rigid(spacer(12)), gx::Rigid(nameRow), gx::Rigid(spacer(10)), gx::Rigid(lbl(view.th, hostName, text, 12)),
            gx::Rigid(lbl(view.th, address, muted, 12)), gx::Rigid(spacer(14)), gx::Rigid(buttons)});
  });
}

}  // namespace viewerapp
