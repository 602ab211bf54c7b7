// The parts a session is put together with in the program: the files object (files/files.h) and
// Side (side/side.h). The session object takes both from its services and makes neither itself;
// whoever starts a session — the desk's start-up and tabs, the home's connection test — fills
// the services with these first.
//
//   auto app = newApp(host, port, device, control, withSessionParts(services));
//   madeSession made = newSessionWithParts(host, port, device, control, services);  // and its Files
//
// Thread: any.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "viewerapp/session/app.h"

namespace viewerapp {

class Files;

// The services with each part the caller left out filled in: the files object with its own
// options for an empty makeFiles, Side with the build's own parts for an empty makeSide.
AppServices withSessionParts(AppServices services);

// The files maker for a session: `make` as given, and the object it made written to `made` while
// the session is made (newApp calls its makers before it returns). `made` must outlive that call.
std::function<std::unique_ptr<FileServices>(App&)> keepingFiles(std::function<std::unique_ptr<Files>(App&)> make,
                                                                 Files*& made);

// A session and the files object the view of its tab works the transfers through; files is null
// when the services named a files object of another kind (a test's recording stand-in).
struct madeSession {
  std::shared_ptr<App> app;
  Files* files = nullptr;
};

// newApp with withSessionParts' parts, keeping the files object the program's parts made.
madeSession newSessionWithParts(std::string host, int port, std::string device, bool control, AppServices services);

}  // namespace viewerapp
