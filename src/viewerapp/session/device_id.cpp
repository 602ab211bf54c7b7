/*
 * Reads the viewer's stored id or makes and saves a new one; trouble with the file or the random
 * source still ends in a returned string, not an error.
 */
#include "viewerapp/session/device_id.h"

#include "base/files.h"
#include "base/stored_file.h"
#include "base/text.h"

namespace viewerapp {

std::string deviceIDPath() {
  std::string dir;
  if (auto config = base::userConfigDir()) dir = *config;
  else dir = base::tempDir();
  return base::joinPath(dir, kDeviceIDFileName);
}

std::string loadDeviceID(const std::string& path, const base::RandomSource& random) {
  auto stored = base::readStoredFile(path, kDeviceIDFileRules);
  if (stored && *stored && (*stored)->size() >= kMinDeviceIDBytes) return **stored;
  // An empty function would throw when called, so it becomes an ordinary failure, handled below
  // like a short read.
  auto bytes = random ? random(8) : base::Result<std::string>(base::fail("random: no source"));
  if (!bytes || bytes->size() != 8) return kUnknownDeviceID;
  const std::string id = "viewer-" + base::hexEncode(*bytes);
  // What was there is kept as "qvr-viewer-id.bad" before the new id replaces it.
  auto kept = base::keepUndecodableStoredFile(path, kDeviceIDFileRules,
                                              [](std::string_view content) { return content.size() >= kMinDeviceIDBytes; });
  // Writing now would destroy content that could not be set aside, so the new id is returned
  // without being saved.
  if (!kept) {
    base::reportSaveFailure(base::SavedThing::DeviceId, base::Error::wrap("device id", kept.error()));
    return id;
  }
  if (auto written = base::writeFileAtomic(path, id, {.mode = 0600, .tempPrefix = ".zvn-id-"}); !written)
    base::reportSaveFailure(base::SavedThing::DeviceId, base::Error::wrap("device id", written.error()));
  return id;
}

}  // namespace viewerapp
