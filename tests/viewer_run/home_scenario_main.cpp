// The viewer's own start-up as a new user meets it, under an X display, against the fake host on
// loopback: the window opens on the home; in each theme mode the rail and the page are probed on
// screen (and written as PNGs); then, with the server's own pointer and keyboard (XTest), the
// user clicks the target field and types "localhost:P", clicks the key field (which shows the
// built-in key as dots) and types the key, and presses Connect. A session tab opens and reaches
// the connected state with the host's test pattern in its stage, and the target becomes a recent
// computer with its key. Then the user closes the tab, puts a second host's address over the
// first one's, clicks the key field and types that host's key: it takes the place of the first
// host's key (the field is written as a PNG), and the second host's session connects. Then two
// attempts that never key a link leave the recent computers as they are: a port where nothing
// listens (the check before connecting fails) and the same target with a wrong key (its tab's key
// exchange fails). Closing the window as a window manager does ends the program.
//
// The program's exit status is the verdict: the viewer ends the process with 0 when its last
// window is gone; a step that does not happen ends it with 1 and a line saying which.
#include <X11/keysym.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/net/tcp.h"
#include "desk_window/real_input.h"
#include "fakehost/fake_host.h"
#include "fakehost/video_source.h"
#include "support/temp_dir.h"
#include "support/text_boxes.h"
#include "tests/viewer_run/picture_finder.h"
#include "tests/viewer_run/scenario_script.h"
#include "theme/theme.h"
#include "viewerapp/home/home_prefs.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/session/e2e_keys.h"
#include "viewerapp/session/session_texts.h"
#include "viewerapp/window/desk_window.h"

namespace viewerapp::home_real {
namespace {

using namespace std::chrono_literals;
using desk_real::areaOf;
using desk_real::middle;
using desk_real::pumpUntil;
using namespace viewerrun::scenario;

constexpr auto kWatchdog = 180s;
constexpr std::string_view kKey = "246810";
constexpr std::string_view kOtherKey = "K7QM-4TZD-9WRC-HX2P";

bool near(const uint8_t* got, Color want) {
  return std::abs(int(got[0]) - int(want.r)) < 12 && std::abs(int(got[1]) - int(want.g)) < 12 &&
         std::abs(int(got[2]) - int(want.b)) < 12;
}

// The fake host every run connects to; started before the viewer. The other host has a key of
// its own.
fakehost::FakeHost* theHost = nullptr;
fakehost::FakeHost* theOtherHost = nullptr;
fakehost::VideoPlan thePlan;

class scenarioServices final : public viewerrun::scenario::DisplayScript {
 private:
  void probeHome(gx::App& app, deskWindow& main, gx::Window& window, theme::Mode mode, const char* name) {
    theme::processTheme().Set(mode);
    const HomeColors want = homeColorsFor(mode);
    check(pumpUntil(app, [&] { return homeColors.background.r == want.background.r &&
                                      homeColors.background.g == want.background.g &&
                                      homeColors.background.b == want.background.b; }),
          std::string("the home takes the ") + name + " colours");
    const viewerrun::Shot shot = settledShot(app);
    check(!shot.empty(), "the window can be read");
    viewerrun::writePng(shot, pngPath(std::string("home_run_") + name + ".png"));
    const auto connectNav = areaOf(window, &main.home->connectNav);
    const auto connectBtn = areaOf(window, &main.home->connectBtn);
    check(connectNav && connectBtn, "the rail's Connect entry and the Connect button are drawn");
    struct Probe {
      const char* what;
      int x, y;
      Color want;
    };
    const Probe probes[] = {
        {"the rail", int(connectNav->min.x) + 2, int(connectNav->max.y) + 60, want.railBackground},
        {"the page", shot.width - 8, shot.height - 8, want.background},
        {"the Connect button", int(connectBtn->min.x) + 5, int(middle(*connectBtn).y), want.deepAccent},
    };
    for (const Probe& p : probes) {
      const uint8_t* got = shot.at(p.x, p.y);
      check(near(got, p.want), std::string(name) + ": " + p.what + " at (" + std::to_string(p.x) + ", " +
                                   std::to_string(p.y) + ") is " + rgb(got));
    }
  }

