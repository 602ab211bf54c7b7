/*
 * Finds ".app" folders by path and by listing, and reads an identifier out of a property list. The
 * running bundle is found by walking up from the resolved executable path, the unpacked one by
 * listing a single folder without going deeper. bundleIdentifier only adds a size-capped file read
 * in front of readBundleIdentifier, which works on text in memory. Failures come back as results
 * whose text names the stage, and nothing is kept between calls.
 */
#include "selfupdate/bundle.h"

#include <sys/stat.h>

#include <filesystem>
#include <pugixml.hpp>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "base/syserror.h"
#include "base/text.h"

namespace selfupdate {
namespace {

// The size test asks for at least one character before the suffix, so a folder called just ".app"
// does not count.
bool isAppName(std::string_view name) { return name.size() > 4 && base::endsWith(base::toLowerAscii(name), ".app"); }

}  // namespace

base::Result<RunningBundle> runningAppBundle(const std::string& executablePath, const std::string& startDir) {
  if (executablePath.empty()) return base::fail(base::errorf("locate self: %w", base::Error("executable path unknown")));
  std::string path = executablePath.front() == '/' ? executablePath : base::joinPath(startDir, executablePath);
  std::error_code error;
  if (auto resolved = std::filesystem::canonical(path, error); !error) path = resolved.string();

  // Starts at the parent, so the executable's own name is not tested, and the innermost bundle
  // wins: "/opt/A.app/Contents/B.app/Contents/MacOS/b" gives B.app.
  for (std::string folder = base::dirName(path); !folder.empty() && folder != "/" && folder != ".";
       folder = base::dirName(folder)) {
    if (!isAppName(base::baseName(folder))) continue;
    // The + 1 skips the slash: "/opt/V.app" has 10 characters, so "/opt/V.app/Contents/MacOS/v" is
    // cut at 11 and leaves "Contents/MacOS/v".
    return RunningBundle{folder, path, path.substr(folder.size() + 1)};
  }
  return base::fail(std::string("running executable is not inside a .app bundle"));
}

base::Result<std::string> singleTopLevelApp(const std::string& unpacked) {
  std::error_code error;
  std::filesystem::directory_iterator it(unpacked, error);
  if (error) return base::fail(base::errorf("inspect update: %w", base::errnoError("list " + unpacked, error.value())));
  std::vector<std::string> found;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return base::fail(base::errorf("inspect update: %w", base::errnoError("list " + unpacked, error.value())));
    const std::string name = it->path().filename().string();
    // symlink_status: a link named "x.app" is not a folder of the archive.
    if (it->symlink_status().type() == std::filesystem::file_type::directory && isAppName(name))
      found.push_back(it->path().string());
  }
  // A failed increment makes the iterator equal to the end, so the loop stops before its own test.
  // Without this check a half-read listing could pass as holding exactly one app.
  if (error) return base::fail(base::errorf("inspect update: %w", base::errnoError("list " + unpacked, error.value())));
  if (found.size() != 1)
    return base::fail(base::format("update archive must contain exactly one top-level .app (found %d)", found.size()));
  return found.front();
}

base::Result<std::string> readBundleIdentifier(std::string_view plist) {
  if (base::startsWith(plist, "bplist")) return base::fail(std::string("info.plist: binary property lists are not read"));
  pugi::xml_document document;
  // No entity expansion beyond the predefined ones, no DOCTYPE processing: pugixml does neither.
  const pugi::xml_parse_result parsed = document.load_buffer(plist.data(), plist.size(), pugi::parse_default);
  if (!parsed) return base::fail(base::format("info.plist: not XML: %s", parsed.description()));
  const pugi::xml_node dict = document.child("plist").child("dict");
  if (!dict) return base::fail(std::string("info.plist: no top-level dict"));
  // Looks at direct children of the top dict only, so the same key inside a nested dict is not
  // found. The first match decides.
  for (pugi::xml_node key = dict.child("key"); key; key = key.next_sibling("key")) {
    if (std::string_view(key.child_value()) != "CFBundleIdentifier") continue;
    // A property list puts each value right after its key. parse_default drops comments and blank
    // text, so the next sibling is the value element.
    const pugi::xml_node value = key.next_sibling();
    if (std::string_view(value.name()) != "string") return base::fail(std::string("info.plist: CFBundleIdentifier is not a string"));
    return std::string(base::trimSpace(value.child_value()));
  }
  return base::fail(std::string("info.plist: no CFBundleIdentifier"));
}

base::Result<std::string> bundleIdentifier(const std::string& bundle) {
  ZVN_TRY(std::string text, base::readFile(base::joinPath(bundle, "Contents/Info.plist"), kMaxInfoPlistBytes));
  return readBundleIdentifier(text);
}

}  // namespace selfupdate
