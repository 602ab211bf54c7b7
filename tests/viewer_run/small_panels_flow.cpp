// The session header and the hand-over panel where room is short or plenty, seen through the
// display: at 1280 x 800 the host's long access summary and its end stand whole in the access
// chip, and so does another viewer's reason of a few lines in the hand-over panel; in the smallest
// window (680 x 420), at each text size, another viewer's request among a hundred viewers opens the
// panel with its first viewer row, its answers and "Close" inside the window, and "Keep control"
// answers it; and at the largest text size with three tabs the shown tab's × and "New tab", found
// by their colours, lie apart and take their own clicks; at the two largest text sizes a new tab's
// connect form, which scrolls in that window, is filled in and connects (small_form_step.h).
// Places come from the same tab laid out headless at the window's size and text size.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "base/format.h"
#include "fakehost/host_messages.h"
#include "fakehost/message_log.h"
#include "support/text_boxes.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/headless_tab.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "tests/viewer_run/small_form_step.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr auto kResizeSettle = 1s;  // a new size drawn
constexpr std::string_view kSummary = "Full control with files, clipboard and tunnel";
constexpr std::string_view kUntil = "until Friday 18:00";
// A dialog button is 38 dp high (at least a pixel a dp): one with a row drawn over it is cut shorter.
constexpr int kWholeButton = 28;

fakehost::Role longRole() {
  fakehost::Role role;
  role.summary = std::string(kSummary);
  role.until = std::string(kUntil);
  return role;
}

wire::Msg message(std::string kind) {
  wire::Msg m;
  m.Kind = std::move(kind);
  return m;
}

// The screen's box of a rectangle of the headless tab.
Box onScreen(const gx::Point& origin, const gx::RectF& r) {
  return Box{origin.x + int(r.min.x), origin.y + int(r.min.y), int(r.max.x - r.min.x), int(r.max.y - r.min.y)};
}

bool inside(const Shot& shot, const Box& b) {
  return b.width > 0 && b.height > 0 && b.x >= 0 && b.y >= 0 && b.x + b.width <= shot.width &&
         b.y + b.height <= shot.height;
}

// A viewer started against the host with the window placed at `size`, its preferences naming the
// text size `scale` (0: Auto), connected.
void startSized(XDisplay& display, ViewerUnderTest& viewer, PatternHost& host, const Command& command, gx::Point size,
                double scale, const std::string& pngName) {
  viewer.nameTextSize(scale);
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                std::string(kHostKey)});
  viewer.waitForPattern(host.pattern(), pngName);
  display.place(viewer.window(), {40, 40, size.x, size.y});
  viewer.waitForPlace("the window takes " + std::to_string(size.x) + " x " + std::to_string(size.y),
                      [&](const WindowPlace& p) { return p.width == size.x && p.height == size.y; });
  std::this_thread::sleep_for(kResizeSettle);
}

