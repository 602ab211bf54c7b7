// The smallest window a person can make (680×420) at every text size: the session header and the
// window's top bar keep every control inside the window and apart, whatever a host calls itself,
// and leave the picture and the Files panes their room; the home keeps its Connect entry and
// breaks no word. And at an ordinary size nothing of that
// shows: the header is one row of whole texts.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "base/format.h"
#include "desk_fixture.h"
#include "support/temp_dir.h"
#include "support/text_boxes.h"
#include "viewerapp/files/files.h"
#include "../files/test_saver.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/session_texts.h"
#include "viewerapp/side/handover.h"
#include "viewerapp/side/side.h"
#include "viewerapp/window/strip_pieces.h"
#include "viewerapp/window/dock_modes.h"
#include "viewerapp/window/tab_body.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/pane_geometry.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/shelf_state.h"

namespace viewerapp::desk_testing {
namespace {

using testing_support::KeyedPipe;

// The text sizes of the home's footer: Auto (the smallest in this window), then each step.
constexpr double kTextSizes[] = {0, 1.0, 1.15, 1.3, 1.45, 1.6};
constexpr gx::Point kSmallest{680, 420};
constexpr std::string_view kEllipsis = "\u2026";

// Another viewer's request for control that runs to a few lines at an ordinary window's size: the
// asker's name (under the 256 bytes a name keeps) and its reason of 258 characters.
constexpr std::string_view kLongAsker =
    "Annabel Whitmore-Lindqvist of the accounts team at the north office, second floor, at the corner desk by the "
    "window next to the big printer, on behalf of the whole payroll group";
constexpr std::string_view kReasonOfAFewLines =
    "The printer on the second floor jams on every page and its driver dialog only opens on this machine, so I "
    "would like to take over for a few minutes, reinstall the driver, print a test page and give control straight "
    "back to you once it prints, and I am quick.";
static_assert(kReasonOfAFewLines.size() == 258);

// A host text longer than the session keeps: it is cut to its most (hostLabel) on arrival.
std::string longest(std::string_view piece) {
  std::string text;
  while (text.size() < 3 * kMaxHostLabelBytes) text += piece;
  return text;
}

std::string describe(const gx::RectF& r) {
  std::ostringstream out;
  out << "(" << r.min.x << "," << r.min.y << ")-(" << r.max.x << "," << r.max.y << ")";
  return out.str();
}

bool within(const gx::RectF& outer, const gx::RectF& inner) {
  return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.max.x <= outer.max.x &&
         inner.max.y <= outer.max.y;
}

bool overlap(const gx::RectF& a, const gx::RectF& b) {
  return std::min(a.max.x, b.max.x) > std::max(a.min.x, b.min.x) &&
         std::min(a.max.y, b.max.y) > std::max(a.min.y, b.min.y);
}

struct control {
  std::string name;
  gx::Tag tag;
};

class SmallWindowTest : public DeskTest {
 protected:
  SmallWindowTest() { env_.tabBody = tabView; }  // the session's real view under the bar

  // Draws the window again at this text size, as the home's footer sets it.
  void atTextSize(deskWindow& desk, double size) {
    store_->setUIScale(size);
    desk.invalidate();
    desktop_.settle();
  }

  // A tab whose host sent the longest texts the session keeps: its name one word of the widest
  // letter, its platform and version, and the role's summary and end (the access chip's words).
  std::unique_ptr<tab> tabOfAWordyHost(KeyedPipe& pipe) {
    auto t = makeTab("10.0.0.5", 9150);
    installPipe(*t->app, pipe);
    t->app->onCtrl(consent("accepted"));
    hostSaysTooMuch(*t->app);
    return t;
  }

  // The host's name one word of the widest letter, its platform and version, and the role's
  // summary and end (the access chip's words), each longer than the session keeps.
  void hostSaysTooMuch(App& app) {
    wire::Msg info = msg("hostinfo");
    info.Name = longest("W");
    info.Platform = longest("platform ");
    info.Version = longest("9.");
    app.onCtrl(info);
    wire::Msg role = msg("role");
    role.Control = true;
    role.Summary = longest("summary ");
    role.Until = longest("until ");
    app.onCtrl(role);
  }

  // tabOfAWordyHost with the program's own files object (kept in `files` where asked) over a local
  // folder of `rows` files, the remote folder answered with as many.
  std::unique_ptr<tab> filesTabOfAWordyHost(KeyedPipe& pipe, int rows, Files** files = nullptr) {
    for (int i = 0; i < rows; ++i) std::ofstream(here_.file(base::format("local-%02d.txt", i))) << "x";
    testing_support::HostInbox inbox(pipe);
    AppServices with = services();
    madeSession made;
    with.makeFiles = keepingFiles(
        [](App& a) { return std::make_unique<Files>(a, filesOptions{.saver = &testing_support::testXferSaver()}); },
        made.files);
    made.app = makeApp("10.0.0.5", 9150, std::move(with));
    EXPECT_TRUE(made.files);
    if (files != nullptr) *files = made.files;
    auto t = newTabFor(std::move(made), {.prefs = store_.get()});
    t->app->setState(kStateConnecting, "");
    EXPECT_TRUE(t->app->startSession(pipe.link));
    t->app->onCtrl(consent("accepted"));
    hostSaysTooMuch(*t->app);
    t->app->files().localBrowse(here_.path(), "");
    wire::Msg listing{.Kind = "fs-listing"};
    EXPECT_TRUE(testing_support::eventually([&] {
      for (const wire::Msg& m : inbox.sent())
        if (m.Kind == "fs-list") listing.ID = m.ID;
      return listing.ID != 0;
    }));
    listing.Path = "/srv";
    for (int i = 0; i < rows; ++i) listing.Entries.push_back({.Name = base::format("remote-%02d.txt", i), .Size = 1});
    t->app->onCtrl(listing);
    return t;
  }

