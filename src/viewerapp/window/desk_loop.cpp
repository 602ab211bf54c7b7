// The desk window's record and its event loop: the start, the four window events and the
// clean-up when the window goes away.
#include <chrono>
#include <ctime>

#include "base/format.h"
#include "theme/theme_state.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/window/desk_process.h"
#include "viewerapp/window/desk_window.h"
#include "viewerapp/window/disconnect_all.h"
#include "viewerapp/window/last_saves.h"
#include "viewerapp/window/window_logs.h"

namespace viewerapp {
namespace {

// The process ends this long after the last window got its destroy event, even when the
// clean-up hangs.
constexpr auto kExitBackstop = std::chrono::seconds(3);
// The backstop timer and the last saves both count from the moment of destroy, so a longer save
// limit would let the backstop cut the saves off.
static_assert(kLastSavesWritten < kExitBackstop, "the last saves end before the backstop");

constexpr const char* kDropNotConnected = "Files dropped, but the session is not connected — nothing was sent.";
constexpr const char* kDropRefused = "This session may not send files — the drop was not sent.";

}  // namespace

const char* modeOf(gx::WindowMode mode) {
  switch (mode) {
    case gx::WindowMode::Fullscreen: return kModeFullscreen;
    case gx::WindowMode::Maximized: return kModeMaximized;
    default: return kModeWindowed;
  }
}

deskWindow::deskWindow(deskServices& services, gx::Window* window, std::vector<std::unique_ptr<tab>> initial,
                       bool controlSessions)
    : env(services), w(window), tabs(std::move(initial)), control(controlSessions) {
  // The callback holds the window's invalidator and not this record, because a session is shared
  // and may outlive the window that showed it.
  for (auto& t : tabs) t->app->setInvalidate([redraw = w->invalidator()] { redraw(); });
}

deskWindow::~deskWindow() {
  if (themeUnwatch_) themeUnwatch_();
}

std::shared_ptr<deskWindow> newDeskWindow(deskServices& services, gx::Window* window,
                                          std::vector<std::unique_ptr<tab>> tabs, bool control) {
  return std::make_shared<deskWindow>(services, window, std::move(tabs), control);
}

void runDeskWindow(const std::shared_ptr<deskWindow>& desk) { desk->start(); }

void deskWindow::start() {
  // A second start would count the window twice while onDestroy subtracts it once, so the count
  // could not reach zero and the process would not end through the last window.
  if (started_) return;
  started_ = true;
  env.process->windowCount.fetch_add(1);
  refreshMultiMon(env);
  themeUnwatch_ = env.theme->Watch([redraw = w->invalidator()] { redraw(); });
}

void deskWindow::invalidate() const {
  if (w != nullptr) w->invalidate();
}

bool deskWindow::spanned() const {
  // With no tabs active may still be 0, so the range check comes before the lookup. A wish to span
  // counts like the span itself, which stops recording the place before the window grows.
  if (active < 0 || active >= int(tabs.size())) return false;
  const ui& u = *tabs[size_t(active)]->ui;
  return u.spanAll || u.isSpanned;
}

bool deskWindow::mayRecordPlace() const { return !detached && !spanned(); }

// [SECTION] Frame

void deskWindow::onFrame(gx::Frame& frame) {
  // Theme: every tab and the home colours follow the theme revision.
  if (const uint64_t revision = env.theme->Revision(); revision != sysThemeRev) {
    sysThemeRev = revision;
    const theme::Mode mode = env.theme->Current();
    setZVNHomeTheme(mode, *env.theme);
    for (auto& t : tabs) t->ui->setTheme(mode);
  }
  if (env.process->primaryWindow.load() == this) adoptPendingTabs();
  // Tabs move between windows; the span request reads this process's display flag.
  if (!tabs.empty()) tabs[size_t(active)]->ui->multiMon = &env.process->multiMon;

  winPx = frame.size();
  metric = frame.metric();
  if (winPx.x > 0 && metric.pxPerDp > 0) {
    // Adding 0.5 rounds to the nearest dp: 1000 px at 1.5 px per dp is 666.67, which becomes 667.
    const int widthDp = int(float(winPx.x) / metric.pxPerDp + 0.5f);
    const int heightDp = int(float(winPx.y) / metric.pxPerDp + 0.5f);
    rememberSize(widthDp, heightDp);
    if (!tabs.empty() && !homeActive && !spanned()) tabs[size_t(active)]->app->setWinSize(widthDp, heightDp);
  }

  gx::Context ctx = frame.context();
  resetShortcut(ctx);
  // The interface scale changes only this frame's context, after metric was taken. At 2 px per dp
  // and a scale of 1.5 the layout uses 3, while recorded and restored sizes still use 2.
  if (const double scale = effectiveUIScale(ctx, *env.prefs); scale > 1.0) {
    ctx.metric.pxPerDp *= float(scale);
    ctx.metric.pxPerSp *= float(scale);
  }
  safely("tab bar", [&] { handleTabBar(ctx); });
  if (!safeLayout(ctx)) {
    gx::Context& plain = frame.restart();
    paintRect(plain, winPx, paletteColor(Role::WindowBackground));
    invalidate();
  }

  // Window changes come after the layout, so a wish set while laying out is acted on in the same
  // frame. The span check goes first and reads the counters that applyWindowMode then runs down.
  enterSpanIfWished();
  applyWindowMode();
  applyRememberedPlace();
  safely("detach", [&] { applyPendingDetach(); });
  safely("session close", [&] { applyPendingSessionClose(); });
  safely("focus existing", [&] { applyPendingFocus(); });
  safely("title", [&] { applyTitle(); });
}

void deskWindow::resetShortcut(gx::Context& ctx) {
  for (const gx::KeyEvent& e : ctx.windowKeys()) {
    // Only the window mode is switched here. The active tab's flags follow in onConfig once the
    // window reports full screen.
    if (!gx::isPress(e, gx::Key::Num0, gx::kModCtrl | gx::kModShift)) continue;
    env.geometry->forget();
    w->setMode(gx::WindowMode::Fullscreen);
  }
}

void deskWindow::enterSpanIfWished() {
  if (tabs.empty()) return;
  ui& u = *tabs[size_t(active)]->ui;
  // Spanning waits until a full-screen exit has settled. The exit frame still has isFullscreen
  // set, the next one finds wantRedecorate at 1, and the third may span.
  if (!u.spanAll || u.isSpanned || u.isFullscreen || u.wantFullscreen || wantRedecorate != 0 || wantResize) return;
  const spanResult span = env.spanEnter();
  if (span.error) {
    // Dropping the wish keeps a failing span from being tried again on each frame.
    u.spanAll = false;
    return;
  }
  u.isSpanned = true;
  u.spanToken = span.token;
}

void deskWindow::applyWindowMode() {
  if (!tabs.empty() && !homeActive) {
    ui& u = *tabs[size_t(active)]->ui;
    // wantFullscreen is the wish and isFullscreen the state last applied; acting only on a
    // difference switches the mode once per change.
    if (u.wantFullscreen != u.isFullscreen) {
      u.isFullscreen = u.wantFullscreen;
      if (u.isFullscreen) {
        // The size is kept in dp for the way back: 1500 px at 1.25 px per dp is stored as 1200,
        // and the exit asks for 1200 dp again.
        if (metric.pxPerDp > 0 && winPx.x > 0) {
          preFSW = float(winPx.x) / metric.pxPerDp;
          preFSH = float(winPx.y) / metric.pxPerDp;
        }
        w->setMode(gx::WindowMode::Fullscreen);
      } else {
        w->setMode(gx::WindowMode::Windowed);
        wantRedecorate = 2;
        if (preFSW > 0 && preFSH > 0) {
          resizeW = preFSW;
          resizeH = preFSH;
          wantResize = true;
        }
      }
    }
  }
  // After full screen the system may put its title bar back; two frames of this undo it.
  if (wantRedecorate > 0) {
    // An exit sets the counter to 2 and this same pass takes it to 1, so the second round falls in
    // the next frame. The redraw request makes sure that frame comes.
    --wantRedecorate;
    w->setDecorated(false);
    invalidate();
  }
  if (wantResize) {
    wantResize = false;
    w->setSizeDp(resizeW, resizeH);
  }
}

// [SECTION] Configuration and dropped files

void deskWindow::onConfig(const gx::ConfigEvent& event) {
  winMode = modeOf(event.mode);
  // An empty path turns the window log off.
  if (const std::string path = env.winLogPath(); !path.empty()) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(env.clock->wallNow().time_since_epoch()).count();
    appendWinLog(path, winLogLine(millis, gx::modeName(event.mode), event.size.x, event.size.y));
  }
  refreshMultiMon(env);
  rememberPlace();
  maximized = winMode == kModeMaximized;
  if (!tabs.empty() && !homeActive) {
    // A full-screen change made by the system is adopted without switching a second time.
    ui& u = *tabs[size_t(active)]->ui;
    // The reported mode is adopted only when no switch is waiting. With the wish set but not yet
    // applied, an event for the old mode would otherwise erase it before the next frame acts on
    // it.
    if (u.wantFullscreen == u.isFullscreen) {
      u.wantFullscreen = u.isFullscreen = winMode == kModeFullscreen;
    }
  }
}