// Another viewer asks for control with a reason of a few lines (258 characters): at 1280 x 800 the
// hand-over panel shows it whole, its last line on the screen where the headless tab draws it.
void wholeReasonAtTheFirstSize(ViewerUnderTest& viewer, PatternHost& host, HeadlessTab& tab, gx::Point origin) {
  constexpr std::string_view kReason =
      "The printer on the second floor jams on every page and its driver dialog only opens on this machine, so I "
      "would like to take over for a few minutes, reinstall the driver, print a test page and give control "
      "straight back to you once it prints, and I am quick.";
  wire::Msg viewers = message("viewer-list");
  viewers.Viewers = {{.ID = 1, .Name = "this viewer", .Control = true, .Self = true}, {.ID = 5, .Name = "Ann"}};
  wire::Msg ask = message("control-request");
  ask.From = 5;
  ask.Name = "Ann";
  ask.Text = std::string(kReason);
  for (const wire::Msg& m : {viewers, ask}) {
    host.host().sendAll(m);
    tab.app().onCtrl(m);
  }
  tab.settle();
  gx::RectF last;
  for (const testsupport::TextBox& line : testsupport::textBoxes(tab.harness().ops())) {
    if (line.text.ends_with("and I am quick.")) last = line.box;
  }
  if (last.empty()) failStep("the headless panel does not end the reason whole");
  // The panel shown: the accent fill of "Give up, keep watching" where the headless tab draws it.
  const Box watch = onScreen(origin, tab.area(&tab.view().hoWatchBtn));
  const Box end = onScreen(origin, last);
  const std::string png = viewer.png("viewer_run_small_panels_whole_reason.png");
  Shot shot;
  const bool drawn = waitUntil(
      [&] {
        shot = viewer.grab();
        if (shot.empty() || !inside(shot, watch) ||
            !near(shot.at(watch.x + 4, watch.y + watch.height / 2), viewerapp::palette[viewerapp::Role::Accent], 8)) {
          return false;
        }
        const auto ink = findInk(shot, viewerapp::palette[viewerapp::Role::MutedText], end);
        return ink && ink->width * 5 >= end.width * 4;  // the line's text, not a stray pixel
      },
      kMessageWait, 200ms);
  writePng(shot, png);
  if (!drawn) failStep("no panel with the reason's last line at " + end.text() + " (see " + png + ")");
  passed("the reason's last line at " + end.text() + " at 1280 x 800 (" + png + ")");
}

void headerAtTheFirstSize(XDisplay& display, PatternHost& host, const Command& command) {
  ViewerUnderTest viewer(display, command.pngDir);
  startSized(display, viewer, host, command, {1280, 800}, 0, "viewer_run_small_panels_connected.png");
  const Shot shown = viewer.grab();
  HeadlessTab railTab({shown.width, shown.height}, host.pattern().width(), host.pattern().height());
  railTab.app().onCtrl(fakehost::roleMsg(longRole()));
  const gx::Point origin =
      tabOrigin([&] { return viewer.grab(); }, railTab, kStripBand, viewer.png("viewer_run_small_panels_placed.png"));
  HeadlessTab tab({shown.width - origin.x, shown.height - origin.y}, host.pattern().width(), host.pattern().height());
  tab.app().onCtrl(fakehost::roleMsg(longRole()));
  const std::string chipText = std::string(kSummary) + " · " + std::string(kUntil);
  const gx::RectF whole = tab.textArea(chipText);
  if (whole.empty()) failStep("the headless header does not draw the access chip's whole text \"" + chipText + "\"");
  // The chip's last letters ("18:00") in the text colour on the screen, where the headless tab
  // ends the text.
  const Box end = onScreen(origin, {whole.max.x - 40, whole.min.y, whole.max.x, whole.max.y});
  const std::string png = viewer.png("viewer_run_small_panels_header.png");
  Shot shot;
  const bool drawn = waitUntil(
      [&] {
        shot = viewer.grab();
        return !shot.empty() && findInk(shot, viewerapp::palette[viewerapp::Role::Text], end).has_value();
      },
      kMessageWait, 200ms);
  writePng(shot, png);
  if (!drawn) failStep("no end of the access chip's text at " + end.text() + " (see " + png + ")");
  passed("the access chip's whole text ends at " + end.text() + " at 1280 x 800 (" + png + ")");
  wholeReasonAtTheFirstSize(viewer, host, tab, origin);
  viewer.closeAndExpectExit();
}

