// viewerapp/home: the home screen — its pages, the supervised local host program, the account
// and connect probes.
//
// zvnHome: the home screen a window shows while no session tab is in front — the navigation rail
// on the left, one page on the right (Connect, Share this device, Settings, Keys), over a
// background that fills the window, with a toast layer on top.
//
//   auto home = viewerapp::newZVNHome(window, [&](const std::string& target, const std::string& key) {
//     desk.openSession(target, key);               // the window's session opener
//   });
//   home->state->startHostMonitor();               // the window's opener starts the supervisor
//   ...each frame while the home is shown:
//   home->layout(ctx);
//
// One frame: copy the shared state (fs), act on the previous frame's clicks, keys and editor
// events (handle, home_handle.cpp), paint the page background, draw the rail (home_rail.cpp) and
// the page (connect_page.cpp and the host pages), then the toast. Pages read only fs and fields of
// the home; every change of shared state goes through an operation of zvnHomeState.
//
// Files: home_page.cpp (construction, shell, pages, theme), home_rail.cpp, connect_page.cpp,
// account_row.cpp, test_card.cpp, recent_card.cpp, lan_card.cpp, presence.cpp, lan_scan.cpp,
// share_page.cpp, host_settings_page.cpp, host_actions.cpp, home_handle.cpp, rail_footer.cpp and
// footer_actions.cpp (the rail footer and what its controls do).
//
// Thread: everything here runs on the owning window's task; nothing else touches a zvnHome. The
// shared state has its own lock (home_state.h), never held while the home draws.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/build_settings.h"
#include "base/clock.h"
#include "base/stored_file.h"
#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/scrollbar.h"
#include "grantui/style.h"
#include "gx/theme.h"
#include "theme/theme_state.h"
#include "uikit/date_picker.h"
#include "uikit/reveal.h"
#include "uitext/uitext.h"
#include "viewerapp/home/home_state.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/kit/list_toast.h"

namespace gx {
class Window;
}

