/*
 * Gives the home default link and file openers, leaving preset ones alone.
 */
#include "viewerapp/home/home_opener.h"

#include "dbg/quiet.h"
#include "viewerapp/kit/system_open.h"

namespace viewerapp {

void bindOpenerServices(zvnHomeServices& services) {
  if (!services.openPath) services.openPath = [](const std::string& path) { return openWithDefaultApp(path); };
  // A preset openURL returns here, so any further binding must go above.
  if (services.openURL) return;
  services.openURL = [](const std::string& link) {
    if (auto opened = openURL(link); !opened) dbg::Quiet("home: %s not opened: %v", link, opened.error());
  };
}

}  // namespace viewerapp