// A hundred viewers, this one watching; fifty lines between them; Ann (`asker`) asks for control.
std::vector<wire::Msg> handoverTalk(uint64_t asker) {
  wire::Msg viewers = message("viewer-list");
  viewers.Viewers = {{.ID = 1, .Name = "this viewer", .Self = true}, {.ID = asker, .Name = "Ann"}};
  for (uint64_t id = 100; viewers.Viewers.size() < 100; ++id) {
    viewers.Viewers.push_back({.ID = id, .Name = "watcher " + std::to_string(id), .Control = id == 100});
  }
  std::vector<wire::Msg> said{viewers};
  for (int i = 1; i <= 50; ++i) {
    wire::Msg line = message("viewer-message");
    line.Name = "Ann";
    line.Text = "note " + std::to_string(i);
    said.push_back(line);
  }
  wire::Msg ask = message("control-request");
  ask.From = asker;
  ask.Name = "Ann";
  ask.Text = "the printer dialog needs a click";
  said.push_back(ask);
  return said;
}

void expectRefused(PatternHost& host, uint64_t asker, const std::string& size) {
  if (!host.host().log().waitFor(
          [&](const fakehost::LogEntry& e) {
            return e.direction == fakehost::Direction::In && e.kind() == "control-response" &&
                   e.msg->Answer == "refuse" && e.msg->From == asker;
          },
          kMessageWait)) {
    failStep("\"Keep control\" at text size " + size + " sent no answer");
  }
  passed("text size " + size + ": \"Keep control\" answered");
}

// The larger text sizes, found on the screen by the panel's colours alone: the solid red "Give up
// and leave" whole inside the window, the accent "Give up, keep watching" left of it on its row
// or the row above, and "Keep control" in the control fill at the row's left, which is clicked.
void answerFoundByColour(XDisplay& display, ViewerUnderTest& viewer, PatternHost& host, const std::string& size,
                         uint64_t asker) {
  // The pointer off the window: an answer under it would be drawn in its hover colour.
  display.parkPointer();
  for (const wire::Msg& m : handoverTalk(asker)) host.host().sendAll(m);
  const std::string png = viewer.png("viewer_run_small_panels_" + size + "_handover.png");
  const viewerapp::Color red = viewerapp::palette[viewerapp::Role::Error];
  const viewerapp::Color fill = viewerapp::palette[viewerapp::Role::ControlFill];
  Shot shot;
  std::optional<Box> leave;
  const bool opened = waitUntil(
      [&] {
        shot = viewer.grab();
        leave = shot.empty() ? std::nullopt : findButton(shot, red);
        return leave && leave->height >= kWholeButton;
      },
      kMessageWait, 200ms);
  writePng(shot, png);
  if (!opened || !inside(shot, *leave)) failStep("no whole \"Give up and leave\" inside the window (see " + png + ")");
  // "Keep control": the control fill at the left of the answer row, on the red button's row or
  // the nearest one above it where the row breaks (the red box found may be only the part above
  // its label, so the rows are searched upwards from its middle).
  std::optional<Box> keep;
  const int highest = std::max(1, leave->y - 3 * leave->height - 40);
  for (int y = leave->y + leave->height / 2; y >= highest && !keep; --y) {
    for (int x = 0; x < leave->x && !keep; ++x) {
      if (near(shot.at(x, y), fill, 6) && near(shot.at(x + 12, y), fill, 6)) keep = Box{x, y, 12, 1};
    }
  }
  if (keep) {  // its middle, to be clicked: half-way up the fill from the row found
    int top = keep->y;
    while (top > 0 && near(shot.at(keep->x + 12, top - 1), fill, 6)) --top;
    keep->y = (top + keep->y) / 2;
  }
  if (!keep) failStep("no \"Keep control\" on the answer row (see " + png + ")");
  passed("text size " + size + ": \"Give up and leave\" whole at " + leave->text() + ", \"Keep control\" from " +
         keep->text() + " (" + png + ")");
  display.click(viewer.window(), keep->x + 12, keep->y);
  expectRefused(host, asker, size);
  viewer.closeAndExpectExit();
}

