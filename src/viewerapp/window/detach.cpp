// Detaching a tab into a window of its own. The session keeps running throughout: it is neither
// disconnected nor reconnected, only its redraw function moves to the new window.
#include "base/format.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/screen/screen_input.h"
#include "viewerapp/window/desk_window.h"

namespace viewerapp {

void deskWindow::applyPendingDetach() {
  const int index = detachIdx;
  detachIdx = -1;
  if (index < 0 || index >= int(tabs.size())) return;
  if (tabs.size() <= 1 && !home) return;

  tab& moving = *tabs[size_t(index)];
  gx::WindowOptions options;
  options.title = std::string(kProductTitle) + kTitleSeparator + moving.title();
  options.widthDp = kDetachedWidthDp;
  options.heightDp = kDetachedHeightDp;
  options.minWidthDp = kMinWidthDp;
  options.minHeightDp = kMinHeightDp;
  options.decorated = false;
  options.background = paletteColor(Role::WindowBackground);

  resetScreenInput(*moving.ui, moving.app.get());
  moving.ui->zvnCloseSession = nullptr;
  moving.ui->zvnFocusExisting = nullptr;
  // The tab leaves only when its window opened; otherwise it stays where it is.
  std::vector<std::unique_ptr<tab>> carried;
  carried.push_back(std::move(tabs[size_t(index)]));
  auto opened = openDesk(env, options, carried, control, [](deskWindow& desk) { desk.detached = true; });
  if (!opened) {
    tabs[size_t(index)] = std::move(carried.front());
    bindZVNTab(*tabs[size_t(index)]);
    env.log(base::format("viewer: cannot open a window for the tab: %v", opened.error()));
    return;
  }
  tab* gone = opened.value()->tabs.front().get();
  if (closeTabReq == gone) closeTabReq = nullptr;
  if (focusReqTab == gone) focusReqTab = nullptr;
  tabs.erase(tabs.begin() + index);
  if (index < active) --active;
  if (active >= int(tabs.size())) active = int(tabs.size()) - 1;
  if (active < 0) active = 0;
  if (home && tabs.empty()) {
    active = 0;
    homeActive = true;
  }
  invalidate();
}

}  // namespace viewerapp
