// The toolkit's App as the desk windows' window factory.
// Thread: the toolkit's thread.
#pragma once

#include "gx/window.h"
#include "viewerapp/window/desk_services.h"

namespace viewerapp {

class appOpener final : public windowOpener {
 public:
  explicit appOpener(gx::App& app) : app_(app) {}
  base::Result<gx::Window*> open(const gx::WindowOptions& options, gx::WindowHandlers handlers) override {
    return app_.open(options, std::move(handlers));
  }

 private:
  gx::App& app_;
};

}  // namespace viewerapp