  // Every control of the top bar and the session header, each drawn inside the window, none over
  // another (a chip's own buttons lie inside the chip's pointer area, which is not listed).
  void expectControlsInsideAndApart(deskWindow& desk, const std::vector<control>& controls) {
    const gx::RectF window = gx::RectF::ofSize(float(windowOf(desk).harness().options().size.x),
                                               float(windowOf(desk).harness().options().size.y));
    std::vector<std::pair<std::string, gx::RectF>> drawnAt;
    for (const control& c : controls) {
      const auto area = areaOf(desk, c.tag);
      if (!area) {
        ADD_FAILURE() << c.name << " is not drawn";
        continue;
      }
      EXPECT_TRUE(within(window, *area)) << c.name << " at " << describe(*area) << " is outside the window";
      drawnAt.emplace_back(c.name, *area);
    }
    for (size_t i = 0; i < drawnAt.size(); ++i) {
      for (size_t j = i + 1; j < drawnAt.size(); ++j) {
        EXPECT_FALSE(overlap(drawnAt[i].second, drawnAt[j].second))
            << drawnAt[i].first << " at " << describe(drawnAt[i].second) << " and " << drawnAt[j].first << " at "
            << describe(drawnAt[j].second) << " overlap";
      }
    }
  }
  // Each Files pane shows at least `rows` whole rows inside the window (all of each row, its second
  // line too, within the list's visible height, and the name's line, or its start where a narrow
  // pane cuts it with "…", not cut by the list's clip), the bridge's buttons lie apart from both
  // panes, and no text of the window is drawn over another.
  void expectWholeRowsAndNoTextOverText(deskWindow& desk, size_t rows) {
    const gx::RectF window = gx::RectF::ofSize(float(kSmallest.x), float(kSmallest.y));
    const auto boxes = testsupport::textBoxes(windowOf(desk).harness().ops());
    auto wholeRows = [&](std::string_view prefix) {
      auto names = [&](std::string_view text) {
        return text.starts_with(prefix) || (!text.empty() && prefix.starts_with(text));
      };
      float lineHeight = 0;
      for (const auto& box : boxes)
        if (names(box.text)) lineHeight = std::max(lineHeight, box.box.h());
      size_t count = 0;
      for (const auto& box : boxes)
        if (names(box.text) && within(window, box.box) && box.box.h() >= lineHeight - 0.5f) ++count;
      return count;
    };
    EXPECT_GE(wholeRows("local-"), rows) << testsupport::joinedText(drawn(desk));
    EXPECT_GE(wholeRows("remote-"), rows) << testsupport::joinedText(drawn(desk));
    ui& u = *desk.tabs[0]->ui;
    std::vector<gx::RectF> panes;
    for (paneState* f : {u.local.get(), u.remote.get()}) {
      const char* pane = f == u.local.get() ? "the local pane" : "the remote pane";
      const auto area = areaOf(desk, f->dnd.menuTag.tag());
      ASSERT_TRUE(area) << pane << " is not drawn";
      EXPECT_TRUE(within(window, *area)) << pane << " at " << describe(*area);
      panes.push_back(*area);
      // Rows of one form are alike: the list's length over its rows is one row's height (a row's
      // pointer area is cut to the list's clip, and says nothing of what the clip hides).
      const gx::ListPosition& at = f->list.list.position;
      ASSERT_FALSE(f->vis.out.empty()) << pane << " lists no rows";
      const float rowHeight = float(at.length) / float(f->vis.out.size());
      ASSERT_GT(rowHeight, 0) << pane << " draws no row";
      EXPECT_GE(size_t(float(at.viewport - at.offset) / rowHeight), rows)
          << pane << " has " << at.viewport << " px for rows " << rowHeight << " px high";
    }
    for (const gx::Tag button : {gx::Tag(&u.uploadBtn), gx::Tag(&u.downloadBtn)}) {
      const auto area = areaOf(desk, button);
      ASSERT_TRUE(area) << "the bridge's buttons are not drawn";
      EXPECT_TRUE(within(window, *area)) << "a bridge button at " << describe(*area);
      for (const gx::RectF& pane : panes) {
        EXPECT_FALSE(overlap(*area, pane)) << "a bridge button at " << describe(*area) << " over a pane at "
                                           << describe(pane);
      }
    }
    if (const auto clash = testsupport::firstOverlap(boxes)) {
      ADD_FAILURE() << "\"" << clash->first.text.substr(0, 40) << "\" and \"" << clash->second.text.substr(0, 40)
                    << "\" are drawn over each other";
    }
  }
  // Another viewer's request for control, as the host tells this one.
  struct askedScene {
    bool selfControls;  // this viewer has control
    std::string self, asker, why;  // this viewer's name, the asker's and its reason
    bool asked = false;  // this viewer's own request for control waits too
  };
  // The main window at `size` (in pixels) showing one tab whose session lists this viewer and the
  // others up to as many as it keeps, fifty lines between them, and the request, which opens the
  // hand-over panel.
  std::shared_ptr<deskWindow> openAskedForControl(KeyedPipe& pipe, const askedScene& scene, gx::Point size) {
    AppServices with = services();
    with.makeSide = [](App& a) { return std::make_unique<Side>(a); };
    madeSession made;
    made.app = makeApp("10.0.0.5", 9150, std::move(with));
    auto first = newTabFor(std::move(made), {.prefs = store_.get()});
    tab& t = *first;
    installPipe(*t.app, pipe);
    t.app->onCtrl(consent("accepted"));
    wire::Msg list = msg("viewer-list");
    list.Viewers.push_back({.ID = 1, .Name = scene.self, .Control = scene.selfControls, .Self = true});
    for (uint64_t i = 2; i <= kMaxViewers; ++i) {
      list.Viewers.push_back({.ID = i, .Name = "Viewer " + std::to_string(i), .Control = !scene.selfControls && i == 3});
    }
    t.app->onCtrl(list);
    if (scene.asked) t.app->RequestControl("");
    for (int i = 1; i <= 50; ++i) {
      wire::Msg line = msg("viewer-message");
      line.Name = "Viewer 3";
      line.Text = "line " + std::to_string(i);
      t.app->onCtrl(line);
    }
    wire::Msg ask = msg("control-request");
    ask.From = 2;
    ask.Name = scene.asker;
    ask.Text = scene.why;
    t.app->onCtrl(ask);
    auto desk = openMain(std::move(first));
    if (!desk) return nullptr;
    desk->setActive(0);
    windowOf(*desk).resizePx(size);
    desktop_.settle();
    return desk;
  }
  testsupport::TempDir here_;  // the local pane's folder
};

TEST_F(SmallWindowTest, TheHeaderAndTheTopBarKeepEveryControlInsideTheWindowAndApart) {
  KeyedPipe pipe;
  auto first = tabOfAWordyHost(pipe);
  tab& t = *first;
  auto desk = openMain(std::move(first));
  ASSERT_TRUE(desk);
  desk->setActive(0);
  windowOf(*desk).resizePx(kSmallest);
  desktop_.settle();
  ui& u = *t.ui;
  const std::vector<control> controls = {
      {"the close control", &desk->closeWinBtn}, {"the minimise control", &desk->minBtn},
      {"the maximise control", &desk->maxBtn},   {"the home chip", &desk->homeBtn},
      {"the tab's detach icon", &t.detachBtn},   {"the tab's ×", &t.closeBtn},
      {"\"New tab\"", &desk->newBtn},            {"the status block", &u.hostUpdBtn},
      {"the nickname button", &u.nickBtn},       {"the host key chip", &u.keyBtn},
      {"the control pill", &u.controlPillBtn},   {"the access chip", &u.accessChipBtn},
      {"the dock toggle", &u.zvnDockBtn},        {"Disconnect", &u.disconnectBtn},
      {"the Screen tab", &u.screenTabBtn},       {"the Files tab", &u.fileTabBtn},
  };
  for (const double size : kTextSizes) {
    SCOPED_TRACE("text size " + std::to_string(size));
    atTextSize(*desk, size);
    expectControlsInsideAndApart(*desk, controls);

    // The name stands once in the tab and once in the header, each one line and the "…" after it.
    const auto lines = testsupport::textBoxes(windowOf(*desk).harness().ops());
    int named = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].text.find_first_not_of('W') != std::string::npos) continue;
      ++named;
      ASSERT_LT(i + 1, lines.size());
      EXPECT_EQ(lines[i + 1].text, kEllipsis) << "after " << lines[i].text;
      EXPECT_EQ(lines[i + 1].box.min.y, lines[i].box.min.y) << "on the name's line";
    }
    EXPECT_EQ(named, 2);
    if (const auto clash = testsupport::firstOverlap(lines)) {
      ADD_FAILURE() << "\"" << clash->first.text.substr(0, 40) << "\" and \"" << clash->second.text.substr(0, 40)
                    << "\" are drawn over each other";
    }

