#include "viewerapp/window/dialog_keys.h"

#include "viewerapp/window/ui.h"

namespace viewerapp {
namespace {

// As the pane's shortcuts do: the button's handler takes the click in this frame or the next,
// and the frame is asked for so that an idle window does not wait for the pointer.
void press(gx::Clickable* button, gx::Context& ctx) {
  if (button == nullptr) return;
  button->click();
  ctx.invalidate();
}

bool isEnter(const gx::KeyEvent& e) {
  return gx::isPress(e, gx::Key::Enter) || gx::isPress(e, gx::Key::KeypadEnter);
}

}  // namespace

void handleDialogKeys(ui& view, gx::Context& ctx) {
  const dialogKeyTargets shown = view.shownDialogKeys;
  if (!shown.shown() || ctx.inputDisabled()) return;
  for (const gx::KeyEvent& e : ctx.windowKeys()) {
    if (gx::isPress(e, gx::Key::Escape)) {
      press(shown.escape, ctx);
      return;  // one press acts once: the dialog is gone after it
    }
    if (isEnter(e)) {
      if (shown.field != nullptr && shown.field->focused()) continue;  // the field's own Enter
      press(shown.enter, ctx);
      return;
    }
  }
}

void settleDialogFocus(ui& view, gx::Context& ctx) {
  if (ctx.inputDisabled()) return;
  const gx::Tag picture = view.screenTag.tag();
  if (view.shownDialogKeys.shown()) {
    if (!ctx.focused(picture)) return;
    ctx.focus(nullptr);
    view.dialogTookPictureFocus = true;
    return;
  }
  if (!view.dialogTookPictureFocus) return;
  view.dialogTookPictureFocus = false;
  if (view.tab == kTabScreen) ctx.focus(picture);
}

}  // namespace viewerapp