// `asker`: the ID of the viewer asking, one of its own for each round, so that each answer is told
// apart in the host's log.
void handoverInTheSmallestWindow(XDisplay& display, PatternHost& host, const Command& command, double scale,
                                 uint64_t asker) {
  const std::string size = scale > 0 ? base::format("%v", scale) : std::string("auto");
  ViewerUnderTest viewer(display, command.pngDir);
  startSized(display, viewer, host, command, {680, 420}, scale, "viewer_run_small_panels_" + size + "_connected.png");
  if (scale >= 1.45) {
    answerFoundByColour(display, viewer, host, size, asker);
    return;
  }
  const Shot shown = viewer.grab();
  HeadlessTab railTab({shown.width, shown.height}, host.pattern().width(), host.pattern().height());
  railTab.setUIScale(scale);
  railTab.app().onCtrl(fakehost::roleMsg(longRole()));  // the header's chips as the window's
  const gx::Point origin = tabOrigin([&] { return viewer.grab(); }, railTab, kStripBand,
                                     viewer.png("viewer_run_small_panels_" + size + "_placed.png"));
  HeadlessTab tab({shown.width - origin.x, shown.height - origin.y}, host.pattern().width(), host.pattern().height());
  tab.setUIScale(scale);
  tab.app().onCtrl(fakehost::roleMsg(longRole()));
  viewerapp::ui& view = tab.view();

  for (const wire::Msg& m : handoverTalk(asker)) {
    host.host().sendAll(m);
    tab.app().onCtrl(m);
  }

  struct part {
    const void* tag;
    std::string name;
  };
  const part parts[] = {{&view.hoRefuseBtn, "\"Keep control\""},
                        {&view.hoWatchBtn, "\"Give up, keep watching\""},
                        {&view.hoLeaveBtn, "\"Give up and leave\""},
                        {&view.hoAskBtn, "\"Ask for control\""},
                        {&view.handoverCloseBtn, "\"Close\""}};
  const std::string png = viewer.png("viewer_run_small_panels_" + size + "_handover.png");
  // The panel shown: the accent fill of "Give up, keep watching" where the headless tab draws it.
  const gx::RectF watch = tab.area(&view.hoWatchBtn);
  if (watch.empty()) failStep("the headless tab draws no hand-over panel at text size " + size);
  const Box watchBox = onScreen(origin, watch);
  Shot shot;
  const bool opened = waitUntil(
      [&] {
        shot = viewer.grab();
        return !shot.empty() && inside(shot, watchBox) &&
               near(shot.at(watchBox.x + 4, watchBox.y + watchBox.height / 2),
                    viewerapp::palette[viewerapp::Role::Accent], 8);
      },
      kMessageWait, 200ms);
  writePng(shot, png);
  if (!opened) failStep("the window shows no \"Give up, keep watching\" at " + watchBox.text() + " (see " + png + ")");
  for (const part& p : parts) {
    const Box b = onScreen(origin, tab.area(p.tag));
    if (!inside(shot, b)) failStep(p.name + " at " + b.text() + " is not inside the window (see " + png + ")");
  }
  const Box row = onScreen(origin, tab.textArea("this viewer  (you)"));
  if (!inside(shot, row) || !findInk(shot, viewerapp::palette[viewerapp::Role::Text], row)) {
    failStep("the window shows no first viewer row at " + row.text() + " (see " + png + ")");
  }
  passed("text size " + size + ": the first viewer row at " + row.text() + ", the answers and \"Close\" inside the window (" +
         png + ")");
  const Box keep = onScreen(origin, tab.area(&view.hoRefuseBtn));
  display.click(viewer.window(), keep.x + keep.width / 2, keep.y + keep.height / 2);
  expectRefused(host, asker, size);
  viewer.closeAndExpectExit();
}

