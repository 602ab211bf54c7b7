// A tour of the program's screens as a person sees them, for people to look at and for the checks
// that need no eyes: the viewer's own start-up under an X display, in a network namespace of its
// own (so the host program's port 9150 is this run's), with the host program's stand-in serving
// its API and a session to the fake host streaming its pattern and sharing a folder. In a dark
// theme, a light one and in Spanish, each home page (Connect, Share this device, Settings) and
// each session workspace (Screen, Files, Tunnel, Chat, Drive) is opened through the display, and
// written as a PNG; then the workspaces once more in the smallest window. On every screen, what
// the window drew in its last frame is checked: no fixed text drawn as "?", no line of text over
// another, and in Spanish no text of the translation tables left in English.
//
// The exit status is the verdict: 0 once the last window closed after every check held; 1 with a
// line naming the check that did not.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "desk_window/real_input.h"
#include "fakehost/fake_host.h"
#include "fakehost/host_messages.h"
#include "fakehost/video_source.h"
#include "gx/glyph_ranges.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"
#include "support/text_boxes.h"
#include "tests/viewer_run/picture_finder.h"
#include "tests/viewer_run/scenario_script.h"
#include "theme/theme.h"
#include "uitext/table.h"
#include "uitext/uitext.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/desk_window.h"
#include "viewerapp/window/tab.h"
#include "viewerapp/window/ui.h"

namespace viewerapp::tour_real {
namespace {

using namespace std::chrono_literals;
using desk_real::areaOf;
using desk_real::middle;
using desk_real::pumpUntil;
using namespace viewerrun::scenario;

constexpr auto kWatchdog = 480s;
constexpr auto kClickAnswer = 5s;
constexpr uint16_t kHostProgramPort = 9150;
constexpr std::string_view kKey = "246810";
// The window's least size (desk_window.h), where every workspace must still be drawn whole.
constexpr int kSmallestWidth = int(kMinWidthDp), kSmallestHeight = int(kMinHeightDp);

struct Look {
  theme::Mode mode;
  const char* lang;
  const char* name;
};
constexpr Look kLooks[] = {
    {theme::Mode::Nightshine, "en", "dark"},
    {theme::Mode::Sunshine, "en", "light"},
    {theme::Mode::Nightshine, "es", "spanish"},
};

// The run's folder: the host program's seed and record.
testsupport::TempDir* theHome = nullptr;
fakehost::FakeHost* theHost = nullptr;
fakehost::VideoPlan thePlan;

void stopHostProgram() {
  if (theHome == nullptr) return;
  auto text = base::readFile(theHome->file("host/record.json"));
  if (!text) return;
  auto record = base::parseJson(*text);
  if (!record || !record->contains("pid")) return;
  const pid_t pid = pid_t((*record)["pid"].get<int64_t>());
  if (pid > 1) ::kill(pid, SIGTERM);
}

// The texts of the tables whose Spanish differs from the English: drawn as they are, in Spanish,
// they were never translated.
const std::set<std::string>& untranslatedInSpanish() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> out;
    for (const auto rows : {uitext::detail::generalRows(), uitext::detail::sessionRows()}) {
      for (const uitext::detail::Row& row : rows) {
        if (row.fill != uitext::detail::Fill::None) continue;
        if (row.text[uitext::detail::kSpanish] != row.key) out.insert(std::string(row.key));
      }
    }
    return out;
  }();
  return keys;
}

class scenarioServices final : public DisplayScript {
 private:
  // What the window drew last, checked; the picture of it written as tour_<name>.png.
  void look(gx::App& app, const Look& l, const std::string& what) {
    const viewerrun::Shot shot = settledShot(app);
    check(!shot.empty(), what + ": the window can be read");
    const std::string name = std::string("tour_") + l.name + "_" + what + ".png";
    viewerrun::writePng(shot, pngPath(name));
    inspect(std::string(l.name) + " " + what + " (" + name + ")", std::string(l.lang) == "es");
  }