  void typeInto(gx::App& app, gx::Window& window, gx::Tag field, const std::string& text, const char* what) {
    const auto area = areaOf(window, field);
    check(area.has_value(), std::string(what) + " is on the page");
    // A click and the text, as a person types: no select-all first.
    clickAt(app, middle(*area));
    typeKeys(app, text);
  }

  // What the field holds replaced, as a person does it once a field holds their own text:
  // select all, then type.
  void replaceText(gx::App& app, gx::Window& window, gx::Tag field, const std::string& text, const char* what) {
    const auto area = areaOf(window, field);
    check(area.has_value(), std::string(what) + " is on the page");
    clickAt(app, middle(*area));
    x_->chord({XK_Control_L, XK_a});
    settle(app, 60ms);
    typeKeys(app, text);
  }

  // The connected tab closed, the other host's address typed over the first one's, then a click
  // into the key field (which holds the first host's key as dots) and the other host's key typed,
  // as a person does: the field holds that key alone, and Connect reaches that host with it.
  void anotherMachinesKey(gx::App& app, deskWindow& main, gx::Window& window) {
    const auto close = areaOf(window, &main.tabs[0]->closeBtn);
    check(close.has_value(), "the first host's tab has a close button");
    clickAt(app, middle(*close));
    check(pumpUntil(app, [&] { return main.tabs.empty() && main.homeActive && areaOf(window, &main.home->connectBtn); }),
          "closing the tab shows the home");
    const std::string other = "localhost:" + std::to_string(theOtherHost->port());
    replaceText(app, window, main.home->targetEd.editor.tag(), other, "the target field");
    pumpUntil(app, [&] { return main.home->targetEd.editor.text() == other; }, 2s);
    check(main.home->targetEd.editor.text() == other, "the target field reads \"" + main.home->targetEd.editor.text() + "\"");
    typeInto(app, window, main.home->keyEd.editor.tag(), std::string(kOtherKey), "the key field");
    pumpUntil(app, [&] { return main.home->keyEd.editor.text() == kOtherKey; }, 2s);
    const viewerrun::Shot shot = settledShot(app);
    viewerrun::writePng(shot, pngPath("home_run_other_key.png"));
    check(main.home->keyEd.editor.text() == kOtherKey,
          "the key field holds the other host's key alone (it holds " +
              std::to_string(main.home->keyEd.editor.text().size()) + " characters, the key " +
              std::to_string(kOtherKey.size()) + ")");
    clickAt(app, middle(*areaOf(window, &main.home->connectBtn)));
    check(pumpUntil(app, [&] { return main.tabs.size() == 1 && !main.homeActive; }), "Connect opened the other host's tab");
    const std::shared_ptr<App> session = main.tabs[0]->app;
    check(session->port() == theOtherHost->port(), "the tab's session is for " + other);
    check(pumpUntil(app, [&] { return session->state() == kStateConnected; }, 30s),
          "the other host's session reached the connected state (" + session->errMsg() + ")");
  }

