// viewerapp/session: the session object App — its links and paths, the handshake, messages and
// state, preferences and keys — and start-up's order (startup.h).
//
// App: one session — everything one session tab shows, from its target and connection state to
// the host's description, chat and picture. It is made once per tab (newApp) and lives as long
// as the tab; links (`client`) come and go under it: connect, drop, reconnect, hand-off.
//
//   auto app = newApp("10.0.0.5", 9150, processDeviceID(), /*control=*/true, withSessionParts({}));
//   app->setInvalidate([window] { window->invalidate(); });
//   base::go("connect", [app] { app->connect(); });   // 1 connecting → 2 waiting → 3 connected
//   ...
//   app->disconnect();                                 // kBye, then state 0, no reconnect
//
// [SECTION] Index of the files
//   app.cpp            construction, session log, redraw, screen seams, snapshots
//   app_state.cpp      states and the registry, path label and colour, session clock
//   app_video.cpp      incoming video, the no-picture wait, kViewing, the live rate
//   connect.cpp        connect and stop (address path; the ID path through RelayDialing)
//   dispatch.cpp       incoming control messages and the small senders (PIN, chat, monitor)
//   disconnect.cpp     user disconnect, refused end, drop
//   reconnect.cpp      the reconnect schedule
//   recent_hosts.cpp   the recent-host book and path memory
//   session_keys.cpp   end-to-end keys, grant and resume tokens, the preferences copy
//   target_state.cpp   the per-target reset and the path and upgrade fields
//   upgrade.cpp        the relay-to-direct upgrade loop, the hand-off and the NAT kinds
//   p2p_dial.cpp       the punched paths the upgrade loop and the remembered-path dial use (free
//                      functions behind RelayDialing; they touch nothing of App)
//   app_controls.cpp   the tab's target text, remote sound, the Windows key, the key fingerprint
//   window_fields.cpp  what the window and the panes write: pane notes (passed on to the files
//                      object), the local folder and window size preferences
//   app_nick.cpp       the targets a nickname belongs to, and the session's nickname
//   nettest.cpp        the connection test and its rows (nettest_*.cpp: its checks)
//
// The session's fields in groups, one header each:
//   link_state.h       the current link, its path, the attempt and the reconnect; the upgrade
//   host_report.h      what the host reported: kHostInfo, kRole, the PIN, monitors, quota
//   exchange_state.h   the chat, the clipboard's last received items, the sound switch
//   picture_state.h    the framebuffer, pointer moves, video accounting, rate meter, picture wait
//   nettest.h          the connection test's rows (connTestRecord)
//
// [SECTION] Threads and locks
// Tasks: the window task (snapshots, input, PIN, chat, stop, disconnect), the connect task or the
// reconnect task, and per link its read task (every callback: onCtrl, onFrame, …) with its
// keepalive, its transfer worker and its move flusher, which end when the link is no longer
// current. Background tasks send kLink and chat and save preferences; the work the host's
// messages ask for (remembering the host, offering resumes, starting sound) runs on coalesced
// tasks, one of each at a time however fast the messages come. A task that cannot start is
// reported where it was asked for (session log or quiet log), never thrown.
// The scheduler's timer thread (on the session clock) asks for the redraws held back (video's at
// the end of a burst, the session's paced ones: invalidate only; the destructor cancels them
// first) and runs the files' timers.
//
// Locks, in order:
//   1. The files object's lock (FileServices, viewerapp/files/files.h) and the side services'
//      locks come before `mu`: they may take `mu` while they are held, and are never taken
//      while `mu` is held (App calls neither service with `mu` held).
//   2. `mu` guards every plain field below marked (mu). It is held only for short reads and
//      writes: never across I/O, a send, a dial, a log write, a callback into another service
//      or an invalidation (setState releases it before it invalidates).
//   3. The registry lock (LiveRegistry) is taken inside `mu` by setState and releaseLive, and by
//      nothing else here: `mu` before the registry, never the other way.
//   Sub-locks never taken while `mu` is held: the framebuffer's (picture_.scr), the pointer
//   moves' (picture_.moves), the video accounting's, picture_.statsMu (rate meter), invalMu_ (the
//   redraw function), the redraw pacer's and the coalesced tasks' (leaves).
//   The preferences lock (PrefsStore::lockForUpdate) is never held together with `mu`:
//   preference writers release it before they copy their result into `prefs_` under `mu`.
// Atomics (no lock): picture_.videoAccepted, screenWaitAt, screenWaitSaid, liveKbps, liveFps.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/format.h"
#include "base/scheduler.h"
#include "base/task.h"
#include "viewerapp/kit/palette.h"
#include "viewerapp/screen/pointer_moves.h"
#include "viewerapp/screen/screen.h"
#include "viewerapp/screen/screen_app.h"
#include "viewerapp/screen/video_accounting.h"
#include "viewerapp/session/e2e_keys.h"
#include "viewerapp/session/exchange_state.h"
#include "viewerapp/session/file_services.h"
#include "viewerapp/session/host_report.h"
#include "viewerapp/session/link_client.h"
#include "viewerapp/session/link_state.h"
#include "viewerapp/session/live_registry.h"
#include "viewerapp/session/nettest.h"
#include "viewerapp/session/peer_prefs.h"
#include "viewerapp/session/picture_state.h"
#include "viewerapp/session/prefs_store.h"
#include "viewerapp/session/redraw_pacer.h"
#include "viewerapp/session/relay_dialing.h"
#include "viewerapp/session/session_texts.h"
#include "viewerapp/session/side_services.h"

