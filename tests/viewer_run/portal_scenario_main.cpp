// The Connect page's account row against the fake portal, in the viewer's own start-up under an X
// display (the program itself cannot be pointed at another portal, so this program runs the real
// start-up and window in-process with the fake portal's endpoint and certificate authority bound
// into the home's services). Two starts share one fresh home folder:
//   1. "Sign in" on the row, an e-mail and a password typed with the display's own keyboard
//      (XTest), the form's "Sign in" pressed: the portal is asked to log in with what was typed,
//      the row reads the account, its chip turns to an unselected "Sign out" on screen, the form
//      closes with the password emptied and desktop.json keeps the key.
//   2. A second start with that key, the portal answering its whoami with 401: the row says the key
//      was revoked (red ink where the sentence is drawn), the chip reads "Sign in" and desktop.json
//      holds no key.
// Neither start's standard error holds the password or the key.
//
// Each start is a child process of this one (the same program with --start); the parent runs the
// fake portal, reads what it recorded and desktop.json, and gives the verdict with its exit status.
// A child ends with 0 when its window closes and with 1 and a line saying which step did not happen.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/files.h"
#include "desk_window/real_input.h"
#include "fakeportal/fake_portal.h"
#include "support/temp_dir.h"
#include "tests/viewer_run/scenario_script.h"
#include "tests/viewer_run/x_display.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/home/home_prefs.h"
#include "viewerapp/home/home_state.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/palette.h"
#include "viewerapp/window/desk_services.h"
#include "viewerapp/window/desk_window.h"

extern char** environ;

namespace viewerapp::portal_run {
namespace {

using namespace std::chrono_literals;
using desk_real::areaOf;
using desk_real::middle;
using desk_real::pumpUntil;
using desk_real::textAt;
using namespace viewerrun::scenario;

// One start, from its launch to its exit; the whole run, below the CTest limit.
constexpr auto kStartLimit = 100s;
constexpr auto kWatchdog = 220s;
// The sign-in and the whoami against the loopback portal, the redraws after them.
constexpr auto kAccountWait = 30s;
constexpr auto kChildPoll = 100ms;

constexpr std::string_view kEmail = "ann@example.com";
// Spaces and all, as typed: sent as it is, never printed.
constexpr std::string_view kPassword = "pw ruby 4711";
// The row's texts, as the home draws them.
constexpr std::string_view kRevoked = "Signed out \u2014 this viewer's key was revoked in the portal.";
const std::string kSignedInStatus = std::string(kEmail) + " \u00b7 " + fakeportal::kFakeCompany;

bool near(const uint8_t* got, Color want, int slack) {
  return std::abs(int(got[0]) - int(want.r)) < slack && std::abs(int(got[1]) - int(want.g)) < slack &&
         std::abs(int(got[2]) - int(want.b)) < slack;
}

// How many pixels in the box are within slack of the colour.
int inkCount(const viewerrun::Shot& shot, Color ink, gx::RectF box, int slack) {
  int n = 0;
  for (int y = std::max(0, int(box.min.y)); y < std::min(shot.height, int(box.max.y)); ++y) {
    for (int x = std::max(0, int(box.min.x)); x < std::min(shot.width, int(box.max.x)); ++x) {
      if (near(shot.at(x, y), ink, slack)) ++n;
    }
  }
  return n;
}

// [SECTION] One start of the viewer (the child)

enum class Phase { SignIn, Revoked };

class startServices final : public viewerrun::scenario::DisplayScript {
 public:
  explicit startServices(Phase phase) : phase_(phase) {}

 private:
  // The settled window, written as a PNG.
  viewerrun::Shot settledShot(gx::App& app, const std::string& name) {
    viewerrun::Shot shot = DisplayScript::settledShot(app);
    check(!shot.empty(), "the window can be read");
    viewerrun::writePng(shot, pngPath(name));
    return shot;
  }