    // The access chip gives up its width before the chips break to another line: one line at the
    // Auto size (here the smallest), the title's and one more at the larger ones.
    std::vector<float> rows;
    for (gx::Tag tag : {gx::Tag(&u.hostUpdBtn), gx::Tag(&u.keyBtn), gx::Tag(&u.controlPillBtn),
                        gx::Tag(&u.accessChipBtn), gx::Tag(&u.zvnDockBtn), gx::Tag(&u.disconnectBtn)}) {
      const auto area = areaOf(*desk, tag);
      if (!area) continue;
      const float middle = (area->min.y + area->max.y) / 2;
      if (std::none_of(rows.begin(), rows.end(), [&](float y) { return std::abs(y - middle) < 2; }))
        rows.push_back(middle);
    }
    EXPECT_EQ(rows.size(), size <= 1.0 ? 1u : 2u) << "lines of the header";
  }
}

// With more tabs than titles fit beside, the shown tab's × and "New tab" stay on screen.
TEST_F(SmallWindowTest, WithSeveralTabsTheShownTabsCloseAndNewTabStayOnScreen) {
  KeyedPipe pipe;
  auto first = tabOfAWordyHost(pipe);
  tab& t = *first;
  auto desk = openMain(std::move(first));
  ASSERT_TRUE(desk);
  desk->addTab();
  desk->addTab();
  desk->setActive(0);
  windowOf(*desk).resizePx(kSmallest);
  desktop_.settle();
  for (const double size : kTextSizes) {
    SCOPED_TRACE("text size " + std::to_string(size));
    atTextSize(*desk, size);
    expectControlsInsideAndApart(*desk, {{"the close control", &desk->closeWinBtn},
                                         {"the home chip", &desk->homeBtn},
                                         {"the tab's detach icon", &t.detachBtn},
                                         {"the tab's ×", &t.closeBtn},
                                         {"\"New tab\"", &desk->newBtn}});
  }
}

