// selectionLoop: the thread of an XSelection (x_selection_linux.h) and everything it keeps — the
// X connection, the window that owns the selection, what is held, the steps being served and the
// reads under way. Internal to the platform component.
//
//   x_selection_linux.cpp        the connection, the thread, the jobs and the waiting callers
//   x_selection_serve_linux.cpp  taking the selection and answering other programs
//   x_selection_read_linux.cpp   asking the owner for a form and taking its answer
//
// Threads: everything but the job queue belongs to the loop's thread. mutex_ guards the fields
// marked so (a leaf, never held across an X call); a caller waits on `finished` for its job.
#pragma once

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/x_selection_linux.h"

namespace platform {

// How long a requestor may leave a step unasked for before its transfer is dropped.
inline constexpr base::Duration kStepIdleLimit = std::chrono::seconds(10);
// Transfers in steps served at once; a new one beyond drops the oldest.
inline constexpr size_t kMaxStepTransfers = 8;
// The most forms of a TARGETS answer named (an owner offers a dozen at most).
inline constexpr size_t kMaxFormsListed = 256;

// One caller's work, shared with the caller that waits for it.
struct selectionJob {
  enum class Kind { Own, Read } kind = Kind::Read;
  std::vector<SelectionForm> forms;  // Own
  std::string target;                // Read
  size_t maxBytes = 0;               // Read
  base::SteadyTime deadline{};
  // Guarded by the loop's mutex_:
  bool finished = false;
  base::Status owned = base::ok();                                   // Own
  base::Result<std::optional<std::string>> read = std::nullopt;  // Read
};

class selectionLoop {
 public:
  // Connects and starts the thread; an error when there is no display or no thread.
  static base::Result<std::shared_ptr<selectionLoop>> start(const std::optional<std::string>& display);
  ~selectionLoop();
  selectionLoop(const selectionLoop&) = delete;
  selectionLoop& operator=(const selectionLoop&) = delete;

  // Queues the job and waits until the loop finishes it (bounded by its deadline and a grace).
  void run(const std::shared_ptr<selectionJob>& job);
  // The connection broke: a new loop is needed.
  bool broken() const;
  // Ends the thread (from the owner; not from the loop's thread).
  void stop();

 private:
  // What this process holds on the clipboard.
  struct heldForm {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::shared_ptr<const std::string> bytes;
  };
  // A form served in steps: the requestor's property gets the next step each time it deletes it.
  struct stepTransfer {
    xcb_window_t requestor = 0;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::shared_ptr<const std::string> bytes;
    size_t sent = 0;
    bool ended = false;  // the closing empty step went out
    base::SteadyTime lastAsked{};
  };
  // A read under way, on a window of its own.
  struct pendingRead {
    std::shared_ptr<selectionJob> job;
    xcb_window_t window = 0;
    xcb_atom_t type = XCB_ATOM_NONE;  // the form asked for: its answer must carry this type
    bool inSteps = false;
    std::string bytes;
    // Set once the caller has its answer and the owner's remaining steps are thrown away: until
    // when the next step may take.
    std::optional<base::SteadyTime> drainUntil;
  };

  selectionLoop() = default;
  base::Status connect(const std::optional<std::string>& display);
  void main();
  void wake();
  // Takes the queued jobs and starts them.
  void startJobs();
  void handle(xcb_generic_event_t* event);
  void expire(base::SteadyTime now);
  std::optional<base::SteadyTime> nextDeadline() const;
  // The job's result, told to its caller; nothing once the job is finished (its caller gave up).
  void finishOwn(const std::shared_ptr<selectionJob>& job, base::Status owned);
  void finishRead(const std::shared_ptr<selectionJob>& job, base::Result<std::optional<std::string>> read);
  xcb_atom_t atom(const std::string& name);

  // [SECTION] Serving (x_selection_serve_linux.cpp)
  void beginOwn(const std::shared_ptr<selectionJob>& job);
  void completeOwn(xcb_timestamp_t time);
  void answer(const xcb_selection_request_event_t& request);
  // Writes the form for the requestor: whole, or its first step. False when it cannot.
  bool serveForm(const xcb_selection_request_event_t& request, xcb_atom_t property, const heldForm& form);
  void nextStep(const xcb_property_notify_event_t& notice);
  void dropped(const xcb_selection_clear_event_t& clear);

  // [SECTION] Reading (x_selection_read_linux.cpp)
  void beginRead(const std::shared_ptr<selectionJob>& job);
  void answered(const xcb_selection_notify_event_t& notice);
  void stepArrived(const xcb_property_notify_event_t& notice);
  // Whether an answer of that type is the form the read asked for.
  bool fits(const pendingRead& read, xcb_atom_t type) const;
  // What the caller gets of the answer's bytes: for TARGETS the forms' names, one per line.
  std::optional<std::string> taken(const pendingRead& read, std::string_view bytes);
  std::string atomName(xcb_atom_t value);
  // Tells the caller `result` and throws the owner's remaining steps away (drainStep).
  void drain(pendingRead& read, base::Result<std::optional<std::string>> result);
  void drainStep(pendingRead& read);
  // Ends the read with the result and takes its window away.
  void endRead(xcb_window_t window, base::Result<std::optional<std::string>> result);

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t owner_ = 0;  // the window that owns the selection when we hold it
  int wakeFd_ = -1;
  size_t maxStepBytes_ = kSelectionStepBytes;
  std::map<std::string, xcb_atom_t> atoms_;
  std::map<xcb_atom_t, std::string> atomNames_;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE, targets_ = XCB_ATOM_NONE, timestamp_ = XCB_ATOM_NONE;
  xcb_atom_t incr_ = XCB_ATOM_NONE, property_ = XCB_ATOM_NONE, clock_ = XCB_ATOM_NONE;

  std::optional<xcb_timestamp_t> heldSince_;  // when we took the selection; nullopt: we hold nothing
  std::vector<std::pair<xcb_atom_t, heldForm>> held_;
  std::deque<std::shared_ptr<selectionJob>> owning_;  // waiting for the server's time, in order
  std::deque<stepTransfer> steps_;
  std::map<xcb_window_t, pendingRead> reads_;

  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<selectionJob>> queued_;  // guarded by mutex_
  bool stopping_ = false;                             // guarded by mutex_
  bool broken_ = false;                               // guarded by mutex_
};

}  // namespace platform
