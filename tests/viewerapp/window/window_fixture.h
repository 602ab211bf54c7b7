// Shared set-up of the session view tests: the session fixture (a preference store over a
// temporary file, key store, registry, recording services, keyed in-memory links), a private theme
// state whose system answer the test chooses, and the home colours of a mode installed.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "../session/app_fixture.h"
#include "base/json.h"
#include "gx/headless.h"
#include "support/gx_ops.h"
#include "theme/theme_state.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/side/side.h"
#include "viewerapp/window/ui.h"

namespace viewerapp::testing_window {

// A JSON text the test wrote or the host received, parsed (a text that does not parse is a
// fault of the test).
inline base::Json json(std::string_view text) { return *base::parseJson(text); }

class WindowTest : public testing_support::SessionTest {
 protected:
  WindowTest() {
    uitext::Set("en");  // texts are checked in English whatever an earlier test chose
    theme::ThemeOptions options;
    options.dataPath = [dir = temp_.path()](std::string_view name) { return dir + "/" + std::string(name); };
    options.probe = [this] { return system_.load(); };
    theme_ = std::make_unique<theme::ThemeState>(options);
    use(theme::Mode::Nightshine);
  }
  ~WindowTest() override { setZVNHomeTheme(theme::Mode::Nightshine, *theme_); }

  void use(theme::Mode mode) {
    theme_->Set(mode);
    setZVNHomeTheme(mode, *theme_);
  }

  // A view as a tab makes it: given the files object the last session made through filesWith
  // (none before such a session).
  std::unique_ptr<ui> makeUI(std::string_view host = "10.0.0.2", int port = 9150) {
    auto view = newUI(host, port, 1, {.prefs = store_.get(), .theme = theme_.get(), .multiMon = &multiMon_});
    view->files = files_;
    return view;
  }

  // The maker of the program's files object with these options for the next session; the object
  // it makes is kept in files_ for the views made after it.
  std::function<std::unique_ptr<FileServices>(App&)> filesWith(filesOptions options) {
    return keepingFiles([options](App& a) { return std::make_unique<Files>(a, options); }, files_);
  }

  // A session on an in-memory link whose host end the test plays, accepted, with a files object
  // that saves its transfers through `saver`. Its remote listing, asked for on acceptance, waits
  // for the test's answer.
  std::shared_ptr<App> linkedWithFiles(testing_support::KeyedPipe& pipe, xferSaver& saver) {
    AppServices with = services();
    with.makeFiles = filesWith({.saver = &saver});
    auto app = makeApp("10.0.0.5", 9150, std::move(with));
    app->setState(kStateConnecting, "");
    EXPECT_TRUE(app->startSession(pipe.link));
    app->onCtrl(consent("accepted"));
    return app;
  }
  // A tab showing the Files workspace.
  std::unique_ptr<ui> filesUI() {
    auto view = makeUI();
    view->tab = kTabFiles;
    return view;
  }

  // A session on an in-memory link whose host end the test plays, connected (state 3).
  std::shared_ptr<App> connected(testing_support::KeyedPipe& pipe, std::string host = "10.0.0.5", int port = 9150) {
    auto app = makeApp(std::move(host), port, services());
    installPipe(*app, pipe);
    app->onCtrl(consent("accepted"));
    return app;
  }

  // One frame of the tab over the harness's window.
  static void frame(gx::Harness& h, ui& view, App& app) {
    h.frame([&](gx::Frame& f) { view.layout(app, f.context()); });
  }

  // Clicks a control where the harness's last frame drew it; a control it did not draw fails
  // the test. The window takes a press and its release in separate frames: this runs the
  // press's frame, and the next frame takes the release and acts on the click.
  static void clickOn(gx::Harness& h, ui& view, App& app, gx::Tag tag) {
    auto clicked = h.clickOn(tag);
    ASSERT_TRUE(clicked) << clicked.error().text();
    frame(h, view, app);
  }
  // A click where the last frame drew the control, and the frame that acts on it.
  static void tap(gx::Harness& h, ui& view, App& app, gx::Tag tag) {
    clickOn(h, view, app, tag);
    frame(h, view, app);
  }

  // The control messages the host received, as JSON texts without the session's own chatter
  // ("viewerinfo", "viewing", "link").
  static std::vector<std::string> sentJson(testing_support::HostInbox& inbox) {
    std::vector<std::string> out;
    for (const wire::Msg& m : inbox.sent()) {
      if (m.Kind == "viewerinfo" || m.Kind == "viewing" || m.Kind == "link") continue;
      out.push_back(wire::encode(m));
    }
    return out;
  }
  // Waits until the host has received `count` such messages (or the limit passed).
  static std::vector<std::string> awaitSent(testing_support::HostInbox& inbox, size_t count) {
    testing_support::eventually([&] { return sentJson(inbox).size() >= count; });
    return sentJson(inbox);
  }

  // A connected session whose side parts are the real ones (hand-over, tunnels on loopback).
  std::shared_ptr<App> connectedWithSide(testing_support::KeyedPipe& pipe) {
    AppServices with = services();
    with.makeSide = [](App& a) { return std::make_unique<Side>(a); };
    auto app = makeApp("10.0.0.5", 9150, std::move(with));
    installPipe(*app, pipe);
    app->onCtrl(consent("accepted"));
    return app;
  }

  // [SECTION] Reading a frame back
  static std::vector<testsupport::Drawn> drawnOps(gx::Harness& h) { return testsupport::flatten(h.ops()); }
  // The first text op of exactly this text, with its index in the drawing order.
  static std::optional<std::pair<size_t, testsupport::Drawn>> textOp(const std::vector<testsupport::Drawn>& all,
                                                                     std::string_view text) {
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].kind == gx::detail::OpKind::Text && all[i].text == text) return std::pair{i, all[i]};
    }
    return std::nullopt;
  }
  static bool shows(gx::Harness& h, std::string_view text) { return textOp(drawnOps(h), text).has_value(); }
  // The fill drawn last before op `index` under point `p`: what a chip's text sits on.
  static std::optional<gx::Color> fillUnder(const std::vector<testsupport::Drawn>& all, size_t index, gx::PointF p) {
    for (size_t i = index; i-- > 0;) {
      const auto& d = all[i];
      const bool fill = d.kind == gx::detail::OpKind::FillRoundRect || d.kind == gx::detail::OpKind::FillRect;
      if (fill && d.rect.contains(p)) return d.color;
    }
    return std::nullopt;
  }
  // The fill under a text's first glyph.
  static std::optional<gx::Color> fillBehind(gx::Harness& h, std::string_view text) {
    const auto all = drawnOps(h);
    const auto op = textOp(all, text);
    if (!op) return std::nullopt;
    return fillUnder(all, op->first, op->second.rect.min + gx::PointF{1, 1});
  }
  static gx::PointF mid(const gx::RectF& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }
  // Where a clickable (or any tag) was drawn in the harness's last frame; empty when it was not.
  static gx::RectF areaOf(gx::Harness& h, gx::Tag tag) {
    for (const auto& a : h.areas()) {
      if (a.tag == tag) return a.rect;
    }
    return {};
  }

  std::atomic<theme::Appearance> system_{theme::Appearance::Dark};
  std::unique_ptr<theme::ThemeState> theme_;
  std::atomic<bool> multiMon_{false};  // more than one display, as the views see it
  Files* files_ = nullptr;  // the files object the last session made through filesWith made
};

}  // namespace viewerapp::testing_window
