// The sound and clipboard parts of this build's sessions: the remote sound through a system
// player found on the search path (audioout), the clipboard exchange on the process's clipboard.
#include "viewerapp/session/clipboard_side.h"
#include "viewerapp/session/sound_side.h"
#include "viewerapp/side/side.h"

namespace viewerapp {

std::unique_ptr<SoundPart> defaultSoundPart(App& app) { return std::make_unique<SoundSide>(app); }

std::unique_ptr<ClipboardPart> defaultClipboardPart(App& app) { return std::make_unique<ClipboardSide>(app); }

}  // namespace viewerapp
