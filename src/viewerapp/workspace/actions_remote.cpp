// Actions that act on the remote machine: monitors, the Windows key, Ctrl-Alt-Del, remote sound,
// restart, the picture's quality and colours, the network drive, and the PIN.
#include "viewerapp/screen/input_messages.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/drive_workspace.h"
#include "viewerapp/workspace/session_actions.h"
#include "wire/message_kinds.h"

namespace viewerapp {

namespace {

// The picture settings leave from a background task of their own, one per change; the send's
// result is not looked at (without a link nothing leaves, and nothing is retried).
void sendQualityOnTask(App& app, int64_t value) {
  app.runOnTask("quality", [value](App& a) { (void)a.sendCtrlOK(valueMessage(wire::kind::kQuality, value)); });
}
void sendColorsOnTask(App& app, int64_t value) {
  app.runOnTask("colors", [value](App& a) { (void)a.sendCtrlOK(valueMessage(wire::kind::kColors, value)); });
}

}  // namespace

void ui::handleRemoteKeys(App& app, const frameSnap& fs, gx::Context& ctx) {
  const size_t monitors = size_t(std::max<int64_t>(0, fs.s.monitorCount));
  if (monBtns.size() != monitors) monBtns.resize(monitors);
  for (size_t i = 0; i < monBtns.size(); ++i) {
    if (monBtns[i].clicked(ctx)) app.switchMonitor(int64_t(i));
  }
  if (monAllBtn.clicked(ctx)) app.switchMonitor(-1);
  if (winKeyBtn.clicked(ctx)) app.runOnTask("win key", [](App& a) { sendWinKey(a); });
  if (cadBtn.clicked(ctx)) app.runOnTask("ctrl-alt-del", [](App& a) { (void)a.sendCtrlOK(ctrlAltDelMessage()); });
  if (audioBtn.clicked(ctx) || fsAudioBtn.clicked(ctx)) {
    app.runOnTask("remote sound", [](App& a) { a.toggleAudio(); });
  }
  if (restartBtn.clicked(ctx)) pendRestart = true;
  if (restartCancelBtn.clicked(ctx)) pendRestart = false;
  if (restartOkBtn.clicked(ctx)) {
    pendRestart = false;
    // The log says a restart was asked for only when the request left.
    app.runOnTask("restart", [](App& a) {
      if (a.sendCtrlOK(valueMessage(wire::kind::kRestart, 0))) {
        a.logf("restart requested — will auto-reconnect when the machine is back");
      } else {
        a.logf("restart not sent — the session is not live");
      }
    });
  }
}

void ui::handlePicture(App& app, gx::Context& ctx) {
  // The host's automatic values show on the sliders, except while one is held.
  if (!qualitySlider.dragging && !colorsSlider.dragging) {
    const auto [q, c] = app.autoPicture();
    if (qualityAuto && q >= 0) {
      qualitySlider.value = sliderForQuality(int(q));
      qualityVal = int(q);
    }
    if (colorsAuto && c >= 0) {
      colorsSlider.value = sliderForColors(int(c));
      colorsVal = int(c);
    }
  }
  floatSlider* keyed = sliderKeyed;
  sliderKeyed = nullptr;

  const bool qualityMoved = qualitySlider.changed();
  if (qualityMoved || keyed == &qualitySlider) {
    const int q = qualityFromSlider(qualitySlider.value);
    if (q != qualityVal || qualityAuto) {
      qualityVal = q;
      qualityAuto = false;
      sendQualityOnTask(app, q);
    }
  }
  const bool colorsMoved = colorsSlider.changed();
  if (colorsMoved || keyed == &colorsSlider) {
    const int index = colorIndexFromSlider(colorsSlider.value);
    colorsSlider.value = 0.25f * float(index);
    const int c = kColorSteps[size_t(index)];
    if (c != colorsVal || colorsAuto) {
      colorsVal = c;
      colorsAuto = false;
      sendColorsOnTask(app, c);
    }
  }
  if (qualityKnob.clicked(ctx) && !qualityAuto) {
    qualityAuto = true;
    sendQualityOnTask(app, -1);
  }
  if (colorsKnob.clicked(ctx) && !colorsAuto) {
    colorsAuto = true;
    sendColorsOnTask(app, -1);
  }
  for (size_t i = 0; i < colorTileBtns.size(); ++i) {
    if (!colorTileBtns[i].clicked(ctx)) continue;
    const int c = kColorSteps[i];
    colorsSlider.value = sliderForColors(c);
    if (c != colorsVal || colorsAuto) {
      colorsVal = c;
      colorsAuto = false;
      sendColorsOnTask(app, c);
    }
  }
}

void ui::handleDrive(App& app, gx::Context& ctx) {
  if (driveCard->mountBtn.clicked(ctx)) {
    const std::string folder = app.remotePaneSnapshot().path;
    app.runOnTask("mount drive", [folder](App& a) { a.files().mountDrive(folder); });
  }
  if (driveCard->unmountBtn.clicked(ctx)) app.runOnTask("unmount drive", [](App& a) { a.files().unmountDrive(); });
  if (driveCard->openBtn.clicked(ctx) || driveCard->pathBtn.clicked(ctx)) {
    app.runOnTask("open drive", [](App& a) { a.files().openDrive(); });
  }
}

void ui::handlePin(App& app, gx::Context& ctx) {
  // Every Enter and every click is one submission of the field's text as typed; the field is
  // emptied by the first, so a second in the same frame submits nothing.
  auto submit = [&] {
    std::string pin = pinEd.editor.text();
    pinEd.editor.setText("");
    app.runOnTask("submit pin", [pin = std::move(pin)](App& a) { a.submitPin(pin); });
  };
  while (auto event = pinEd.editor.nextEvent()) {
    if (event->kind == gx::EditorEvent::Submit) submit();
  }
  for (int n = pinBtn.clicks(ctx); n > 0; --n) submit();
}

}  // namespace viewerapp
