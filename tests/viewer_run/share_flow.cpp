// The program as shipped, with the host program found on this machine: a new user with the quiet
// log on clicks "Share this device" in the rail. The entry turns brand yellow and nothing hangs
// under it — the Keys entry belongs only to a build with the host inside the program — and the
// quiet log's start line says that this build has no embedded host.
#include <thread>

#include "base/files.h"
#include "support/test_programs.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr int kRailWidth = 238;  // px at the program's default scale of 1
constexpr int kBelowMark = 80;   // the rail's entries start below the brand mark

// The shot's left part: the rail alone, so nothing on the page is taken for a rail entry.
Shot railOf(const Shot& shot) {
  Shot rail;
  rail.width = std::min(kRailWidth, shot.width);
  rail.height = shot.height;
  rail.rgba.resize(size_t(rail.width) * size_t(rail.height) * 4);
  for (int y = 0; y < rail.height; ++y) {
    std::copy_n(shot.at(0, y), size_t(rail.width) * 4, rail.rgba.data() + size_t(y) * size_t(rail.width) * 4);
  }
  return rail;
}

}  // namespace

void runShareWithoutKeys(XDisplay& display, const Command& command) {
  ViewerUnderTest viewer(display, command.pngDir);
  const std::string prefs = viewer.home().file("config/qvr-viewer-prefs.json");
  if (!base::makeDirs(base::dirName(prefs)) || !base::writeFileAtomic(prefs, R"({"quietLog":true})")) {
    failStep("write " + prefs);
  }
  display.parkPointer();
  viewer.start(command.viewer, {},
               {std::string("ZVN_HOST_BINARY=") + ZVN_FAKE_HOST_PROGRAM, "ZVN_FAKE_HOST_MODE=serve",
                "ZVN_FAKE_HOST_PORT=9150", "ZVN_FAKE_HOST_LIFETIME_MS=30000",
                "ZVN_FAKE_HOST_RECORD=" + viewer.home().file("host-started.json")});
  const viewerapp::HomeColors want = viewerapp::homeColorsFor(theme::Mode::Nightshine);

  // The Connect entry is the rail's one yellow block at first; Share this device lies under it.
  Shot shot, before;
  std::optional<Box> connect;
  const bool drawn = waitUntil(
      [&] {
        before = std::move(shot);
        shot = viewer.grab();
        if (shot.empty()) return false;
        connect = findButton(railOf(shot), viewerapp::kBrandYellow, kBelowMark);
        return connect.has_value() && shot.rgba == before.rgba;
      },
      kPictureWait, 250ms);
  writePng(shot, viewer.png("share_before.png"));
  if (!drawn) failStep("no yellow Connect entry in the rail (see " + viewer.png("share_before.png") + ")");
  passed("the Connect entry " + connect->text());

  const int shareY = connect->y + connect->height + 8 + connect->height / 2;
  std::optional<Box> share;
  const bool clicked = waitUntil(
      [&] {
        display.click(viewer.window(), connect->x + connect->width / 2, shareY);
        std::this_thread::sleep_for(300ms);
        shot = viewer.grab();
        share = findButton(railOf(shot), viewerapp::kBrandYellow, connect->y + connect->height + 2);
        return share.has_value();
      },
      kPictureWait, 500ms);
  // Let the frame settle before it is judged.
  waitUntil(
      [&] {
        before = std::move(shot);
        shot = viewer.grab();
        return shot.rgba == before.rgba;
      },
      5s, 250ms);
  writePng(shot, viewer.png("share_clicked.png"));
  if (!clicked) failStep("\"Share this device\" was not offered or did not turn yellow (see " +
                         viewer.png("share_clicked.png") + ")");
  share = findButton(railOf(shot), viewerapp::kBrandYellow, connect->y + connect->height + 2);
  if (!share) failStep("the Share entry lost its yellow (see " + viewer.png("share_clicked.png") + ")");
  passed("\"Share this device\" is selected " + share->text());

  // With the Keys entry its card (page panel, a yellow border) would hang directly under the
  // selected entry; here the rail shows through the gap below it.
  const int probeX = share->x + share->width / 2;
  for (int dy = 2; dy <= 6; ++dy) {
    const int y = share->y + share->height + dy;
    if (y >= shot.height) break;
    const uint8_t* got = shot.at(probeX, y);
    if (!near(got, want.railBackground, 10)) {
      failStep("something hangs under \"Share this device\" at (" + std::to_string(probeX) + ", " +
               std::to_string(y) + "): " + rgb(got) + " (see " + viewer.png("share_clicked.png") + ")");
    }
  }
  passed("no Keys entry under \"Share this device\"");

  const std::string quietLog = viewer.home().file("config/ZVN/quiet.log");
  std::string log;
  if (!waitUntil(
          [&] {
            auto text = base::readFile(quietLog);
            log = text ? *text : "";
            return log.find("viewer start v") != std::string::npos;
          },
          kMessageWait)) {
    failStep("no start line in " + quietLog);
  }
  const size_t start = log.find("viewer start v");
  const std::string line = log.substr(start, log.find('\n', start) - start);
  if (line.find("embedded-host=false") == std::string::npos) failStep("the start line reads: " + line);
  passed("the quiet log's start line: " + line);
  viewer.closeAndExpectExit();
}

}  // namespace viewerrun