  void inspect(const std::string& where, bool spanish) {
    const std::vector<testsupport::TextBox> lines = testsupport::textBoxes(window_->core().ops());
    check(!lines.empty(), where + ": the window drew text");
    for (const testsupport::TextBox& line : lines) {
      if (const auto outside = gx::firstOutsideGlyphRanges(line.text)) {
        failStep(where + ": \"" + line.text + "\" holds a character the fonts lack, drawn as \"?\"");
      }
      if (spanish && untranslatedInSpanish().contains(line.text)) {
        failStep(where + ": \"" + line.text + "\" is drawn in English");
      }
    }
    if (const auto clash = testsupport::firstOverlap(lines)) {
      const auto box = [](const gx::RectF& r) {
        return std::to_string(int(r.min.x)) + "," + std::to_string(int(r.min.y)) + "-" + std::to_string(int(r.max.x)) +
               "," + std::to_string(int(r.max.y));
      };
      failStep(where + ": \"" + clash->first.text + "\" (" + box(clash->first.box) + ") and \"" + clash->second.text +
               "\" (" + box(clash->second.box) + ") are drawn over each other");
    }
    say("looked at " + where + ": " + std::to_string(lines.size()) + " lines of text, none over another");
  }

  void press(gx::App& app, gx::Tag tag, const std::string& what) {
    check(pumpUntil(app, [&] { return areaOf(*window_, tag).has_value(); }, 10s), what + " is drawn");
    clickAt(app, middle(*areaOf(*window_, tag)));
  }

  void apply(gx::App& app, const Look& l) {
    theme::processTheme().Set(l.mode);
    uitext::Set(l.lang);
    window_->invalidate();
    settle(app, 300ms);
  }

  void homePages(gx::App& app, deskWindow& main, const Look& l, const std::string& size) {
    press(app, &main.homeBtn, "the home chip");
    check(pumpUntil(app, [&] { return main.homeActive; }), "the home chip shows the home");
    zvnHome& home = *main.home;
    press(app, &home.connectNav, "the rail's Connect");
    // In a short window the page's Connect button lies below the fold; the rail's entry says the page shows.
    if (!pumpUntil(app, [&] { return home.section == kSectionConnect && areaOf(*window_, &home.connectNav); })) {
      viewerrun::writePng(settledShot(app), pngPath(std::string("tour_") + l.name + "_home_connect" + size + "_missing.png"));
      failStep("the Connect page shows (see tour_" + std::string(l.name) + "_home_connect" + size + "_missing.png)");
    }
    look(app, l, "home_connect" + size);
    press(app, &home.shareNav, "the rail's Share this device");
    settle(app, 500ms);
    look(app, l, "home_share" + size);
    press(app, &home.settingsNav, "the rail's Settings");
    settle(app, 500ms);
    look(app, l, "home_settings" + size);
  }

  void workspaces(gx::App& app, deskWindow& main, const Look& l, const std::string& size) {
    tab& t = *main.tabs.front();
    if (main.homeActive) {
      press(app, &t, "the session's tab chip");
      check(pumpUntil(app, [&] { return !main.homeActive; }), "the tab chip shows the session");
    }
    ui& view = *t.ui;
    struct Workspace {
      gx::Clickable* button;
      int index;
      const char* name;
    };
    const Workspace all[] = {{&view.screenTabBtn, kTabScreen, "screen"}, {&view.fileTabBtn, kTabFiles, "files"},
                             {&view.tunnelTabBtn, kTabTunnel, "tunnel"}, {&view.chatTabBtn, kTabChat, "chat"},
                             {&view.driveTabBtn, kTabDrive, "drive"}};
    for (const Workspace& w : all) {
      const std::string what = std::string("the ") + w.name + " workspace's button";
      press(app, w.button, what);
      // A click the loaded display lost is made again, as a person would, and said.
      if (!pumpUntil(app, [&] { return view.tab == w.index; }, kClickAnswer)) {
        say(what + ": no answer to the click within " + std::to_string(kClickAnswer.count()) + " s, clicked again");
        press(app, w.button, what);
      }
      check(pumpUntil(app, [&] { return view.tab == w.index; }), std::string("the ") + w.name + " workspace shows");
      settle(app, 400ms);
      look(app, l, std::string("session_") + w.name + size);
    }
  }

