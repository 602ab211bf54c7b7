// The session object's construction, its log, its redraw function, the screen seams it
// implements and the snapshots the view copies.
#include "viewerapp/session/app.h"

#include <cstdio>
#include <cstdlib>

#include "base/files.h"
#include "base/task.h"
#include "base/text.h"
#include "dbg/quiet.h"
#include "viewerapp/screen/selfview.h"
#include "viewerapp/session/zvn_target.h"
#include "wire/message_kinds.h"

namespace viewerapp {
namespace {

// The last choice for the host, taken when neither the caller nor the stored preferences name one.
constexpr const char* kDefaultHost = "127.0.0.1";

std::function<void(std::string_view)> defaultQuiet() {
  // The line goes in as an argument of "%s", so percent signs in its text are not read as formats.
  return [](std::string_view line) { dbg::Quiet("%s", line); };
}

bool defaultSelfMirror(std::string_view host, int64_t monitors) { return selfMirror(host, monitors); }

// A session made without its files object or Side is a fault of the code that made it.
[[noreturn]] void missingPart() {
  std::fputs("newApp: the services give no files object or no Side (withSessionParts fills them)\n", stderr);
  std::abort();
}

}  // namespace

// Each null pointer or empty function in the services falls back to the process-wide default. The
// stores, clocks and scheduler are kept as references, so the ones passed in must outlive the
// session.
App::App(Private, std::string host, int port, std::string device, bool control, AppServices services)
    : prefsStore_(services.prefs != nullptr ? *services.prefs : PrefsStore::process()),
      keys_(services.keys != nullptr ? *services.keys : KeyStore::process()),
      registry_(services.registry != nullptr ? *services.registry : LiveRegistry::process()),
      clock_(services.clock != nullptr ? *services.clock : base::systemClock()),
      linkClock_(services.linkClock != nullptr ? *services.linkClock : base::systemClock()),
      keepalive_(services.keepalive),
      relay_(services.relay ? std::move(services.relay) : std::make_shared<RelayClientDialing>()),
      quiet_(services.quiet ? std::move(services.quiet) : defaultQuiet()),
      selfMirror_(services.selfMirror ? std::move(services.selfMirror) : defaultSelfMirror),
      device_(std::move(device)),
      scheduler_(services.scheduler != nullptr ? *services.scheduler : base::Scheduler::shared()),
      // The test's own NAT kind is the upgrade's: one detection, against the same reflector.
      connTest_(withDefaults(std::move(services.connTest), [this] { return detectMyNAT({}); })),
      picture_(services.decoders ? std::move(services.decoders) : openH264DecoderFactory(), clock_, scheduler_,
               [this] { invalidateNow(); }, [this](linkRate rate) { reportLink(rate); }),
      redraws_(scheduler_, kSessionRedrawInterval, [this] { invalidateNow(); }) {
  // The makers get a session whose services are set but whose host_ is still empty and port_ still
  // 0. No shared_ptr owns it yet either, so shared_from_this, and with it runOnTask, cannot be
  // used while they run.
  files_ = services.makeFiles ? services.makeFiles(*this) : nullptr;
  side_ = services.makeSide ? services.makeSide(*this) : nullptr;
  // Checked once here because later calls such as onFile and onAudio go through files_ and side_
  // without a null test.
  if (!files_ || !side_) missingPart();

  prefs_ = prefsStore_.loadPrefs();
  savedPrefs_ = prefs_;
  // The caller's host wins, then the stored one. With both empty the session targets 127.0.0.1.
  host_ = !host.empty() ? std::move(host) : (!prefs_.host.empty() ? prefs_.host : kDefaultHost);
  // Zero means "not given" at both steps: 7000 from the caller is kept, 0 with a stored 8000 gives
  // 8000, and 0 with a stored 0 gives kDefaultHostPort.
  port_ = port != 0 ? port : (prefs_.port != 0 ? prefs_.port : kDefaultHostPort);
  control_ = control;
  exchange_.chatName = chatDisplayName();
}

// Runs on whichever thread drops the last reference, which can be a task started by runOnTask.
App::~App() {
  // A redraw planned by video calls invalidate from the timer thread; the redraw function goes
  // before picture_.video does.
  picture_.video.stop();
  // The tab disconnects before it lets go; a link still held here is closed so its read task ends.
  if (link_.cli) link_.cli->close();
  // The attempt's link is held apart from link_.cli, so it needs a close of its own.
  if (link_.attemptLink) link_.attemptLink->close();
  // The side services' tasks (tunnel streams) use the session: they end while it is still whole.
  side_.reset();
}

std::shared_ptr<App> newApp(std::string host, int port, std::string device, bool control, AppServices services) {
  // The session must be owned by a shared_ptr, since runOnTask and sendOnTask take references from
  // it. The Private tag keeps other code from constructing one directly.
  auto app = std::make_shared<App>(App::Private{}, std::move(host), port, std::move(device), control,
                                   std::move(services));
  std::string local = app->prefsCopy().localPath;
  // When the home folder is unknown too, the path stays empty and is passed on that way.
  if (local.empty()) local = base::userHomeDir().value_or("");
  // Comes after make_shared has returned, when the session is complete and can hand out references
  // to itself.
  app->files().localBrowse(local, "");
  return app;
}

// [SECTION] Session log and redraw

void App::addLogLine(std::string line) {
  // The log dialog shows every line: a peer's words in it are made fit to show.
  if (line.size() > kMaxLogLineBytes) line.resize(base::utf8Floor(line, kMaxLogLineBytes));
  // The first cut bounds the work done here. The conversion may change the length, so the limit is
  // applied again to its result.
  line = base::printableText(line);
  if (line.size() > kMaxLogLineBytes) line.resize(base::utf8Floor(line, kMaxLogLineBytes));
  {
    std::lock_guard lock(mu);
    logLines_.push_back(std::move(line));
    // After 503 lines the log holds the last 500 and logDropped_ is 3.
    while (logLines_.size() > kSessionLogLines) {
      logLines_.pop_front();
      ++logDropped_;
    }
  }
  invalidate();
}

std::vector<std::string> App::logSnapshot() const {
  std::lock_guard lock(mu);
  return {logLines_.begin(), logLines_.end()};
}

std::vector<std::string> App::logSnapshot(uint64_t& dropped) const {
  std::lock_guard lock(mu);
  // Read under the same lock as the lines, so the two agree: the line at index i is number dropped
  // + i since the session began, counted from 0.
  dropped = logDropped_;
  return {logLines_.begin(), logLines_.end()};
}

// Two requests 10 ms apart give one redraw at once and one about 40 ms later.
void App::invalidate() { redraws_.request(); }

void App::invalidateNow() {
  std::shared_ptr<const std::function<void()>> inval;
  {
    std::lock_guard lock(invalMu_);
    // Only the pointer is copied under the lock. The function runs outside it, so it may call
    // setInvalidate itself, and a swap meanwhile does not destroy it. The replaced function can
    // therefore still be running after setInvalidate returns.
    inval = inval_;
  }
  // The pointer is null until the first setInvalidate; the function inside is empty when the
  // window was detached with an empty one.
  if (inval && *inval) (*inval)();
}

void App::setInvalidate(std::function<void()> inval) {
  auto next = std::make_shared<const std::function<void()>>(std::move(inval));
  std::lock_guard lock(invalMu_);
  inval_ = std::move(next);
}

void App::runOnTask(std::string_view name, std::function<void(App&)> work) {
  // The task owns a reference, so the session lives until the work returns. The name is copied
  // because a string_view may not outlast the call.
  auto started = base::go(std::string(name), [self = shared_from_this(), work = std::move(work)] { work(*self); });
  if (!started) {
    logf("%s: not done — %v", name, started.error());
    quietf("task: %v", started.error());
  }
}

// [SECTION] Links

std::shared_ptr<client> App::currentLink() const {
  std::lock_guard lock(mu);
  return link_.cli;
}

bool App::isCurrent(const std::shared_ptr<client>& link) const {
  std::lock_guard lock(mu);
  // Without the null test, a null link would count as current whenever the session has none.
  return link != nullptr && link_.cli == link;
}

std::pair<std::shared_ptr<client>, bool> App::linkAccepted() const {
  std::lock_guard lock(mu);
  return {link_.cli, link_.cli != nullptr && link_.state == kStateConnected};
}

void App::sendOnTask(wire::Msg msg) {
  // Copied before msg is moved into the task, for the log line below.
  const std::string kind = msg.Kind;
  // A weak reference, unlike runOnTask: a waiting message does not keep a closed session alive.
  // The link is looked up when the task runs, so the message goes to the link current then, or
  // nowhere. Separate tasks give no order between two messages.
  auto started = base::go("session-send", [weak = weak_from_this(), msg = std::move(msg)] {
    auto self = weak.lock();
    if (!self) return;
    if (auto link = self->currentLink()) (void)link->sendCtrl(msg);
  });
  // Reports only a task that did not start; a failed send is dropped without a word.
  if (!started) logf("%s not sent: %v", kind, started.error());
}

void App::reportLink(linkRate rate) {
  wire::Msg msg;
  msg.Kind = wire::kind::kLink;
  msg.Kbps = rate.kbps;
  msg.Fps = rate.fps;
  sendOnTask(std::move(msg));
}

// [SECTION] screenApp

bool App::sendCtrlOK(const wire::Msg& message) {
  // The copied pointer keeps the link alive during the send, which runs without mu.
  auto link = currentLink();
  if (!link) return false;
  return link->sendCtrl(message).has_value();
}

bool App::controlAllowed() {
  std::lock_guard lock(mu);
  return control_;
}

bool App::hostIsMac() {
  std::lock_guard lock(mu);
  // Any other platform text, an empty one included, gives false.
  return report_.remotePlatform == "darwin" || report_.remotePlatform == "ios";
}

// [SECTION] Facts and snapshots

std::string App::host() const {
  std::lock_guard lock(mu);
  return host_;
}

int App::port() const {
  std::lock_guard lock(mu);
  return port_;
}

connState App::state() const {
  std::lock_guard lock(mu);
  return link_.state;
}

std::string App::errMsg() const {
  std::lock_guard lock(mu);
  return link_.errMsg;
}

bool App::connectingNow() const {
  std::lock_guard lock(mu);
  return link_.dialing;
}

bool App::reconnecting() const {
  std::lock_guard lock(mu);
  return link_.reconnecting;
}

std::pair<int64_t, int64_t> App::autoPicture() const {
  std::lock_guard lock(mu);
  return {report_.autoQual, report_.autoCols};
}

chatLog App::chatSnapshot() const {
  std::lock_guard lock(mu);
  return exchange_.chat;
}

void App::markChatRead() {
  {
    // The block ends the lock before the redraw is asked for.
    std::lock_guard lock(mu);
    exchange_.chatUnread = 0;
  }
  invalidate();
}

AppSnapshot App::snapshot() const {
  AppSnapshot out;
  // The two rates are atomics read before mu is taken, so they may be a moment older than the
  // rest.
  out.liveKbps = picture_.liveKbps.load();
  out.liveFps = picture_.liveFps.load();
  // One lock covers all remaining fields, so a frame never mixes values from before and after a
  // state change.
  std::lock_guard lock(mu);
  out.host = host_;
  out.port = port_;
  out.control = control_;
  out.state = link_.state;
  out.errMsg = link_.errMsg;
  // The view learns only whether a link exists; the snapshot holds no reference that would keep it
  // alive.
  out.linked = link_.cli != nullptr;
  out.connPhase = link_.connPhase;
  out.dialing = link_.dialing;
  out.reconnecting = link_.reconnecting;
  out.manualDisconnect = link_.manualDisconnect;
  out.viaRelay = link_.viaRelay;
  out.p2p = link_.p2p;
  out.p2pReverse = link_.p2pReverse;
  out.p2pKind = link_.p2pKind;
  out.upgrading = upgrade_.upgrading;
  out.upgradeStatus = upgrade_.upgradeStatus;
  out.p2pGaveUp = upgrade_.p2pGaveUp;
  out.needPin = report_.needPin;
  out.pinErr = report_.pinErr;
  out.remoteVersion = report_.remoteVersion;
  out.remotePlatform = report_.remotePlatform;
  out.remoteName = report_.remoteName;
  out.remoteID = report_.remoteID;
  out.hostNoAudio = report_.hostNoAudio;
  out.hostNoRestart = report_.hostNoRestart;
  out.hostNoFiles = report_.hostNoFiles;
  out.hostNoDelete = report_.hostNoDelete;
  out.hostUpdateStatus = report_.hostUpdateStatus;
  out.accessLine = report_.accessLine;
  out.accessUntil = report_.accessUntil;
  out.accessSummary = report_.accessSummary;
  out.accessSince = report_.accessSince;
  out.hostFolder = report_.hostFolder;
  out.gotRole = report_.gotRole;
  out.remoteCursor = report_.remoteCursor;
  out.hostCaps = report_.hostCaps;
  out.monitorCount = report_.monitorCount;
  out.monitorIndex = report_.monitorIndex;
  out.quotaThrottled = report_.quotaThrottled;
  out.quotaUsed = report_.quotaUsed;
  out.quotaLimit = report_.quotaLimit;
  out.chatUnread = exchange_.chatUnread;
  out.audioOn = exchange_.audioOn;
  out.liveKey = link_.liveKey;
  out.diag = nettest_.diag;
  out.diagVerdict = nettest_.diagVerdict;
  out.diagRunning = nettest_.diagRunning;
  out.diagCurrent = nettest_.diagCurrent;
  return out;
}

}  // namespace viewerapp
