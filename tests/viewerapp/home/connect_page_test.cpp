// The Connect page and the connect flow: the card's texts, the empty target, Enter and the
// button, "Checking…", the hand-over to the window in the next frame, the error line, the eye,
// the recent and LAN rows, the test target and the lower cards' layouts.
#include <imgui.h>

#include "home_page_fixture.h"
#include "viewerapp/home/home_prefs.h"

namespace viewerapp::home_page_testing {
namespace {

using ConnectPageTest = HomePageTest;

// Drives the Connect page on the harness, with dial_ in place of the network: it records the
// dialled targets and can hold a probe or make it fail. A connect step remembers the target and
// key, then starts the probe; the first frame after a good probe hands both to the window, which
// the fixture records in opened_. Tests therefore draw a frame, wait for probeDone() and draw
// again before they read opened_. The layout tests compare hit areas and padding at chosen window
// sizes.
TEST_F(ConnectPageTest, TheCardShowsItsTexts) {
  makeHome();
  frame();
  for (const char* want : {"SECURE REMOTE VIEWER", "Support without boundaries.",
                           "Connect by ZVN ID, address, or a device discovered on your local network.", "QUICK CONNECT",
                           "REMOTE ID OR LAN ADDRESS", "E2E KEY", "Connect", "Test first",
                           "Checks the road to that machine before you knock."}) {
    EXPECT_TRUE(textOp(want)) << want;
  }
  const auto kicker = textOp("QUICK CONNECT");
  EXPECT_EQ(kicker->color, toGx(homeColors.accent));
  EXPECT_FLOAT_EQ(kicker->f, drawnSize(gx::Weight::Bold, 9));
  const auto title = textOp("Support without boundaries.");
  EXPECT_FLOAT_EQ(title->f, drawnSize(gx::Weight::Bold, 30));
  EXPECT_EQ(title->color, toGx(homeColors.text));
}

// Vertices drawn in a colour inside a rectangle in the last frame.
int verticesIn(gx::Harness& h, gx::Color color, gx::RectF where) {
  // ImGui's draw data describes the last rendered frame, so a frame has to be drawn after a change
  // before counting.
  const ImDrawData* data = h.drawData();
  int n = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      // The packed colour has to match exactly, alpha included, so a faded shade of the same
      // colour is not counted.
      n += v.col == color.packed() && where.contains({v.pos.x, v.pos.y}) ? 1 : 0;
    }
  }
  return n;
}

TEST_F(ConnectPageTest, AnEmptyKeyFieldShowsTheBuiltInKeyAsItsHint) {
  zvnHome& home = makeHome();
  frame();
  home.targetEd.editor.setText("10.0.0.7");
  home.keyEd.editor.setText("secret");
  frame();
  auto field = areaOf(home.keyEd.editor.tag());
  ASSERT_TRUE(field);
  // With a key typed in, nothing inside the field has the muted colour, so what is counted after
  // emptying it is the hint alone.
  EXPECT_EQ(verticesIn(harness(), toGx(homeColors.muted), *field), 0);
  home.keyEd.editor.setText("");
  frame();
  // ImGui draws each glyph as a quad of four vertices, so six glyphs give 24.
  EXPECT_EQ(verticesIn(harness(), toGx(homeColors.muted), *field), 6 * 4) << "six glyphs: 739512";
}

TEST_F(ConnectPageTest, AnEmptyTargetAsksForOneAndRemembersNothing) {
  zvnHome& home = makeHome();
  frame();
  // Spaces alone count as no target.
  home.targetEd.editor.setText("   ");
  clickOn(&home.connectBtn);
  frame();
  EXPECT_EQ(home.connectErr, "Enter a remote ID or LAN address.");
  EXPECT_TRUE(shows("Enter a remote ID or LAN address."));
  // The check comes before the target is remembered or dialled, so a refused press leaves no trace
  // but the message.
  EXPECT_TRUE(home.state->frame().prefs.Recents.empty());
  EXPECT_FALSE(home.state->frame().dialing);
  EXPECT_TRUE(dial_.dialled().empty());
  const auto line = textOp("Enter a remote ID or LAN address.");
  EXPECT_EQ(line->color, paletteColor(Role::Error));
  EXPECT_FLOAT_EQ(line->f, drawnSize(gx::Weight::SemiBold, 10));
}

