// NoClipboardPart: the clipboard share of a session for tests that leave the clipboard out. It
// syncs nothing and fails the pasteboard calls with "clipboard: not available in this build", so
// the session log says why nothing happened, as it would for a real pasteboard that failed.
// Stateless; any thread.
#pragma once

#include <string>

#include "viewerapp/session/clipboard_part.h"

namespace viewerapp {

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
