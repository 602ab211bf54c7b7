/*
 * Fills control records for pointer, key, wheel, text and setting input and hands them to
 * screenApp::sendCtrlOK. The builders only fill a record; the senders pass theirs on at once, so
 * records are handed over in call order. No state is kept here: the held buttons come from the
 * caller and the pointer position from the app's moves.
 */
#include "viewerapp/screen/input_messages.h"

#include "wire/message_kinds.h"

namespace viewerapp {

wire::Msg buttonMessage(int64_t button, bool down, double x, double y) {
  wire::Msg message;
  message.Kind = wire::kind::kButton;
  message.Button = button;
  message.Down = down;
  message.X = x;
  message.Y = y;
  return message;
}

wire::Msg moveMessage(double x, double y) {
  wire::Msg message;
  message.Kind = wire::kind::kMove;
  message.X = x;
  message.Y = y;
  return message;
}

wire::Msg keyMessage(const std::string& code, bool down) {
  wire::Msg message;
  message.Kind = wire::kind::kKey;
  message.Code = code;
  message.Down = down;
  return message;
}

wire::Msg valueMessage(const char* kind, int64_t value) {
  wire::Msg message;
  message.Kind = kind;
  message.Value = value;
  return message;
}

wire::Msg ctrlAltDelMessage() {
  wire::Msg message;
  message.Kind = wire::kind::kCtrlAltDel;
  return message;
}

void sendCtrlMsg(screenApp& app, const wire::Msg& message) { (void)app.sendCtrlOK(message); }

bool sendKey(screenApp& app, const std::string& code, bool down) {
  return app.sendCtrlOK(keyMessage(code, down));
}

// With "KeyC" and {"ControlLeft", "ShiftLeft"}, ControlLeft, ShiftLeft and KeyC go down, then
// KeyC, ShiftLeft and ControlLeft go up. Results are ignored, so the ups are still tried after a
// down that failed.
void sendShortcut(screenApp& app, const std::string& code, const std::vector<std::string>& modifiers) {
  for (const auto& modifier : modifiers) sendKey(app, modifier, true);
  sendKey(app, code, true);
  sendKey(app, code, false);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) sendKey(app, *it, false);
}

void releaseHeld(screenApp& app, buttonSet buttons) {
  if (buttons == 0) return;
  // Read once, so that the releases of one call carry the same position.
  const pointerPosition at = app.moves().latest();
  const auto release = [&](int64_t button) {
    (void)app.sendCtrlOK(buttonMessage(button, false, at.x, at.y));
  };
  // The button number is not the bit's position in the set: it follows the DOM's
  // MouseEvent.button, where 1 is the middle button and 2 the secondary.
  if ((buttons & kButtonPrimary) != 0) release(0);
  if ((buttons & kButtonSecondary) != 0) release(2);
  if ((buttons & kButtonTertiary) != 0) release(1);
}

void sendWinKey(screenApp& app) {
  sendKey(app, "MetaLeft", true);
  sendKey(app, "MetaLeft", false);
}

void sendCAD(screenApp& app) { sendCtrlMsg(app, ctrlAltDelMessage()); }

void sendQuality(screenApp& app, int64_t value) { sendCtrlMsg(app, valueMessage(wire::kind::kQuality, value)); }

void sendColors(screenApp& app, int64_t value) { sendCtrlMsg(app, valueMessage(wire::kind::kColors, value)); }

void sendWheel(screenApp& app, double dx, double dy) {
  wire::Msg message;
  message.Kind = wire::kind::kWheel;
  message.DX = dx;
  message.DY = dy;
  (void)app.sendCtrlOK(message);
}

void sendText(screenApp& app, const std::string& text) {
  wire::Msg message;
  message.Kind = wire::kind::kText;
  message.Text = text;
  (void)app.sendCtrlOK(message);
}

}  // namespace viewerapp
