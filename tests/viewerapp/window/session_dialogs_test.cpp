// The session dialogs drawn over a tab: the frame every dialog shares (backdrop, card, heading,
// which presses reach the backdrop), the information card and its update request, the connection
// test as it runs, the key dialog's status line and the nickname dialog's ways out, the dialogs'
// sentences in every language, and the relay's speed-limit banner over the picture. Clicks land
// where the frame drew the control.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "uitext/keys.h"
#include "videofeed/videofeed.h"
#include "viewerapp/session/nicknames.h"
#include "viewerapp/window/dialog_frame.h"
#include "viewerapp/workspace/files/file_dialogs.h"
#include "viewerapp/workspace/screen_view.h"
#include "viewerapp/workspace/session_header.h"
#include "window_fixture.h"

namespace viewerapp::testing_window {
namespace {

using gx::detail::OpKind;
using testing_support::eventually;
using testing_support::HostInbox;
using testing_support::KeyedPipe;
using testsupport::Drawn;

class SessionDialogsTest : public WindowTest {
 protected:
  static std::vector<Drawn> all(gx::Harness& h) { return testsupport::flatten(h.ops()); }
  static std::optional<Drawn> text(gx::Harness& h, std::string_view t) {
    for (const Drawn& d : all(h)) {
      if (d.kind == OpKind::Text && d.text == t) return d;
    }
    return std::nullopt;
  }
  static bool scrimDrawn(gx::Harness& h) {
    for (const Drawn& d : all(h)) {
      if (d.kind == OpKind::FillRect && d.color == kScrimColor) return true;
    }
    return false;
  }
  // The card: the panel-coloured rounded fill drawn after the backdrop.
  static std::optional<Drawn> card(gx::Harness& h) {
    bool afterScrim = false;
    for (const Drawn& d : all(h)) {
      if (d.kind == OpKind::FillRect && d.color == kScrimColor) afterScrim = true;
      if (afterScrim && d.kind == OpKind::FillRoundRect && d.color == paletteColor(Role::Panel)) return d;
    }
    return std::nullopt;
  }
  static std::vector<gx::Tag> tagsAt(gx::Harness& h, gx::PointF p) { return h.core().router().tagsAt(p); }
  // Presses a point, then lets the next frame act on the click.
  static void clickAt(gx::Harness& h, ui& view, App& app, gx::PointF p) {
    h.click(p);
    frame(h, view, app);
    frame(h, view, app);
  }
};

// [SECTION] The frame

TEST_F(SessionDialogsTest, FrameDimsTheTabAndCentresACardOfTheWidthTheAreaAllows) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  struct Case {
    int areaDp;
    int cardDp;
  };
  for (const Case c : {Case{1040, 460}, Case{480, 448}}) {
    for (const float pxPerDp : {1.0f, 2.0f}) {
      auto view = makeUI();
      gx::Harness h({.size = {int(float(c.areaDp) * pxPerDp), int(700 * pxPerDp)},
                     .metric = {.pxPerDp = pxPerDp, .pxPerSp = pxPerDp}});
      auto dp = [&](float v) { return v * pxPerDp; };
      view->pendRestart = true;
      frame(h, *view, *app);
      const auto drawn = all(h);
      const auto scrim = std::find_if(drawn.begin(), drawn.end(), [](const Drawn& d) {
        return d.kind == OpKind::FillRect && d.color == gx::Color{0, 0, 0, 170};
      });
      ASSERT_NE(scrim, drawn.end());
      EXPECT_EQ(scrim->rect, gx::RectF(0, 0, dp(float(c.areaDp)), dp(700))) << "the whole tab area";

      const auto panel = card(h);
      ASSERT_TRUE(panel);
      EXPECT_FLOAT_EQ(panel->rect.w(), dp(float(c.cardDp))) << c.areaDp << " dp at " << pxPerDp;
      EXPECT_FLOAT_EQ(panel->rect.min.x, (dp(float(c.areaDp)) - panel->rect.w()) / 2) << "centred across";
      EXPECT_NEAR(panel->rect.min.y, (dp(700) - panel->rect.h()) / 2, 1) << "centred down";
      EXPECT_FLOAT_EQ(panel->corners.tl, dp(14));
      // The 1 dp outline in the line colour with 8 dp corners over the fill.
      const auto outline = std::find_if(drawn.begin(), drawn.end(), [&](const Drawn& d) {
        return d.kind == OpKind::StrokeRoundRect && d.rect == panel->rect;
      });
      ASSERT_NE(outline, drawn.end());
      EXPECT_EQ(outline->color, paletteColor(Role::Line));
      EXPECT_FLOAT_EQ(outline->corners.tl, dp(8));
      EXPECT_FLOAT_EQ(outline->f, dp(1));

      // The heading 12 dp inside the card, 15 sp in the text colour, in the face of weight 650.
      const auto heading = text(h, "Restart the remote PC?");
      ASSERT_TRUE(heading);
      EXPECT_GE(heading->rect.min.x, panel->rect.min.x + dp(12));
      EXPECT_LE(heading->rect.min.x, panel->rect.min.x + dp(13));
      EXPECT_EQ(heading->color, paletteColor(Role::Text));
      const gx::FontRef bold = h.core().fonts().get(view->th.font(gx::Weight(650)), h.options().metric.spf(15));
      EXPECT_EQ(heading->tag, bold.font);
      EXPECT_FLOAT_EQ(heading->f, bold.size);
    }
  }
}

TEST_F(SessionDialogsTest, BlankPartsOfTheCardReachTheBackdropButtonsAndListsDoNot) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  for (int i = 0; i < 40; ++i) app->logf("line %d", i);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  view->pendKey = true;
  frame(h, *view, *app);
  const auto panel = card(h);
  ASSERT_TRUE(panel);
  const auto lead = text(h, "immediately. The remote machine must be given the same key.");
  ASSERT_TRUE(lead);
  const std::vector<gx::Tag> scrimOnly{&view->modalScrim};
  EXPECT_EQ(tagsAt(h, panel->rect.min + gx::PointF{4, 4}), scrimOnly) << "the card's margin";
  EXPECT_EQ(tagsAt(h, lead->rect.min + gx::PointF{3, 3}), scrimOnly) << "a line of text";
  EXPECT_EQ(tagsAt(h, {5, 5}), scrimOnly) << "the dimmed area";

