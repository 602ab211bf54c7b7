// Home options for tests that drive the home's pages but not its settings: the settings' hooks
// are there (the home calls them) and do nothing.
#pragma once

#include <optional>
#include <string>

#include "viewerapp/home/home_page.h"

namespace viewerapp::testing_support {

inline void leaveSettingsAlone(zvnHomeOptions& o) {
  o.quietLogOn = [] { return false; };
  o.setQuietLog = [](bool) {};
  o.setUIScale = [](double) {};
  o.setLang = [](const std::string&) {};
  o.legacyTheme = [] { return std::nullopt; };
  o.loadLanguage = [] {};
}

}  // namespace viewerapp::testing_support
