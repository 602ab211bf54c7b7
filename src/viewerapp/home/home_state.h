// The home's shared state: everything background work produces for the home screen (the local
// host program's status and lists, the outcome of host actions, the pre-connect probe, presence,
// the LAN scan, portal account progress) and the home preferences, behind one read-write lock.
// The window's task copies it once per frame with frame(); pages read only that copy.
//
//   auto state = zvnHomeState::create(window.invalidate, services);
//   state->startHostMonitor();                // for the life of the home
//   zvnFrameSnap fs = state->frame();         // each frame, on the window's task
//
// Threads: mu_ guards fields_ and nothing else; it is never held across I/O, logging, starting a
// process, a services call or invalidate (copy out, unlock, then act), and no other lock is taken
// while it is held. Lock order: the preferences saver's queue lock before mu_ (a change is made
// to the live copy and queued for the file in one step, home_prefs_saver.h). Background work runs
// on tasks_, which the destructor stops (cancelling requests in flight) and joins; a started host
// program keeps running. The saver's task writes "desktop.json"; the destructor waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/http.h"
#include "base/json.h"
#include "base/task.h"
#include "viewerapp/home/account_client.h"
#include "viewerapp/home/home_prefs.h"
#include "viewerapp/home/home_prefs_saver.h"
#include "viewerapp/home/home_services.h"
#include "viewerapp/home/host_records.h"

namespace viewerapp {

// Every field the lock guards, in declared order. Writers replace lists and maps whole.
struct zvnHomeFields {
  zvnHostStatus host;                 // last status answer of the host program
  zvnShareVerdict share;              // the status's verdict; empty once unreachable
  bool online = false;                // the last status poll succeeded (cleared at the third failure)
  bool starting = false;              // a start of the host program is under way
  std::string hostErr;                // why the last start failed
  std::string actionNote;             // success note of the last host action (English)
  std::string actionErr;              // error text of the last host action
  std::vector<zvnHostSession> sessions;
  bool e2eCustom = false;             // the host uses an end-to-end key of its own
  zvnServiceStatus service;
  zvnAutostartStatus autostart;
  zvnMenuStatus menu;
  std::vector<zvnGrant> grants;
  std::vector<zvnAccessRow> access;
  bool accessKnown = false;
  bool grantsKnown = false;
  std::vector<zvnPin> pins;
  bool pinsKnown = false;
  zvnComposer comp;                   // draft of a new access key
  zvnHostChat chat;
  std::vector<peerInfo> lanPeers;     // at most kMaxLANPeers, texts cut (lan_scan.cpp)
  bool lanScanning = false;
  bool lanScanned = false;
  base::WallTime lanScannedAt{};
  std::string lanErr;                 // why the last scan could not run; empty when it ran
  bool acctBusy = false;
  std::string acctErr;
  PresenceMap recentOnline;           // normalised device ID -> online
  base::WallTime presenceAt{};
  std::shared_ptr<std::stop_source> watchStop;  // stops the running presence watch; null when none
  std::string watchKey;               // the watched IDs joined by ","; empty when no watch runs
  zvnHomePrefs prefs;                 // as in "desktop.json"
  bool dialing = false;               // a pre-connect probe runs
  std::string dialErr;                // failure text of the last probe
  bool dialOpen = false;              // a probed target waits to be opened
  std::string dialTarget;             // with the default port written out
  std::string dialKey;
};

// One frame's copy of what the pages read. No lock, no stop signal, no waiting target.
struct zvnFrameSnap {
  zvnHostStatus host;
  zvnShareVerdict share;
  bool dialing = false;
  std::string dialErr;
  bool online = false;
  bool starting = false;
  std::string hostErr;
  zvnHomePrefs prefs;
  std::vector<zvnHostSession> sessions;
  bool e2eCustom = false;
  zvnServiceStatus service;
  zvnAutostartStatus autostart;
  zvnMenuStatus menu;
  std::vector<zvnGrant> grants;
  std::vector<zvnAccessRow> access;
  bool accessKnown = false;
  bool grantsKnown = false;
  std::vector<zvnPin> pins;
  bool pinsKnown = false;
  zvnComposer comp;
  zvnHostChat chat;
  std::string actionNote;
  std::string actionErr;
  std::vector<peerInfo> lanPeers;
  bool lanScanning = false;
  bool lanScanned = false;
  base::WallTime lanScannedAt{};
  std::string lanErr;
  bool acctBusy = false;
  std::string acctErr;
  // Absent when no presence is known: every look-up then finds nothing.
  std::optional<PresenceMap> recentOnline;
  base::WallTime presenceAt{};
  std::string watchKey;
};

// What takeConnect hands the window.
struct zvnReadyTarget {
  std::string target;  // the default port written out
  std::string key;
  bool ready = false;
};

class zvnHomeState {
 public:
  // newZVNHomeState: loads "desktop.json", puts the built-in key in place of a blank one (in
  // memory only), hands the stored account key to the relay client (empty included) and, when
  // there is one, starts the account refresh on a task. The host monitor is not started here.
  static std::unique_ptr<zvnHomeState> create(std::function<void()> invalidate, zvnHomeServices services = {});

