// What a person sees while a session waits, stalls and ends, read from what the real window drew:
// the viewer's own start-up under an X display with "-connect" to the fake host, which first never
// answers whether its person lets the viewer in (the tab says it waits for that), then lets it in
// (the picture shows), then hangs with its connection open (the tab shows the link's own words
// for the silence, and the redialled session shows the picture again), and at last says goodbye
// with a reason and goes away, as a host does when it restarts (the tab shows the reason, and the
// session redials until the host is back and shows the picture again). Each state is written as
// a PNG.
//
// The exit status is the verdict: 0 once the last window closed after every check held; 1 with a
// line naming the check that did not.
#include <chrono>
#include <string>
#include <vector>

#include "desk_window/real_input.h"
#include "fakehost/fake_host.h"
#include "fakehost/host_messages.h"
#include "fakehost/video_source.h"
#include "support/temp_dir.h"
#include "support/text_boxes.h"
#include "tests/viewer_run/picture_finder.h"
#include "tests/viewer_run/scenario_script.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/link_client.h"
#include "viewerapp/session/link_limits.h"
#include "viewerapp/session/session_texts.h"
#include "viewerapp/window/desk_window.h"
#include "viewerapp/window/tab.h"

namespace viewerapp::states_real {
namespace {

using namespace std::chrono_literals;
using desk_real::pumpUntil;
using namespace viewerrun::scenario;

constexpr auto kWatchdog = 300s;
constexpr std::string_view kKey = "246810";
constexpr std::string_view kGoodbye = "closing for the night";
// How long the host stays away after its goodbye: past the first redial (2 s after the drop).
constexpr auto kAway = 4s;

fakehost::FakeHost* theHost = nullptr;
fakehost::VideoPlan thePlan;

class scenarioServices final : public DisplayScript {
 private:
  // Every line the window drew last, joined by spaces: the words a person can read on it.
  std::string shownText() {
    std::string out;
    for (const testsupport::TextBox& line : testsupport::textBoxes(window_->core().ops())) out += line.text + " ";
    return out;
  }

  // Waits until the window shows `words`; the picture of it goes to states_<name>.png.
  void expectShown(gx::App& app, const std::string& words, const std::string& name, std::chrono::seconds limit) {
    const bool shown = pumpUntil(app, [&] { return shownText().find(words) != std::string::npos; }, limit);
    viewerrun::writePng(settledShot(app), pngPath("states_" + name + ".png"));
    check(shown, "the window reads \"" + words + "\" (it reads: " + shownText() + ")");
  }

  void expectPicture(gx::App& app, const std::string& name) {
    const auto pattern = fakehost::VideoSource::pictureAt(thePlan, 0);
    viewerrun::Shot shot;
    const bool shown =
        pumpUntil(app, [&] { return viewerrun::findPicture(shot = settledShot(app), pattern).has_value(); }, 30s);
    viewerrun::writePng(shot, pngPath("states_" + name + ".png"));
    check(shown, "the host's picture shows (" + name + ")");
  }

  void play(gx::App& app) override {
    attachDisplay();
    deskWindow& main = awaitMainWindow(app);
    window_ = windows_.front();
    awaitOnDisplay(app);
    check(pumpUntil(app, [&] { return main.tabs.size() == 1; }), "the session's tab opened");
    const std::shared_ptr<App> session = main.tabs[0]->app;

    // Waiting for the person at the host.
    check(pumpUntil(app, [&] { return theHost->log().count(fakehost::isOutbound("consent")) >= 1; }, 30s),
          "the host was asked to let the viewer in");
    expectShown(app, "waiting for the user to accept…", "waiting", 10s);

    // Let in.
    auto first = theHost->latestSession();
    check(first != nullptr, "the host has the session");
    wire::Msg accepted;
    accepted.Kind = "consent";
    accepted.State = "accepted";
    (void)first->sendCtrl(accepted);
    first->startVideo(thePlan);
    check(pumpUntil(app, [&] { return session->state() == kStateConnected; }, 10s), "the session connected");
    expectPicture(app, "connected");

    // The host hangs with its connection open: given up after the silence, said so, redialled.
    theHost->setScript([] {
      fakehost::Script script;
      script.video = thePlan;
      script.consent.afterAccept = {fakehost::hostinfoMsg("3.0.35", "linux", "pattern-host", "1234567890")};
      return script;
    }());
    check(theHost->stallAll() == 1, "the host hangs its one session");
    expectShown(app, std::string(kLinkSilent.text()), "stalled",
                std::chrono::duration_cast<std::chrono::seconds>(kDropAfterSilence + 15s));
    check(pumpUntil(app, [&] { return session->state() == kStateConnected; }, 40s), "the session was redialled");
    expectPicture(app, "redialled");

    // A goodbye with a reason, and the host away for a while as when it restarts: a drop with the
    // host's words; the session redials until the host answers on its port again.
    const size_t keyed = theHost->log().count(fakehost::isEvent("handshake"));
    check(theHost->sayByeAll(std::string(kGoodbye)) == 1, "the host says goodbye to its one session");
    theHost->stop();
    expectShown(app, std::string(kGoodbye), "goodbye", 10s);
    check(pumpUntil(app, [&] { return session->reconnecting(); }, 10s), "the session redials after the goodbye");
    settle(app, kAway);
    check(bool(theHost->restart()), "the host is back on its port");
    check(pumpUntil(app, [&] { return session->state() == kStateConnected; }, 40s),
          "the session reconnected once the host was back (" + session->errMsg() + ")");
    check(theHost->log().count(fakehost::isEvent("handshake")) == keyed + 1, "one redial got through");
    expectPicture(app, "back");

    closeMainWindow();
  }

  gx::Window* window_ = nullptr;
};

}  // namespace
}  // namespace viewerapp::states_real

int main() {
  using namespace viewerapp::states_real;
  viewerrun::scenario::nameRun("session states scenario");
  viewerrun::scenario::startWatchdog(kWatchdog);
  static testsupport::TempDir home;
  viewerrun::scenario::useHome(home);
  fakehost::Options hostOptions;
  hostOptions.key = std::string(kKey);
  hostOptions.script.consent.never = true;
  hostOptions.script.consent.afterAccept = {fakehost::hostinfoMsg("3.0.35", "linux", "pattern-host", "1234567890")};
  thePlan = {.codec = fakehost::VideoCodec::Jpeg, .width = 640, .height = 360, .pictures = 1};
  static auto host = fakehost::FakeHost::start(hostOptions);
  if (!host) viewerrun::scenario::failStep("fake host: " + host.error().text());
  theHost = host->get();
  static auto* services = new scenarioServices();
  return viewerrun::scenario::runViewer(
      *services, {"-host", "127.0.0.1", "-port", std::to_string(theHost->port()), "-connect", "-e2e", std::string(kKey)});
}
