// A window opener for scenarios driving the viewer's real start-up: opens windows through the
// toolkit as the program does and remembers each one, so the scenario can reach their areas.
#pragma once

#include <vector>

#include "gx/window.h"
#include "viewerapp/window/app_opener.h"

namespace viewerapp::desk_real {

class recordingOpener final : public windowOpener {
 public:
  recordingOpener(gx::App& app, std::vector<gx::Window*>& opened) : inner_(app), opened_(opened) {}
  base::Result<gx::Window*> open(const gx::WindowOptions& options, gx::WindowHandlers handlers) override {
    auto w = inner_.open(options, std::move(handlers));
    if (w) opened_.push_back(*w);
    return w;
  }

 private:
  appOpener inner_;
  std::vector<gx::Window*>& opened_;
};

}  // namespace viewerapp::desk_real
