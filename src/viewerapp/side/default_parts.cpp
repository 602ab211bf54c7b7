// The sound and clipboard parts of this build's sessions.
#include "viewerapp/side/side.h"

namespace viewerapp {

std::unique_ptr<SoundPart> defaultSoundPart(App&) { return std::make_unique<NoSoundPart>(); }

std::unique_ptr<ClipboardPart> defaultClipboardPart(App&) { return std::make_unique<NoClipboardPart>(); }

}  // namespace viewerapp
