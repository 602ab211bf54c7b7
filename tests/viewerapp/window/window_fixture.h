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
#include "viewerapp/kit/colors.h"
#include "viewerapp/window/ui.h"

namespace viewerapp::testing_window {

class WindowTest : public testing_support::SessionTest {
 protected:
  WindowTest() {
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

  std::atomic<theme::Appearance> system_{theme::Appearance::Dark};
  std::unique_ptr<theme::ThemeState> theme_;
};

}  // namespace viewerapp::testing_window
