// The session link as a person meets it, against the fake host: a host that hangs with its
// connection open is given up and redialled, a host that says goodbye and restarts is redialled
// once it is back (runLink); the
// window closes at once while the host floods the session with chat, notes or picture tiles
// (runFloodClose), and while a listing of 900,000 entries arrives.
#include <chrono>
#include <thread>

#include "base/files.h"
#include "fakehost/flood.h"
#include "support/temp_dir.h"
#include "tests/viewer_run/headless_tab.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"
#include "viewerapp/session/link_limits.h"
#include "viewerapp/window/ui.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long the window may take to go, from the close to the end of the program, while the host
// floods the session. A closing window waits at most 0.9 s for its sessions, so anything well
// above that is a close held up by the flood (it took 2.4 to 19 s). The margin is for a loaded
// two-core machine running the sanitizers, where a sound close was seen to take 3 s; the
// close's own figure is printed on every run.
constexpr auto kFloodCloseLimit = 4s;
// How long a host that said goodbye stays away: past the first reconnect attempt (2 s after the
// drop), before the second (3 s after the first).
constexpr auto kAway = 4s;
// From the host's return to the redial that reaches it, with room for a loaded machine.
constexpr auto kRedialWait = 30s;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<std::string> connectFlags(PatternHost& host) {
  return {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e", std::string(kHostKey)};
}

bool isHandshake(const fakehost::LogEntry& e) { return e.event == "handshake"; }
bool isUnansweredPing(const fakehost::LogEntry& e) { return e.event == "ping" && e.detail == "unanswered"; }

// A connected viewer with the pattern on screen.
void connectViewer(PatternHost& host, ViewerUnderTest& viewer, const Command& command, const std::string& png) {
  viewer.start(command.viewer, connectFlags(host));
  if (!host.host().log().waitFor(fakehost::isOutbound("consent"), kPictureWait)) failStep("the viewer did not connect");
  (void)viewer.waitForPattern(host.pattern(), png);
}

void floodThenClose(PatternHost& host, ViewerUnderTest& viewer, fakehost::FloodKind kind) {
  const std::string name = fakehost::floodName(kind);
  auto session = host.host().latestSession();  // a stalled one before it stays silent
  if (!session) failStep("no session to flood with " + name);
  session->startFlood(kind);
  if (!host.host().log().waitFor(fakehost::isEvent("flood started"), kMessageWait)) failStep("the flood did not start");
  std::this_thread::sleep_for(1500ms);  // the viewer is busy with it by now
  const auto took = viewer.closeAndTimeExit();
  if (took > kFloodCloseLimit) {
    failStep("closing during a flood of " + name + " took " + std::to_string(seconds(took)) + " s");
  }
  passed("closing during a flood of " + name + " took " + std::to_string(seconds(took)) + " s");
}

// The host hangs: the link stays open, nothing comes, pings go unanswered. The viewer gives it
// up after the silence and redials; the new session shows the picture again.
void stalledHostIsRedialled(XDisplay& display, const Command& command) {
  PatternHost host;
  auto& log = host.host().log();
  ViewerUnderTest viewer(display, command.pngDir);
  connectViewer(host, viewer, command, "viewer_run_link_connected.png");

  const auto stalledAt = Clock::now();
  if (host.host().stallAll() != 1) failStep("no session to stall");
  const auto redialWait = viewerapp::kDropAfterSilence + 20s;
  if (!waitUntil([&] { return log.count(isHandshake) >= 2; }, std::chrono::duration_cast<std::chrono::milliseconds>(redialWait))) {
    failStep("the viewer kept the stalled link for " + std::to_string(seconds(Clock::now() - stalledAt)) + " s");
  }
  const auto redialled = Clock::now() - stalledAt;
  if (log.count(isUnansweredPing) == 0) failStep("the viewer redialled without asking the stalled host first");
  // The host said nothing after the stall, so only the silence can have ended the link; the
  // viewer heard something at most one probe interval before it.
  if (redialled < viewerapp::kDropAfterSilence - viewerapp::kProbeAfterSilence) {
    failStep("the stalled link was given up after only " + std::to_string(seconds(redialled)) + " s");
  }
  passed("the stalled host was given up and redialled after " + std::to_string(seconds(redialled)) + " s");
  (void)viewer.waitForPattern(host.pattern(), "viewer_run_link_redialled.png");
  viewer.closeAndExpectExit();
  host.host().stop();
}

// The host says goodbye and is away for a while, as when it restarts: the goodbye is a drop, and
// the session redials until the host answers on its port again, then shows the picture.
void hostByeIsRedialledOnceTheHostIsBack(XDisplay& display, const Command& command) {
  PatternHost host;
  auto& log = host.host().log();
  ViewerUnderTest viewer(display, command.pngDir);
  connectViewer(host, viewer, command, "viewer_run_bye_connected.png");
  if (host.host().sayByeAll("restarting") != 1) failStep("no session to say bye to");
  host.host().stop();
  std::this_thread::sleep_for(kAway);
  if (log.count(isHandshake) != 1) failStep("a handshake while the host was away");
  if (!host.host().restart()) failStep("the host did not listen on its port again");
  const auto backAt = Clock::now();
  if (!waitUntil([&] { return log.count(isHandshake) >= 2; }, std::chrono::duration_cast<std::chrono::milliseconds>(kRedialWait))) {
    failStep("the viewer did not redial the host that said goodbye once it was back");
  }
  passed("the host that said goodbye was redialled " + std::to_string(seconds(Clock::now() - backAt)) + " s after it was back");
  (void)viewer.waitForPattern(host.pattern(), "viewer_run_bye_redialled.png");
  viewer.closeAndExpectExit();
  host.host().stop();
}

void floodedSessionCloses(XDisplay& display, const Command& command, fakehost::FloodKind kind) {
  PatternHost host;
  ViewerUnderTest viewer(display, command.pngDir);
  connectViewer(host, viewer, command, "viewer_run_flood_" + fakehost::floodName(kind) + ".png");
  floodThenClose(host, viewer, kind);
  host.host().stop();
}

// The Files tab asks for a folder of 900,000 entries (about 62 MB of JSON, near the most one message
// may hold) and the window is closed while that listing arrives and is decoded, sorted and shown:
// the close is not held up by it (with a million entries it took 19 s).
void closeDuringAHugeListing(XDisplay& display, const Command& command) {
  testsupport::TempDir shared;
  PatternHost host(fakehost::Consent{}, std::string(kHostKey), false, {}, shared.path());
  fakehost::FileFaults faults;
  faults.listing.generatedFolder = "/huge";
  faults.listing.generatedCount = 900'000;
  host.host().files()->setFaults(faults);
  ViewerUnderTest viewer(display, command.pngDir);
  // The remote pane opens the huge folder as the session is accepted.
  const std::string prefs = viewer.home().file("config/qvr-viewer-prefs.json");
  if (!base::makeDirs(base::dirName(prefs)) ||
      !base::writeFileAtomic(prefs, R"({"remotePaths":{"127.0.0.1":"/huge"}})", {.mode = 0600})) {
    failStep("write " + prefs);
  }
  connectViewer(host, viewer, command, "viewer_run_flood_listing.png");
  const Shot shown = viewer.grab();
  HeadlessTab placing({shown.width, shown.height}, host.pattern().width(), host.pattern().height());
  const gx::Point origin = tabOrigin([&] { return viewer.grab(); }, placing, kStripBand, viewer.png("viewer_run_flood_listing_placed.png"));
  const gx::RectF files = placing.area(&placing.view().fileTabBtn);
  if (files.empty()) failStep("the headless tab draws no Files workspace button");
  display.click(viewer.window(), origin.x + int(middle(files).x), origin.y + int(middle(files).y));
  if (!host.host().log().waitFor(fakehost::isOutbound("fs-listing"), kPictureWait)) failStep("the host sent no listing");
  std::this_thread::sleep_for(1500ms);  // the viewer is busy with it by now
  const auto took = viewer.closeAndTimeExit();
  if (took > kFloodCloseLimit) failStep("closing during a listing of 900,000 entries took " + std::to_string(seconds(took)) + " s");
  passed("closing during a listing of 900,000 entries took " + std::to_string(seconds(took)) + " s");
  host.host().stop();
}

}  // namespace

void runLink(XDisplay& display, const Command& command) {
  hostByeIsRedialledOnceTheHostIsBack(display, command);
  stalledHostIsRedialled(display, command);
}

void runFloodClose(XDisplay& display, const Command& command) {
  for (auto kind : {fakehost::FloodKind::Chat, fakehost::FloodKind::Note, fakehost::FloodKind::Tiles})
    floodedSessionCloses(display, command, kind);
  closeDuringAHugeListing(display, command);
}

}  // namespace viewerrun
