// Handing things to the system's opener: a local file to its default application, a web link to
// the browser. Both are started and not waited for; the opener itself (platform/opener.h) never
// starts a program or a launcher. The home's links and the file panes' files go through here.
//
//   if (auto opened = openWithDefaultApp("/home/ann/report.pdf"); !opened) log(opened.error());
//   (void)openURL("https://example.org/help");   // "HTTPS://..." or "ftp://..." is refused
//
// Threads: any. The opener in use is a process-wide pointer; tests put a recording one in place.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/opener.h"

namespace viewerapp {

// A link that is not "http://" or "https://" exactly (lower case).
extern const base::Error kNotAWebLink;  // "open: only http and https links are opened"

// Opens a local file (or folder) with its default application; the error says why it was not
// started (not absolute, a launcher, the opener failed).
base::Status openWithDefaultApp(const std::string& path);
// Opens a web link; anything but "http://" and "https://" in lower case is refused unopened.
base::Status openURL(const std::string& link);

// The opener both use from now on; nullptr puts the process's xdg-open back.
void useSystemOpener(platform::Opener* opener);

}  // namespace viewerapp
