// The tab's view controller as newUI makes it: the host field, the zoom from QVR_ZOOM, the
// defaults of the picture, panes and editors, the preferences it reads, the theme words, the
// interface scale and the local path completion.
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "viewerapp/workspace/chat_panel.h"
#include "viewerapp/workspace/files/local_suggest.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/tunnel_workspace.h"
#include "window_fixture.h"

namespace viewerapp::testing_window {
namespace {

using UIStateTest = WindowTest;

TEST_F(UIStateTest, HostFieldHoldsTheTargetWithItsPortOnlyWhenNotTheDefault) {
  struct Case {
    std::string host;
    int port;
    std::string want;
  };
  // Port 9150 is the default and is left out, and so are 0 and -3, which are no usable ports. An
  // IPv6 address gets brackets, since its own colons would otherwise run into the one before the
  // port.
  const Case cases[] = {
      {"fe80::1", 5900, "[fe80::1]:5900"},
      {"10.0.0.2", 9150, "10.0.0.2"},
      {"10.0.0.2", 0, "10.0.0.2"},
      {"10.0.0.2", -3, "10.0.0.2"},
      {"192.168.1.7", 5900, "192.168.1.7:5900"},
      // A name (possible from the command line) is kept whole although the field's filter would
      // not let its letters be typed, so Connect reaches the same host again.
      {"build-box.example", 9151, "build-box.example:9151"},
      {"123 456 7890", 9150, "123 456 7890"},
  };
  for (const Case& c : cases) {
    auto view = makeUI(c.host, c.port);
    EXPECT_EQ(view->hostEd.editor.text(), c.want) << c.host << " port " << c.port;
  }
}

TEST_F(UIStateTest, QvrZoomGivesAFixedClampedZoomOnlyForAPositiveNumber) {
  struct Case {
    std::optional<std::string> env;
    bool fit;
    double scale;
  };
  // The zoom is clamped to 0.1 through 8: "0.05" becomes 0.1 and "20" becomes 8. Unset, empty,
  // non-numeric, zero and negative values leave the picture fitted, with the scale at 1.
  const Case cases[] = {
      {std::nullopt, true, 1}, {"", true, 1},    {"zoom", true, 1},  {"0", true, 1},
      {"-2", true, 1},         {"0.05", false, 0.1}, {"20", false, 8}, {"1.5", false, 1.5},
  };
  for (const Case& c : cases) {
    // The variable has to be set before makeUI, because the zoom is read while the view is being
    // made.
    testsupport::ScopedEnv zoom("QVR_ZOOM", c.env);
    auto view = makeUI();
    EXPECT_EQ(view->zoomFit, c.fit) << c.env.value_or("<unset>");
    EXPECT_DOUBLE_EQ(view->zoomScale, c.scale) << c.env.value_or("<unset>");
  }
}

TEST_F(UIStateTest, StartsWithAutomaticPictureDefaultColumnsAndEmptySelections) {
  // Without this, a QVR_ZOOM in the environment of whoever runs the tests would switch off the
  // fitted zoom checked below.
  testsupport::ScopedEnv zoom("QVR_ZOOM", std::nullopt);
  auto view = makeUI();
  EXPECT_EQ(view->qualityVal, 80);
  // The value and the slider's position are separate fields that must agree from the start:
  // quality 80 belongs to 0.8, and colorsVal 32 to 0.75.
  EXPECT_FLOAT_EQ(view->qualitySlider.value, 0.8f);
  EXPECT_TRUE(view->qualityAuto);
  EXPECT_EQ(view->colorsVal, 32);
  EXPECT_FLOAT_EQ(view->colorsSlider.value, 0.75f);
  EXPECT_TRUE(view->colorsAuto);

  EXPECT_EQ(view->local->cols.W, (std::array<int, kDataColumnCount>{72, 124, 88}));
  EXPECT_EQ(view->remote->cols.W, (std::array<int, kDataColumnCount>{72, 124, 88}));
  // -1 stands for no column held, because 0 is itself a valid column. The anchors below use -1 in
  // the same way for rows.
  EXPECT_EQ(view->local->cols.held, -1);
  EXPECT_EQ(view->local->sort, (paneSort{sortKey::Name, true}));
  EXPECT_EQ(view->remote->sort, (paneSort{sortKey::Name, true}));
  EXPECT_EQ(view->local->anchor, -1);
  EXPECT_EQ(view->remote->anchor, -1);
  EXPECT_TRUE(view->local->sel.empty() && view->remote->sel.empty() && view->shelf->openBatches.empty() && view->held.empty());

  EXPECT_EQ(view->tab, kTabScreen);
  EXPECT_TRUE(view->zoomFit);
  EXPECT_TRUE(view->receipt.top);
  EXPECT_EQ(view->th.typeface, "ZVN Sans");
  EXPECT_TRUE(view->chat->list.list.scrollToEnd);
  EXPECT_EQ(view->chat->list.list.axis, gx::Axis::Vertical);
  // Both crumb bars run sideways and keep to their end, so a long path shows its deepest folder
  // instead of its root.
  for (const crumbBar* crumbs : {&view->local->crumbs, &view->remote->crumbs}) {
    EXPECT_EQ(crumbs->list.axis, gx::Axis::Horizontal);
    EXPECT_TRUE(crumbs->list.scrollToEnd);
  }
  // Tags are distinct identities.
  std::set<gx::Tag> tags{view->screenTag.tag(), view->vbarTag.tag(), view->hbarTag.tag(),
                         view->local->keys.tag.tag(), view->remote->keys.tag.tag(), view->qualityTag.tag(),
                         view->colorsTag.tag()};
  // A set drops duplicates, so fewer than seven entries would mean that two of the controls share
  // an identity and could receive each other's input.
  EXPECT_EQ(tags.size(), 7u);
}

TEST_F(UIStateTest, EditorsBehaveByTheirKind) {
  auto view = makeUI();
  // The field pointers reach into the view made above, so that view has to outlive the table.
  struct Case {
    const char* name;
    zvnInput* field;
    inputKind kind;
    bool submit;
    std::string mask;
    std::string filter;
  };
  const std::string bullet = "\xE2\x80\xA2";
  // The kind decides the other columns: address and submit fields react to Enter, while secret,
  // plain and escape-clears fields do not. The secret field alone is masked, and the address field
  // alone filters what is typed.
  const Case cases[] = {
      {"hostEd", &view->hostEd, kInputAddress, true, "", std::string(kAddressCharacters)},
      {"e2eKeyEd", &view->e2eKeyEd, kInputSecret, false, bullet, ""},
      {"nickEd", &view->nickEd, kInputSubmit, true, "", ""},
      {"pinEd", &view->pinEd, kInputSubmit, true, "", ""},
      {"hoMsgEd", &view->hoMsgEd, kInputSubmit, true, "", ""},
      {"textEd", &view->textEd, kInputSubmit, true, "", ""},
      {"chatEd", &view->chat->editor, kInputSubmit, true, "", ""},
      {"localPathEd", &view->local->pathEd, kInputPlain, false, "", ""},
      {"remotePathEd", &view->remote->pathEd, kInputPlain, false, "", ""},
      {"tunLocalEd", &view->tunnelForm->localEd, kInputPlain, false, "", ""},
      {"tunTargetEd", &view->tunnelForm->targetEd, kInputPlain, false, "", ""},
      {"localFilterEd", &view->local->filterEd, kInputEscapeClears, false, "", ""},
      {"remoteFilterEd", &view->remote->filterEd, kInputEscapeClears, false, "", ""},
  };
  // The options are read back from each editor itself, so a field that has the right kind but was
  // never configured for it fails as well.
  for (const Case& c : cases) {
    EXPECT_EQ(c.field->kind, c.kind) << c.name;
    EXPECT_EQ(c.field->editor.options().submit, c.submit) << c.name;
    EXPECT_EQ(c.field->editor.options().mask, c.mask) << c.name;
    EXPECT_EQ(c.field->editor.options().filter, c.filter) << c.name;
  }
}

TEST_F(UIStateTest, ReadsRailFoldAndDockModesFromThePreferences) {
  // Only the exact words "bar" and "side" count; "Side" and "top" mean auto.
  writePrefsFile(R"({"railFolded": true, "menuDocks": {"screen": "bar", "chat": "Side", "files": "top",
                     "drive": "side"}})");
  auto view = makeUI();
  EXPECT_TRUE(view->railFolded);
  // The screen's mode comes first and the drive's last. The three between are automatic for two
  // reasons: "Side" and "top" are not recognised, and one has no entry in the file.
  EXPECT_EQ(view->menuDocks, (std::array<dockMode, 5>{kDockBar, kDockAuto, kDockAuto, kDockAuto, kDockSide}));

