// Shared set-up of the widget kit tests: a private theme state whose system answer the test
// chooses, the home colours of a mode installed, and a harness frame over a loose context.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "gx/headless.h"
#include "support/gx_ops.h"
#include "support/temp_dir.h"
#include "theme/theme_state.h"
#include "viewerapp/kit/colors.h"

namespace viewerapp::testing_kit {

class KitTest : public ::testing::Test {
 protected:
  KitTest() {
    theme::ThemeOptions options;
    options.dataPath = [dir = temp_.path()](std::string_view name) { return dir + "/" + std::string(name); };
    options.probe = [this] { return system_.load(); };
    state_ = std::make_unique<theme::ThemeState>(options);
    use(theme::Mode::Nightshine);
  }
  ~KitTest() override { setZVNHomeTheme(theme::Mode::Nightshine, *state_); }

  void use(theme::Mode mode) { setZVNHomeTheme(mode, *state_); }

  // Runs one frame of `ui` over loose constraints of the harness's size.
  static void frame(gx::Harness& h, const std::function<void(gx::Context&)>& ui) {
    h.frame([&](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints({{0, 0}, f.context().cs.max});
      ui(ctx);
    });
  }

  testsupport::TempDir temp_;
  std::atomic<theme::Appearance> system_{theme::Appearance::Dark};
  std::unique_ptr<theme::ThemeState> state_;
};

inline gx::Color hex(uint32_t rgb) { return gx::Color::rgb(rgb); }

}  // namespace viewerapp::testing_kit
