// The open-source licences page: one self-contained HTML document listing every open-source
// component the program ships, each in a collapsible section titled with its name and version
// and holding its licence text, in light and dark colours that follow the reader's preference.
// WriteLicencesFile writes it as "third-party-licenses.html" into the folder "ZVN" of the user's
// cache folder (without one: $TMPDIR, else /tmp) so the home's "Licences" button can open it.
//
// Thread: any; every call writes through a fresh temporary file, so concurrent calls never share
// one and the last rename wins.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace brand {

inline constexpr std::string_view kLicencesFileName = "third-party-licenses.html";

struct ShippedComponent {
  std::string_view name;
  std::string version;
  std::string_view licence;       // short name, "MIT"
  std::string_view licenceFile;   // the embedded text
};

// The components of this build, in the order the page lists them.
std::span<const ShippedComponent> shippedComponents();

// The whole page (UTF-8).
std::string licencesPage();

// Where the page goes: the cache folder (nullopt when the platform names none) and $TMPDIR.
struct LicenceFolders {
  std::function<std::optional<std::string>()> cacheDir;
  std::function<std::optional<std::string>()> tmpDirEnv;
};
LicenceFolders systemLicenceFolders();
// <cache>/ZVN, else $TMPDIR when set and not empty, else /tmp.
std::string licencesFolder(const LicenceFolders& folders);

// Writes the page and returns its full path. The folder (and missing parents) is made 0700; the
// page goes to a temporary "third-party-licenses-*.html" in the same folder, is given mode 0644
// and renamed over the old page. On any failure the temporary file is removed, an older page is
// left as it was, and the error of the failing step is returned.
base::Result<std::string> WriteLicencesFile();
base::Result<std::string> writeLicencesFile(const LicenceFolders& folders);

}  // namespace brand
