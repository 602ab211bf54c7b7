// Two viewer programs on one host, side by side on the display, handing control over as two
// people would, through the host's side of several viewers (the fake host with hand-over on):
// ann connects first and has control; bob joins and watches, and his clicks on the picture send
// nothing. Bob asks for control with a reason: ann's hand-over panel opens by itself and she keeps
// control; bob hears so. He asks again without a reason: ann gives up and keeps watching; from then
// on bob's clicks reach the host and ann's send nothing. They exchange a message each way. Last,
// ann asks back and bob gives up and leaves: his session ends, and his hand-over panel with it. Places
// come from each tab laid out headless at its window's size and told what its window was told.
#include <X11/keysym.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include "fakehost/message_log.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/headless_tab.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr int kWindowWidth = 950, kWindowHeight = 900;  // two side by side on 1920 x 1080, landscape
constexpr auto kQuietWait = std::chrono::milliseconds(1500);  // for input that must not come
constexpr auto kPanelGone = std::chrono::milliseconds(400);   // a closed panel's last frame
constexpr int kScrimDrop = 12;  // a dialog's scrim darkens a spot by at least this (sum of channels)
constexpr int kBelowTheBar = 100;  // the window's top bar and the session header hold accent chips
constexpr int kButtonSlack = 8;    // a button on the screen and in the headless tab, in px of width

// One of the two viewers: its program, its window's place and the same tab laid out headless.
struct Seat {
  std::string user;
  std::unique_ptr<ViewerUnderTest> viewer;
  Box picture;
  gx::Point origin;
  std::unique_ptr<HeadlessTab> tab;
  uint64_t session = 0;  // the host's number for this viewer's session
  std::string name;      // the name the host knows it by, "user@machine"
  size_t told = 0;       // the host's log entries already given to the headless tab

  gx::Point at(gx::PointF p) const { return {origin.x + int(p.x), origin.y + int(p.y)}; }
};