namespace viewerapp {

class App;

// The session log keeps this many lines.
inline constexpr size_t kSessionLogLines = 500;
// The chat keeps this many lines.
inline constexpr size_t kChatLines = 300;
// Lines the host can make the session keep (log lines, chat texts and names) are cut to these
// sizes, so 500 log lines and 300 chat lines stay small whatever the host sends.
inline constexpr size_t kMaxLogLineBytes = 16 * 1024;
inline constexpr size_t kMaxChatTextBytes = 64 * 1024;
inline constexpr size_t kMaxChatNameBytes = 256;
// The session asks its window for a redraw at most once in this time (video keeps its own 15 ms
// pace); a request sooner is made when the time is up. A host's flood of chat, notes or state
// changes then never keeps the window drawing without a pause, and the window still gets to its
// own events, its close among them.
inline constexpr auto kSessionRedrawInterval = std::chrono::milliseconds(50);
// A picture that has not come this long after the wait began gets the no-picture text.
inline constexpr auto kPictureWait = std::chrono::seconds(12);
// A remembered peer-to-peer path gets this long before the relay is joined.
inline constexpr auto kStickyDialWait = std::chrono::seconds(5);
// The direct race of an ID target: longer when a direct path worked last time.
inline constexpr auto kDirectRaceQuick = std::chrono::milliseconds(1200);
inline constexpr auto kDirectRaceRemembered = std::chrono::seconds(3);
// The relay-to-direct upgrade loop (upgrade.cpp), on the session clock. First phase: waits of
// 2 s growing by 3 s up to 15 s, until 300 s after the start or 120 s after the first pass that
// tried; then one pass every 300 s for as long as the session stays on the relay.
inline constexpr auto kUpgradeFirstWait = std::chrono::seconds(2);
inline constexpr auto kUpgradeWaitGrowth = std::chrono::seconds(3);
inline constexpr auto kUpgradeLongestWait = std::chrono::seconds(15);
inline constexpr auto kUpgradeStartPhase = std::chrono::seconds(300);
inline constexpr auto kUpgradeTryPhase = std::chrono::seconds(120);
inline constexpr auto kUpgradeReprobe = std::chrono::seconds(300);
// The direct race of one pass, and the least time between two birthday punches.
inline constexpr auto kUpgradeDirectRace = std::chrono::seconds(3);
inline constexpr auto kUpgradeBirthdayGap = std::chrono::seconds(12);
// The waits before each reconnect attempt after a drop (157 s in all); every drop runs them from
// the first.
inline constexpr std::array<std::chrono::seconds, 15> kReconnectSchedule{
    std::chrono::seconds(2),  std::chrono::seconds(3),  std::chrono::seconds(4),  std::chrono::seconds(5),
    std::chrono::seconds(5),  std::chrono::seconds(8),  std::chrono::seconds(8),  std::chrono::seconds(10),
    std::chrono::seconds(10), std::chrono::seconds(12), std::chrono::seconds(15), std::chrono::seconds(15),
    std::chrono::seconds(20), std::chrono::seconds(20), std::chrono::seconds(20)};
// A host's goodbye keeps at most this much of its reason.
inline constexpr size_t kMaxByeReasonBytes = 512;
// Kinds of control messages outside this length are ignored.
inline constexpr size_t kMinKindBytes = 3;
inline constexpr size_t kMaxKindBytes = 15;

inline constexpr std::string_view kWaitingForScreen = "Waiting for the remote screen…";
inline constexpr std::string_view kNoPictureTransfer =
    "No picture yet — the file transfer has the link. The screen comes back when the transfer finishes, or pause it "
    "to get the picture now.";
inline constexpr std::string_view kNoPicture =
    "No picture from that machine. Files, chat and control still work, so the connection is fine — the screen there "
    "may be locked, or sharing the screen may not be allowed. Reconnect, or ring the desk.";

// What the engine calls beyond the session itself. Every member has a process default but the
// session's two parts, which whoever makes the session gives it (withSessionParts,
// launch/session_parts.h, gives the program's).
struct AppServices {
  PrefsStore* prefs = nullptr;         // PrefsStore::process()
  KeyStore* keys = nullptr;            // KeyStore::process()
  LiveRegistry* registry = nullptr;    // LiveRegistry::process()
  // Schedules and waits of the session (reconnect, the picture wait, the session clock).
  base::Clock* clock = nullptr;        // systemClock()
  // Time limits of the links (dial, key exchange, farewell) and the move flusher's pace. Kept
  // apart so a test can run the schedules fast while the key derivation keeps real time.
  base::Clock* linkClock = nullptr;    // systemClock()
  // The session's timers: the redraws held back (the session's paced ones and video's at the end
  // of a burst) and every timer of the files work. It runs on the session clock: a test that
  // gives `clock` and wants the files' timers in that time gives the scheduler on it too.
  base::Scheduler* scheduler = nullptr;  // Scheduler::shared()
  // When a silent link is probed and given up (on the link clock); tests shorten them.
  keepaliveTimes keepalive{};
  // The session's parts, each made once with the session: required, never null.
  std::function<std::unique_ptr<FileServices>(App&)> makeFiles;  // the files object (files/files.h)
  std::function<std::unique_ptr<SideServices>(App&)> makeSide;   // Side (viewerapp/side/side.h)
  std::shared_ptr<RelayDialing> relay;                           // RelayClientDialing (process relay client)
  std::function<void(std::string_view)> quiet;                   // dbg::Quiet
  videoDecoderFactory decoders;                                  // OpenH264
  // The self-view check for kMonitors (the target is this machine with one monitor).
  std::function<bool(std::string_view host, int64_t monitors)> selfMirror;  // selfMirror of screen
  // What the connection test reaches through (nettest.h); unset members get their defaults.
  connTestServices connTest;
};

// Whether a target typed into a tab also becomes the preference copy's host and port.
enum class TargetPrefs { Keep, Update };

// What the view copies once per frame.
struct AppSnapshot {
  std::string host;
  int port = 0;
  bool control = false;
  connState state = kStateNotConnected;
  std::string errMsg;
  bool linked = false;  // a current link exists
  int connPhase = 0;
  bool dialing = false;
  bool reconnecting = false;
  bool manualDisconnect = false;
  bool viaRelay = false;
  bool p2p = false;
  bool p2pReverse = false;
  std::string p2pKind;
  bool upgrading = false;
  std::string upgradeStatus;
  bool p2pGaveUp = false;
  bool needPin = false;
  std::string pinErr;
  std::string remoteVersion, remotePlatform, remoteName, remoteID;
  bool hostNoAudio = false, hostNoRestart = false, hostNoFiles = false, hostNoDelete = false;
  std::string hostUpdateStatus;
  std::string accessLine, accessUntil, accessSummary;
  base::WallTime accessSince{};
  std::string hostFolder;
  bool gotRole = false;
  std::string remoteCursor;
  std::vector<std::string> hostCaps;
  int64_t monitorCount = 0, monitorIndex = 0;
  bool quotaThrottled = false;
  int64_t quotaUsed = 0, quotaLimit = 0;
  int chatUnread = 0;
  bool audioOn = false;
  std::string liveKey;
  int64_t liveKbps = 0, liveFps = 0;
  // The connection test (nettest.h): its rows, verdict, whether a run is under way, its step.
  std::vector<diagLine> diag;
  std::string diagVerdict;
  bool diagRunning = false;
  std::string diagCurrent;
};

class App final : public screenApp, public std::enable_shared_from_this<App> {
  struct Private {};