  // A press on a button is that button's alone: the reveal toggles, the dialog stays.
  tap(h, *view, *app, &view->eyeBtn);
  EXPECT_TRUE(view->keyReveal);
  EXPECT_TRUE(view->pendKey);
  // A press on the card's text closes the key dialog like the dimmed area.
  clickAt(h, *view, *app, lead->rect.min + gx::PointF{3, 3});
  EXPECT_FALSE(view->pendKey);

  // A press inside the log's list goes to the list: the log stays open.
  view->showLog = view->logJumpToEnd = true;
  frame(h, *view, *app);
  frame(h, *view, *app);
  const auto line = text(h, "line 39");
  ASSERT_TRUE(line);
  clickAt(h, *view, *app, line->rect.min + gx::PointF{3, 3});
  EXPECT_TRUE(view->showLog);
  clickAt(h, *view, *app, {5, 5});
  EXPECT_FALSE(view->showLog);
}

// [SECTION] Session information

TEST_F(SessionDialogsTest, VersionCardAsksTheHostToUpdateOnceAndCloses) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  view->pendInfo = versionNotice("3.0.34");
  frame(h, *view, *app);
  const auto title = text(h, "This machine is on a different version");
  const auto first = text(h, "Here: v3.0.35   ·   there: v3.0.34.");
  ASSERT_TRUE(title && first);
  EXPECT_LT(title->rect.min.y, first->rect.min.y);
  EXPECT_EQ(first->color, paletteColor(Role::MutedText));
  ASSERT_TRUE(text(h, "Update the host now"));
  EXPECT_EQ(fillBehind(h, "Update the host now"), paletteColor(Role::Accent));

  tap(h, *view, *app, &view->infoAction);
  EXPECT_FALSE(view->pendInfo);
  EXPECT_FALSE(scrimDrawn(h)) << "the frame of the press draws no dialog";
  ASSERT_EQ(awaitSent(inbox, 1), std::vector<std::string>{R"({"kind":"update-now"})"});
  EXPECT_EQ(app->snapshot().hostUpdateStatus, "") << "until the host reports";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // room for a wrong second message
  EXPECT_EQ(sentJson(inbox).size(), 1u);
}