// Starts the viewer for `user` connected to the host, and puts its window at `x`.
void seat(XDisplay& display, const Command& command, PatternHost& host, Seat& s, int x) {
  s.viewer = std::make_unique<ViewerUnderTest>(display, command.pngDir);
  s.viewer->start(command.viewer,
                  {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e", std::string(kHostKey)},
                  {"USER=" + s.user});
  const auto joined = host.host().log().waitFor(
      [&](const fakehost::LogEntry& e) { return e.event == "viewer joined" && e.detail.starts_with(s.user + "@"); },
      kPictureWait);
  if (!joined) failStep("the host never took " + s.user + "'s viewer in");
  s.session = joined->session;
  s.name = joined->detail;
  display.place(s.viewer->window(), {x, 0, kWindowWidth, kWindowHeight});
  s.picture = s.viewer->waitForPattern(host.pattern(), "viewer_run_handover_" + s.user + ".png");
  const Shot shown = s.viewer->grab();
  HeadlessTab railTab({shown.width, shown.height}, host.pattern().width(), host.pattern().height());
  s.origin = tabOrigin([&] { return s.viewer->grab(); }, railTab, kStripBand,
                       s.viewer->png("viewer_run_handover_" + s.user + "_placed.png"));
  s.tab = std::make_unique<HeadlessTab>(gx::Point{shown.width - s.origin.x, shown.height - s.origin.y},
                                        host.pattern().width(), host.pattern().height());
  passed(s.user + "'s viewer is in, as \"" + s.name + "\"");
}

// The hand-over messages the host sent the seat's viewer since the last call, given to its
// headless tab in the same order, so the tab draws what the window draws.
void catchUp(PatternHost& host, Seat& s) {
  static const std::set<std::string> kinds{"role", "viewer-list", "control-request", "control-granted",
                                           "viewer-message"};
  const std::vector<fakehost::LogEntry> all = host.host().log().entries();
  for (size_t i = s.told; i < all.size(); ++i) {
    const fakehost::LogEntry& e = all[i];
    if (e.session == s.session && e.direction == fakehost::Direction::Out && e.msg && kinds.contains(e.msg->Kind)) {
      s.tab->app().onCtrl(*e.msg);
    }
  }
  s.told = all.size();
}

void clickIn(XDisplay& display, Seat& s, const void* tag, const std::string& what) {
  const gx::RectF r = s.tab->area(tag);
  if (r.empty()) failStep(s.user + "'s headless tab draws no " + what);
  const gx::Point p = s.at(middle(r));
  display.click(s.viewer->window(), p.x, p.y);
  s.tab->click(tag);
}

void typeInto(XDisplay& display, Seat& s, viewerapp::zvnInput& field, const std::string& text) {
  display.focus(s.viewer->window());
  clickIn(display, s, &field.frame, "message field");
  std::this_thread::sleep_for(300ms);
  display.type(text);
  s.tab->view().hoMsgEd.editor.setText(text);
}

// Clicks the middle of the seat's picture: the host hears it exactly when the seat has control.
void clickPicture(XDisplay& display, PatternHost& host, Seat& s, bool reaches) {
  auto& log = host.host().log();
  const auto buttonFrom = [&](const fakehost::LogEntry& e) {
    return e.session == s.session && e.direction == fakehost::Direction::In && e.kind() == "button";
  };
  const size_t before = log.count(buttonFrom);
  display.click(s.viewer->window(), s.picture.x + s.picture.width / 2, s.picture.y + s.picture.height / 2);
  if (reaches) {
    if (!waitUntil([&] { return log.count(buttonFrom) > before; }, kMessageWait, 100ms)) {
      writePng(s.viewer->grab(), s.viewer->png("viewer_run_handover_" + s.user + "_unheard.png"));
      failStep(s.user + " has control, but the click on the picture never reached the host (see " +
               s.viewer->png("viewer_run_handover_" + s.user + "_unheard.png") + ")");
    }
    passed(s.user + "'s click on the picture reached the host");
    return;
  }
  std::this_thread::sleep_for(kQuietWait);
  if (log.count(buttonFrom) != before) failStep(s.user + " watches, yet the click on the picture reached the host");
  passed(s.user + " watches: the click on the picture sent nothing");
}

// The seat's window shows the panel's accent answer button ("Give up, keep watching") where the
// headless panel has it.
void expectAnswerRow(Seat& s, const std::string& pngName) {
  const gx::RectF watch = s.tab->area(&s.tab->view().hoWatchBtn);
  if (watch.empty()) failStep(s.user + "'s headless panel shows no request");
  const gx::Point p = s.at(middle(watch));
  const viewerapp::Color accent = viewerapp::palette[viewerapp::Role::Accent];
  Shot shot;
  const bool shown = waitUntil(
      [&] {
        shot = s.viewer->grab();
        return !shot.empty() && near(shot.at(p.x, p.y - 6), accent, 24);
      },
      kMessageWait, 200ms);
  writePng(shot, s.viewer->png(pngName));
  if (!shown) failStep(s.user + "'s hand-over panel did not open by itself with the request (see " + s.viewer->png(pngName) + ")");
  passed(s.user + "'s hand-over panel opened by itself with the request (" + s.viewer->png(pngName) + ")");
}

fakehost::LogEntry expectSent(PatternHost& host, const Seat& to, const std::string& what,
                              const std::function<bool(const wire::Msg&)>& match) {
  const std::optional<fakehost::LogEntry> last = host.host().log().waitFor(
      [&](const fakehost::LogEntry& e) {
        return e.session == to.session && e.direction == fakehost::Direction::Out && e.msg && match(*e.msg);
      },
      kMessageWait);
  if (!last) failStep("the host never sent " + to.user + " " + what);
  passed("the host sent " + to.user + " " + what);
  return *last;
}

}  // namespace

