// The three ends of a link: the user's disconnect (kBye, for good), a refusal through the
// host's consent answer (for good, no kBye), and a drop (state 0 with the link's error text,
// then the reconnect schedule). The host's own kBye closes the link, and its end is a drop: a
// host that restarts says goodbye first and is redialled once it is back. `manualDisconnect`
// tells ending for good from reconnecting.
//
//                         disconnect   refused end   drop
//   kBye to the host      sent         —             —
//   clipboard, sound,     stopped      stopped       stopped
//   tunnel streams
//   network drive         unmounted    unmounted     stays mounted
//   framebuffer           cleared      cleared       kept
//   download in progress  file closed, worker woken (every end; the row goes back to the queue)
//   PIN state             cleared      cleared       needPin cleared
//   state                 0            4 or 6        0 with the error text (only from 2 and 3)
//   reconnect             no           no            yes, unless manualDisconnect
#include "base/task.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

const base::Error kConnectionDropped{"connection dropped"};

void App::stopLinkServices(bool stopDrive) {
  side_->stopClipboard();
  side_->stopAudioPlayback();
  if (stopDrive) files_->stopDrive();
  side_->closeTunnelStreams();
}

void App::endDownload() {
  // Called once the link is no longer current: the worker that waits in the download lets go of
  // its row now (back to the queue, to resume), and the file is not held open meanwhile.
  files_->closeDownloadFile();
  files_->signalDL(kConnectionDropped);
}

void App::disconnect() {
  stopLinkServices(true);
  std::shared_ptr<client> link;
  std::shared_ptr<client> attempt;
  {
    std::lock_guard lock(mu);
    link = std::move(link_.cli);
    link_.cli.reset();
    forgetUpgradeLocked();
    report_.needPin = false;
    report_.pinErr.clear();
    link_.manualDisconnect = true;
    if (link_.dialing) link_.dialCancel = true;
    attempt = link_.attemptLink;
  }
  reconnectWake_.notify_all();
  endDownload();
  if (attempt) attempt->close();  // a key exchange in progress ends now
  // The old link's read loop then ends; its onClose finds it is no longer current.
  if (link) link->farewell(kOperatorDisconnected);
  picture_.videoAccepted.store(false);  // a payload the old link still delivers finds no framebuffer to make
  picture_.scr.reset();
  setState(kStateNotConnected, "");
}

bool App::endRefused(connState state, std::string detail) {
  {
    // Already ended here (the person disconnected, or a refusal came before): the host's word
    // arrived late and changes nothing.
    std::lock_guard lock(mu);
    if (endedHereLocked()) return false;
  }
  stopLinkServices(true);
  std::shared_ptr<client> link;
  {
    std::lock_guard lock(mu);
    if (endedHereLocked()) return false;
    link = std::move(link_.cli);
    link_.cli.reset();
    forgetUpgradeLocked();
    report_.needPin = false;
    report_.pinErr.clear();
    link_.manualDisconnect = true;
  }
  reconnectWake_.notify_all();
  endDownload();
  if (link) link->close();
  picture_.videoAccepted.store(false);  // a payload the old link still delivers finds no framebuffer to make
  picture_.scr.reset();
  setState(state, std::move(detail));
  return true;
}

void App::onHostBye(std::string_view reason) {
  quietf("session bye: received from the host");
  const std::shared_ptr<client> link = currentLink();
  if (!link) return;  // ended here already: the goodbye changes nothing
  // The read loop then ends and the end is handled as a drop, which reconnects; the host's words
  // are the drop's text.
  const std::string words = peerWords(reason, kMaxByeReasonBytes);
  link->closeWith(words.empty() ? kHostSaidBye : base::errorf("%w: %s", kHostSaidBye, words));
}

void App::onClose(const std::shared_ptr<client>& link, const base::Error& error) {
  {
    std::lock_guard lock(mu);
    // A replaced link, or one the session already ended: nothing to do at all.
    if (!link || link_.cli != link) return;
    link_.cli.reset();
    forgetUpgradeLocked();
  }
  side_->stopClipboard();
  side_->stopAudioPlayback();
  side_->closeTunnelStreams();

  connState state;
  bool manual;
  {
    std::lock_guard lock(mu);
    report_.needPin = false;
    report_.hostUpdateStatus.clear();
    state = link_.state;
    manual = link_.manualDisconnect;
  }
  endDownload();
  files_->remoteRequestLost();

  if (state != kStateWaitingConsent && state != kStateConnected) {
    quietf("session closed before live: %v", error);
    return invalidate();
  }
  const std::string detail = dropText(error);
  bool newerLive;
  bool becameConnected = false;
  {
    // The check and the change under one hold, so a link installed meanwhile keeps its state.
    std::lock_guard lock(mu);
    newerLive = link_.cli != nullptr;
    if (!newerLive) becameConnected = applyStateLocked(kStateNotConnected, detail);
    if (!newerLive) link_.dropWords = detail;
  }
  if (newerLive) {
    quietf("session end: a new connection was already live — not announcing the old one's drop");
    return;
  }
  afterStateChange(becameConnected);
  logf("session ended: %v", error);
  quietf("session end: %s manual=%v", detail, manual);
  if (!manual) startReconnectLoop();
}

}  // namespace viewerapp
