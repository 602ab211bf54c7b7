#include "viewerapp/kit/system_open.h"

#include <atomic>

#include "base/format.h"

namespace viewerapp {

const base::Error kNotAWebLink{"open: only http and https links are opened"};

namespace {

std::atomic<platform::Opener*> chosenOpener{nullptr};

platform::Opener& opener() {
  platform::Opener* chosen = chosenOpener.load();
  return chosen != nullptr ? *chosen : platform::XdgOpener::process();
}

}  // namespace

base::Status openWithDefaultApp(const std::string& path) { return opener().openPath(path); }

base::Status openURL(const std::string& link) {
  // Checked here as well as in the opener: a link handed on must never name a program or a file.
  if (!link.starts_with("https://") && !link.starts_with("http://")) {
    return base::fail(base::Error::withCause(base::format("open %q: not a web link", link), kNotAWebLink));
  }
  return opener().openLink(link);
}

void useSystemOpener(platform::Opener* opener) { chosenOpener.store(opener); }

}  // namespace viewerapp
