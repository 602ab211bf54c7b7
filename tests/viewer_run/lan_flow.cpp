// The Connect page's LAN devices card finding a host on a network of its own, as a new user meets
// it: the viewer runs in a user and network namespace (unshare -rn) whose one link leads to a
// second namespace, where a fake host answers LAN probes as "Zeta host" at 10.77.0.2
// (lan_netns.sh sets both up and becomes the viewer). The viewer scans that network as it would a
// real one (no sandbox: the namespace has nothing else to reach) when its "Refresh" is pressed
// (a first start scans only when asked; until then the card's panel reads "Looking across your
// local network…"), and the card lists the host:
// a row in the place the home laid out headless with the same answer draws it, with the success
// dot and the host's name in the text colour, as wide as "Zeta host".
//
// A machine where the namespaces cannot be made fails the run; it never passes by skipping.
#include <algorithm>
#include <thread>

#include "base/files.h"
#include "support/test_programs.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/headless_home.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/kit/colors.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kFarName = "Zeta host";
constexpr std::string_view kFarID = "1111111111";
constexpr std::string_view kFarIP = "10.77.0.2";
// A scan ("Refresh") waits 1.1 s for answers.
constexpr auto kScanWait = std::chrono::seconds(20);
// The name's ink against its measured width: anti-aliased edges, at most.
constexpr int kInkSlack = 4;