// With one to ten tabs, each named at length, at each text size in the smallest window, whichever
// tab is shown: its × is drawn whole, and "New tab" too, inside the window and apart from each
// other and from the bar's other controls, and a click on each reaches it: the × closes that tab,
// "New tab" opens one.
TEST_F(SmallWindowTest, WithOneToTenTabsTheShownTabsCloseAndNewTabAreApartAndEachTakesItsClick) {
  int named = 0;
  const auto nameAtLength = [&](tab& t) {
    wire::Msg info = msg("hostinfo");
    info.Name = base::format("reception-desk-workstation-%d.north-office.example.org", ++named);
    t.app->onCtrl(info);
  };
  for (const double size : kUIScaleTable) {
    SCOPED_TRACE("text size " + std::to_string(size));
    auto desk = openMain(makeTab("10.0.0.5"));
    ASSERT_TRUE(desk);
    nameAtLength(*desk->tabs[0]);
    windowOf(*desk).resizePx(kSmallest);
    atTextSize(*desk, size);
    std::optional<float> wholeClose;  // the ×'s width with one tab, where nothing cuts it
    for (int count = 1; count <= 10; ++count) {
      if (count > 1) {
        desk->addTab();
        nameAtLength(*desk->tabs.back());
      }
      for (int shown = 0; shown < count; ++shown) {
        SCOPED_TRACE(base::format("tab %d of %d shown", shown + 1, count));
        desk->setActive(shown);
        desk->invalidate();
        desktop_.settle();
        tab& t = *desk->tabs[size_t(shown)];
        expectControlsInsideAndApart(*desk, {{"the close control", &desk->closeWinBtn},
                                             {"the minimise control", &desk->minBtn},
                                             {"the maximise control", &desk->maxBtn},
                                             {"the home chip", &desk->homeBtn},
                                             {"the tab's detach icon", &t.detachBtn},
                                             {"the tab's ×", &t.closeBtn},
                                             {"\"New tab\"", &desk->newBtn}});
        const auto close = areaOf(*desk, &t.closeBtn);
        ASSERT_TRUE(close) << "the shown tab has no ×";
        if (!wholeClose) wholeClose = close->w();
        EXPECT_EQ(close->w(), *wholeClose) << "the × is cut at " << describe(*close);

        const std::string title = t.title();
        clickOn(*desk, &t.closeBtn);
        ASSERT_EQ(int(desk->tabs.size()), count - 1) << "the × closed no tab";
        for (const auto& left : desk->tabs) EXPECT_NE(left->title(), title) << "the × closed another tab";
        clickOn(*desk, &desk->newBtn);
        ASSERT_EQ(int(desk->tabs.size()), count) << "\"New tab\" opened no tab";
        nameAtLength(*desk->tabs.back());
      }
    }
  }
}