 public:
  App(Private, std::string host, int port, std::string device, bool control, AppServices services);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  friend std::shared_ptr<App> newApp(std::string host, int port, std::string device, bool control,
                                     AppServices services);

  // [SECTION] State (app_state.cpp)
  void setState(connState state, std::string detail);
  // setState(to, "") only while the state is `from`.
  void advanceTo(connState to, connState from);
  // setState for what the host says, unless the session has already been ended here: a consent
  // the read loop delivers while the person disconnects must not bring the session back. False
  // when nothing changed.
  bool setStateFromHost(connState state, std::string detail);
  connState state() const;
  std::string errMsg() const;
  AppSnapshot snapshot() const;
  std::string liveKeyOf() const;
  // Drops this session's live and active marks (a tab closes).
  void releaseLive();
  // "relay · …", "P2P · …", "Reverse-P2P", "LAN" or "direct".
  std::string transportLabel() const;
  // The palette entry of the path label: Success off the relay, Warning while an upgrade
  // reports, MutedText otherwise; transportColor reads the palette (window task only).
  Role transportColorRole() const;
  Color transportColor() const;
  // "from HH:MM" while connected; "" otherwise.
  std::string sessionElapsed() const;
  std::pair<int64_t, int64_t> autoPicture() const;
  // The access report counts as new from now (the header's access chip shows its toast again).
  void stampAccessSince();
  // The status line of a requested host update ("" for none).
  void setHostUpdateStatus(std::string status);

