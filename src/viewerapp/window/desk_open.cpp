// Opening a toolkit window for a desk window: the window's handlers reach the record through a
// slot filled once the window exists, and let it go after the destroy event.
#include "viewerapp/window/desk_window.h"

namespace viewerapp {

base::Result<std::shared_ptr<deskWindow>> openDesk(deskServices& services, const gx::WindowOptions& options,
                                                   std::vector<std::unique_ptr<tab>>& tabs, bool control,
                                                   const std::function<void(deskWindow&)>& prepare) {
  auto slot = std::make_shared<std::shared_ptr<deskWindow>>();
  gx::WindowHandlers handlers;
  handlers.frame = [slot](gx::Frame& frame) {
    if (auto desk = *slot) desk->onFrame(frame);
  };
  handlers.config = [slot](gx::Window&, const gx::ConfigEvent& event) {
    if (auto desk = *slot) desk->onConfig(event);
  };
  handlers.drop = [slot](gx::Window&, const gx::DropEvent& event) {
    if (auto desk = *slot) desk->onDrop(event);
  };
  handlers.destroy = [slot](gx::Window&, const gx::DestroyEvent& event) {
    std::shared_ptr<deskWindow> desk = std::move(*slot);
    slot->reset();
    if (desk) desk->onDestroy(event);
  };
  ZVN_TRY(gx::Window * window, services.opener->open(options, std::move(handlers)));
  *slot = newDeskWindow(services, window, std::move(tabs), control);
  tabs.clear();
  if (prepare) prepare(**slot);
  runDeskWindow(*slot);
  return *slot;
}

}  // namespace viewerapp