  // As a person does, who types once the caret shows in the field: the first key pressed before
  // the click has given the field the focus goes to no field.
  void typeInto(gx::App& app, gx::Window& window, gx::Editor& field, std::string_view text, const std::string& what) {
    clickOn(app, window, field.tag(), what);
    check(pumpUntil(app, [&] { return field.focused(); }, 5s), what + " took the focus");
    settle(app, 100ms);
    typeKeys(app, text);
  }

  // The chip's fill at its left end, inside its 1 dp outline, level with its caption.
  const uint8_t* chipFill(const viewerrun::Shot& shot, const gx::RectF& chip) {
    return shot.at(int(chip.min.x) + 4, int(middle(chip).y));
  }

  void signIn(gx::App& app, zvnHome& home, gx::Window& window) {
    check(home.state->frame().prefs.Account.Key.empty(), "a first start is signed out");
    clickOn(app, window, &home.acctBtn, "the account chip \"Sign in\"");
    check(pumpUntil(app, [&] { return home.acctOpen && areaOf(window, home.acctPassEd.editor.tag()).has_value(); }, 5s),
          "the chip opened the sign-in form");
    const grantui::Style style = zvnGrantStyle();
    viewerrun::Shot shot = settledShot(app, "portal_run_form.png");
    const gx::RectF chipOpen = *areaOf(window, &home.acctBtn);
    check(near(chipFill(shot, chipOpen), toRgba(style.Accent), 12),
          "with the form open the chip is selected (its fill is " + rgb(chipFill(shot, chipOpen)) + ")");

    typeInto(app, window, home.acctEmailEd.editor, kEmail, "the e-mail field");
    typeInto(app, window, home.acctPassEd.editor, kPassword, "the password field");
    pumpUntil(app, [&] { return home.acctPassEd.editor.text() == kPassword; }, 2s);
    check(home.acctEmailEd.editor.text() == kEmail, "the e-mail field reads \"" + home.acctEmailEd.editor.text() + "\"");
    // Where the field parts from what was typed, never the password itself.
    const std::string& held = home.acctPassEd.editor.text();
    const size_t parted = std::mismatch(held.begin(), held.end(), kPassword.begin(), kPassword.end()).first - held.begin();
    check(held == kPassword, "the password field holds what was typed (" + std::to_string(held.size()) +
                                 " characters, as typed up to character " + std::to_string(parted) + ")");
    clickOn(app, window, &home.acctSignInBtn, "the form's \"Sign in\"");

    check(pumpUntil(app, [&] {
            const zvnFrameSnap fs = home.state->frame();
            return !fs.acctBusy && (!fs.prefs.Account.Key.empty() || !fs.acctErr.empty());
          }, kAccountWait),
          "the sign-in ended");
    const zvnFrameSnap fs = home.state->frame();
    check(fs.acctErr.empty() && !fs.prefs.Account.Key.empty(), "the sign-in succeeded (\"" + fs.acctErr + "\")");
    check(pumpUntil(app, [&] { return !home.acctOpen && textAt(window, kSignedInStatus).has_value() &&
                                      textAt(window, "Sign out").has_value(); }, 5s),
          "the row reads \"" + kSignedInStatus + "\" with the chip \"Sign out\"");
    check(home.acctPassEd.editor.text().empty(), "the password was emptied with the form");

    shot = settledShot(app, "portal_run_signed_in.png");
    const auto chip = areaOf(window, &home.acctBtn);
    check(chip.has_value(), "the chip is drawn");
    check(near(chipFill(shot, *chip), toRgba(style.Soft), 12),
          "signed in, the chip is not selected (its fill is " + rgb(chipFill(shot, *chip)) + ", see " +
              pngPath("portal_run_signed_in.png") + ")");
    const auto caption = textAt(window, "Sign out");
    check(caption && chip->contains(*caption), "the chip's caption is \"Sign out\"");
    check(inkCount(shot, toRgba(style.Ink), *chip, 40) > 10, "the chip's caption is inked on screen");
    const gx::PointF status = *textAt(window, kSignedInStatus);
    const gx::RectF statusLine{status, {status.x + 120, status.y + 14}};
    check(inkCount(shot, homeColors.text, statusLine, 40) > 20,
          "the account's status line is inked on screen at (" + std::to_string(int(status.x)) + ", " +
              std::to_string(int(status.y)) + ")");
  }