  ~zvnHomeState();
  zvnHomeState(const zvnHomeState&) = delete;
  zvnHomeState& operator=(const zvnHomeState&) = delete;

  // The frame snapshot, copied under the read lock.
  zvnFrameSnap frame() const;

  // [SECTION] Local host API client (host_api.cpp)
  // Each sends a JSON body on a task of its own (4 s) and reports through actionNote/actionErr;
  // on success every list is fetched again and the window redrawn.
  void post(std::string path, base::Json body, std::string note);
  void put(std::string path, base::Json body, std::string note);
  void del(std::string path, base::Json body, std::string note);
  // Fetches the host's lists into the state: fast = sessions and chat, slow = the key lists and
  // the four settings. Never redraws; its caller does.
  void refreshSettings(const base::http::Client& client, bool fast, bool slow, std::stop_token stop = {});
  // The host API's address of a path.
  std::string hostURL(std::string_view path) const;
  // The monitor's client (800 ms) and the actions' client (4 s): loopback only, never a proxy.
  base::http::Client pollClient() const;
  base::http::Client actionClient() const;

  // [SECTION] New-key composer (key_composer.cpp): the host words every rule of a new key; the
  // record comp follows its answers. Each returns at once; the request runs on a task (4 s, a
  // folder pick 300 s) and the outcome is written under the lock, then the window redrawn.
  // A fresh record from the host: Seq and PinSeq move on, Created stays, Err = the host's pinError.
  void openComposer();
  // A new proposed number into Pin (PinSeq moves on); the rest of the record stays.
  void regenerate();
  // Makes caps limited to folder the current choice at once (a new Seq) and asks the host to
  // describe it; an answer for an older Seq is dropped.
  void composeCaps(std::vector<std::string> caps, std::string folder);
  // Lets the host ask for a folder; after a pick, composeCaps(caps, that folder). Ignored while Busy.
  void pickComposerFolder(std::vector<std::string> caps);
  // Creates the typed-number key; "until" is sent only when not empty. Ignored while Busy.
  void createKey(std::string name, std::string pin, std::vector<std::string> caps, int64_t days, std::string folder,
                 bool once, std::string until);
  // The levels and lifetime options (and the custom word while there is none); failures are quiet.
  void fetchGrantWords();

  // [SECTION] Host supervisor (host_supervisor.cpp)
  // Starts the host program unless it is online or a start is under way; returns once it was
  // started or the start failed (the outcome is in the state).
  void startHost();
  // The supervisor loop: polls the host every tick until stop.
  void runHostMonitor(std::stop_token stop);
  // Runs runHostMonitor on a task of the state.
  void startHostMonitor();
  // A text that changes exactly when something the pages show of the host changes.
  std::string homeFingerprint() const;

  // [SECTION] Recent computers (home_recents.cpp)
  // On the window's task, right before beginConnect, whatever the probe then finds: the target
  // and key become the last ones (the Connect fields' fill at the next start), the target goes
  // first in the recents with its key (at most 6, one per address key) and the file is saved.
  // No redraw is asked for: the caller's frame is about to be drawn.
  void remember(const std::string& target, const std::string& key);
  // Removes every recent with the target's address key, saves and redraws.
  void forgetRecent(const std::string& target);
  // Runs change under the write lock; the preferences change it returns (null for none) is made
  // to the file as well, in the order of the changes (home_prefs_saver.h). The file is written
  // on the saver's task (Save::InBackground: the window's task never waits for it) or before this
  // returns (Save::Now: a task of its own). Must be called without mu_ held.
  enum class Save { InBackground, Now };
  void changePrefs(const std::function<HomePrefsChange(zvnHomeFields&)>& change, Save when);
  // Waits until the preference changes made so far are in the file, at most `limit`.
  bool waitForSaves(base::Duration limit) const { return saver_.waitIdle(limit); }
  // The process is about to end: the saves wait for another program's lock until `end` at most.
  void endLockWaitsBy(std::chrono::steady_clock::time_point end) { saver_.endLockWaitsBy(end); }

