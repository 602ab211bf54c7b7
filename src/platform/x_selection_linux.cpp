// The X selection's connection, its thread and the jobs callers hand it.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/format.h"
#include "base/syserror.h"
#include "base/task.h"
#include "platform/x_connect_linux.h"
#include "platform/x_selection_loop_linux.h"

namespace platform {
namespace {

// How long a caller waits past its own limit for the loop to say how its job ended; only a loop
// stuck on the X server itself takes that long.
constexpr base::Duration kLoopGrace = std::chrono::seconds(1);
// The longest the loop sleeps with nothing due: it looks at its deadlines at least this often.
constexpr auto kLongestSleep = std::chrono::milliseconds(1000);

const char* const kBroken = "clipboard: the connection to the X server broke";

}  // namespace

// [SECTION] XSelection

XSelection::XSelection(std::optional<std::string> display) : display_(std::move(display)) {}

XSelection::~XSelection() {
  std::shared_ptr<selectionLoop> loop;
  {
    std::lock_guard lock(mutex_);
    loop = std::move(loop_);
  }
  if (loop) loop->stop();
}

base::Result<std::shared_ptr<selectionLoop>> XSelection::loop() {
  {
    std::lock_guard lock(mutex_);
    if (loop_ && !loop_->broken()) return loop_;
  }
  // Connected without the lock: no caller waits on the X server behind another's lock. Two that
  // connect at once keep the first loop put in place; the other one is ended.
  ZVN_TRY(std::shared_ptr<selectionLoop> made, selectionLoop::start(display_));
  std::shared_ptr<selectionLoop> current, unused;
  {
    std::lock_guard lock(mutex_);
    if (loop_ && !loop_->broken()) {
      current = loop_;
      unused = std::move(made);
    } else {
      unused = std::move(loop_);  // one that lost its connection
      loop_ = made;
      current = std::move(made);
    }
  }
  if (unused) unused->stop();
  return current;
}

base::Status XSelection::own(std::vector<SelectionForm> forms, base::Duration limit) {
  ZVN_TRY(auto loop, this->loop());
  auto job = std::make_shared<selectionJob>();
  job->kind = selectionJob::Kind::Own;
  job->forms = std::move(forms);
  job->deadline = std::chrono::steady_clock::now() + limit;
  loop->run(job);
  return job->owned;  // run returns with the job finished: nothing writes it any more
}

base::Result<std::optional<std::string>> XSelection::read(std::string_view target, base::Duration limit,
                                                          size_t maxBytes) {
  ZVN_TRY(auto loop, this->loop());
  auto job = std::make_shared<selectionJob>();
  job->kind = selectionJob::Kind::Read;
  job->target = std::string(target);
  job->maxBytes = maxBytes;
  job->deadline = std::chrono::steady_clock::now() + limit;
  loop->run(job);
  return std::move(job->read);
}

// [SECTION] Connection and thread

base::Result<std::shared_ptr<selectionLoop>> selectionLoop::start(const std::optional<std::string>& display) {
  std::shared_ptr<selectionLoop> loop(new selectionLoop());
  ZVN_TRY_VOID(loop->connect(display));
  try {
    loop->thread_ = std::thread([raw = loop.get()] { raw->main(); });
  } catch (const std::system_error&) {
    return base::fail("clipboard: no thread for the X selection");
  }
  return loop;
}

base::Status selectionLoop::connect(const std::optional<std::string>& display) {
  int screenNumber = 0;
  connection_ = connectX(display ? display->c_str() : nullptr, &screenNumber);
  if (xcb_connection_has_error(connection_) != 0) {
    const char* name = display ? display->c_str() : std::getenv("DISPLAY");
    return base::fail(base::format("clipboard: no X display (%s)", name != nullptr && *name != '\0' ? name : "none set"));
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return base::fail("clipboard: the X display has no such screen");
  root_ = screens.data->root;
  // Whole requests stay well below the server's limit (its length counts 4-byte units).
  const size_t maxRequestBytes = size_t{xcb_get_maximum_request_length(connection_)} * 4;
  if (maxRequestBytes > 4096) maxStepBytes_ = std::min(kSelectionStepBytes, maxRequestBytes - 1024);

  owner_ = xcb_generate_id(connection_);
  const uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, owner_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, events);
  clipboard_ = atom("CLIPBOARD");
  targets_ = atom("TARGETS");
  timestamp_ = atom("TIMESTAMP");
  incr_ = atom("INCR");
  property_ = atom("ZVN_SELECTION");
  clock_ = atom("ZVN_CLOCK");
  if (clipboard_ == XCB_ATOM_NONE || xcb_connection_has_error(connection_) != 0)
    return base::fail(kBroken);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) return base::fail(base::errnoError("clipboard: eventfd", errno));
  xcb_flush(connection_);
  return base::ok();
}

