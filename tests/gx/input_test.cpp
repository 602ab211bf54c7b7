// Input routing over the previous frame's hit areas: what is on top, pass-through, the grab of
// the presser, enter and leave, scroll, the secondary button and clickables.
#include <gtest/gtest.h>

#include "gx/clickable.h"
#include "gx/headless.h"
#include "gx/layout.h"
#include "gx/ordered_input.h"
#include "print.h"

namespace gx {
namespace {

std::vector<PointerKind> kinds(std::span<const PointerEvent> events) {
  std::vector<PointerKind> out;
  for (const PointerEvent& e : events) out.push_back(e.kind);
  return out;
}

TEST(Router, BlankMarginOfACardReachesTheClickableBelowIt) {
  // A full-window clickable; over it a card (drawing only) holding a button in its middle.
  Harness h({.size = {400, 300}});
  Clickable backdrop, button;
  int backdropClicks = 0, buttonClicks = 0;
  auto ui = [&](Frame& f) {
    Context& ctx = f.context();
    backdropClicks += backdrop.clicks(ctx);
    buttonClicks += button.clicks(ctx);
    backdrop.layout(ctx, [](Context& c) { return Dims{c.cs.max.x, c.cs.max.y, 0}; });
    auto at = ctx.ops.pushOffset({100, 100});
    ctx.ops.fillRoundRect(RectF::ofSize(200, 100), Corners::all(12), kWhite);  // the card
    auto inner = ctx.ops.pushOffset({50, 30});
    button.layout(ctx, [](Context&) { return Dims{100, 40, 0}; });
  };
  h.frame(ui);
  h.click({110, 110});  // the card's margin
  h.settle(ui);
  EXPECT_EQ(backdropClicks, 1);
  EXPECT_EQ(buttonClicks, 0);
  h.click({200, 150});  // the button
  h.settle(ui);
  EXPECT_EQ(backdropClicks, 1);
  EXPECT_EQ(buttonClicks, 1);
  EXPECT_EQ(h.cursor(), Cursor::Pointer);
}

TEST(Router, PassThroughAreasShareEventsWithTheAreasBelow) {
  Harness h({.size = {200, 200}});
  int below = 0, above = 0;
  auto ui = [&](Frame& f) {
    Context& ctx = f.context();
    for (const PointerEvent& e : ctx.pointerEvents(&below)) below += e.kind == PointerKind::Press;
    for (const PointerEvent& e : ctx.pointerEvents(&above)) above += e.kind == PointerKind::Press;
    ctx.ops.hitArea(RectF::ofSize(200, 200), &below);
    ctx.ops.hitArea(RectF::ofSize(100, 100), &above, {.passThrough = true});
  };
  h.frame(ui);
  h.press({50, 50});
  h.frame(ui);
  EXPECT_EQ(above, 1);
  EXPECT_EQ(below, 1);
}

TEST(Router, DragStaysWithThePressingTagAfterThePointerLeavesIt) {
  Harness h({.size = {300, 300}});
  int grip = 0, other = 0;
  std::vector<PointerEvent> gripEvents, otherEvents;
  auto ui = [&](Frame& f) {
    Context& ctx = f.context();
    for (const PointerEvent& e : ctx.pointerEvents(&grip)) gripEvents.push_back(e);
    for (const PointerEvent& e : ctx.pointerEvents(&other)) otherEvents.push_back(e);
    auto at = ctx.ops.pushOffset({10, 10});
    ctx.ops.hitArea(RectF::ofSize(20, 20), &grip);
    auto next = ctx.ops.pushOffset({100, 0});
    ctx.ops.hitArea(RectF::ofSize(100, 100), &other);
  };
  h.frame(ui);
  h.press({15, 15});
  h.move({60, 60});    // off the grip, over nothing
  h.move({150, 50});   // over the other area
  h.release({150, 50});
  h.settle(ui);
  std::vector<PointerEvent> grip2;
  for (const PointerEvent& e : gripEvents) {
    if (e.kind != PointerKind::Move) grip2.push_back(e);
  }
  EXPECT_EQ(kinds(grip2), (std::vector<PointerKind>{PointerKind::Enter, PointerKind::Press, PointerKind::Leave,
                                                    PointerKind::Drag, PointerKind::Drag, PointerKind::Drag,
                                                    PointerKind::Release}));
  ASSERT_EQ(grip2.size(), 7u);
  EXPECT_EQ(grip2[1].pos, PointF(5, 5));  // relative to the grip's origin
  EXPECT_TRUE(grip2[1].inside);
  EXPECT_EQ(grip2.back().pos, PointF(140, 40));
  EXPECT_FALSE(grip2.back().inside);
  // The other area saw the pointer come and nothing of the press.
  EXPECT_EQ(kinds(otherEvents), (std::vector<PointerKind>{PointerKind::Enter}));
}

TEST(Router, EnterAndLeaveAlsoWhenTheAreaMovesUnderARestingPointer) {
  Harness h({.size = {300, 300}});
  float x = 0;
  std::vector<PointerKind> seen;
  auto ui = [&](Frame& f) {
    Context& ctx = f.context();
    for (const PointerEvent& e : ctx.pointerEvents(&seen)) seen.push_back(e.kind);
    auto at = ctx.ops.pushOffset({x, 0});
    ctx.ops.hitArea(RectF::ofSize(50, 50), &seen);
  };
  h.frame(ui);
  h.move({20, 20});
  h.frame(ui);
  EXPECT_EQ(seen, (std::vector<PointerKind>{PointerKind::Enter, PointerKind::Move}));
  seen.clear();
  x = 100;  // the area moves away; the pointer rests
  h.frame(ui);
  h.frame(ui);
  EXPECT_EQ(seen, (std::vector<PointerKind>{PointerKind::Leave}));
  seen.clear();
  x = 0;
  h.frame(ui);
  h.frame(ui);
  EXPECT_EQ(seen, (std::vector<PointerKind>{PointerKind::Enter}));
  seen.clear();
  h.leaveWindow();
  h.frame(ui);
  EXPECT_EQ(seen, (std::vector<PointerKind>{PointerKind::Leave}));
}

TEST(Clickable, ClicksHoverSecondaryButtonAndRequestedClicks) {
  Harness h({.size = {200, 200}});
  Clickable c;
  std::vector<Click> clicks;
  bool hovered = false, pressed = false;
  auto ui = [&](Frame& f) {
    Context& ctx = f.context();
    hovered = c.hovered(ctx);
    pressed = c.pressed(ctx);
    while (auto click = c.nextClick(ctx)) clicks.push_back(*click);
    c.layout(ctx, [](Context&) { return Dims{100, 100, 0}; });
  };
  h.frame(ui);
  EXPECT_FALSE(hovered);

  h.press({10, 10});
  h.frame(ui);
  EXPECT_TRUE(hovered);
  EXPECT_TRUE(pressed);
  h.release({150, 150});  // released outside: no click
  h.settle(ui);
  EXPECT_FALSE(pressed);
  EXPECT_FALSE(hovered);
  EXPECT_TRUE(clicks.empty());

  h.click({10, 10}, kButtonSecondary);  // not accepted by default
  h.settle(ui);
  EXPECT_TRUE(clicks.empty());
  c.acceptButtons = kButtonPrimary | kButtonSecondary;
  h.click({10, 10}, kButtonSecondary);
  h.settle(ui);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].button, kButtonSecondary);