  void play(gx::App& app) override {
    attachDisplay();
    deskWindow& main = awaitMainWindow(app);
    window_ = windows_.front();
    awaitOnDisplay(app);
    check(pumpUntil(app, [&] { return main.home && main.home->state->frame().online; }, 30s),
          "the home started the host program and it answers");
    check(pumpUntil(app, [&] { return main.tabs.size() == 1 && main.tabs[0]->app->state() == kStateConnected; }, 30s),
          "the session connected");
    const auto pattern = fakehost::VideoSource::pictureAt(thePlan, 0);
    check(pumpUntil(app, [&] { return viewerrun::findPicture(settledShot(app), pattern).has_value(); }, 20s),
          "the host's picture shows");

    for (const Look& l : kLooks) {
      apply(app, l);
      homePages(app, main, l, "");
      workspaces(app, main, l, "");
    }
    // The smallest window, as a person can make it: every workspace still drawn whole.
    apply(app, kLooks[0]);
    x_->place(*xWindow_, {0, 0, kSmallestWidth, kSmallestHeight});
    check(pumpUntil(app, [&] { return window_->sizePx() == gx::Point{kSmallestWidth, kSmallestHeight}; }),
          "the window takes its smallest size");
    workspaces(app, main, kLooks[0], "_smallest");
    homePages(app, main, kLooks[0], "_smallest");

    stopHostProgram();
    closeMainWindow();
  }

  gx::Window* window_ = nullptr;
};

// The host program's seeded answers: this device's ID, one session, two chat messages.
std::string seed() {
  base::Json status = {{"version", "3.1.0"},  {"id", "1234567890"}, {"name", "desk"},        {"viewers", 1},
                       {"pinSet", false},     {"share", {{"state", "on"}, {"text", ""}, {"reason", ""}}},
                       {"shareSwitch", true}, {"sharing", true},    {"warnings", base::Json::array()},
                       {"relayToday", ""},    {"inControl", ""},    {"bytesUp", 0},          {"grantSaved", false},
                       {"direct_bytes", 0},   {"relay_bytes", 0},   {"pinFails", 0}};
  base::Json sessions = base::Json::array({{{"id", 5}, {"who", "Ann"}, {"transport", "direct"}, {"seconds", 120}}});
  base::Json messages = base::Json::array();
  for (const char* text : {"hello", "can you see my screen?"})
    messages.push_back({{"name", "Ann"}, {"text", text}, {"ts", 1772633100}, {"fromHost", false}});
  base::Json all = {{"/api/status", status}, {"/api/sessions", sessions}, {"/api/chat", {{"ver", 3}, {"messages", messages}}}};
  return all.dump();
}

}  // namespace
}  // namespace viewerapp::tour_real

int main() {
  using namespace viewerapp::tour_real;
  viewerrun::scenario::nameRun("tour scenario");
  viewerrun::scenario::beforeFailing(stopHostProgram);
  viewerrun::scenario::startWatchdog(kWatchdog);
  static testsupport::TempDir home;
  theHome = &home;
  if (!base::makeDirs(home.file("host")) || !base::makeDirs(home.file("share/docs")) ||
      !base::writeFileAtomic(home.file("host/seed.json"), seed()) ||
      !base::writeFileAtomic(home.file("share/notes.txt"), "notes\n") ||
      !base::writeFileAtomic(home.file("share/docs/plan.txt"), "plan\n")) {
    failStep("make the run's folders");
  }
  viewerrun::scenario::useHome(home);
  setenv("ZVN_HOST_BINARY", ZVN_FAKE_HOST_PROGRAM, 1);
  setenv("ZVN_FAKE_HOST_MODE", "serve", 1);
  setenv("ZVN_FAKE_HOST_PORT", std::to_string(kHostProgramPort).c_str(), 1);
  setenv("ZVN_FAKE_HOST_SEED", home.file("host/seed.json").c_str(), 1);
  setenv("ZVN_FAKE_HOST_RECORD", home.file("host/record.json").c_str(), 1);
  setenv("ZVN_FAKE_HOST_LIFETIME_MS", "470000", 1);  // never past the run, even if the stop is missed

  fakehost::Options hostOptions;
  hostOptions.key = std::string(kKey);
  hostOptions.script.video = {.codec = fakehost::VideoCodec::Jpeg, .width = 640, .height = 360, .pictures = 1};
  hostOptions.script.consent.afterAccept = {fakehost::hostinfoMsg("3.0.35", "linux", "pattern-host", "1234567890")};
  hostOptions.files.root = home.file("share");
  hostOptions.tunnels.relay = true;
  thePlan = hostOptions.script.video;
  static auto host = fakehost::FakeHost::start(hostOptions);
  if (!host) failStep("fake host: " + host.error().text());
  theHost = host->get();

  static auto* services = new scenarioServices();
  return viewerrun::scenario::runViewer(
      *services, {"-host", "127.0.0.1", "-port", std::to_string(theHost->port()), "-connect", "-e2e", std::string(kKey)});
}
