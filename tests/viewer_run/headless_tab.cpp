#include "tests/viewer_run/headless_tab.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "base/build_settings.h"
#include "e2e/e2e.h"
#include "fakehost/host_messages.h"
#include "platform/fake_credential_store.h"
#include "support/gx_ops.h"
#include "support/text_boxes.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/theme_state.h"
#include "videofeed/videofeed.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/e2e_keys.h"
#include "viewerapp/session/live_registry.h"
#include "viewerapp/session/prefs_store.h"
#include "viewerapp/session/no_clipboard_part.h"
#include "viewerapp/session/no_sound_part.h"
#include "viewerapp/session/side_services.h"
#include "viewerapp/side/side.h"
#include "viewerapp/window/ui.h"
#include "vtransport/memory_pipe.h"

namespace viewerrun {

// How long a closed tab waits for its session's tasks (link reader, transfer worker) to end.
constexpr auto kSessionEndWait = std::chrono::seconds(10);

HeadlessTab::HeadlessTab(gx::Point tabPx, int pictureW, int pictureH, const std::string& hostVersion,
                         TabFiles files)
    : harness_(gx::Harness::Options{.size = tabPx}) {
  theme::ThemeOptions themeOptions;
  themeOptions.dataPath = [dir = scratch_.path()](std::string_view name) { return dir + "/" + std::string(name); };
  themeOptions.probe = [] { return theme::Appearance::Dark; };
  theme_ = std::make_unique<theme::ThemeState>(themeOptions);
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine, *theme_);  // a first start's mode
  viewerapp::PrefsStoreOptions prefsOptions;
  prefsOptions.path = scratch_.file("prefs.json");
  prefsOptions.credentials = std::make_shared<platform::FakeCredentialStore>();
  prefsOptions.setQuiet = [](bool) {};
  prefs_ = std::make_unique<viewerapp::PrefsStore>(std::move(prefsOptions));
  keys_ = std::make_unique<viewerapp::KeyStore>(*prefs_);
  registry_ = std::make_unique<viewerapp::LiveRegistry>();

  viewerapp::AppServices services;
  services.prefs = prefs_.get();
  services.keys = keys_.get();
  services.registry = registry_.get();
  services.quiet = [](std::string_view) {};
  services.selfMirror = [](std::string_view, int64_t) { return false; };
  // The hand-over part is the program's own, so the panel draws what the tab is told (the viewers,
  // a request); the sound and the clipboard stay off, as this tab has no speakers or pasteboard.
  services.makeSide = [](viewerapp::App& a) {
    viewerapp::SideOptions side;
    side.sound = std::make_unique<viewerapp::NoSoundPart>();
    side.clipboard = std::make_unique<viewerapp::NoClipboardPart>();
    return std::make_unique<viewerapp::Side>(a, std::move(side));
  };
  // The transfers file in the scratch folder with or without panes: interrupted transfers a
  // person (or a benchmark) left in the real configuration folder must not open the resume offer
  // over this tab.
  saver_ = std::make_unique<viewerapp::xferSaver>(viewerapp::xferSaverOptions{
      .where = [dir = scratch_.path()] { return viewerapp::xferStoreLocation{dir + "/transfers.json", false}; }});
  viewerapp::Files* filesObject = nullptr;  // the tab's view is given it, as a window's tab is
  services.makeFiles = viewerapp::keepingFiles(
      [saver = saver_.get()](viewerapp::App& a) {
        return std::make_unique<viewerapp::Files>(a, viewerapp::filesOptions{.saver = saver});
      },
      filesObject);
  panes_ = files == TabFiles::Panes;
  app_ = viewerapp::newApp("127.0.0.1", 9150, "viewer-run", true, withSessionParts(services));
  app_->setInvalidate([] {});

