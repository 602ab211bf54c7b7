// The session's side panels and menu used from outside, as a person uses them, found on the
// screen by their colours alone in the first start's dark mode: the Chat button's red unread
// badge in the rail, the editor beside the blue Send button, the yellow of the current workspace
// button, the red "Restart…" at the foot of the rail and the confirmation's solid red Restart, and
// the hand-over panel that another viewer's request forces open, answered with "Keep control".
#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include "fakehost/message_log.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

// The tab strip and the session header, from the window's top; the rail lies below them at the
// left, narrower than the rail form's 240 dp, and the picture to its right.
constexpr int kHeaderBand = 120;
constexpr int kRailWidth = 240;

Box waitFor(ViewerUnderTest& viewer, const std::string& what, const std::function<std::optional<Box>(const Shot&)>& find,
            const std::string& pngName) {
  Shot shot;
  std::optional<Box> box;
  const bool found = waitUntil(
      [&] {
        shot = viewer.grab();
        box = shot.empty() ? std::nullopt : find(shot);
        return box.has_value();
      },
      kMessageWait, 200ms);
  writePng(shot, viewer.png(pngName));
  if (!found) failStep(what + " is not on the screen (see " + viewer.png(pngName) + ")");
  passed(what + " at " + box->text() + " (" + viewer.png(pngName) + ")");
  return *box;
}

// The columns of the window left of `width`: where the rail is, without the picture's colours.
Shot leftPart(const Shot& shot, int width) {
  Shot out;
  out.width = std::min(width, shot.width);
  out.height = shot.height;
  out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
  for (int y = 0; y < out.height; ++y) {
    std::copy_n(shot.at(0, y), size_t(out.width) * 4, out.rgba.data() + size_t(y) * size_t(out.width) * 4);
  }
  return out;
}

// The open rail holding the chat is 340 dp wide, from 8 dp in.
constexpr int kWideRail = 350;

