#include "viewerapp/home/home_clipboard.h"

#include "clipboard/clipboard.h"

namespace viewerapp {

void bindClipboardServices(zvnHomeServices& services) {
  if (!services.setClipboardText)
    services.setClipboardText = [](const std::string& text) { return clipboard::SetText(text); };
  // A key the user copies is for pasting here, never for a host's clipboard.
  if (!services.setClipboardSecret)
    services.setClipboardSecret = [](const std::string& text) { return clipboard::SetSecretText(text); };
}

}  // namespace viewerapp
