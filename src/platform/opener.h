// platform::Opener: the system's "open" command — a file or folder of this computer with its
// default application (the file manager for a folder), or a web link in the browser. Started and
// not waited for. XdgOpener (opener_linux.cpp) starts xdg-open; FakeOpener (tests/standins/platform)
// records what it was asked for, for tests.
//
// What never starts a program, in every implementation: only an absolute path or a link is
// taken; a launcher ("*.desktop" in any case, or a file that begins with "[Desktop Entry]") is
// refused, and a link only with "http://" or "https://" (lower case) and no control character.
// The refusal is an error wrapping kOpenRefused, and the log line
// "open <what>: refused — programs and launchers are not started from here".
//
// Threads: any; implementations keep no state but their own (FakeOpener's behind its mutex).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

extern const base::Error kOpenRefused;  // "open: refused"

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens an absolute local path (a file with its default application, a folder in the file
  // manager). Returns once the command has started.
  virtual base::Status openPath(const std::string& path) = 0;
  // Opens an http or https link in the browser.
  virtual base::Status openLink(const std::string& url) = 0;
};

// Why `path` may not be opened (checked by every opener before anything starts); ok when it may.
// Reads the file's first bytes to recognise a launcher.
base::Status checkOpenPath(const std::string& path);
// Why `url` may not be opened.
base::Status checkOpenLink(const std::string& url);

struct XdgOpenerOptions {
  std::string program = "xdg-open";
  // Where the refusal lines go (the quiet log of the caller); nowhere when empty.
  std::function<void(std::string_view)> log;
};

class XdgOpener final : public Opener {
 public:
  explicit XdgOpener(XdgOpenerOptions options = {}) : options_(std::move(options)) {}
  base::Status openPath(const std::string& path) override;
  base::Status openLink(const std::string& url) override;
  // The opener of the process.
  static XdgOpener& process();

 private:
  base::Status start(const std::string& what, base::Status allowed);
  const XdgOpenerOptions options_;
};

}  // namespace platform
