// The Connect page's account row as a new user meets it, with the quiet log on, through the
// display alone: "Sign in" opens the form, an e-mail and a password typed into its fields, the
// form's "Sign in" pressed; the built-in portal's name never resolves, so the row's error line
// reads "Could not reach portal.zvn.example." (its red ink as wide as that sentence, where the home
// laid out headless in the same state draws it); "Cancel" empties the password, which the reopened
// form shows as its hint; the quiet log and the program's standard error never hold the password.
//
// Places come from the home laid out headless at the window's size (HeadlessHome), lined up with
// the window by the Connect button; the headless home signs in against the same portal and must
// come to the same sentence.
#include <algorithm>
#include <thread>

#include "base/build_settings.h"
#include "base/files.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/headless_home.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/input.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kEmail = "ann@example.com";
// Spaces and all, as typed; it must never show up in a log.
constexpr std::string_view kPassword = "pw ruby 4711";
// The sign-in's name lookup, its failure and the redraw.
constexpr auto kSignInWait = std::chrono::seconds(30);
// The error line's ink against the sentence's measured width: the glyphs' side bearings and
// anti-aliased edges, less than one letter.
constexpr int kInkSlack = 5;
// Red ink on the card: the faint edges of the letters are blends far from the red itself.
constexpr int kRedSlack = 60;

Shot settledGrab(ViewerUnderTest& viewer) {
  Shot shot, before;
  waitUntil(
      [&] {
        before = std::move(shot);
        shot = viewer.grab();
        return !shot.empty() && shot.rgba == before.rgba;
      },
      kMessageWait, 200ms);
  return shot;
}

// The box of the pixels within `slack` of the colour inside `within`.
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

void typeSlowly(XDisplay& display, std::string_view text) {
  for (const char c : text) {
    display.type(std::string(1, c));
    std::this_thread::sleep_for(30ms);
  }
}

}  // namespace

