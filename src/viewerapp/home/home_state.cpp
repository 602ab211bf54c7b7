/*
 * Builds the home's shared state, hands out copies of it and ends its background work. Creation
 * fills the unset services, loads the preferences, settles which end-to-end key to show, passes
 * the account key to the relay client and may start an account refresh. After that, writers go
 * through update and readers through read or frame, which share one read-write lock, while tasks
 * start through spawn. Destruction first bars new tasks, then stops and joins the running ones.
 */
#include "viewerapp/home/home_state.h"

#include <mutex>

#include "base/net/tcp.h"
#include "base/text.h"
#include "brand/licences.h"
#include "dbg/quiet.h"
#include "viewerapp/home/account_client.h"
#include "viewerapp/home/host_supervisor.h"
#include "viewerapp/session/e2e_keys.h"
#include "viewerapp/session/local_host.h"
#include "viewerapp/session/prefs_store.h"
#include "viewerapp/session/update.h"

namespace viewerapp {

zvnHomeServices withDefaults(zvnHomeServices services) {
  const base::Error noRelay("relay: no relay client is connected to the home");
  if (!services.relayProbe)
    services.relayProbe = [noRelay](const std::string&, base::Duration, std::stop_token) -> base::Result<bool> { return base::fail(noRelay); };
  if (!services.relayProbeMany)
    services.relayProbeMany = [noRelay](const std::vector<std::string>&, std::stop_token) -> base::Result<PresenceMap> {
      return base::fail(noRelay);
    };
  if (!services.relayWatch)
    services.relayWatch = [noRelay](const std::vector<std::string>&, std::stop_token,
                                    const std::function<void(PresenceMap)>&) -> base::Status { return base::fail(noRelay); };
  // Does nothing instead of failing: create calls it even for a home without a relay, and it has
  // no result to report through.
  if (!services.setRelayAccount) services.setRelayAccount = [](const std::string&) {};
  if (!services.accountRefresh)
    services.accountRefresh = [](zvnHomeState& state, std::stop_token stop) { state.accountRefresh(std::move(stop)); };
  if (services.portalEndpoint.empty()) services.portalEndpoint = defaultPortalEndpoint();
  if (services.viewerPrefs == nullptr) services.viewerPrefs = &PrefsStore::process();
  if (!services.discoverPeers) {
    services.discoverPeers = [](base::Duration) -> base::Result<std::vector<peerInfo>> {
      return base::fail("lan discovery: not available in this build");
    };
  }
  if (!services.setClipboardText)
    services.setClipboardText = [](const std::string&) -> base::Status { return base::fail("clipboard: not available"); };
  if (!services.setClipboardSecret)
    services.setClipboardSecret = [](const std::string&) -> base::Status { return base::fail("clipboard: not available"); };
  if (!services.openURL) services.openURL = [](const std::string&) {};
  if (!services.dialTCP)
    services.dialTCP = [](const std::string& hostPort, base::Duration limit, std::stop_token stop) -> base::Status {
      auto conn = base::net::TcpConn::dial(hostPort, limit, std::move(stop));
      if (!conn) return base::fail(conn.error());
      (void)(*conn)->close();
      return base::ok();
    };
  if (services.hostAPIBase.empty()) services.hostAPIBase = localHostURL("");
  if (!services.findHostBinary) services.findHostBinary = [] { return zvnHostBinary(); };
  if (services.clock == nullptr) services.clock = &base::systemClock();
  if (services.prefsFile.empty()) services.prefsFile = zvnHomePrefsFile();
  if (services.builtInE2EKey.empty()) services.builtInE2EKey = kBuiltInE2EKey;
  // The key store is asked at each call, not once here, so a default key changed later is seen by
  // the next call.
  if (!services.userE2EKey) services.userE2EKey = [] { return KeyStore::process().e2eKeys()->def; };
  if (!services.e2eKeyFor)
    services.e2eKeyFor = [](const std::string& target) { return KeyStore::process().e2eKeyForHost(target); };
  if (!services.writeLicences) services.writeLicences = [] { return brand::WriteLicencesFile(); };
  if (!services.openPath)
    services.openPath = [](const std::string&) -> base::Status { return base::fail("open: no opener is bound to the home"); };
  if (!services.checkUpdate) {
    services.checkUpdate = [](const std::function<void(std::string)>& report, std::stop_token stop) {
      UpdateCheckerOptions options;
      options.stop = std::move(stop);
      checkViewerUpdateNow(report, options);
    };
  }
  return services;
}

// The saver is built from services_.prefsFile, so services_ must stay declared before saver_ in
// the class. The saver's callback takes mu_ itself to copy the preferences; running it on a thread
// that already holds mu_ would deadlock.
zvnHomeState::zvnHomeState(std::function<void()> invalidate, zvnHomeServices services)
    : invalidate_(invalidate ? std::move(invalidate) : [] {}),
      services_(withDefaults(std::move(services))),
      saver_(services_.prefsFile, [this] {
        std::shared_lock lock(mu_);
        return fields_.prefs;
      }) {}

std::unique_ptr<zvnHomeState> zvnHomeState::create(std::function<void()> invalidate, zvnHomeServices services) {
  std::unique_ptr<zvnHomeState> state(new zvnHomeState(std::move(invalidate), std::move(services)));
  zvnHomePrefs prefs = loadZVNHomePrefs(state->services_.prefsFile);
  // In memory only: the file keeps its key until the next connect writes one.
  const std::string lastTarget(base::trimSpace(prefs.LastTarget));
  // A stored key of blanks only counts as none: the user's own default comes first, then the
  // built-in key.
  if (base::trimSpace(prefs.E2EKey).empty()) {
    const std::string own = state->services_.userE2EKey();
    prefs.E2EKey = own.empty() ? state->services_.builtInE2EKey : own;
  } else if (!lastTarget.empty()) {
    // A key that never keyed a link to the last target (a typo, two keys run together) is not
    // offered again: the field shows the key a connection there would use.
    const std::string proven = state->services_.e2eKeyFor(lastTarget);
    // Only the comparison trims. With "k1" as the key for the last target, a stored " k1 " is left
    // as it is, while "k1k2" is replaced by "k1".
    if (base::trimSpace(prefs.E2EKey) != proven) prefs.E2EKey = proven;
  }
  // Copied out first, since the next statement moves prefs away.
  const std::string accountKey = prefs.Account.Key;
  state->fields_.prefs = std::move(prefs);  // nobody else can see the state yet

  state->services_.setRelayAccount(accountKey);
  if (!accountKey.empty()) {
    zvnHomeState* raw = state.get();
    // The task may hold a plain pointer because the destructor joins it before any member is
    // destroyed. A refresh that cannot start is only logged, and the home opens with the account
    // as stored.
    auto started =
        state->spawn("account-refresh", [raw](std::stop_token stop) { raw->services_.accountRefresh(*raw, stop); });
    if (!started) dbg::Quiet("home: account not refreshed: %v", started.error());
  }
  return state;
}

// The flag is set under the mutex spawn uses, so a concurrent spawn either has its task in the
// group before the stop request or sees closing_ and starts nothing. The mutex is released before
// the join: a task that calls spawn while ending would otherwise wait for it forever.
zvnHomeState::~zvnHomeState() {
  {
    std::lock_guard lock(tasksMutex_);
    closing_ = true;
  }
  // The stop must come before the join, or a task that loops until stop would never end.
  tasks_.requestStop();
  tasks_.join();
}

base::Status zvnHomeState::spawn(std::string name, std::function<void(std::stop_token)> body) {
  std::lock_guard lock(tasksMutex_);
  // The body is dropped without running, yet the result is ok, so a caller cannot take ok as proof
  // that the work will happen.
  if (closing_) return base::ok();
  return tasks_.spawn(std::move(name), std::move(body));
}

void zvnHomeState::invalidate() const { invalidate_(); }

// The lock is not recursive: change must not call update, read, frame or changePrefs on this
// state.
void zvnHomeState::update(const std::function<void(zvnHomeFields&)>& change) {
  std::unique_lock lock(mu_);
  change(fields_);
}

void zvnHomeState::read(const std::function<void(const zvnHomeFields&)>& look) const {
  std::shared_lock lock(mu_);
  look(fields_);
}

// The lock is held for the whole copy, so the fields of one frame belong together and no writer's
// change is seen half made.
zvnFrameSnap zvnHomeState::frame() const {
  zvnFrameSnap snap;
  std::shared_lock lock(mu_);
  const zvnHomeFields& f = fields_;
  // Every list is copied element by element (std::vector copies are deep), so a writer that
  // replaces a list after this frame never changes what the frame shows.
  snap.host = f.host;
  snap.share = f.share;
  snap.dialing = f.dialing;
  snap.dialErr = f.dialErr;
  snap.online = f.online;
  snap.starting = f.starting;
  snap.hostErr = f.hostErr;
  snap.prefs = f.prefs;
  snap.sessions = f.sessions;
  snap.e2eCustom = f.e2eCustom;
  snap.service = f.service;
  snap.autostart = f.autostart;
  snap.menu = f.menu;
  snap.grants = f.grants;
  snap.access = f.access;
  snap.accessKnown = f.accessKnown;
  snap.grantsKnown = f.grantsKnown;
  snap.pins = f.pins;
  snap.pinsKnown = f.pinsKnown;
  snap.comp = f.comp;
  snap.chat = f.chat;
  snap.actionNote = f.actionNote;
  snap.actionErr = f.actionErr;
  snap.lanPeers = f.lanPeers;
  snap.lanScanning = f.lanScanning;
  snap.lanScanned = f.lanScanned;
  snap.lanScannedAt = f.lanScannedAt;
  snap.lanErr = f.lanErr;
  snap.acctBusy = f.acctBusy;
  snap.acctErr = f.acctErr;
  // An empty map leaves the optional unset, so the pages can tell no known presence from a device
  // known to be offline.
  if (!f.recentOnline.empty()) snap.recentOnline = f.recentOnline;
  snap.presenceAt = f.presenceAt;
  snap.watchKey = f.watchKey;
  return snap;
}

}  // namespace viewerapp