  // A second click within 500 ms counts as a double click.
  clicks.clear();
  h.click({20, 20});
  h.settle(ui);
  h.clock().advance(std::chrono::milliseconds(300));
  h.click({20, 20});
  h.settle(ui);
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[1].count, 2);
  EXPECT_EQ(clicks[1].pos, PointF(20, 20));

  c.click();
  clicks.clear();
  h.frame(ui);
  EXPECT_EQ(clicks.size(), 1u);
}

// The harness clicks a target only where the last frame drew it within reach, as a person would.
TEST(Harness, ClickOnReachesATargetOnlyWhereTheLastFrameDrewIt) {
  Harness h({.size = {400, 300}});
  Clickable row, rowButton, hidden, covered, offScreen, once;
  int frames = 0;
  std::vector<Click> rowClicks;
  auto ui = [&](Frame& f) {
    Context& ctx = f.context();
    ++frames;
    while (auto c = row.nextClick(ctx)) rowClicks.push_back(*c);
    {
      // A row with a button over its middle.
      auto at = ctx.ops.pushOffset({100, 20});
      row.layout(ctx, [&](Context& c) {
        auto inner = c.ops.pushOffset({40, 0});
        rowButton.layout(c, [](Context&) { return Dims{120, 40, 0}; });
        return Dims{200, 40, 0};
      });
    }
    {
      auto at = ctx.ops.pushOffset({100, 100});
      covered.layout(ctx, [](Context&) { return Dims{50, 50, 0}; });
      ctx.ops.hitArea(RectF::ofSize(60, 60), &frames);  // drawn later: on top of all of it
    }
    {
      auto at = ctx.ops.pushOffset({500, 100});
      offScreen.layout(ctx, [](Context&) { return Dims{50, 50, 0}; });
    }
    if (frames == 1) once.layout(ctx, [](Context&) { return Dims{20, 20, 0}; });
  };
  h.frame(ui);
  h.frame(ui);

  // Beside the button, not on it.
  auto at = h.pointOn(&row);
  ASSERT_TRUE(at);
  EXPECT_TRUE(RectF(100, 20, 300, 60).contains(*at)) << ::testing::PrintToString(*at);
  EXPECT_FALSE(RectF(140, 20, 260, 60).contains(*at)) << ::testing::PrintToString(*at);
  ASSERT_TRUE(h.clickOn(&row));
  h.settle(ui);
  ASSERT_EQ(rowClicks.size(), 1u);
  EXPECT_EQ(rowClicks[0].pos, *at - PointF(100, 20));
  EXPECT_EQ(h.pointOn(&rowButton), PointF(200, 40)) << "the middle of an uncovered target";

  const struct {
    const char* what;
    Tag tag;
    const char* error;
  } unreachable[] = {
      {"never drawn", &hidden, "drew no area"},
      {"drawn in an earlier frame only", &once, "drew no area"},
      {"under another target", &covered, "under other targets"},
      {"past the window's edge (clipped away)", &offScreen, "drew no area"},
  };
  for (const auto& c : unreachable) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(h.pointOn(c.tag));
    auto clicked = h.clickOn(c.tag);
    ASSERT_FALSE(clicked);
    EXPECT_NE(clicked.error().text().find(c.error), std::string::npos) << clicked.error().text();
    EXPECT_FALSE(h.core().hasQueuedInput()) << "nothing was queued";
  }
}