// The rightmost run of at least `least` pixels of the colour on row y, {left, right}; none when
// the row has none.
std::optional<std::pair<int, int>> rightmostRun(const Shot& shot, viewerapp::Color color, int y, int least) {
  std::optional<std::pair<int, int>> found;
  int start = -1;
  for (int x = 0; x <= shot.width; ++x) {
    const bool in = x < shot.width && near(shot.at(x, y), color, 6);
    if (in && start < 0) start = x;
    if (!in && start >= 0) {
      if (x - start >= least) found = std::pair{start, x - 1};
      start = -1;
    }
  }
  return found;
}

// The top bar at the largest text size, found on the screen by its colours alone: "New tab" is the
// pill at the bar's right end, the first thing there that is not the bar's own background (its
// fill lets the bar's shade through, so its colour is read where it lies), the shown tab's chip the
// last accent fill before it, with its × in white at the chip's end.
struct largestBar {
  static constexpr double kScale = 1.6;
  static int px(float dp) { return int(std::lround(dp * kScale)); }
  // Rows through the cells' middle (22 dp down: 6 dp of padding, half a 32 dp cell) and through the
  // pill's top padding, clear of its label and of its rounded corners' narrowest rows.
  static int middleRow() { return px(22); }
  static int paddingRow() { return px(6 + 4); }

  // "New tab": the pill's straight part on its padding row.
  static std::optional<Box> newTab(const Shot& shot) {
    const int y = paddingRow();
    const uint8_t* bar = shot.at(shot.width - 3, y);  // inside the bar's right padding
    const viewerapp::Color background{bar[0], bar[1], bar[2]};
    int right = shot.width - 1;
    while (right >= 0 && near(shot.at(right, y), background, 5)) --right;
    if (right < 0) return std::nullopt;
    const uint8_t* inPill = shot.at(right, y);
    const viewerapp::Color fill{inPill[0], inPill[1], inPill[2]};
    int left = right;
    while (left > 0 && near(shot.at(left - 1, y), fill, 3)) --left;
    if (right - left + 1 < px(40)) return std::nullopt;
    return Box{left, px(6), right - left + 1, px(32)};
  }
  // The × of the chip whose accent fill ends last left of `before`: the white ink between the
  // chip's 6 dp of right padding and the detach icon, 19 dp from its end.
  static std::optional<Box> shownClose(const Shot& shot, int before) {
    const Shot left = leftColumns(shot, before);
    const auto end = rightmostRun(left, viewerapp::palette[viewerapp::Role::Accent], middleRow(), px(4));
    if (!end) return std::nullopt;
    const int chipEnd = end->second + 1;
    const auto ink = findInk(shot, viewerapp::Color::hex(0xffffff), Box{chipEnd - px(18), px(6), px(12), px(32)});
    // A 13 sp "×" on the chip's fill, not a piece of a title or of the brand mark's icon.
    if (!ink || ink->width > px(7) || ink->height > px(8)) return std::nullopt;
    const int y = ink->y + ink->height / 2;
    const viewerapp::Color accent = viewerapp::palette[viewerapp::Role::Accent];
    if (!near(shot.at(ink->x - 2, y), accent, 6) || !near(shot.at(ink->x + ink->width + 1, y), accent, 6)) {
      return std::nullopt;
    }
    return ink;
  }
};