TEST_F(ConnectPageTest, EnterInTheTargetFieldConnectsLikeTheButton) {
  zvnHome& home = makeHome();
  frame();
  clickOn(home.targetEd.editor.tag());
  settle();
  home.targetEd.editor.setText("");
  // The spaces around the key are cut before it is stored and handed over: " k3y " becomes "k3y".
  home.keyEd.editor.setText(" k3y ");
  settle();
  harness().type("10.0.0.7");
  harness().key(gx::Key::Enter);
  settle();
  ASSERT_TRUE(probeDone());
  // A target without a port is dialled on 9150, while LastTarget keeps the text as it was typed.
  EXPECT_EQ(dial_.dialled(), (std::vector<std::string>{"10.0.0.7:9150"}));
  frame();
  EXPECT_EQ(opened_, (std::vector<Opened>{{"10.0.0.7:9150", "k3y"}}));
  EXPECT_EQ(home.state->frame().prefs.LastTarget, "10.0.0.7");
  EXPECT_EQ(home.state->frame().prefs.E2EKey, "k3y");
}

TEST_F(ConnectPageTest, TheButtonReadsCheckingWhileTheProbeRunsAndTheWindowGetsTheTargetOnce) {
  zvnHome& home = makeHome();
  frame();
  // Held before the click, so that the probe cannot end before the "Checking…" frames are drawn.
  dial_.hold(true);
  home.targetEd.editor.setText("10.0.0.8:9200");
  home.keyEd.editor.setText("");
  clickOn(&home.connectBtn);
  frame();
  frame();
  EXPECT_TRUE(shows("Checking\u2026"));
  EXPECT_FALSE(shows("Connect\u2026"));
  // Pressing again while checking notes the new target but the running probe decides.
  home.targetEd.editor.setText("10.0.0.9");
  clickOn(&home.connectBtn);
  frame();
  EXPECT_EQ(home.state->frame().prefs.LastTarget, "10.0.0.9");
  EXPECT_TRUE(opened_.empty());
  dial_.hold(false);
  ASSERT_TRUE(probeDone());
  frame();
  EXPECT_EQ(opened_, (std::vector<Opened>{{"10.0.0.8:9200", ""}}));
  // Another frame with the finished probe must not open the window a second time.
  frame();
  EXPECT_EQ(opened_.size(), 1u) << "handed over exactly once";
  EXPECT_FALSE(shows("Checking\u2026"));
}

TEST_F(ConnectPageTest, TheErrorLinePrefersTheProbesMessage) {
  zvnHome& home = makeHome();
  // Stands for a window that refuses the target: it accepts the call and leaves its message on the
  // card.
  onOpen_ = [&](const std::string&, const std::string&) { home.connectErr = kOpenElsewhereText; };
  frame();
  home.targetEd.editor.setText("10.0.0.7");
  clickOn(&home.connectBtn);
  frame();
  ASSERT_TRUE(probeDone());
  frame();  // handed over; the window refuses: open in another window
  frame();
  EXPECT_TRUE(shows("That machine is already open in another ZVN window."));

  dial_.failWith(true);
  clickOn(&home.connectBtn);
  frame();
  EXPECT_FALSE(shows("That machine is already open")) << "a new connect step clears the card's error";
  // Sets the card's message again while the probe is out, so both messages exist when it fails and
  // the probe's has to win.
  home.connectErr = kOpenElsewhereText;
  ASSERT_TRUE(probeDone());
  frame();
  const std::string failed =
      "Nothing answered at 10.0.0.7:9150 \u2014 check the address, and that ZVN is running and sharing on that machine.";
  EXPECT_TRUE(shows(failed));
  EXPECT_FALSE(shows("That machine is already open"));
  // The one entry is from the first connect, whose probe succeeded.
  EXPECT_EQ(opened_.size(), 1u) << "a failed probe opens nothing";
}

TEST_F(ConnectPageTest, TheEyeShowsAndHidesTheKey) {
  zvnHome& home = makeHome();
  frame();
  // These bytes are the bullet U+2022 in UTF-8.
  EXPECT_EQ(home.keyEd.editor.options().mask, "\xE2\x80\xA2");
  clickOn(&home.keyEyeBtn);
  settle();
  EXPECT_TRUE(home.keyReveal);
  EXPECT_EQ(home.keyEd.editor.options().mask, "");
  clickOn(&home.keyEyeBtn);
  frame();
  EXPECT_EQ(home.keyEd.editor.options().mask, "\xE2\x80\xA2");
  EXPECT_EQ(harness().cursor(), gx::Cursor::Pointer) << "the eye takes the pointing hand";
}