namespace viewerapp {

struct keyRow;

// [SECTION] Sizes and texts of the shell

inline constexpr float kRailWidthDp = 238;
inline constexpr float kPageInsetTopDp = 25;
inline constexpr float kPageInsetBottomDp = 24;
inline constexpr float kPageInsetSideDp = 30;
// The non-scrolling Connect layout needs this much room inside the page insets.
inline constexpr float kFillMinWidthDp = 720;
inline constexpr float kFillMinHeightDp = 560;
// A maximum height from here on means the page sits in an unbounded list.
inline constexpr int kUnboundedHeightPx = 1000000;
inline constexpr auto kThemeToastDuration = std::chrono::seconds(2);
// A failed save of a stored file ("Could not save the preferences: ...") stays long enough to read.
inline constexpr auto kSaveFailureToastDuration = std::chrono::seconds(8);

// The text-size chips of the rail footer, in order.
inline constexpr double kUIScaleChoices[5] = {1.0, 1.15, 1.3, 1.45, 1.6};

// The pages, the values of zvnHome::section.
inline constexpr int kSectionConnect = 0;
inline constexpr int kSectionShare = 1;
inline constexpr int kSectionSettings = 2;
inline constexpr int kSectionKeys = 3;

// The window's refusal when the target is live in another window (it sets connectErr).
inline constexpr const char* kOpenElsewhereText = "That machine is already open in another ZVN window.";

// The window's session opener: a target and its end-to-end key (empty: the stored or default key).
using zvnConnectFn = std::function<void(const std::string& target, const std::string& key)>;

// What the home reads of the rest of the process. Each empty member gets the process's own:
// the theme state, the host program search, the quiet log, the viewer preferences and the relay
// (probe, presence watch, account key).
struct zvnHomeOptions {
  zvnHomeServices services;
  theme::ThemeState* theme = nullptr;
  // Whether the host program was found on this machine (searched once per process).
  std::function<bool()> hostAvailable;
  std::function<bool()> quietLogOn;
  std::function<void(bool on)> setQuietLog;       // switches the log and saves the preference
  std::function<void(double scale)> setUIScale;   // 0: automatic
  std::function<void(const std::string& code)> setLang;
  // The older preference flags for the theme's first load: 0 dark, 1 light.
  std::function<std::optional<int>()> legacyTheme;
  // Applies the stored UI language to the translation table (the first call in the process).
  std::function<void()> loadLanguage;
  // The stored text size and language, as the rail footer's chips show them: whether the scale is
  // automatic, the scale in effect (1 to 1.6), the language code.
  std::function<bool()> uiScaleAuto;
  std::function<double()> currentUIScale;
  std::function<std::string()> currentLang;
  // Whether the host runs inside this process: the Keys page, its rail entry and the title
  // "ZVN Combo". Always the build's value in the program; only tests set it.
  bool embeddedHost = base::build::kEmbeddedHost;
  // Nicknames the user gave computers (nickFor and setNick of nicknames.h) and the name the book
  // of recent hosts keeps for a target (PrefsStore::hostNickname); "" for none.
  std::function<std::string(std::string_view target)> nickFor;
  std::function<void(std::string_view nick, const std::vector<std::string>& targets)> setNick;
  std::function<std::string(std::string_view target)> bookName;
};

// Blank filler rows the two lower Connect cards add below their rows so that, side by side, they
// end at the same line. Both 0 except in the side-by-side scrolling layout.
struct pairPad {
  int recent = 0;
  int lan = 0;
  bool operator==(const pairPad&) const = default;
};

// The four rail subtitles of one frame.
struct zvnRailSummaries {
  std::string connect, share, settings, keys;
};
// From the snapshot and the count of chat messages already seen (-1: the Share page never shown).
zvnRailSummaries railSummaries(const zvnFrameSnap& fs, int chatSeen);

// The host and port "Test first" tests: host:port when the port is a decimal number, else the
// whole text at port 9150.
std::pair<std::string, int> diagTarget(std::string_view text);
// A LAN device's target: host:port (an IPv6 host in brackets) for a port above 0, else the bare IP.
std::string lanPeerTarget(const std::string& ip, int64_t port);

// When a recent computer was last used, as its row says it, seen at `now` (this machine's day):
// "today 14:05", "yesterday", "5 March", "14 January 2025" (translated), the clock and date in
// the time's own stored offset.
std::string recentWhen(const zvnTime& when, base::WallTime now);

// The connection test card redraws this often while a test runs on a shown Connect page.
inline constexpr auto kTestCardFrameInterval = std::chrono::milliseconds(80);

class App;

// How long the footer's update note stays (it goes at the first frame drawn after that).
inline constexpr auto kUpdateNoteDuration = std::chrono::seconds(12);
inline constexpr std::string_view kUpdateCheckingText = "checking\u2026";
// The footer's note when "Licences" could not write or open the page (the cause goes to the
// quiet log): a press that does nothing visible would leave the person guessing.
inline constexpr std::string_view kLicencesNotOpenedText = "The licences page could not be opened.";

// The rail footer's update note. The update check's task writes it, so it is shared with that
// task; updMu guards both fields and is never held across a redraw request.
struct zvnUpdateNote {
  void set(std::string text, base::SteadyTime until);
  // The text while `now` is not after its end, else "".
  std::string at(base::SteadyTime now) const;

  mutable std::mutex updMu;
  std::string updText;          // guarded by updMu
  base::SteadyTime updUntil{};  // guarded by updMu
};

class zvnHome {
 public:
  zvnHome(std::function<void()> redraw, zvnConnectFn connect, zvnHomeOptions options);
  zvnHome(const zvnHome&) = delete;
  zvnHome& operator=(const zvnHome&) = delete;

  // [SECTION] The frame
  // Draws the home into ctx's maximum size and returns that size.
  gx::Dims layout(gx::Context& ctx);
  // Acts on every click, key and editor event of the previous frame, in a fixed order.
  void handle(gx::Context& ctx);

  // [SECTION] Theme
  // The user's choice of a theme mode: stored, announced in a 2 s toast, applied to the colours.
  void applyTheme(theme::Mode mode);

  // Shows the failed saves reported since the last frame (base::reportSaveFailure, once per kind
  // in the process) in the toast; called by layout.
  void showSaveFailures();

  // [SECTION] Drawing pieces (used by the pages)
  gx::Dims pageHeading(std::string_view kicker, std::string_view title, std::string_view line, gx::Context& ctx);
  gx::Dims sidebar(gx::Context& ctx);
  zvnRailSummaries summaries() const { return railSummaries(fs, chatSeen); }
  gx::Dims railMark(float sizeDp, gx::Context& ctx);
  gx::Dims connectPage(gx::Context& ctx);
  gx::Dims connectPageFill(gx::Context& ctx);
  gx::Dims quickConnectCard(gx::Context& ctx);

  // Whether the Share this device and Settings pages are offered.
  bool canShare() const;
  // The i-th clickable of a pool, growing it on demand (addresses stay put: clickables are input
  // tags).
  static gx::Clickable& pooled(std::deque<gx::Clickable>& pool, size_t index);
  base::Clock& clock() const { return *state->services().clock; }

