// The viewer's host pages as a new user meets them, under an X display: the real program in a
// fresh home folder, its host program found through ZVN_HOST_BINARY — the fake host program,
// seeded with one session and three chat messages, serving on 127.0.0.1:9150 and logging every
// request it gets — and a recording "xdg-open" first on PATH. With the server's own pointer and
// keyboard (XTest) the user opens "Share this device", clicks the ID (the X clipboard holds it,
// the card says "Copied", and the hint is back 2 s later), writes a chat line and presses Enter,
// presses "End session" and "Web panel"; then on Settings presses "Random" and the key field's
// save icon. What reached the host is read from its request log, what reached the browser from
// the recording opener, what reached the clipboard by asking its owner as a paste would. PNGs of
// the ID card and the sessions card are written and their colours probed.
//
// Port 9150 is the host program's own: when something else holds it, the run skips and says why.
// The exit status is the verdict: 0 when the last window closed after every step held; 1 with a
// line naming the step that did not; 77 when skipped.
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "base/net/tcp.h"
#include "base/text.h"
#include "desk_window/real_input.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"
#include "tests/viewer_run/scenario_script.h"
#include "tests/viewer_run/x_display.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/window/desk_window.h"

namespace viewerapp::host_pages_real {
namespace {

using namespace std::chrono_literals;
using desk_real::areaOf;
using desk_real::middle;
using desk_real::pumpUntil;
using desk_real::textAt;
using namespace viewerrun::scenario;

constexpr auto kWatchdog = 200s;
constexpr uint16_t kHostPort = 9150;
constexpr const char* kSessionWho = "Ann";
constexpr uint64_t kSessionID = 5;
constexpr const char* kDeviceID = "1234567890";
constexpr int kSkippedExitCode = 77;
// How long the run waits for the host program's port to be free.
constexpr auto kPortFreeWait = std::chrono::seconds(60);

bool near(const uint8_t* got, gx::Color want, int slack) {
  return std::abs(int(got[0]) - int(want.r)) <= slack && std::abs(int(got[1]) - int(want.g)) <= slack &&
         std::abs(int(got[2]) - int(want.b)) <= slack;
}

// The colour `over` shows through a fill of `tint` at `alpha`.
gx::Color over(gx::Color base, gx::Color tint, uint8_t alpha) {
  auto mix = [alpha](uint8_t b, uint8_t t) { return uint8_t((b * (255 - alpha) + t * alpha + 127) / 255); };
  return {mix(base.r, tint.r), mix(base.g, tint.g), mix(base.b, tint.b), 255};
}

// The run's folder: the fake host's seed, its request log and record, and the recording opener.
testsupport::TempDir* theHome = nullptr;
std::string seedFile() { return theHome->file("host/seed.json"); }
std::string requestLog() { return theHome->file("host/requests.jsonl"); }
std::string hostRecord() { return theHome->file("host/record.json"); }
std::string openedFile() { return theHome->file("bin/opened.txt"); }

// The requests of a method and path that reached the host so far, their bodies in order.
std::vector<std::string> hostBodies(const std::string& method, const std::string& path) {
  std::vector<std::string> out;
  auto text = base::readFile(requestLog());
  if (!text) return out;
  for (const std::string& line : base::split(*text, "\n")) {
    auto request = base::parseJson(line);
    if (!request || !request->is_object()) continue;
    if (request->value("method", "") == method && request->value("path", "") == path)
      out.push_back(request->value("body", ""));
  }
  return out;
}

// Ends the fake host program the viewer started (it outlives the viewer, as the real one does).
void stopHostProgram() {
  if (theHome == nullptr) return;
  auto text = base::readFile(hostRecord());
  if (!text) return;
  auto record = base::parseJson(*text);
  if (!record || !record->contains("pid")) return;
  const pid_t pid = pid_t((*record)["pid"].get<int64_t>());
  if (pid > 1) ::kill(pid, SIGTERM);
}

class scenarioServices final : public viewerrun::scenario::DisplayScript {
 private:
  // Waits a moment for the area to be drawn, then clicks it.
  void clickOn(gx::App& app, gx::Tag tag, const std::string& what) {
    check(pumpUntil(app, [&] { return areaOf(*window_, tag).has_value(); }, 5s), what + " is drawn");
    clickAt(app, middle(*areaOf(*window_, tag)));
  }
  // Asks the clipboard's owner for its text as a paste into another program would, with the
  // toolkit's loop running meanwhile (the owner is this program's window).
  std::optional<std::string> clipboard(gx::App& app) {
    std::promise<std::optional<std::string>> answer;
    auto future = answer.get_future();
    std::thread asker([&] {
      auto display = viewerrun::XDisplay::open();
      answer.set_value(display ? (*display)->clipboardText(3s) : std::nullopt);
    });
    pumpUntil(app, [&] { return future.wait_for(0ms) == std::future_status::ready; }, 5s);
    asker.join();
    return future.get();
  }
  bool waitForBodies(gx::App& app, const std::string& path, size_t count) {
    return pumpUntil(app, [&] { return hostBodies("POST", path).size() >= count; }, 10s);
  }

