// Shared set-up of the session view tests: the session fixture (a preference store over a
// temporary file, key store, registry, recording services, keyed in-memory links), a private theme
// state whose system answer the test chooses, and the home colours of a mode installed.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "../session/app_fixture.h"
#include "base/json.h"
#include "gx/headless.h"
#include "support/gx_ops.h"
#include "theme/theme_state.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/window/ui.h"

namespace viewerapp::testing_window {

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

  std::unique_ptr<ui> makeUI(std::string_view host = "10.0.0.2", int port = 9150) {
    return newUI(host, port, 1, {.prefs = store_.get(), .theme = theme_.get()});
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

  std::atomic<theme::Appearance> system_{theme::Appearance::Dark};
  std::unique_ptr<theme::ThemeState> theme_;
};

}  // namespace viewerapp::testing_window
