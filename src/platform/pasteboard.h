// platform::Pasteboard: the system clipboard as the viewer uses it — plain text and pictures as
// PNG bytes. It is no clipboard manager: no history, no other formats. Callers poll; a change
// count, where the pasteboard can keep one, tells them whether anything changed since they last
// looked, so an unchanged clipboard is not read again.
//
// The Linux form (LinuxPasteboard) reaches the text through a toolkit window, on that window's
// owning thread, waiting at most kTextWindowLimit; with no window attached the text cannot be read
// and says so. Pictures go through the xclip program when it is installed ("xclip -selection
// clipboard", its TARGETS first, then "-t image/png -o" or "-i"); without it there is never a
// picture and putting one fails in words. A picture held in another bitmap form (image/bmp,
// image/jpeg, ...) counts as none: only image/png is read, nothing is converted.
// The change count comes from the X server's selection notices (XFixes) on a connection of its own,
// taken in when asked for; without an X display it is unknown. FakePasteboard (tests/standins/platform)
// serves tests.
//
// Thread: every method may be called from any thread; the process-wide instance is shared by
// every session and the home, and the clipboard component serialises the calls (one at a time).
// LinuxPasteboard guards its attached windows with windowsMu_, a leaf held only to copy them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/owning_thread.h"

namespace platform {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  // The plain text on the pasteboard, "" when it holds none; an error when it cannot be read.
  virtual base::Result<std::string> text() = 0;
  virtual base::Status setText(std::string_view text) = 0;
  // The picture on the pasteboard as PNG bytes; nullopt when there is none.
  virtual base::Result<std::optional<std::string>> png() = 0;
  // Puts PNG bytes on the pasteboard (they are not checked to be PNG).
  virtual base::Status setPNG(std::string_view png) = 0;
  // A number that moves whenever the pasteboard may have changed (a copy by any program, this
  // one included), as macOS's change count; nullopt when this pasteboard cannot tell, and the
  // caller then reads it every time.
  virtual std::optional<uint64_t> changeCount() { return std::nullopt; }
};

// A toolkit window through which the text is read and written; both functions run on the
// window's owning thread (`owner`), which drops them once the window is gone.
struct TextWindow {
  std::shared_ptr<OnOwningThread> owner;
  std::function<std::string()> read;
  std::function<void(const std::string&)> write;
};

// The longest a text read or write waits for the window's thread (it may be busy drawing).
inline constexpr base::Duration kTextWindowLimit = std::chrono::seconds(1);
// The longest one xclip run may take.
inline constexpr base::Duration kXclipLimit = std::chrono::seconds(5);

struct LinuxPasteboardOptions {
  base::Duration textWindowLimit = kTextWindowLimit;
  base::Duration xclipLimit = kXclipLimit;
  // Where xclip is looked for: absolute entries only; nullopt reads $PATH at each use.
  std::optional<std::string> searchPath;
};

class LinuxPasteboard final : public Pasteboard {
 public:
  explicit LinuxPasteboard(LinuxPasteboardOptions options = {});
  ~LinuxPasteboard() override;
  LinuxPasteboard(const LinuxPasteboard&) = delete;
  LinuxPasteboard& operator=(const LinuxPasteboard&) = delete;

  // On the window's owning thread, when it opens: the text goes through the latest window
  // attached. `number` is the window's own number, for detach.
  void attach(int number, TextWindow window);
  void detach(int number);

  base::Result<std::string> text() override;
  base::Status setText(std::string_view text) override;
  base::Result<std::optional<std::string>> png() override;
  base::Status setPNG(std::string_view png) override;
  std::optional<uint64_t> changeCount() override;

 private:
  struct attached {
    int number = 0;
    TextWindow window;
    std::thread::id thread;  // the owning thread, where the functions run directly
  };
  std::optional<attached> latestWindow() const;
  // Runs `work` on the window's thread, waiting at most the limit; false when it did not run.
  bool onWindow(const attached& window, const std::function<void()>& work);
  std::string xclipPath() const;
  // Opens the connection that hears of the clipboard's new owners (pasteboard_watch_linux.cpp).
  void openWatch();
  // Waits (at most the xclip limit) until the clipboard has had an owner since the count `before`.
  void awaitNewOwner(std::optional<uint64_t> before);

  const LinuxPasteboardOptions options_;
  mutable std::mutex windowsMu_;
  std::vector<attached> windows_;  // guarded by windowsMu_, latest last
  std::mutex watchMu_;             // a leaf: guards the four below
  bool watchOpened_ = false;       // the connection was tried (once)
  void* watch_ = nullptr;          // the X connection (Display*), null without one
  int watchEventBase_ = 0;         // XFixes' first event number on it
  uint64_t changes_ = 0;           // selection notices taken in so far
};

// The process's pasteboard (a LinuxPasteboard).
LinuxPasteboard& processPasteboard();

}  // namespace platform