  void shareThisDevice(gx::App& app, deskWindow& main) {
    zvnHome& home = *main.home;
    clickOn(app, &home.shareNav, "the rail's Share this device entry");
    check(pumpUntil(app, [&] { return areaOf(*window_, &home.copyBtn) && areaOf(*window_, &home.endAllBtn); }, 10s),
          "the ID card and the sessions card are drawn");
    check(pumpUntil(app, [&] { return textAt(*window_, kDeviceID).has_value(); }, 5s), "the ID is shown as sent");
    check(textAt(*window_, std::string(kSessionWho) + " is viewing the screen").has_value(),
          "the sessions card names the seeded session");
    const viewerrun::Shot shot = settledShot(app);
    check(!shot.empty(), "the window can be read");
    check(viewerrun::writePng(shot, pngPath("host_pages_share.png")), "the page is written as " + pngPath("host_pages_share.png"));

    // The ID card rests on the rail's background; the sessions card carries the amber tint.
    const gx::RectF id = *areaOf(*window_, &home.copyBtn);
    const uint8_t* card = shot.at(int(id.min.x) - 4, int(middle(id).y));
    check(near(card, toGx(homeColors.railBackground), 6), "the ID card's fill is the rail background (" + rgb(card) + ")");
    const gx::RectF end = *areaOf(*window_, &home.endAllBtn);
    const uint8_t* tint = shot.at(int(end.min.x) - 5, int(middle(end).y));
    // The toolkit's card paints its translucent border as an outer fill under the inner one, so
    // the inside shows both layers of the tint.
    const gx::Color wantTint = over(over(toGx(homeColors.background), toGx(kDarkGold), 96), toGx(kDarkGold), 31);
    check(near(tint, wantTint, 8), "the sessions card is tinted amber (" + rgb(tint) + ", want " + rgb(&wantTint.r) + ")");

    // The ID to the clipboard, "Copied" for 2 s.
    const auto clicked = std::chrono::steady_clock::now();  // "Copied" cannot start before
    clickAt(app, middle(id));
    check(pumpUntil(app, [&] { return textAt(*window_, "Copied").has_value(); }, 3s), "the card says Copied");
    const auto held = clipboard(app);
    check(held == kDeviceID, "the X clipboard holds the ID (" + held.value_or("nothing") + ")");
    const std::string hint = "Tell this number to your supporter \u00b7 tap to copy";
    check(pumpUntil(app, [&] { return textAt(*window_, hint).has_value(); }, 4s), "the hint is back");
    const auto shown = std::chrono::steady_clock::now() - clicked;
    check(shown >= 2000ms && shown < 3500ms,
          "Copied stayed " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(shown).count()) + " ms");

    // A chat line and Enter.
    clickOn(app, home.hostChatEd.editor.tag(), "the chat field");
    typeKeys(app, "on my way");
    x_->chord({XK_Return});
    check(waitForBodies(app, "/api/chat", 1), "the chat line reached the host");
    check(hostBodies("POST", "/api/chat")[0] == R"({"text":"on my way"})", "as " + hostBodies("POST", "/api/chat")[0]);

    clickOn(app, &home.endAllBtn, "End session");
    check(waitForBodies(app, "/api/kick", 1), "End session reached the host");
    check(hostBodies("POST", "/api/kick")[0] == R"({"block":false,"id":5})", "as " + hostBodies("POST", "/api/kick")[0]);

    // The host ended the session: the sessions card goes and the ID card moves up. Clicks wait
    // for the page to stand still, as a person's eye does.
    check(pumpUntil(app, [&] { return !areaOf(*window_, &home.endAllBtn).has_value(); }, 10s),
          "the sessions card is gone with the session");
    settle(app, 400ms);
    clickOn(app, &home.panelBtn, "Web panel");
    check(pumpUntil(app, [&] {
            auto opened = base::readFile(openedFile());
            return opened && base::trimSpace(*opened) == "http://127.0.0.1:9150/panel";
          }, 10s),
          "the browser was handed the panel's link");
  }

  void settings(gx::App& app, deskWindow& main) {
    zvnHome& home = *main.home;
    clickOn(app, &home.settingsNav, "the rail's Settings entry");
    clickOn(app, &home.genKeyBtn, "Random");
    check(pumpUntil(app, [&] { return !home.hostKeyEd.editor.text().empty(); }, 3s), "Random filled the key field");
    const auto held = clipboard(app);
    check(held && held->size() == 19, "the X clipboard holds a key (" + std::to_string(held ? held->size() : 0) + " characters)");
    clickOn(app, &home.saveKeyBtn, "the key's save icon");
    check(waitForBodies(app, "/api/e2e", 1), "the key reached the host");
    check(hostBodies("POST", "/api/e2e")[0] == R"({"pin":")" + *held + R"("})", "the host got the clipboard's key");
    check(home.hostKeyEd.editor.text().empty(), "the key field is emptied");
  }

