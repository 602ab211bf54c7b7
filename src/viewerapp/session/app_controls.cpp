// The session's side of the tab's controls: the target typed into the tab, the remote sound
// switch and the link's key fingerprint; the sound and clipboard fields the side services read.
// The input messages the controls send (the Windows key, Ctrl-Alt-Del, the picture settings)
// are in screen/input_messages.h.
#include "viewerapp/session/app.h"
#include "viewerapp/session/zvn_target.h"
#include "wire/message_kinds.h"

namespace viewerapp {

void App::applyTargetText(std::string_view text, TargetPrefs prefs) {
  // The parser's host, also when no port splits off: it is the text trimmed and without a "ws://"
  // prefix, which the dial could not take.
  const auto [host, port] = splitZVNTarget(text);
  bool changed = false;
  {
    std::lock_guard lock(mu);
    // An upgrade under way was for the old target: it ends at once and says nothing more.
    changed = host != host_;
    if (changed) forgetUpgradeLocked();
    host_ = host;
    if (port >= 1) port_ = port;
    if (prefs == TargetPrefs::Update) {
      prefs_.host = host_;
      prefs_.port = port_;
    }
  }
  if (changed) reconnectWake_.notify_all();
}

void App::toggleAudio() {
  bool on = false;
  {
    std::lock_guard lock(mu);
    exchange_.audioOn = !exchange_.audioOn;
    on = exchange_.audioOn;
  }
  if (!on) {
    side_->stopAudioPlayback();
    logf("remote sound off");
  } else {
    logf("remote sound on — waiting for the host to start capturing…");
  }
  wire::Msg msg;
  msg.Kind = wire::kind::kAudio;
  msg.Value = on ? 1 : 0;
  (void)sendCtrlOK(msg);
}

bool App::audioOn() const {
  std::lock_guard lock(mu);
  return exchange_.audioOn;
}

void App::clearAudioOn() {
  {
    std::lock_guard lock(mu);
    exchange_.audioOn = false;
  }
  invalidate();
}

bool App::isReceivedClipText(std::string_view text) const {
  std::lock_guard lock(mu);
  return exchange_.lastRecvClip == text;
}

bool App::isReceivedClipImage(const std::array<uint8_t, 32>& digest) const {
  std::lock_guard lock(mu);
  return exchange_.lastRecvImg == digest;
}

std::string App::e2eFingerprint() const {
  const std::shared_ptr<client> link = currentLink();
  return link ? link->e2eFingerprint() : std::string();
}

}  // namespace viewerapp

namespace viewerapp {

std::string App::keyForField(std::string_view hostText) {
  const e2eKeySnapshot stored = keys_.e2eKeys();
  if (hostText.empty()) return stored->def;
  const std::string name = targetEntryName(hostText);
  {
    std::lock_guard lock(mu);
    if (!givenKey_.empty() && givenKeyName_ == e2eKeyName(name)) return givenKey_;
  }
  if (std::string own = lookupE2EKey(stored->keys, name); !own.empty()) return own;
  return stored->def;
}

bool App::updatePaneLayout(const paneLayoutPrefs& layout) {
  std::lock_guard lock(mu);
  if (prefs_.panes == layout) return false;
  prefs_.panes = layout;
  return true;
}

}  // namespace viewerapp

namespace viewerapp {

void App::toggleShowHidden() {
  std::lock_guard lock(mu);
  prefs_.showHidden = !prefs_.showHidden;
}

}  // namespace viewerapp