  // [SECTION] Session log and redraw (app.cpp)
  template <class... Args>
  void logf(std::string_view fmt, const Args&... args) {
    addLogLine(base::format(fmt, args...));
  }
  std::vector<std::string> logSnapshot() const;
  // The same, with how many lines the log has let go from its start so far (to keep a view of
  // it on the same lines while the oldest make way).
  std::vector<std::string> logSnapshot(uint64_t& dropped) const;
  // Asks the window for a redraw, paced by kSessionRedrawInterval.
  void invalidate();
  // The redraw function of the window showing this session; swapped when the tab moves.
  void setInvalidate(std::function<void()> inval);
  // Runs one of this session's operations on a task of its own (a control's action, a connect).
  // When no task can start, the session log says the action was not done.
  void runOnTask(std::string_view name, std::function<void(App&)> work);

  // [SECTION] Video (app_video.cpp)
  // One video payload of the current link. Taken only once the host has accepted this link:
  // before the consent (and after the session ended) nothing the host sends on the video channel
  // reaches the framebuffer, so no picture memory is spent on a host nobody let in.
  void onFrame(std::span<const uint8_t> payload);
  std::string screenWaitText();
  screen& scr() { return picture_.scr; }

  // [SECTION] screenApp
  bool sendCtrlOK(const wire::Msg& message) override;
  bool controlAllowed() override;
  bool hostIsMac() override;
  void setScreenVisible(bool visible) override;
  pointerMoves& moves() override { return picture_.moves; }

  // [SECTION] Connecting (connect.cpp)
  // `why` is the state's detail while the attempt runs: the reconnect loop passes the reason the
  // link dropped, so the person reads why the session is connecting again.
  void connect(std::string_view why = {});
  void stopConnecting();
  bool connectingNow() const;
  // Whether the running attempt was cancelled; when it was, `link` (if any) is closed.
  bool dialStopped(const std::shared_ptr<client>& link);
  // What every link of this session is made with: the link clock, the keepalive times and the
  // quiet log.
  clientOptions linkOptions(bool reverse = false, std::string pathKind = {}) const;
  void setConnPhase(int phase);
  void noteE2EFailure(const base::Error& error);
  // Steps after a keyed link exists: callbacks, per-target reset, tasks, kViewerInfo, state 2,
  // the upgrade loop on the relay. False when the attempt was stopped meanwhile (link closed).
  bool startSession(const std::shared_ptr<client>& link);
  wire::Msg viewerInfo() const;
  // Callbacks for one link, its onClose bound to that link.
  linkCallbacks callbacksFor(const std::shared_ptr<client>& link);
  // Starts the read loop, transfer worker and move flusher of a link that is now current; the
  // error when one of them could not start (those started end once the link is not current).
  [[nodiscard]] base::Status startLinkTasks(const std::shared_ptr<client>& link);
  std::shared_ptr<client> currentLink() const;
  bool isCurrent(const std::shared_ptr<client>& link) const;

