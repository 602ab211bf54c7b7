// XdgOpener: xdg-open with one argument, by argv (never a shell), not waited for; a background
// thread of base::Process reaps it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "base/format.h"
#include "base/process.h"
#include "platform/opener.h"

namespace platform {

const base::Error kOpenRefused{"open: refused"};

namespace {

constexpr std::string_view kLauncherHeader = "[Desktop Entry]";

// Wraps kOpenRefused as the cause, which is how start recognises a refusal; the message text
// doubles as the log line.
base::Status refused(std::string_view what) {
  return base::fail(base::Error::withCause(
      base::format("open %s: refused — programs and launchers are not started from here", what), kOpenRefused));
}

bool endsWithDesktop(std::string_view path) {
  constexpr std::string_view kSuffix = ".desktop";
  // Keeps the subtraction below from wrapping around on a path shorter than the suffix.
  if (path.size() < kSuffix.size()) return false;
  const std::string_view tail = path.substr(path.size() - kSuffix.size());
  // Only the path's side is lowered, as kSuffix is lower case already: "X.DeskTop" matches. The
  // cast is needed because tolower is undefined for negative char values.
  return std::equal(tail.begin(), tail.end(), kSuffix.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool startsLikeLauncher(const std::string& path) {
  // O_NONBLOCK keeps a FIFO without a writer from blocking the caller here, and O_NOCTTY keeps a
  // terminal device from becoming our controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  char head[kLauncherHeader.size()];
  const ssize_t got = ::read(fd, head, sizeof(head));
  ::close(fd);
  // A folder can be opened but not read, so got is -1 and it does not count as a launcher; nor
  // does a file shorter than the 15 header bytes.
  return got == static_cast<ssize_t>(sizeof(head)) && std::string_view(head, sizeof(head)) == kLauncherHeader;
}

}  // namespace

base::Status checkOpenPath(const std::string& path) {
  // A NUL inside the string would end it early at c_str(), so the file examined would not be the
  // path that was given.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    return base::fail(base::Error::withCause(base::format("open %q: not an absolute path", path), kOpenRefused));
  // Trailing slashes must not hide the suffix: "/a/x.desktop/" is tested as "/a/x.desktop". The
  // root "/" keeps its one slash.
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (endsWithDesktop(trimmed) || startsLikeLauncher(path)) return refused(path);
  return base::ok();
}

base::Status checkOpenLink(const std::string& url) {
  const bool web = url.starts_with("http://") || url.starts_with("https://");
  const bool control = std::any_of(url.begin(), url.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Compared as unsigned, so UTF-8 bytes from 0x80 up do not turn negative and count as control
    // characters.
    return byte < 0x20 || byte == 0x7f;
  });
  if (!web || control) return refused(base::format("%q", url));
  return base::ok();
}

// The check's result arrives as an argument, so it is complete before anything is spawned; a
// failed one is returned unchanged.
base::Status XdgOpener::start(const std::string& what, base::Status allowed) {
  if (!allowed) {
    if (options_.log && allowed.error().is(kOpenRefused)) options_.log(allowed.error().text());
    return allowed;
  }
  base::ProcessOptions run;
  run.argv = {options_.program, what};
  run.output = base::OutputMode::Null;
  run.newSession = true;  // the opened program outlives us and never gets our terminal's signals
  ZVN_TRY(auto child, base::Process::spawn(std::move(run)));
  return child->detach();
}

base::Status XdgOpener::openPath(const std::string& path) { return start(path, checkOpenPath(path)); }

base::Status XdgOpener::openLink(const std::string& url) { return start(url, checkOpenLink(url)); }

XdgOpener& XdgOpener::process() {
  static XdgOpener* opener = new XdgOpener;
  return *opener;
}

}  // namespace platform