  // [SECTION] Fields
  gx::TextTheme th;
  std::shared_ptr<zvnHomeState> state;  // held weakly by the connection test's redraw
  zvnFrameSnap fs;        // this frame's copy of the shared state
  zvnConnectFn connect;   // the window's session opener
  int section = kSectionConnect;
  int lastSection = -1;   // the page drawn in the previous frame
  int chatSeen = -1;      // host chat messages seen on the Share page
  gx::ScrollList homeList, recentList, lanList;
  gx::ScrollList railList;  // the rail's entries, in a rail too short for them
  zvnToastState toast;
  bool initialized = false;

  // Editors.
  zvnInput targetEd, keyEd, pinEd, hostKeyEd, hostChatEd, compNameEd, compPinEd, acctEmailEd, acctPassEd, nickEd;
  bool keyReveal = false;
  // The address key (addrKey) of the machine the key field's key was filled in, typed or connected
  // for; empty while it belongs to none (followKeyOwner).
  std::string keyMachine;

  // The rail.
  gx::Clickable markBtn;
  std::optional<base::SteadyTime> markLast;
  gx::Clickable connectNav, shareNav, settingsNav, keysNav;

  // The rail footer's chips: the text sizes of kUIScaleChoices, "Auto", one per theme mode, one per
  // language code.
  gx::Clickable scaleBtns[5];
  gx::Clickable scaleAutoBtn;
  std::deque<gx::Clickable> themeOptBtns;
  std::map<std::string, gx::Clickable> langBtns;

  // The Connect page.
  gx::Clickable connectBtn, diagBtn, keyEyeBtn, scanLANBtn;
  std::deque<gx::Clickable> lanPeerBtns, recentBtns, recentNickBtns, recentForgetBtns, recentGoBtns;
  std::string connectErr;   // English; translated when drawn
  std::string nickEditing;  // the recent whose nickname editor is open
  gx::Clickable nickSaveBtn, nickCancelBtn;  // its "Save" and "Cancel" (nickEd is its field)
  // The throw-away session record of the latest "Test first" run: its rows, step and verdict for
  // the test card (null before the first run).
  std::shared_ptr<App> diagApp;
  std::string recentArmed;  // the recent whose "Remove" waits for confirmation
  pairPad pad;
  bool fillPair = false;    // true only while connectPageFill draws

  // The account row (account_row.cpp): the sign-in form is open; the password shows in clear
  // (kept across closing and opening the form). The password lives only in acctPassEd.
  bool acctOpen = false;
  bool acctReveal = false;
  gx::Clickable acctBtn, acctSignInBtn, acctCancelBtn, acctEyeBtn;

  // [SECTION] The Keys page: key list, composer, row editor, ledger (keys_page.cpp,
  // key_composer_view.cpp, key_row_editor.cpp, access_ledger_view.cpp). Only with the host inside
  // this process. Clickables of a list position live in per-row pools that grow with what the
  // host offers (levels, capabilities, lifetimes), so no offer indexes past a bank.
  gx::Dims permissionsBlock(gx::Context& ctx);
  gx::Dims composer(gx::Context& ctx);
  void handleComposer(gx::Context& ctx);
  gx::Dims accessBlock(gx::Context& ctx);
  gx::Dims keysPageBody(gx::Context& ctx);
  gx::Dims keyRowCard(const keyRow& row, size_t j, gx::Context& ctx);
  // The row editor of list position j: its input (every frame) and its body (the open row).
  void handleRowEditor(const keyRow& row, size_t j, gx::Context& ctx);
  gx::Dims rowEditor(const keyRow& row, size_t j, gx::Context& ctx);
  static gx::Clickable& pooledAt(std::deque<std::deque<gx::Clickable>>& pools, size_t j, size_t k);
  bool embeddedHost() const { return embeddedHost_; }
  std::string openRow;                  // "new": the composer; else the ID of the open key row
  int compLife = 0;                     // the composer's lifetime option
  int64_t compDays = 0;                 // its day count
  uikit::DatePicker compCal;            // its end for a dated option
  int64_t compCreated = 0, compPinSeq = 0;
  gx::Clickable newKeyBtn, genBtn, compCreateBtn, compCancelBtn, compFolderBtn, compFolderAllBtn;
  std::deque<gx::Clickable> compLevelBtns, compRowBtns, compLifeBtns;  // lifetimes, then − and +
  std::deque<gx::Clickable> rowEditBtns, rowRemoveBtns, rowFootRemove, rowFootDone;
  // Per list position j: [j][k] for level k, capability k, lifetime k (then − and +).
  std::deque<std::deque<gx::Clickable>> rowLevelBtns, capBtns, keyLifeBtns;
  int64_t rowDays = 0;                  // the day stepper's count of the row rowDaysFor
  uikit::DatePicker rowCal;             // the date picker of the row rowDateFor
  std::string rowDateFor, rowDaysFor;
  bool wordsAsked = false;
  gx::Clickable accessCopyBtn;