// The notice's long sentences are kept in the tables in halves; in every language each line of the
// card is whole sentences, for the dialog to wrap at its width, never cut where the English was.
TEST_F(SessionDialogsTest, EveryLineOfTheVersionCardIsWholeSentencesInEveryLanguage) {
  struct Restore {
    ~Restore() { uitext::Set("en"); }
  } restore;
  for (const uitext::Lang& lang : uitext::Langs()) {
    uitext::Set(lang.code);
    const sideInfo notice = versionNotice("3.0.34");
    ASSERT_EQ(notice.lines.size(), 4u) << lang.code;
    for (const std::string& line : notice.lines) {
      if (line.empty()) continue;
      EXPECT_EQ(line.back(), '.') << lang.code << ": \"" << line << "\" breaks inside a sentence";
    }
    EXPECT_EQ(notice.lines[1], std::string(uitext::T("A mismatched pair can look like a network fault: the picture "
                                                     "stutters or")) +
                                   " " + std::string(uitext::T("a feature answers oddly, and nothing says why.")))
        << lang.code;
  }
}

// The lead sentences of the restart, key and resume dialogs are kept in the tables in halves too.
// Each is one paragraph: in every language a line runs from the end of the first half into the
// start of the second, where two labels would break it where the English was cut.
TEST_F(SessionDialogsTest, TheDialogsLeadSentencesRunOnAcrossTheirHalvesInEveryLanguage) {
  struct Restore {
    ~Restore() { uitext::Set("en"); }
  } restore;
  const std::vector<persistedXfer> offer{{.Host = "10.0.0.2", .Dir = 1, .Name = "a.bin", .Size = 10}};
  struct Case {
    const char* name;
    std::function<void(ui&, App&, gx::Context&)> draw;
    std::string_view first, second;
  };
  const Case cases[] = {
      {"restart", [](ui& view, App&, gx::Context& ctx) { restartModal(view, ctx); },
       "The remote machine reboots now; the viewer auto-reconnects",
       "when it's back (you may need to Accept / enter the PIN again)."},
      {"key", [](ui& view, App& app, gx::Context& ctx) { keyModal(view, app, ctx); },
       "Saving reconnects this session at once, so the new key takes effect",
       "immediately. The remote machine must be given the same key."},
      {"resume", [&offer](ui& view, App&, gx::Context& ctx) { resumeModal(view, offer, ctx); },
       "From a previous session with this host. Each continues from where it",
       "stopped (verified — a changed file restarts, a finished one just re-checks)."},
  };
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  // A card narrower than the one the English halves were cut for.
  gx::Harness h({.size = {420, 700}});
  for (const uitext::Lang& lang : uitext::Langs()) {
    uitext::Set(lang.code);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(lang.code) + ", " + c.name);
      const std::string first(uitext::T(c.first)), second(uitext::T(c.second));
      const std::string seam = first.substr(first.rfind(' ') + 1) + " " + second.substr(0, second.find(' '));
      h.frame([&](gx::Frame& f) { c.draw(*view, *app, f.context()); });
      const std::vector<Drawn> drawn = all(h);
      EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                              [&](const Drawn& d) { return d.kind == OpKind::Text && d.text.find(seam) != std::string::npos; }))
          << "no line holds \"" << seam << "\": " << testsupport::joinedText(drawn);
    }
  }
}

TEST_F(SessionDialogsTest, UpdateOnADroppedLinkSaysSoAndCloseDrawsNothing) {
  auto app = makeApp("10.0.0.5", 9150, services());  // no link
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  view->pendInfo = versionNotice("3.0.34");
  frame(h, *view, *app);
  tap(h, *view, *app, &view->infoAction);
  EXPECT_FALSE(view->pendInfo);
  EXPECT_EQ(app->snapshot().hostUpdateStatus, "could not ask the host — the session is not live");

  // A card without the update offer: no button, and "Close" leaves nothing drawn in its frame.
  view->pendInfo = sideInfo{"About", {}, false};
  frame(h, *view, *app);
  EXPECT_TRUE(text(h, "About"));
  EXPECT_FALSE(text(h, "Update the host now"));
  tap(h, *view, *app, &view->infoClose);
  EXPECT_FALSE(view->pendInfo);
  EXPECT_FALSE(scrimDrawn(h));
  EXPECT_FALSE(text(h, "About"));
}

// [SECTION] Connection test