  // [SECTION] Dispatch (dispatch.cpp)
  void onCtrl(const wire::Msg& msg);
  void onFile(bool isMeta, std::span<const uint8_t> bytes) { files_->onFile(isMeta, bytes); }
  void onAudio(std::span<const uint8_t> pcm) { side_->onAudio(pcm); }
  void onTunnel(std::span<const uint8_t> payload) { side_->onTunnel(payload); }
  void submitPin(const std::string& pin);
  void sendChat(const std::string& text);
  void switchMonitor(int64_t index);
  std::vector<chatLine> chatSnapshot() const;
  void markChatRead();

  // [SECTION] Tunnels and hand-over (the side services, viewerapp/side/)
  // A local port forwarded to "host:port" as the host sees it; a failure's text is for the form.
  base::Status addTunnel(int localPort, const std::string& target) { return side_->addTunnel(localPort, target); }
  void removeTunnel(int localPort) { side_->removeTunnel(localPort); }
  std::vector<tunnelInfo> tunnelSnapshot() const { return side_->tunnelSnapshot(); }
  void closeTunnelStreams() { side_->closeTunnelStreams(); }
  bool handleHandover(const wire::Msg& msg) { return side_->handleHandover(msg); }
  std::vector<wire::Viewer> Viewers() const { return side_->Viewers(); }
  std::vector<viewerLine> Lines() const { return side_->Lines(); }
  int Others() const { return side_->Others(); }
  std::optional<controlAsk> Ask() const { return side_->Ask(); }
  bool Pending() const { return side_->Pending(); }
  void RequestControl(const std::string& reason) { side_->RequestControl(reason); }
  void AnswerControlRequest(const std::string& answer) { side_->AnswerControlRequest(answer); }
  void SendViewerMessage(const std::string& text) { side_->SendViewerMessage(text); }

  // [SECTION] The panes' fields (window_fields.cpp; the panes are the files object's)
  // The remote pane as the files object keeps it.
  remotePane remotePaneSnapshot() const { return files_->view().remote; }
  // Sets the note line of the remote file pane (remote true) or of the local one, then redraws.
  void notePane(bool remote, std::string text);
  // The local pane's folder becomes the preference "localPath" (the caller saves).
  void setLocalPathPref(std::string path);
  // A remote folder the host listed becomes the one remembered for the target; saved when it
  // changed (recent_hosts.cpp).
  void rememberHostFolder(const std::string& path);

  // [SECTION] Tab controls (app_controls.cpp)
  // The target typed into the tab becomes the session's host (trimmed, a "ws://" or "wss://"
  // prefix dropped); when it splits as host and port with a port of at least 1, host and port
  // take the two parts. With TargetPrefs::Update the preference copy's "host" and "port" follow.
  void applyTargetText(std::string_view text, TargetPrefs prefs);
  // Flips the remote sound, stops playback when off, logs, and sends kAudio (value 1 for on).
  void toggleAudio();
  // Whether the user wants remote sound in this tab (kept across a reconnect to the same target).
  bool audioOn() const;
  // Sound goes off without the user's switch (the player failed): the next acceptance asks for
  // none. Redraws.
  void clearAudioOn();
  // Whether the host's last clipboard text is `text`; whether its last picture had `digest`
  // (SHA-256 of the PNG bytes). The sync loop compares what it finds locally, so nothing the host
  // sent goes back to it.
  bool isReceivedClipText(std::string_view text) const;
  bool isReceivedClipImage(const std::array<uint8_t, 32>& digest) const;
  // The current link's end-to-end key fingerprint; "" without a link.
  std::string e2eFingerprint() const;
  // What the tab's key field shows for a typed target: the key a connection to it would use — the
  // key this session was given for that target, else the key stored for it, else the user's own
  // default key, else "" (the field's hint shows the built-in key used then). For an empty text,
  // the user's own default key.
  std::string keyForField(std::string_view hostText);
  // Flips the preference copy's "showHidden" (the caller saves the copy).
  void toggleShowHidden();
  // Writes the panes' sorts and widths into the preference copy when any differs; true then (the
  // caller saves the copy).
  bool updatePaneLayout(const paneLayoutPrefs& layout);

