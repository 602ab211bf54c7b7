#include "viewerapp/home/home_opener.h"

#include "dbg/quiet.h"
#include "platform/opener.h"

namespace viewerapp {

void bindOpenerServices(zvnHomeServices& services) {
  if (!services.openPath) {
    services.openPath = [](const std::string& path) { return platform::XdgOpener::process().openPath(path); };
  }
  if (services.openURL) return;
  services.openURL = [](const std::string& link) {
    if (auto opened = platform::XdgOpener::process().openLink(link); !opened)
      dbg::Quiet("home: %s not opened: %v", link, opened.error());
  };
}

}  // namespace viewerapp