// At an ordinary size with a host of ordinary words the header is the one row it always was: the
// title, every chip and Disconnect on one line, every text whole; the access chip too when the
// role's summary and its end run long, since the header has the room for them.
TEST_F(SmallWindowTest, AtAnOrdinarySizeTheHeaderIsOneRowOfWholeTexts) {
  struct Case {
    std::string summary, until, chip;
  };
  const Case cases[] = {
      {"Full control", "until 18:00", "Full control · until 18:00"},
      {"Full control with files, clipboard and tunnel", "until Friday 18:00",
       "Full control with files, clipboard and tunnel · until Friday 18:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    KeyedPipe pipe;
    auto first = makeTab("10.0.0.5", 9150);
    tab& t = *first;
    installPipe(*t.app, pipe);
    t.app->onCtrl(consent("accepted"));
    wire::Msg info = msg("hostinfo");
    info.Name = "accounting-desk-third-floor";
    info.Platform = "windows";
    info.Version = "3.0.34";
    t.app->onCtrl(info);
    wire::Msg role = msg("role");
    role.Control = true;
    role.Summary = c.summary;
    role.Until = c.until;
    t.app->onCtrl(role);
    auto desk = openMain(std::move(first));
    ASSERT_TRUE(desk);
    desk->setActive(0);
    windowOf(*desk).resizePx({1280, 800});
    desktop_.settle();
    atTextSize(*desk, 0);
    ui& u = *t.ui;
    const auto block = areaOf(*desk, &u.hostUpdBtn);
    ASSERT_TRUE(block);
    const float row = (block->min.y + block->max.y) / 2;
    for (gx::Tag tag : {gx::Tag(&u.nickBtn), gx::Tag(&u.keyBtn), gx::Tag(&u.controlPillBtn),
                        gx::Tag(&u.accessChipBtn), gx::Tag(&u.zvnDockBtn), gx::Tag(&u.disconnectBtn)}) {
      const auto area = areaOf(*desk, tag);
      ASSERT_TRUE(area);
      EXPECT_NEAR((area->min.y + area->max.y) / 2, row, 1) << describe(*area) << " is not on the title's row";
      EXPECT_GT(area->min.x, block->max.x) << "the chips follow the title";
    }
    EXPECT_TRUE(shows(*desk, "accounting-desk-third-floor"));
    // The chip's whole text, and no "…" after any of it.
    EXPECT_TRUE(shows(*desk, c.chip)) << testsupport::joinedText(drawn(*desk));
    const auto chip = areaOf(*desk, &u.accessChipBtn);
    ASSERT_TRUE(chip);
    for (const auto& line : testsupport::textBoxes(windowOf(*desk).harness().ops())) {
      EXPECT_FALSE(line.text == kEllipsis && within(*chip, line.box)) << "the access chip is cut";
    }
    bool subtitle = false;
    for (const auto& d : drawn(*desk)) {
      if (d.kind == OpKind::Text && d.text.starts_with("windows · v3.0.34")) subtitle = d.text.ends_with(" · UPDATE");
    }
    EXPECT_TRUE(subtitle) << "the subtitle is whole";
  }
}

// The words of a line: its pieces between blanks.
std::vector<std::string> wordsOf(std::string_view line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) words.emplace_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

TEST_F(SmallWindowTest, TheHomeKeepsItsConnectEntryAndBreaksNoWord) {
  env_.newHome = [this](std::function<void()> redraw, zvnConnectFn connect) {
    zvnHomeOptions options = homeOptions();
    options.hostAvailable = [] { return true; };  // all three entries, and the host's line in the footer
    return newZVNHome(std::move(redraw), std::move(connect), std::move(options));
  };
  auto desk = openMain();
  ASSERT_TRUE(desk);
  ASSERT_TRUE(desk->homeActive);
  zvnHome& home = *desk->home;
  const int pages[] = {kSectionConnect, kSectionShare, kSectionSettings};
  auto show = [&](int page) {
    home.section = page;
    desk->invalidate();
    desktop_.settle();
  };
  // The words of the home's pages as a window wide enough for every text draws them.
  windowOf(*desk).resizePx({4000, 2400});
  atTextSize(*desk, 1.0);
  std::set<std::string> vocabulary;
  for (const int page : pages) {
    show(page);
    for (const auto& line : testsupport::textBoxes(windowOf(*desk).harness().ops())) {
      for (std::string& word : wordsOf(line.text)) vocabulary.insert(std::move(word));
    }
  }
  ASSERT_TRUE(vocabulary.contains("boundaries."));

  windowOf(*desk).resizePx(kSmallest);
  const gx::RectF window = gx::RectF::ofSize(float(kSmallest.x), float(kSmallest.y));
  for (const double size : kTextSizes) {
    for (const int page : pages) {
      SCOPED_TRACE("text size " + std::to_string(size) + ", page " + std::to_string(page));
      atTextSize(*desk, size);
      show(page);
      const auto connect = areaOf(*desk, &home.connectNav);
      ASSERT_TRUE(connect) << "the rail's Connect entry is not drawn";
      EXPECT_TRUE(within(window, *connect)) << "the rail's Connect entry at " << describe(*connect);
      EXPECT_TRUE(shows(*desk, "Connect"));
      const auto lines = testsupport::textBoxes(windowOf(*desk).harness().ops());
      for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text == kEllipsis) continue;
        // A line cut to its room is drawn with a "…" after it, and may end inside a word.
        const bool cutLine = i + 1 < lines.size() && lines[i + 1].text == kEllipsis;
        const std::vector<std::string> words = wordsOf(lines[i].text);
        for (size_t w = 0; w < words.size(); ++w) {
          if (vocabulary.contains(words[w])) continue;
          bool cut = false;
          if (cutLine && w + 1 == words.size()) {
            const auto next = vocabulary.lower_bound(words[w]);
            cut = next != vocabulary.end() && next->starts_with(words[w]);
          }
          EXPECT_TRUE(cut) << "\"" << words[w] << "\" of \"" << lines[i].text << "\" is a piece of a word";
        }
      }
    }
  }
}