  // [SECTION] The host pages: Share this device (share_page.cpp), Settings (host_settings_page.cpp)
  // and what their controls do (host_actions.cpp).
  gx::Dims sessionCard(gx::Context& ctx, const std::vector<zvnHostSession>& sessions, const zvnHostStatus& host);
  gx::Dims shareStatusLine(gx::Context& ctx, std::string_view state, std::string_view text, const zvnHostStatus& host,
                           const zvnServiceStatus& service, const zvnAutostartStatus& autostart);
  gx::Dims serviceRow(gx::Context& ctx);
  gx::Dims hostChatCard(gx::Context& ctx, const zvnHostChat& chat, gx::Color ownText);
  // Item 0 heading, 1 access credentials, 2 connected viewers, 3 background components; any
  // other number draws nothing.
  gx::Dims settingsItem(int item, gx::Context& ctx);
  // The redraw that ends "Copied" (the window's frame clock).
  base::SteadyTime copyUntil{};
  // The last key "Random" made and not yet saved (a secret: shown masked unless revealed, never
  // logged), whether it also reached the clipboard, and whether its line shows it.
  std::string genKey;
  bool genKeyCopied = false;
  bool genKeyReveal = false;
  gx::Clickable regrantBtn, copyBtn, startBtn, endAllBtn, panelBtn, shareSwitchBtn, savePINBtn, saveKeyBtn, genKeyBtn,
      genKeyEyeBtn, installBtn, removeBtn, installAutoBtn, removeAutoBtn, addMenuBtn, dropMenuBtn, sendHostChatBtn;
  std::deque<gx::Clickable> kickBtns, banBtns;  // "Disconnect" and "Block" of viewer row i

 private:
  gx::Dims layoutHome(gx::Context& ctx);
  gx::Dims sections(gx::Context& ctx);
  gx::Dims page(gx::Context& ctx);
  gx::Dims sharePage(gx::Context& ctx);
  gx::Dims settingsPage(gx::Context& ctx);
  gx::Dims keysPage(gx::Context& ctx);
  gx::Dims navEntry(gx::Clickable& click, int icon, std::string_view label, std::string_view subtitle, bool selected,
                    bool flatBottom, gx::Context& ctx);
  gx::Dims navSub(gx::Clickable& click, std::string_view label, std::string_view subtitle, bool selected,
                  gx::Context& ctx);
  gx::Dims railHeader(gx::Context& ctx);
  gx::Dims navEntries(const zvnRailSummaries& subtitles, gx::Context& ctx);
  gx::Dims connectHeading(gx::Context& ctx);
  gx::Dims lowerPair(gx::Context& ctx);
  gx::Dims inputRow(gx::Context& ctx);
  gx::Dims testRow(gx::Context& ctx);
  gx::Dims errorLine(gx::Context& ctx);
  gx::Dims idCard(gx::Context& ctx);
  gx::Dims credentialsCard(gx::Context& ctx);
  gx::Dims viewersCard(gx::Context& ctx);
  gx::Dims backgroundCard(gx::Context& ctx);
  void copyID();
  void makeRandomKey();

  // The key the Connect button and a LAN row hand over: what the key field shows, trimmed (the
  // built-in key it starts with for a blank stored one included).
  std::string typedKey() const;
  // The connect step of the quick-connect card, a LAN row and a recent row.
  void connectStep(const std::string& target, const std::string& key);
  // A key belongs to the machine it was filled in, typed or connected for: once the target field
  // names another machine, the key field treats its key as filled in, so the key typed next for
  // the new machine replaces it instead of being added to it unseen.
  void followKeyOwner();
  void handleConnect(gx::Context& ctx);
  void handleRecentRows(gx::Context& ctx);
  bool lanRescanDue() const;

