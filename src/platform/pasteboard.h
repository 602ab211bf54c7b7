// platform::Pasteboard: the system clipboard as the viewer uses it — plain text and pictures as
// PNG bytes. It is no clipboard manager: no history, no other formats. Callers poll; a change
// count, where the pasteboard can keep one, tells them whether anything changed since they last
// looked, so an unchanged clipboard is not read again.
//
// The Linux form (LinuxPasteboard) speaks to the X server itself, on a connection and a thread of
// its own (XSelection, x_selection_linux.h): no window, no toolkit and no other program is in the
// way. Text is held as UTF8_STRING and text/plain;charset=utf-8, and as Latin-1 under STRING and
// TEXT (answered as STRING) when every character has a Latin-1 byte; a text beyond Latin-1 is not
// offered in those two at all, rather than with characters changed or left out, so an older
// program pastes nothing and says so instead of pasting a different text. It is read as
// UTF8_STRING, or STRING from programs of the oldest kind; a picture is held and read as
// image/png only — held, it is offered as nothing else; read, a picture in another bitmap form
// (image/bmp, image/jpeg, ...) counts as none, nothing is converted. A read asks the owner for
// the list of its forms (TARGETS) first and then only for a form on it. Every read has a time limit,
// so a program that holds the clipboard and never answers costs its caller that limit and no more.
// What this process holds stays on the clipboard while the process runs and goes with it.
// The change count comes from the X server's selection notices (XFixes) on a connection of its own,
// taken in when asked for; without an X display it is unknown. FakePasteboard (tests/standins/platform)
// serves tests.
//
// Thread: every method may be called from any thread, at once; the process-wide instance is
// shared by every session, the home and the windows' own copy and paste. watchMu_ guards the
// change count's connection (a leaf, never held while the X server is asked anything).
#pragma once

#include <cstdint>
#include <mutex>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "platform/x_selection_linux.h"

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

// The longest a text read or write waits for the X server and the clipboard's owner.
inline constexpr base::Duration kTextLimit = std::chrono::seconds(1);
// The longest a picture read or write waits (a picture of megabytes comes in steps).
inline constexpr base::Duration kPictureLimit = std::chrono::seconds(5);

struct LinuxPasteboardOptions {
  base::Duration textLimit = kTextLimit;
  base::Duration pictureLimit = kPictureLimit;
  // The X display's name; nullopt takes $DISPLAY.
  std::optional<std::string> display;
};

class LinuxPasteboard final : public Pasteboard {
 public:
  explicit LinuxPasteboard(LinuxPasteboardOptions options = {});
  ~LinuxPasteboard() override;
  LinuxPasteboard(const LinuxPasteboard&) = delete;
  LinuxPasteboard& operator=(const LinuxPasteboard&) = delete;

  base::Result<std::string> text() override;
  base::Status setText(std::string_view text) override;
  base::Result<std::optional<std::string>> png() override;
  base::Status setPNG(std::string_view png) override;
  std::optional<uint64_t> changeCount() override;

 private:
  // One limit for the several questions a read asks the owner.
  struct Deadline {
    explicit Deadline(base::Duration limit) : at(std::chrono::steady_clock::now() + limit) {}
    base::Duration left() const;
    base::SteadyTime at;
  };
  // The forms the owner lists (TARGETS): nullopt when nobody holds the clipboard or its owner
  // cannot list them.
  base::Result<std::optional<std::set<std::string, std::less<>>>> offered(const Deadline& deadline);
  // Opens the connection that hears of the clipboard's new owners (pasteboard_watch_linux.cpp).
  void openWatch();
  // Waits (briefly) until the clipboard has had an owner since the count `before`, so that a
  // count taken after a write has moved.
  void awaitNewOwner(std::optional<uint64_t> before);

  const LinuxPasteboardOptions options_;
  XSelection selection_;
  std::mutex watchMu_;             // a leaf: guards the four below
  bool watchOpened_ = false;       // the connection was tried (once)
  void* watch_ = nullptr;          // the X connection (Display*), null without one
  int watchEventBase_ = 0;         // XFixes' first event number on it
  uint64_t changes_ = 0;           // selection notices taken in so far
};

// The process's pasteboard (a LinuxPasteboard).
LinuxPasteboard& processPasteboard();

}  // namespace platform
