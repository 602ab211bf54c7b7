#include "viewerapp/launch/session_parts.h"

#include <memory>

#include "viewerapp/files/files.h"
#include "viewerapp/side/side.h"

namespace viewerapp {

AppServices withSessionParts(AppServices services) {
  if (!services.makeFiles) services.makeFiles = [](App& app) { return std::make_unique<Files>(app); };
  if (!services.makeSide) services.makeSide = [](App& app) { return std::make_unique<Side>(app); };
  return services;
}

}  // namespace viewerapp
