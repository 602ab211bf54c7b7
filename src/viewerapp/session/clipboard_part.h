// ClipboardPart: the clipboard share of a session's side services, as the session's Side object
// forwards it. startClipboard runs after "accepted" on the link's read task, stopClipboard at
// every end of a link, setClipboardText/Image on the link's read task for kClipboard and
// kClipboardImage; an implementation guards its own state. The program's part is ClipboardSide
// (clipboard_side.h); tests that leave the clipboard out use NoClipboardPart
// (tests/standins/viewerapp/session/no_clipboard_part.h).
#pragma once

#include <string>

#include "base/result.h"

namespace viewerapp {

class ClipboardPart {
 public:
  virtual ~ClipboardPart() = default;

  virtual void startClipboard() = 0;
  virtual void stopClipboard() = 0;
  // Puts the host's clipboard on this machine's pasteboard.
  virtual base::Status setClipboardText(const std::string& text) = 0;
  virtual base::Status setClipboardImage(const std::string& png) = 0;
};

}  // namespace viewerapp
