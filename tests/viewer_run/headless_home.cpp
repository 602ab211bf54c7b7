/*
 * Builds the real home page on a headless harness, with fake credentials and stubbed callbacks, so
 * a run can ask where controls and texts are drawn. Lookups and clicks settle the layout first and
 * then use the harness's last frame, which they all share. The free function at the end compares
 * the laid-out Connect button with the block of its colour in a screenshot, giving the offset that
 * turns headless positions into window positions.
 */
#include "tests/viewer_run/headless_home.h"

#include <cmath>
#include <cstdlib>

#include "gx/text.h"
#include "platform/fake_credential_store.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/theme_state.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/session/prefs_store.h"
#include "viewerapp/window/ui.h"

namespace viewerrun {

HeadlessHome::HeadlessHome(gx::Point homePx, bool quietLogOn,
                           const std::function<void(viewerapp::zvnHomeOptions&)>& customize)
    : harness_(gx::Harness::Options{.size = homePx}) {
  theme::ThemeOptions themeOptions;
  // The lambda keeps its own copy of the folder's path, so it does not depend on this object.
  themeOptions.dataPath = [dir = scratch_.path()](std::string_view name) { return dir + "/" + std::string(name); };
  themeOptions.probe = [] { return theme::Appearance::Dark; };
  theme_ = std::make_unique<theme::ThemeState>(themeOptions);
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine, *theme_);  // a first start's mode
  viewerapp::PrefsStoreOptions prefsOptions;
  prefsOptions.path = scratch_.file("prefs.json");
  prefsOptions.credentials = std::make_shared<platform::FakeCredentialStore>();
  prefsOptions.setQuiet = [](bool) {};
  prefs_ = std::make_unique<viewerapp::PrefsStore>(std::move(prefsOptions));

  // Everything the home stores or reads of this machine stays in the scratch folder; the portal
  // and its endpoint are the program's own.
  viewerapp::zvnHomeOptions options;
  options.services.prefsFile = scratch_.file("config/ZVN/desktop.json");
  options.services.viewerPrefs = prefs_.get();
  options.services.findHostBinary = [] { return std::string(); };
  options.theme = theme_.get();
  options.hostAvailable = [] { return false; };
  // Captured by value: the home may ask long after the constructor's parameter is gone.
  options.quietLogOn = [quietLogOn] { return quietLogOn; };
  options.setQuietLog = [](bool) {};
  options.setUIScale = [](double) {};
  options.setLang = [](const std::string&) {};
  options.loadLanguage = [] {};
  options.nickFor = [](std::string_view) { return std::string(); };
  options.setNick = [](std::string_view, const std::vector<std::string>&) {};
  options.bookName = [](std::string_view) { return std::string(); };
  // Must come before the options are moved into the home, or the changes would not reach it; an
  // empty function is skipped.
  if (customize) customize(options);
  home_ = viewerapp::newZVNHome([] {}, [](const std::string&, const std::string&) {},
                               std::move(options));
  settle();
}

// The home was given plain pointers to the preferences and the theme, so it goes before either of
// them.
HeadlessHome::~HeadlessHome() { home_.reset(); }

gx::FrameHandler HeadlessHome::ui() {
  // As the window does: the interface scale its size calls for multiplies the metric.
  return [this](gx::Frame& f) {
    gx::Context ctx = f.context();
    // A scale of 1 or less leaves the metric alone; at 1.5, 2 px per dp become 3.
    if (const double scale = viewerapp::effectiveUIScale(ctx, *prefs_); scale > 1.0) {
      ctx.metric.pxPerDp *= float(scale);
      ctx.metric.pxPerSp *= float(scale);
    }
    home_->layout(ctx);
  };
}

void HeadlessHome::settle() { harness_.settle(ui()); }

gx::RectF HeadlessHome::area(const void* tag) {
  settle();
  for (const auto& a : harness_.areas()) {
    if (a.tag == tag) return a.rect;
  }
  return {};
}

// Settled before, so the click meets the current layout, and after, so later lookups see what it
// changed. A tag the harness cannot click fails the run.
void HeadlessHome::click(const void* tag) {
  settle();
  if (auto clicked = harness_.clickOn(tag); !clicked) failStep("headless home: " + clicked.error().text());
  settle();
}

std::optional<testsupport::Drawn> HeadlessHome::textOp(const std::string& text) {
  settle();
  for (const testsupport::Drawn& d : testsupport::flatten(harness_.ops())) {
    // The whole string must match, and the first match wins when the text is drawn more than once.
    if (d.kind == gx::detail::OpKind::Text && d.text == text) return d;
  }
  return std::nullopt;
}

// Measures inside a frame of its own, which replaces the home's drawing in the harness. The
// scaling repeats that of ui(), so the result compares with what the home draws.
int HeadlessHome::textWidth(const std::string& text, gx::Weight weight, float sizeSp) {
  int width = 0;
  harness_.frame([&](gx::Frame& f) {
    gx::Context ctx = f.context().withConstraints({{0, 0}, f.context().cs.max});  // the text's own width
    if (const double scale = viewerapp::effectiveUIScale(ctx, *prefs_); scale > 1.0) {
      ctx.metric.pxPerDp *= float(scale);
      ctx.metric.pxPerSp *= float(scale);
    }
    const gx::Label label{.font = home_->th.font(weight), .sizeSp = sizeSp};
    width = gx::measureText(ctx, label, text).w;
  });
  settle();  // the home's own frame again
  return width;
}

std::optional<gx::Point> homeOrigin(const Shot& shot, HeadlessHome& home) {
  const gx::RectF button = home.area(&home.home().connectBtn);
  if (button.empty()) failStep("the headless home draws no Connect button");
  const auto found = findButton(shot, viewerapp::homeColors.deepAccent);
  if (!found) return std::nullopt;
  // The finder leaves out the rows the rounded corners shorten, as many at either end.
  if (std::abs(found->width - int(button.max.x - button.min.x)) > 3 ||
      std::abs(found->height - int(button.max.y - button.min.y)) > 6) {
    return std::nullopt;
  }
  // Left edges give x, but middles give y, since rows missing equally at top and bottom leave the
  // middle in place. A button laid out from y 200 to 240 and found at y 253, 34 high, has middles
  // 220 and 270: the origin's y is 50.
  return gx::Point{found->x - int(button.min.x),
                   int(std::lround(found->y + found->height / 2.0 - (button.min.y + button.max.y) / 2))};
}

}  // namespace viewerrun
