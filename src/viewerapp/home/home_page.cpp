// The home's construction, its frame shell (snapshot, input, background, rail-and-page row, toast
// layer), the choice of the page, the page heading and the theme switch.
#include "viewerapp/home/home_page.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "dbg/quiet.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "gx/window.h"
#include "theme/theme.h"
#include "uitext/uitext.h"
#include "viewerapp/home/home_clipboard.h"
#include "viewerapp/home/home_lan.h"
#include "viewerapp/home/account_client.h"
#include "viewerapp/home/home_opener.h"
#include "viewerapp/home/home_relay.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/home/host_supervisor.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/word_widths.h"
#include "viewerapp/session/nicknames.h"
#include "viewerapp/session/prefs_store.h"

namespace viewerapp {

namespace {

// The sizes a page's title steps down through, largest first, where a word of it at the size
// before would not fit the page's width (the smallest windows at the largest text sizes): a title
// broken inside a word reads as two words. Steps, not any size, so a window being dragged draws
// with few font sizes.
constexpr float kTitleSizesSp[] = {30, 27, 24, 21, 18, 15};

// The widest word of the title at this size, in pixels.
int widestWord(gx::Context& ctx, gx::Font font, float sizeSp, std::string_view title) {
  return widestWordPx(ctx, gx::Label{.font = font, .sizeSp = sizeSp, .maxLines = 1}, title);
}

// The largest step at which every word of the title fits `width` pixels (the smallest when none
// does). Widths grow with the size, so a step is measured only once the full size's width says it
// may fit: each size measured is a font the window keeps.
float titleSizeSp(gx::Context& ctx, gx::Font font, std::string_view title, int width) {
  const float fullSp = kTitleSizesSp[0];
  const int full = widestWord(ctx, font, fullSp, title);
  if (full <= width) return fullSp;
  for (const float sizeSp : kTitleSizesSp) {
    if (float(full) * sizeSp / fullSp > float(width)) continue;
    if (widestWord(ctx, font, sizeSp, title) <= width) return sizeSp;
  }
  return kTitleSizesSp[std::size(kTitleSizesSp) - 1];
}

zvnHomeOptions withProcessDefaults(zvnHomeOptions o) {
  bindRelayServices(o.services);
  bindLANServices(o.services);
  bindClipboardServices(o.services);
  bindOpenerServices(o.services);
  if (o.theme == nullptr) o.theme = &theme::processTheme();
  if (!o.hostAvailable) o.hostAvailable = [] { return hostProgramFound(); };
  if (!o.quietLogOn) o.quietLogOn = [] { return dbg::QuietOn(); };
  if (!o.setQuietLog) o.setQuietLog = [](bool on) { PrefsStore::process().setQuietLog(on); };
  if (!o.setUIScale) o.setUIScale = [](double scale) { PrefsStore::process().setUIScale(scale); };
  if (!o.setLang) o.setLang = [](const std::string& code) { PrefsStore::process().setLang(code); };
  if (!o.legacyTheme) o.legacyTheme = [] { return PrefsStore::process().legacyViewerTheme(); };
  if (!o.loadLanguage) o.loadLanguage = [] { (void)PrefsStore::process().currentLang(); };
  if (!o.uiScaleAuto) o.uiScaleAuto = [] { return PrefsStore::process().uiScaleAuto(); };
  if (!o.currentUIScale) o.currentUIScale = [] { return PrefsStore::process().currentUIScale(); };
  if (!o.currentLang) o.currentLang = [] { return PrefsStore::process().currentLang(); };
  if (!o.nickFor) o.nickFor = [](std::string_view target) { return viewerapp::nickFor(target); };
  if (!o.setNick)
    o.setNick = [](std::string_view nick, const std::vector<std::string>& targets) { viewerapp::setNick(nick, targets); };
  if (!o.bookName) o.bookName = [](std::string_view target) { return PrefsStore::process().hostNickname(target); };
  return o;
}

}  // namespace

zvnHome::zvnHome(std::function<void()> redraw, zvnConnectFn connectFn, zvnHomeOptions rawOptions) {
  zvnHomeOptions options = withProcessDefaults(std::move(rawOptions));
  saveFailures_ = std::make_unique<base::SaveFailureListener>([redraw] {
    if (redraw) redraw();
  });
  theme_ = options.theme;
  hostAvailable_ = std::move(options.hostAvailable);
  quietLogOn_ = std::move(options.quietLogOn);
  setQuietLog_ = std::move(options.setQuietLog);
  setUIScale_ = std::move(options.setUIScale);
  setLang_ = std::move(options.setLang);
  uiScaleAuto_ = std::move(options.uiScaleAuto);
  currentUIScale_ = std::move(options.currentUIScale);
  currentLang_ = std::move(options.currentLang);
  nickFor_ = std::move(options.nickFor);
  setNick_ = std::move(options.setNick);
  bookName_ = std::move(options.bookName);
  embeddedHost_ = options.embeddedHost;

  // The stored mode, else the older preference flags (0 dark, 1 light), else Nightshine.
  const auto legacy = options.legacyTheme;
  const theme::Mode mode = theme_->Load([legacy]() -> std::optional<theme::Mode> {
    const std::optional<int> flag = legacy();
    if (!flag) return std::nullopt;
    return *flag == kThemeDark ? theme::Mode::Nightshine : theme::Mode::Sunshine;
  });
  setZVNHomeTheme(mode, *theme_);
  options.loadLanguage();
  th = makeHomeTextTheme();
  connect = std::move(connectFn);
  state = zvnHomeState::create(std::move(redraw), std::move(options.services));
  // Nicknames saved from now on reach the portal this home talks to.
  bindAccountNickSync(state->portal());

  targetEd.setup(kInputAddress);
  keyEd.setup(kInputSecret);
  pinEd.setup(kInputSecret);
  hostKeyEd.setup(kInputSecret);
  hostChatEd.setup(kInputSubmit);
  compNameEd.setup(kInputPlain);
  compPinEd.setup(kInputDigits);
  acctEmailEd.setup(kInputPlain);
  acctPassEd.setup(kInputSecret);
  nickEd.setup(kInputSubmit);
  homeList.list.axis = recentList.list.axis = lanList.list.axis = railList.list.axis = gx::Axis::Vertical;
  langs_ = uitext::Langs();
}

std::unique_ptr<zvnHome> newZVNHome(gx::Window& window, zvnConnectFn connect, zvnHomeOptions options) {
  gx::Invalidator redraw = window.invalidator();
  return newZVNHome([redraw] { redraw(); }, std::move(connect), std::move(options));
}

std::unique_ptr<zvnHome> newZVNHome(std::function<void()> redraw, zvnConnectFn connect, zvnHomeOptions options) {
  return std::make_unique<zvnHome>(std::move(redraw), std::move(connect), std::move(options));
}

bool zvnHome::canShare() const { return embeddedHost_ || hostAvailable_(); }

gx::Clickable& zvnHome::pooled(std::deque<gx::Clickable>& pool, size_t index) {
  while (pool.size() <= index) pool.emplace_back();
  return pool[index];
}

// [SECTION] The frame

gx::Dims zvnHome::layout(gx::Context& ctx) {
  fs = state->frame();
  handle(ctx);
  const gx::Point size = ctx.cs.max;
  // The whole area first, so no part of the window stays unpainted under a short page.
  paintRect(ctx, size, toGx(homeColors.background));
  gx::Context full = ctx.withConstraints(gx::Constraints::tight(size));
  layoutHome(full);
  showSaveFailures();
  toast.layoutToast(th, full);
  return {size.x, size.y, 0};
}

gx::Dims zvnHome::layoutHome(gx::Context& ctx) {
  auto rail = [&](gx::Context& c) {
    const int width = std::min(c.dp(kRailWidthDp), c.cs.max.x);
    gx::Context railCtx = c.withConstraints(gx::Constraints::tight({width, c.cs.max.y}));
    return sidebar(railCtx);
  };
  auto pageArea = [&](gx::Context& c) {
    gx::Context tall = c;
    tall.cs.min.y = tall.cs.max.y;
    return gx::Inset{.top = kPageInsetTopDp, .right = kPageInsetSideDp, .bottom = kPageInsetBottomDp,
                     .left = kPageInsetSideDp}
        .layout(tall, [&](gx::Context& inner) { return sections(inner); });
  };
  return gx::Flex{.axis = gx::Axis::Horizontal}.layout(ctx, {gx::Rigid(rail), gx::Flexed(1, pageArea)});
}

gx::Dims zvnHome::sections(gx::Context& ctx) {
  if (section < kSectionConnect || section > kSectionKeys) section = kSectionConnect;
  if (section != lastSection) {
    lastSection = section;
    homeList.list.scrollTo(0);
  }
  const bool fill = section == kSectionConnect && !fs.prefs.Recents.empty() && ctx.cs.max.y < kUnboundedHeightPx &&
                    ctx.cs.max.x >= ctx.dp(kFillMinWidthDp) && ctx.cs.max.y >= ctx.dp(kFillMinHeightDp);
  if (fill) return connectPageFill(ctx);
  return zvnList(th, homeList, 1, [&](gx::Context& c, int) { return page(c); }, ctx);
}

gx::Dims zvnHome::page(gx::Context& ctx) {
  switch (section) {
    case kSectionShare: return sharePage(ctx);
    case kSectionSettings: return settingsPage(ctx);
    case kSectionKeys: return keysPage(ctx);
    default: return connectPage(ctx);
  }
}

gx::Dims zvnHome::keysPage(gx::Context& ctx) {
  auto heading = [&](gx::Context& c) {
    return pageHeading("WHO CAN REACH THIS COMPUTER", "Keys",
                       "A key is a number somebody types, or a device you have already let in.", c);
  };
  auto body = [&](gx::Context& c) { return keysPageBody(c); };
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx, {gx::Rigid(heading), gx::Rigid(body)});
}