// The box of the pixels within 24 of the colour in each channel inside `within` (the screen's
// finder allows more, which takes the brand yellow for the error red).
std::optional<Box> closeInk(const Shot& shot, viewerapp::Color ink, const Box& within) {
  int left = shot.width, top = shot.height, right = -1, bottom = -1;
  for (int y = std::max(0, within.y); y < std::min(shot.height, within.y + within.height); ++y) {
    for (int x = std::max(0, within.x); x < std::min(shot.width, within.x + within.width); ++x) {
      if (!near(shot.at(x, y), ink, 24)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return Box{left, top, right - left + 1, bottom - top + 1};
}

void clickMiddle(XDisplay& display, ViewerUnderTest& viewer, const Box& b) {
  display.click(viewer.window(), b.x + b.width / 2, b.y + b.height / 2);
}

wire::Msg message(std::string kind) {
  wire::Msg m;
  m.Kind = std::move(kind);
  return m;
}

void expectInbound(fakehost::MessageLog& log, const std::string& what,
                   const std::function<bool(const fakehost::LogEntry&)>& match) {
  if (!log.waitFor(match, kMessageWait)) failStep("the host never received " + what);
  passed("the host received " + what);
}

}  // namespace

void runSessionPanels(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  const viewerapp::Color red = viewerapp::palette[viewerapp::Role::Error];
  const viewerapp::Color blue = viewerapp::homeColors.deepAccent;
  const viewerapp::Color yellow = viewerapp::kBrandYellow;
  const viewerapp::Color panelFill = viewerapp::palette[viewerapp::Role::ControlFill];
  PatternHost host;
  auto& log = host.host().log();
  display.parkPointer();
  ViewerUnderTest viewer(display, command.pngDir);
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                std::string(kHostKey)});
  viewer.waitForPattern(host.pattern(), "viewer_run_panels_connected.png");
  const Box railTop{0, kHeaderBand, kRailWidth, 160};
  {
    const Shot before = viewer.grab();
    writePng(before, viewer.png("viewer_run_panels_before_chat.png"));
    if (auto red0 = closeInk(before, red, railTop)) failStep("red in the rail before any chat at " + red0->text());
  }

  // Two chat lines from the host: the Chat button carries the unread badge.
  for (const char* text : {"hello from the desk", "are you there?"}) {
    wire::Msg line = message("chat");
    line.Name = "Desk";
    line.Text = text;
    line.FromHost = true;
    host.host().sendAll(line);
  }
  const Box badge =
      waitFor(viewer, "the Chat button's unread badge", [&](const Shot& s) { return closeInk(s, red, railTop); },
              "viewer_run_panels_badge.png");
  display.click(viewer.window(), badge.x - 6, badge.y + badge.height + 6);

  // The chat opens in the rail: a line typed into its editor and Enter reach the host.
  const Box send = waitFor(
      viewer, "the chat's Send button",
      [&](const Shot& s) { return findButton(leftPart(s, kWideRail), blue, kHeaderBand); }, "viewer_run_panels_chat.png");
  display.click(viewer.window(), send.x - 60, send.y + send.height / 2);
  std::this_thread::sleep_for(300ms);
  display.type("hi desk");
  display.chord({XK_Return});
  expectInbound(log, "the typed chat line", [](const fakehost::LogEntry& e) {
    return e.direction == fakehost::Direction::In && e.kind() == "chat" && e.msg->Text == "hi desk";
  });

  // The rail's Screen button (four buttons left of Chat) leads back to the screen, whose menu
  // shows a lit yellow block left of where the Chat button was.
  const Box chatButton = waitFor(
      viewer, "the current workspace's yellow button",
      [&](const Shot& s) { return findButton(leftPart(s, kWideRail), yellow, kHeaderBand); }, "viewer_run_panels_chat_current.png");
  const int share = chatButton.width + 4;
  display.click(viewer.window(), chatButton.x - 4 * share + chatButton.width / 2, chatButton.y + chatButton.height / 2);
  waitFor(
      viewer, "the Screen tab's menu (its Fit lit, left of where Chat was)",
      [&](const Shot& s) -> std::optional<Box> {
        auto b = findButton(leftPart(s, kWideRail), yellow, kHeaderBand);
        if (b && b->x < chatButton.x - 3 * share) return b;
        return std::nullopt;
      },
      "viewer_run_panels_screen_again.png");

  // Restart…, then the confirmation's Restart: the host is asked to restart.
  const Box restart = waitFor(
      viewer, "the rail's \"Restart…\"",
      [&](const Shot& s) { return closeInk(s, red, Box{0, 400, kRailWidth, s.height - 400}); },
      "viewer_run_panels_menu.png");
  clickMiddle(display, viewer, restart);
  const Box confirm = waitFor(
      viewer, "the confirmation's Restart", [&](const Shot& s) { return findButton(s, red); },
      "viewer_run_panels_restart.png");
  clickMiddle(display, viewer, confirm);
  expectInbound(log, "\"restart\"", fakehost::isInbound("restart"));

  // Another viewer asks for control: the panel opens by itself; Keep control answers it.
  wire::Msg viewers = message("viewer-list");
  viewers.Viewers = {{.ID = 1, .Name = "this viewer", .Control = true, .Self = true}, {.ID = 7, .Name = "Ann"}};
  host.host().sendAll(viewers);
  wire::Msg ask = message("control-request");
  ask.From = 7;
  ask.Name = "Ann";
  host.host().sendAll(ask);
  // "Keep control" stands at the left of the answer row, whose right holds the one solid accent
  // button ("Give up, keep watching"; this viewer has control, so no "Ask for control").
  const Box watch = waitFor(
      viewer, "the hand-over panel's answer row",
      [&](const Shot& s) { return findButton(s, viewerapp::palette[viewerapp::Role::Accent], kHeaderBand); },
      "viewer_run_panels_handover.png");
  const Shot panel = viewer.grab();
  const int rowY = watch.y + watch.height / 2;
  std::optional<int> keepX;
  for (int x = 0; x < watch.x && !keepX; ++x) {
    if (near(panel.at(x, rowY), panelFill, 6)) keepX = x;
  }
  if (!keepX) failStep("no \"Keep control\" left of the answer row (see viewer_run_panels_handover.png)");
  passed("\"Keep control\" from x " + std::to_string(*keepX) + " on the answer row");
  display.click(viewer.window(), *keepX + 12, rowY);
  expectInbound(log, "the answer \"refuse\" to viewer 7", [](const fakehost::LogEntry& e) {
    return e.direction == fakehost::Direction::In && e.kind() == "control-response" && e.msg->Answer == "refuse" &&
           e.msg->From == 7;
  });
  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
