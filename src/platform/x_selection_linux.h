// platform::XSelection: this process's own side of the X clipboard (the CLIPBOARD selection), on
// an X connection and a thread of its own. It takes the selection for what the process copies and
// answers the other programs' requests for it; it asks whoever holds the selection for one form
// at a time, within a time limit and a byte limit. It keeps no history and does not poll.
//
//   XSelection selection;                                      // connects on first use
//   selection.own({{"image/png", png}}, 1s);                   // served as image/png, nothing else
//   auto text = selection.read("UTF8_STRING", 1s, 64 << 20);   // nullopt: nobody holds text
//
// Serving: TARGETS lists TARGETS, TIMESTAMP and the forms held; TIMESTAMP is the time the
// selection was taken; a form held is answered with its own bytes under its type, in steps
// (INCR) above kSelectionStepBytes; any other target (MULTIPLE among them) is refused. Forms with
// the same bytes share one copy. When
// another program takes the selection, what was held is dropped. The selection ends with the
// connection: when this process ends, however it ends, nothing of it stays behind.
// Reading: a conversion into a property of a window made for that one read, the answer taken
// only when its type is the form asked for, steps followed; a read that passes its limits is
// given up (its window goes, so a late answer reaches nobody). Steps that turn out unwanted (of
// another type, past the byte limit) are taken and thrown away, for an owner that serves one
// requestor at a time would otherwise wait on us for good.
//
// Threads: the public methods may be called from any thread at once; each hands its work to the
// selection's thread and waits for it, never longer than its limit and a short grace. That thread
// never waits on another program, only on the X server. mutex_ guards loop_ (a leaf: held to copy
// or swap it, never across a connection or a job).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace platform {

// Above this a form is served in steps (ICCCM's INCR), far below any X server's request limit.
inline constexpr size_t kSelectionStepBytes = size_t{256} << 10;

// One form of what is held: the target's name ("image/png", "UTF8_STRING"), its bytes, and the
// type its answer carries when that is not the target itself (TEXT is answered as STRING, the
// encoding chosen for it).
struct SelectionForm {
  std::string target;
  std::string bytes;
  std::string type{};  // "": the target's own name
};

class selectionLoop;

class XSelection {
 public:
  // `display`: the X display's name; nullopt takes $DISPLAY.
  explicit XSelection(std::optional<std::string> display = std::nullopt);
  // Ends the thread and closes the connection, which gives the selection up.
  ~XSelection();
  XSelection(const XSelection&) = delete;
  XSelection& operator=(const XSelection&) = delete;

  // Takes the clipboard for these forms, replacing what this process held.
  base::Status own(std::vector<SelectionForm> forms, base::Duration limit);
  // What the clipboard's owner gives for `target`: nullopt when nobody holds the clipboard or
  // its owner does not offer that form (or answers with another one). Past the limits, an error.
  // For "TARGETS", the names of the forms offered, one per line.
  base::Result<std::optional<std::string>> read(std::string_view target, base::Duration limit, size_t maxBytes);

 private:
  // The running loop, connected anew when there is none or the last one lost its connection.
  base::Result<std::shared_ptr<selectionLoop>> loop();

  const std::optional<std::string> display_;
  std::mutex mutex_;
  std::shared_ptr<selectionLoop> loop_;  // guarded by mutex_
};

}  // namespace platform