  void play(gx::App& app) override {
    attachDisplay();
    deskWindow& main = awaitMainWindow(app);
    window_ = windows_.front();
    check(pumpUntil(app, [&] { return main.home && areaOf(*window_, &main.home->connectBtn).has_value(); }),
          "the home is drawn");
    awaitOnDisplay(app);
    check(pumpUntil(app, [&] { return main.home->state->frame().online; }, 30s),
          "the home started the host program and it answers");

    shareThisDevice(app, main);
    settings(app, main);

    // The host program outlives the viewer, as the real one does: this run ends it (the viewer's
    // exit runs no exit handlers).
    stopHostProgram();
    closeMainWindow();
  }

  gx::Window* window_ = nullptr;
};

// The seeded host: this device's ID, one session, three chat messages.
std::string seed() {
  base::Json status = {{"version", "3.1.0"},  {"id", kDeviceID},   {"name", "desk"},        {"viewers", 1},
                       {"pinSet", false},     {"share", {{"state", "on"}, {"text", ""}, {"reason", ""}}},
                       {"shareSwitch", true}, {"sharing", true},   {"warnings", base::Json::array()},
                       {"relayToday", ""},    {"inControl", ""},   {"bytesUp", 0},          {"grantSaved", false},
                       {"direct_bytes", 0},   {"relay_bytes", 0},  {"pinFails", 0}};
  base::Json sessions = base::Json::array(
      {{{"id", kSessionID}, {"who", kSessionWho}, {"transport", "direct"}, {"seconds", 120}}});
  base::Json messages = base::Json::array();
  for (const char* text : {"hello", "can you see my screen?", "yes"})
    messages.push_back({{"name", kSessionWho}, {"text", text}, {"ts", 1772633100}, {"fromHost", false}});
  base::Json all = {{"/api/status", status}, {"/api/sessions", sessions}, {"/api/chat", {{"ver", 3}, {"messages", messages}}}};
  return all.dump();
}
}  // namespace
}  // namespace viewerapp::host_pages_real

int main() {
  using namespace viewerapp::host_pages_real;
  viewerrun::scenario::nameRun("host pages scenario");
  viewerrun::scenario::beforeFailing(stopHostProgram);  // it would hold the port for the next run
  viewerrun::scenario::startWatchdog(kWatchdog);
  {
    // Another test's host program may hold the port for a while: wait for it, then give up. In
    // CI a run that cannot happen fails; elsewhere it skips and says why.
    const auto until = std::chrono::steady_clock::now() + kPortFreeWait;
    auto port = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, kHostPort));
    while (!port && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      port = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, kHostPort));
    }
    if (!port) {
      const char* ci = std::getenv("CI");
      const bool inCI = ci != nullptr && (std::string(ci) == "true" || std::string(ci) == "1");
      std::fprintf(stderr, "%s: 127.0.0.1:%u is taken (%s); the host program's port must be free\n",
                   inCI ? "FAILED" : "skipped", unsigned(kHostPort), port.error().text().c_str());
      return inCI ? 1 : kSkippedExitCode;
    }
    (void)(*port)->close();
  }
  static testsupport::TempDir home;
  theHome = &home;
  const std::string bin = home.file("bin");
  if (!base::makeDirs(bin) || !base::makeDirs(home.file("host"))) failStep("make the run's folders");
  if (!base::writeFileAtomic(seedFile(), seed())) failStep("write the seed");
  // The browser as the system opener starts it: this one writes down what it was handed.
  const std::string opener = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + openedFile() + "'\n";
  if (!base::writeFileAtomic(bin + "/xdg-open", opener, {.mode = 0755})) failStep("write the recording xdg-open");

  viewerrun::scenario::useHome(home);
  const char* path = std::getenv("PATH");
  setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  setenv("ZVN_HOST_BINARY", ZVN_FAKE_HOST_PROGRAM, 1);
  setenv("ZVN_FAKE_HOST_MODE", "serve", 1);
  setenv("ZVN_FAKE_HOST_PORT", std::to_string(kHostPort).c_str(), 1);
  setenv("ZVN_FAKE_HOST_SEED", seedFile().c_str(), 1);
  setenv("ZVN_FAKE_HOST_REQUEST_LOG", requestLog().c_str(), 1);
  setenv("ZVN_FAKE_HOST_RECORD", hostRecord().c_str(), 1);
  setenv("ZVN_FAKE_HOST_LIFETIME_MS", "190000", 1);  // never past the run, even if the stop is missed

  static auto* services = new scenarioServices();
  return viewerrun::scenario::runViewer(*services);
}
