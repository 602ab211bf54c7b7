// One frame end to end: the fault barrier, macros and deferred drawing, clips on hit areas,
// labels and redraw requests.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "gx/clickable.h"
#include "gx/headless.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "print.h"

namespace gx {
namespace {

using detail::OpKind;

std::vector<OpKind> mainKinds(Harness& h) {
  std::vector<OpKind> out;
  for (const auto& op : h.ops().stream(0)) out.push_back(op.kind);
  return out;
}

TEST(Frame, ExceptionInAWidgetGivesABackgroundOnlyFrameAndTheNextFrameDrawsNormally) {
  const Color background = Color::rgb(0x0B2238);
  Harness h({.size = {320, 200}, .background = background});
  bool fail = true;
  Clickable button;
  auto ui = [&](Frame& f) {
    Context& ctx = f.context();
    ctx.ops.fillRect(RectF::ofSize(320, 200), Color::rgb(0xF4F7FA));
    button.layout(ctx, [&](Context& c) {
      Label{.sizeSp = 14}.layout(c, "Connect");
      if (fail) {
        // Something left open inside Dear ImGui by the failing widget is closed again.
        ImGui::Begin("half-built");
        throw std::runtime_error("widget exploded");
      }
      return Dims{100, 30, 0};
    });
  };
  FrameResult bad = h.frame(ui);
  EXPECT_TRUE(bad.layoutFailed);
  EXPECT_EQ(bad.error, "widget exploded");
  ASSERT_EQ(mainKinds(h), std::vector<OpKind>{OpKind::FillRect});
  EXPECT_EQ(h.ops().stream(0)[0].color, background);
  EXPECT_TRUE(h.areas().empty());
  EXPECT_TRUE(h.core().wantsFrame());  // another frame is asked for

  fail = false;
  FrameResult good = h.frame(ui);
  EXPECT_FALSE(good.layoutFailed);
  EXPECT_EQ(h.areas().size(), 1u);
  EXPECT_GT(mainKinds(h).size(), 1u);
  EXPECT_GT(h.vertexCount(), 4);
}

TEST(Frame, DeferredMacrosDrawAndTakeInputOnTop) {
  Harness h({.size = {200, 200}});
  int popup = 0, page = 0;
  auto ui = [&](Frame& f) {
    Context& ctx = f.context();
    Recording rec = ctx.ops.record();
    ctx.ops.hitArea(RectF::ofSize(50, 50), &popup);
    CallOp call = rec.stop();
    {
      auto at = ctx.ops.pushOffset({10, 20});
      ctx.ops.defer(call);  // registered before the page, yet on top of it
    }
    ctx.ops.hitArea(RectF::ofSize(200, 200), &page);
  };
  h.frame(ui);
  ASSERT_EQ(h.areas().size(), 2u);
  EXPECT_EQ(h.areas()[0].tag, &page);
  EXPECT_EQ(h.areas()[1].tag, &popup);
  EXPECT_EQ(h.areas()[1].rect, RectF(10, 20, 60, 70));
}

TEST(Frame, MacrosReplayAtAnyOffsetAndClipsCutHitAreas) {
  Harness h({.size = {300, 300}});
  int tag = 0;
  auto ui = [&](Frame& f) {
    Context& ctx = f.context();
    Recording rec = ctx.ops.record();
    ctx.ops.hitArea(RectF::ofSize(100, 100), &tag);
    CallOp call = rec.stop();
    auto clip = ctx.ops.pushClip(RectF(0, 0, 150, 150));
    ctx.ops.call(call);
    auto at = ctx.ops.pushOffset({100, 100});
    ctx.ops.call(call);
  };
  h.frame(ui);
  ASSERT_EQ(h.areas().size(), 2u);
  EXPECT_EQ(h.areas()[0].rect, RectF(0, 0, 100, 100));
  EXPECT_EQ(h.areas()[1].rect, RectF(100, 100, 150, 150));
  EXPECT_EQ(h.areas()[1].origin, PointF(100, 100));
}

// A long page scrolled in a small window: thousands of rounded cards lie outside the clip. Drawn,
// they passed the draw list's 65,536 vertices (Dear ImGui aborts there); culled, only the
// visible ones cost anything.
TEST(Frame, ShapesOutsideTheClipAddNoVertices) {
  Harness h({.size = {400, 300}});
  auto page = [](Frame& f) {
    Context& ctx = f.context();
    for (int i = 0; i < 3000; ++i) {
      const RectF card(10, float(i * 60), 390, float(i * 60 + 50));
      ctx.ops.fillRoundRect(card, Corners::all(14), kBlack);
      ctx.ops.strokeRoundRect(card, Corners::all(14), 1, kWhite);
      ctx.ops.fillEllipse(RectF(20, float(i * 60), 30, float(i * 60 + 10)), kBlack);
    }
    auto clip = ctx.ops.pushClip(RectF(0, 0, 400, 100));
    for (int i = 0; i < 3000; ++i) ctx.ops.fillRect(RectF(0, float(150 + i), 400, float(151 + i)), kWhite);
  };
  h.frame(page);
  const int visibleCards = 300 / 60 + 1;
  EXPECT_GT(h.vertexCount(), 0);
  EXPECT_LT(h.vertexCount(), visibleCards * 1000) << "only the cards in the window, none of the clipped rows";
}

TEST(Frame, InvalidateAtIsTheEarliestReplayedRequest) {
  Harness h;
  base::SteadyTime now = h.clock().now();
  h.frame([&](Frame& f) {
    Context& ctx = f.context();
    ctx.invalidateAt(now + std::chrono::seconds(5));
    ctx.invalidateAt(now + std::chrono::milliseconds(300));
    Recording rec = ctx.ops.record();
    ctx.invalidateAt(now + std::chrono::milliseconds(1));  // never replayed
    (void)rec.stop();
  });
  ASSERT_TRUE(h.core().wakeAt().has_value());
  EXPECT_EQ(*h.core().wakeAt(), now + std::chrono::milliseconds(300));
  EXPECT_FALSE(h.core().wantsFrame());
}

TEST(Label, WrapsAtWordsHonoursNewLinesAndEllipsizes) {
  Harness h({.size = {1000, 1000}});
  struct Case {
    std::string text;
    int maxWidth;
    int maxLines;
    int minLines, maxLines2;
    bool ellipsis;
  };
  const Case cases[] = {
      {"one two three four five six", 100000, 0, 1, 1, false},
      {"one two three four five six", 60, 0, 3, 6, false},
      {"first\nsecond", 100000, 0, 2, 2, false},
      {"one two three four five six", 60, 2, 2, 2, true},
      {"", 100, 0, 1, 1, false},
  };
  for (const Case& c : cases) {
    h.frame([&](Frame& f) {
      Context& ctx = f.context();
      FontRef font = ctx.font({}, 14);
      ASSERT_TRUE(font);
      const TextLayout& tl = ctx.textCache().layout(font.font, font.size, c.maxWidth, c.maxLines, c.text);
      EXPECT_GE(int(tl.lines.size()), c.minLines) << c.text << " at " << c.maxWidth;
      EXPECT_LE(int(tl.lines.size()), c.maxLines2) << c.text << " at " << c.maxWidth;
      EXPECT_EQ(tl.lines.empty() ? false : tl.lines.back().ellipsis, c.ellipsis) << c.text;
      for (const auto& line : tl.lines) EXPECT_LE(line.width, float(c.maxWidth) + 0.5f) << c.text;
    });
  }
}

// Each wrapped line used to measure the whole rest of its paragraph first: a paragraph of a few
// hundred kilobytes without a line break took minutes to lay out, and the window stopped.
TEST(Label, ALongParagraphWrapsInOneQuickPass) {
  Harness h({.size = {1000, 1000}});
  std::string paragraph;
  for (int i = 0; paragraph.size() < 400 * 1024; ++i) paragraph += "word" + std::to_string(i % 1000) + " ";
  const std::string unbroken(400 * 1024, 'x');
  struct Case {
    const char* what;
    const std::string& text;
    int maxLines;
  };
  const Case cases[] = {{"words", paragraph, 0}, {"one long word", unbroken, 0}, {"words in three lines", paragraph, 3}};
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    size_t lines = 0;
    h.frame([&](Frame& f) {
      Context ctx = f.context().withConstraints({{0, 0}, {300, 100000}});
      FontRef font = ctx.font({}, 14);
      ASSERT_TRUE(font);
      const TextLayout& tl = ctx.textCache().layout(font.font, font.size, 300, c.maxLines, c.text);
      lines = tl.lines.size();
      for (const auto& line : tl.lines) ASSERT_LE(line.width, 300.5f) << c.what;
    });
    const auto took = std::chrono::steady_clock::now() - started;
    if (c.maxLines > 0) {
      EXPECT_EQ(lines, size_t(c.maxLines)) << c.what;
    } else {
      EXPECT_GT(lines, c.text.size() / 100) << c.what << ": every line is narrower than 300 px";
    }
    // A generous bound for a loaded machine under the sanitizers; the old way took minutes.
    EXPECT_LT(took, std::chrono::seconds(3)) << c.what << ": " << std::chrono::duration<double>(took).count() << " s";
  }
}

TEST(Label, SizeBaselineAndAlignment) {
  Harness h({.size = {400, 100}, .metric = {2, 2}});
  Dims narrow, wide;
  h.settle([&](Frame& f) {
    Context ctx = f.context().withConstraints({{0, 0}, {400, 100}});
    narrow = Label{.sizeSp = 10}.layout(ctx, "Screen");
    Context full = f.context().withConstraints({{400, 0}, {400, 100}});
    wide = Label{.sizeSp = 10, .align = TextAlign::End}.layout(full, "Screen");
  });
  EXPECT_GT(narrow.w, 20);
  EXPECT_LT(narrow.w, 200);
  // 10 sp at 2 px per sp: an em of 20 px, a line a little taller.
  EXPECT_GE(narrow.h, 20);
  EXPECT_LE(narrow.h, 32);
  EXPECT_GT(narrow.baseline, 0);
  EXPECT_LT(narrow.baseline, narrow.h / 2);
  EXPECT_EQ(wide.w, 400);
  // The end-aligned text starts where the narrow one's width ends.
  const auto& ops = h.ops().stream(0);
  float lastTextX = -1;
  for (const auto& op : ops) {
    if (op.kind == OpKind::Text) lastTextX = op.rect.min.x;
  }
  EXPECT_NEAR(lastTextX, float(400 - narrow.w), 1.0f);
}

// A label given the rows of it that are shown draws the lines that reach into them and no others,
// and takes the whole text's size all the same.
TEST(Label, DrawsOnlyTheLinesThatReachIntoTheRowsShown) {
  Harness h({.size = {400, 400}});
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
  struct Case {
    int top, bottom;
    int first, last;  // the lines drawn, by the line height of the first frame
  };
  Dims whole, part;
  float lineHeight = 0;
  h.settle([&](Frame& f) {
    Context ctx = f.context().withConstraints({{0, 0}, {400, kInfinity}});
    whole = Label{.sizeSp = 14}.layout(ctx, text);
    const FontRef font = ctx.font({}, ctx.metric.spf(14));
    lineHeight = font ? ctx.textCache().layout(font.font, font.size, 400, 0, text).lineHeight : 0;
  });
  ASSERT_GT(lineHeight, 1);
  const auto at = [&](float lines) { return int(lines * lineHeight); };
  const Case cases[] = {
      {0, at(3), 0, 2},                      // the first three
      {at(10) + 1, at(12) - 1, 10, 11},      // two lines, each cut at one end
      {-at(5), at(0.5f), 0, 0},              // the top row only
      {at(99) + 1, at(120), 99, 99},         // the last, and rows past the end
      {at(200), at(300), -1, -1},            // none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + ".." + std::to_string(c.bottom));
    h.frame([&](Frame& f) {
      Context ctx = f.context().withConstraints({{0, 0}, {400, kInfinity}});
      part = Label{.sizeSp = 14}.layout(ctx, text, c.top, c.bottom);
    });
    EXPECT_EQ(part.w, whole.w);
    EXPECT_EQ(part.h, whole.h);
    std::vector<std::string> drawn;
    for (const auto& op : h.ops().stream(0)) {
      if (op.kind == OpKind::Text) drawn.emplace_back(h.ops().text(op.a, op.b));
    }
    if (c.first < 0) {
      EXPECT_TRUE(drawn.empty());
      continue;
    }
    ASSERT_EQ(drawn.size(), size_t(c.last - c.first + 1));
    EXPECT_EQ(drawn.front(), "line " + std::to_string(c.first));
    EXPECT_EQ(drawn.back(), "line " + std::to_string(c.last));
  }
}

TEST(Label, FontSizesAreBuiltBetweenFramesAndTextsCachedPerFrame) {
  Harness h;
  size_t fontsBefore = h.core().fonts().fontCount();
  h.frame([&](Frame& f) { Label{.sizeSp = 37}.layout(f.context(), "big"); });
  // Drawn scaled this frame, asked for, built before the next one.
  EXPECT_TRUE(h.core().wantsFrame());
  h.frame([&](Frame& f) { Label{.sizeSp = 37}.layout(f.context(), "big"); });
  EXPECT_EQ(h.core().fonts().fontCount(), fontsBefore + 1);
  EXPECT_FALSE(h.core().wantsFrame());
  EXPECT_EQ(h.core().textCache().size(), 1u);
  h.frame([&](Frame& f) { Label{.sizeSp = 37}.layout(f.context(), "other"); });
  h.frame([&](Frame&) {});
  EXPECT_EQ(h.core().textCache().size(), 0u);
}

}  // namespace
}  // namespace gx
