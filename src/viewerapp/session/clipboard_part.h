// ClipboardPart: the clipboard share of a session's side services, as the session's Side object
// forwards it. startClipboard runs after "accepted" on the link's read task, stopClipboard at
// every end of a link, setClipboardText/Image on the link's read task for "clipboard" and
// "clipboard-image"; an implementation guards its own state. NoClipboardPart syncs nothing and
// fails the pasteboard calls with "clipboard: not available in this build", so the session log
// says why nothing happened.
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

class NoClipboardPart final : public ClipboardPart {
 public:
  void startClipboard() override {}
  void stopClipboard() override {}
  base::Status setClipboardText(const std::string&) override {
    return base::fail("clipboard: not available in this build");
  }
  base::Status setClipboardImage(const std::string&) override {
    return base::fail("clipboard: not available in this build");
  }
};

}  // namespace viewerapp
