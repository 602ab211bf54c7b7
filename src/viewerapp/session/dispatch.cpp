// The host's control messages, applied on the link's read task, and the small senders of the
// same conversation (PIN, chat, monitor). Every branch takes `mu` only for its fields and lets it
// go before it logs, sends, redraws or starts a task; slow work runs on tasks of its own.
#include "base/build_settings.h"
#include "base/task.h"
#include "base/text.h"
#include "e2e/kdf.h"
#include "viewerapp/screen/key_codes.h"
#include "viewerapp/screen/selfview.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/zvn_target.h"
#include "wire/message_kinds.h"

namespace viewerapp {
namespace {

// One consent answer that ends the session: the host's word for it, the state to enter, the text
// shown to the user and the line for the log.
struct refusal {
  std::string_view state;
  connState next;
  std::string_view detail;
  std::string_view log;
};

// Searched by onConsent after the answers that keep a session going. A word found in neither place
// is ignored, so a new refusal needs a row here to end the session.
constexpr refusal kRefusals[] = {
    {"declined", kStateDeclined, "The person at that machine declined the session.", "the user declined the session"},
    {"busy", kStateDeclined,
     "That machine is already being asked about another session. Try again in a moment.",
     "that machine is already being asked to approve another session — try again in a moment"},
    {"timeout", kStateDeclined,
     "Nobody answered at that machine — the request timed out. Ring the desk, or try again when somebody is there.",
     "nobody answered at that machine — the request timed out"},
    {"kicked", kStateEndedByPeer, "The other side ended this session.",
     "the other side ended this session — not reconnecting"},
    {"stopped", kStateEndedByPeer,
     "That device stopped sharing. It will be reachable again when the person there starts sharing.",
     "that device stopped sharing — not reconnecting"},
};

constexpr std::string_view kWrongPin = "Wrong PIN — try again.";

}  // namespace

// Routes one message to its handler by exact kind. A kind with no branch falls off the end and
// does nothing. A new kind must also fit the two length limits, or it is dropped before its branch
// is reached.
void App::onCtrl(const wire::Msg& msg) {
  const std::string& kind = msg.Kind;
  if (kind.size() < kMinKindBytes || kind.size() > kMaxKindBytes) return;

  if (kind == wire::kind::kConsent) return onConsent(msg);
  if (kind == wire::kind::kRole) return onRole(msg);
  if (kind == wire::kind::kHostInfo) return onHostInfo(msg);
  if (kind == wire::kind::kMonitors) return onMonitors(msg);
  if (kind == wire::kind::kChat) return onChat(msg);
  if (kind == wire::kind::kFsListing) return files_->onListing(msg);
  if (kind == wire::kind::kFsError) return files_->onFsError(msg);
  if (kind == wire::kind::kClipboard) return onClipboard(msg, false);
  if (kind == wire::kind::kClipboardImage) return onClipboard(msg, true);
  if (kind == wire::kind::kFileResult) return files_->onFileResult(msg);
  if (kind == wire::kind::kFsxAnswer) return files_->onFsxAnswer(msg);
  if (kind == wire::kind::kViewerList || kind == wire::kind::kViewerMessage || kind == wire::kind::kControlGranted ||
      kind == wire::kind::kControlRequest) {
    // The side services decide whether they take a hand-over message; false means it was not
    // handled, and it is only logged.
    if (!side_->handleHandover(msg)) quietf("hand-over: %s dropped — not available in this build", kind);
    return;
  }
  if (kind == wire::kind::kPicture) {
    {
      std::lock_guard lock(mu);
      report_.autoQual = msg.Value;
      report_.autoCols = msg.Colors;
    }
    return invalidate();
  }
  if (kind == wire::kind::kCursor) {
    {
      std::lock_guard lock(mu);
      report_.remoteCursor = msg.Cursor;
    }
    return invalidate();
  }
  if (kind == wire::kind::kNote) return logf("%s", hostLabel(msg.Text));  // logging redraws
  if (kind == wire::kind::kGrant) return rememberGrantToken(msg.Text);
  if (kind == wire::kind::kQuota) {
    {
      std::lock_guard lock(mu);
      report_.quotaThrottled = msg.Throttled;
      report_.quotaUsed = msg.Used;
      report_.quotaLimit = msg.Limit;
    }
    return invalidate();
  }
  if (kind == wire::kind::kBye) return onHostBye(msg.Text);
  if (kind == wire::kind::kUpdateStatus) {
    {
      std::lock_guard lock(mu);
      report_.hostUpdateStatus = hostLabel(msg.Text);
    }
    return logf("host update: %s", hostLabel(msg.Text));
  }
  if (kind == wire::kind::kAudioStart) {
    // The rate is copied because the message is only borrowed for this call, and the shared
    // pointer keeps the App alive until the task has run.
    auto started = audioStartTask_.request(
        [self = shared_from_this(), rate = msg.Value] { self->side_->startAudioPlayback(rate); });
    if (!started) logf("remote sound could not start: %v", started.error());
    return;
  }
  if (kind == wire::kind::kAudioError) {
    {
      std::lock_guard lock(mu);
      exchange_.audioOn = false;
    }
    side_->stopAudioPlayback();
    return logf("remote sound unavailable: %s", hostLabel(msg.Text));
  }
}

// [SECTION] Consent and PIN

void App::onConsent(const wire::Msg& msg) {
  const std::string& state = msg.State;
  if (state == "pending") {
    setStateFromHost(kStateWaitingConsent, "");
    return;
  }
  if (state == "pin") {
    {
      std::lock_guard lock(mu);
      report_.needPin = true;
      report_.pinErr.clear();
    }
    setStateFromHost(kStateWaitingConsent, "");  // redraws
    return;
  }
  // Only the PIN fields change here. The session state stays as it was, so the prompt remains with
  // the error beside it.
  if (state == "pin-bad") {
    {
      std::lock_guard lock(mu);
      report_.needPin = true;
      report_.pinErr = kWrongPin;
    }
    return invalidate();
  }
  if (state == "accepted") return onAccepted(msg);
  for (const refusal& r : kRefusals) {
    if (state != r.state) continue;
    // endRefused returns false when the session had already ended on this side; the late answer
    // then leaves no log line either.
    if (endRefused(r.next, std::string(r.detail))) logf("%s", r.log);
    return;
  }
}

// Starts everything that needs a live session, in a fixed order: the PIN prompt is cleared, video
// is let in, the state changes, and only then do clipboard, sound, transfers and browsing begin. A
// resume token is kept even if the state change is then turned down.
void App::onAccepted(const wire::Msg& msg) {
  if (!msg.Resume.empty()) rememberResumeToken(msg.Resume);
  {
    std::lock_guard lock(mu);
    report_.needPin = false;
    report_.pinErr.clear();
  }
  picture_.videoAccepted.store(true);  // before the state: the first picture may follow at once
  if (!setStateFromHost(kStateConnected, "")) {
    picture_.videoAccepted.store(false);  // ended here meanwhile: nothing to start
    return;
  }
  logf("session accepted — browsing remote…");
  side_->startClipboard();
  side_->resumeAudio();
  // The offer of interrupted transfers runs on its own task, and a failure to start it is logged
  // without holding up the session.
  if (auto started = offerResumeTask_.request([self = shared_from_this()] { self->files_->offerResume(); }); !started)
    logf("interrupted transfers not offered: %v", started.error());
  std::string folder;
  {
    std::lock_guard lock(mu);
    // The last folder is looked up by the first part of the split target. With no entry the folder
    // stays empty, and browsing starts with an empty path.
    auto it = prefs_.remotePaths.find(splitZVNTarget(host_).first);
    if (it != prefs_.remotePaths.end()) folder = it->second;
  }
  files_->remoteBrowse(folder, "");
}

// Clears the old error at once, even for an empty PIN or a missing link, but leaves needPin set:
// the host's "accepted" takes the prompt away. The link is copied under the lock so that a
// disconnect meanwhile cannot free it during the send.
void App::submitPin(const std::string& pin) {
  std::shared_ptr<client> link;
  {
    std::lock_guard lock(mu);
    link = link_.cli;
    report_.pinErr.clear();
  }
  if (!link || pin.empty()) return;
  wire::Msg msg;
  msg.Kind = wire::kind::kPin;
  msg.Text = pin;
  (void)link->sendCtrl(msg);
  logf("PIN sent…");
}

// [SECTION] The host's description

void App::onRole(const wire::Msg& msg) {
  roleWords words = keptRole(msg);  // cut before the lock: a host may send megabytes
  // Copied now because the words are moved into applyRole, while the text is still needed for the
  // log after the lock.
  const std::string text = words.text;
  roleChange change;
  {
    std::lock_guard lock(mu);
    change = applyRole(report_, control_, std::move(words), clock_.wallNow());
  }
  // At most one of these lines is logged per message, the loss of control first. Logging redraws,
  // so only the path that logs nothing has to call invalidate itself.
  if (change.newlyViewOnly) return logf("this session is view-only — no input, no files, no clipboard");
  if (!text.empty() && !msg.Control) return logf("view only — %s", text);
  // A first role message that grants control is not announced, since hadRole is false then;
  // control that follows an earlier view-only role is.
  if (msg.Control && change.hadRole && !change.hadControl)
    return logf("control is available now — this session can type on that machine");
  invalidate();
}

void App::onHostInfo(const wire::Msg& msg) {
  const std::string_view ours = base::build::kVersion;
  {
    std::lock_guard lock(mu);
    // Shown in the header, the tab and the window title: made fit to show as they arrive.
    report_.remoteVersion = hostLabel(msg.Version);
    report_.remotePlatform = hostLabel(msg.Platform);
    // Compared on the host's raw word, not on the label made for display, which may differ from
    // it.
    remoteIsApple.store(msg.Platform == "darwin" || msg.Platform == "ios");
    report_.remoteName = hostLabel(msg.Name);
    report_.remoteID = hostLabel(msg.DeskID);
    report_.hostNoAudio = msg.NoAudio;
    report_.hostNoRestart = msg.NoRestart;
    // Once both ends run the same version, an earlier update status has nothing left to tell; with
    // different versions it stays.
    if (msg.Version == ours) report_.hostUpdateStatus.clear();
  }
  // A host that gives no version is not reported as a mismatch.
  if (!msg.Version.empty() && msg.Version != ours)
    logf("version mismatch: viewer v%s ↔ host v%s — update the older one", ours, hostLabel(msg.Version));
  invalidate();
}

void App::onMonitors(const wire::Msg& msg) {
  std::string target;
  {
    std::lock_guard lock(mu);
    report_.monitorCount = clampMonitorCount(msg.Count);  // the monitor menu is sized by it
    report_.monitorIndex = msg.Index;
    // Copied under the lock so that the self-mirror check and the screen change run without it.
    target = host_;
  }
  // This very machine with one monitor would show the window inside itself.
  if (selfMirror_(target, msg.Count)) setScreenVisible(false);
  invalidate();
}

// The choice is recorded before the host has answered. The index in its next monitors message
// overwrites it, so the host has the last word.
void App::switchMonitor(int64_t index) {
  {
    std::lock_guard lock(mu);
    report_.monitorIndex = index;
  }
  wire::Msg msg;
  msg.Kind = wire::kind::kMonitor;
  msg.Index = index;
  (void)sendCtrlOK(msg);
}

// [SECTION] Chat

void App::onChat(const wire::Msg& msg) {
  if (msg.Text.empty() && msg.Name.empty()) return;
  const std::string_view from = msg.Name, text = msg.Text;
  // Both parts are cut before they are cleaned, so the work is bounded whatever the host sends,
  // and utf8Floor places the cut so that no character is split. Line breaks are kept in the text
  // only, not in the name.
  chatLine line{base::printableText(from.substr(0, base::utf8Floor(from, kMaxChatNameBytes))),
                base::printableText(text.substr(0, base::utf8Floor(text, kMaxChatTextBytes)), base::LineBreaks::Keep),
                msg.Ts, msg.FromHost, false};
  {
    std::lock_guard lock(mu);
    // sendChat adds no line to the list itself, so the user's own lines are recognised here, by
    // name, as they come in. The full received name is compared, not the shortened one.
    line.self = !msg.FromHost && !msg.Name.empty() && msg.Name == exchange_.chatName;
    exchange_.chat.push_back(std::move(line));
    while (exchange_.chat.size() > kChatLines) exchange_.chat.pop_front();
    // The trimming takes lines from the front, so the back is still the line just added. The
    // user's own lines do not count as unread.
    if (!exchange_.chat.back().self) ++exchange_.chatUnread;
  }
  invalidate();
}

// Text of nothing but spaces, or text typed with no link, is dropped without a message. The name
// is read under the same lock as the link check.
void App::sendChat(const std::string& text) {
  const std::string trimmed(base::trimSpace(text));
  if (trimmed.empty()) return;
  std::string name;
  {
    std::lock_guard lock(mu);
    if (!link_.cli) return;
    name = exchange_.chatName;
  }
  wire::Msg msg;
  msg.Kind = wire::kind::kChat;
  msg.Name = std::move(name);
  msg.Text = trimmed;
  sendOnTask(std::move(msg));
}

// [SECTION] Clipboard

void App::onClipboard(const wire::Msg& msg, bool image) {
  if (msg.Text.empty()) return;
  if (!image) {
    // What the clipboard will hold: a text is cut at a zero byte there, and the part before it
    // is what the sync loop will find and must not send back.
    const std::string text = msg.Text.substr(0, msg.Text.find('\0'));
    // "ab", a zero byte and "cd" arrive here as "ab"; a text that begins with a zero byte comes
    // out empty and leaves the clipboard alone.
    if (text.empty()) return;
    {
      // Recorded before the clipboard is set: in the other order the sync loop could find the text
      // first and send it back to the host.
      std::lock_guard lock(mu);
      exchange_.lastRecvClip = text;
    }
    // Handed over: the clipboard's own task puts it there, and logs a refusal there.
    if (auto set = side_->setClipboardText(text); !set) logf("clipboard set: %v", set.error());
    return;
  }
  auto png = base::base64DecodeChecked(msg.Text);
  // A payload that does not decode leaves both the clipboard and the record of what was last
  // received untouched.
  if (!png) return logf("clipboard image: %v", png.error());
  const auto digest = e2e::sha256(e2e::asBytes(*png));
  {
    std::lock_guard lock(mu);
    // The image takes the text's place on the clipboard, so the remembered text goes. A digest is
    // enough to recognise the image later without keeping its bytes.
    exchange_.lastRecvClip.clear();
    exchange_.lastRecvImg = digest;
  }
  if (auto set = side_->setClipboardImage(*png); !set) logf("clipboard image: %v", set.error());
}

}  // namespace viewerapp
