// The session tab's connect form and its connection test, as a person meets them, through the
// display alone: started with "-host 127.0.0.1 -port P" and no "-connect", the program opens a tab
// for the target behind the home; its chip in the top bar shows the tab's form;
// "Test connection" (the plain button left of the primary "Connect securely") opens the test's
// dialog, whose rows of passed checks show in the success colour while the fake host answers its
// health check; once the run ended, "Re-run" (the plain button left of the accent "Close") runs
// it again: the host is asked for its health once more and the rows show again.
#include <algorithm>
#include <thread>

#include "fakehost/message_log.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/session_kit.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

// The window's own top bar (40 dp) holds chips in the accent and control colours: the form's
// buttons are looked for below it.
constexpr int kBelowTheBarPx = 48;
// The passed rows in the success colour are at least this wide together.
constexpr int kRowInk = 100;
// A run against loopback: its checks of other roads (the relay, the reflector) give up within
// their own limits.
constexpr auto kRunWait = std::chrono::seconds(60);

// From the home chip's right end into the next chip, the tab's.
constexpr int kTabChipReach = 30;

int middleX(const Box& b) { return b.x + b.width / 2; }

int middleY(const Box& b) { return b.y + b.height / 2; }

// The run of the plain button's fill nearest left of `x` on row y: {left, right}.
std::optional<std::pair<int, int>> runLeftOf(const Shot& shot, int x, int y, viewerapp::Color fill) {
  int right = -1;
  for (int at = x - 1; at >= 0; --at) {
    const bool in = near(shot.at(at, y), fill, 4);
    if (in && right < 0) right = at;
    if (!in && right >= 0) {
      if (right - at >= kButtonRun) return std::pair{at + 1, right};
      right = -1;
    }
  }
  return std::nullopt;
}

}  // namespace

void runConnectTest(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  const viewerapp::Palette& palette = viewerapp::kDarkPalette;
  PatternHost host;
  auto& log = host.host().log();
  display.parkPointer();
  ViewerUnderTest viewer(display, command.pngDir);
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-e2e",
                                std::string(kHostKey)});

  // The program opens the tab for the target but shows the home: the tab's chip lies right of
  // the home's yellow chip in the window's top bar.
  Shot shot;
  std::optional<Box> homeChip;
  if (!waitUntil(
          [&] {
            shot = viewer.grab();
            homeChip = shot.empty() ? std::nullopt : findButton(topRows(shot, kBelowTheBarPx - 8), viewerapp::kBrandYellow);
            return homeChip.has_value();
          },
          kPictureWait, 250ms)) {
    failStep("no home chip in the top bar");
  }
  display.click(viewer.window(), homeChip->x + homeChip->width + kTabChipReach, middleY(*homeChip));
  passed("pressed the tab's chip right of the home's at x " + std::to_string(homeChip->x + homeChip->width + kTabChipReach));

  const viewerapp::Color primary = viewerapp::toRgba(viewerapp::zvnButtonColors(viewerapp::kButtonStylePrimary, false).fill);
  const viewerapp::Color plain = viewerapp::toRgba(viewerapp::zvnButtonColors(viewerapp::kButtonStylePlain, false).fill);
  std::optional<Box> connect;
  std::optional<std::pair<int, int>> test;
  const bool form = waitUntil(
      [&] {
        shot = viewer.grab();
        connect = shot.empty() ? std::nullopt : findButton(shot, primary, kBelowTheBarPx);
        test = connect ? runLeftOf(shot, connect->x, middleY(*connect), plain) : std::nullopt;
        return test.has_value();
      },
      kPictureWait, 250ms);
  writePng(shot, viewer.png("viewer_run_connect_form.png"));
  if (!form) failStep("no connect form with \"Test connection\" (see " + viewer.png("viewer_run_connect_form.png") + ")");
  if (log.count(fakehost::isEvent("connected")) != 0) failStep("the viewer connected without -connect");
  passed("the connect form: \"Connect securely\" " + connect->text() + ", \"Test connection\" from x " +
         std::to_string(test->first) + " to " + std::to_string(test->second));
  display.click(viewer.window(), (test->first + test->second) / 2, middleY(*connect));
  display.parkPointer();

  // The dialog's passed rows, and the end of the run: "Re-run" and "Close" with the picture still.
  const viewerapp::Color success = palette[viewerapp::Role::Success];
  const auto runShown = [&](const std::string& pngName, std::optional<Box>& rerun) {
    std::optional<Box> rows, close;
    Shot before;
    const bool done = waitUntil(
        [&] {
          before = std::move(shot);
          shot = viewer.grab();
          if (shot.empty()) return false;
          rows = findInk(shot, success, Box{0, kBelowTheBarPx, shot.width, shot.height - kBelowTheBarPx});
          close = findButton(shot, palette[viewerapp::Role::Accent], kBelowTheBarPx);
          rerun = findButton(shot, palette[viewerapp::Role::ControlFill], kBelowTheBarPx);
          // The run has ended when the dialog stands still for a grab (the step line moves while
          // it runs).
          return rows && rows->width >= kRowInk && close && rerun && rerun->x + rerun->width < close->x &&
                 shot.rgba == before.rgba;
        },
        kRunWait, 500ms);
    writePng(shot, viewer.png(pngName));
    if (!done) {
      failStep("the test's dialog shows no finished run with passed rows (" +
               (rows ? std::to_string(rows->width) + " px of success ink" : std::string("no success ink")) + "; see " +
               viewer.png(pngName) + ")");
    }
    passed("the test's dialog shows passed rows " + rows->text() + " and its buttons (" + viewer.png(pngName) + ")");
  };
  std::optional<Box> rerun;
  runShown("viewer_run_connect_test.png", rerun);
  const size_t asked = log.count(fakehost::isEvent("healthz"));
  if (asked == 0) failStep("the test never asked the host for its health");

  display.click(viewer.window(), middleX(*rerun), middleY(*rerun));
  display.parkPointer();
  if (!waitUntil([&] { return log.count(fakehost::isEvent("healthz")) > asked; }, kRunWait)) {
    failStep("\"Re-run\" asked the host nothing");
  }
  passed("\"Re-run\" asked the host for its health again");
  runShown("viewer_run_connect_test_again.png", rerun);

  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