TEST(Clickable, DisabledContextGetsNoClicks) {
  Harness h({.size = {200, 200}});
  Clickable c;
  int n = 0;
  auto ui = [&](Frame& f) {
    Context ctx = f.context().disabled();
    n += c.clicks(ctx);
    c.layout(ctx, [](Context&) { return Dims{100, 100, 0}; });
  };
  h.frame(ui);
  h.click({10, 10});
  h.settle(ui);
  EXPECT_EQ(n, 0);
}

TEST(Router, FocusedTagGetsKeysAndTextWindowGetsEveryKey) {
  Harness h({.size = {100, 100}});
  int tag = 0;
  std::vector<KeyEvent> keys, window;
  std::string text;
  auto ui = [&](Frame& f) {
    Context& ctx = f.context();
    for (const KeyEvent& k : ctx.keyEvents(&tag)) keys.push_back(k);
    for (const KeyEvent& k : f.keys()) window.push_back(k);
    text += ctx.textEvents(&tag);
  };
  h.keyDown(Key::A);
  h.settle(ui);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(window.size(), 1u);
  h.settle([&](Frame& f) { f.context().focus(&tag); });
  h.key(Key::Num0, kModCtrl | kModShift);
  h.type("é");
  h.settle(ui);
  ASSERT_GE(keys.size(), 1u);
  EXPECT_TRUE(isPress(keys[0], Key::Num0, kModCtrl | kModShift));
  EXPECT_EQ(text, "é");
}

// A slow window can find a click and the keys typed after it in one batch of input. The click
// moves the focus during the frame's layout, so the keys wait for the next frame to reach it.
TEST(Router, KeysQueuedWithAClickReachTheFocusTheClickGave) {
  Harness h({.size = {200, 100}});
  int left = 0, right = 0;
  Clickable rightArea;
  std::vector<KeyEvent> toLeft, toRight;
  std::string textToRight;
  auto ui = [&](Frame& f) {
    Context& ctx = f.context();
    for (const KeyEvent& k : ctx.keyEvents(&left)) toLeft.push_back(k);
    for (const KeyEvent& k : ctx.keyEvents(&right)) toRight.push_back(k);
    textToRight += ctx.textEvents(&right);
    if (rightArea.clicked(ctx)) ctx.focus(&right);
    auto at = ctx.ops.pushOffset({100, 0});
    Context c = ctx.withConstraints(Constraints::tight({100, 100}));
    rightArea.layout(c, [](Context& cc) { return Dims{cc.cs.max.x, cc.cs.max.y, 0}; });
  };
  h.settle([&](Frame& f) {
    f.context().focus(&left);
    ui(f);
  });
  h.click({150, 50});  // press and release, then at once Ctrl+V and a typed letter
  h.key(Key::V, kModCtrl);
  h.type("x");
  h.settle(ui);
  EXPECT_TRUE(toLeft.empty()) << "no key went to the focus the click took away";
  ASSERT_GE(toRight.size(), 1u);
  EXPECT_TRUE(isPress(toRight[0], Key::V, kModCtrl));
  EXPECT_EQ(textToRight, "x");
}

// What the tag's ordered input held, one word per event: pointer presses and releases, keys,
// text pieces and focus changes (moves and hover left out).
std::vector<std::string> orderedWords(std::span<const InputEvent> events) {
  std::vector<std::string> out;
  for (const InputEvent& e : events) {
    switch (e.kind) {
      case InputEvent::Pointer:
        if (e.pointer.kind == PointerKind::Press || e.pointer.kind == PointerKind::Release) {
          out.push_back(std::string(e.pointer.kind == PointerKind::Press ? "press " : "release ") +
                        std::to_string(int(e.pointer.pos.x)));
        }
        break;
      case InputEvent::Key: out.push_back((e.key.press ? "down " : "up ") + std::to_string(int(e.key.key))); break;
      case InputEvent::Text: out.push_back("text " + e.text); break;
      case InputEvent::Focus: out.push_back(e.focused ? "focus gained" : "focus lost"); break;
    }
  }
  return out;
}