selectionLoop::~selectionLoop() {
  stop();
  if (connection_ != nullptr) xcb_disconnect(connection_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void selectionLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool selectionLoop::broken() const {
  std::lock_guard lock(mutex_);
  return broken_;
}

void selectionLoop::wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

xcb_atom_t selectionLoop::atom(const std::string& name) {
  if (auto found = atoms_.find(name); found != atoms_.end()) return found->second;
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t value = reply->atom;
  std::free(reply);
  atoms_.emplace(name, value);
  return value;
}

void selectionLoop::main() {
  base::setThreadName("clipboard-x");
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    startJobs();
    // Replies waited for above may have brought events along: take every one in before sleeping.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      handle(event);
      std::free(event);
    }
    if (xcb_connection_has_error(connection_) != 0) {
      std::lock_guard lock(mutex_);
      broken_ = true;
      break;
    }
    expire(std::chrono::steady_clock::now());
    xcb_flush(connection_);
    if (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
      handle(event);
      std::free(event);
      continue;
    }
    auto sleep = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestSleep);
    if (const auto due = nextDeadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
      sleep = std::clamp(left, std::chrono::milliseconds(0), sleep);
    }
    pollfd fds[] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    (void)::poll(fds, 2, static_cast<int>(sleep.count()));
    uint64_t count = 0;
    while (::read(wakeFd_, &count, sizeof count) > 0) {
    }
  }
  // Whatever is still waiting ends here: this loop answers nobody any more.
  std::deque<std::shared_ptr<selectionJob>> queued;
  {
    std::lock_guard lock(mutex_);
    queued.swap(queued_);
  }
  for (const auto& job : queued) {
    if (job->kind == selectionJob::Kind::Own) finishOwn(job, base::Status(base::fail(kBroken)));
    if (job->kind == selectionJob::Kind::Read) finishRead(job, base::fail(kBroken));
  }
  for (const auto& job : owning_) finishOwn(job, base::Status(base::fail(kBroken)));
  owning_.clear();
  for (auto& [window, read] : reads_) finishRead(read.job, base::fail(kBroken));
  reads_.clear();
}

void selectionLoop::startJobs() {
  std::deque<std::shared_ptr<selectionJob>> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(queued_);
  }
  for (const auto& job : jobs) {
    {
      std::lock_guard lock(mutex_);
      if (job->finished) continue;  // its caller stopped waiting
    }
    if (job->kind == selectionJob::Kind::Own) beginOwn(job);
    if (job->kind == selectionJob::Kind::Read) beginRead(job);
  }
}

void selectionLoop::handle(xcb_generic_event_t* event) {
  switch (event->response_type & 0x7F) {
    case 0: break;  // an error: a requestor's window that went away, say; its transfer times out
    case XCB_SELECTION_REQUEST: answer(*reinterpret_cast<xcb_selection_request_event_t*>(event)); break;
    case XCB_SELECTION_CLEAR: dropped(*reinterpret_cast<xcb_selection_clear_event_t*>(event)); break;
    case XCB_SELECTION_NOTIFY: answered(*reinterpret_cast<xcb_selection_notify_event_t*>(event)); break;
    case XCB_PROPERTY_NOTIFY: {
      const auto& notice = *reinterpret_cast<xcb_property_notify_event_t*>(event);
      // A requestor took a step of ours (a read of our own among them), a step of an owner came
      // in, or the server told us its time.
      if (notice.state == XCB_PROPERTY_DELETE) {
        nextStep(notice);
      } else if (notice.window == owner_ && notice.atom == clock_) {
        completeOwn(notice.time);
      } else {
        stepArrived(notice);
      }
      break;
    }
    default: break;
  }
}

std::optional<base::SteadyTime> selectionLoop::nextDeadline() const {
  std::optional<base::SteadyTime> due;
  const auto consider = [&](base::SteadyTime at) {
    if (!due || at < *due) due = at;
  };
  for (const auto& job : owning_) consider(job->deadline);
  for (const auto& [window, read] : reads_) consider(read.drainUntil ? *read.drainUntil : read.job->deadline);
  for (const stepTransfer& step : steps_) consider(step.lastAsked + kStepIdleLimit);
  return due;
}

void selectionLoop::expire(base::SteadyTime now) {
  while (!owning_.empty() && owning_.front()->deadline <= now) {
    finishOwn(owning_.front(), base::Status(base::fail("clipboard: the X server did not say the time")));
    owning_.pop_front();
  }
  std::vector<xcb_window_t> late;
  for (const auto& [window, read] : reads_) {
    if ((read.drainUntil ? *read.drainUntil : read.job->deadline) <= now) late.push_back(window);
  }
  for (xcb_window_t window : late) {
    pendingRead& read = reads_.at(window);
    base::Error late("clipboard: the program that holds the clipboard did not answer in time");
    // An owner in the middle of its steps is let finish them; one that never began is left.
    if (read.inSteps && !read.drainUntil) {
      drain(read, base::fail(std::move(late)));
      continue;
    }
    endRead(window, base::fail(std::move(late)));
  }
  std::erase_if(steps_, [&](const stepTransfer& step) { return step.ended || step.lastAsked + kStepIdleLimit <= now; });
}

void selectionLoop::finishOwn(const std::shared_ptr<selectionJob>& job, base::Status owned) {
  {
    std::lock_guard lock(mutex_);
    if (job->finished) return;
    job->finished = true;
    job->owned = std::move(owned);
  }
  finished_.notify_all();
}

void selectionLoop::finishRead(const std::shared_ptr<selectionJob>& job, base::Result<std::optional<std::string>> read) {
  {
    std::lock_guard lock(mutex_);
    if (job->finished) return;
    job->finished = true;
    job->read = std::move(read);
  }
  finished_.notify_all();
}

void selectionLoop::run(const std::shared_ptr<selectionJob>& job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || broken_) {
      job->finished = true;
      job->owned = base::fail(kBroken);
      job->read = base::fail(kBroken);
      return;
    }
    queued_.push_back(job);
  }
  wake();
  std::unique_lock lock(mutex_);
  finished_.wait_until(lock, job->deadline + kLoopGrace, [&] { return job->finished; });
  if (job->finished) return;
  // The loop is stuck on the X server; it finds the job finished whenever it gets to it.
  job->finished = true;
  job->owned = base::fail("clipboard: the X server did not answer");
  job->read = base::fail("clipboard: the X server did not answer");
}

}  // namespace platform