// The smallest window at the largest text size: "New tab" clicked on the screen twice, so that
// three tabs are open; with three, the shown tab's × and "New tab" lie apart inside the window,
// "New tab" opens a fourth and the shown tab's × closes the three blank tabs one by one (the title
// names the machine again only after the third, so every click reached its own control); the
// connected tab's own × then ends its session and the home page shows.
void tabsInTheSmallestWindow(XDisplay& display, PatternHost& host, const Command& command) {
  ViewerUnderTest viewer(display, command.pngDir);
  startSized(display, viewer, host, command, {680, 420}, largestBar::kScale, "viewer_run_small_panels_tabs_connected.png");
  const std::string named = "ZVN Viewer — " + std::string(kHostName), home = "ZVN Viewer — connect to a computer";
  viewer.expectTitle(named);
  std::string blank;  // a new tab's title (it names the last target typed, as its form does)
  display.parkPointer();
  int step = 0;
  // The bar as the screen shows it now, written to a picture named after the step.
  const auto look = [&](const std::string& what, Box& newTab, Box* close) {
    const std::string png = viewer.png(base::format("viewer_run_small_panels_tabs_%d_%s.png", ++step, what));
    std::this_thread::sleep_for(kResizeSettle);  // the last click's frame on the screen
    Shot shot = viewer.grab();
    writePng(shot, png);
    const auto pill = largestBar::newTab(shot);
    if (!pill || !inside(shot, *pill)) failStep(what + ": no \"New tab\" inside the window (see " + png + ")");
    newTab = *pill;
    if (close == nullptr) return;
    const auto cross = largestBar::shownClose(shot, pill->x);
    if (!cross || !inside(shot, *cross)) failStep(what + ": no × of the shown tab inside the window (see " + png + ")");
    if (cross->x + cross->width > pill->x) {
      failStep(what + ": the × at " + cross->text() + " reaches \"New tab\" at " + pill->text() + " (see " + png + ")");
    }
    *close = *cross;
    passed(what + ": the shown tab's × at " + cross->text() + ", \"New tab\" at " + pill->text() + " (" + png + ")");
  };
  const auto clickMiddle = [&](const Box& b) { display.click(viewer.window(), b.x + b.width / 2, b.y + b.height / 2); };
  const auto titleAfterSettling = [&] {
    std::this_thread::sleep_for(kResizeSettle);
    return display.title(viewer.window());
  };

  Box newTab, close;
  for (const char* what : {"one-tab", "two-tabs"}) {
    look(what, newTab, nullptr);
    clickMiddle(newTab);
    if (blank.empty()) {
      waitUntil(
          [&] {
            blank = display.title(viewer.window());
            return blank != named;
          },
          kMessageWait);
      if (blank == named || blank == home) failStep("\"New tab\" showed no new tab: the title is \"" + blank + "\"");
      passed("\"New tab\" shows a new tab, \"" + blank + "\"");
    }
    viewer.expectTitle(blank);
  }
  look("three-tabs", newTab, &close);
  clickMiddle(newTab);  // a fourth
  for (const char* what : {"four-tabs", "three-tabs-again", "two-tabs-again"}) {
    look(what, newTab, &close);
    clickMiddle(close);
    const std::string title = titleAfterSettling();
    const bool last = std::string_view(what) == "two-tabs-again";
    if (title != (last ? named : blank)) {
      failStep(std::string("after the × of ") + what + " the title is \"" + title + "\": a click missed its control");
    }
  }
  passed("three clicks on \"New tab\" opened three tabs and three on the shown tab's × closed them");
  const size_t byes = host.host().log().count(fakehost::isInbound("bye"));
  look("the-connected-tab", newTab, &close);
  clickMiddle(close);
  viewer.expectTitle(home);
  if (!waitUntil([&] { return host.host().log().count(fakehost::isInbound("bye")) > byes; }, kMessageWait)) {
    failStep("the connected tab's × did not end its session");
  }
  passed("the connected tab's × ended its session");
  viewer.closeAndExpectExit();
}

}  // namespace

void runSmallPanels(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  fakehost::Options options = patternHostOptions();
  options.script.consent.afterAccept.push_back(fakehost::roleMsg(longRole()));
  PatternHost host(options);
  display.parkPointer();
  headerAtTheFirstSize(display, host, command);
  uint64_t asker = 7;
  for (const double scale : {0.0, 1.15, 1.3, 1.45, 1.6}) handoverInTheSmallestWindow(display, host, command, scale, asker++);
  tabsInTheSmallestWindow(display, host, command);
  for (const double scale : {1.45, 1.6}) connectFromANewTabInTheSmallestWindow(display, host, command, scale);
  host.host().stop();
}

}  // namespace viewerrun
