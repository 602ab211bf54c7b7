// A tab's view controller is made and ended here, beside the panel states it holds: the window
// layer declares `ui` and knows these states only by name.
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/chat_panel.h"
#include "viewerapp/workspace/drive_workspace.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/tunnel_workspace.h"

namespace viewerapp {

ui::ui()
    : chat(std::make_unique<chatState>()),
      tunnelForm(std::make_unique<tunnelFormState>()),
      driveCard(std::make_unique<driveCardState>()),
      local(std::make_unique<paneState>(false)),
      remote(std::make_unique<paneState>(true)),
      shelf(std::make_unique<shelfState>()) {}

ui::~ui() = default;

}  // namespace viewerapp
