// The toolkit's App as the desk windows' window factory.
// Thread: the toolkit's thread.
#pragma once

#include "gx/window.h"
#include "platform/pasteboard.h"
#include "viewerapp/window/desk_services.h"

namespace viewerapp {

class appOpener final : public windowOpener {
 public:
  explicit appOpener(gx::App& app) : app_(app) {}
  // Every window it opens carries the process's clipboard text (platform/pasteboard.h) while it
  // lives.
  base::Result<gx::Window*> open(const gx::WindowOptions& options, gx::WindowHandlers handlers) override {
    auto destroy = std::move(handlers.destroy);
    handlers.destroy = [destroy](gx::Window& window, const gx::DestroyEvent& event) {
      platform::processPasteboard().detach(window.number());
      if (destroy) destroy(window, event);
    };
    auto opened = app_.open(options, std::move(handlers));
    if (!opened) return opened;
    gx::Window* window = *opened;
    platform::processPasteboard().attach(
        window->number(), {.owner = window->owningThread(),
                           .read = [window] { return window->clipboardText(); },
                           .write = [window](const std::string& text) { window->setClipboardText(text); }});
    return opened;
  }

 private:
  gx::App& app_;
};

}  // namespace viewerapp