gx::Dims zvnHome::pageHeading(std::string_view kicker, std::string_view title, std::string_view line,
                              gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const zvnLabel kickerLabel(th, kicker, toGx(h.accent), gx::Weight::Bold, 10);
  const std::string_view shownTitle = uitext::T(title);
  const zvnLabel titleLabel(th, title, toGx(h.text), gx::Weight::Bold,
                            titleSizeSp(ctx, th.font(gx::Weight::Bold), shownTitle, ctx.cs.max.x));
  const zvnLabel lineLabel(th, line, toGx(h.muted), gx::Weight::Normal, 13);
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(
      ctx, {gx::Rigid(kickerLabel), gx::Rigid(spacer(8)), gx::Rigid(titleLabel), gx::Rigid(spacer(6)),
            gx::Rigid(lineLabel), gx::Rigid(spacer(22))});
}

// [SECTION] Theme

void zvnHome::applyTheme(theme::Mode mode) {
  theme_->Set(mode);
  // The announcement is shown as it is, untranslated.
  toast.showToastFor(theme::Announcement(mode), kThemeToastDuration, clock());
  setZVNHomeTheme(theme_->Current(), *theme_);
  refreshHomeTextTheme(th);
}

void zvnHome::showSaveFailures() {
  const std::vector<base::SaveFailureNotice> notices = base::takeSaveFailureNotices();
  if (notices.empty()) return;
  std::string text;
  for (const auto& notice : notices) {
    if (!text.empty()) text += "; ";
    text += notice.text();
  }
  toast.showToastFor(std::move(text), kSaveFailureToastDuration, clock());
}

}  // namespace viewerapp
