// The hover reveal: the table's timing (delay, rise, linger, fall, a long pause between frames,
// the pruning of old tags) on a private table with events handed in, then the drawn card on the
// headless harness — where it sits, that it fades, that the pointer on the card keeps it up, and
// the frames it asks for.
#include "uikit/reveal.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "gx/clickable.h"
#include "gx/headless.h"
#include "gx/layout.h"
#include "support/gx_ops.h"

namespace uikit {
namespace {

using gx::detail::OpKind;
using namespace std::chrono_literals;

const gx::PointerEvent kEnter{.kind = gx::PointerKind::Enter};
const gx::PointerEvent kLeave{.kind = gx::PointerKind::Leave};

// Frames of one tag every `frame` of time on a private table, with events at chosen instants.
struct Timeline {
  RevealTable table;
  RevealTag tag;
  base::SteadyTime now = base::SteadyTime(100s);

  RevealTable::Step at(std::span<const gx::PointerEvent> events = {}) { return table.step(&tag, events, now); }
  RevealTable::Step enter() { return at(std::span(&kEnter, 1)); }
  RevealTable::Step leave() { return at(std::span(&kLeave, 1)); }
  // Frames every 16 ms until `d` has passed; the last frame's step.
  RevealTable::Step run(base::Duration d) {
    RevealTable::Step s = at();
    for (base::Duration gone{}; gone < d;) {
      const base::Duration next = std::min<base::Duration>(16ms, d - gone);
      now += next;
      gone += next;
      s = at();
    }
    return s;
  }
};

TEST(RevealTiming, HoverOpensAfterOneSecondAndNotBefore) {
  {
    Timeline tl;
    tl.enter();
    EXPECT_EQ(tl.run(900ms).t, 0);
    tl.now += 16ms;
    tl.leave();
    EXPECT_EQ(tl.run(2s).t, 0) << "0.9 s of hover never shows the tooltip";
  }
  Timeline tl;
  const RevealTable::Step first = tl.enter();
  EXPECT_EQ(first.t, 0);
  ASSERT_TRUE(first.wakeAt) << "a frame is asked for the end of the delay";
  EXPECT_EQ(*first.wakeAt, tl.now + 1s);
  // The next frame is the one asked for: a pause longer than 250 ms steps 16 ms.
  tl.now += 1s;
  const RevealTable::Step opened = tl.at();
  EXPECT_TRUE(tl.table.state(&tl.tag).open);
  EXPECT_FLOAT_EQ(opened.t, 16.0f / 120.0f);
  EXPECT_EQ(opened.target, 1);
  EXPECT_LT(tl.run(48ms).t, 1);
  EXPECT_EQ(tl.run(56ms).t, 1) << "full 120 ms of frame time after it opened";
}

TEST(RevealTiming, OpenOnRequestSkipsTheDelayAndALeaveClosesIt) {
  Timeline tl;
  tl.table.open(&tl.tag, tl.now);
  EXPECT_TRUE(tl.table.state(&tl.tag).open);
  EXPECT_EQ(tl.table.state(&tl.tag).t, 0) << "the level rises on the following frames";
  EXPECT_EQ(tl.run(120ms).t, 1);
  tl.now += 16ms;
  tl.enter();
  tl.now += 16ms;
  tl.leave();
  EXPECT_FALSE(tl.table.state(&tl.tag).open);
}

TEST(RevealTiming, LingersFor800MsAfterALeaveThenFadesOver160Ms) {
  Timeline tl;
  tl.table.open(&tl.tag, tl.now);
  tl.run(200ms);
  const base::SteadyTime left = tl.now;
  const RevealTable::Step atLeave = tl.leave();
  EXPECT_EQ(atLeave.t, 1);
  ASSERT_TRUE(atLeave.wakeAt) << "no frames while it lingers, one at its end";
  EXPECT_EQ(*atLeave.wakeAt, left + 800ms);
  tl.now = left + 799ms;
  EXPECT_EQ(tl.at().t, 1);
  tl.now = left + 800ms;
  EXPECT_FLOAT_EQ(tl.at().t, 1.0f - 1.0f / 160.0f) << "1 ms since the last frame";
  EXPECT_GT(tl.run(144ms).t, 0);
  EXPECT_EQ(tl.run(16ms).t, 0) << "gone 160 ms after the linger ended";
}

TEST(RevealTiming, EnteringTheCardDuringTheLingerKeepsItUpAndReopensAfterTheDelay) {
  Timeline tl;
  tl.table.open(&tl.tag, tl.now);
  tl.run(200ms);
  const base::SteadyTime left = tl.now;
  tl.leave();
  tl.now = left + 100ms;
  tl.enter();  // the card reports to the same tag
  EXPECT_EQ(tl.run(700ms - 1ms).t, 1) << "fully shown until 800 ms after the leave";
  tl.now = left + 800ms;
  EXPECT_LT(tl.at().t, 1) << "then it fades";
  tl.run(160ms);
  EXPECT_EQ(tl.table.state(&tl.tag).t, 0);
  EXPECT_FALSE(tl.table.state(&tl.tag).open);
  const RevealTable::Step waiting = tl.at();
  ASSERT_TRUE(waiting.wakeAt);
  EXPECT_EQ(*waiting.wakeAt, left + 1100ms);
  tl.now = left + 1100ms;
  tl.at();
  EXPECT_TRUE(tl.table.state(&tl.tag).open) << "1 s after the enter";
}

TEST(RevealTiming, ALongPauseOrATimeGoingBackStepsOneOrdinaryFrame) {
  for (base::Duration gap : {base::Duration(5s), base::Duration(251ms), base::Duration(-30ms)}) {
    SCOPED_TRACE(std::chrono::duration<double>(gap).count());
    Timeline tl;
    tl.table.open(&tl.tag, tl.now);
    tl.at();
    tl.now += gap;
    EXPECT_FLOAT_EQ(tl.at().t, 16.0f / 120.0f);
  }
  Timeline tl;
  tl.table.open(&tl.tag, tl.now);
  tl.at();
  tl.now += 250ms;
  EXPECT_EQ(tl.at().t, 1) << "250 ms is still an ordinary step";
}

TEST(RevealTiming, The65thTagPrunesTagsUnseenFor60Seconds) {
  RevealTable table;
  std::deque<RevealTag> tags(65);
  base::SteadyTime now(1000s);
  // 32 old tags, last seen more than 60 s ago; 32 recent ones.
  for (size_t i = 0; i < 32; ++i) table.step(&tags[i], {}, now);
  now += 61s;
  for (size_t i = 32; i < 64; ++i) table.step(&tags[i], {}, now - 60s);
  ASSERT_EQ(table.size(), 64u) << "no pruning while the table holds 64";
  table.step(&tags[64], {}, now);
  EXPECT_EQ(table.size(), 33u);
  EXPECT_FALSE(table.contains(&tags[0]));
  EXPECT_TRUE(table.contains(&tags[32])) << "exactly 60 s unseen stays";
  EXPECT_TRUE(table.contains(&tags[64]));

  // A new tag asked for long after everything else keeps its own fresh state.
  RevealTable lone;
  std::deque<RevealTag> more(65);
  for (size_t i = 0; i < 64; ++i) lone.open(&more[i], base::SteadyTime(0s));
  lone.open(&more[64], base::SteadyTime(500s));
  EXPECT_EQ(lone.size(), 1u);
  EXPECT_TRUE(lone.state(&more[64]).open);
}

TEST(RevealTiming, ATagTakesItsStateWithItWhenItGoes) {
  // A home window opened where a closed one lived must not find its pop-over already open.
  auto tag = std::make_unique<RevealTag>();
  const RevealTag* address = tag.get();
  RevealTable::global().open(address, base::SteadyTime(0s));
  ASSERT_TRUE(RevealTable::global().contains(address));
  tag.reset();
  EXPECT_FALSE(RevealTable::global().contains(address));
}

// [SECTION] On the harness

constexpr gx::Color kCardFill = gx::Color::rgb(0x123456);
constexpr gx::PointF kAnchorAt{300, 400};

struct RevealScene {
  gx::Harness h{gx::Harness::Options{.size = {800, 600}}};
  RevealTable table;
  RevealTag tag;
  gx::Clickable anchorClick;
  int anchorW = 40, anchorH = 20;
  int cardW = 120, cardH = 60;
  int anchorRoom = 500;  // the width the anchor's context offers
  int clicks = 0;
  bool openOnClick = false;

