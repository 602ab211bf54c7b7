/*
 * Drives the screen input code with hand-built pointer, wheel, key, text and focus events, then
 * compares the JSON messages held in a recording app with the expected ones. Events go through
 * handleScreenEvents together with a screenUI, the app and the picture's place in the stage. What
 * comes back is spread over the returned asks, the fields of screenUI, the app's sent list and its
 * pending pointer move. The screenUI and the app carry state from one call to the next, so a test
 * that runs several batches on the same pair depends on their order.
 */
#include "viewerapp/screen/screen_input.h"

#include <gtest/gtest.h>

#include "recording_app.h"
#include "viewerapp/screen/input_messages.h"

namespace {

using namespace viewerapp;
using screentest::asJson;
using screentest::expected;
using screentest::recordingApp;

// A 1920 × 1080 picture fitted into a 960 × 600 stage: 960 × 540 at (0, 30), letterboxed above
// and below.
const pictureSpot kSpot{0, 30, 960, 540, 0, 0};
// The same picture at scale 1 in that stage: it overflows by 480 and 240 on each side.
const pictureSpot kOverflow{-480, -240, 1920, 1080, 480, 240};

// The buttons argument is the whole set held after the event, not the button that changed. A
// release of the last button therefore passes 0, and which button went up follows from the set
// held before.
pointerEvent pointer(pointerKind kind, float x, float y, buttonSet buttons = 0, modifierSet modifiers = 0) {
  pointerEvent event;
  event.kind = kind;
  event.x = x;
  event.y = y;
  event.buttons = buttons;
  event.modifiers = modifiers;
  return event;
}

// The fixed position (100, 100) lies inside kSpot, whose picture covers x 0 to 960 and y 30 to
// 570, so letterbox clamping plays no part in the wheel tests.
pointerEvent scroll(float dx, float dy, modifierSet modifiers = 0) {
  pointerEvent event = pointer(pointerKind::scroll, 100, 100, 0, modifiers);
  event.scrollX = dx;
  event.scrollY = dy;
  return event;
}

// With no modifiers and no press flag given, this is a plain key going down; a release has to be
// asked for with false as the third argument.
keyEvent key(std::string_view name, modifierSet modifiers = 0, bool press = true) {
  return keyEvent{std::string(name), modifiers, press};
}

screenInputAsks run(screenUI& ui, recordingApp& app, std::vector<screenEvent> events, const pictureSpot& spot = kSpot) {
  return handleScreenEvents(ui, app, events, spot);
}

TEST(ScreenInputTest, ClicksAtTheCentreAndWhichButton) {
  screenUI ui;
  recordingApp app;
  // The point (480, 300) gives 480 / 960 = 0.5 across and (300 - 30) / 540 = 0.5 down, because the
  // picture starts 30 below the top of the stage.
  const auto asks = run(ui, app,
                        {pointer(pointerKind::press, 480, 300, kButtonPrimary),
                         pointer(pointerKind::release, 480, 300, 0)});
  EXPECT_TRUE(asks.focus) << "a press asks for keyboard focus";
  EXPECT_EQ(asJson(app.sent), expected({R"({"kind":"button","down":true,"x":0.5,"y":0.5})",
                                        R"({"kind":"button","x":0.5,"y":0.5})"}))
      << "button 0 and an up are not written";

  app.sent.clear();
  // The picture's corners map to exactly (0, 0) and (1, 1). A coordinate of 0 is left out of the
  // message just as button 0 is, so the first pair carries no x or y. On the wire the secondary
  // button is 2 and the tertiary is 1.
  run(ui, app,
      {pointer(pointerKind::press, 0, 30, kButtonSecondary), pointer(pointerKind::release, 0, 30, 0),
       pointer(pointerKind::press, 960, 570, kButtonTertiary), pointer(pointerKind::release, 960, 570, 0)});
  EXPECT_EQ(asJson(app.sent), expected({R"({"kind":"button","button":2,"down":true})",
                                        R"({"kind":"button","button":2})",
                                        R"({"kind":"button","button":1,"down":true,"x":1,"y":1})",
                                        R"({"kind":"button","button":1,"x":1,"y":1})"}));

  // A second button pressed while the first is held names the new one; its release the released.
  app.sent.clear();
  // The held sets run primary, both, secondary, none. The difference between neighbours gives
  // primary down, secondary down, primary up, secondary up, so the third message names button 0
  // although the event itself carries kButtonSecondary.
  run(ui, app,
      {pointer(pointerKind::press, 480, 300, kButtonPrimary),
       pointer(pointerKind::press, 480, 300, kButtonPrimary | kButtonSecondary),
       pointer(pointerKind::release, 480, 300, kButtonSecondary), pointer(pointerKind::release, 480, 300, 0)});
  EXPECT_EQ(asJson(app.sent), expected({R"({"kind":"button","down":true,"x":0.5,"y":0.5})",
                                        R"({"kind":"button","button":2,"down":true,"x":0.5,"y":0.5})",
                                        R"({"kind":"button","x":0.5,"y":0.5})",
                                        R"({"kind":"button","button":2,"x":0.5,"y":0.5})"}));
}

TEST(ScreenInputTest, ThePointerInTheLetterboxClampsToTheEdge) {
  struct Case {
    float x, y;
    double nx, ny;
  };
  // Each axis clamps on its own. At y = 590 the fraction would be 560 / 540, so it becomes 1 while
  // x stays 0.5. The last case lies inside the picture and is not clamped: 240 / 960 and (165 -
  // 30) / 540 are both 0.25.
  const Case cases[] = {{480, 10, 0.5, 0}, {480, 590, 0.5, 1}, {-50, 300, 0, 0.5}, {2000, 300, 1, 0.5}, {240, 165, 0.25, 0.25}};
  for (const Case& c : cases) {
    screenUI ui;
    recordingApp app;
    run(ui, app, {pointer(pointerKind::move, c.x, c.y)});
    EXPECT_DOUBLE_EQ(ui.lastNormX, c.nx) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(ui.lastNormY, c.ny) << c.x << "," << c.y;
    EXPECT_TRUE(app.sent.empty()) << "moves go through the flusher";
    const auto pending = app.pointer.takePending();
    // Stops the test when no move is waiting, since the next lines dereference the result.
    ASSERT_TRUE(pending);
    EXPECT_DOUBLE_EQ(pending->x, c.nx);
    EXPECT_DOUBLE_EQ(pending->y, c.ny);
    EXPECT_TRUE(ui.ptrInView);
    // The raw stage position is kept unclamped beside the fraction: for the third case it stays
    // -50 while lastNormX is 0.
    EXPECT_FLOAT_EQ(ui.lastPtrX, c.x);
  }
  // A picture of no width has no fraction: the pointer counts as at its start.
  screenUI ui;
  recordingApp app;
  // The pointer is to the right of the picture's start, yet the result is 0 and not 1: with a
  // width of 0 the division has no meaning, so the fraction falls back to the start.
  run(ui, app, {pointer(pointerKind::move, 10, 10)}, pictureSpot{5, 5, 0, 0, 0, 0});
  EXPECT_EQ(ui.lastNormX, 0);
  run(ui, app, {pointer(pointerKind::leave, 10, 10)});
  EXPECT_FALSE(ui.ptrInView);
}

TEST(ScreenInputTest, WheelAndText) {
  screenUI ui;
  recordingApp app;
  // Each wheel axis is limited to the range -2000 to 2000 and keeps its sign, so -5000 and 9000
  // become -2000 and 2000. Empty text produces no message.
  run(ui, app, {scroll(3, -120), scroll(-5000, 9000), textEvent{"héllo"}, textEvent{""}});
  EXPECT_EQ(asJson(app.sent), expected({R"({"kind":"wheel","dx":3,"dy":-120})",
                                        R"({"kind":"wheel","dx":-2000,"dy":2000})",
                                        R"({"kind":"text","text":"héllo"})"}));
}

TEST(ScreenInputTest, KeysWithControl) {
  struct Case {
    const char* name;
    // The events of one case are handed over as a single batch, so a key and the text it typed
    // arrive together.
    std::vector<screenEvent> events;
    bool hostIsMac;
    std::vector<const char*> want;
  };
  // A key that is not a modifier sends both its down and its up on the press: several cases give
  // no release event and still expect the up, and the release of A in the Ctrl+A case adds
  // nothing. Modifiers pressed by themselves stay down until their own release or a loss of focus.
  const std::vector<Case> cases = {
      {"a typed letter is text, not a key", {key("A"), textEvent{"a"}}, false, {R"({"kind":"text","text":"a"})"}},
      {"Ctrl+A",
       {key(keyName::kCtrl, kModCtrl), key("A", kModCtrl), key("A", kModCtrl, false), key(keyName::kCtrl, 0, false)},
       false,
       {R"({"kind":"key","code":"ControlLeft","down":true})", R"({"kind":"key","code":"KeyA","down":true})",
        R"({"kind":"key","code":"KeyA"})", R"({"kind":"key","code":"ControlLeft"})"}},
      {"Command+C to a host that is not a Mac: Command is Control",
       {key(keyName::kCommand, kModCommand), key("C", kModCommand), key(keyName::kCommand, 0, false)},
       false,
       {R"({"kind":"key","code":"ControlLeft","down":true})", R"({"kind":"key","code":"KeyC","down":true})",
        R"({"kind":"key","code":"KeyC"})", R"({"kind":"key","code":"ControlLeft"})"}},
      {"a modifier the remote has not seen goes down before and up after",
       {key("C", kModCtrl | kModShift)},
       false,
       {R"({"kind":"key","code":"ControlLeft","down":true})", R"({"kind":"key","code":"ShiftLeft","down":true})",
        R"({"kind":"key","code":"KeyC","down":true})", R"({"kind":"key","code":"KeyC"})",
        R"({"kind":"key","code":"ShiftLeft"})", R"({"kind":"key","code":"ControlLeft"})"}},
      {"Command on a Mac host is Meta",
       {key("V", kModCommand)},
       true,
       {R"({"kind":"key","code":"MetaLeft","down":true})", R"({"kind":"key","code":"KeyV","down":true})",
        R"({"kind":"key","code":"KeyV"})", R"({"kind":"key","code":"MetaLeft"})"}},
      {"Enter, Tab, Escape, an arrow and F5 go down and up; Space is text",
       {key(keyName::kReturn), key(keyName::kTab), key(keyName::kEscape), key(keyName::kLeftArrow), key("F5"),
        key(keyName::kSpace), textEvent{" "}},
       false,
       {R"({"kind":"key","code":"Enter","down":true})", R"({"kind":"key","code":"Enter"})",
        R"({"kind":"key","code":"Tab","down":true})", R"({"kind":"key","code":"Tab"})",
        R"({"kind":"key","code":"Escape","down":true})", R"({"kind":"key","code":"Escape"})",
        R"({"kind":"key","code":"ArrowLeft","down":true})", R"({"kind":"key","code":"ArrowLeft"})",
        R"({"kind":"key","code":"F5","down":true})", R"({"kind":"key","code":"F5"})",
        R"({"kind":"text","text":" "})"}},
      {"Ctrl+Alt+Delete", {key(keyName::kDeleteForward, kModCtrl | kModAlt)}, false, {R"({"kind":"cad"})"}},
      {"focus loss releases held modifiers in byte order",
       {key(keyName::kShift, kModShift), key(keyName::kAlt, kModShift | kModAlt), focusEvent{false}},
       false,
       {R"({"kind":"key","code":"ShiftLeft","down":true})", R"({"kind":"key","code":"AltLeft","down":true})",
        R"({"kind":"key","code":"AltLeft"})", R"({"kind":"key","code":"ShiftLeft"})"}},
  };
  for (const Case& c : cases) {
    // remoteIsApple outlives the loop body, unlike ui and app, so each case sets it anew along
    // with app.mac to keep the two in agreement.
    remoteIsApple = c.hostIsMac;
    screenUI ui;
    recordingApp app;
    app.mac = c.hostIsMac;
    handleScreenEvents(ui, app, c.events, kSpot);
    std::vector<base::Json> want;
    // The parse result is dereferenced unchecked, so every expected string in the table must be
    // valid JSON.
    for (const char* text : c.want) want.push_back(*base::parseJson(text));
    EXPECT_EQ(asJson(app.sent), want) << c.name;
  }
  // Puts the shared flag back so that tests running later in the same process do not start with a
  // Mac host.
  remoteIsApple = false;
}

// The key routing builds its Ctrl+Alt+Delete message itself: the same bytes as sendCAD.
TEST(ScreenInputTest, CtrlAltDeleteIsTheBytesSendCADWrites) {
  screenUI ui;
  recordingApp routed;
  run(ui, routed, {key(keyName::kDeleteForward, kModCtrl | kModAlt)});
  recordingApp direct;
  sendCAD(direct);
  // Has to hold before sent[0] is read below.
  ASSERT_EQ(routed.sent.size(), 1u);
  // Compares the raw strings rather than parsed JSON, so a difference in spacing or field order
  // would also fail.
  EXPECT_EQ(routed.sent, direct.sent);
  EXPECT_EQ(routed.sent[0], R"({"kind":"cad"})");
}

TEST(ScreenInputTest, FullScreenToggleInAnySession) {
  for (bool control : {true, false}) {
    screenUI ui;
    recordingApp app;
    app.control = control;
    run(ui, app, {key("F", kModCtrl | kModAlt)});
    EXPECT_TRUE(ui.wantFullscreen) << control;
    // The handler only records a wish in wantFullscreen. The test plays the window's part by
    // setting isFullscreen, after which the same shortcut asks to leave full screen.
    ui.isFullscreen = true;
    run(ui, app, {key("F", kModCtrl | kModAlt)});
    EXPECT_FALSE(ui.wantFullscreen) << control;
    EXPECT_TRUE(app.sent.empty()) << control;
  }
}

TEST(ScreenInputTest, WithoutControlNothingIsSentAndTheViewZoomsAndPans) {
  screenUI ui;
  recordingApp app;
  app.control = false;
  // The batch mixes input that would be sent in a controlled session with zoom keys that act
  // locally. Both "+" and "=" zoom in, which gives two clicks in against one out.
  auto asks = run(ui, app,
                  {pointer(pointerKind::press, 100, 100, kButtonPrimary), pointer(pointerKind::release, 100, 100),
                   pointer(pointerKind::move, 120, 120), key(keyName::kCtrl, kModCtrl),
                   key(keyName::kDeleteForward, kModCtrl | kModAlt), key("A", kModCtrl), textEvent{"x"},
                   focusEvent{false}, key("+"), key("="), key("-")},
                  kOverflow);
  EXPECT_TRUE(app.sent.empty());
  EXPECT_FALSE(app.pointer.takePending());
  EXPECT_TRUE(asks.focus);
  EXPECT_TRUE(asks.frame);
  EXPECT_EQ(ui.zoomInClicks, 2);
  EXPECT_EQ(ui.zoomOutClicks, 1);
  // The Ctrl press is not recorded as held, so no later release can be owed to the remote.
  EXPECT_TRUE(ui.held.empty());

  // The arrows pan 60 within the overflow; the right arrow shows more of the right side.
  run(ui, app, {key(keyName::kRightArrow), key(keyName::kDownArrow), key(keyName::kDownArrow)}, kOverflow);
  EXPECT_DOUBLE_EQ(ui.panX, -60);
  EXPECT_DOUBLE_EQ(ui.panY, -120);
  // Twenty steps of 60 are far more than needed: 9 take panX from -60 to 480 and 6 take panY from
  // -120 to 240. The rest show that the pan stops at the overflow of kOverflow.
  for (int i = 0; i < 20; ++i) run(ui, app, {key(keyName::kLeftArrow), key(keyName::kUpArrow)}, kOverflow);
  EXPECT_DOUBLE_EQ(ui.panX, 480);
  EXPECT_DOUBLE_EQ(ui.panY, 240);

  // Ctrl+wheel zooms (up: in); a plain wheel pans by its amounts.
  ui.zoomInClicks = ui.zoomOutClicks = 0;
  // The third event has no vertical amount and counts in neither direction, so each counter ends
  // at 1.
  run(ui, app, {scroll(0, -1, kModCtrl), scroll(0, 1, kModCtrl), scroll(0, 0, kModCtrl)}, kOverflow);
  EXPECT_EQ(ui.zoomInClicks, 1);
  EXPECT_EQ(ui.zoomOutClicks, 1);
  asks = run(ui, app, {scroll(100, 30)}, kOverflow);
  EXPECT_TRUE(asks.frame);
  // Scroll amounts are subtracted from the pan: 480 - 100 = 380 and 240 - 30 = 210.
  EXPECT_DOUBLE_EQ(ui.panX, 380);
  EXPECT_DOUBLE_EQ(ui.panY, 210);
  // Without overflow a plain wheel does nothing.
  asks = run(ui, app, {scroll(100, 30)}, kSpot);
  EXPECT_FALSE(asks.frame);
  EXPECT_TRUE(app.sent.empty());
}

TEST(ScreenInputTest, ResetReleasesEverythingAndHidesThePicture) {
  screenUI ui;
  recordingApp app;
  // One press event brings in two buttons at once, and both are then held. The downs are cleared
  // from the list so that only what the reset sends is compared.
  run(ui, app,
      {pointer(pointerKind::move, 240, 165), pointer(pointerKind::press, 240, 165, kButtonSecondary | kButtonPrimary),
       key(keyName::kShift, kModShift), key(keyName::kCtrl, kModShift | kModCtrl)});
  app.sent.clear();
  resetScreenInput(ui, &app);
  // The ups use the last pointer fraction, 0.25 on both axes. Buttons come first, then keys in
  // byte order, so ControlLeft precedes ShiftLeft although Shift was pressed first. The viewing
  // message closes the sequence, with its false value left out.
  EXPECT_EQ(asJson(app.sent), expected({R"({"kind":"button","x":0.25,"y":0.25})",
                                        R"({"kind":"button","button":2,"x":0.25,"y":0.25})",
                                        R"({"kind":"key","code":"ControlLeft"})",
                                        R"({"kind":"key","code":"ShiftLeft"})", R"({"kind":"viewing"})"}));
  EXPECT_EQ(app.visibility, std::vector<bool>{false});
  EXPECT_EQ(ui.prevButtons, 0);
  EXPECT_FALSE(ui.ptrInView);
  EXPECT_TRUE(ui.held.empty());

  // Without control only the picture is hidden; without a session only the fields are cleared.
  recordingApp viewOnly;
  viewOnly.control = false;
  // Set by hand so that there is a button to release; without control no up is sent for it.
  ui.prevButtons = kButtonPrimary;
  resetScreenInput(ui, &viewOnly);
  EXPECT_EQ(asJson(viewOnly.sent), expected({R"({"kind":"viewing"})"}));
  ui.prevButtons = kButtonPrimary;
  ui.ptrInView = true;
  // A null app is allowed: there is nobody to send to, but the fields must still be cleared.
  resetScreenInput(ui, nullptr);
  EXPECT_EQ(ui.prevButtons, 0);
  EXPECT_FALSE(ui.ptrInView);
}

TEST(ScreenInputTest, AppOperations) {
  recordingApp app;
  sendWinKey(app);
  sendCAD(app);
  sendQuality(app, 70);
  sendColors(app, 0);
  releaseHeld(app, 0);  // nothing held: nothing sent
  // releaseHeld takes its position from the app's pointer, so this move supplies the 0.75 and 0.5
  // in the last message. The move itself does not appear in the sent list.
  app.pointer.sendMove(0.75, 0.5);
  releaseHeld(app, kButtonTertiary);
  EXPECT_EQ(asJson(app.sent), expected({R"({"kind":"key","code":"MetaLeft","down":true})",
                                        R"({"kind":"key","code":"MetaLeft"})", R"({"kind":"cad"})",
                                        R"({"kind":"quality","value":70})", R"({"kind":"colors"})",
                                        R"({"kind":"button","button":1,"x":0.75,"y":0.5})"}));

  // No link: sends fail quietly and a sequence goes on.
  app.sent.clear();
  app.linkUp = false;
  // The return value tells the caller that the message did not go out.
  EXPECT_FALSE(sendKey(app, "KeyA", true));
  sendShortcut(app, "KeyA", {"ControlLeft"});
  EXPECT_TRUE(app.sent.empty());
}

}  // namespace