  // [SECTION] Portal account (account_state.cpp). Each blocks on the portal (never holding the
  // lock across the call) and is run on a task; each redraws after changing what the home shows.
  // Signs in: single flight through acctBusy; on success the account is stored, written and
  // handed to the relay client, then the portal's nicknames merged and the local ones sent up.
  void accountSignIn(std::string email, std::string password, std::stop_token stop = {});
  // Signs out here first (cleared, written, the relay client told), then tells the portal.
  void accountSignOut(std::stop_token stop = {});
  // Checks the stored key: revoked signs out with a message; ok refreshes the account and merges
  // the portal's nicknames; no answer changes nothing. An answer is applied only while the
  // stored key is still the one sent.
  void accountRefresh(std::stop_token stop = {});
  // The portal the services name.
  zvnPortal portal() const;
  // [SECTION] Presence watch (presence.cpp)
  // On the window's task. Stops the running watch, then, for a non-empty list, starts one on a
  // task: watchKey becomes the IDs joined by ",". Returns at once; asks for no redraw.
  void startWatch(std::vector<std::string> ids);
  // On the window's task. Closes the running watch's stop signal and clears watchStop and
  // watchKey; the marks keep their last values. Its subscription or wait ends at once.
  void stopWatch();

  // [SECTION] LAN scan (lan_scan.cpp)
  // One discovery on the caller's task (timings.lanScanTime), unless one already runs: the hosts
  // (at most kMaxLANPeers, texts cut to kLANTextLimit bytes) replace lanPeers. A scan that could
  // not run keeps the last list and says why in lanErr. Redraws when it starts and ends.
  void scanLAN();

  // [SECTION] Pre-connect probe (connect_probe.cpp)
  void beginConnect(const std::string& target, const std::string& key);
  zvnReadyTarget takeConnect();

  // [SECTION] For the operations of other files, and for tests
  // Runs change under the write lock. No redraw: call invalidate() after, as writers do.
  void update(const std::function<void(zvnHomeFields&)>& change);
  // Runs look under the read lock.
  void read(const std::function<void(const zvnHomeFields&)>& look) const;
  void invalidate() const;
  const zvnHomeServices& services() const { return services_; }
  // Runs body on a task of the state; nothing starts once the state is being destroyed (that
  // is no error). The error when no task could start: the caller says what was not done.
  [[nodiscard]] base::Status spawn(std::string name, std::function<void(std::stop_token)> body);

 private:
  zvnHomeState(std::function<void()> invalidate, zvnHomeServices services);
  enum class ActionKind { Post, Put, Delete };
  // Runs a composer request on a task; a task that cannot start reports through the composer's Err.
  void spawnComposer(std::string name, std::function<void(std::stop_token)> body);
  void sendAction(ActionKind kind, std::string path, base::Json body, std::string note);
  // The watch task: subscribe, fall back to one batch probe when the subscription fails, wait
  // timings.watchRetry, again; until stop (the watch's signal or the state's end).
  void watchLoop(const std::vector<std::string>& ids, std::stop_token stop);

  const std::function<void()> invalidate_;
  const zvnHomeServices services_;

  mutable std::shared_mutex mu_;
  zvnHomeFields fields_;  // guarded by mu_

  // Saves "desktop.json"; its task reads fields_, so it goes before them (and after tasks_, whose
  // account tasks save through it).
  HomePrefsSaver saver_;

  std::mutex tasksMutex_;  // guards closing_ (spawn against the destructor)
  bool closing_ = false;
  base::TaskGroup tasks_;  // last: joined before anything else goes away
};

// [SECTION] Presence and LAN limits (presence.cpp, lan_scan.cpp)

// The most saved IDs one presence watch follows.
inline constexpr size_t kMaxWatchedIDs = 50;
// LAN answers come from anyone on the network: a scan keeps at most this many hosts, and each
// host's ID, name and version at most this many bytes (cut on a UTF-8 boundary).
inline constexpr size_t kMaxLANPeers = 256;
inline constexpr size_t kLANTextLimit = 64;

// The IDs to watch: each recent whose target is a device ID, normalised, once, in recents
// order, at most kMaxWatchedIDs.
std::vector<std::string> presenceIDs(const std::vector<zvnRecent>& recents);
// A scan's answer made fit to keep: the first kMaxLANPeers hosts, texts printable and cut.
std::vector<peerInfo> boundedLANPeers(std::vector<peerInfo> peers);

// [SECTION] Small generic helpers of the home's pages

// The colour with red, green and blue each raised by amount (0..255), limited to 255; alpha kept.
template <class Colour>
Colour lift(Colour colour, int amount) {
  auto up = [amount](auto channel) {
    const int raised = static_cast<int>(channel) + amount;
    return static_cast<decltype(channel)>(raised > 255 ? 255 : raised);
  };
  colour.r = up(colour.r);
  colour.g = up(colour.g);
  colour.b = up(colour.b);
  return colour;
}

// first when flag is set, else second.
template <class T>
T mapZVN(bool flag, T first, T second) {
  return flag ? std::move(first) : std::move(second);
}

}  // namespace viewerapp
