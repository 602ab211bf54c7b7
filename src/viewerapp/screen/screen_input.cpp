/*
 * Turns one frame's events, in the order given, into messages for the host or into changes of
 * local zoom and pan. handleScreenEvents hands each event to the branch for its type and gathers
 * in one screenInputAsks what the window has to do afterwards. Control is asked for again at each
 * event that depends on it, so a change takes effect in the middle of a batch. prevButtons and
 * held remember what is down on the remote; resetScreenInput needs them to let go of it before the
 * pointer state is forgotten.
 */
#include "viewerapp/screen/screen_input.h"

#include <algorithm>
#include <variant>

#include "viewerapp/screen/input_messages.h"
#include "viewerapp/screen/key_codes.h"

namespace viewerapp {

namespace {

// 2 when the secondary button is among them, else 1 for the middle one, else 0.
int64_t buttonNumber(buttonSet buttons) {
  if ((buttons & kButtonSecondary) != 0) return 2;
  if ((buttons & kButtonTertiary) != 0) return 1;
  return 0;
}

// A fraction of the picture, clamped to 0..1. A picture of no size on that axis has no fraction:
// the pointer counts as at its start.
double fraction(float at, int64_t origin, int64_t length) {
  if (length <= 0) return 0;
  // With origin 100 and length 500, a pointer at 350 gives 0.5, while one at 50 lies before the
  // picture and gives 0.
  return std::clamp((static_cast<double>(at) - static_cast<double>(origin)) / static_cast<double>(length), 0.0, 1.0);
}

void releaseModifiers(screenUI& ui, screenApp& app) {
  ui.held.releaseAll([&](const std::string& code, bool down) { sendKey(app, code, down); });
}

void onPointer(screenUI& ui, screenApp& app, const pointerEvent& event, const pictureSpot& spot,
               screenInputAsks& asks) {
  // A leave keeps the last position and fractions and clears just the flag.
  if (event.kind == pointerKind::leave) {
    ui.ptrInView = false;
  } else {
    ui.ptrInView = true;
    ui.lastPtrX = event.x;
    ui.lastPtrY = event.y;
    ui.lastNormX = fraction(event.x, spot.K, spot.m);
    ui.lastNormY = fraction(event.y, spot.L, spot.t);
  }
  if (event.kind == pointerKind::press) asks.focus = true;

  // Limited before the branch below, so the wheel message and the local pan work with the same
  // bounded amounts.
  const float dx = std::clamp(event.scrollX, -kMaxScroll, kMaxScroll);
  const float dy = std::clamp(event.scrollY, -kMaxScroll, kMaxScroll);
  if (app.controlAllowed()) {
    const double nx = ui.lastNormX, ny = ui.lastNormY;
    switch (event.kind) {
      case pointerKind::press: {
        // The button that went down is the one missing from prevButtons: with primary held before
        // and primary plus secondary now, secondary remains and number 2 is sent.
        const buttonSet pressed = event.buttons & static_cast<buttonSet>(~ui.prevButtons);
        (void)app.sendCtrlOK(buttonMessage(buttonNumber(pressed), true, nx, ny));
        ui.prevButtons = event.buttons;
        break;
      }
      case pointerKind::release: {
        const buttonSet released = ui.prevButtons & static_cast<buttonSet>(~event.buttons);
        (void)app.sendCtrlOK(buttonMessage(buttonNumber(released), false, nx, ny));
        ui.prevButtons = event.buttons;
        break;
      }
      case pointerKind::move:
      case pointerKind::drag:
        app.moves().sendMove(nx, ny);
        break;
      case pointerKind::scroll:
        sendWheel(app, dx, dy);
        break;
      default:
        break;
    }
    // With control the wheel belongs to the host, so it must not also zoom or pan the local view.
    return;
  }

  if (event.kind != pointerKind::scroll) return;
  // One event counts as one zoom click however large dy is; the frame is asked for so that the
  // picture view gets to act on the count.
  if ((event.modifiers & kModCtrl) != 0) {
    if (dy < 0) ++ui.zoomInClicks;
    if (dy > 0) ++ui.zoomOutClicks;
    asks.frame = true;
    return;
  }
  // With no overflow there is nothing to pan. With ox 40, panX 20 and dx 80, the result of -60
  // stops at -40, the edge of the picture.
  if (spot.ox > 0 || spot.oy > 0) {
    ui.panX = std::clamp(ui.panX - dx, -spot.ox, spot.ox);
    ui.panY = std::clamp(ui.panY - dy, -spot.oy, spot.oy);
    asks.frame = true;
  }
}

void onKey(screenUI& ui, screenApp& app, const keyEvent& event, const pictureSpot& spot, screenInputAsks& asks) {
  // Modifiers are sent on both press and release and recorded in held; the other keys act on their
  // press alone.
  if (isModifierKey(event.name)) {
    if (!app.controlAllowed()) return;
    const std::string code = gioKeyToCode(event.name);
    sendKey(app, code, event.press);
    if (event.press) {
      ui.held.press(code);
    } else {
      ui.held.release(code);
    }
    return;
  }
  // The key went down and up on the remote with its press already.
  if (!event.press) return;
  switch (routeScreenKey(event.name, event.modifiers, app.controlAllowed())) {
    case keyRoute::fullscreen:
      // Taken from the window's real state rather than toggled, so a second press before the
      // window reacts asks for the same thing again.
      ui.wantFullscreen = !ui.isFullscreen;
      break;
    case keyRoute::shortcut: {
      std::vector<std::string> modifiers;
      for (auto& code : modCodes(event.modifiers, app.hostIsMac())) {
        // A modifier the remote already holds stays as it is.
        if (!ui.held.contains(code)) modifiers.push_back(std::move(code));
      }
      // When held already has all the codes, the list is empty and the key goes out with no extra
      // modifiers.
      sendShortcut(app, gioKeyToCode(event.name), modifiers);
      break;
    }
    case keyRoute::viewOnly:
      applyViewOnlyKey(ui, event.name, spot.ox, spot.oy);
      asks.frame = true;
      break;
    case keyRoute::cad:
      (void)app.sendCtrlOK(ctrlAltDelMessage());
      break;
    case keyRoute::none:
      break;
  }
}

}  // namespace

screenInputAsks handleScreenEvents(screenUI& ui, screenApp& app, std::span<const screenEvent> events,
                                   const pictureSpot& spot) {
  screenInputAsks asks;
  for (const screenEvent& event : events) {
    if (const auto* focus = std::get_if<focusEvent>(&event)) {
      // A key let go while another window has the focus sends no event here, so a modifier would
      // otherwise stay down on the remote.
      if (!focus->focused && app.controlAllowed()) releaseModifiers(ui, app);
    } else if (const auto* pointer = std::get_if<pointerEvent>(&event)) {
      onPointer(ui, app, *pointer, spot, asks);
    } else if (const auto* text = std::get_if<textEvent>(&event)) {
      if (app.controlAllowed() && !text->text.empty()) sendText(app, text->text);
    } else if (const auto* key = std::get_if<keyEvent>(&event)) {
      onKey(ui, app, *key, spot, asks);
    }
  }
  return asks;
}

void applyViewOnlyKey(screenUI& ui, std::string_view name, double ox, double oy) {
  if (name == "+" || name == "=") {
    ++ui.zoomInClicks;
  } else if (name == "-") {
    ++ui.zoomOutClicks;
  } else if (name == keyName::kRightArrow) {
    ui.panX -= kViewOnlyPanStep;
  } else if (name == keyName::kLeftArrow) {
    ui.panX += kViewOnlyPanStep;
  } else if (name == keyName::kDownArrow) {
    ui.panY -= kViewOnlyPanStep;
  } else if (name == keyName::kUpArrow) {
    ui.panY += kViewOnlyPanStep;
  } else {
    return;
  }
  // Another key has returned above, leaving the pan alone. With ox 50 and panX -30, a right arrow
  // gives -90, which is cut to -50.
  ui.panX = std::clamp(ui.panX, -ox, ox);
  ui.panY = std::clamp(ui.panY, -oy, oy);
}

void resetScreenInput(screenUI& ui, screenApp* app) {
  if (app != nullptr) {
    if (app->controlAllowed()) {
      releaseHeld(*app, ui.prevButtons);
      releaseModifiers(ui, *app);
    }
    app->setScreenVisible(false);
  }
  // Cleared after the releases above, which read prevButtons, and also when there is no session or
  // no control.
  ui.prevButtons = 0;
  ui.ptrInView = false;
}

}  // namespace viewerapp