// Under the header the workspace keeps its room at every text size, whatever the host calls
// itself: on the Screen tab the picture a good part of the window beside the rail, on the Files
// tab each pane a whole row of its folder (what a pane's parts give way to) with nothing drawn over
// anything else (the shelf's texts included), and Disconnect and the rail's tabs inside the window.
TEST_F(SmallWindowTest, AtEveryTextSizeThePictureAndTheFilesPanesKeepTheirRoom) {
  KeyedPipe pipe;
  auto first = filesTabOfAWordyHost(pipe, 30);
  tab& t = *first;
  auto desk = openMain(std::move(first));
  ASSERT_TRUE(desk);
  desk->setActive(0);
  windowOf(*desk).resizePx(kSmallest);
  desktop_.settle();
  ui& u = *t.ui;
  const gx::RectF window = gx::RectF::ofSize(float(kSmallest.x), float(kSmallest.y));
  for (const double size : kTextSizes) {
    SCOPED_TRACE("text size " + std::to_string(size));
    u.tab = kTabScreen;
    atTextSize(*desk, size);
    expectControlsInsideAndApart(*desk, {{"Disconnect", &u.disconnectBtn},
                                         {"the Screen tab", &u.screenTabBtn},
                                         {"the Files tab", &u.fileTabBtn},
                                         {"the Tunnel tab", &u.tunnelTabBtn},
                                         {"the Chat tab", &u.chatTabBtn},
                                         {"the Drive tab", &u.driveTabBtn},
                                         {"the rail's fold", &u.railFoldBtn}});
    // The picture's area is the largest black fill: the stage beside the rail.
    std::optional<gx::RectF> picture;
    for (const auto& d : drawn(*desk)) {
      if (d.kind != OpKind::FillRect || d.color != gx::kBlack) continue;
      if (!picture || d.rect.w() * d.rect.h() > picture->w() * picture->h()) picture = d.rect;
    }
    ASSERT_TRUE(picture) << "no picture";
    EXPECT_TRUE(within(window, *picture)) << "the picture at " << describe(*picture);
    EXPECT_GE(picture->h(), window.h() / 3) << "the picture at " << describe(*picture);
    EXPECT_GE(picture->w(), window.w() / 3) << "the picture at " << describe(*picture);

    u.tab = kTabFiles;
    desk->invalidate();
    desktop_.settle();
    expectControlsInsideAndApart(*desk, {{"Disconnect", &u.disconnectBtn},
                                         {"the Screen tab", &u.screenTabBtn},
                                         {"the Files tab", &u.fileTabBtn}});
    expectWholeRowsAndNoTextOverText(*desk, size_t(kRowsBeforeChrome));
  }
}

// With an upload under way, at every text size: the shelf is only where it has room for its header
// and a line (in the rail under the controls, else under the panes), no text of it over another,
// and the panes' whole rows kept. Up to the text size 1.15 the window also has room for the
// upload's row, with its progress and its cancel; above it the header's two lines leave the stage
// too short for a pane's row and the shelf's header and row together, and the rows come first.
TEST_F(SmallWindowTest, WithAnUploadUnderWayTheShelfKeepsItsTextsApartAndItsRowInSight) {
  KeyedPipe pipe;
  Files* files = nullptr;
  auto first = filesTabOfAWordyHost(pipe, 30, &files);
  ASSERT_TRUE(files);
  tab& t = *first;
  auto desk = openMain(std::move(first));
  ASSERT_TRUE(desk);
  desk->setActive(0);
  windowOf(*desk).resizePx(kSmallest);
  ui& u = *t.ui;
  u.tab = kTabFiles;
  desktop_.settle();
  testsupport::TempDir elsewhere;  // not the local pane's folder, so that its name is the shelf's alone
  // Far more than the link queues ahead of a held write, so that the upload stays under way at
  // "0%" and never reaches "verifying…"; the writes go on however the test ends.
  std::ofstream(elsewhere.file("big.bin")) << std::string(64 << 20, 'x');
  pipe.viewerEnd->holdWrites(true);
  struct releaseWrites {
    KeyedPipe& pipe;
    ~releaseWrites() { pipe.viewerEnd->holdWrites(false); }
  } release{pipe};
  auto row = files->transfers().enqueueUpload(elsewhere.file("big.bin"), "/srv", "big.bin", true, 0, "");
  ASSERT_TRUE(row);
  ASSERT_TRUE(testing_support::eventually([&] {
    for (const xferView& v : files->transfers().views())
      if (v.ptr == *row) return v.state == xferState::Active;
    return false;
  }));
  const gx::RectF window = gx::RectF::ofSize(float(kSmallest.x), float(kSmallest.y));
  for (const double size : kTextSizes) {
    SCOPED_TRACE("text size " + std::to_string(size));
    atTextSize(*desk, size);
    expectWholeRowsAndNoTextOverText(*desk, 1);
    if (size > 1.15) continue;
    EXPECT_TRUE(shows(*desk, "TRANSFERS")) << testsupport::joinedText(drawn(*desk));
    const auto line = u.shelf->ctlOf.find(shelfKey{0, row->get()});
    ASSERT_NE(line, u.shelf->ctlOf.end()) << "the shelf drew no line for the upload";
    const auto cancel = areaOf(*desk, &line->second.cancel);
    ASSERT_TRUE(cancel) << "the upload's cancel is not drawn: " << testsupport::joinedText(drawn(*desk));
    EXPECT_TRUE(within(window, *cancel)) << "its cancel at " << describe(*cancel);
    // Its name and its progress whole: not cut by the list's clip.
    const auto boxes = testsupport::textBoxes(windowOf(*desk).harness().ops());
    auto whole = [&](std::string_view text) {
      for (const auto& op : drawn(*desk)) {
        if (op.kind != OpKind::Text || op.text != text) continue;
        return std::any_of(boxes.begin(), boxes.end(), [&](const testsupport::TextBox& b) {
          return b.text == text && within(window, b.box) && b.box.h() >= op.f - 0.5f;
        });
      }
      return false;
    };
    const bool named = whole("big.bin"), progress = whole("0%");
    EXPECT_TRUE(named && progress) << "the line shows no name or no progress: " << testsupport::joinedText(drawn(*desk));
  }
}

