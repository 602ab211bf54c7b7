// The connecting view's steps: the path word, the three steps and the status line for every
// phase and state, their translations, and how the step row and its marks are drawn.
#include "viewerapp/workspace/connecting_steps.h"

#include "gx/headless.h"
#include "support/gx_ops.h"
#include "uitext/uitext.h"
#include "viewerapp/window/window_fixture.h"

namespace viewerapp::testing_window {
namespace {

using gx::detail::OpKind;
using ConnectingStepsTest = WindowTest;

// Puts the interface language back whatever the test did.
struct LanguageGuard {
  // Runs on every way out of the scope, an early return included. The language outlives a single
  // test, and only tests built on WindowTest set it back to English when they start.
  ~LanguageGuard() { uitext::Set("en"); }
};

// The host is judged first: unless it is empty or ten digits with spaces ignored, it counts as an
// address and both flags are ignored. Only then do the flags decide, with p2p winning over relay
// when both are set and an empty word when neither is.
TEST_F(ConnectingStepsTest, PathWordNamesAnAddressBeforeAnyFlag) {
  struct Case {
    std::string host;
    bool viaRelay, p2p;
    std::string want;
  };
  // "123 456 7890" is ten digits once its spaces are dropped, so its relay flag gives "relay";
  // "1234567890x" is ten digits plus a letter, so it stays "local network" although p2p is set.
  const Case cases[] = {
      {"192.168.1.7", true, true, "local network"},
      {"build-box", false, false, "local network"},
      {"123-456-7890", true, false, "local network"},  // a dash: not an ID
      {"1234567890x", false, true, "local network"},
      {"123 456 7890", true, false, "relay"},
      {" 1234567890 ", false, true, "direct"},
      {"1234567890", true, true, "direct"},
      {"1234567890", false, false, ""},
      {"", true, false, "relay"},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    // The host is quoted in the message so that the row with outer spaces can be told from the one
    // without.
    EXPECT_EQ(connectingPathWord(c.host, c.viaRelay, c.p2p), c.want)
        << "'" << c.host << "' relay " << c.viaRelay << " p2p " << c.p2p;
  }
}

// Phases outside 0 to 2 act as the nearest end: -4 gives the result of 0, and 9 that of 2. The
// state changes the status only from phase 2 on; at phase 0 a waiting consent still reads as
// looking for a path.
TEST_F(ConnectingStepsTest, StepsAndStatusFollowPhaseAndState) {
  struct Case {
    int phase;
    connState state;
    std::string word;
    std::string first;
    std::array<bool, 3> done;
    std::string status;
  };
  // The path word joins the first label only once that step is done: phase 0 with "relay" keeps
  // the bare "Path found", and phase 1 with an empty word adds no separator.
  const Case cases[] = {
      {0, kStateConnecting, "relay", "Path found", {false, false, false}, "Looking for a path…"},
      {-4, kStateWaitingConsent, "direct", "Path found", {false, false, false}, "Looking for a path…"},
      {1, kStateConnecting, "local network", "Path found · local network", {true, false, false}, "Exchanging keys…"},
      {1, kStateConnecting, "relay", "Path found · relay", {true, false, false}, "Exchanging keys…"},
      {1, kStateConnecting, "", "Path found", {true, false, false}, "Exchanging keys…"},
      {2, kStateWaitingConsent, "direct", "Path found · direct", {true, true, false},
       "waiting for the user to accept…"},
      {2, kStateConnecting, "direct", "Path found · direct", {true, true, false}, "Receiving the screen…"},
      {9, kStateConnecting, "", "Path found", {true, true, false}, "Receiving the screen…"},
      {9, kStateWaitingConsent, "", "Path found", {true, true, false}, "waiting for the user to accept…"},
  };
  for (const Case& c : cases) {
    const connectingProgress p = connectingSteps(c.phase, c.state, c.word);
    const std::string at = "phase " + std::to_string(c.phase) + " state " + std::to_string(c.state);
    EXPECT_EQ(p.steps[0].Label, c.first) << at;
    EXPECT_EQ(p.steps[1].Label, "Key exchange") << at;
    EXPECT_EQ(p.steps[2].Label, "Receiving screen") << at;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(p.steps[i].Done, c.done[i]) << at << " step " << i;
    EXPECT_EQ(p.status, c.status) << at;
  }
  // The ellipses are the single character U+2026.
  EXPECT_NE(connectingSteps(0, kStateConnecting, "").status.find("\xE2\x80\xA6"), std::string::npos);
}

TEST_F(ConnectingStepsTest, TextsAreTranslatedButNotTheSeparator) {
  // Declared before the first language change, so English returns even if the loop is left early.
  LanguageGuard guard;
  for (const char* code : {"da", "es", "mk", "sv"}) {
    uitext::Set(code);
    // Made after the language is set, because the word comes back already translated and
    // connectingSteps puts it into the label as it is.
    const std::string word = connectingPathWord("10.0.0.2", false, false);
    const connectingProgress p = connectingSteps(1, kStateConnecting, word);
    // Needed beside the equality below, which would also hold if the lookup handed back the
    // English text.
    EXPECT_NE(word, "local network") << code;
    EXPECT_EQ(word, std::string(uitext::T("local network"))) << code;
    EXPECT_EQ(p.steps[0].Label, std::string(uitext::T("Path found")) + " · " + word) << code;
    EXPECT_NE(p.steps[1].Label, "Key exchange") << code;
    EXPECT_NE(p.status, "Exchanging keys…") << code;
    EXPECT_EQ(connectingSteps(2, kStateWaitingConsent, "").status,
              std::string(uitext::T("waiting for the user to accept…")))
        << code;
  }
}

TEST_F(ConnectingStepsTest, MarkIsA13DpDiscWithAnEightDpTickWhenDone) {
  struct Case {
    float pxPerDp;
    bool done;
  };
  for (const Case& c : {Case{1, true}, Case{2, true}, Case{2, false}}) {
    gx::Harness h({.size = {200, 100}, .metric = {c.pxPerDp, c.pxPerDp}});
    gx::Dims got;
    h.frame([&](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints({{0, 0}, {200, 100}});
      // Moves the mark off the origin, so the rectangles expected below start at 10 and show that
      // it draws relative to the current offset.
      auto at = ctx.ops.pushOffset({10, 10});
      got = zvnStepMark(c.done, ctx);
    });
    // Whole at both scales: 13 px at one pixel per dp, 26 px at two.
    const int s = int(13 * c.pxPerDp);
    EXPECT_EQ(got, (gx::Dims{s, s, 0}));
    const auto all = testsupport::flatten(h.ops());
    const auto discs = testsupport::ofKind(all, OpKind::FillRoundRect);
    ASSERT_EQ(discs.size(), 1u);
    EXPECT_EQ(discs[0].rect, gx::RectF(10, 10, 10 + s, 10 + s));
    // A corner radius of half the side turns the rounded rectangle into a circle.
    EXPECT_FLOAT_EQ(discs[0].corners.tl, s / 2.0f);
    if (!c.done) {
      EXPECT_EQ(discs[0].color, toGx(homeColors.muted).withAlpha(64));
      EXPECT_TRUE(testsupport::ofKind(all, OpKind::StrokePath).empty());
      continue;
    }
    EXPECT_EQ(discs[0].color, paletteColor(Role::Success));
    // The tick: white strokes inside the centred 8 dp square.
    const float tick = 8 * c.pxPerDp, from = 10 + (s - tick) / 2;
    const auto strokes = testsupport::ofKind(all, OpKind::StrokePath);
    // Without a stroke the loop below would check nothing and pass.
    ASSERT_FALSE(strokes.empty());
    for (const auto& stroke : strokes) {
      EXPECT_EQ(stroke.color, gx::kWhite);
      for (const auto& cmd : stroke.path) {
        // Closing a path adds no point of its own to compare.
        if (cmd.kind == gx::Path::Cmd::Close) continue;
        // At one pixel per dp the square runs from 12.5 to 20.5, at two from 15 to 31; the 0.01
        // absorbs float rounding.
        EXPECT_GE(cmd.p[0].x, from - 0.01f);
        EXPECT_LE(cmd.p[0].x, from + tick + 0.01f);
        EXPECT_GE(cmd.p[0].y, from - 0.01f);
        EXPECT_LE(cmd.p[0].y, from + tick + 0.01f);
      }
    }
  }
}

TEST_F(ConnectingStepsTest, RowSpacesThreeStepsAndColoursLabelsByDone) {
  gx::TextTheme th;
  // Phase 2 leaves two steps done and the third open, so one row shows both label colours.
  const connectingProgress p = connectingSteps(2, kStateWaitingConsent, "relay");
  gx::Harness h({.size = {900, 100}});
  h.frame([&](gx::Frame& f) {
    gx::Context ctx = f.context().withConstraints({{0, 0}, {900, 100}});
    zvnConnectingSteps(th, p.steps, ctx);
  });
  const auto all = testsupport::flatten(h.ops());
  const auto discs = testsupport::ofKind(all, OpKind::FillRoundRect);
  const auto texts = testsupport::ofKind(all, OpKind::Text);
  // Both counts are asserted before indexing; mark i and label i are then paired by drawing order.
  ASSERT_EQ(discs.size(), 3u);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "Path found · relay");
  EXPECT_EQ(texts[0].color, toGx(homeColors.text));
  EXPECT_EQ(texts[1].color, toGx(homeColors.text));
  EXPECT_EQ(texts[2].text, "Receiving screen");
  EXPECT_EQ(texts[2].color, toGx(homeColors.muted));
  // Mark, 6 dp, label; the next step 16 dp after the label's end.
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(texts[i].rect.min.x, discs[i].rect.max.x + 6) << i;
  // A lower bound taken from the first label's left edge, so it does not depend on the exact width
  // the font gives the text.
  EXPECT_GT(discs[1].rect.min.x, texts[0].rect.min.x + 16);
  EXPECT_EQ(discs[2].color, toGx(homeColors.muted).withAlpha(64));
}

}  // namespace
}  // namespace viewerapp::testing_window
