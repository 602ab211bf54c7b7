// ui: the view controller of one session tab. It keeps every piece of widget state the tab's
// screens, panes, panels and dialogs need between frames — clickables, editor fields, list
// positions, pending dialogs, selections, zoom and pan, the floating toolbar's place — and a few
// values copied out of the session each frame. One is made per tab by newUI and lives as long as
// the tab; it moves with the tab between windows.
//
//   auto view = viewerapp::newUI(app->host(), app->port(), prefs.uiScale);
//   view->zvnCloseSession = [&] { window.closeTab(tab); };        // bound by the window
//   ...each frame, on the window's task:
//   double scale = viewerapp::effectiveUIScale(ctx);              // the window scales its metric
//
// The picture and input fields come from screenUI, which the input engine works on directly.
//
// Thread: only the task of the window that shows the tab touches a ui; it has no lock. Values it
// needs from the session are copied under the session's mutex by the frame controller; background
// tasks never touch it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/image.h"
#include "gx/scrollbar.h"
#include "gx/theme.h"
#include "theme/mode.h"
#include "theme/theme_state.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/kit/list_toast.h"
#include "viewerapp/screen/screen_ui.h"
#include "viewerapp/session/prefs_store.h"
#include "viewerapp/window/dialog_keys.h"
#include "viewerapp/window/dock_modes.h"
#include "viewerapp/window/float_slider.h"
#include "viewerapp/window/ui_records.h"

namespace viewerapp {

class App;
class Files;
struct frameSnap;
struct chatState;
struct driveCardState;
struct paneState;
struct shelfState;
struct tunnelFormState;

// The connect card's fields, for the one that holds the key focus.
enum class connectField : uint8_t { None, Target, Key };

// The colour steps of the picture, in slider order: grey, 8, 16 and 32 levels, full colour.
inline constexpr std::array<int, 5> kColorSteps{1, 8, 16, 32, 0};

// What a view controller reads of the process; each empty member is the process's own.
struct uiServices {
  PrefsStore* prefs = nullptr;            // PrefsStore::process()
  theme::ThemeState* theme = nullptr;     // theme::processTheme()
  const std::atomic<bool>* multiMon = nullptr;  // deskProcess::process().multiMon
};

struct ui : screenUI {
  // Made and ended beside the panel states it holds (workspace/ui_parts.cpp).
  ui();
  ~ui();
  ui(const ui&) = delete;
  ui& operator=(const ui&) = delete;

  // Installs the mode's palettes and the text theme's four words from them. The window calls it
  // on every tab when the theme changes.
  void setTheme(theme::Mode mode);
  // Takes both panes' stored sort orders and column widths (Prefs::panes); the tab calls it when
  // it is made (workspace/files/pane_state.cpp).
  void takePanePrefs(const Prefs& prefs);

  // [SECTION] The frame (ui_layout.cpp)
  // One frame of the tab over the context's whole area: copies the session, acts on the previous
  // frame's input, draws the session window (or the full-screen stack) and at most one dialog,
  // writes changed pane layouts back, and routes a parked drop. Returns the area's size.
  gx::Dims layout(App& app, gx::Context& ctx);

  // [SECTION] Actions, in the frame's input order (actions_*.cpp)
  void handleKeyField(App& app, gx::Context& ctx);
  void handleConnection(App& app, const frameSnap& fs, gx::Context& ctx);
  void handleKeySave(App& app, const frameSnap& fs, gx::Context& ctx);
  void handleLog(App& app, gx::Context& ctx);
  void handleChat(App& app, const frameSnap& fs, gx::Context& ctx);
  void handleFullscreen(App& app, gx::Context& ctx);
  void handleHandoverClicks(App& app, gx::Context& ctx);
  void handleSections(App& app, gx::Context& ctx);
  void handleTunnels(App& app, gx::Context& ctx);
  void handleDrive(App& app, gx::Context& ctx);
  void handleZoom(gx::Context& ctx);
  void handleRemoteKeys(App& app, const frameSnap& fs, gx::Context& ctx);
  void handlePicture(App& app, gx::Context& ctx);
  void handlePin(App& app, gx::Context& ctx);
  void handleScrim(App& app, gx::Context& ctx);
  void handleTextFocus(gx::Context& ctx);
  // Asks the window to span all displays, leaving full screen first. Nothing happens with one
  // display, or when the tab already spans or wishes to.
  void spanNow();
  // Sends files parked in pendingDrop where they landed (desktop_drops.h) and clears it; the
  // frame controller runs it at the end of every frame, a fault included.
  void resolveDrop(App& app, const gx::Context& ctx);

  // [SECTION] Services
  // The session's files object with its batches and transfers, given when the tab is made; null
  // when the session's files object is another kind (a test's recording stand-in). The session
  // owns it and outlives the view's use of it: the tab holds both.
  Files* files = nullptr;
  PrefsStore* prefs = nullptr;
  theme::ThemeState* themeState = nullptr;
  const std::atomic<bool>* multiMon = nullptr;  // more than one display is active (any window's loop writes it)

