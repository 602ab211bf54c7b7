// The keyboard of a session tab's dialogs: Escape leaves the dialog on screen as its closing
// button does, Enter presses its confirming button. The frame controller records, as it draws a
// dialog, which buttons those are (dialogKeyTargets); the next frame turns the presses into
// clicks requested from code, which the buttons' own handlers take like a pointer's. A text field
// of the dialog keeps its own Enter while it has the focus (a name field submits, a key field
// ignores it). While a dialog shows, the keyboard is not the remote machine's: the picture gives
// up the key focus and takes it back when the dialog closes.
//
//   view.shownDialogKeys = {&view.discCancelBtn, &view.discOkBtn};   // drawing "End this session?"
//   ...next frame, before the buttons are read:
//   handleDialogKeys(view, ctx);
//
// Thread: the window's UI thread.
#pragma once

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/editor.h"

namespace viewerapp {

struct ui;

struct dialogKeyTargets {
  gx::Clickable* escape = nullptr;     // closes without acting; null: Escape does nothing
  gx::Clickable* enter = nullptr;      // confirms; null: Enter does nothing
  const gx::Editor* field = nullptr;   // whose own Enter rules hold while it has the focus
  bool shown() const { return escape != nullptr || enter != nullptr || field != nullptr; }
};

// The Escape and Enter presses of this frame, as clicks of the dialog drawn in the last one.
void handleDialogKeys(ui& view, gx::Context& ctx);
// After the dialogs are drawn: a dialog on screen takes the key focus from the picture; none
// gives it back when the dialog took it.
void settleDialogFocus(ui& view, gx::Context& ctx);

}  // namespace viewerapp