void deskWindow::onDrop(const gx::DropEvent& event) {
  if (event.paths.empty() || tabs.empty() || homeActive) return;
  tab& t = *tabs[size_t(active)];
  const size_t count = event.paths.size();
  if (t.app->currentLink() == nullptr) {
    t.app->notePane(true, kDropNotConnected);
    t.app->logf("%d file(s) dropped while disconnected — nothing sent", count);
    return;
  }
  if (t.ui->hostNoFiles) {
    t.app->notePane(true, kDropRefused);
    t.app->logf("%d file(s) dropped, but this session may not send files", count);
    return;
  }
  // The drop is left with the tab's ui for a later frame, hence the redraw. A second drop before
  // that takes the place of the first.
  t.ui->pendingDrop = osDrop{event.paths, event.position};
  invalidate();
}

// [SECTION] Destroy

void deskWindow::onDestroy(const gx::DestroyEvent& event) {
  // Handling the event twice would subtract this window from the count twice.
  if (destroyed_) return;
  destroyed_ = true;
  if (event.error) {
    const std::string line = crashLine(std::time(nullptr), event.error->text());
    env.stderrText(line);
    env.quiet(base::format("window destroyed: %v", *event.error));
    appendCrashLog(env.crashLogPath(), line);
  }
  const auto destroyedAt = std::chrono::steady_clock::now();
  const LastSavers savers{env.prefs, home ? home->state.get() : nullptr, env.xfers};
  // This window is still counted until the end of the clean-up, so 1 means it is the last. The
  // timer is set before the steps that may hang.
  if (env.process->windowCount.load() == 1) {
    env.scheduler->runAfter(kExitBackstop, [exit = env.exit] { exit(0); });
    endLastLockWaits(savers, destroyedAt);  // the waits run beside the rest of the clean-up
  }
  if (!tabs.empty()) tabs[size_t(active)]->app->savePrefs();
  // The place is recorded before the flush, so that the file gets the window's final frame.
  rememberPlace();
  env.geometry->flush();

  std::vector<std::shared_ptr<App>> sessions;
  for (auto& t : tabs) sessions.push_back(t->app);
  deskWindow* self = this;
  // A failed exchange overwrites its first argument, hence the copy of this. Only the main window
  // clears the pointer and collects the waiting tabs, whose sessions would otherwise stay
  // connected with no window to take them; the copied app pointers keep those sessions alive once
  // the tabs are gone.
  if (env.process->primaryWindow.compare_exchange_strong(self, nullptr)) {
    for (auto& t : env.process->takePending()) sessions.push_back(t->app);
  }
  disconnectAll(sessions, *env.clock);
  // The rows the disconnects interrupted are in the transfers file before the process may end.
  env.xfers->flush();

  // Clearing the function after the call keeps the destructor from ending the same watch twice.
  if (themeUnwatch_) {
    themeUnwatch_();
    themeUnwatch_ = nullptr;
  }
  // fetch_sub returns the count before the subtraction, so of several windows closing together
  // exactly one sees 1 and ends the process.
  if (env.process->windowCount.fetch_sub(1) == 1) {
    // Every save asked for so far reaches its file before the process ends.
    if (const std::string unwritten = writeLastSaves(savers, destroyedAt); !unwritten.empty())
      env.quiet("exit: saves still running: " + unwritten);
    env.exit(0);
  }
}

}  // namespace viewerapp