  void frame() {
    h.frame([&](gx::Frame& f) {
      gx::Context& ctx = f.context();
      if (anchorClick.clicked(ctx)) {
        ++clicks;
        if (openOnClick) RevealOpen(&tag, ctx, table);
      }
      auto at = ctx.ops.pushOffset(kAnchorAt);
      gx::Context room = ctx.withConstraints(gx::Constraints::loose({anchorRoom, 100}));
      auto anchor = [&](gx::Context& c) {
        return anchorClick.layout(c, [&](gx::Context& a) { return gx::spacer(a, float(anchorW), float(anchorH)); });
      };
      auto content = [&](gx::Context& c) {
        const gx::Point size = c.cs.constrain({cardW, cardH});
        return gx::Dims{size.x, size.y, 0};
      };
      Reveal(room, &tag, anchor, Card{.Bg = kCardFill, .Radius = 8}, content, table);
    });
  }
  // Frames every 16 ms for `d`.
  void run(base::Duration d) {
    for (base::Duration gone{}; gone < d; gone += 16ms) {
      h.clock().advance(16ms);
      frame();
    }
  }
  std::optional<testsupport::Drawn> card() {
    for (const auto& d : testsupport::flatten(h.ops())) {
      if (d.kind == OpKind::FillRoundRect && d.color == kCardFill) return d;
    }
    return std::nullopt;
  }
  gx::PointF anchorMiddle() const { return {kAnchorAt.x + float(anchorW) / 2, kAnchorAt.y + float(anchorH) / 2}; }
};

TEST(RevealCard, HoveringTheAnchorShowsTheCardCentredAboveIt) {
  RevealScene s;
  s.frame();
  s.h.move(s.anchorMiddle());
  s.frame();
  s.run(900ms);
  EXPECT_FALSE(s.card()) << "not before the delay";
  s.run(340ms);
  auto card = s.card();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->opacity, 1);
  EXPECT_EQ(card->rect, gx::RectF(kAnchorAt.x - 40, kAnchorAt.y - 64, kAnchorAt.x + 80, kAnchorAt.y - 4))
      << "(40 − 120) / 2 left of the anchor, its bottom 4 dp above it";
  EXPECT_TRUE(s.h.clickOn(&s.anchorClick)) << "the anchor stays clickable under its hover area";
  s.frame();
  s.frame();
  EXPECT_EQ(s.clicks, 1);
}

TEST(RevealCard, WhileFadingTheCardIsTranslucentAndSlidesTowardTheAnchor) {
  RevealScene s;
  s.frame();
  s.h.move(s.anchorMiddle());
  s.frame();
  s.h.clock().advance(1s);
  s.frame();  // opens: 16 ms of rise
  auto card = s.card();
  ASSERT_TRUE(card);
  const float t = 16.0f / 120.0f;
  EXPECT_FLOAT_EQ(card->opacity, t);
  EXPECT_EQ(card->rect.max.y, kAnchorAt.y + std::floor(4 * (1 - t)) - 4);
}

TEST(RevealCard, AClickOnAnAnchorThatOpensItShowsTheCardWithoutTheDelay) {
  for (bool opens : {true, false}) {
    SCOPED_TRACE(opens);
    RevealScene s;
    s.openOnClick = opens;
    s.frame();
    ASSERT_TRUE(s.h.clickOn(&s.anchorClick));
    s.frame();
    s.frame();  // the release: the click opens it before drawing
    EXPECT_EQ(s.clicks, 1);
    s.run(16ms);
    EXPECT_EQ(s.card().has_value(), opens) << "the next frame shows it";
    s.run(120ms);
    EXPECT_EQ(s.card().has_value(), opens) << "a click alone opens nothing within the delay";
    if (opens) {
      EXPECT_EQ(s.card()->opacity, 1);
    }
  }
}

TEST(RevealCard, ThePointerOnTheCardKeepsItUpAndTheCardTakesClicksFromWhatLiesBelow) {
  RevealScene s;
  s.openOnClick = true;
  s.frame();
  ASSERT_TRUE(s.h.clickOn(&s.anchorClick));
  s.frame();
  s.frame();
  s.run(200ms);
  ASSERT_TRUE(s.card());
  // Over the card's middle: the anchor is left, the card entered.
  const gx::RectF rect = s.card()->rect;
  s.h.move({(rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2});
  s.run(3s);
  ASSERT_TRUE(s.card()) << "still shown after the linger: the pointer rests on the card";
  EXPECT_EQ(s.card()->opacity, 1);
  EXPECT_TRUE(s.table.state(&s.tag).hovering);
  // Off both: it lingers, fades, and is gone.
  s.h.move({10, 10});
  s.run(700ms);
  EXPECT_TRUE(s.card());
  s.run(400ms);
  EXPECT_FALSE(s.card());
}

TEST(RevealCard, ALargeCardIsKeptWithin600DpAndShiftedLeftOfTheAnchorsRightEdge) {
  struct Case {
    int cardW, cardH, room;
    float left;  // from the anchor's left
    int w, h;
  };
  const Case cases[] = {
      {900, 700, 1000, -280, 600, 600},  // centred: (40 − 600) / 2
      {100, 50, 60, -40, 100, 50},       // the room ends 60 px right of the anchor: 60 − 100
      {41, 10, 500, 0, 41, 10},          // (40 − 41) / 2 truncates toward zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cardW);
    RevealScene s;
    s.cardW = c.cardW;
    s.cardH = c.cardH;
    s.anchorRoom = c.room;
    s.openOnClick = true;
    s.frame();
    ASSERT_TRUE(s.h.clickOn(&s.anchorClick));
    s.frame();
    s.frame();
    s.run(200ms);
    auto card = s.card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->rect.w(), c.w);
    EXPECT_EQ(card->rect.h(), c.h);
    EXPECT_EQ(card->rect.min.x - kAnchorAt.x, c.left);
  }
}

TEST(RevealCard, AsksForFramesOnlyWhileMovingAndAtTheEndsOfDelayAndLinger) {
  RevealScene s;
  s.frame();
  s.h.move(s.anchorMiddle());
  s.frame();
  ASSERT_TRUE(s.h.core().wakeAt()) << "a timed frame for the end of the delay";
  EXPECT_EQ(*s.h.core().wakeAt(), s.h.clock().now() + 1s);
  EXPECT_FALSE(s.h.core().wantsFrame()) << "nothing drawn in between";
  s.h.clock().advance(1s);
  s.frame();
  EXPECT_TRUE(s.h.core().wantsFrame()) << "rising";
  s.run(160ms);
  EXPECT_FALSE(s.h.core().wantsFrame()) << "fully shown and hovered: idle";
  EXPECT_FALSE(s.h.core().wakeAt());
}

}  // namespace
}  // namespace uikit