  // [SECTION] Theme
  gx::TextTheme th;

  // [SECTION] Connection card and encryption key
  zvnInput hostEd, e2eKeyEd;
  gx::Clickable e2eKeySaveBtn, eyeBtn, connectBtn, disconnectBtn, testBtn;
  std::string keyFieldHost;   // the host text the key field was last filled for
  bool keyReveal = false;     // the key is shown in clear
  bool keySawFocus = false;   // the key field has had the focus since it was revealed
  gx::ScrollList connectList;  // the card scrolls in a tab too short for it
  connectField connectFocus = connectField::None;  // the card's field that had the key focus last frame
  bool connectShowedProgress = false;  // the card showed the progress face last frame

  // [SECTION] PIN prompt
  zvnInput pinEd;
  gx::Clickable pinBtn;
  bool pinPending = false;    // the session's PIN-needed flag, copied every frame

  // [SECTION] Dialogs (at most one is drawn; a set optional or flag means open)
  std::optional<sideInfo> pendInfo;
  gx::Clickable infoClose, infoAction;
  bool showDiag = false;
  gx::Clickable diagCloseBtn, diagRerunBtn;
  gx::ScrollList diagList;
  bool showLog = false;
  bool logJumpToEnd = false;  // scroll the log to its last line at the next draw
  uint64_t logDroppedSeen = 0;  // lines the session log had let go when the dialog last drew
  gx::Clickable logBtn, logBtn2, logCloseBtn, logCopyBtn;
  gx::ScrollList logList;
  std::optional<viewerapp::pendMove> pendMove;
  gx::Clickable mvGoBtn, mvNoBtn;
  std::optional<pendDelete> pendDel;
  gx::Clickable delConfirmBtn, delCancelBtn;
  std::optional<pendOverwrite> pendOver;
  gx::Clickable overOverBtn, overRenBtn, overSkipBtn, overCancelBtn;
  gx::Clickable resumeBtn, resumeDiscardBtn;  // the resume offer itself is held by the session
  std::optional<pendTextInput> pendText;
  bool pendTextWasOpen = false;
  zvnInput textEd;
  gx::Clickable textOkBtn, textCancelBtn;
  bool pendRestart = false;
  gx::Clickable restartBtn, restartOkBtn, restartCancelBtn;
  bool pendDisconnect = false;
  gx::Clickable discOkBtn, discCancelBtn;
  bool pendNick = false;
  zvnInput nickEd;
  gx::Clickable nickBtn, nickSaveBtn, nickRemoveBtn, nickCloseBtn;
  bool pendKey = false;
  gx::Clickable keyBtn, keyCloseBtn;
  bool pendHandover = false;
  gx::Clickable controlPillBtn, handoverCloseBtn, hoAskBtn, hoWatchBtn, hoLeaveBtn, hoRefuseBtn, hoSendBtn;
  zvnInput hoMsgEd;
  gx::ScrollList hoViewerList, hoLineList;  // scroll inside the panel when the tab is too short
  gx::Clickable modalScrim;   // the dimmed backdrop under any open dialog
  dialogKeyTargets shownDialogKeys;     // the Escape and Enter buttons of the dialog last drawn
  bool dialogTookPictureFocus = false;  // a dialog took the key focus from the picture

  // [SECTION] Sections and session chrome
  int tab = kTabScreen;       // 0 screen, 1 files, 2 tunnel, 3 chat, 4 drive
  gx::Clickable screenTabBtn, fileTabBtn, tunnelTabBtn, chatTabBtn, driveTabBtn;
  // Where the pointer was when one of those buttons switched the workspace: until it moves, the
  // hint names the workspace shown, whatever button the new layout has put under the pointer.
  std::optional<gx::PointF> hintHeldAt;
  std::array<dockMode, kTabCount> menuDocks{};
  gx::Clickable zvnDockBtn;
  gx::ScrollList dockList;
  bool railFolded = false;
  gx::Clickable railFoldBtn;
  bool portrait = false;      // taller than wide, with hysteresis
  // The transfer shelf in its side-rail form, bound for the current frame.
  std::function<gx::Dims(gx::Context&)> sideShelf;
  gx::Clickable accessChipBtn;
  zvnToastState receipt;
  base::WallTime accessToasted{};
  gx::Clickable hostUpdBtn, statsBtn;
  bool statsOpen = false;
  std::string sizeReadout;  // the picture's size or its stats line this frame; "" before a picture

  // [SECTION] Remote picture and pointer (the rest is in screenUI)
  inputTag screenTag, vbarTag, hbarTag;
  gx::Clickable fitBtn, oneBtn, zoomInBtn, zoomOutBtn;
  std::optional<osDrop> pendingDrop;
  gx::RectF pictureRect;  // where the picture was last drawn in the stage (stage pixels)
  // The picture as the toolkit draws it: the framebuffer's painted pixels, their paint operation,
  // and whether the picture held the key focus last frame.
  gx::Image picture;
  const void* pictureSource = nullptr;
  uint64_t pictureOpId = 0;
  bool pictureFocused = false;
  // The self-view tests' answers for a target and monitor count.
  std::string selfViewHost;
  int64_t selfViewMonitors = -1;
  bool selfViewMirror = false, selfViewWarning = false;

