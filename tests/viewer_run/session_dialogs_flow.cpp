// The session header's dialogs used from outside, against a fake host one version behind the
// viewer, as a person meets them, through the display alone: the status line's "· UPDATE" opens
// the host's information and "Update the host now" asks the host once; the session log behind it
// dims the window to a third and its "Copy" puts the log's lines on the X clipboard; the pencil
// opens the nickname dialog, where a name typed and Enter take the header's title; "Disconnect"
// and then "Stay" keep the session (a click still reaches the host); and the host's quota report
// lays the throttle banner's orange over the top of the picture.
//
// Places come from the same tab laid out headless at the window's size, driven into the same
// state step by step; colours are probed on the window's own pixels.
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

#include "base/files.h"
#include "fakehost/message_log.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/headless_tab.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/screen_view.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

// One release behind the viewer's own: the header offers the update.
constexpr std::string_view kOlderHost = "3.0.34";
constexpr std::string_view kNickname = "Reception desk by the front window";
// The dialog scrim is black at alpha 170: what lies beneath keeps 85/255 of itself.
constexpr int kScrimSlack = 2;
// The nickname's title is this much wider than the host's name "pattern-host" (it has three times
// its letters).
constexpr int kWiderTitle = 100;
// A pixel blended on screen differs from the exact blend by rounding only.
constexpr int kBlendSlack = 3;

std::string rgbOf(const uint8_t* p) { return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]); }

Box boxOf(const gx::Point& origin, const gx::RectF& r) {
  return {origin.x + int(r.min.x), origin.y + int(r.min.y), int(r.max.x - r.min.x), int(r.max.y - r.min.y)};
}

