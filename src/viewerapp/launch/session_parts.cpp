/*
 * Completes a session's services with makers for its files object and side part, leaving makers
 * the caller supplied alone, and can hand out a plain pointer to the files object the session
 * owns.
 */
#include "viewerapp/launch/session_parts.h"

#include <memory>
#include <utility>

#include "viewerapp/files/files.h"
#include "viewerapp/side/side.h"

namespace viewerapp {

AppServices withSessionParts(AppServices services) {
  if (!services.makeFiles) services.makeFiles = [](App& app) { return std::make_unique<Files>(app); };
  if (!services.makeSide) services.makeSide = [](App& app) { return std::make_unique<Side>(app); };
  return services;
}

std::function<std::unique_ptr<FileServices>(App&)> keepingFiles(std::function<std::unique_ptr<Files>(App&)> make,
                                                                 Files*& made) {
  return [make = std::move(make), &made](App& app) -> std::unique_ptr<FileServices> {
    std::unique_ptr<Files> files = make(app);
    // Noted before the return moves ownership to the caller; the pointer does not keep the object
    // alive.
    made = files.get();
    return files;
  };
}

madeSession newSessionWithParts(std::string host, int port, std::string device, bool control, AppServices services) {
  madeSession out;
  // Must come before withSessionParts, which would fill the empty maker with one that reports
  // nothing.
  if (!services.makeFiles) {
    services.makeFiles = keepingFiles([](App& app) { return std::make_unique<Files>(app); }, out.files);
  }
  out.app = newApp(std::move(host), port, std::move(device), control, withSessionParts(std::move(services)));
  return out;
}

}  // namespace viewerapp