TEST(ConnectTargets, TestFirstSplitsHostAndNumericPort) {
  struct Case {
    const char* text;
    std::string host;
    int port;
  };
  // A port is split off only when it is a usable number: "92x" and 99999999999 stay part of the
  // host, and the default 9150 is used. "fe80::1" has colons but no brackets, so it is all host;
  // "[fe80::1]:9300" gives the host without brackets and port 9300.
  const Case cases[] = {
      {"10.0.0.7:9200", "10.0.0.7", 9200},  {"10.0.0.7", "10.0.0.7", 9150},
      {"1234567890", "1234567890", 9150},   {"123 456 7890", "123 456 7890", 9150},
      {"10.0.0.7:92x", "10.0.0.7:92x", 9150}, {"fe80::1", "fe80::1", 9150},
      {"[fe80::1]:9300", "fe80::1", 9300},   {"10.0.0.7:99999999999", "10.0.0.7:99999999999", 9150},
  };
  for (const Case& c : cases) {
    auto [host, port] = diagTarget(c.text);
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(ConnectTargets, ALanDeviceBecomesAddressAndPort) {
  EXPECT_EQ(lanPeerTarget("10.0.0.7", 9150), "10.0.0.7:9150");
  // A port of zero or less means that none is known, so the address stands alone.
  EXPECT_EQ(lanPeerTarget("10.0.0.7", 0), "10.0.0.7");
  EXPECT_EQ(lanPeerTarget("10.0.0.7", -3), "10.0.0.7");
  // An IPv6 address gets brackets, since its own colons would hide where the port begins.
  EXPECT_EQ(lanPeerTarget("fe80::2", 9150), "[fe80::2]:9150");
}

// The connect step remembers the target with its key before the probe runs: it is a recent
// computer while the probe still waits, and stays one when the probe finds nothing there.
TEST_F(ConnectPageTest, EveryConnectStepIsARecentComputerBeforeItsProbe) {
  // A recent with a key of its own is there from the start, to show that the new step is put
  // before it and does not change it.
  zvnHomePrefs stored;
  stored.Recents = {recentOf("10.0.0.7", "working-key")};
  ASSERT_TRUE(saveZVNHomePrefs(stored, options().services.prefsFile));
  zvnHome& home = makeHome();
  frame();
  using Recents = std::vector<std::pair<std::string, std::string>>;
  const auto recents = [&] {
    Recents out;
    for (const zvnRecent& r : home.state->frame().prefs.Recents) out.emplace_back(r.Target, r.Key);
    return out;
  };
  // Reads the file anew on each call, so it shows what was saved and not what the home holds in
  // memory.
  const auto storedRecents = [&] {
    Recents out;
    for (const zvnRecent& r : loadZVNHomePrefs(options().services.prefsFile).Recents) out.emplace_back(r.Target, r.Key);
    return out;
  };

  // Both are set: the probe first waits, so the list can be checked in between, and then fails
  // once it is let go.
  dial_.hold(true);
  dial_.failWith(true);
  home.targetEd.editor.setText("10.0.0.9");
  clickOn(home.keyEd.editor.tag());
  harness().type("typo-key");
  settle();
  clickOn(&home.connectBtn);
  frame();
  // The newest target comes first, each with the key it was tried with.
  const Recents want{{"10.0.0.9", "typo-key"}, {"10.0.0.7", "working-key"}};
  EXPECT_EQ(recents(), want) << "remembered while the probe still waits";
  // The file is written on another task, so reading it before this wait could still find the old
  // list.
  ASSERT_TRUE(home.state->waitForSaves(10s)) << "desktop.json is written on the saver's task";
  EXPECT_EQ(storedRecents(), want);
  dial_.hold(false);
  ASSERT_TRUE(probeDone());
  frame();
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(recents(), want) << "an unreachable target stays";
  EXPECT_EQ(storedRecents(), want);
  EXPECT_EQ(home.state->frame().prefs.LastTarget, "10.0.0.9");
  EXPECT_EQ(home.state->frame().prefs.E2EKey, "typo-key");
}

// What the key field shows is the key the session gets: the built-in key it starts with for a
// blank stored one is handed over like any other.
TEST_F(ConnectPageTest, TheKeyTheFieldShowsIsTheKeyHandedOver) {
  zvnHome& home = makeHome();
  frame();
  // No key is stored here, so the field starts with the built-in one.
  ASSERT_EQ(home.keyEd.editor.text(), "739512");
  // One whole connect: the first frame takes the click, and the one after the probe hands over the
  // target. A failed wait ends only this lambda.
  const auto connectTo = [&](const char* target) {
    home.targetEd.editor.setText(target);
    clickOn(&home.connectBtn);
    frame();
    ASSERT_TRUE(probeDone());
    frame();
  };
  connectTo("10.0.0.7");
  clickOn(home.keyEd.editor.tag());
  harness().type("4242");
  settle();
  connectTo("10.0.0.9");
  // A LAN row hands over the key the field shows as well.
  home.state->update([&](zvnHomeFields& f) { f.lanPeers = {peerAt("10.0.0.11", 9150)}; });
  frame();
  // The row's button can be clicked only once a frame has drawn the new peer.
  clickOn(&home.lanPeerBtns[0]);
  frame();
  ASSERT_TRUE(probeDone());
  frame();
  EXPECT_EQ(opened_, (std::vector<Opened>{{"10.0.0.7:9150", "739512"}, {"10.0.0.9:9150", "4242"},
                                          {"10.0.0.11:9150", "4242"}}));
  EXPECT_EQ(home.state->frame().prefs.E2EKey, "4242");
}

TEST_F(ConnectPageTest, TheLowerCardsPadToTheSameRowCount) {
  struct Case {
    int recents, peers;
    int width;  // of the window
    pairPad want;
  };
  // The wanted pair is the number of blank rows added to the recents and to the LAN card. One
  // recent beside four peers needs 3 more. Three recents beside no peers add 2 and not 3, since
  // the empty LAN card counts as one row. No padding is added when the cards are stacked or the
  // LAN card is alone.
  const Case cases[] = {
      {3, 0, 2000, {0, 2}},  // side by side (scrolling: the window is too short to fill)
      {1, 4, 2000, {3, 0}},
      {2, 2, 2000, {0, 0}},
      {3, 0, 238 + 60 + 719, {0, 0}},  // stacked
      {0, 3, 2000, {0, 0}},            // the LAN card alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.recents << " recents, " << c.peers << " peers, width " << c.width);
    zvnHomePrefs prefs;
    for (int i = 0; i < c.recents; ++i) prefs.Recents.push_back(recentOf("10.0.1." + std::to_string(i)));
    ASSERT_TRUE(saveZVNHomePrefs(prefs, options().services.prefsFile));
    // The home goes before the harness it is drawn on, and both are made anew because size_ is
    // read when they are built.
    home_.reset();
    harness_.reset();
    size_ = {c.width, 400};
    zvnHome& home = makeHome();
    home.state->update([&](zvnHomeFields& f) {
      for (int i = 0; i < c.peers; ++i) f.lanPeers.push_back(peerAt("10.0.2." + std::to_string(i), 0));
      f.lanScanned = true;  // as found by a scan just now
      f.lanScannedAt = harness().clock().wallNow();
    });
    frame();
    EXPECT_EQ(home.pad, c.want);
  }
}

TEST_F(ConnectPageTest, TheInputRowStacksWhenTwoColumnsDoNotFit) {
  // The card's inside begins at 238 + 30 + 18 and ends 30 + 18 before the right edge. The second
  // width, 821, therefore leaves 773 - 286 = 487 for the inputs, while 1040 leaves 706.
  for (int width : {1040, 238 + 60 + 36 + 487}) {
    SCOPED_TRACE(width);
    home_.reset();
    harness_.reset();
    size_ = {width, 680};
    zvnHome& home = makeHome();
    frame();
    auto button = areaOf(&home.connectBtn);
    auto target = areaOf(home.targetEd.editor.tag());
    ASSERT_TRUE(button && target);
    const bool pair = width == 1040;
    if (pair) {
      EXPECT_LT(button->w(), 200) << "natural width beside the key";
      // Starting to the right of the target field shows that the button shares a row with the
      // inputs and is not under them.
      EXPECT_GT(button->min.x, target->max.x);
    } else {
      EXPECT_GT(button->min.y, target->max.y) << "below the fields";
      EXPECT_EQ(button->min.x, 238 + 30 + 18) << "stretched over the card";
      EXPECT_EQ(button->max.x, width - 30 - 18);
    }
  }
}

}  // namespace
}  // namespace viewerapp::home_page_testing