class DiagDialogTest : public SessionDialogsTest {
 protected:
  // A session on a device ID whose relay lookup waits for the test's word, then fails.
  std::shared_ptr<App> gatedApp() {
    AppServices s = services();
    s.connTest.lookup = [this](const std::string&) -> base::Result<relay::Candidates> {
      ++lookups_;
      std::unique_lock lock(gateMu_);
      gateCv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
      return base::fail("relay: no relay endpoint configured");
    };
    return makeApp("1234 567 890", 0, std::move(s));
  }
  void openGate() {
    std::lock_guard lock(gateMu_);
    open_ = true;
    gateCv_.notify_all();
  }
  ~DiagDialogTest() override {
    openGate();
    endSessions();
  }

  std::mutex gateMu_;
  std::condition_variable gateCv_;
  bool open_ = false;
  std::atomic<int> lookups_{0};
};

TEST_F(DiagDialogTest, RowsFollowTheRunAndReRunWaitsForItsEnd) {
  auto app = gatedApp();
  auto view = makeUI("1234 567 890", 0);
  gx::Harness h({.size = {1000, 800}});
  view->showDiag = true;
  frame(h, *view, *app);
  ASSERT_TRUE(text(h, "Connectivity test"));
  EXPECT_TRUE(text(h, "target: 1234 567 890"));
  EXPECT_TRUE(text(h, "starting…"));

  tap(h, *view, *app, &view->diagRerunBtn);
  ASSERT_TRUE(eventually([&] { return lookups_ == 1; }));
  frame(h, *view, *app);
  const auto row = text(h, "OK  Encryption key");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->color, paletteColor(Role::Success));
  const std::string origin = app->keyOriginFor("1234 567 890");
  // The detail line starts with five spaces (a long one wraps into more text runs).
  std::optional<Drawn> detail;
  for (const Drawn& d : all(h)) {
    if (d.kind == OpKind::Text && d.text.starts_with("     ") && d.rect.min.y > row->rect.min.y) {
      detail = d;
      break;
    }
  }
  ASSERT_TRUE(detail) << origin << " | " << testsupport::joinedText(all(h));
  EXPECT_TRUE(origin.starts_with(detail->text.substr(5, 8))) << detail->text << " | " << origin;
  EXPECT_EQ(detail->color, paletteColor(Role::MutedText));
  const auto probing = text(h, "→ probing now: Relay (lookup) …");
  ASSERT_TRUE(probing);
  EXPECT_EQ(probing->color, paletteColor(Role::Text));

  // Re-run and the backdrop change nothing while the run goes on.
  tap(h, *view, *app, &view->diagRerunBtn);
  clickAt(h, *view, *app, {5, 5});
  EXPECT_TRUE(view->showDiag);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(lookups_.load(), 1);
  EXPECT_EQ(app->snapshot().diag.size(), 1u);

  // The end: the failed relay row in the error colour, the verdict instead of the step.
  openGate();
  ASSERT_TRUE(eventually([&] { return !app->diagBusy(); }));
  frame(h, *view, *app);
  const AppSnapshot s = app->snapshot();
  ASSERT_EQ(s.diag.size(), 2u);
  ASSERT_FALSE(s.diag[1].OK);
  const auto failed = text(h, "--  " + s.diag[1].Label);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->color, paletteColor(Role::Error));
  EXPECT_FALSE(testsupport::joinedText(all(h)).find("probing now") != std::string::npos);
  ASSERT_FALSE(s.diagVerdict.empty());
  EXPECT_NE(testsupport::joinedText(all(h)).find(s.diagVerdict.substr(0, 12)), std::string::npos) << s.diagVerdict;

  tap(h, *view, *app, &view->diagCloseBtn);
  EXPECT_FALSE(view->showDiag);
}

TEST_F(DiagDialogTest, ManyRowsScrollInsideAListOfAtMost320Dp) {
  auto app = makeApp();
  for (int i = 0; i < 40; ++i) app->addDiag("check " + std::to_string(i), i % 2 == 0, "detail");
  auto view = makeUI();
  gx::Harness h({.size = {1000, 900}});
  view->showDiag = true;
  frame(h, *view, *app);
  frame(h, *view, *app);
  float top = 1e9f, bottom = 0;
  int shown = 0;
  for (const Drawn& d : all(h)) {
    if (d.kind != OpKind::Text || !(d.text.starts_with("OK  check") || d.text.starts_with("--  check"))) continue;
    ++shown;
    top = std::min(top, d.rect.min.y);
    bottom = std::max(bottom, d.rect.min.y);
  }
  EXPECT_GT(shown, 3);
  EXPECT_LT(shown, 40) << "the rest scroll";
  EXPECT_LE(bottom - top, h.options().metric.dpf(kDiagListMaxDp));
  EXPECT_FALSE(text(h, "testing…")) << "no run: no status line";
}

