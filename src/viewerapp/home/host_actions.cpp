// What the controls of the Share this device and Settings pages do, as one step of handle: most
// send one request to the local host program (post, with the note the page shows once the host
// accepted it); the others copy the device ID, start the host program, open the host's web panel
// or make a random end-to-end key. Each control is asked once per frame, in a fixed order; the
// four service and start-at-login flags are read once, before any session button.
//
// A generated key is a secret: it goes to the clipboard only through the secret setter (which no
// session's clipboard sync sends to a host), and it is never logged.
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "dbg/quiet.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/home/host_texts.h"
#include "viewerapp/session/e2e_keys.h"

namespace viewerapp {

namespace {

// "Copied" stays under the ID this long after a copy.
constexpr auto kCopiedFeedback = std::chrono::seconds(2);

std::string trimmed(std::string_view text) { return std::string(base::trimSpace(text)); }

base::Json kickBody(uint64_t id, bool block) {
  base::Json body = base::Json::object();
  body["block"] = block;
  body["id"] = id;
  return body;
}

base::Json actionBody(std::string_view action) {
  base::Json body = base::Json::object();
  body["action"] = std::string(action);
  return body;
}

// Drains an editor's events; true when one of them was Enter.
bool submitted(zvnInput& input) {
  bool submit = false;
  while (auto event = input.editor.nextEvent()) submit = submit || event->kind == gx::EditorEvent::Submit;
  return submit;
}

}  // namespace

void zvnHome::handleHostActions(gx::Context& ctx) {
  const bool serviceSupported = fs.service.Supported;
  const bool serviceInstalled = fs.service.Installed;
  const bool autostartSupported = fs.autostart.Supported;
  const bool autostartInstalled = fs.autostart.Installed;

  if (regrantBtn.clicked(ctx))
    state->post("/api/grant", base::Json::object(), "The next session will ask which screens to share.");

  if (copyBtn.clicked(ctx)) copyID();

  if (startBtn.clicked(ctx)) {
    zvnHomeState* home = state.get();
    auto started = state->spawn("host-start", [home](std::stop_token) { home->startHost(); });
    if (!started) {
      state->update([&](zvnHomeFields& f) { f.hostErr = started.error().text(); });
      state->invalidate();
    }
  }

  if (endAllBtn.clicked(ctx)) {
    for (const zvnHostSession& session : fs.sessions) state->post("/api/kick", kickBody(session.ID, false), "Session ended.");
  }

  if (panelBtn.clicked(ctx)) state->services().openURL(state->hostURL("/panel"));

  if (shareSwitchBtn.clicked(ctx)) {
    const bool on = !fs.host.Sharing;
    base::Json body = base::Json::object();
    body["on"] = on;
    state->post("/api/share", std::move(body), on ? "Sharing again." : "Sharing stopped. Nobody can reach this device.");
  }

  // Nothing reads the secret fields' changes as they happen, but unread events keep asking for
  // frames.
  (void)submitted(pinEd);
  (void)submitted(hostKeyEd);

  if (savePINBtn.clicked(ctx)) {
    base::Json body = base::Json::object();
    body["pin"] = trimmed(pinEd.editor.text());
    state->post("/api/pin", std::move(body), "Unattended PIN updated.");
    pinEd.editor.setText("");  // at once, whatever the host answers
  }

  if (saveKeyBtn.clicked(ctx)) {
    base::Json body = base::Json::object();
    body["pin"] = trimmed(hostKeyEd.editor.text());  // the host takes the key under "pin"
    state->post("/api/e2e", std::move(body), "End-to-end key updated.");
    hostKeyEd.editor.setText("");
    genKey.clear();
  }

  if (genKeyBtn.clicked(ctx)) makeRandomKey();
  if (genKeyEyeBtn.clicked(ctx)) genKeyReveal = !genKeyReveal;

  for (size_t i = 0; i < fs.sessions.size(); ++i) {
    if (pooled(kickBtns, i).clicked(ctx))
      state->post("/api/kick", kickBody(fs.sessions[i].ID, false), "Session disconnected.");
    if (pooled(banBtns, i).clicked(ctx)) state->post("/api/kick", kickBody(fs.sessions[i].ID, true), "Viewer blocked.");
  }

  if (installBtn.clicked(ctx) && serviceSupported && !serviceInstalled)
    state->post("/api/service", actionBody("install"), "Service install requested.");
  if (removeBtn.clicked(ctx) && serviceSupported && serviceInstalled)
    state->post("/api/service", actionBody("uninstall"), "Service removal requested.");
  if (installAutoBtn.clicked(ctx) && autostartSupported && !autostartInstalled && !serviceInstalled)
    state->post("/api/autostart", actionBody("install"), "Auto-start requested.");
  if (addMenuBtn.clicked(ctx)) state->post("/api/menuentry", actionBody("install"), "Added to the application menu.");
  if (dropMenuBtn.clicked(ctx))
    state->post("/api/menuentry", actionBody("remove"), "Removed from the application menu.");
  if (removeAutoBtn.clicked(ctx) && autostartSupported && autostartInstalled)
    state->post("/api/autostart", actionBody("uninstall"), "Auto-start removal requested.");

  const bool enter = submitted(hostChatEd);
  const bool send = sendHostChatBtn.clicked(ctx);
  if (enter || send) {
    const std::string text = trimmed(hostChatEd.editor.text());
    if (!text.empty()) {
      base::Json body = base::Json::object();
      body["text"] = text;
      state->post("/api/chat", std::move(body), "Message sent.");
      hostChatEd.editor.setText("");
    }
  }
}

void zvnHome::copyID() {
  // The ID as the card shows it: what a person reads out is what they paste.
  const std::string id = hostText(fs.host.ID, kHostIDBytes);
  if (!fs.online || id.empty()) return;
  auto copied = state->services().setClipboardText(id);
  if (!copied) {
    dbg::Quiet("home: the device ID was not copied: %v", copied.error());
    return;  // the hint stays
  }
  copyUntil = clock().now() + kCopiedFeedback;
}

void zvnHome::makeRandomKey() {
  auto key = randomE2EKey();
  if (!key) {
    const std::string why = key.error().text();
    state->update([&](zvnHomeFields& f) {
      f.actionErr = why;
      f.actionNote.clear();
    });
    state->invalidate();
    return;
  }
  genKey = *key;
  genKeyReveal = false;
  // Never the plain setter: a session's clipboard sync would hand the key to its host.
  auto copied = state->services().setClipboardSecret(genKey);
  genKeyCopied = static_cast<bool>(copied);
  if (!copied) dbg::Quiet("home: the generated key was not copied: %v", copied.error());
  hostKeyEd.editor.setText(genKey);
}

void zvnHome::keepCopyFeedback(gx::Context& ctx) {
  if (clock().now() < copyUntil) ctx.invalidateAt(copyUntil);
}

}  // namespace viewerapp
