// The widget kit in a real window: buttons of every style, a field, a plain button with an icon,
// the icon set, a scrolling list, a card with the progress bar, the brand mark and a toast, drawn
// in Nightshine and in Sunshine through the whole stack (gx, Dear ImGui, OpenGL 3) and read back.
// Colours are checked at spots the layout reports; a failing frame is written as a PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "brand/mark.h"
#include "brand/typeface.h"
#include "gx/layout.h"
#include "gx/scrollbar.h"
#include "gx/window.h"
#include "support/readback_png.h"
#include "uiicon/uiicon.h"
#include "uikit/button.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/kit/list_toast.h"
#include "viewerapp/kit/session_kit.h"

namespace viewerapp {
namespace {

constexpr int kW = 720, kH = 480;

struct Rgb {
  int r, g, b;
};

struct Probe {
  std::string what;
  int x, y;
  gx::Color want;
};

class Gallery {
 public:
  Gallery() { brand::ApplyTypography(th_); }

  void setUp() {
    applyMaterialWords();
    field_.setup(kInputAddress);
    toast_.showToastFor("Copied", std::chrono::seconds(30));
  }

  void layout(gx::Context& ctx) {
    probes_.clear();
    const HomeColors& h = homeColors;
    ctx.ops.fillRect(gx::RectF::ofSize(kW, kH), toGx(h.background));
    {
      auto at = ctx.ops.pushOffset({20, 20});
      brand::Mark(ctx, toGx(kBrandNavy), toGx(kBrandYellow), 48);
      probes_.push_back({"brand mark background", 20 + 24, 20 + 4, toGx(kBrandNavy)});
    }
    const char* labels[] = {"Plain", "Primary", "Brand", "Danger", "Stop"};
    int x = 90;
    for (int style = 0; style < 5; ++style) {
      auto at = ctx.ops.pushOffset({float(x), 24});
      gx::Context c = ctx.withConstraints({{0, 0}, {200, 60}});
      gx::Dims d = zvnButton(th_, buttons_[style], labels[style], zvnButtonStyle(style), c);
      probes_.push_back({std::string("button ") + labels[style], x + 4, 24 + d.h / 2,
                         zvnButtonColors(zvnButtonStyle(style), false).fill});
      x += d.w + 12;
    }
    {
      auto at = ctx.ops.pushOffset({20, 96});
      gx::Context c = ctx.withConstraints({{0, 0}, {320, 80}});
      gx::Dims d = zvnEditor(th_, field_, "ID or address", c);
      probes_.push_back({"field fill", 20 + 6, 96 + d.h / 2, toGx(h.fieldFill)});
    }
    {
      auto at = ctx.ops.pushOffset({360, 96});
      gx::Context c = ctx.withConstraints({{0, 0}, {300, 80}});
      gx::Dims d = uikit::Button{.Kind = 0, .Icon = uiicon::Save, .Text = "Save", .Theme = &th_, .Click = &save_}.Layout(
          c, toGx(h.deepAccent), gx::kWhite, toGx(h.card), toGx(h.text), toGx(h.line), paletteColor(Role::Error));
      probes_.push_back({"solid button", 360 + 4, 96 + d.h / 2, toGx(h.deepAccent)});
    }
    for (int kind = 1; kind <= uiicon::kLastKind; ++kind) {
      int i = kind - 1;
      auto at = ctx.ops.pushOffset({float(20 + (i % 19) * 28), float(160 + (i / 19) * 28)});
      uiicon::Draw(ctx, kind, toGx(h.text), 20);
    }
    {
      auto at = ctx.ops.pushOffset({20, 230});
      gx::Context c = ctx.withConstraints({{200, 0}, {200, 150}});
      zvnList(th_, list_, 30, [&](gx::Context& rc, int i) {
        rows_[i % 3] = std::to_string(i + 1) + ". Recent computer";
        return zvnLabel(th_, rows_[i % 3], toGx(h.text), gx::Weight::Normal, 12)(rc);
      }, c);
    }
    {
      auto at = ctx.ops.pushOffset({260, 230});
      gx::Context c = ctx.withConstraints({{300, 0}, {300, 150}});
      gx::Dims d = zvnCard(c, [&](gx::Context& cc) {
        return gx::Flex{.axis = gx::Axis::Vertical}.layout(cc, {
            gx::Rigid(zvnKicker(th_, "QUICK CONNECT")),
            gx::Rigid([&](gx::Context& w) { return gx::spacer(w, 0, 10); }),
            gx::Rigid([&](gx::Context& w) { return zvnWorking(w, toGx(h.accent)); }),
        });
      }, 14);
      probes_.push_back({"card fill", 260 + 6, 230 + d.h / 2, toGx(h.card)});
    }
    gx::Dims t = toast_.layoutToast(th_, ctx);
    probes_.push_back({"toast fill", (kW - t.w) / 2 + 3, kH - 72 - t.h / 2, toGx(h.railPanel)});
    probes_.push_back({"page background", kW - 5, 5, toGx(h.background)});
  }

  const std::vector<Probe>& probes() const { return probes_; }

 private:
  void applyMaterialWords() {
    th_.palette.background = toGx(homeColors.card);
    th_.palette.foreground = toGx(homeColors.text);
  }

