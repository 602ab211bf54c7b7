// ClipboardPart: the clipboard share of a session's side services, as the session's Side object
// forwards it. startClipboard runs after "accepted" on the link's read task, stopClipboard at
// every end of a link, setClipboardText/Image on the link's read task for kClipboard and
// kClipboardImage; those hand the item over and never wait on the clipboard (its owner may be a
// program that never answers, and the link must go on being read). An implementation guards its
// own state. The program's part is ClipboardSide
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
  // Hands the host's clipboard over to be put on this machine's pasteboard; an error only when
  // it cannot be (a write that fails later is logged where it runs).
  virtual base::Status setClipboardText(const std::string& text) = 0;
  virtual base::Status setClipboardImage(const std::string& png) = 0;
};

}  // namespace viewerapp