  // [SECTION] Ending (disconnect.cpp, reconnect.cpp)
  void disconnect();
  // Ends the session in `state`; false when it had already been ended here.
  bool endRefused(connState state, std::string detail);
  // The host's kBye: the current link is closed and its end handled as a drop, whose error
  // carries the host's reason when it gave one (trimmed, at most kMaxByeReasonBytes).
  void onHostBye(std::string_view reason);
  void onClose(const std::shared_ptr<client>& link, const base::Error& error);
  void reconnectLoop();
  bool reconnecting() const;

  // [SECTION] Recent hosts (recent_hosts.cpp)
  void rememberHost();
  void rememberPath(const std::string& target, const std::string& kind);
  std::string recalledPath(const std::string& target) const;

  // [SECTION] Keys, tokens, preferences (session_keys.cpp)
  // The key the session was opened with (the home's key field, the tab's own key field, the
  // "-e2e" flag), for its target as it stands now. Its handshakes use it in place of the stored
  // key for as long as the target stays the same; once a link keyed with it, it is stored as that
  // target's key (setE2EKeyForHost: the built-in key only by an explicit save). An empty key gives
  // the choice back to the store. A key that never keyed is never stored.
  void useKey(std::string key);
  // The key the next handshake uses: the key given for the current target, else the stored one.
  std::string handshakeKey();
  // The name the session's stored entries are filed under (targetEntryName of host and port).
  std::string targetName() const;
  std::string e2eKeyForHost(std::string_view target);
  // A key given from outside: stored for the target's host unless it is empty, the built-in key
  // or already the stored one.
  void setE2EKeyForHost(std::string_view target, std::string_view key);
  // An explicit save (the key dialog): stores the key, the built-in one included, or forgets the
  // host's key when it is empty. A key given to this session for that target yields to it.
  // Whether the key reached the preferences: on failure it holds in memory for this run only.
  base::Status saveE2EKeyForHost(std::string_view target, std::string_view key);
  bool e2eHostHasOwnKey(std::string_view target);
  std::string keyOriginFor(std::string_view target);
  // Which key this session's next connection uses (handshakeKey) and its shape: a key given for
  // its target (typed into a connect form) that the store would not give is said to be that;
  // otherwise keyOriginFor of the session's target.
  std::string connectionKeyOrigin();
  std::string grantToken() const;
  void rememberGrantToken(const std::string& token);
  std::string resumeToken() const;
  void rememberResumeToken(const std::string& token);
  Prefs prefsCopy() const;
  // The whole-copy save of this tab's preferences, on a background task.
  void savePrefs();
  // The window size in dp kept in this tab's preferences ("winW", "winH"; saved by savePrefs).
  void setWinSize(int widthDp, int heightDp);

  // [SECTION] Connection test (nettest.cpp, nettest_checks.cpp, nettest_punch.cpp)
  // The whole run for the session's host and port: rows, steps and the verdict land in the
  // record and its log. Returns at once when a run is under way on this record. Blocks its task
  // for the run (tens of seconds for an online ID).
  void runConnectivityTest();
  // Whether a run is under way on this record.
  bool diagBusy() const;
  void addDiag(std::string label, bool passed, std::string detail);
  // Names the step in progress ("" for none).
  void setDiagCurrent(std::string step);
  // Rows about this machine's own network: outbound UDP, its NAT kind, IPv6.
  void localNetworkChecks();
  // The peer-to-peer paths as test runs toward the normalised ID: (passed, detail).
  std::pair<bool, std::string> testPunchPath(const std::string& id);
  std::pair<bool, std::string> testReversePath(const std::string& id);
  std::pair<bool, std::string> testBirthdayPath(const std::string& id);
  std::pair<bool, std::string> testIPv6PunchPath(const std::string& id);
  const connTestServices& connTestWorld() const { return connTest_; }

  // [SECTION] Nickname (app_nick.cpp)
  // The session's host, then the device ID the host reported when known.
  std::vector<std::string> nickTargets() const;
  // The first nickname of nickTargets(), or "".
  std::string nick() const;