  void revoked(gx::App& app, zvnHome& home, gx::Window& window) {
    check(pumpUntil(app, [&] { return home.state->frame().acctErr == kRevoked; }, kAccountWait),
          "the whoami's 401 signed the viewer out (\"" + home.state->frame().acctErr + "\")");
    check(home.state->frame().prefs.Account.Key.empty(), "the revoked key is gone");
    check(pumpUntil(app, [&] { return textAt(window, std::string(kRevoked)).has_value() &&
                                      textAt(window, "Not signed in.").has_value(); }, 5s),
          "the row says \"" + std::string(kRevoked) + "\" under \"Not signed in.\"");
    const viewerrun::Shot shot = settledShot(app, "portal_run_revoked.png");
    const gx::PointF line = *textAt(window, std::string(kRevoked));
    const gx::RectF lineBox{line, {line.x + 200, line.y + 14}};
    check(inkCount(shot, palette[Role::Error], lineBox, 60) > 20,
          "the revocation is inked in the error colour at (" + std::to_string(int(line.x)) + ", " +
              std::to_string(int(line.y)) + ") (see " + pngPath("portal_run_revoked.png") + ")");
    const auto chip = areaOf(window, &home.acctBtn);
    const auto caption = textAt(window, "Sign in");
    check(chip && caption && chip->contains(*caption), "the chip reads \"Sign in\" again");
    check(!home.acctOpen, "the form stays closed");
  }

  void play(gx::App& app) override {
    attachDisplay();
    x_->parkPointer();

    deskWindow& main = awaitMainWindow(app);
    gx::Window& window = *windows_.front();
    check(pumpUntil(app, [&] { return main.home && areaOf(window, &main.home->acctBtn).has_value(); }),
          "the home's account row is drawn");
    awaitOnDisplay(app);
    if (phase_ == Phase::SignIn) {
      signIn(app, *main.home, window);
    } else {
      revoked(app, *main.home, window);
    }
    closeMainWindow();
  }

  const Phase phase_;
};

int runStart(Phase phase, std::string endpoint, std::string caFile) {
  viewerrun::scenario::nameRun(phase == Phase::SignIn ? "portal scenario (sign-in start)" : "portal scenario (second start)");
  viewerrun::scenario::startWatchdog(kStartLimit);
  // The program's own home, but for the portal: this one and its certificate authority.
  processDeskServices().newHome = [endpoint = std::move(endpoint), caFile = std::move(caFile)](
                                      std::function<void()> redraw, zvnConnectFn connect) {
    zvnHomeOptions options;
    options.services.portalEndpoint = endpoint;
    options.services.portalCAFile = caFile;
    auto home = newZVNHome(std::move(redraw), std::move(connect), std::move(options));
    home->state->startHostMonitor();
    return home;
  };
  static auto* services = new startServices(phase);
  return viewerrun::scenario::runViewer(*services);
}

// [SECTION] The run (the parent)

// Runs one start as a child with its standard error in errFile; fails unless it exits with 0
// within its limit.
void start(const char* phase, const fakeportal::FakePortal& portal, const std::string& errFile) {
  const std::string endpoint = portal.endpoint();
  const std::string self = "/proc/self/exe";
  std::vector<std::string> args{"zvn_portal_scenario", "--start", phase, endpoint, portal.pki().caFile};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) failStep(std::string("the ") + phase + " start could not be launched: " + std::strerror(spawned));

