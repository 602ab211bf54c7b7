// Actions of the connection card, the key field, the disconnect and restart confirmations and
// the key and nickname dialogs, and the connection test's buttons. Tasks started here run on their own and report through
// the session; nothing waits for them.
#include "viewerapp/session/app.h"
#include "viewerapp/session/nicknames.h"
#include "viewerapp/session/zvn_target.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/session_actions.h"

namespace viewerapp {

namespace {

// Starts one session operation as a background task of its own.
void task(App& app, const char* name, std::function<void(App&)> work) { app.runOnTask(name, std::move(work)); }

// The editor's events are only read here; the field's own Enter has no action.
void drain(zvnInput& field) {
  while (field.editor.nextEvent()) {
  }
}

}  // namespace

void ui::handleKeyField(App& app, gx::Context& ctx) {
  drain(hostEd);
  drain(e2eKeyEd);
  const std::string& hostText = hostEd.editor.text();
  if (hostText != keyFieldHost) {
    keyFieldHost = hostText;
    // The field follows the target while it shows what the form put there; a key the person
    // typed stays, whatever the address becomes, and is the key Connect uses.
    if (!e2eKeyEd.editor.typedSinceSet()) e2eKeyEd.prefill(app.keyForField(hostText));
  }
  if (eyeBtn.clicked(ctx)) {
    keyReveal = !keyReveal;
    if (keyReveal) {
      e2eKeyEd.focus(ctx);
      keySawFocus = false;
    }
  }
  if (keyReveal) {
    if (e2eKeyEd.editor.focused()) {
      keySawFocus = true;
    } else if (keySawFocus) {
      keyReveal = false;  // focus came and went: mask the key again
    }
  }
  e2eKeyEd.reveal(keyReveal);
}

void ui::handleConnection(App& app, const frameSnap& fs, gx::Context& ctx) {
  if (connectBtn.clicked(ctx) && !fs.linked) {
    if (app.connectingNow()) {
      task(app, "stop connecting", [](App& a) { a.stopConnecting(); });
    } else {
      const std::string hostText = hostEd.editor.text();
      app.applyTargetText(hostText, TargetPrefs::Update);
      app.useKey(e2eKeyEd.editor.text());  // stored for the target once it keys a link
      app.savePrefs();
      const bool focused = zvnFocusExisting && zvnFocusExisting(app.host(), app.port());
      if (!focused) task(app, "connect", [](App& a) { a.connect(); });
    }
  }
  if (disconnectBtn.clicked(ctx)) {
    if (fs.linked) {
      pendDisconnect = true;
    } else {
      task(app, "disconnect", [](App& a) { a.disconnect(); });
    }
  }
  if (fsDiscBtn.clicked(ctx)) pendDisconnect = true;
  if (discCancelBtn.clicked(ctx)) pendDisconnect = false;
  if (discOkBtn.clicked(ctx)) {
    pendDisconnect = false;
    if (zvnCloseSession) {
      zvnCloseSession();
    } else {
      task(app, "disconnect", [](App& a) { a.disconnect(); });
    }
  }

  if (zvnDockBtn.clicked(ctx)) {
    const int index = sectionIndex(tab);
    const dockMode mode = nextDockMode(menuDocks[size_t(index)]);
    menuDocks[size_t(index)] = mode;
    prefs->setMenuDock(index, fromDockMode(mode));  // saved on the store's task
  }

  if (controlPillBtn.clicked(ctx)) pendHandover = !pendHandover;
  if (keyBtn.clicked(ctx)) pendKey = true;
  if (keyCloseBtn.clicked(ctx)) pendKey = false;
  if (nickBtn.clicked(ctx)) {
    nickEd.editor.setText(app.nick());
    pendNick = true;
    nickEd.focus(ctx);
  }
  if (pendNick) {
    // Enter in the field saves like "Save"; the nickname is stored on this task.
    bool save = nickSaveBtn.clicked(ctx);
    while (auto event = nickEd.editor.nextEvent()) {
      if (event->kind == gx::EditorEvent::Submit) save = true;
    }
    if (save) {
      setNick(nickEd.editor.text(), app.nickTargets(), *prefs);
      pendNick = false;
    } else if (nickRemoveBtn.clicked(ctx)) {
      setNick("", app.nickTargets(), *prefs);
      pendNick = false;
    } else if (nickCloseBtn.clicked(ctx)) {
      pendNick = false;
    }
  } else {
    drain(nickEd);
  }
}

void ui::handleKeySave(App& app, const frameSnap& fs, gx::Context& ctx) {
  if (e2eKeySaveBtn.clicked(ctx)) {
    const std::string hostText = hostEd.editor.text();
    const std::string keyText = e2eKeyEd.editor.text();
    const bool reconnect =
        fs.linked && (hostText.empty() || targetEntryName(hostText) == targetEntryName(fs.s.host, fs.s.port));
    // The save may wait for another program's hold on the preferences: not on this task. The
    // reconnect follows it, so the new link uses the new key.
    task(app, "save the key", [hostText, keyText, reconnect](App& a) {
      const base::Status saved = a.saveE2EKeyForHost(hostText, keyText);
      a.logf("%s", keySaveLogLine(hostText, keyText, saved));
      if (!reconnect) return;
      a.logf("reconnecting to apply the new key…");
      a.disconnect();
      a.connect();
    });
  }
  // "Test connection" tests the target in the host field; the dialog shows the run on this tab's
  // own record. A press while a run is under way, and "Re-run" then, only keep the dialog open.
  if (testBtn.clicked(ctx)) {
    if (!app.diagBusy()) {
      app.applyTargetText(hostEd.editor.text(), TargetPrefs::Keep);
      app.useKey(e2eKeyEd.editor.text());  // the key row tells the key Connect would use
    }
    showDiag = true;
    if (!app.diagBusy()) task(app, "connection test", [](App& a) { a.runConnectivityTest(); });
  }
  if (diagRerunBtn.clicked(ctx) && !app.diagBusy()) {
    task(app, "connection test", [](App& a) { a.runConnectivityTest(); });
  }
  if (diagCloseBtn.clicked(ctx)) showDiag = false;
}

}  // namespace viewerapp