  auto [viewerEnd, hostEnd] = vtransport::memoryPipe();
  host_ = hostEnd;
  auto link = viewerapp::client::make(viewerEnd, {});
  e2e::DirectionKeys directions;
  for (size_t i = 0; i < directions.send.size(); ++i) {
    directions.send[i] = uint8_t(i + 1);
    directions.receive[i] = uint8_t(0xA0 + i);
  }
  (void)link->installKeys(directions, "viewer-run", e2e::Key{});
  app_->setState(viewerapp::kStateConnecting, "");
  (void)app_->startSession(link);
  wire::Msg consent;
  consent.Kind = "consent";
  consent.State = "accepted";
  app_->onCtrl(consent);
  app_->onCtrl(fakehost::hostinfoMsg(hostVersion.empty() ? std::string(base::build::kVersion) : hostVersion, "linux",
                                     std::string(kHostName), "1234567890"));
  app_->onFrame(videofeed::sizePayload(pictureW, pictureH));
  for (const auto& payload : videofeed::jpegTilePayloads(videofeed::testPattern(pictureW, pictureH, 0), 256, 90)) {
    app_->onFrame(payload);
  }
  view_ = viewerapp::newUI(app_->host(), app_->port(), 1, {.prefs = prefs_.get(), .theme = theme_.get()});
  view_->files = filesObject;
  settle();
}

HeadlessTab::~HeadlessTab() {
  // The session's tasks hold the App, and a transfer worker ending its row saves through saver_:
  // the App must be gone before the members it uses are.
  view_.reset();
  app_->disconnect();
  const std::weak_ptr<viewerapp::App> watched = app_;
  app_.reset();
  const auto deadline = std::chrono::steady_clock::now() + kSessionEndWait;
  while (!watched.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!watched.expired()) {
    // A task that outlives the wait may still save: the saver is left to it rather than freed.
    std::fprintf(stderr, "headless tab: the session's tasks did not end within %lld s\n",
                 static_cast<long long>(kSessionEndWait.count()));
    (void)saver_.release();
  }
}

void HeadlessTab::showLocal(const std::string& folder) {
  if (!panes_) failStep("headless: the tab was made without its file panes");
  app_->files().localBrowse(folder, "");
  settle();
}

void HeadlessTab::showRemote(const std::string& path, const std::vector<wire::DirEntry>& entries) {
  if (!panes_) failStep("headless: the tab was made without its file panes");
  // Unnumbered: the pane takes it while its own first listing is pending, or over the same folder.
  wire::Msg listing;
  listing.Kind = "fs-listing";
  listing.Path = path;
  listing.Entries = entries;
  app_->onCtrl(listing);
  settle();
}

void HeadlessTab::settle() {
  // As the window does: the interface scale its size calls for multiplies the metric.
  harness_.settle([this](gx::Frame& f) {
    gx::Context ctx = f.context();
    if (const double scale = viewerapp::effectiveUIScale(ctx, *prefs_); scale > 1.0) {
      ctx.metric.pxPerDp *= float(scale);
      ctx.metric.pxPerSp *= float(scale);
    }
    view_->layout(*app_, ctx);
  });
}

void HeadlessTab::setTextSize(double size) {
  prefs_->setUIScale(size);
  settle();
}

void HeadlessTab::click(const void* tag) {
  settle();
  if (auto clicked = harness_.clickOn(tag); !clicked) failStep("headless: " + clicked.error().text());
  settle();
}

void HeadlessTab::clickAt(gx::PointF at, uint8_t button) {
  settle();
  harness_.click(at, button);
  settle();
}

void HeadlessTab::drag(const void* tag, float dx, float dy) {
  const gx::RectF r = area(tag);
  if (r.empty()) failStep("headless: nothing to drag");
  const gx::PointF from{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2};
  harness_.press(from);
  settle();
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i) {
    harness_.move({from.x + dx * float(i) / kSteps, from.y + dy * float(i) / kSteps});
    settle();
  }
  harness_.release({from.x + dx, from.y + dy});
  settle();
}

void HeadlessTab::setUIScale(double scale) {
  prefs_->setUIScale(scale);
  settle();
}

gx::RectF HeadlessTab::textArea(std::string_view text) {
  settle();
  for (const testsupport::TextBox& line : testsupport::textBoxes(harness_.ops())) {
    if (line.text == text) return line.box;
  }
  return {};
}

std::vector<gx::RectF> HeadlessTab::fillsOf(gx::Color color) {
  settle();
  std::vector<gx::RectF> found;
  for (const testsupport::Drawn& d : testsupport::flatten(harness_.ops())) {
    const bool fill = d.kind == gx::detail::OpKind::FillRoundRect || d.kind == gx::detail::OpKind::FillRect;
    if (fill && d.color == color) found.push_back(d.rect);
  }
  return found;
}

