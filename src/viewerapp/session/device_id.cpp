#include "viewerapp/session/device_id.h"

#include "base/files.h"
#include "base/text.h"

namespace viewerapp {

std::string deviceIDPath() {
  std::string dir;
  if (auto config = base::userConfigDir()) dir = *config;
  else dir = base::tempDir();
  return base::joinPath(dir, kDeviceIDFileName);
}

std::string loadDeviceID(const std::string& path, const base::RandomSource& random) {
  if (auto stored = base::readFile(path, kMaxDeviceIDBytes); stored && stored->size() >= kMinDeviceIDBytes)
    return *stored;
  auto bytes = random ? random(8) : base::Result<std::string>(base::fail("random: no source"));
  if (!bytes || bytes->size() != 8) return kUnknownDeviceID;
  const std::string id = "viewer-" + base::hexEncode(*bytes);
  (void)base::writeFileAtomic(path, id, {.mode = 0600, .tempPrefix = ".zvn-id-"});
  return id;
}

std::string loadDeviceID() { return loadDeviceID(deviceIDPath(), base::randomBytes); }

}  // namespace viewerapp