  // [SECTION] Target and path (target_state.cpp)
  // Resets the per-target state when the session last held another target.
  void rebindSessionState();
  // How the current link runs (connect, hand-off).
  void recordPath(bool viaRelay, bool p2p, bool reverse, std::string kind);
  // The upgrade loop's status line and its end.
  void setUpgradeStatus(bool upgrading, std::string status);
  void setP2PGaveUp(bool gaveUp);
  void noteSamePublic(const std::string& target, bool same);
  bool sharesPublicIP(const std::string& target) const;

  // [SECTION] Relay-to-direct upgrade (upgrade.cpp)
  // The loop of a session on the relay: passes that look for a direct or punched path and move
  // the session onto the first one that keys; ends quietly once `relayLink` is no longer the
  // current link, the user ended the session or the target changed.
  void upgradeToDirect(const std::string& target, const std::shared_ptr<client>& relayLink);
  // Moves the live session from `oldLink` onto the keyed `newLink`; false (and `newLink` closed)
  // when the session moved on meanwhile (another link, ended, not connected, another target).
  bool handoffTo(const std::shared_ptr<client>& newLink, const std::shared_ptr<client>& oldLink,
                 const std::string& target);
  // The host's kind and this machine's: the own one detected once per session object (a detection
  // cut short by `stop` is not kept), the host's asked of the relay while unknown.
  std::pair<std::string, std::string> natTypes(const std::string& target, std::stop_token stop);
  std::string detectMyNAT(std::stop_token stop);

  // [SECTION] Facts
  std::string host() const;
  int port() const;
  const std::string& device() const { return device_; }
  base::Clock& clock() const { return clock_; }
  base::Clock& linkClock() const { return linkClock_; }
  // The session's timer scheduler, on clock().
  base::Scheduler& scheduler() const { return scheduler_; }
  // The current link and whether the host has accepted the session (state 3), read together.
  std::pair<std::shared_ptr<client>, bool> linkAccepted() const;
  FileServices& files() { return *files_; }
  SideServices& side() { return *side_; }
  // The quiet diagnostic log of this session.
  template <class... Args>
  void quietf(std::string_view fmt, const Args&... args) const {
    quiet_(base::format(fmt, args...));
  }

 private:
  void addLogLine(std::string line);
  // The window's redraw function, called now (the pacer's, and video's own paced requests).
  void invalidateNow();
  // The state change under mu (registry marks included); true when the session became connected.
  bool applyStateLocked(connState state, std::string detail);
  // The session was ended here (disconnect, stop, a refusal) and no link has been installed since.
  bool endedHereLocked() const { return link_.manualDisconnect && link_.cli == nullptr; }
  // After mu is released: remember the host of a new connection, then redraw.
  void afterStateChange(bool becameConnected);
  void reportLink(linkRate rate);
  // Sends one control message on the current link from a task of its own.
  void sendOnTask(wire::Msg msg);
  // The four stops of every end of a link; the drive only for ends that are for good.
  void stopLinkServices(bool stopDrive);
  // Every end of a link, once it is no longer current: the download's file is closed and its
  // run woken with "connection dropped".
  void endDownload();
  // Waits until `until` on the session clock; wakes up when the session gets a link or is ended
  // for good (false then).
  bool reconnectWait(base::SteadyTime until);
  // reconnectLoop on a task of its own; says so in the session log when it cannot start.
  void startReconnectLoop();
  // Upgrade loop parts: whether its session is still the one it started for (under mu), its wait
  // (false when the loop is to end), the decision of a pass, its status text (dropped once the
  // loop's session is over), the key exchange of a new link, and the end.
  bool upgradeOursLocked(const std::string& target, const std::shared_ptr<client>& relayLink) const;
  bool upgradeWait(base::Duration wait, const std::string& target, const std::shared_ptr<client>& relayLink);
  enum class upgradePass { Stop, Skip, Try };
  upgradePass upgradeDecide(const std::string& target, const std::shared_ptr<client>& relayLink);
  void setUpgradeText(const std::string& target, const std::shared_ptr<client>& relayLink, std::string text);
  // The upgrade state belongs to the link it ran on: cleared (under mu) whenever that link stops
  // being the session's, so that no later link or target inherits it.
  void forgetUpgradeLocked();
  // The stop of the loop's dials and probes: asked for by forgetUpgradeLocked, so every end of
  // the relay link ends a dial under way at once. Already asked for when the loop's link is no
  // longer the session's; a loop for the current link stops any older one still running.
  std::stop_token upgradeStopFor(const std::string& target, const std::shared_ptr<client>& relayLink);
  base::Status keyUpgradeLink(client& link, client& relayLink);
  void endUpgrade(const std::shared_ptr<client>& relayLink);
  // Dispatch parts.
  void onConsent(const wire::Msg& msg);
  void onAccepted(const wire::Msg& msg);
  void onRole(const wire::Msg& msg);
  void onHostInfo(const wire::Msg& msg);
  void onMonitors(const wire::Msg& msg);
  void onChat(const wire::Msg& msg);
  void onClipboard(const wire::Msg& msg, bool image);
  // Logs, once per session, that a host's grant was not saved and why.
  void sayGrantRefused(GrantKept why, size_t tokenBytes);
  // A link keyed with `key`: a given key that proved right is stored.
  void noteKeyed(const std::string& key);
  // e2eKeyName of the target's entry name, which a given key is bound to. With mu held.
  std::string keyNameLocked() const;
  // Connect parts: the dial of an ID or an address; null on failure (state already set).
  std::shared_ptr<client> dialID(const std::string& id);
  std::shared_ptr<client> dialAddress(const std::string& host, int port);