gx::RectF HeadlessTab::area(const void* tag) {
  settle();
  for (const auto& a : harness_.areas()) {
    if (a.tag == tag) return a.rect;
  }
  return {};
}

Shot leftColumns(const Shot& shot, int width) {
  Shot out;
  out.width = std::min(width, shot.width);
  out.height = shot.height;
  out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
  for (int y = 0; y < out.height; ++y) {
    std::copy_n(shot.at(0, y), size_t(out.width) * 4, out.rgba.data() + size_t(y) * size_t(out.width) * 4);
  }
  return out;
}

std::string rectText(const gx::RectF& r) {
  return std::to_string(int(r.max.x - r.min.x)) + "x" + std::to_string(int(r.max.y - r.min.y)) + " at " +
         std::to_string(int(r.min.x)) + "," + std::to_string(int(r.min.y));
}

namespace {

// The origin, or why there is none yet.
std::optional<gx::Point> findOrigin(const Shot& shot, const gx::RectF& button, int fromY, int heightSlack,
                                   std::string& why) {
  // The rail is at most this wide; the picture's colours lie right of it.
  constexpr int kRailWidth = 240;
  // The finder leaves out the rows its rounded corners shorten: a few rows less, as many at
  // either end.
  const auto sameSize = [&](const Box& b) {
    return std::abs(b.width - int(button.max.x - button.min.x)) <= 3 &&
           std::abs(b.height - int(button.max.y - button.min.y)) <= heightSlack;
  };
  // Other lit chips of the menu (Fit) are yellow too: each yellow block of another size is
  // blotted out in turn until the button's own is left.
  constexpr int kMostYellowBlocks = 6;
  Shot rail = leftColumns(shot, kRailWidth);
  std::optional<Box> found;
  std::string seen;
  for (int i = 0; i < kMostYellowBlocks; ++i) {
    const auto b = findButton(rail, viewerapp::kBrandYellow, fromY);
    if (!b) break;
    if (sameSize(*b)) {
      found = b;
      break;
    }
    seen += (seen.empty() ? "" : ", ") + b->text();
    for (int y = b->y; y < b->y + b->height; ++y) {
      for (int x = b->x; x < b->x + b->width; ++x) std::fill_n(rail.rgba.data() + (size_t(y) * size_t(rail.width) + size_t(x)) * 4, 3, 0);
    }
  }
  if (!found) {
    why = "no yellow block in the rail is the current workspace button's " + rectText(button) +
          " laid out headless (yellow: " + (seen.empty() ? "none" : seen) + ")";
    return std::nullopt;
  }
  return gx::Point{found->x - int(button.min.x),
                   int(std::lround(found->y + found->height / 2.0 - (button.min.y + button.max.y) / 2))};
}

}  // namespace

gx::Point tabOrigin(const std::function<Shot()>& grab, HeadlessTab& tab, int fromY, const std::string& pngPath,
                    int heightSlack) {
  const viewerapp::ui& view = tab.view();
  const void* current = view.tab == viewerapp::kTabChat ? static_cast<const void*>(&view.chatTabBtn)
                                                         : static_cast<const void*>(&view.screenTabBtn);
  const gx::RectF button = tab.area(current);
  if (button.empty()) failStep("the headless rail draws no current workspace button");
  // A dialog closing meanwhile may still dim the rail: looked at again until the button shows.
  Shot shot;
  std::optional<gx::Point> origin;
  std::string why = "no picture of the window";
  waitUntil(
      [&] {
        shot = grab();
        origin = shot.empty() ? std::nullopt : findOrigin(shot, button, fromY, heightSlack, why);
        return origin.has_value();
      },
      kMessageWait, std::chrono::milliseconds(200));
  writePng(shot, pngPath);
  if (!origin) failStep(why + " (see " + pngPath + ")");
  passed("the headless tab lies at " + std::to_string(origin->x) + "," + std::to_string(origin->y) +
         " in the window (" + pngPath + ")");
  return *origin;
}

}  // namespace viewerrun