  // The older single "menuDock" stands for the screen's mode while no "menuDocks" exists.
  writePrefsFile(R"({"menuDock": "side"})");
  auto older = makeUI();
  // The second file does not mention railFolded, so false here shows that the value falls back to
  // its default and is not carried over from the first view.
  EXPECT_FALSE(older->railFolded);
  EXPECT_EQ(older->menuDocks, (std::array<dockMode, 5>{kDockSide, kDockAuto, kDockAuto, kDockAuto, kDockAuto}));

  // With the file gone, every mode takes its zero value, and nothing from the two earlier files
  // lingers.
  std::filesystem::remove(path());
  EXPECT_EQ(makeUI()->menuDocks, (std::array<dockMode, 5>{}));
}

TEST_F(UIStateTest, SetThemeInstallsThePaletteAndTheFourWords) {
  auto view = makeUI();
  struct Case {
    theme::Mode mode;
    uint32_t panel, text, deepAccent;
  };
  // The two light modes share all three values, and the deep accent is the same in every mode, so
  // this table tells dark from light but not Sunshine from Sunrise.
  const Case cases[] = {
      {theme::Mode::Nightshine, 0x102d48, 0xe8e9ee, 0x0b6f9f},
      {theme::Mode::Sunshine, 0xffffff, 0x102a43, 0x0b6f9f},
      {theme::Mode::Sunrise, 0xffffff, 0x102a43, 0x0b6f9f},
  };
  for (const Case& c : cases) {
    view->setTheme(c.mode);
    EXPECT_EQ(view->th.palette.background, gx::Color::rgb(c.panel)) << int(c.mode);
    EXPECT_EQ(view->th.palette.foreground, gx::Color::rgb(c.text)) << int(c.mode);
    EXPECT_EQ(view->th.palette.contrastBackground, gx::Color::rgb(c.deepAccent)) << int(c.mode);
    EXPECT_EQ(view->th.palette.contrastForeground, gx::kWhite) << int(c.mode);
    // paletteColor takes no view, so this checks that setTheme also switches the shared palette
    // that the drawing code reads, not just the view's own theme.
    EXPECT_EQ(paletteColor(Role::Panel), gx::Color::rgb(c.panel)) << int(c.mode);
  }
  // newUI starts from the current mode.
  use(theme::Mode::Sunshine);
  EXPECT_EQ(makeUI()->th.palette.background, gx::kWhite);
}