void runAccount(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  ViewerUnderTest viewer(display, command.pngDir);
  const std::string prefs = viewer.home().file("config/qvr-viewer-prefs.json");
  if (!base::makeDirs(base::dirName(prefs)) || !base::writeFileAtomic(prefs, R"({"quietLog":true})")) {
    failStep("write " + prefs);
  }
  const std::string errors = viewer.home().file("viewer-stderr.txt");
  display.parkPointer();
  viewer.start(command.viewer, {}, {}, errors);

  // The home lined up with the window: first at the window's size, then at the size below the
  // window's top bar that the first one showed.
  Shot shot;
  if (!waitUntil([&] { return findButton(shot = viewer.grab(), viewerapp::homeColors.deepAccent).has_value(); },
                 kPictureWait, 250ms)) {
    failStep("the home's Connect button does not show");
  }
  shot = settledGrab(viewer);
  std::optional<gx::Point> origin;
  {
    HeadlessHome whole({shot.width, shot.height}, /*quietLogOn=*/true);
    origin = homeOrigin(shot, whole);
    if (!origin) failStep("the window's Connect button is not the headless home's");
  }
  HeadlessHome headless({shot.width - origin->x, shot.height - origin->y}, /*quietLogOn=*/true);
  origin = homeOrigin(shot, headless);
  if (!origin) failStep("the window's Connect button is not the headless home's below the top bar");
  passed("the headless home lies at " + std::to_string(origin->x) + "," + std::to_string(origin->y) + " in the window");
  viewerapp::zvnHome& home = headless.home();
  const auto boxOf = [&](const gx::RectF& r) {
    return Box{origin->x + int(r.min.x), origin->y + int(r.min.y), int(r.max.x - r.min.x), int(r.max.y - r.min.y)};
  };
  const auto clickOn = [&](const void* tag, const std::string& what) {
    const gx::RectF r = headless.area(tag);
    if (r.empty()) failStep("the headless home draws no " + what);
    const Box b = boxOf(r);
    display.click(viewer.window(), b.x + b.width / 2, b.y + b.height / 2);
    headless.click(tag);
    std::this_thread::sleep_for(150ms);
  };

  // [SECTION] "Sign in", the fields, the form's "Sign in"
  clickOn(&home.acctBtn, "account chip \"Sign in\"");
  if (!home.acctOpen) failStep("the headless chip opened no form");
  clickOn(&home.acctEmailEd.frame, "e-mail field");
  typeSlowly(display, kEmail);
  home.acctEmailEd.editor.setText(std::string(kEmail));
  clickOn(&home.acctPassEd.frame, "password field");
  typeSlowly(display, kPassword);
  home.acctPassEd.editor.setText(std::string(kPassword));
  const viewerapp::inputStyle field = viewerapp::inputStyleHome();
  const viewerapp::Color typedInk = viewerapp::toRgba(field.text), hintInk = viewerapp::toRgba(field.hint);
  // The password field's left part: its masked text, away from the eye at its right end.
  const auto passwordText = [&] {
    const Box b = boxOf(headless.area(&home.acctPassEd.frame));
    return Box{b.x + 4, b.y + 4, b.width * 3 / 5, b.height - 8};
  };
  shot = settledGrab(viewer);
  writePng(shot, viewer.png("viewer_run_account_typed.png"));
  if (!inkBox(shot, typedInk, passwordText(), 24)) {
    failStep("the password field shows nothing typed (see " + viewer.png("viewer_run_account_typed.png") + ")");
  }
  passed("the e-mail and the password are typed (" + viewer.png("viewer_run_account_typed.png") + ")");
  clickOn(&home.acctSignInBtn, "form's \"Sign in\"");

  // [SECTION] The error line: the same sentence here and there
  const std::string want = std::string("Could not reach ") + base::build::kPortalHost + ".";
  std::string headlessError;
  if (!waitUntil(
          [&] {
            const viewerapp::zvnFrameSnap fs = home.state->frame();
            headlessError = fs.acctErr;
            return !fs.acctBusy && !fs.acctErr.empty();
          },
          kSignInWait, 200ms)) {
    failStep("the headless sign-in never ended");
  }
  if (headlessError != want) failStep("the headless sign-in says \"" + headlessError + "\", not \"" + want + "\"");
  const std::optional<testsupport::Drawn> line = headless.textOp(want);
  if (!line) failStep("the headless row draws no \"" + want + "\"");
  const int wantWidth = headless.textWidth(want, gx::Weight::Medium, 10);
  const Box lineBox{origin->x + int(line->rect.min.x) - kInkSlack, origin->y + int(line->rect.min.y) - kInkSlack,
                    wantWidth + 4 * kInkSlack, int(line->f * 1.6f) + 2 * kInkSlack};
  const viewerapp::Color red = viewerapp::palette[viewerapp::Role::Error];
  std::optional<Box> ink;
  const bool said = waitUntil(
      [&] {
        shot = viewer.grab();
        ink = shot.empty() ? std::nullopt : inkBox(shot, red, lineBox, kRedSlack);
        return ink && std::abs(ink->width - wantWidth) <= kInkSlack &&
               std::abs(ink->x - (origin->x + int(line->rect.min.x))) <= kInkSlack;
      },
      kSignInWait, 250ms);
  writePng(shot, viewer.png("viewer_run_account_error.png"));
  if (!said) {
    failStep("the row's error line at " + lineBox.text() + " is " + (ink ? ink->text() : std::string("not there")) +
             ", not the " + std::to_string(wantWidth) + " px of \"" + want + "\" (see " +
             viewer.png("viewer_run_account_error.png") + ")");
  }
  passed("the row says \"" + want + "\": red ink " + ink->text() + " as wide as the sentence (" +
         viewer.png("viewer_run_account_error.png") + ")");

  // [SECTION] "Cancel" empties the password: the reopened form shows the hint
  clickOn(&home.acctCancelBtn, "form's \"Cancel\"");
  if (home.acctOpen || !home.acctPassEd.editor.text().empty()) failStep("the headless Cancel kept the form or the password");
  clickOn(&home.acctBtn, "account chip \"Sign in\" again");
  shot = settledGrab(viewer);
  writePng(shot, viewer.png("viewer_run_account_reopened.png"));
  if (inkBox(shot, typedInk, passwordText(), 24)) {
    failStep("the reopened form still holds a password (see " + viewer.png("viewer_run_account_reopened.png") + ")");
  }
  if (!inkBox(shot, hintInk, passwordText(), 12)) {
    failStep("the reopened password field shows no hint (see " + viewer.png("viewer_run_account_reopened.png") + ")");
  }
  passed("\"Cancel\" emptied the password: the reopened field shows its hint (" +
         viewer.png("viewer_run_account_reopened.png") + ")");

  viewer.closeAndExpectExit();

  // [SECTION] No password in the quiet log or on standard error
  const std::string quietLog = viewer.home().file("config/ZVN/quiet.log");
  const std::string logged = base::readFile(quietLog).value_or("");
  if (logged.empty()) failStep("the quiet log " + quietLog + " holds nothing: the check below would prove nothing");
  const std::string printed = base::readFile(errors).value_or("");
  for (const auto& [what, text] : {std::pair{"the quiet log", &logged}, std::pair{"standard error", &printed}}) {
    if (text->find(kPassword) != std::string::npos) failStep(std::string(what) + " holds the password");
  }
  passed("neither the quiet log (" + std::to_string(logged.size()) + " bytes) nor standard error (" +
         std::to_string(printed.size()) + " bytes) holds the password");
}

}  // namespace viewerrun