  gx::TextTheme th_;
  gx::Clickable buttons_[5];
  gx::Clickable save_;
  zvnInput field_;
  gx::ScrollList list_;
  zvnToastState toast_;
  std::string rows_[3];
  std::vector<Probe> probes_;
};

Rgb pixelAt(const std::vector<uint8_t>& rgba, int x, int yFromTop) {
  int y = kH - 1 - yFromTop;  // OpenGL rows are bottom-up
  size_t i = (size_t(y) * kW + size_t(x)) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

// Writes the frame; `failed` marks the test failed and says where the picture is.
void writePng(const std::vector<uint8_t>& rgba, const std::string& name, bool failed = true) {
  const std::string path = testsupport::writeReadbackPng(rgba, kW, kH, "ZVN_GALLERY_PNG_DIR", name);
  if (failed) ADD_FAILURE() << "frame written to " << path;
}

void drawAndProbe(gx::App& app, theme::Mode mode, const std::string& name) {
  setZVNHomeTheme(mode);
  Gallery gallery;
  gallery.setUp();
  std::vector<uint8_t> pixels;
  std::vector<Probe> probes;
  int frames = 0;
  gx::WindowHandlers handlers;
  handlers.frame = [&](gx::Frame& f) {
    ++frames;
    gallery.layout(f.context());
    probes = gallery.probes();
  };
  handlers.rendered = [&](gx::Window& w) { pixels = w.readPixels(0, 0, kW, kH); };
  auto window = app.open({.title = "kit gallery", .widthDp = kW, .heightDp = kH, .background = toGx(homeColors.background)},
                         std::move(handlers));
  ASSERT_TRUE(window.has_value()) << window.error().text();
  if ((*window)->sizePx() != gx::Point{kW, kH}) GTEST_SKIP() << "the display scales windows; pixel checks assume 1:1";
  // The first frames build the fonts at their exact sizes and let the list find it overflows.
  for (int pass = 0; pass < 40 && frames < 4; ++pass) {
    app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(pixels.empty()) << "no frame was drawn";

  bool ok = true;
  for (const Probe& p : probes) {
    Rgb got = pixelAt(pixels, p.x, p.y);
    bool close = std::abs(got.r - p.want.r) < 12 && std::abs(got.g - p.want.g) < 12 && std::abs(got.b - p.want.b) < 12;
    EXPECT_TRUE(close) << name << ": " << p.what << " at (" << p.x << ", " << p.y << "): got " << got.r << "," << got.g
                       << "," << got.b << " want " << int(p.want.r) << "," << int(p.want.g) << "," << int(p.want.b);
    ok = ok && close;
  }
  // Text and icons: pixels of the ink colour appear in the label rows and the icon rows.
  auto inkPixels = [&](int x0, int y0, int x1, int y1) {
    gx::Color ink = toGx(homeColors.text);
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        Rgb c = pixelAt(pixels, x, y);
        n += std::abs(c.r - ink.r) < 40 && std::abs(c.g - ink.g) < 40 && std::abs(c.b - ink.b) < 40 ? 1 : 0;
      }
    }
    return n;
  };
  int icons = inkPixels(20, 160, 560, 216), rows = inkPixels(20, 230, 200, 380);
  // The list's translucent scroll indicator (2 dp from the list's right edge, from its top) is
  // one even colour, with no seams where its corner arcs meet.
  Rgb upper = pixelAt(pixels, 20 + 200 - 2 - 3, 230 + 10), lower = pixelAt(pixels, 20 + 200 - 2 - 3, 230 + 30);
  bool even = std::abs(upper.r - lower.r) < 4 && std::abs(upper.g - lower.g) < 4 && std::abs(upper.b - lower.b) < 4 &&
              std::abs(upper.r - pixelAt(pixels, 20 + 200 - 2 - 1, 230 + 20).r) < 4;
  EXPECT_TRUE(even) << name << ": the scroll indicator is not one even colour";
  Rgb page = pixelAt(pixels, 20 + 200 - 2 - 3, 230 + 150 - 5);
  EXPECT_NE(upper.r, page.r) << name << ": no scroll indicator";
  ok = ok && even && upper.r != page.r;
  EXPECT_GT(icons, 500) << name << ": the icons drew too little";
  EXPECT_GT(rows, 150) << name << ": the list drew no visible text";
  ok = ok && icons > 500 && rows > 150;
  if (!ok) writePng(pixels, "kit_gallery_" + name + ".png");
  // ZVN_GALLERY_KEEP=1 keeps the pictures of a passing run too, to look at.
  if (ok && std::getenv("ZVN_GALLERY_KEEP") != nullptr) writePng(pixels, "kit_gallery_" + name + ".png", false);
  (*window)->close();
  app.runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
}

TEST(KitGallery, DarkAndLight) {
  gx::App app;
  if (!app.ok()) GTEST_SKIP() << "no display can be opened (run under scripts/xvfb-test): " << app.error().text();
  drawAndProbe(app, theme::Mode::Nightshine, "nightshine");
  drawAndProbe(app, theme::Mode::Sunshine, "sunshine");
  setZVNHomeTheme(theme::Mode::Nightshine);
}

}  // namespace
}  // namespace viewerapp