void runHandover(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  fakehost::Options options = patternHostOptions();
  options.handover = true;
  PatternHost host(options);
  display.parkPointer();
  Seat ann{.user = "ann"}, bob{.user = "bob"};
  seat(display, command, host, ann, 0);
  seat(display, command, host, bob, kWindowWidth + 10);
  // Every headless step first takes in what the host has sent that seat's viewer meanwhile.
  const auto click = [&](Seat& s, const void* tag, const std::string& what) {
    catchUp(host, s);
    clickIn(display, s, tag, what);
  };
  const auto type = [&](Seat& s, const std::string& text) {
    catchUp(host, s);
    typeInto(display, s, s.tab->view().hoMsgEd, text);
  };
  const auto closePanel = [&](Seat& s) {
    click(s, &s.tab->view().handoverCloseBtn, "the hand-over panel's \"Close\"");
    std::this_thread::sleep_for(kPanelGone);  // the closed panel's last frame, before a click on the picture
  };

  // Bob joined while ann has control: the host tells him he watches, and both the list.
  expectSent(host, bob, "a role without control", [](const wire::Msg& m) { return m.Kind == "role" && !m.Control; });
  expectSent(host, ann, "the list of two viewers", [](const wire::Msg& m) {
    return m.Kind == "viewer-list" && m.Viewers.size() == 2;
  });
  clickPicture(display, host, bob, false);
  clickPicture(display, host, ann, true);

  // Bob asks with a reason: his request reaches ann, whose panel opens by itself; she keeps control.
  click(bob, &bob.tab->view().controlPillBtn, "control pill");
  type(bob, "the printer needs me");
  click(bob, &bob.tab->view().hoAskBtn, "\"Ask for control\"");
  expectSent(host, ann, "bob's request with its reason", [&](const wire::Msg& m) {
    return m.Kind == "control-request" && m.From == bob.session && m.Text == "the printer needs me";
  });
  catchUp(host, ann);
  expectAnswerRow(ann, "viewer_run_handover_asked.png");
  click(ann, &ann.tab->view().hoRefuseBtn, "\"Keep control\"");
  expectSent(host, bob, "who kept control",
             [&](const wire::Msg& m) { return m.Kind == "control-granted" && m.Name == ann.name; });
  // The panels are dialogs over the picture: a person closes them before using it.
  closePanel(ann);
  closePanel(bob);
  clickPicture(display, host, bob, false);
  clickPicture(display, host, ann, true);

  // Asked again without a reason, ann gives up and keeps watching: the control moves to bob.
  click(bob, &bob.tab->view().controlPillBtn, "control pill");
  click(bob, &bob.tab->view().hoAskBtn, "\"Ask for control\"");
  expectSent(host, ann, "bob's request without a reason", [&](const wire::Msg& m) {
    return m.Kind == "control-request" && m.From == bob.session && m.Text.empty();
  });
  catchUp(host, ann);
  expectAnswerRow(ann, "viewer_run_handover_asked_again.png");
  click(ann, &ann.tab->view().hoWatchBtn, "\"Give up, keep watching\"");
  expectSent(host, bob, "control", [](const wire::Msg& m) { return m.Kind == "role" && m.Control; });
  expectSent(host, ann, "the news that bob has control",
             [&](const wire::Msg& m) { return m.Kind == "control-granted" && m.Name == bob.name; });
  closePanel(ann);
  closePanel(bob);
  clickPicture(display, host, bob, true);
  clickPicture(display, host, ann, false);

  // A message each way, passed on with the sender's name.
  click(bob, &bob.tab->view().controlPillBtn, "control pill");
  click(ann, &ann.tab->view().controlPillBtn, "control pill");
  type(bob, "thanks");
  click(bob, &bob.tab->view().hoSendBtn, "\"Send\"");
  expectSent(host, ann, "bob's message",
             [&](const wire::Msg& m) { return m.Kind == "viewer-message" && m.Name == bob.name && m.Text == "thanks"; });
  std::this_thread::sleep_for(kPanelGone);  // ann's window draws the line, which moves her field down
  type(ann, "all yours");
  click(ann, &ann.tab->view().hoSendBtn, "\"Send\"");
  expectSent(host, bob, "ann's message",
             [&](const wire::Msg& m) { return m.Kind == "viewer-message" && m.Name == ann.name && m.Text == "all yours"; });
  writePng(ann.viewer->grab(), ann.viewer->png("viewer_run_handover_ann_last.png"));
  writePng(bob.viewer->grab(), bob.viewer->png("viewer_run_handover_bob_last.png"));

  // Ann asks for control back and bob gives up and leaves: the host lets his session go, and his
  // hand-over panel goes with it. The panel's scrim darkens a spot just inside the lower left
  // corner of his tab that nothing else draws on; once the panel is gone the spot is as before.
  closePanel(bob);
  const Shot plainShot = bob.viewer->grab();
  const gx::Point spot{bob.origin.x + 3, plainShot.height - 40};
  const auto brightness = [&](const Shot& shot) {
    if (shot.empty() || spot.x >= shot.width || spot.y >= shot.height) return -1;
    const uint8_t* p = shot.at(spot.x, spot.y);
    return p[0] + p[1] + p[2];
  };
  const int plain = brightness(plainShot);
  click(ann, &ann.tab->view().hoAskBtn, "\"Ask for control\"");
  expectSent(host, bob, "ann's request", [&](const wire::Msg& m) {
    return m.Kind == "control-request" && m.From == ann.session;
  });
  catchUp(host, bob);
  // The panel's card stands in the middle of the tab, as tall as its lines; the answer row is
  // found on the screen by its accent button ("Give up, keep watching") and the headless tab's
  // row moved onto it, so the click lands on "Give up and leave" whatever the card's height.
  const gx::RectF watchAt = bob.tab->area(&bob.tab->view().hoWatchBtn);
  const gx::RectF leaveAt = bob.tab->area(&bob.tab->view().hoLeaveBtn);
  if (watchAt.empty() || leaveAt.empty()) failStep("bob's headless panel shows no request");
  const viewerapp::Color accent = viewerapp::palette[viewerapp::Role::Accent];
  Shot asked;
  std::optional<Box> watchButton;
  const bool answerShown = waitUntil(
      [&] {
        asked = bob.viewer->grab();
        watchButton = asked.empty() ? std::nullopt : findButton(asked, accent, kBelowTheBar);
        return watchButton && std::abs(watchButton->width - int(watchAt.w())) < kButtonSlack;
      },
      kMessageWait, 200ms);
  const std::string askedPng = bob.viewer->png("viewer_run_handover_bob_asked.png");
  writePng(asked, askedPng);
  if (!answerShown) failStep("bob's hand-over panel did not open by itself with ann's request (see " + askedPng + ")");
  passed("bob's hand-over panel opened by itself with ann's request (" + askedPng + ")");
  if (brightness(asked) + kScrimDrop >= plain) failStep("bob's open panel did not dim his tab");
  const gx::Point watchHeadless = bob.at(middle(watchAt)), leaveHeadless = bob.at(middle(leaveAt));
  const int dx = watchButton->x + watchButton->width / 2 - watchHeadless.x;
  const int dy = watchButton->y + watchButton->height / 2 - watchHeadless.y;
  display.click(bob.viewer->window(), leaveHeadless.x + dx, leaveHeadless.y + dy);
  bob.tab->click(&bob.tab->view().hoLeaveBtn);
  expectSent(host, ann, "control, as bob left", [](const wire::Msg& m) { return m.Kind == "role" && m.Control; });
  Shot ended;
  const bool gone = waitUntil(
      [&] {
        ended = bob.viewer->grab();
        const int now = brightness(ended);
        return now >= 0 && std::abs(now - plain) < kScrimDrop;
      },
      kMessageWait, 200ms);
  writePng(ended, bob.viewer->png("viewer_run_handover_bob_left.png"));
  if (!gone) {
    failStep("bob's hand-over panel stayed open over his ended session (see " +
             bob.viewer->png("viewer_run_handover_bob_left.png") + ")");
  }
  passed("bob left, and his hand-over panel closed with his session (" + bob.viewer->png("viewer_run_handover_bob_left.png") +
         ")");

  bob.viewer->closeAndExpectExit();
  ann.viewer->closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