  // Attempts that never key a link: each enters the recent computers at the connect step, with
  // the key it was tried with, whatever the check or the session then finds; the key stored for
  // the working target stays the one that keyed a link.
  void attemptsThatNeverConnect(gx::App& app, deskWindow& main, gx::Window& window, const std::string& target) {
    const auto recentsNow = [&] { return loadZVNHomePrefs(zvnHomePrefsFile()).Recents; };
    const auto rememberedFirst = [&](const char* after, const std::string& first, const std::string& firstKey) {
      // desktop.json is written on the home's saver task.
      pumpUntil(app, [&] {
        const std::vector<zvnRecent> recents = recentsNow();
        return !recents.empty() && recents[0].Target == first && recents[0].Key == firstKey;
      }, 5s);
      const std::vector<zvnRecent> recents = recentsNow();
      bool targetKept = false;
      for (const zvnRecent& recent : recents) targetKept = targetKept || recent.Target == target;
      check(!recents.empty() && recents[0].Target == first && recents[0].Key == firstKey && targetKept,
            std::string("after ") + after + " the newest recent computer is \"" + first + "\" with the key tried (" +
                std::to_string(recents.size()) + " stored, the first \"" +
                (recents.empty() ? std::string() : recents[0].Target) + "\")");
      check(KeyStore::process().e2eKeyForHost(target) == kKey, std::string("after ") + after + " the key stored for " +
                                                                      target + " is still the one that worked");
    };

    // The tab's close button shows the home again.
    const auto close = areaOf(window, &main.tabs[0]->closeBtn);
    check(close.has_value(), "the tab's close button is drawn");
    clickAt(app, middle(*close));
    check(pumpUntil(app, [&] { return main.tabs.empty() && main.homeActive && areaOf(window, &main.home->connectBtn); }),
          "closing the tab shows the home");

    // A port of this machine that nothing listens on (taken and let go): the check before
    // connecting fails.
    auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
    check(listener.has_value(), "a loopback port can be taken");
    const std::string refused = "localhost:" + std::to_string((*listener)->localAddress().port());
    listener->reset();
    replaceText(app, window, main.home->targetEd.editor.tag(), refused, "the target field");
    pumpUntil(app, [&] { return main.home->targetEd.editor.text() == refused; }, 2s);
    clickAt(app, middle(*areaOf(window, &main.home->connectBtn)));
    check(pumpUntil(app, [&] {
            const zvnFrameSnap fs = main.home->state->frame();
            return !fs.dialing && !fs.dialErr.empty();
          }, 15s),
          "the check of " + refused + " failed (\"" + main.home->state->frame().dialErr + "\")");
    settle(app, 300ms);
    check(main.tabs.empty(), "no tab opened for " + refused);
    rememberedFirst(refused.c_str(), refused, main.home->keyEd.editor.text());

    // The working target with a wrong key: its tab opens and the key exchange fails.
    replaceText(app, window, main.home->targetEd.editor.tag(), target, "the target field");
    pumpUntil(app, [&] { return main.home->targetEd.editor.text() == target; }, 2s);
    replaceText(app, window, main.home->keyEd.editor.tag(), "135791", "the key field");
    pumpUntil(app, [&] { return main.home->keyEd.editor.text() == "135791"; }, 2s);
    check(main.home->targetEd.editor.text() == target && main.home->keyEd.editor.text() == "135791",
          "the fields hold the target and the wrong key (\"" + main.home->targetEd.editor.text() + "\", " +
              std::to_string(main.home->keyEd.editor.text().size()) + " characters)");
    clickAt(app, middle(*areaOf(window, &main.home->connectBtn)));
    check(pumpUntil(app, [&] { return main.tabs.size() == 1 && !main.homeActive; }), "Connect opened a tab for the wrong key");
    const std::shared_ptr<App> wrong = main.tabs[0]->app;
    check(pumpUntil(app, [&] { return wrong->state() == kStateError; }, 30s),
          "the wrong key's session failed (state " + std::to_string(wrong->state()) + ")");
    rememberedFirst("a wrong key", target, "135791");
  }