// [SECTION] Key and nickname

TEST_F(SessionDialogsTest, KeyDialogSaysWhichKeyIsInEffect) {
  struct Case {
    const char* name;
    const char* ownKey;      // saved for the host, "" for none
    const char* defaultKey;  // the user's private default, "" for none
    const char* status;
    Role color;
  };
  const Case cases[] = {
      {"own key", "our-key", "", "Unique key saved for this host", Role::Success},
      {"own key equal to the built-in one", "739512", "", "Unique key saved for this host", Role::Success},
      {"nothing saved", "", "", "Using the built-in default key", Role::Error},
      {"private default", "", "MY-DEFAULT", "Using your private default key", Role::Success},
  };
  for (const Case& c : cases) {
    KeyedPipe pipe;
    auto app = connected(pipe);
    app->saveE2EKeyForHost("10.0.0.2", c.ownKey);
    app->saveE2EKeyForHost("", c.defaultKey);
    auto view = makeUI("10.0.0.2");
    gx::Harness h({.size = {1000, 700}});
    view->pendKey = true;
    frame(h, *view, *app);
    ASSERT_TRUE(text(h, "Encryption key")) << c.name;
    const auto status = text(h, c.status);
    ASSERT_TRUE(status) << c.name << ": " << testsupport::joinedText(all(h));
    EXPECT_EQ(status->color, paletteColor(c.color)) << c.name;
    EXPECT_TRUE(h.pointOn(&view->e2eKeySaveBtn)) << c.name;
    EXPECT_TRUE(h.pointOn(&view->eyeBtn)) << c.name;
  }
}

TEST_F(SessionDialogsTest, AKeySaveThatCouldNotBeWrittenIsLoggedAsSuch) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI("10.0.0.9");
  gx::Harness h({.size = {1000, 700}});
  view->pendKey = true;
  frame(h, *view, *app);
  view->e2eKeyEd.editor.setText("fresh-secret-key");
  credentials_->setFailSave(true);
  tap(h, *view, *app, &view->e2eKeySaveBtn);
  // Saved on a task of the session's, which logs the outcome.
  ASSERT_TRUE(eventually([&] {
    for (const std::string& line : app->logSnapshot())
      if (line.starts_with("encryption key for")) return true;
    return false;
  }));
  const auto lines = app->logSnapshot();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("encryption key for 10.0.0.9 not saved — ")) << lines.back();
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("fresh-secret-key"), std::string::npos) << "a key is never logged: " << line;
    EXPECT_NE(line, "encryption key for 10.0.0.9 saved");
  }
}

TEST_F(SessionDialogsTest, NicknameIsSavedByEnterOrSaveRemovedByRemoveAndKeptByClose) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  frame(h, *view, *app);

  // The pencil opens the dialog with the field focused: typed text and Enter store it.
  tap(h, *view, *app, &view->nickBtn);
  ASSERT_TRUE(view->pendNick);
  ASSERT_TRUE(text(h, "Nickname for this computer"));
  EXPECT_FALSE(text(h, "Remove nickname")) << "no nickname yet";
  frame(h, *view, *app);
  EXPECT_TRUE(view->nickEd.editor.focused()) << "the field has the keyboard focus";
  h.type("Front desk");
  h.settle([&](gx::Frame& f) { view->layout(*app, f.context()); }, 3);
  ASSERT_EQ(view->nickEd.editor.text(), "Front desk");
  h.key(gx::Key::Enter);
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_FALSE(view->pendNick);
  EXPECT_EQ(nickFor("10.0.0.5", *store_), "Front desk");

  // Reopened: the field holds the name; "Close" stores nothing typed since.
  tap(h, *view, *app, &view->nickBtn);
  EXPECT_EQ(view->nickEd.editor.text(), "Front desk");
  view->nickEd.editor.setText("Back office");
  tap(h, *view, *app, &view->nickCloseBtn);
  EXPECT_FALSE(view->pendNick);
  EXPECT_EQ(nickFor("10.0.0.5", *store_), "Front desk");

  // "Save" stores the field's text.
  tap(h, *view, *app, &view->nickBtn);
  view->nickEd.editor.setText("  Back office ");
  tap(h, *view, *app, &view->nickSaveBtn);
  EXPECT_FALSE(view->pendNick);
  EXPECT_EQ(nickFor("10.0.0.5", *store_), "Back office");

  // "Remove nickname", shown while one is set, clears it; the backdrop keeps the dialog.
  tap(h, *view, *app, &view->nickBtn);
  clickAt(h, *view, *app, {5, 5});
  EXPECT_TRUE(view->pendNick);
  tap(h, *view, *app, &view->nickRemoveBtn);
  EXPECT_FALSE(view->pendNick);
  EXPECT_EQ(nickFor("10.0.0.5", *store_), "");
}

