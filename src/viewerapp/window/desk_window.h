// viewerapp/window: the desk windows — tabs and the tab bar, size and place, start-up's window, the
// session dialogs — and each tab's view controller (ui.h), the layer the workspaces draw on.
//
// deskWindow: one top-level window of the viewer and its behaviour — the home page (main window
// only) or one of its session tabs, its own top bar with the window controls and tab chips, the
// window menu and the resize grip, detaching tabs into windows of their own and handing them
// back, remembering its size and place, full screen, and the clean-up when it goes away.
//
//   auto desk = newDeskWindow(services, window, std::move(tabs), /*control=*/true);
//   runDeskWindow(desk);        // the toolkit now delivers the window's events to it
//
// The window's four events arrive through its handlers: frame (onFrame), configuration
// (onConfig), files dropped (onDrop) and destroy (onDestroy). One frame, in order: theme,
// adoption of handed-back tabs (main window only), size memory, UI scale, the tab bar's input,
// the layout, span and full screen, the remembered place, then the tab requests of the frame.
//
// [SECTION] Index of the files
//   desk_loop.cpp       the record, the loop's start and its four events, disconnectAll
//   fault_barrier.cpp   safely, safeLayout and the window's log files
//   place_memory.cpp    remembering the size and place, restoring the place
//   tab_ops.cpp         selecting, adding, opening, binding and closing tabs, focus requests
//   tab_bar.cpp         the top bar's input: controls, window menu rows, chip gestures, hand-back
//   detach.cpp          a tab into a window of its own
//   desk_layout.cpp     the window's layout and the top bar
//   strip_chips.cpp     chips, pill buttons, window controls and the traffic lights
//   window_menu.cpp     the window menu card and the text theme of the window
//   resize_grip.cpp     the resize grip and its drag
//   window_title.cpp    the window's title, following the home or the active tab
//
// Thread: the window's task (the toolkit's thread) owns the record and every tab's view
// controller; nothing else touches them. Sessions are reached through their own locks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/ops.h"
#include "gx/window.h"
#include "gx/window_move.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/window/desk_placement.h"
#include "viewerapp/window/desk_services.h"
#include "viewerapp/window/tab.h"

namespace viewerapp {

// The main window.
inline constexpr float kMainWidthDp = 1040;
inline constexpr float kMainHeightDp = 680;
// A window made for a detached tab.
inline constexpr float kDetachedWidthDp = 920;
inline constexpr float kDetachedHeightDp = 600;
// No desk window gets smaller than this (times the UI scale when the grip shrinks it).
inline constexpr float kMinWidthDp = 680;
inline constexpr float kMinHeightDp = 420;
// The resize grip's square.
inline constexpr float kGripDp = 16;

inline constexpr const char* kProductTitle = "ZVN Viewer";
inline constexpr const char* kTitleSeparator = " — ";
inline constexpr const char* kMainTitleSuffix = "connect to a computer";

// A chip pressed and moved further than this (px, up or down) is not selected on release.
inline constexpr float kChipSelectSlopPx = 6;
// A chip dragged further down than this (px) detaches, when the window has two or more tabs.
inline constexpr float kChipDetachPx = 44;

// Mode words of the configuration events and the geometry store.
inline constexpr const char* kModeWindowed = "windowed";
inline constexpr const char* kModeMaximized = "maximized";
inline constexpr const char* kModeFullscreen = "fullscreen";

// "fullscreen", "maximized" or "windowed" (minimised counts as windowed).
const char* modeOf(gx::WindowMode mode);

class deskWindow : public std::enable_shared_from_this<deskWindow> {
 public:
  deskWindow(deskServices& services, gx::Window* window, std::vector<std::unique_ptr<tab>> tabs, bool control);
  ~deskWindow();
  deskWindow(const deskWindow&) = delete;
  deskWindow& operator=(const deskWindow&) = delete;

  // [SECTION] The loop (desk_loop.cpp)
  // The loop's start: the window count, the display flag and the theme watch.
  void start();
  void onFrame(gx::Frame& frame);
  void onConfig(const gx::ConfigEvent& event);
  void onDrop(const gx::DropEvent& event);
  void onDestroy(const gx::DestroyEvent& event);
  // The active tab's view spreads over all displays or wishes to.
  bool spanned() const;
  // Neither detached nor spanned: the window may record its geometry.
  bool mayRecordPlace() const;
  void invalidate() const;

  // [SECTION] Fault barrier (fault_barrier.cpp)
  template <class Action>
  void safely(const char* name, Action&& action);
  // Runs layout; false when it failed (logged).
  bool safeLayout(gx::Context& ctx);

  // [SECTION] Size and place (place_memory.cpp)
  void rememberSize(int widthDp, int heightDp);
  void rememberPlace();
  void applyRememberedPlace();
  deskView placementView() const;

  // [SECTION] Tabs (tab_ops.cpp, tab_bar.cpp, detach.cpp)
  void handleTabBar(gx::Context& ctx);
  void setActive(int index);
  void addTab();
  void showHome();
  // (found in this window, connected in another window)
  std::pair<bool, bool> focusExisting(const std::string& target);
  // A tab for the target, keyed with `key` (empty: the stored or default key).
  void openSession(const std::string& target, const std::string& key);
  void bindZVNTab(tab& t);
  void closeTab(int index);
  void applyPendingFocus();
  void applyPendingSessionClose();
  void applyPendingDetach();
  // Appends tabs handed back by detached windows (main window, start of a frame).
  void adoptPendingTabs();