  int status = 0;
  bool ended = false;
  const auto end = std::chrono::steady_clock::now() + kStartLimit + 5s;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(kChildPoll);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const std::string printed = base::readFile(errFile).value_or("");
  std::fprintf(stderr, "%s", printed.c_str());
  check(ended, std::string("the ") + phase + " start ended");
  check(WIFEXITED(status) && WEXITSTATUS(status) == 0,
        std::string("the ") + phase + " start ended with status 0 (" + std::to_string(status) + ")");
}

int runAll() {
  viewerrun::scenario::startWatchdog(kWatchdog);
  // A first start: a home folder of its own, with nothing remembered by an earlier run.
  static testsupport::TempDir home;
  viewerrun::scenario::useHome(home);
  if (!base::makeDirs(home.file("portal-pki"))) failStep("make " + home.file("portal-pki"));
  auto portal = fakeportal::FakePortal::start(home.file("portal-pki"));
  if (!portal) failStep("fake portal: " + portal.error().text());
  fakeportal::FakePortal& fake = **portal;
  const auto storedAccount = [] { return loadZVNHomePrefs(zvnHomePrefsFile()).Account; };
  std::vector<std::string> printed;

  // [SECTION] Sign in
  start("sign-in", fake, home.file("sign-in-stderr.txt"));
  printed.push_back(base::readFile(home.file("sign-in-stderr.txt")).value_or(""));
  const std::vector<fakeportal::Recorded> logins = fake.requests("login");
  check(logins.size() == 1, "the portal was asked to log in once (" + std::to_string(logins.size()) + " times)");
  const fakeportal::Recorded& login = logins.front();
  check(login.method == "POST" && login.contentType == "application/json" && login.allStrings,
        "the login is a POST of a JSON object of strings");
  const auto field = [](const fakeportal::Recorded& r, const char* name) {
    const auto it = r.fields.find(name);
    return it == r.fields.end() ? std::string() : it->second;
  };
  check(field(login, "email") == kEmail && field(login, "password") == kPassword,
        "the login carries the typed e-mail and the password as typed");
  const zvnAccount account = storedAccount();
  check(!account.Key.empty() && account.Email == kEmail && account.Company == fakeportal::kFakeCompany,
        "desktop.json keeps the account (" + account.Email + " \u00b7 " + account.Company + ")");

  // [SECTION] The second start: the key was revoked in the portal
  fake.script("whoami", {.status = 401, .body = R"({"ok":false})"});
  start("revoked", fake, home.file("revoked-stderr.txt"));
  printed.push_back(base::readFile(home.file("revoked-stderr.txt")).value_or(""));
  const std::vector<fakeportal::Recorded> whoamis = fake.requests("whoami");
  check(whoamis.size() == 1 && field(whoamis.front(), "key") == account.Key,
        "the second start asked the portal about the stored key (" + std::to_string(whoamis.size()) + " whoami)");
  check(storedAccount().Key.empty(), "desktop.json holds no key after the revocation");

  // [SECTION] Secrets
  for (const std::string& text : printed) {
    check(text.find(kPassword) == std::string::npos && text.find(account.Key) == std::string::npos,
          "a start's standard error (" + std::to_string(text.size()) + " bytes) holds neither the password nor the key");
  }
  viewerrun::scenario::say("passed");
  return 0;
}

}  // namespace
}  // namespace viewerapp::portal_run

int main(int argc, char** argv) {
  using namespace viewerapp::portal_run;
  viewerrun::scenario::nameRun("portal scenario");
  if (argc == 5 && std::string_view(argv[1]) == "--start") {
    const std::string_view phase = argv[2];
    if (phase != "sign-in" && phase != "revoked") failStep("no start called " + std::string(phase));
    return runStart(phase == "sign-in" ? Phase::SignIn : Phase::Revoked, argv[3], argv[4]);
  }
  if (argc != 1) failStep("run without arguments");
  return runAll();
}
