// The home's clipboard services as the program binds them: texts and secrets through the
// process's clipboard (clipboard/clipboard.h), one pasteboard operation at a time with the
// sessions' sync loops.
#pragma once

#include "viewerapp/home/home_services.h"

namespace viewerapp {

// Fills each clipboard member of `services` that is still empty.
void bindClipboardServices(zvnHomeServices& services);

}  // namespace viewerapp