  void play(gx::App& app) override {
    attachDisplay();
    deskWindow& main = awaitMainWindow(app);
    gx::Window& window = *windows_.front();
    check(pumpUntil(app, [&] { return main.home && areaOf(window, &main.home->connectBtn).has_value(); }),
          "the home is drawn");
    check(main.homeActive && main.tabs.empty(), "a first start shows the home and no tab");
    awaitOnDisplay(app);

    probeHome(app, main, window, theme::Mode::Nightshine, "nightshine");
    probeHome(app, main, window, theme::Mode::Sunshine, "sunshine");
    probeHome(app, main, window, theme::Mode::Sunrise, "sunrise");

    // A host name, as people type one.
    const std::string target = "localhost:" + std::to_string(theHost->port());
    typeInto(app, window, main.home->targetEd.editor.tag(), target, "the target field");
    pumpUntil(app, [&] { return main.home->targetEd.editor.text() == target; }, 2s);
    check(main.home->targetEd.editor.text() == target, "the target field reads \"" + main.home->targetEd.editor.text() + "\"");
    check(main.home->keyEd.editor.text() == "739512", "the key field starts with the built-in key");
    typeInto(app, window, main.home->keyEd.editor.tag(), std::string(kKey), "the key field");
    pumpUntil(app, [&] { return main.home->keyEd.editor.text() == kKey; }, 2s);
    check(main.home->keyEd.editor.text() == kKey,
          "the key field holds the typed key (it holds " + std::to_string(main.home->keyEd.editor.text().size()) + " characters)");
    clickAt(app, middle(*areaOf(window, &main.home->connectBtn)));

    check(pumpUntil(app, [&] { return main.tabs.size() == 1 && !main.homeActive; }), "Connect opened a session tab");
    const std::shared_ptr<App> session = main.tabs[0]->app;
    check(session->host() == "localhost" && session->port() == theHost->port(), "the tab's session is for " + target);
    check(pumpUntil(app, [&] { return session->state() == kStateConnected; }, 30s),
          "the session reached the connected state (" + session->errMsg() + ")");
    // The target became a recent computer with its key at the connect step; having keyed, the key is the host's.
    const auto recentsNow = [&] { return loadZVNHomePrefs(zvnHomePrefsFile()).Recents; };
    check(pumpUntil(app, [&] { return !recentsNow().empty(); }, 5s), "the target became a recent computer");
    const std::vector<zvnRecent> recents = recentsNow();
    check(recents.size() == 1 && recents[0].Target == target && recents[0].Key == kKey,
          "the recent computer is \"" + recents[0].Target + "\" with the typed key");
    check(KeyStore::process().e2eKeyForHost(target) == kKey, "the key is stored for " + target);

    const auto pattern = fakehost::VideoSource::pictureAt(thePlan, 0);
    viewerrun::Shot shot;
    std::optional<viewerrun::Box> box;
    viewerrun::ProbeResult probed;
    const bool shown = pumpUntil(
        app,
        [&] {
          shot = settledShot(app);
          box = viewerrun::findPicture(shot, pattern);
          probed = box ? viewerrun::probe(shot, *box, pattern) : viewerrun::ProbeResult{};
          return probed.ok();
        },
        20s);
    viewerrun::writePng(shot, pngPath("home_run_connected.png"));
    check(shown, "the host's pattern shows in the tab's stage" +
                     (box ? " at " + box->text() + " (" + std::to_string(probed.matched) + "/" +
                                std::to_string(probed.probed) + " block centres; " + probed.firstMiss + ")"
                          : std::string(" (not found)")));

    // What the person reads in the tab's header: the session is encrypted.
    std::string shownText;
    for (const testsupport::TextBox& line : testsupport::textBoxes(window.core().ops())) shownText += line.text + " ";
    check(shownText.find("encrypted") != std::string::npos,
          "the tab's header says the session is encrypted (the window reads: " + shownText + ")");

    anotherMachinesKey(app, main, window);
    attemptsThatNeverConnect(app, main, window, target);

    closeMainWindow();
  }
};

}  // namespace
}  // namespace viewerapp::home_real

int main() {
  using namespace viewerapp::home_real;
  viewerrun::scenario::nameRun("home scenario");
  viewerrun::scenario::startWatchdog(kWatchdog);
  // A first start: a home folder of its own, with nothing remembered by an earlier run.
  static testsupport::TempDir home;
  viewerrun::scenario::useHome(home);
  fakehost::Options hostOptions;
  hostOptions.key = std::string(kKey);
  hostOptions.script.video = {.codec = fakehost::VideoCodec::Jpeg, .width = 640, .height = 360, .pictures = 1};
  thePlan = hostOptions.script.video;
  static auto host = fakehost::FakeHost::start(hostOptions);
  if (!host) viewerrun::scenario::failStep("fake host: " + host.error().text());
  theHost = host->get();
  fakehost::Options otherOptions;
  otherOptions.key = std::string(kOtherKey);
  static auto otherHost = fakehost::FakeHost::start(otherOptions);
  if (!otherHost) viewerrun::scenario::failStep("the other fake host: " + otherHost.error().text());
  theOtherHost = otherHost->get();

  static auto* services = new scenarioServices();
  return viewerrun::scenario::runViewer(*services);
}
