// The input messages of a session (operations of `App` over the screenApp seam). Each message
// is one control record sent at once through sendCtrlOK; a failed send drops it silently and
// never stops a sequence. Fields left empty are omitted on the wire, so a primary button, an
// "up" and a coordinate of 0 are not written.
#pragma once

#include <string>
#include <vector>

#include "viewerapp/screen/input_events.h"
#include "viewerapp/screen/screen_app.h"

namespace viewerapp {

// The records themselves.
wire::Msg buttonMessage(int64_t button, bool down, double x, double y);
wire::Msg moveMessage(double x, double y);
wire::Msg keyMessage(const std::string& code, bool down);
wire::Msg valueMessage(const char* kind, int64_t value);
wire::Msg ctrlAltDelMessage();

// sendCtrlOK with the result dropped.
//
// sendCtrlMsg, sendCAD, sendQuality and sendColors are whole operations of the session that
// nothing in the program calls: the session controls and the key routing send the same records
// through sendCtrlOK themselves (the controls from a task of their own, the key routing at once).
void sendCtrlMsg(screenApp& app, const wire::Msg& message);
// kKey with the DOM code and down.
bool sendKey(screenApp& app, const std::string& code, bool down);
// Each modifier down in order, the key down and up, the modifiers up in reverse order.
void sendShortcut(screenApp& app, const std::string& code, const std::vector<std::string>& modifiers);
// kButton up at the latest move position for each button of the set: primary (0), then
// secondary (2), then tertiary (1).
void releaseHeld(screenApp& app, buttonSet buttons);
// The Windows key: "MetaLeft" down, then up (the session controls' Win buttons).
void sendWinKey(screenApp& app);
// kCtrlAltDel.
void sendCAD(screenApp& app);
// kQuality and kColors with the value (-1: the host decides).
void sendQuality(screenApp& app, int64_t value);
void sendColors(screenApp& app, int64_t value);
void sendWheel(screenApp& app, double dx, double dy);
void sendText(screenApp& app, const std::string& text);

}  // namespace viewerapp