// The hand-over panel in the smallest window at every text size, with as many viewers as the
// session keeps, fifty lines between them and another viewer's request waiting, whatever that
// viewer calls itself and however long its reason or this viewer's own name: the whole panel
// stays inside the window, its heading, at least one whole row of its viewer list, the answers,
// the message field with "Send" and the bottom row with "Close" (and "Ask for control" for a
// viewer without control, or the note that its own request waits), nothing drawn over anything
// else; the list scrolls to its last viewer, and an answer reaches the host.
TEST_F(SmallWindowTest, TheHandOverPanelFitsTheWindowAtEveryTextSize) {
  struct Case {
    const char* name;
    askedScene scene;
  };
  // This viewer's row, the list's first, starts with "Viewer 1 " whatever follows.
  const std::string wrapping = "Viewer 1 at the support desk of the north office, second floor, by the window next to "
                               "the big printer that jams every morning";
  const Case cases[] = {
      {"this viewer in control, a short reason", {true, "Viewer 1", "Viewer 2", "I need the keyboard for a minute"}},
      {"this viewer watching, the longest name and reason", {false, "Viewer 1", longest("Annabel "), longest("because ")}},
      {"this viewer in control, a long name and a reason of a few lines",
       {true, "Viewer 1", std::string(kLongAsker), std::string(kReasonOfAFewLines)}},
      {"this viewer in control under a name that wraps", {true, wrapping, "Viewer 2", "I need the keyboard for a minute"}},
      {"this viewer watching and waiting for an answer",
       {false, "Viewer 1", "Viewer 2", "I need the keyboard for a minute", true}},
  };
  const gx::RectF window = gx::RectF::ofSize(float(kSmallest.x), float(kSmallest.y));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    testing_support::HostInbox inbox(pipe);
    auto desk = openAskedForControl(pipe, c.scene, kSmallest);
    ASSERT_TRUE(desk);
    tab& t = *desk->tabs[0];
    ui& u = *t.ui;
    ASSERT_TRUE(u.pendHandover) << "the request opens the panel";
    std::vector<control> controls = {
        {"\"Keep control\"", &u.hoRefuseBtn},
        {"\"Give up, keep watching\"", &u.hoWatchBtn},
        {"\"Give up and leave\"", &u.hoLeaveBtn},
        {"\"Close\"", &u.handoverCloseBtn},
    };
    if (!c.scene.selfControls && !c.scene.asked) controls.push_back({"\"Ask for control\"", &u.hoAskBtn});
    // The message row, whose text goes with "Ask for control" as its reason, at every size.
    controls.push_back({"the message field", u.hoMsgEd.editor.tag()});
    controls.push_back({"\"Send\"", &u.hoSendBtn});
    const auto firstRowLine = [&] {  // this viewer's row's first line, where it is drawn
      std::optional<testsupport::Drawn> line;
      for (const auto& d : drawn(*desk)) {
        if (!line && d.kind == OpKind::Text && d.text.starts_with("Viewer 1 ")) line = d;
      }
      return line;
    };
    for (const double size : kTextSizes) {
      SCOPED_TRACE("text size " + std::to_string(size));
      atTextSize(*desk, size);
      expectControlsInsideAndApart(*desk, controls);
      const auto boxes = testsupport::textBoxes(windowOf(*desk).harness().ops());
      if (c.scene.asked) {
        EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) {
          return b.text.starts_with("Asked") && within(window, b.box);
        })) << "no note that this viewer waits for an answer: " << testsupport::joinedText(drawn(*desk));
      }
      const auto heading = std::find_if(boxes.begin(), boxes.end(),
                                        [](const auto& b) { return b.text == "Who is on this machine"; });
      ASSERT_NE(heading, boxes.end()) << "the panel's heading is not drawn";
      EXPECT_TRUE(within(window, heading->box)) << "the panel's heading at " << describe(heading->box);
      // A whole viewer row: the first row's line inside the window, not cut by the list's clip.
      const auto firstRow = firstRowLine();
      ASSERT_TRUE(firstRow) << "the viewer list shows no row: " << testsupport::joinedText(drawn(*desk));
      const bool wholeRow = std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) {
        return b.text == firstRow->text && within(window, b.box) && b.box.h() >= firstRow->f - 0.5f;
      });
      EXPECT_TRUE(wholeRow) << "no whole row of the viewer list: " << testsupport::joinedText(drawn(*desk));
      // The panel's texts, drawn over the dimmed tab from its heading on: none over another.
      const std::vector<testsupport::TextBox> panelTexts(heading, boxes.end());
      if (const auto clash = testsupport::firstOverlap(panelTexts)) {
        ADD_FAILURE() << "\"" << clash->first.text.substr(0, 40) << "\" and \"" << clash->second.text.substr(0, 40)
                      << "\" are drawn over each other";
      }
    }
    // The list scrolls to its last viewer under the wheel, at the largest size.
    const auto row = firstRowLine();
    ASSERT_TRUE(row);
    const gx::PointF over = row->rect.min + gx::PointF{4, 4};
    for (int i = 0; i < 80 && !shows(*desk, "Viewer 100"); ++i) {
      windowOf(*desk).harness().scroll(over, {0, 200});
      desktop_.settle();
    }
    EXPECT_TRUE(shows(*desk, "Viewer 100")) << "the viewer list does not scroll to its end";
    expectControlsInsideAndApart(*desk, controls);
    clickOn(*desk, &u.hoRefuseBtn);
    ASSERT_TRUE(testing_support::eventually([&] {
      for (const wire::Msg& m : inbox.sent())
        if (m.Kind == "control-response") return m.Answer == "refuse" && m.From == 2;
      return false;
    })) << "\"Keep control\" sent no answer";
  }
}