TEST_F(SessionDialogsTest, NicknameDialogShowsTheHostsNameAndTheIdWhenItNamesAnotherComputer) {
  EXPECT_EQ(nickAddressText("10.0.0.5", ""), "10.0.0.5");
  EXPECT_EQ(nickAddressText("10.0.0.5", "1234567890"), "10.0.0.5 · 1234567890");
  EXPECT_EQ(nickAddressText("1234567890", "1234567890"), "1234567890") << "the same computer";

  KeyedPipe pipe;
  auto app = connected(pipe);
  wire::Msg info = msg("hostinfo");
  info.Name = "reception-pc";
  info.DeskID = "1234567890";
  app->onCtrl(info);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  view->pendNick = true;
  frame(h, *view, *app);
  const auto name = text(h, "Host name: reception-pc");
  const auto address = text(h, "Address: 10.0.0.5 · 1234567890");
  ASSERT_TRUE(name && address) << testsupport::joinedText(all(h));
  EXPECT_EQ(name->color, paletteColor(Role::Text));
  EXPECT_EQ(address->color, paletteColor(Role::MutedText));
}

// [SECTION] Speed-limit banner

TEST_F(SessionDialogsTest, ThrottledSessionsShowTheBannerOverThePicturesTop) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  const auto picture = videofeed::testPattern(640, 360, 0);
  app->onFrame(videofeed::sizePayload(640, 360));
  for (const auto& payload : videofeed::jpegTilePayloads(picture, 64, 100)) app->onFrame(payload);
  auto view = makeUI();
  for (const float pxPerDp : {1.0f, 2.0f}) {
    gx::Harness h({.size = {960, 540}, .metric = {.pxPerDp = pxPerDp, .pxPerSp = pxPerDp}});
    auto draw = [&] { h.frame([&](gx::Frame& f) { screenPicture(*view, *app, f.context()); }); };
    draw();
    EXPECT_FALSE(text(h, std::string(uitext::kRelayLimitBanner)));

    wire::Msg quota = msg("quota");
    quota.Throttled = true;
    app->onCtrl(quota);
    draw();
    const auto drawn = all(h);
    const auto image = std::find_if(drawn.begin(), drawn.end(), [](const Drawn& d) { return d.kind == OpKind::Image; });
    const auto band = std::find_if(drawn.begin(), drawn.end(), [](const Drawn& d) {
      return d.kind == OpKind::FillRect && d.color == gx::Color{209, 91, 26, 242};
    });
    ASSERT_NE(image, drawn.end());
    ASSERT_NE(band, drawn.end());
    EXPECT_LT(image, band) << "drawn over the picture";
    EXPECT_EQ(band->rect, gx::RectF(0, 0, 960, 32 * pxPerDp));
    const auto sentence = text(h, std::string(uitext::kRelayLimitBanner));
    ASSERT_TRUE(sentence);
    EXPECT_EQ(sentence->color, gx::kWhite);
    EXPECT_FLOAT_EQ(sentence->f, h.core().fonts().get(view->th.font(), h.options().metric.spf(13)).size);
    EXPECT_GT(sentence->rect.min.x, 0) << "centred";
    EXPECT_GT(sentence->rect.min.y, 0);
    EXPECT_LT(sentence->rect.min.y, 32 * pxPerDp);

    quota.Throttled = false;
    app->onCtrl(quota);
    draw();
    EXPECT_FALSE(text(h, std::string(uitext::kRelayLimitBanner)));
  }
}

}  // namespace
}  // namespace viewerapp::testing_window