  // [SECTION] Frame steps and widgets of the Connect page and the rail (each in its own file above).
  void startLANScan();
  // A test of host and port with the key Connect would hand over (the key row says which it is).
  void startConnectionTest(const std::string& host, int port, const std::string& key);
  bool diagBusy() const;
  void openFooterPopover(gx::Context& ctx);
  void handleLicences(gx::Context& ctx);
  void handleUpdateCheck(gx::Context& ctx);
  void handleAccount(gx::Context& ctx);
  void followPresence();
  void handleHostActions(gx::Context& ctx);
  void openNickEditor(const std::string& target, gx::Context& ctx);
  void handleNickEditor(gx::Context& ctx);
  void keepCopyFeedback(gx::Context& ctx);
  // The footer at the rail's foot; the host's line is left out when the footer would leave less
  // than `roomAbove` pixels above it (the Connect entry in the smallest window).
  gx::Dims railFooter(gx::Context& ctx, int roomAbove);
  gx::Dims accountRow(gx::Context& ctx);
  gx::Dims accountForm(gx::Context& ctx, const grantui::Style& style);
  gx::Dims connectionTest(gx::Context& ctx);
  gx::Dims recentCard(gx::Context& ctx);
  gx::Dims lanDevicesCard(gx::Context& ctx);
  // The recent computers card's pieces (recent_card.cpp); emptyRow is also the LAN card's filler.
  gx::Dims recentRow(const zvnRecent& recent, size_t i, gx::Context& ctx);
  gx::Dims emptyRow(float insetDp, float titleSp, float detailSp, gx::Context& ctx);
  gx::Dims lanRow(const peerInfo& peer, size_t i, gx::Context& ctx);

  theme::ThemeState* theme_;
  std::function<bool()> hostAvailable_;
  std::function<bool()> quietLogOn_;
  std::function<void(bool)> setQuietLog_;
  std::function<void(double)> setUIScale_;
  std::function<void(const std::string&)> setLang_;
  std::vector<uitext::Lang> langs_;  // the language chips' order
  std::function<std::string(std::string_view)> nickFor_;
  std::function<void(std::string_view, const std::vector<std::string>&)> setNick_;
  std::function<std::string(std::string_view)> bookName_;
  bool embeddedHost_ = false;
  // Asks for a frame when a save fails on another task, so its toast shows at once.
  std::unique_ptr<base::SaveFailureListener> saveFailures_;

  // [SECTION] The rail footer (rail_footer.cpp, footer_actions.cpp): the host line, "Licences",
  // the update check with its note, and the text-size, theme and language buttons, each the
  // anchor of a pop-over of chips.
 public:
  // Shows the text in the footer for 12 s from now and asks for a frame. Any task.
  void setUpdateNote(std::string text);
  // The note to draw now, or "".
  std::string updateNote() const;
  gx::Dims scaleChip(size_t index, gx::Context& ctx);
  gx::Dims scaleAutoChip(gx::Context& ctx);
  gx::Dims themeOptChip(size_t index, gx::Context& ctx);
  gx::Dims langOptChip(std::string_view code, std::string_view name, gx::Context& ctx);
  // The widgets one under the other, 4 dp apart, all as wide as the widest.
  gx::Dims zvnChipColumn(std::span<const gx::Widget> widgets, gx::Context& ctx);

  gx::Clickable licBtn, updateBtn, scaleOpenBtn, themeBtn, langOpenBtn;
  uikit::RevealTag scaleReveal, themeReveal, langReveal;
  // Shared with the update check's task, which reports into it.
  std::shared_ptr<zvnUpdateNote> upd = std::make_shared<zvnUpdateNote>();
  gx::OpList scratch;  // the chips are measured into it; never drawn

 private:
  gx::Dims hostLine(gx::Context& ctx);
  gx::Dims footerControls(gx::Context& ctx);
  std::function<bool()> uiScaleAuto_;
  std::function<double()> currentUIScale_;
  std::function<std::string()> currentLang_;
};

// The icon kind of a theme mode on the footer's theme button and chips: Nightshine 6, Sunshine 5,
// Sunrise 7, follow the system 2; any other value 5.
int zvnCurrentThemeIcon(theme::Mode current);

// Builds the home of a window: loads and applies the theme mode, applies the stored language,
// makes the text theme, the shared state (whose redraw is the window's) and the editors.
std::unique_ptr<zvnHome> newZVNHome(gx::Window& window, zvnConnectFn connect, zvnHomeOptions options = {});
// The same with the redraw request given directly (the headless harness has no gx::Window).
std::unique_ptr<zvnHome> newZVNHome(std::function<void()> redraw, zvnConnectFn connect, zvnHomeOptions options = {});

}  // namespace viewerapp