// The horizontal extent of the pixels within `slack` of the colour inside `within`; 0 when none.
int inkWidth(const Shot& shot, viewerapp::Color ink, const Box& within, int slack) {
  int left = shot.width, right = -1;
  for (int y = std::max(0, within.y); y < std::min(shot.height, within.y + within.height); ++y) {
    for (int x = std::max(0, within.x); x < std::min(shot.width, within.x + within.width); ++x) {
      if (!near(shot.at(x, y), ink, slack)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  return right < 0 ? 0 : right - left + 1;
}

}  // namespace

void runSessionDialogs(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  PatternHost host({}, std::string(kHostKey), /*relayTunnels=*/false, std::string(kOlderHost));
  auto& log = host.host().log();
  display.parkPointer();
  ViewerUnderTest viewer(display, command.pngDir);
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                std::string(kHostKey)});
  const Box picture = viewer.waitForPattern(host.pattern(), "viewer_run_dialogs_connected.png");

  // Two notes from the host: lines of the session log the copy must hold, in order.
  const std::string notes[] = {"first note from the desk", "second note from the desk"};
  for (const std::string& text : notes) {
    wire::Msg note;
    note.Kind = "note";
    note.Text = text;
    host.host().sendAll(note);
  }

  const Shot shown = viewer.grab();
  const std::string older(kOlderHost);
  HeadlessTab railTab({shown.width, shown.height}, host.pattern().width(), host.pattern().height(), older);
  const gx::Point origin =
      tabOrigin([&] { return viewer.grab(); }, railTab, kStripBand, viewer.png("viewer_run_dialogs_placed.png"));
  const gx::Point tabSize{shown.width - origin.x, shown.height - origin.y};
  HeadlessTab tab(tabSize, host.pattern().width(), host.pattern().height(), older);
  viewerapp::ui& view = tab.view();
  const auto clickOn = [&](const void* tag, const std::string& what) {
    const gx::RectF r = tab.area(tag);
    if (r.empty()) failStep("the headless tab draws no " + what);
    display.click(viewer.window(), origin.x + int(middle(r).x), origin.y + int(middle(r).y));
    tab.click(tag);
  };
  // A spot of the stage's backdrop, away from every dialog's card: its colour tells a scrim.
  const int spotX = origin.x + 3, spotY = shown.height - 40;
  const auto spotSum = [&](const Shot& s) {
    const uint8_t* p = s.at(spotX, spotY);
    return p[0] + p[1] + p[2];
  };
  const Shot plain = viewer.grab();
  const int plainSum = spotSum(plain);
  const auto waitDimmed = [&](const std::string& what, const std::string& pngName) {
    Shot dimmed;
    const bool shows = waitUntil(
        [&] {
          dimmed = viewer.grab();
          return !dimmed.empty() && spotSum(dimmed) + 12 < plainSum;
        },
        kMessageWait, 200ms);
    writePng(dimmed, viewer.png(pngName));
    if (!shows) failStep(what + " did not open over a scrim (see " + viewer.png(pngName) + ")");
    passed(what + " is open (" + viewer.png(pngName) + ")");
    return dimmed;
  };
  const auto waitUndimmed = [&](const std::string& what) {
    if (!waitUntil(
            [&] {
              const Shot s = viewer.grab();
              return !s.empty() && std::abs(spotSum(s) - plainSum) <= 12;
            },
            kMessageWait, 200ms)) {
      failStep(what);
    }
  };

  // [SECTION] "· UPDATE" → the host's information → "Update the host now": one request.
  if (tab.area(&view.hostUpdBtn).empty()) failStep("the headless header offers no update for a host on " + older);
  clickOn(&view.hostUpdBtn, "status line with its update notice");
  if (!view.pendInfo) failStep("the headless status line opened no information dialog");
  waitDimmed("the host's information dialog", "viewer_run_dialogs_info.png");
  const Box update = boxOf(origin, tab.area(&view.infoAction));
  const viewerapp::Color accent = viewerapp::palette[viewerapp::Role::Accent];
  const auto updateShown = [&](const Shot& s) { return near(s.at(update.x + 4, update.y + update.height / 2), accent, 6); };
  if (!updateShown(viewer.grab())) failStep("no accent \"Update the host now\" at " + update.text());
  clickOn(&view.infoAction, "\"Update the host now\"");
  if (!log.waitFor(fakehost::isInbound("update-now"), kMessageWait)) failStep("the host was never asked to update");
  std::this_thread::sleep_for(500ms);
  if (const size_t asks = log.count(fakehost::isInbound("update-now")); asks != 1) {
    failStep("one press asked the host to update " + std::to_string(asks) + " times");
  }
  passed("\"Update the host now\" sent the host one {\"kind\":\"update-now\"}");
  // The information closes with the press, and the log the same press opened takes its place.
  Shot afterUpdate;
  if (!waitUntil([&] { return !updateShown(afterUpdate = viewer.grab()); }, kMessageWait, 200ms)) {
    writePng(afterUpdate, viewer.png("viewer_run_dialogs_after_update.png"));
    failStep("the information dialog still shows after \"Update the host now\" (see " +
             viewer.png("viewer_run_dialogs_after_update.png") + ")");
  }
  passed("the information dialog closed with the press");

  // [SECTION] The session log the same press opened: a scrim of a third, and Copy to the clipboard.
  if (!view.showLog) failStep("the headless status line opened no log behind the information");
  const Shot logShot = waitDimmed("the session log", "viewer_run_dialogs_log.png");
  {
    const uint8_t* before = plain.at(spotX, spotY);
    const uint8_t* after = logShot.at(spotX, spotY);
    for (int i = 0; i < 3; ++i) {
      const int want = before[i] * 85 / 255;
      if (std::abs(int(after[i]) - want) > kScrimSlack) {
        failStep("the log's scrim turned " + rgbOf(before) + " into " + rgbOf(after) + ", not a third of it");
      }
    }
    passed("the log's scrim turned " + rgbOf(before) + " into " + rgbOf(after));
  }
  // The log's height follows its lines, which differ from the headless tab's: its buttons are
  // found by their colours, the only undimmed ones ("Copy" left of the accent "Close").
  const viewerapp::Color controlFill = viewerapp::palette[viewerapp::Role::ControlFill];
  const std::optional<Box> copy = findButton(logShot, controlFill, kStripBand);
  const std::optional<Box> close = findButton(logShot, accent, kStripBand);
  if (!copy || !close || copy->x + copy->width >= close->x) {
    failStep("no Copy left of Close in the log (see " + viewer.png("viewer_run_dialogs_log.png") + ")");
  }
  display.click(viewer.window(), copy->x + copy->width / 2, copy->y + copy->height / 2);
  std::string pasted;
  if (!waitUntil(
          [&] {
            pasted = display.clipboardText(1s).value_or("");
            return pasted.find(notes[1]) != std::string::npos;
          },
          kMessageWait, 200ms)) {
    failStep("the clipboard does not hold the log's lines: \"" + pasted + "\"");
  }
  const size_t first = pasted.find(notes[0]), second = pasted.find(notes[1]);
  if (first == std::string::npos || first > second || pasted.find('\n', first) > second) {
    failStep("the copied log lacks the notes as lines of their own, in order: \"" + pasted + "\"");
  }
  if (pasted.find(kHostKey) != std::string::npos) failStep("the copied log shows the key: \"" + pasted + "\"");
  passed("the clipboard holds the log's lines, the notes on lines of their own");
  display.click(viewer.window(), close->x + close->width / 2, close->y + close->height / 2);
  tab.click(&view.logCloseBtn);
  waitUndimmed("the log did not close");
  passed("the log's Close closed it");

  // [SECTION] The pencil → a nickname typed and Enter → the header's title.
  const gx::RectF block = tab.area(&view.hostUpdBtn);
  const gx::RectF pencil = tab.area(&view.nickBtn);
  if (pencil.empty()) failStep("the headless header draws no nickname pencil");
  // The title is the status block's upper line, in the text colour; the subtitle below it is in
  // the warning colour while the update is offered.
  const viewerapp::Color titleInk = viewerapp::palette[viewerapp::Role::Text];
  const auto titleBand = [&] {
    const gx::RectF key = tab.area(&view.keyBtn);
    const int right = key.empty() ? shown.width : origin.x + int(key.min.x) - 4;
    return Box{origin.x + int(block.min.x), origin.y + int(block.min.y), right - origin.x - int(block.min.x),
               int((block.max.y - block.min.y) / 2)};
  };
  const int titleBefore = inkWidth(viewer.grab(), titleInk, titleBand(), 24);
  if (titleBefore <= 0) failStep("no title in the header at " + titleBand().text());
  clickOn(&view.nickBtn, "nickname pencil");
  waitDimmed("the nickname dialog", "viewer_run_dialogs_nick.png");
  std::this_thread::sleep_for(200ms);
  for (const char c : kNickname) {
    display.type(std::string(1, c));
    std::this_thread::sleep_for(20ms);
  }
  display.chord({XK_Return});
  view.nickEd.editor.setText(std::string(kNickname));
  tab.click(&view.nickSaveBtn);
  if (tab.app().nick() != kNickname) failStep("the headless tab did not take the nickname");
  const std::string prefsFile = viewer.home().file("config/qvr-viewer-prefs.json");
  std::string stored;
  if (!waitUntil(
          [&] {
            stored = base::readFile(prefsFile).value_or("");
            return stored.find(std::string(kNickname)) != std::string::npos;
          },
          kMessageWait)) {
    failStep("Enter stored no nickname: " + stored);
  }
  waitUndimmed("Enter left the nickname dialog open");
  // The title now reads the nickname instead of the host's name.
  int titleAfter = 0;
  Shot named;
  if (!waitUntil(
          [&] {
            named = viewer.grab();
            titleAfter = named.empty() ? 0 : inkWidth(named, titleInk, titleBand(), 24);
            return titleAfter > titleBefore + kWiderTitle;
          },
          kMessageWait, 200ms)) {
    writePng(named, viewer.png("viewer_run_dialogs_named.png"));
    failStep("the header's title is " + std::to_string(titleAfter) + " px wide after the nickname, " +
             std::to_string(titleBefore) + " px before (see " + viewer.png("viewer_run_dialogs_named.png") + ")");
  }
  writePng(named, viewer.png("viewer_run_dialogs_named.png"));
  passed("Enter stored the nickname and the header's title grew from " + std::to_string(titleBefore) + " to " +
         std::to_string(titleAfter) + " px (" + viewer.png("viewer_run_dialogs_named.png") + ")");

  // [SECTION] Disconnect → Stay: the session goes on, a click on the picture reaches the host.
  clickOn(&view.disconnectBtn, "Disconnect");
  if (!view.pendDisconnect) failStep("the headless Disconnect asked nothing");
  waitDimmed("the disconnect question", "viewer_run_dialogs_disconnect.png");
  clickOn(&view.discCancelBtn, "\"Stay\"");
  waitUndimmed("\"Stay\" left the disconnect question open");
  std::this_thread::sleep_for(500ms);
  if (log.count(fakehost::isInbound("bye")) != 0) failStep("\"Stay\" ended the session");
  const size_t buttonsBefore = log.count(fakehost::isInbound("button"));
  display.click(viewer.window(), picture.x + picture.width / 2, picture.y + picture.height / 2);
  if (!waitUntil([&] { return log.count(fakehost::isInbound("button")) >= buttonsBefore + 2; }, kMessageWait)) {
    failStep("after \"Stay\" a click on the picture no longer reaches the host");
  }
  passed("\"Stay\" kept the session: no \"bye\", and a click on the picture still reached the host");
  display.parkPointer();

  // [SECTION] The host's quota report: the banner's orange over the picture's top.
  wire::Msg quota;
  quota.Kind = "quota";
  quota.Throttled = true;
  tab.app().onCtrl(quota);
  const std::vector<gx::RectF> banners = tab.fillsOf(viewerapp::kQuotaBannerColor);
  if (banners.size() != 1) failStep("the headless tab draws " + std::to_string(banners.size()) + " quota banners");
  const Box banner = boxOf(origin, banners[0]);
  // Probed near the picture's left edge, away from the banner's centred sentence.
  const int probeX = std::max(banner.x, picture.x) + 6, probeY = banner.y + banner.height / 2;
  const Shot beneath = viewer.grab();
  const uint8_t* under = beneath.at(probeX, probeY);
  const uint8_t u[3] = {under[0], under[1], under[2]};
  const int a = viewerapp::kQuotaBannerColor.a;
  const uint8_t want[3] = {uint8_t((viewerapp::kQuotaBannerColor.r * a + u[0] * (255 - a) + 127) / 255),
                           uint8_t((viewerapp::kQuotaBannerColor.g * a + u[1] * (255 - a) + 127) / 255),
                           uint8_t((viewerapp::kQuotaBannerColor.b * a + u[2] * (255 - a) + 127) / 255)};
  host.host().sendAll(quota);
  Shot throttled;
  const bool orange = waitUntil(
      [&] {
        throttled = viewer.grab();
        if (throttled.empty()) return false;
        const uint8_t* p = throttled.at(probeX, probeY);
        for (int i = 0; i < 3; ++i)
          if (std::abs(int(p[i]) - int(want[i])) > kBlendSlack) return false;
        return true;
      },
      kMessageWait, 200ms);
  writePng(throttled, viewer.png("viewer_run_dialogs_quota.png"));
  if (!orange) {
    failStep("the quota banner at " + banner.text() + " shows " + rgbOf(throttled.at(probeX, probeY)) + " over " +
             rgbOf(u) + ", not " + rgbOf(want) + " (see " + viewer.png("viewer_run_dialogs_quota.png") + ")");
  }
  passed("the quota banner " + banner.text() + " shows " + rgbOf(want) + " over " + rgbOf(u) + " (" +
         viewer.png("viewer_run_dialogs_quota.png") + ")");

  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
