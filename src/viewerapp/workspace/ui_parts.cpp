// A tab's view controller is made and ended here, beside the panel states it holds: the window
// layer declares `ui` and knows these states only by name.
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerapp {

ui::ui() : local(std::make_unique<paneState>(false)), remote(std::make_unique<paneState>(true)) {}

ui::~ui() = default;

}  // namespace viewerapp
