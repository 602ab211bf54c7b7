// Connecting: from a target to a keyed link, installed, introduced with kViewerInfo and waiting
// for the host's consent. An address is dialled directly; a device ID goes through RelayDialing
// (direct race, remembered path, relay). The user's stop ends an attempt at its next check.
#include <atomic>
#include <memory>
#include <stop_token>

#include "base/build_settings.h"
#include "base/queue.h"
#include "base/task.h"
#include "relay/device_id.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/dial.h"
#include "viewerapp/session/path_kinds.h"
#include "wire/message_kinds.h"

namespace viewerapp {
namespace {

// Clears `dialing` (and the attempt's link) on every way out of an attempt.
struct AttemptEnd {
  std::function<void()> done;
  ~AttemptEnd() { done(); }
};

// The remembered-path dial with a time limit: a result that comes too late is closed by whoever
// sees it last, the dial task or the waiter.
struct StickyOutcome {
  explicit StickyOutcome(base::Clock& clock) : result(1, clock) {}
  base::BoundedQueue<std::shared_ptr<client>> result;
  std::atomic<bool> abandoned{false};
  std::stop_source stop;  // asked for once abandoned: the dial sends nothing more
};

void closeLate(StickyOutcome& outcome) {
  if (auto late = outcome.result.tryPop(); late && *late) (*late)->close();
}

}  // namespace

clientOptions App::linkOptions(bool reverse, std::string pathKind) const {
  clientOptions options;
  options.clock = &linkClock_;
  options.keepalive = keepalive_;
  options.quiet = quiet_;
  options.reverse = reverse;
  options.pathKind = std::move(pathKind);
  return options;
}

void App::connect(std::string_view why) {
  {
    std::lock_guard lock(mu);
    if (link_.cli || link_.dialing) return;
    link_.dialing = true;
    link_.dialCancel = false;
    link_.manualDisconnect = false;
    upgrade_.p2pGaveUp = false;
    link_.connPhase = 0;
  }
  AttemptEnd end{[this] {
    {
      std::lock_guard lock(mu);
      link_.dialing = false;
      link_.attemptLink.reset();
    }
    invalidate();
  }};
  setState(kStateConnecting, std::string(why));

  const std::string target = host();
  std::shared_ptr<client> link = relay::IsID(target) ? dialID(target) : dialAddress(target, port());
  if (!link) return;

  {
    std::lock_guard lock(mu);
    link_.attemptLink = link;  // a stop from now on closes it, which ends the key exchange at once
  }
  if (dialStopped(link)) return;
  setConnPhase(1);
  const std::string key = handshakeKey();
  if (auto keyed = link->handshakeE2E(key); !keyed) {
    link->close();
    if (dialStopped(nullptr)) return;  // the stop already said what happened
    noteE2EFailure(keyed.error());
    return;
  }
  noteKeyed(key);
  if (dialStopped(link)) return;
  startSession(link);
}

std::shared_ptr<client> App::dialAddress(const std::string& host, int port) {
  recordPath(false, false, false, "");
  quietf("connect: lan dial");
  auto dialed = dialTimeout(host, port, device_, controlAllowed(), kAddressDialLimit, linkOptions());
  if (!dialed) {
    if (dialStopped(nullptr)) return nullptr;
    setState(kStateError, dialFailureText(host, port, false, dialed.error()));
    logf("connect failed: %v", dialed.error());
    quietf("connect: failed: %v", dialed.error());
    return nullptr;
  }
  if (dialStopped(*dialed)) return nullptr;
  return *dialed;
}

std::shared_ptr<client> App::dialID(const std::string& typed) {
  const std::string id = relay::NormalizeID(typed);
  {
    std::lock_guard lock(mu);
    host_ = id;
  }
  const std::string remembered = recalledPath(id);
  const base::Duration race = isDirectPathKind(remembered) ? base::Duration(kDirectRaceRemembered)
                                                           : base::Duration(kDirectRaceQuick);
  directAttempt direct = relay_->tryDirect(*this, id, race);
  if (direct.link) {
    const std::string kind = direct.link->pathKind();
    recordPath(false, true, false, kind);
    rememberPath(id, kind);
    quietf("connect: direct path=%s", kind);
    if (dialStopped(direct.link)) return nullptr;
    return direct.link;
  }
  if (!direct.refusal.empty()) {
    if (dialStopped(nullptr)) return nullptr;
    setState(kStateError, direct.refusal);
    logf("connect refused: %s", direct.refusal);
    quietf("connect: refused: %s", direct.refusal);
    return nullptr;
  }

  std::shared_ptr<client> link;
  if (!remembered.empty()) {
    auto outcome = std::make_shared<StickyOutcome>(linkClock_);
    auto started = base::go("sticky-dial", [self = shared_from_this(), outcome, id] {
      auto found = self->relay_->stickyDial(*self, id, [](const std::string&) {}, outcome->stop.get_token());
      (void)outcome->result.tryPush(std::move(found));
      if (outcome->abandoned.load()) closeLate(*outcome);
    });
    if (!started) {
      quietf("connect: remembered path not tried: %v", started.error());  // the relay below still works
    } else if (auto got = outcome->result.popFor(kStickyDialWait)) {
      link = std::move(*got);
    } else {
      outcome->abandoned.store(true);
      outcome->stop.request_stop();
      closeLate(*outcome);
    }
  }
  if (link) {
    recordPath(false, true, link->reverse(), link->pathKind());
    quietf("connect: sticky path=%s re-locked", link->pathKind());
  } else {
    recordPath(true, false, false, "");
    quietf("connect: no quick direct path — relay");
    auto joined = relay_->dialRelay(*this, id, device_, controlAllowed());
    if (!joined) {
      if (dialStopped(nullptr)) return nullptr;
      setState(kStateError, dialFailureText(id, port(), true, joined.error()));
      logf("connect failed: %v", joined.error());
      quietf("connect: failed: %v", joined.error());
      return nullptr;
    }
    link = *joined;
  }
  if (dialStopped(link)) return nullptr;
  return link;
}

bool App::startSession(const std::shared_ptr<client>& link) {
  link->setCallbacks(callbacksFor(link));
  rebindSessionState();
  setConnPhase(2);
  picture_.videoAccepted.store(false);  // this link's video waits for this link's consent
  picture_.scr.reset();
  picture_.screenWaitAt.store(0);
  picture_.screenWaitSaid.store(false);
  files_->linkInstalled();
  bool stopped = false;
  {
    // The stop check and the install under one hold: a stop never leaves a link installed.
    std::lock_guard lock(mu);
    stopped = link_.dialCancel;
    if (!stopped) link_.cli = link;
    link_.attemptLink.reset();
  }
  if (stopped) {
    link->close();
    return false;
  }
  reconnectWake_.notify_all();
  if (auto started = startLinkTasks(link); !started) {
    // A link nobody reads is no session: take it back and say why. The tasks that did start
    // end on their own once the link is no longer current.
    {
      std::lock_guard lock(mu);
      if (link_.cli == link) link_.cli.reset();
    }
    endDownload();  // a transfer worker that did start sees its link go now
    link->close();
    setState(kStateError, started.error().text());
    logf("the session could not start: %v", started.error());
    return false;
  }

  (void)link->sendCtrl(viewerInfo());
  advanceTo(kStateWaitingConsent, kStateConnecting);

  bool viaRelay;
  std::string target;
  {
    std::lock_guard lock(mu);
    viaRelay = link_.viaRelay;
    target = host_;
  }
  quietf("connect: session up relay=%v path=%s", viaRelay, link->pathKind());
  if (viaRelay) relay_->startUpgrade(shared_from_this(), target, link);
  return true;
}

linkCallbacks App::callbacksFor(const std::shared_ptr<client>& link) {
  // Weak references: a link's callbacks outlive neither the session nor keep it alive.
  std::weak_ptr<App> weak = weak_from_this();
  std::weak_ptr<client> weakLink = link;
  linkCallbacks callbacks;
  callbacks.onCtrl = [weak](const wire::Msg& msg) {
    if (auto self = weak.lock()) self->onCtrl(msg);
  };
  callbacks.onFile = [weak](bool isMeta, ByteView bytes) {
    if (auto self = weak.lock()) self->onFile(isMeta, bytes);
  };
  callbacks.onFrame = [weak](ByteView payload) {
    if (auto self = weak.lock()) self->onFrame(payload);
  };
  callbacks.onAudio = [weak](ByteView pcm) {
    if (auto self = weak.lock()) self->onAudio(pcm);
  };
  callbacks.onTunnel = [weak](ByteView payload) {
    if (auto self = weak.lock()) self->onTunnel(payload);
  };
  callbacks.onClose = [weak, weakLink](const base::Error& error) {
    if (auto self = weak.lock()) self->onClose(weakLink.lock(), error);
  };
  return callbacks;
}

base::Status App::startLinkTasks(const std::shared_ptr<client>& link) {
  // Fires when the link's read loop ends: the move flusher, asleep while nothing moves, wakes
  // for it and ends rather than waiting for a move that would find its link gone.
  auto readOver = std::make_shared<std::stop_source>();
  ZVN_TRY_VOID(base::go("link-read", [link, readOver] {
    link->run();
    readOver->request_stop();
  }));
  // Both tasks end once the link is no longer current.
  ZVN_TRY_VOID(base::go("transfer-worker", [self = shared_from_this(), link] { self->files_->transferWorker(link); }));
  return base::go("move-flusher", [self = shared_from_this(), link, readOver] {
    moveLink current;
    current.isCurrent = [app = self.get(), link] { return app->isCurrent(link); };
    current.sendCtrl = [link](const wire::Msg& msg) { return link->sendCtrl(msg); };
    moveFlusher(self->picture_.moves, current, self->linkClock_, readOver->get_token());
  });
}

wire::Msg App::viewerInfo() const {
  wire::Msg info;
  info.Kind = wire::kind::kViewerInfo;
  info.Version = base::build::kVersion;
  info.Platform = base::build::kPlatform;
  info.Name = viewerName();
  info.Codecs = {"h264", "jpeg"};
  info.Token = grantToken();
  info.Resume = resumeToken();
  return info;
}

bool App::dialStopped(const std::shared_ptr<client>& link) {
  bool stopped;
  {
    std::lock_guard lock(mu);
    stopped = link_.dialCancel;
  }
  if (stopped && link) link->close();
  return stopped;
}

void App::setConnPhase(int phase) {
  {
    std::lock_guard lock(mu);
    link_.connPhase = phase;
  }
  invalidate();
}

void App::noteE2EFailure(const base::Error& error) {
  setState(kStateError, "The encrypted session could not be set up — open Details for the reason.");
  logf("the encrypted session could not be set up — check the key, or try again in a moment");
  logf("%s", handshakeFailureReason(error));
  quietf("connect: e2e handshake failed: %v", error);
}

void App::stopConnecting() {
  std::shared_ptr<client> current;
  std::shared_ptr<client> attempt;
  {
    std::lock_guard lock(mu);
    if (!link_.dialing) return;
    link_.dialCancel = true;
    link_.manualDisconnect = true;
    current = link_.cli;
    attempt = link_.attemptLink;
  }
  reconnectWake_.notify_all();
  if (current) current->close();
  if (attempt) attempt->close();
  setState(kStateNotConnected, "stopped");
  logf("connection attempt stopped");
}

}  // namespace viewerapp