// Where the window has the room for the whole hand-over panel (1280 x 800 at the Auto text size, a
// new user's), a reason of a few lines and the long name of who asks stand whole: every word of
// them, in order, inside the window, and no "…" cuts either; the answers and "Close" are there too.
TEST_F(SmallWindowTest, WhereTheWholePanelFitsTheReasonAndTheNameOfWhoAsksAreWhole) {
  constexpr gx::Point kOrdinary{1280, 800};
  KeyedPipe pipe;
  auto desk = openAskedForControl(
      pipe, {true, "Viewer 1", std::string(kLongAsker), std::string(kReasonOfAFewLines)}, kOrdinary);
  ASSERT_TRUE(desk);
  atTextSize(*desk, 0);
  ui& u = *desk->tabs[0]->ui;
  ASSERT_TRUE(u.pendHandover) << "the request opens the panel";
  expectControlsInsideAndApart(*desk, {{"\"Keep control\"", &u.hoRefuseBtn},
                                       {"\"Give up, keep watching\"", &u.hoWatchBtn},
                                       {"\"Give up and leave\"", &u.hoLeaveBtn},
                                       {"the message field", u.hoMsgEd.editor.tag()},
                                       {"\"Send\"", &u.hoSendBtn},
                                       {"\"Close\"", &u.handoverCloseBtn}});

  const auto boxes = testsupport::textBoxes(windowOf(*desk).harness().ops());
  const auto heading =
      std::find_if(boxes.begin(), boxes.end(), [](const auto& b) { return b.text == "Who is on this machine"; });
  ASSERT_NE(heading, boxes.end()) << "the panel's heading is not drawn";
  const gx::RectF window = gx::RectF::ofSize(float(kOrdinary.x), float(kOrdinary.y));
  // The panel's words, line after line, of the lines drawn whole inside the window.
  const auto wordsOf = [](std::string_view text) {
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) words.push_back(word);
    return words;
  };
  std::vector<std::string> panelWords;
  for (auto box = heading; box != boxes.end(); ++box) {
    EXPECT_NE(box->text, kEllipsis) << "a text of the panel is cut: " << testsupport::joinedText(drawn(*desk));
    if (!within(window, box->box)) continue;
    for (std::string& word : wordsOf(box->text)) panelWords.push_back(std::move(word));
  }
  const auto showsWhole = [&](std::string_view text) {
    const std::vector<std::string> words = wordsOf(text);
    return std::search(panelWords.begin(), panelWords.end(), words.begin(), words.end()) != panelWords.end();
  };
  EXPECT_TRUE(showsWhole(std::string(kLongAsker) + " is asking for control"))
      << testsupport::joinedText(drawn(*desk));
  EXPECT_TRUE(showsWhole(kReasonOfAFewLines)) << testsupport::joinedText(drawn(*desk));
}

TEST(SharedWidths, TitlesKeepTheirWidthWhileTheyFitElseTheWidestShareTheRest) {
  struct Case {
    std::vector<int> natural;
    int room, least;
    std::vector<int> want;
  };
  const Case cases[] = {
      {{50, 80}, 200, 40, {50, 80}},                 // all fit
      {{50, 80}, 130, 40, {50, 80}},                 // exactly
      {{50, 2000}, 300, 40, {50, 250}},              // the long one takes what the short one leaves
      {{300, 2000, 900}, 600, 40, {200, 200, 200}},  // three long ones share evenly
      {{30, 500, 500}, 130, 40, {30, 50, 50}},
      {{30, 500, 500}, 60, 40, {30, 40, 40}},  // never below the least, which then runs past the room
      {{}, 100, 40, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sharedWidths(c.natural, c.room, c.least), c.want) << "room " << c.room;
  }
}

TEST(FirstChipInView, ChipsBeforeTheShownOneGiveWayOnlyWhenItWouldBeCut) {
  struct Case {
    std::vector<int> widths;
    int room, shown;
    size_t want;
  };
  const Case cases[] = {
      {{50, 50, 50}, 156, 2, 0},  // all fit, each with its 2 px gap
      {{50, 50, 50}, 155, 2, 1},  // the first gives way
      {{50, 50, 50}, 60, 2, 2},   // only the shown one
      {{50, 50, 50}, 30, 2, 2},   // the shown one alone is wider: it stays first, cut at the edge
      {{50, 50, 50}, 60, 0, 0},   // the first shown: those after it are cut at the edge
      {{50, 50, 50}, 10, -1, 0},  // none shown (the home page)
      {{}, 10, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firstChipInView(c.widths, 2, c.room, c.shown), c.want) << "room " << c.room << ", shown " << c.shown;
  }
}

}  // namespace
}  // namespace viewerapp::desk_testing