TEST_F(UIStateTest, AutomaticScaleFollowsTheLongerSideInDp) {
  struct Case {
    gx::Point px;
    float pxPerDp;
    double want;
  };
  // The longer side is divided by the density and then sorted into steps: 1799 dp gives 1, 1800
  // gives 1.15, 2300 gives 1.3, and 3000 or more gives 1.45. So 3600 px at 2 px per dp counts as
  // 1800 dp and gives 1.15. A density of zero or below cannot be divided by and gives 1.
  const Case cases[] = {
      {{2560, 1600}, 1, 1.3},  {{2560, 1600}, 2, 1},    {{1799, 1000}, 1, 1},  {{1800, 1000}, 1, 1.15},
      {{1000, 2300}, 1, 1.3},  {{3000, 2000}, 1, 1.45}, {{9000, 9000}, 1, 1.45}, {{3600, 2000}, 2, 1.15},
      {{4000, 4000}, 0, 1},    {{4000, 4000}, -1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(autoUIScale(c.px, c.pxPerDp), c.want) << c.px.x << "x" << c.px.y << " @" << c.pxPerDp;
  }
}

TEST_F(UIStateTest, EffectiveScaleIsTheStoredOneUnlessAutomatic) {
  gx::Harness h({.size = {2560, 1600}});
  // effectiveUIScale needs a layout context, which exists during a frame, so each reading runs a
  // frame of its own and also sees what was stored just before.
  auto scaleOf = [&] {
    double got = 0;
    h.frame([&](gx::Frame& f) { got = effectiveUIScale(f.context(), *store_); });
    return got;
  };
  EXPECT_DOUBLE_EQ(scaleOf(), 1.3);
  // 1.45 differs from the 1.3 that this window size yields, so the result shows which of the two
  // sources was used.
  store_->setUIScale(1.45);
  EXPECT_DOUBLE_EQ(scaleOf(), 1.45);
  // Zero is the stored form of automatic, so setting it brings back the scale derived from the
  // window size.
  store_->setUIScale(0);
  EXPECT_DOUBLE_EQ(scaleOf(), 1.3);
}

// The completion reads the real file system, so each test builds its own small tree in a temporary
// folder. No window or preferences are needed.
class LocalSuggestTest : public ::testing::Test {
 protected:
  void folder(const std::string& name) { std::filesystem::create_directories(dir_.file(name)); }
  // The temporary stream is closed at the end of the statement, so the file is on disk when this
  // returns.
  void file(const std::string& name) { std::ofstream(dir_.file(name)) << "x"; }
  testsupport::TempDir dir_;
};

TEST_F(LocalSuggestTest, OffersFoldersStartingWithTheLastElementIgnoringCase) {
  for (const char* name : {"Users", "usr", "bin", "Uploads"}) folder(name);
  file("user.txt");  // files are never offered
  // This link leads to a folder and its name starts with "u", yet no list below contains it: links
  // are left out just as files are.
  std::filesystem::create_directory_symlink(dir_.file("bin"), dir_.file("ulink"));
  const std::string d = dir_.path();
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  // Outer spaces are trimmed, repeated slashes count as one, and ".." is resolved, so "/bin/..//B"
  // looks for "b" in the folder above bin and finds bin. A trailing slash lists the whole folder,
  // except for a bare "/", which offers nothing.
  const Case cases[] = {
      {d + "/u", {d + "/Uploads", d + "/Users", d + "/usr"}},
      {"  " + d + "/US  ", {d + "/Users", d + "/usr"}},
      {d + "/", {d + "/Uploads", d + "/Users", d + "/bin", d + "/usr"}},
      {d + "//", {d + "/Uploads", d + "/Users", d + "/bin", d + "/usr"}},
      {d + "/bin/..//B", {d + "/bin"}},
      {d + "/users", {}},  // the single match is what was typed
      {d + "/x", {}},
      {d + "/missing/", {}},
      {"/", {}},
      {"", {}},
      {"   ", {}},
  };
  // The comparison includes the order. Matching ignores case but sorting does not, so Uploads and
  // Users come before bin and usr.
  for (const Case& c : cases) EXPECT_EQ(computeLocalSuggest(c.text), c.want) << "text: " << c.text;

  // The root itself completes like any folder.
  const auto root = computeLocalSuggest("/Us");
  // The root's other entries depend on the machine, so this looks for /usr alone and relies on it
  // being a real folder there.
  EXPECT_NE(std::find(root.begin(), root.end(), "/usr"), root.end());
}

TEST_F(LocalSuggestTest, StopsAfterEightFolders) {
  // Starting at 10 gives every name two digits, so sorting by text agrees with counting. Of dir10
  // to dir21, the first eight end at dir17.
  for (int i = 0; i < 12; ++i) folder("dir" + std::to_string(10 + i));
  const auto got = computeLocalSuggest(dir_.path() + "/d");
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got.front(), dir_.path() + "/dir10");
  EXPECT_EQ(got.back(), dir_.path() + "/dir17");
}

}  // namespace
}  // namespace viewerapp::testing_window
