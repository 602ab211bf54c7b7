// Opens a real window (under Xvfb in CI), draws a frame through the whole stack — gx operations,
// Dear ImGui, the OpenGL 3 renderer — and reads the pixels back. On a mismatch the frame is
// written to a PNG next to the test so the failure can be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gx/layout.h"
#include "gx/text.h"
#include "gx/window.h"
#include "support/readback_png.h"

// Last: Xlib defines Status, None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef None
#undef Bool

namespace gx {
namespace {

constexpr int kW = 320, kH = 200;

struct Rgb {
  int r, g, b;
};

Rgb pixelAt(const std::vector<uint8_t>& rgba, int x, int yFromTop) {
  int y = kH - 1 - yFromTop;  // OpenGL rows are bottom-up
  size_t i = (size_t(y) * kW + size_t(x)) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

void writePng(const std::vector<uint8_t>& rgba, const std::string& name) {
  ADD_FAILURE() << "frame written to " << testsupport::writeReadbackPng(rgba, kW, kH, "ZVN_SMOKE_PNG_DIR", name);
}

TEST(WindowSmoke, DrawsAFrameThatReadsBack) {
  App app;
  if (!app.ok()) GTEST_SKIP() << "no display can be opened (run under scripts/xvfb-test): " << app.error().text();
  // Real faces, built into the atlas at the sizes frames ask for (the built-in font needs none).
  if (FaceRegistry::global().choose({}) < 0) { ASSERT_TRUE(FaceRegistry::global().addSystemDefaults()); }
  std::vector<uint8_t> pixels;
  int frames = 0;
  Image checker = Image::make(2, 1);
  checker.update([](std::span<uint8_t> rgba, int) {
    const uint8_t px[] = {255, 255, 0, 255, 0, 255, 255, 255};
    std::copy(std::begin(px), std::end(px), rgba.begin());
  });
  WindowHandlers handlers;
  handlers.frame = [&](Frame& f) {
    Context& ctx = f.context();
    ++frames;
    ctx.ops.fillRect(RectF(20, 20, 120, 80), Color::rgb(0xFF0000));
    ctx.ops.fillRoundRect(RectF(140, 20, 240, 80), Corners::all(12), Color::rgb(0x00FF00));
    ctx.ops.drawImage(checker, RectF(20, 120, 120, 180));
    auto at = ctx.ops.pushOffset({140, 120});
    Label{.sizeSp = 16, .color = kBlack}.layout(ctx, "ZVN • Screen");
  };
  // A frame that met a text size the atlas lacked is laid out again before it is shown.
  int shownWithStandInGlyphs = 0;
  handlers.rendered = [&](Window& w) {
    pixels = w.readPixels(0, 0, kW, kH);
    if (w.core().fonts().needsRebuild()) ++shownWithStandInGlyphs;
  };
  auto window = app.open({.title = "gx smoke", .widthDp = kW, .heightDp = kH, .background = Color::rgb(0x0000FF)},
                         std::move(handlers));
  ASSERT_TRUE(window.has_value()) << window.error().text();
  if ((*window)->sizePx() != Point{kW, kH}) GTEST_SKIP() << "the display scales windows; pixel checks assume 1:1";
  for (int pass = 0; pass < 20 && pixels.empty(); ++pass) {
    app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(pixels.empty()) << "no frame was drawn";
  ASSERT_GE(frames, 1);
  EXPECT_EQ(shownWithStandInGlyphs, 0) << "the first frame was shown before its fonts were built";

  struct Probe {
    const char* what;
    int x, y;
    Rgb want;
  };
  const Probe probes[] = {
      {"background", 5, 5, {0, 0, 255}},
      {"red rectangle", 70, 50, {255, 0, 0}},
      {"green rounded rectangle", 190, 50, {0, 255, 0}},
      {"rounded corner left as background", 141, 21, {0, 0, 255}},
      {"image left half", 40, 150, {255, 255, 0}},
      {"image right half", 100, 150, {0, 255, 255}},
  };
  bool ok = true;
  for (const Probe& p : probes) {
    Rgb got = pixelAt(pixels, p.x, p.y);
    bool close = std::abs(got.r - p.want.r) < 40 && std::abs(got.g - p.want.g) < 40 && std::abs(got.b - p.want.b) < 40;
    EXPECT_TRUE(close) << p.what << ": got " << got.r << "," << got.g << "," << got.b;
    ok = ok && close;
  }
  // Text: some pixels of the label's box are dark.
  int dark = 0;
  for (int y = 120; y < 150; ++y) {
    for (int x = 140; x < 300; ++x) {
      Rgb c = pixelAt(pixels, x, y);
      if (c.r < 80 && c.g < 80 && c.b < 80) ++dark;
    }
  }
  EXPECT_GT(dark, 30) << "the label drew no visible text";
  ok = ok && dark > 30;
  if (!ok) writePng(pixels, "gx_window_smoke.png");

  // Once the first frames settle (fonts built at the exact size, focus and size events), an
  // idle window draws no more frames.
  int quietPasses = 0;
  for (int pass = 0; pass < 40 && quietPasses < 3; ++pass) {
    int seen = frames;
    app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    quietPasses = frames == seen ? quietPasses + 1 : 0;
  }
  int before = frames;
  for (int pass = 0; pass < 3; ++pass) app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(30));
  EXPECT_EQ(frames, before);
  (*window)->invalidate();
  app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(30));
  EXPECT_EQ(frames, before + 1);

  (*window)->close();
  app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
  EXPECT_EQ(app.windowCount(), 0u);
}

// A frame handler that resizes its own window (the viewer puts a new window at its place that
// way) laid that frame out for the old size; shown, the old layout sits in a corner of the new
// window until the next frame, which a loaded machine can take seconds to draw, and what is on
// screen no longer matches where a click lands. Every frame shown has the window's size.
TEST(WindowSmoke, AFrameThatResizesItsWindowIsShownAtTheNewSize) {
  App app;
  if (!app.ok()) GTEST_SKIP() << "no display can be opened (run under scripts/xvfb-test): " << app.error().text();
  constexpr int kLargerW = kW + 120, kLargerH = kH + 80;
  Window* window = nullptr;
  Point laidOut{};
  std::vector<std::pair<Point, Point>> shown;  // {laid out for, window size} of each frame shown
  WindowHandlers handlers;
  handlers.frame = [&](Frame& f) {
    laidOut = f.size();
    if (f.size() == Point{kW, kH}) window->setSizeDp(kLargerW, kLargerH);
  };
  handlers.rendered = [&](Window& w) { shown.emplace_back(laidOut, w.sizePx()); };
  auto opened = app.open({.title = "gx resize", .widthDp = kW, .heightDp = kH}, std::move(handlers));
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  window = *opened;
  if (window->sizePx() != Point{kW, kH}) GTEST_SKIP() << "the display scales windows; sizes assume 1:1";
  for (int pass = 0; pass < 40 && window->sizePx() != Point{kLargerW, kLargerH}; ++pass) {
    app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  }
  ASSERT_EQ(window->sizePx(), (Point{kLargerW, kLargerH})) << "the window never took its new size";
  ASSERT_FALSE(shown.empty()) << "no frame was drawn";
  for (const auto& [frameSize, windowSize] : shown) {
    EXPECT_EQ(frameSize, windowSize) << "a frame laid out for " << frameSize.x << "x" << frameSize.y
                                     << " was shown in a window of " << windowSize.x << "x" << windowSize.y;
  }
  window->close();
  app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
}

// What the screen shows at a point of the window (X's own copy, not the window's GL buffer).
std::optional<Rgb> screenAt(Window& window, int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const Point at = window.position();
  XImage* image = XGetImage(display, DefaultRootWindow(display), at.x + x, at.y + y, 1, 1, AllPlanes, ZPixmap);
  std::optional<Rgb> out;
  if (image != nullptr) {
    const unsigned long pixel = XGetPixel(image, 0, 0);
    out = Rgb{int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)};
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return out;
}

// A frame due only to an animation's area is shown for that area alone: the rest of the window
// keeps the last whole frame, even where the newer frames' layout drew something else.
TEST(WindowSmoke, AnAreaFrameChangesOnlyThatAreaOnScreen) {
  App app;
  if (!app.ok()) GTEST_SKIP() << "no display can be opened (run under scripts/xvfb-test): " << app.error().text();
  const RectF area{20, 20, 60, 40};
  int frames = 0;
  WindowHandlers handlers;
  handlers.frame = [&](Frame& f) {
    // Each frame in a colour of its own (green counts the frames): a whole frame would colour
    // all of the window, an area frame only the area.
    ++frames;
    f.context().ops.fillRect(RectF::ofSize(kW, kH), Color::rgb(0xFF0000 | ((frames & 0xFF) << 8)));
    f.context().ops.invalidateAreaAt(area, f.now() + std::chrono::milliseconds(30));
  };
  auto opened = app.open({.title = "gx area", .widthDp = kW, .heightDp = kH}, std::move(handlers));
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  Window& window = **opened;
  if (window.sizePx() != Point{kW, kH}) GTEST_SKIP() << "the display scales windows; pixel checks assume 1:1";
  // The opening's own events (mapping, focus) draw whole frames; then the area paces the frames.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (frames < 10 && std::chrono::steady_clock::now() < until) {
    app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  }
  ASSERT_GE(frames, 10) << "the area asked for no frames";
  const auto inside = screenAt(window, 30, 30), outside = screenAt(window, 200, 150);
  ASSERT_TRUE(inside && outside) << "the screen cannot be read";
  EXPECT_EQ(inside->g, frames & 0xFF) << "the area shows the newest frame";
  EXPECT_LT(outside->g, frames & 0xFF) << "the rest keeps an older, whole frame: only the area was drawn";
  window.close();
  app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
}

// A close asked by the window's own frame (the window menu's "Close") takes the window down on the
// loop's next pass, which comes at once: a loop that waited for input first would leave it on
// screen until the pointer moved, however far off its limit lies.
TEST(WindowSmoke, ACloseAskedDuringAFrameEndsTheWindowWithoutWaitingForInput) {
  App app;
  if (!app.ok()) GTEST_SKIP() << "no display can be opened (run under scripts/xvfb-test): " << app.error().text();
  constexpr auto kFarLimit = std::chrono::seconds(30);
  Window* window = nullptr;
  int frames = 0;
  bool closeNow = false;
  bool destroyed = false;
  WindowHandlers handlers;
  handlers.frame = [&](Frame&) {
    ++frames;
    if (closeNow) window->close();
  };
  handlers.destroy = [&](Window&, const DestroyEvent&) { destroyed = true; };
  auto opened = app.open({.title = "gx close", .widthDp = kW, .heightDp = kH}, std::move(handlers));
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  window = *opened;
  for (int pass = 0; pass < 40 && frames < 2; ++pass) {
    window->invalidate();
    app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  }
  ASSERT_GE(frames, 2) << "the window never drew";
  closeNow = true;
  window->invalidate();
  const auto limit = std::chrono::steady_clock::now() + kFarLimit;
  for (int pass = 0; pass < 4 && !destroyed; ++pass) app.runOnce(limit);
  EXPECT_TRUE(destroyed) << "the window is still open";
  EXPECT_LT(std::chrono::steady_clock::now(), limit) << "the loop slept until its limit with the close asked";
}

// Glyphs come from a one-channel atlas texture read as white with coverage for alpha: each
// script's text draws as glyphs in the label's colour over the background (not as boxes, not
// tinted), on the first upload of the atlas and after a rebuild for a new size.
TEST(WindowSmoke, TextOfEachScriptDrawsAsGlyphsInItsColour) {
  App app;
  if (!app.ok()) GTEST_SKIP() << "no display can be opened (run under scripts/xvfb-test): " << app.error().text();
  if (FaceRegistry::global().choose({}) < 0) { ASSERT_TRUE(FaceRegistry::global().addSystemDefaults()); }
  struct Line {
    const char* script;
    const char* text;
  };
  const Line lines[] = {{"Latin", "Hello Zürich, Łódź"}, {"Cyrillic", "Здраво, Скопје"}, {"marks", "• … ● ← →"}};
  float sizeSp = 18;
  std::vector<uint8_t> pixels;
  WindowHandlers handlers;
  handlers.frame = [&](Frame& f) {
    Context& ctx = f.context();
    for (size_t i = 0; i < std::size(lines); ++i) {
      auto at = ctx.ops.pushOffset({10.0f, 10.0f + float(i) * 60});
      Label{.sizeSp = sizeSp, .color = Color::rgb(0xFFFFFF)}.layout(ctx, lines[i].text);
    }
  };
  handlers.rendered = [&](Window& w) {
    if (!w.core().fonts().needsRebuild()) pixels = w.readPixels(0, 0, kW, kH);
  };
  auto window = app.open({.title = "gx scripts", .widthDp = kW, .heightDp = kH, .background = Color::rgb(0x0000FF)},
                         std::move(handlers));
  ASSERT_TRUE(window.has_value()) << window.error().text();
  if ((*window)->sizePx() != Point{kW, kH}) GTEST_SKIP() << "the display scales windows; pixel checks assume 1:1";

  for (float size : {18.0f, 27.0f}) {  // the second size makes the atlas rebuild and upload again
    sizeSp = size;
    pixels.clear();
    (*window)->invalidate();
    for (int pass = 0; pass < 20 && pixels.empty(); ++pass) {
      app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(pixels.empty()) << "no frame was drawn at " << size << " sp";
    bool ok = true;
    for (size_t i = 0; i < std::size(lines); ++i) {
      int ink = 0, background = 0, tinted = 0, total = 0;
      for (int y = 10 + int(i) * 60; y < 10 + int(i) * 60 + 45; ++y) {
        for (int x = 10; x < kW - 10; ++x) {
          const Rgb c = pixelAt(pixels, x, y);
          ++total;
          if (c.r > 200 && c.g > 200 && c.b > 200) ++ink;
          if (c.r < 40 && c.g < 40 && c.b > 215) ++background;
          if (std::abs(c.r - c.g) > 40 || c.b < 200) ++tinted;  // white over blue keeps r = g and b high
        }
      }
      EXPECT_GT(ink, 20) << lines[i].script << " at " << size << " sp drew no glyphs";
      EXPECT_GT(background, total / 2) << lines[i].script << " at " << size << " sp drew boxes, not glyphs";
      EXPECT_EQ(tinted, 0) << lines[i].script << " at " << size << " sp drew in another colour";
      ok = ok && ink > 20 && background > total / 2 && tinted == 0;
    }
    if (!ok) writePng(pixels, "gx_window_scripts_" + std::to_string(int(size)) + ".png");
  }
  (*window)->close();
  app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
}

// An image whose change names its rectangles sends the GPU those rectangles alone, out of the
// image's own rows (each rectangle steps a whole image row between its lines): the named
// rectangle shows the new colour where it lies, a change nobody named stays off the screen, and
// a whole change then brings it.
TEST(WindowSmoke, ANamedRectangleOfAnImageReachesTheScreenAlone) {
  App app;
  if (!app.ok()) GTEST_SKIP() << "no display can be opened (run under scripts/xvfb-test): " << app.error().text();
  // An odd scale puts the middle of a screen pixel on the middle of each image pixel, so linear
  // filtering shows the image pixel alone there.
  constexpr int kImageW = 64, kImageH = 32, kScale = 5;
  auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(kImageW) * kImageH * 4, 0);
  const auto fill = [&](PixelRect r, Rgb c) {
    for (int y = r.y; y < r.y + r.h; ++y) {
      for (int x = r.x; x < r.x + r.w; ++x) {
        uint8_t* p = bytes->data() + (size_t(y) * kImageW + size_t(x)) * 4;
        p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = 255;
      }
    }
  };
  fill({0, 0, kImageW, kImageH}, {255, 0, 0});
  Image picture = Image::external(kImageW, kImageH, bytes, bytes->data());
  std::vector<uint8_t> pixels;
  WindowHandlers handlers;
  handlers.frame = [&](Frame& f) {
    f.context().ops.drawImage(picture, RectF(0, 0, kImageW * kScale, kImageH * kScale));
  };
  handlers.rendered = [&](Window& w) { pixels = w.readPixels(0, 0, kW, kH); };
  auto window = app.open({.title = "gx image rectangles", .widthDp = kW, .heightDp = kH}, std::move(handlers));
  ASSERT_TRUE(window.has_value()) << window.error().text();
  if ((*window)->sizePx() != Point{kW, kH}) GTEST_SKIP() << "the display scales windows; pixel checks assume 1:1";
  const auto draw = [&] {
    pixels.clear();
    (*window)->invalidate();
    for (int pass = 0; pass < 20 && pixels.empty(); ++pass) {
      app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    }
    return !pixels.empty();
  };
  // The middle of an image pixel on the screen.
  const auto shown = [&](int x, int y) { return pixelAt(pixels, x * kScale + kScale / 2, y * kScale + kScale / 2); };
  const auto same = [](Rgb a, Rgb b) { return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40; };
  ASSERT_TRUE(draw()) << "no frame was drawn";
  EXPECT_TRUE(same(shown(30, 12), {255, 0, 0}));

  const PixelRect tile{16, 8, 16, 8};
  fill(tile, {0, 255, 0});
  fill({48, 0, 8, 8}, {0, 0, 255});  // not named
  const PixelRect named[] = {tile};
  picture.touch(named);
  ASSERT_TRUE(draw());
  struct Probe {
    const char* what;
    int x, y;
    Rgb want;
  };
  const Probe afterTile[] = {
      {"the named rectangle's first pixel", 16, 8, {0, 255, 0}},
      {"the named rectangle's last pixel", 31, 15, {0, 255, 0}},
      {"left of it", 15, 8, {255, 0, 0}},
      {"below it", 16, 16, {255, 0, 0}},
      {"a change nobody named", 52, 4, {255, 0, 0}},
  };
  bool ok = true;
  for (const Probe& p : afterTile) {
    const Rgb got = shown(p.x, p.y);
    EXPECT_TRUE(same(got, p.want)) << p.what << ": got " << got.r << "," << got.g << "," << got.b;
    ok = ok && same(got, p.want);
  }
  picture.touch();
  ASSERT_TRUE(draw());
  EXPECT_TRUE(same(shown(52, 4), {0, 0, 255})) << "a whole change sends every pixel";
  ok = ok && same(shown(52, 4), {0, 0, 255});
  if (!ok) writePng(pixels, "gx_window_image_rectangles.png");
  (*window)->close();
  app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
}

}  // namespace
}  // namespace gx