  // [SECTION] Title (window_title.cpp)
  // "ZVN Viewer — " and what the window shows: the active tab's title (the remote machine's name,
  // else its target), or "connect to a computer" on the home; both translated.
  std::string wantedTitle() const;
  // Gives the toolkit window the wanted title when it differs from the one it has (end of a frame).
  void applyTitle();

  // [SECTION] Drawing (desk_layout.cpp, strip_chips.cpp, window_menu.cpp, resize_grip.cpp)
  gx::Dims layout(gx::Context& ctx);
  gx::Dims tabStrip(gx::Context& ctx, const gx::TextTheme& th);
  // The tab's chip; its title is one line of at most titleWidthPx, cut with "…".
  gx::Dims tabChip(gx::Context& ctx, const gx::TextTheme& th, tab& t, bool active, int titleWidthPx);
  gx::Dims homeChip(gx::Context& ctx, const gx::TextTheme& th, bool shown);
  gx::Dims topBarButton(gx::Context& ctx, const gx::TextTheme& th, gx::Clickable& click, std::string_view glyph,
                        std::string_view label);
  gx::Dims winCtrlBtn(gx::Context& ctx, gx::Clickable& click, int kind);
  gx::Dims winMenuCard(gx::Context& ctx);
  const gx::TextTheme& dwTheme();
  void handleGrip(gx::Context& ctx);
  gx::Dims resizeGrip(gx::Context& ctx);

  // [SECTION] Fields (the window's task only)
  deskServices& env;
  gx::Window* w;
  std::vector<std::unique_ptr<tab>> tabs;
  int active = 0;
  bool control = false;
  bool detached = false;
  gx::Clickable newBtn, reattachBtn;
  int detachIdx = -1;
  uint64_t sysThemeRev = 0;
  std::unique_ptr<zvnHome> home;
  bool homeActive = false;
  gx::Clickable homeBtn;
  tab* closeTabReq = nullptr;
  tab* focusReqTab = nullptr;
  gx::Clickable minBtn, maxBtn, closeWinBtn;
  bool winMenuOpen = false;
  gx::PointF winMenuAt;
  int winMenuTag = 0;  // its address identifies presses on the bar
  gx::Clickable wmMin, wmMax, wmClose;
  bool maximized = false;
  gx::Point winPx;
  gx::Metric metric{0, 0};
  std::string winMode;
  deskPlacement placement{*env.geometry};
  std::unique_ptr<int> gripTag = std::make_unique<int>(0);
  bool gripActive = false;
  gx::PointF gripAnchor;
  bool wantResize = false;
  float resizeW = 0, resizeH = 0;
  float preFSW = 0, preFSH = 0;
  int wantRedecorate = 0;
  int dragIdx = -1;
  float dragStartY = 0;
  bool dragMoved = false;

  // Moving the window by its bar (the toolkit has no system move).
  gx::WindowMover mover;

 private:
  // Steps of a frame that run after the layout (full screen, redecoration, pending size).
  void applyWindowMode();
  void enterSpanIfWished();
  void resetShortcut(gx::Context& ctx);
  // The bar's own presses: the window menu and moving the window.
  void handleBarPresses(gx::Context& ctx);
  // The controls, brand mark, chips and new-tab button of the bar; chips past its width are cut
  // off (those before the shown tab's first, when it would be), the new-tab button stays.
  gx::Dims stripItems(gx::Context& ctx, const gx::TextTheme& th);
  // The items of stripItems before the chips: the window controls, the brand mark and the home chip.
  gx::Dims stripLead(gx::Context& ctx, const gx::TextTheme& th);
  // Gives a tab the current theme mode.
  void themeTab(tab& t);
  // Removes a tab from the list and keeps `active` pointing at a tab.
  std::unique_ptr<tab> removeTab(int index);
  int indexOf(const tab* t) const;
  // The window menu's rows, the new-tab button, the home chip and the window controls.
  void handleWindowControls(gx::Context& ctx);
  void releaseShown();
  std::function<void()> themeUnwatch_;
  std::string shownTitle_;  // the title last given to the toolkit window
  bool started_ = false;
  bool destroyed_ = false;
  std::unique_ptr<gx::TextTheme> fallbackTheme_;
};

// A record for the toolkit window with these tabs; every tab's session redraws this window.
std::shared_ptr<deskWindow> newDeskWindow(deskServices& services, gx::Window* window,
                                          std::vector<std::unique_ptr<tab>> tabs, bool control);
// Starts the loop of the record: from now on the window's events reach it.
void runDeskWindow(const std::shared_ptr<deskWindow>& desk);

// Opens a toolkit window with the options and runs a desk window over it with these tabs. The
// tabs are taken only when the window opened; `prepare` runs on the record before its loop starts.
base::Result<std::shared_ptr<deskWindow>> openDesk(deskServices& services, const gx::WindowOptions& options,
                                                   std::vector<std::unique_ptr<tab>>& tabs, bool control,
                                                   const std::function<void(deskWindow&)>& prepare = {});

// One window control's disc and, while hovered, its glyph: kind 0 minimise, 1 maximise, 2 close.
gx::Dims macTrafficLight(gx::Context& ctx, int kind, bool hovered);

}  // namespace viewerapp

#include "viewerapp/window/fault_barrier.h"