  // [SECTION] Services (set at construction)
  PrefsStore& prefsStore_;
  KeyStore& keys_;
  LiveRegistry& registry_;
  base::Clock& clock_;
  base::Clock& linkClock_;
  const keepaliveTimes keepalive_;
  const std::shared_ptr<RelayDialing> relay_;
  const std::function<void(std::string_view)> quiet_;
  const std::function<bool(std::string_view, int64_t)> selfMirror_;
  const std::string device_;
  base::Scheduler& scheduler_;
  std::unique_ptr<FileServices> files_;
  std::unique_ptr<SideServices> side_;
  const connTestServices connTest_;

  // [SECTION] Fields under mu
  mutable std::mutex mu;
  std::condition_variable_any reconnectWake_;  // with mu
  // The target, the keys and tokens for it, and this tab's preferences.
  std::string host_;                           // (mu) a normalised ID or an address host
  int port_ = 0;                               // (mu)
  bool control_ = false;                       // (mu) replaced by the host's kRole
  std::string resumeTok_, resumeHost_;         // (mu)
  bool grantRefusalSaid_ = false;              // (mu) a refused grant was logged: a flood of them is not
  std::string givenKey_, givenKeyName_;        // (mu) the key given by useKey and the key name it is for
  std::string stateHost_;                      // (mu) "host:port" the per-target state belongs to
  Prefs prefs_;                                // (mu) this tab's copy of the preferences
  // The groups of fields, each under mu (link_state.h, host_report.h, exchange_state.h, nettest.h).
  linkState link_;                             // (mu) the current link, the attempt, the reconnect
  upgradeState upgrade_;                       // (mu) the relay-to-direct upgrade
  hostReport report_;                          // (mu) what the host said: kHostInfo, kRole, PIN, …
  exchangeState exchange_;                     // (mu) chat, clipboard, sound switch
  connTestRecord nettest_;                     // (mu) the connection test's rows
  std::deque<std::string> logLines_;           // (mu)
  uint64_t logDropped_ = 0;                    // (mu) lines let go from the start of the log

  // [SECTION] Own locks and atomics
  pictureState picture_;                       // framebuffer, pointer moves, video, rate meter (picture_state.h)
  mutable std::mutex invalMu_;                 // leaf lock: held only to copy or swap the function
  std::shared_ptr<const std::function<void()>> inval_;
  RedrawPacer redraws_;                        // after inval_: goes (and cancels) before it
  // Work the host's messages ask for, at most one task each however fast they come.
  base::CoalescedTask rememberTask_{"remember-host"};
  base::CoalescedTask offerResumeTask_{"offer-resume"};
  base::CoalescedTask audioStartTask_{"audio-start"};
};

// A new session for a target: an empty host means the stored "host", else "127.0.0.1"; port 0
// the stored "port", else 9150. The services give the session's parts (makeFiles, makeSide);
// given those it never fails.
std::shared_ptr<App> newApp(std::string host, int port, std::string device, bool control,
                            AppServices services);

}  // namespace viewerapp