// A slow window routes several of a person's events in one frame; the tag's ordered input keeps
// them as they came, with the text in pieces between the keys around it, and each key focus
// change after the press that caused it and before whatever followed.
TEST(Router, OrderedInputKeepsArrivalOrderAndPlacesFocusChanges) {
  Harness h({.size = {200, 100}});
  int left = 0, right = 0;
  std::vector<std::string> leftWords, rightWords;
  auto ui = [&](Frame& f) {
    Context& ctx = f.context();
    for (auto [tag, words] : {std::pair{&left, &leftWords}, std::pair{&right, &rightWords}}) {
      const auto events = inputEvents(ctx, tag);
      for (std::string& w : orderedWords(events)) words->push_back(std::move(w));
      for (const InputEvent& e : events) {
        if (e.kind == InputEvent::Pointer && e.pointer.kind == PointerKind::Press) ctx.focus(tag);
      }
    }
    ctx.ops.hitArea(RectF::ofSize(100, 100), &left);
    ctx.ops.hitArea(RectF(100, 0, 200, 100), &right);
  };
  const std::string shift = std::to_string(int(Key::LeftShift)), ctrl = std::to_string(int(Key::LeftControl)),
                    c = std::to_string(int(Key::C));
  h.frame(ui);
  h.click({10, 50});
  h.type("i");
  h.keyDown(Key::LeftShift);
  h.type("!");
  h.keyDown(Key::LeftControl, kModShift);
  h.key(Key::C, kModCtrl | kModShift);
  h.type("ab");
  h.click({150, 50});
  h.type("z");
  h.settle(ui, 32);
  EXPECT_EQ(leftWords, (std::vector<std::string>{"press 10", "focus gained", "release 10", "text i", "down " + shift,
                                                 "text !", "down " + ctrl, "down " + c, "up " + c, "text ab",
                                                 "focus lost"}));
  EXPECT_EQ(rightWords, (std::vector<std::string>{"press 150", "focus gained", "release 150", "text z"}));
}

// Another program's window comes to the front while keys are held: the focused tag loses the
// keys where that happened, after the keys before it; the releases a platform makes up for the
// held keys reach only the window's list; the tag has the keys again when the window gets the
// keyboard back, and no other tag got any meanwhile.
TEST(Router, TheWindowLosingTheKeyboardTakesItFromTheFocusedTagUntilItComesBack) {
  Harness h({.size = {100, 100}});
  int tag = 0;
  std::vector<std::string> words, windowWords;
  auto ui = [&](Frame& f) {
    for (std::string& w : orderedWords(inputEvents(f.context(), &tag))) words.push_back(std::move(w));
    for (const KeyEvent& k : f.keys()) windowWords.push_back((k.press ? "down " : "up ") + std::to_string(int(k.key)));
  };
  h.settle([&](Frame& f) { f.context().focus(&tag); });
  const std::string ctrl = std::to_string(int(Key::LeftControl)), alt = std::to_string(int(Key::LeftAlt)),
                    a = std::to_string(int(Key::A));
  h.keyDown(Key::LeftControl);
  h.keyDown(Key::LeftAlt, kModCtrl);
  h.loseFocus();
  h.keyUp(Key::LeftControl, kModAlt);  // made up by the platform for the keys it saw held
  h.keyUp(Key::LeftAlt);
  h.type("x");
  h.gainFocus();
  h.key(Key::A);
  h.settle(ui, 32);
  EXPECT_EQ(words, (std::vector<std::string>{"down " + ctrl, "down " + alt, "focus lost", "focus gained",
                                             "down " + a, "up " + a}));
  EXPECT_EQ(windowWords, (std::vector<std::string>{"down " + ctrl, "down " + alt, "up " + ctrl, "up " + alt,
                                                   "down " + a, "up " + a}));
}

TEST(Router, LosingTheWindowFocusCancelsThePress) {
  Harness h({.size = {100, 100}});
  int tag = 0;
  std::vector<PointerKind> seen;
  auto ui = [&](Frame& f) {
    for (const PointerEvent& e : f.context().pointerEvents(&tag)) seen.push_back(e.kind);
    f.context().ops.hitArea(RectF::ofSize(100, 100), &tag);
  };
  h.frame(ui);
  h.press({5, 5});
  h.loseFocus();
  h.settle(ui);
  EXPECT_EQ(seen.back(), PointerKind::Cancel);
}

}  // namespace
}  // namespace gx