std::optional<Box> inkBox(const Shot& shot, viewerapp::Color ink, const Box& within, int slack) {
  int left = shot.width, top = shot.height, right = -1, bottom = -1;
  for (int y = std::max(0, within.y); y < std::min(shot.height, within.y + within.height); ++y) {
    for (int x = std::max(0, within.x); x < std::min(shot.width, within.x + within.width); ++x) {
      if (!near(shot.at(x, y), ink, slack)) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return Box{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

void runLanDevices(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  ViewerUnderTest viewer(display, command.pngDir);
  display.parkPointer();
  std::vector<std::string> inNamespace = {"unshare", "-rn", "sh", ZVN_LAN_NETNS_SCRIPT, ZVN_FAKEHOST_PROGRAM,
                                          viewer.home().path()};
  inNamespace.insert(inNamespace.end(), command.viewer.begin(), command.viewer.end());
  // The namespace holds nothing but the far host's network: the scan goes out as on a real LAN.
  viewer.start(inNamespace, {}, {"QVR_NET_SANDBOX=0"});

  // The page as the headless home draws it once its scan heard the same host.
  viewerapp::peerInfo far;
  far.ID = std::string(kFarID);
  far.Name = std::string(kFarName);
  far.IP = std::string(kFarIP);
  far.Port = 9150;
  const auto sameAnswer = [&](viewerapp::zvnHomeOptions& options) {
    options.services.discoverPeers = [far](base::Duration) -> base::Result<std::vector<viewerapp::peerInfo>> {
      return std::vector<viewerapp::peerInfo>{far};
    };
  };
  Shot shot;
  std::optional<gx::Point> origin;
  const auto lineUp = [&](gx::Point size) {
    auto home = std::make_unique<HeadlessHome>(size, /*quietLogOn=*/false, sameAnswer);
    waitUntil(
        [&] {
          shot = viewer.grab();
          origin = shot.empty() ? std::nullopt : homeOrigin(shot, *home);
          return origin.has_value();
        },
        kPictureWait, 250ms);
    return home;
  };
  if (!waitUntil([&] { return findButton(shot = viewer.grab(), viewerapp::homeColors.deepAccent).has_value(); },
                 kPictureWait, 250ms)) {
    failStep("the home's Connect button does not show");
  }
  auto whole = lineUp({shot.width, shot.height});
  if (!origin) failStep("the window's Connect button is not the headless home's");
  std::unique_ptr<HeadlessHome> headless = lineUp({shot.width - origin->x, shot.height - origin->y});
  if (!origin) failStep("the window's Connect button is not the headless home's below the top bar");
  passed("the headless home lies at " + std::to_string(origin->x) + "," + std::to_string(origin->y) + " in the window");

  viewerapp::zvnHome& home = headless->home();
  // Before its first scan the card's panel already says where the network's devices will show: the
  // sentence, in the muted ink, where the headless home draws it and as wide as it measures there.
  const std::string looking = "Looking across your local network\u2026";
  const std::optional<testsupport::Drawn> notice = headless->textOp(looking);
  if (!notice) failStep("the headless LAN card does not say \"" + looking + "\" before its first scan");
  const int lookingWidth = headless->textWidth(looking, gx::Weight::Medium, 10);
  // The closing "…" is three faint dots at 10 sp that may fall under the ink threshold: the ink
  // reaches at least to the end of the words and no further than the whole sentence.
  const int wordsWidth = headless->textWidth("Looking across your local network", gx::Weight::Medium, 10);
  const Box noticeBand{origin->x + int(notice->rect.min.x) - 2, origin->y + int(notice->rect.min.y) - 2,
                       lookingWidth + 2 * kInkSlack + 4, int(notice->f) + 6};
  std::optional<Box> said;
  const bool looks = waitUntil(
      [&] {
        shot = viewer.grab();
        said = shot.empty() ? std::nullopt : inkBox(shot, viewerapp::homeColors.muted, noticeBand, 24);
        return said && said->width >= wordsWidth - kInkSlack && said->width <= lookingWidth + kInkSlack;
      },
      kPictureWait, 250ms);
  writePng(shot, viewer.png("viewer_run_lan_devices_before_scan.png"));
  if (!looks) {
    failStep("before any scan the LAN card's panel at " + noticeBand.text() + " shows " +
             (said ? "ink " + said->text() : "no text") + ", not \"" + looking + "\" (" +
             std::to_string(wordsWidth) + ".." + std::to_string(lookingWidth) + " px; see " + viewer.png("viewer_run_lan_devices_before_scan.png") + ")");
  }
  passed("before any scan the LAN card says \"" + looking + "\" at " + said->text() + " (" +
         viewer.png("viewer_run_lan_devices_before_scan.png") + ")");

  // A first start scans only when asked (the Connect entry, or the card's "Refresh"): "Refresh",
  // here and there; the headless scan hears the same answer at once.
  const gx::RectF refresh = headless->area(&home.scanLANBtn);
  if (refresh.empty()) failStep("the headless LAN card draws no \"Refresh\"");
  display.click(viewer.window(), origin->x + int((refresh.min.x + refresh.max.x) / 2),
                origin->y + int((refresh.min.y + refresh.max.y) / 2));
  display.parkPointer();
  headless->click(&home.scanLANBtn);
  if (!waitUntil([&] { return !home.state->frame().lanPeers.empty(); }, kScanWait, 100ms)) {
    failStep("the headless home lists no LAN device");
  }
  headless->settle();
  if (home.lanPeerBtns.empty()) failStep("the headless LAN card draws no row");
  const gx::RectF row = headless->area(&home.lanPeerBtns[0]);
  if (row.empty()) failStep("the headless LAN card draws no row for the host");
  const Box rowBox{origin->x + int(row.min.x), origin->y + int(row.min.y), int(row.max.x - row.min.x),
                   int(row.max.y - row.min.y)};
  const int nameWidth = headless->textWidth(std::string(kFarName), gx::Weight::Bold, 12);
  const viewerapp::Color text = viewerapp::homeColors.text;
  const viewerapp::Color dot = viewerapp::palette[viewerapp::Role::Success];
  // The name is the row's upper line: its left part, up to the middle (the "Connect →" at the
  // right end is in the accent colour).
  const Box nameBand{rowBox.x, rowBox.y, rowBox.width / 2, rowBox.height / 2 + 2};
  std::optional<Box> name, mark;
  const bool listed = waitUntil(
      [&] {
        shot = viewer.grab();
        if (shot.empty()) return false;
        name = inkBox(shot, text, nameBand, 24);
        mark = inkBox(shot, dot, Box{rowBox.x, rowBox.y, 60, rowBox.height}, 24);
        return name && mark && std::abs(name->width - nameWidth) <= kInkSlack;
      },
      kScanWait, 250ms);
  writePng(shot, viewer.png("viewer_run_lan_devices.png"));
  if (!listed) {
    failStep("the LAN card's row at " + rowBox.text() + " shows " + (name ? "a name " + name->text() : "no name") +
             (mark ? "" : " and no success dot") + ", not \"" + std::string(kFarName) + "\" (" +
             std::to_string(nameWidth) + " px; see " + viewer.png("viewer_run_lan_devices.png") + ")");
  }
  passed("the LAN card lists \"" + std::string(kFarName) + "\" of the other namespace: its dot at " + mark->text() +
         ", its name " + name->text() + " (" + viewer.png("viewer_run_lan_devices.png") + ")");

  const std::string farLog = base::readFile(viewer.home().file("far.log")).value_or("");
  passed("the far host's log: " + farLog.substr(0, 200));
  viewer.closeAndExpectExit();
}

}  // namespace viewerrun