  // [SECTION] Picture quality, monitors and remote keys
  floatSlider qualitySlider;
  int qualityVal = 80;        // 20..95
  bool qualityAuto = true;
  gx::Clickable qualityKnob;
  inputTag qualityTag;
  floatSlider colorsSlider;   // in steps of 0.25
  int colorsVal = 32;         // one of kColorSteps
  bool colorsAuto = true;
  gx::Clickable colorsKnob;
  inputTag colorsTag;
  std::array<gx::Clickable, 5> colorTileBtns;
  floatSlider* sliderKeyed = nullptr;  // the slider a key press changed in the previous frame
  gx::Clickable pictureBtn;
  bool pictureOpen = false;
  std::deque<gx::Clickable> monBtns;   // one per remote monitor
  gx::Clickable monAllBtn, winKeyBtn, cadBtn, audioBtn;
  bool audioOn = false, hostNoAudio = false, hostNoRestart = false, hostNoFiles = false;
  bool controlOn = true;  // this viewer may drive the remote machine (the session's "control")

  // [SECTION] Full screen, span and floating toolbar (wantFullscreen, isFullscreen: screenUI)
  bool spanAll = false;
  bool isSpanned = false;
  uintptr_t spanToken = 0;    // native handle of an active span
  gx::Clickable fsBtn, fsMarkBtn;
  std::optional<base::SteadyTime> fsMarkLast;
  gx::Clickable fsExitBtn, fsDiscBtn, fsWinBtn, fsCadBtn, fsAudioBtn, fsChatBtn, fsChatCloseBtn;
  bool fsChatOpen = false;
  inputTag fsChatPanel;       // the full-screen chat panel's whole area: input there stays off the picture
  gx::PointF fsBarPos;        // top-left corner of the toolbar, px
  bool fsBarPlaced = false;
  gx::Point fsBarSize;        // the toolbar's last drawn size, px
  bool fsBarOnLeft = false;
  gx::PointF fsDragStart;
  dragGesture fsBarDrag, fsCubeDrag;
  bool fsFolded = false;
  gx::Clickable fsFoldBtn, fsCubeBtn;

  // [SECTION] Chat, tunnels and the network drive: each panel's state beside its drawing
  // (workspace/chat_panel.h, workspace/tunnel_workspace.h, workspace/drive_workspace.h)
  const std::unique_ptr<chatState> chat;
  const std::unique_ptr<tunnelFormState> tunnelForm;
  const std::unique_ptr<driveCardState> driveCard;

  // [SECTION] File panes: each side's own state (workspace/files/pane_state.h), then what the two
  // share: the transfer buttons between them, the drag's side and the row menu.
  const std::unique_ptr<paneState> local, remote;
  gx::Clickable uploadBtn, downloadBtn;
  int dragSideSet = 0, dragHotSide = 0;
  bool rowMenuOpen = false, rowMenuRemote = false;
  gx::PointF rowMenuAt;
  gx::Clickable rmOpen, rmXfer, rmRename, rmDelete, rmCopy;

  // [SECTION] Transfers: the shelf's and the pill's state (workspace/files/shelf_state.h), and
  // the pane a copy was taken from (1 local, 2 remote, 0 none)
  const std::unique_ptr<shelfState> shelf;
  int xferClipFrom = 0;

  // [SECTION] Tab callbacks (bound by the window)
  // Closes the tab; empty until the window binds it.
  std::function<void()> zvnCloseSession;
  // True when the tab must not connect: another tab shows that target and was focused, or
  // another window shows it and this session's error has been set.
  std::function<bool(const std::string& host, int port)> zvnFocusExisting;
};

// The text of the host field for a target: the host alone for a port of 0 or less or 9150, else
// host ":" port with an IPv6 host in brackets.
std::string hostFieldText(std::string_view host, int port);

// A new view controller for a session's host and port. `scale` (the stored interface scale) does
// not change it: the scale in force comes from effectiveUIScale each frame.
std::unique_ptr<ui> newUI(std::string_view host, int port, double scale, uiServices services = {});

// The interface scale of a frame: the stored fixed scale, or, when the preference is automatic,
// 1.45, 1.3 or 1.15 from 3000, 2300 or 1800 dp of the longer side of the frame's maximum size
// (1 below). The window multiplies its metric by a result above 1.
inline constexpr std::array<double, 5> kUIScaleTable{1, 1.15, 1.3, 1.45, 1.6};
double autoUIScale(gx::Point maxPx, float pxPerDp);
double effectiveUIScale(const gx::Context& ctx, PrefsStore& prefs = PrefsStore::process());

}  // namespace viewerapp
